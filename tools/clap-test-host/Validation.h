#pragma once

// Checks of a plug-in's CLAP surface that the test suite and the command-line validation pass
// share. Each returns an empty string when the plug-in passes, else the first problem found.

#include "Clap/ClapAbi.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ostrel::testhost
{
class TestHost;

/** Id, name and version present, a compatible CLAP version, a feature list without empty or
    repeated entries. */
std::string checkDescriptor (const clap::PluginDescriptor& descriptor);

/** Every index has info; ids are unique and valid; names non-empty and terminated; ranges finite
    with min <= default <= max; current values in range; stepped values whole; the index past
    the end and an unknown id are refused. */
std::string checkParamInfos (const clap::Plugin* plugin, const clap::PluginParams& params);

/** For min, default, max and interior values of every parameter: value_to_text gives a
    terminated text that never overruns a small buffer, text_to_value reads it back to a value in
    range (the same value for a stepped parameter) that shows as the same text. */
std::string checkParamTextRoundTrip (const clap::Plugin* plugin, const clap::PluginParams& params);

/** Saves, loads what was saved and saves again, moving at most bytesPerCall per stream call;
    the two saves must be identical. */
std::string checkStateRoundTrip (const TestHost& host, std::size_t bytesPerCall);

struct CheckResult
{
    std::string name;
    std::string problem; // empty when the check passed
};

struct ValidationReport
{
    std::vector<CheckResult> results;
    double scanMilliseconds = 0.0; // load, entry init, factory, descriptors, unload
};

/** The command-line tool's pass over one binary: each check on a fresh instance. */
ValidationReport validate (const std::string& path);
} // namespace ostrel::testhost
