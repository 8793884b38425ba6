#pragma once

#include "Service/Grammar/RhythmGrammar.h"
#include "Utility/JsonProperty.h"

#include "StyleDocuments.h"

#include <gtest/gtest.h>

#include <memory>

namespace rhythmtest
{
namespace RG = Service::RhythmGrammar;

using styletest::json;
using styletest::resourcesFolder;

inline juce::Array<juce::File> factoryRhythmFiles()
{
    auto files = resourcesFolder().getChildFile ("styles/rhythm").findChildFiles (juce::File::findFiles, false, "*.style.json");
    files.sort();
    return files;
}

inline juce::var readStyle (const juce::File& file)
{
    return juce::JSON::parse (file.loadFileAsString());
}

/** A context over a style document with hand-made tracks, for testing one stage at a time. */
struct Harness
{
    explicit Harness (const juce::String& styleJson = "{}", int barSteps = 16, std::uint64_t seed = 1)
        : style (json (styleJson))
    {
        params.seed = seed;
        params.steps = barSteps;
        // Tests keep references to the tracks they add.
        tracks.reserve (64);
        context = std::make_unique<RG::Context> (style, params, report, tracks);
    }

    RG::Track& addTrack (const juce::String& name, bool skeleton = false, bool placed = true)
    {
        jassert (tracks.size() < tracks.capacity());
        RG::Track track;
        track.name = name;
        track.skeleton = skeleton;
        track.placed = placed;
        context->trackIndex[name] = (int) tracks.size();
        tracks.push_back (track);
        return tracks.back();
    }

    RG::Track& track (const juce::String& name) { return tracks[(size_t) context->trackIndex.at (name)]; }

    /** Puts hits on the given steps with a velocity and probability 100. */
    static void hits (RG::Track& track, std::initializer_list<int> steps, int velocity = 100)
    {
        for (auto s : steps)
        {
            track.trig[(size_t) s] = 1;
            track.velocity[(size_t) s] = velocity;
            track.probability[(size_t) s] = 100;
        }
        track.placed = true;
    }

    juce::var style;
    RG::Params params;
    RG::Report report;
    std::vector<RG::Track> tracks;
    std::unique_ptr<RG::Context> context;
};

inline std::vector<int> hitSteps (const RG::Track& track, int steps = RG::maximumSteps)
{
    std::vector<int> result;

    for (int s = 0; s < steps; ++s)
        if (track.trig[(size_t) s] == 1)
            result.push_back (s);

    return result;
}

inline int countHits (const RG::Track& track, int from, int to)
{
    int n = 0;

    for (int s = from; s < to; ++s)
        n += track.trig[(size_t) s] == 1 ? 1 : 0;

    return n;
}

inline juce::StringArray lines (const juce::StringArray& list, const juce::String& containing)
{
    juce::StringArray found;

    for (auto& line : list)
        if (line.contains (containing))
            found.add (line);

    return found;
}
} // namespace rhythmtest
