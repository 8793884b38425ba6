#pragma once

// The clip operations of ostrel-headless: export-clip and import-midi. main.cpp hands them its
// state file readers so that every operation loads and saves states the same way.

#include <juce_core/juce_core.h>

class OstrelProcessor;

namespace headless
{
struct StateFiles
{
    void (*load) (OstrelProcessor&, const juce::File&) = nullptr;
    void (*save) (OstrelProcessor&, const juce::File&) = nullptr;
};

/** True for the operations this file runs. */
bool isClipCommand (const char* operation);

/** Runs one; failures are thrown as std::runtime_error (reason) or std::invalid_argument
    (a malformed command line). */
void runClipCommand (int argc, char** argv, const StateFiles& files);

extern const char* const clipUsage;
} // namespace headless
