#include "MelodicTestSupport.h"

namespace
{
using namespace melodictest;
using Service::MelodicEditing;

juce::ValueTree stateWithSideA (const std::vector<StepSpec>& steps)
{
    juce::ValueTree state ("Ostrel");
    juce::ValueTree side ("pattern");
    for (const auto& s : steps)
        side.appendChild (makeStep (s.key, s.mute), nullptr);
    melodicOf (state).appendChild (side, nullptr);
    return state;
}

TEST (MelodicRootKey, MostFrequentPitchClassOfTheSide)
{
    struct Case
    {
        const char* what;
        std::vector<StepSpec> steps;
        int rootKey;
    };

    const juce::var none;
    const Case cases[] {
        { "the most frequent key", { { 2 }, { 2 }, { 7 } }, 2 },
        { "unmuted steps decide when there are any", { { 7, 1 }, { 7, 1 }, { 2 } }, 2 },
        { "every step muted: all steps decide", { { 4, 1 }, { 9, 1 }, { 9, 1 } }, 9 },
        { "a tie goes to the lower pitch class", { { 3 }, { 5 } }, 3 },
        { "a tie among unmuted steps, more muted ones elsewhere", { { 9 }, { 4 }, { 9 }, { 4 }, { 1, 1 }, { 1, 1 }, { 1, 1 } }, 4 },
        { "no steps", {}, 0 },
        { "keys 12 and -1 are not pitch classes", { { 12 }, { -1 }, { 12 }, { 5 } }, 5 },
        { "nothing countable", { { 12 }, { -1 } }, 0 },
        { "keys stored as text read as numbers", { { "7" }, { "7" }, { "1" } }, 7 },
        { "a step without a key counts as key 0", { { none }, { none }, { 5 } }, 0 },
        { "a non-zero mute of any value mutes", { { 6, 3 }, { 6, -1 }, { 8 } }, 8 },
    };

    for (const auto& c : cases)
    {
        auto state = stateWithSideA (c.steps);
        MelodicEditing::deriveMelodicRootKey (state, nullptr, 0);

        const auto stored = ostrel::melodicPatternTree (state, false)["rootKey"];
        EXPECT_TRUE (stored.isInt()) << c.what;
        EXPECT_EQ ((int) stored, c.rootKey) << c.what;
    }
}

TEST (MelodicRootKey, SideSelectionMissingSidesAndUndo)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::ValueTree state ("Ostrel");
    auto side = makeSide ("antiPattern", 0);
    for (int key : { 11, 11, 3 })
        side.appendChild (makeStep (key), nullptr);
    side.setProperty ("rootKey", 6, nullptr);
    melodicOf (state).appendChild (side, nullptr);

    // Side A is missing: it stays missing, and side B is left alone.
    MelodicEditing::deriveMelodicRootKey (state, nullptr, 0);
    EXPECT_FALSE (ostrel::melodicPatternTree (state, false).isValid());
    EXPECT_EQ ((int) side["rootKey"], 6);

    // Any side number but 0 means side B.
    juce::UndoManager undo;
    undo.beginNewTransaction();
    MelodicEditing::deriveMelodicRootKey (state, &undo, 5);
    EXPECT_EQ ((int) side["rootKey"], 11);

    undo.undo();
    EXPECT_EQ ((int) side["rootKey"], 6);

    juce::ValueTree empty ("Ostrel");
    MelodicEditing::deriveMelodicRootKey (empty, nullptr, 1);
    EXPECT_EQ (empty.getNumChildren(), 0) << "no melodic part is created";
}

TEST (MelodicPatternName, ForEachPatternTarget)
{
    struct Case
    {
        const char* nameA; // nullptr: the side is missing
        const char* nameB;
        int target;
        const char* expected;
    };

    const Case cases[] {
        { "Ostrel - 2024-05-01 12.34.05.12 A", "Ostrel - 2024-05-01 12.34.05.12 B", 2, "" },
        { "Tune", "Tune", 2, "Tune" },
        { "Tune", "tune", 2, "" },
        { "Tune", nullptr, 2, "" },
        { "", nullptr, 2, "" },
        { "A side", "B side", 1, "B side" },
        { "A side", "B side", 0, "A side" },
        { "A side", "B side", 7, "A side" },
        { nullptr, "B side", 0, "" },
        { "A side", nullptr, 1, "" },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree state ("Ostrel");
        auto melodic = melodicOf (state);

        if (c.nameA != nullptr)
            melodic.appendChild (juce::ValueTree ("pattern", { { "name", c.nameA } }), nullptr);
        if (c.nameB != nullptr)
            melodic.appendChild (juce::ValueTree ("antiPattern", { { "name", c.nameB } }), nullptr);

        EXPECT_EQ (MelodicEditing::melodicPatternName (state, c.target), juce::String (c.expected))
            << (c.nameA ? c.nameA : "(none)") << " / " << (c.nameB ? c.nameB : "(none)") << " target " << c.target;
    }
}
} // namespace
