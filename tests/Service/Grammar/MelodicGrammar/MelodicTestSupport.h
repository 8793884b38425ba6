#pragma once

#include "Service/Grammar/MelodicGrammar.h"
#include "Utility/JsonProperty.h"

#include "StyleDocuments.h"

#include <gtest/gtest.h>

#include <memory>

namespace melodictest
{
namespace MG = Service::MelodicGrammar;

using styletest::json;
using styletest::resourcesFolder;

/** C major with no chords: every step's root is C. */
inline MG::Harmony cMajor()
{
    MG::Harmony harmony;
    const int major[] = { 0, 2, 4, 5, 7, 9, 11 };
    harmony.scaleSize = 7;

    for (int i = 0; i < 7; ++i)
        harmony.scale[(size_t) i] = (std::uint8_t) major[i];

    return harmony;
}

/** Gives every step of the harmony one chord. */
inline void setChord (MG::Harmony& harmony, int root, std::initializer_list<int> intervals)
{
    harmony.hasChords = true;

    for (int s = 0; s < MG::maximumSteps; ++s)
    {
        harmony.chordRoot[(size_t) s] = root;
        auto& chord = harmony.chordTones[(size_t) s];
        chord.count = 0;

        for (auto d : intervals)
            chord.intervals[(size_t) chord.count++] = (std::uint8_t) d;
    }
}

inline std::vector<bool> bits (int size, std::initializer_list<int> set)
{
    std::vector<bool> result ((size_t) size, false);

    for (auto s : set)
        result[(size_t) s] = true;

    return result;
}

/** A context over a style document for one line of the given length; the context is built on
    first use so that a test can fill the request, the harmony and the drums before. */
struct Harness
{
    explicit Harness (const juce::String& styleJson = "{}", int steps = 16, std::uint64_t seed = 1) : style (json (styleJson))
    {
        params.steps = steps;
        params.seed = seed;
        params.role = "bass";
    }

    // The context refers to the members, so a harness stays where it was made.
    Harness (Harness&&) = delete;

    MG::Context& context()
    {
        if (built == nullptr)
        {
            built = std::make_unique<MG::Context> (style, params, harmony, drums, report);
            built->line.assign ((size_t) built->params.steps, MG::Step {});
            built->stepsPerBar = juce::jmin (16, built->params.steps);
            built->bars = (built->params.steps + built->stepsPerBar - 1) / built->stepsPerBar;
            built->roleId = "acid";
        }

        return *built;
    }

    MG::Step& step (int s) { return context().line[(size_t) s]; }

    /** A plain pitched attack. */
    MG::Step& note (int s, int pitch = 36, int velocity = 100)
    {
        auto& st = step (s);
        st.on = true;
        st.tie = false;
        st.pitch = pitch;
        st.velocity = velocity;
        return st;
    }

    MG::Step& tie (int s, int pitch = 36)
    {
        auto& st = step (s);
        st.on = true;
        st.tie = true;
        st.pitch = pitch;
        return st;
    }

    juce::var style;
    MG::Params params;
    MG::Harmony harmony;
    MG::Drums drums;
    MG::Report report;
    std::unique_ptr<MG::Context> built;
};
} // namespace melodictest
