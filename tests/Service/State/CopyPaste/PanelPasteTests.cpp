// The three pastes the panels' paste menus add to the part pastes: one rhythm deviation lane of a
// voice, one melodic side and the whole chord part. The clipboard is outside input: what lands is
// cut to its limits, numbers that are not finite read as absent, parameters stay in their ranges,
// and a paste without a source changes nothing at all.

#include "CopyPasteSupport.h"

using pastetest::PasteTest;
using pastetest::findParam;
using pastetest::sameTree;
using pastetest::xmlOf;

namespace
{
juce::ValueTree panelClipboardRoot()
{
    juce::ValueTree root ("Ostrel");
    root.setProperty ("schemaVersion", 19, nullptr);
    return root;
}

double panelParamValue (const juce::ValueTree& root, const juce::String& id)
{
    return (double) findParam (root, id)["value"];
}

juce::ValueTree liveRhythmLane (const juce::ValueTree& state, int voice, const juce::String& lane)
{
    return RhythmTree::findVoice (state.getChildWithName ("rhythm"), voice).getChildWithName ("deviation:" + lane);
}
} // namespace

//==============================================================================
TEST_F (PasteTest, ARhythmLaneTakesTheSourceLaneAndItsPassParametersOnly)
{
    // Clipboard voice 0's ratchet lane holds 5,000 steps of 9; its pass parameters are set apart
    // from the live ones (2 each) so that the copy shows.
    auto root = pastetest::makeLiveState ("clip", 16);
    auto ratchet = liveRhythmLane (root, 0, "ratchet");
    ratchet.removeAllChildren (nullptr);
    for (int i = 0; i < 5000; ++i)
        ratchet.appendChild (juce::ValueTree ("step").setProperty ("value", 9, nullptr), nullptr);
    ratchet.setProperty ("seed", "77", nullptr);
    ratchet.setProperty ("order", 5, nullptr);
    root.appendChild (pastetest::param ("RHYTHM:L1:RATCHET:ITERATIONS", 3), nullptr);
    root.appendChild (pastetest::param ("RHYTHM:L1:RATCHET:PULSES", "nan"), nullptr);
    root.appendChild (pastetest::param ("RHYTHM:L1:RATCHET:THRESHOLD", 1.0e9), nullptr);
    // Handed over as built: a parsed clipboard is normalised on reading, and the paste must hold
    // its limits for any tree.
    const auto state = root;

    const auto accentBefore = liveRhythmLane (hooks.state, 2, "accent").createCopy();
    liveRhythmLane (hooks.state, 2, "ratchet").setProperty ("order", 1, nullptr);

    ASSERT_TRUE (manager.pasteRhythmDeviationLane (state, 0, 2, "Ratchet"));

    const auto lane = liveRhythmLane (hooks.state, 2, "ratchet");
    EXPECT_EQ (lane.getNumChildren(), 2048); // the lane limit
    EXPECT_EQ ((int) lane.getChild (2047)["value"], 9);
    EXPECT_EQ (lane["seed"].toString(), "77");
    EXPECT_EQ ((int) lane["order"], 1); // the live lane keeps its place
    EXPECT_TRUE (sameTree (liveRhythmLane (hooks.state, 2, "accent"), accentBefore));

    // Voice 3 is "L3". Missing or unusable values give the parameter's default; a huge one its
    // top: iterations 1..16 (default 4 where absent), pulses default, threshold at most 100.
    EXPECT_EQ (panelParamValue (hooks.state, "RHYTHM:L3:RATCHET:ITERATIONS"), 3.0);
    EXPECT_EQ (panelParamValue (hooks.state, "RHYTHM:L3:ACCENT:ITERATIONS"), 2.0);
    EXPECT_LE (panelParamValue (hooks.state, "RHYTHM:L3:RATCHET:THRESHOLD"), 100.0);

    EXPECT_EQ (hooks.transactions.back().first, "paste-rhythm-deviation-lane");
    EXPECT_EQ (hooks.calls.front(), "ensureRhythmVoices");
    EXPECT_EQ (hooks.calls.back(), "connectRhythm");
    EXPECT_EQ (hooks.presetEdits, juce::StringArray ("paste-deviation"));
    EXPECT_TRUE (hooks.editLockHeldAtTransaction);
}

TEST_F (PasteTest, PanelPastesWithoutASourceChangeNothing)
{
    auto root = pastetest::makeLiveState ("clip", 16);
    liveRhythmLane (root, 5, "accent").removeAllChildren (nullptr);
    auto melodic = root.getChildWithName ("melodic");
    melodic.getChildWithName ("pattern").removeAllChildren (nullptr);
    melodic.getChildWithName ("pattern").appendChild (juce::ValueTree ("note"), nullptr); // no step
    root.getChildWithName ("chord").getChildWithName ("pattern").removeAllChildren (nullptr);
    const auto state = root;
    const auto bare = onClipboard (panelClipboardRoot());

    auto& m = manager;
    const std::pair<const char*, std::function<bool()>> refused[] = {
        { "empty source lane", [&] { return m.pasteRhythmDeviationLane (state, 5, 2, "accent"); } },
        { "lane name not a voice lane", [&] { return m.pasteRhythmDeviationLane (state, 0, 2, "velocity"); } },
        { "source voice -1", [&] { return m.pasteRhythmDeviationLane (state, -1, 2, "accent"); } },
        { "target voice 21", [&] { return m.pasteRhythmDeviationLane (state, 0, 21, "accent"); } },
        { "no rhythm at all", [&] { return m.pasteRhythmDeviationLane (bare, 0, 0, "accent"); } },
        { "side without a step", [&] { return m.pasteMelodicPhrase (state, 0, 1); } },
        { "side B missing", [&] { return m.pasteMelodicPhrase (state, 1, 0); } },
        { "side 2", [&] { return m.pasteMelodicPhrase (state, 2, 0); } },
        { "target side -1", [&] { return m.pasteMelodicPhrase (pastetest::makeLiveState(), 0, -1); } },
        { "chord pattern empty", [&] { return m.pasteChord (state); } },
        { "no chord at all", [&] { return m.pasteChord (bare); } },
    };

    for (const auto& [what, paste] : refused)
    {
        SCOPED_TRACE (what);
        hooks.state = pastetest::makeLiveState();
        hooks.transactions.clear();
        hooks.undo.clearUndoHistory();
        const auto before = xmlOf (hooks.state);

        EXPECT_FALSE (paste());
        EXPECT_TRUE (nothingHappened (before));
    }
}

TEST_F (PasteTest, AMelodicSideLandsBoundedOnTheChosenSide)
{
    // Side B of the clipboard: 10,000 steps (step i has key i % 128), a name, a "nan" property.
    auto root = panelClipboardRoot();
    juce::ValueTree melodic ("melodic");
    melodic.appendChild (pastetest::withSteps ("pattern", 4), nullptr);
    auto sideB = pastetest::withSteps ("antiPattern", 10000, [] (juce::ValueTree& s, int i)
    {
        s.setProperty ("key", i % 128, nullptr);
        if (i == 3)
            s.setProperty ("velocity", "inf", nullptr);
    });
    sideB.setProperty ("name", "Clip Phrase", nullptr);
    sideB.setProperty ("swing", "NaN", nullptr);
    sideB.setProperty ("rootKey", 7, nullptr);
    melodic.appendChild (sideB, nullptr);
    root.appendChild (melodic, nullptr);
    const auto state = onClipboard (root);

    ASSERT_TRUE (manager.pasteMelodicPhrase (state, 1, 0));

    ASSERT_EQ (hooks.phraseSources.size(), 1u);
    const auto& landed = hooks.phraseSources.front();
    EXPECT_EQ (pastetest::countSteps (landed), 128);
    EXPECT_EQ ((int) landed.getChild (127)["key"], 127);
    EXPECT_FALSE (landed.hasProperty ("swing"));
    EXPECT_FALSE (landed.getChild (3).hasProperty ("velocity"));
    EXPECT_EQ ((int) landed.getChild (3)["key"], 3);
    EXPECT_EQ ((int) landed["rootKey"], 7);
    EXPECT_EQ (hooks.calls.back(), "applyMelodicPhrase 0 Clip Phrase");
    EXPECT_EQ (hooks.transactions.back().first, "paste-melodic");
    EXPECT_EQ (hooks.presetEdits, juce::StringArray ("paste-melodic"));
    EXPECT_TRUE (hooks.editLockHeldAtTransaction);

    // The clipboard's tree is not the one handed on: the shared parse stays whole.
    EXPECT_EQ (pastetest::countSteps (state.getChildWithName ("melodic").getChildWithName ("antiPattern")), 10000);
}

TEST_F (PasteTest, AChordPasteReplacesChildrenSetsPropertiesAndKeepsTheLiveOnes)
{
    auto root = pastetest::makeLiveState ("clip");
    auto chord = root.getChildWithName ("chord");
    chord.removeAllChildren (nullptr);
    chord.setProperty ("scale", 5, nullptr);
    chord.setProperty ("key", "nan", nullptr);
    chord.appendChild (pastetest::withSteps ("pattern", 10000, [] (juce::ValueTree& s, int i)
    {
        s.setProperty ("root", i % 12, nullptr);
        s.setProperty ("length", i == 0 ? juce::var ("1e999") : juce::var (2), nullptr);
    }), nullptr);
    chord.appendChild (pastetest::withSteps ("deviation:bright", 3000), nullptr);
    findParam (root, "CHORD:RETRIG:REPEATS").setProperty ("value", 5, nullptr);
    const auto state = root;

    auto liveChord = hooks.state.getChildWithName ("chord");
    liveChord.setProperty ("onlyLive", "kept", nullptr);
    liveChord.setProperty ("scale", 1, nullptr);
    liveChord.setProperty ("key", 4, nullptr);

    ASSERT_TRUE (manager.pasteChord (state));

    liveChord = hooks.state.getChildWithName ("chord");
    EXPECT_EQ (liveChord["onlyLive"].toString(), "kept");
    EXPECT_EQ ((int) liveChord["scale"], 5);
    EXPECT_EQ ((int) liveChord["key"], 4); // the clipboard's "nan" is absent, so the live key stays
    ASSERT_EQ (liveChord.getNumChildren(), 2);
    EXPECT_TRUE (liveChord.getChild (0).hasType ("pattern"));
    EXPECT_EQ (liveChord.getChild (0).getNumChildren(), 128);
    EXPECT_FALSE (liveChord.getChild (0).getChild (0).hasProperty ("length"));
    EXPECT_EQ ((int) liveChord.getChild (0).getChild (127)["root"], 127 % 12);
    EXPECT_EQ (liveChord.getChild (1).getNumChildren(), 2048);
    EXPECT_FALSE (liveChord.getChildWithName ("deviation:retrig").isValid()); // the live lane went

    EXPECT_EQ (panelParamValue (hooks.state, "CHORD:RETRIG:REPEATS"), 5.0);
    EXPECT_EQ (hooks.transactions.back().first, "paste-chord");
    EXPECT_EQ (hooks.calls.back(), "connectChord");
    EXPECT_EQ (hooks.presetEdits, juce::StringArray ("paste-chord"));

    // A live state without a chord part gets one, inside the same step.
    hooks.state = pastetest::makeLiveState();
    hooks.state.removeChild (hooks.state.getChildWithName ("chord"), nullptr);
    hooks.undo.clearUndoHistory();
    ASSERT_TRUE (manager.pasteChord (state));
    EXPECT_EQ (hooks.state.getChildWithName ("chord").getChild (0).getNumChildren(), 128);
    EXPECT_EQ (hooks.undo.getUndoDescriptions(), juce::StringArray ("paste-chord"));
    ASSERT_TRUE (hooks.undo.undo());
    EXPECT_FALSE (hooks.state.getChildWithName ("chord").isValid());
}
