// Pastes of one part: a rhythm voice, an automation lane, a melodic or chord deviation lane and a
// macro. Each is one named step that undo takes back whole; hostile values are clamped, and a
// paste without a source, a target or a valid id changes nothing.

#include "CopyPasteSupport.h"

using pastetest::PasteTest;
using pastetest::findParam;
using pastetest::sameTree;
using pastetest::xmlOf;

namespace
{
juce::ValueTree clipboardRoot()
{
    juce::ValueTree root ("Ostrel");
    root.setProperty ("schemaVersion", 19, nullptr);
    return root;
}

juce::ValueTree rhythmWithVoice (const juce::ValueTree& v)
{
    juce::ValueTree r ("rhythm");
    r.setProperty ("steps", 16, nullptr);
    r.appendChild (v, nullptr);
    return r;
}

double paramValue (const juce::ValueTree& root, const juce::String& id)
{
    return (double) findParam (root, id)["value"];
}
} // namespace

//==============================================================================
TEST_F (PasteTest, AVoiceIsFittedToTheLiveStepCount)
{
    struct Case
    {
        int liveSteps;
        int sourceSteps; // -1: the source voice has no pattern
        int copied;
        int blank;
    };
    const Case cases[] = {
        { 16, 32, 16, 0 },
        { 64, 32, 32, 32 },
        { 16, 100000, 16, 0 },
        { 128, 300, 128, 0 },
        { 16, -1, 0, 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.liveSteps) + " live, " + juce::String (c.sourceSteps) + " pasted");
        hooks.state = pastetest::makeLiveState ("live", c.liveSteps);

        auto source = pastetest::voice (0, std::max (c.sourceSteps, 0));
        if (c.sourceSteps < 0)
            source.removeChild (source.getChildWithName ("pattern"), nullptr);

        auto root = clipboardRoot();
        root.appendChild (rhythmWithVoice (source), nullptr);
        const auto state = onClipboard (root);

        ASSERT_TRUE (manager.pasteVoice (state, 0, 2));

        const auto target = RhythmTree::findVoice (hooks.state.getChildWithName ("rhythm"), 2);
        const auto pattern = target.getChildWithName ("pattern");
        ASSERT_EQ (pattern.getNumChildren(), c.liveSteps);

        for (int i = 0; i < c.copied; ++i)
            ASSERT_EQ ((int) pattern.getChild (i)["s"], i);
        for (int i = c.copied; i < c.copied + c.blank; ++i)
        {
            ASSERT_TRUE (pattern.getChild (i).hasType ("step"));
            ASSERT_EQ (pattern.getChild (i).getNumProperties(), 0);
        }

        for (auto* lane : { "deviation:trigger", "deviation:accent", "deviation:ratchet", "deviation:humanize" })
            EXPECT_TRUE (target.getChildWithName (lane).isValid()) << lane;
    }

    // A voice lane from outside is cut to the lane limit (no schema version: no upgrade sizes it).
    hooks.state = pastetest::makeLiveState();
    auto source = pastetest::voice (0, 16);
    source.removeChild (source.getChildWithName ("deviation:accent"), nullptr);
    source.appendChild (pastetest::withSteps ("deviation:accent", 5000), nullptr);
    juce::ValueTree root ("Ostrel");
    root.appendChild (rhythmWithVoice (source), nullptr);

    ASSERT_TRUE (manager.pasteVoice (onClipboard (root), 0, 2));
    const auto target = RhythmTree::findVoice (hooks.state.getChildWithName ("rhythm"), 2);
    EXPECT_EQ (pastetest::countSteps (target.getChildWithName ("deviation:accent")), 2048);
}

TEST_F (PasteTest, AVoiceCarriesItsSoundPropertiesClampedAndKeepsItsPlace)
{
    auto source = pastetest::voice (0, 16);
    source.setProperty ("note", "38", nullptr);
    source.setProperty ("instrument", "SD", nullptr);
    source.setProperty ("genSeed", "123456789012345678", nullptr);
    source.setProperty ("velLow", "300", nullptr);
    source.setProperty ("velHigh", "-5", nullptr);
    source.setProperty ("voiceSteps", "12", nullptr);
    source.setProperty ("voiceChannel", "nan", nullptr);
    source.setProperty ("frozen", "0", nullptr);
    source.setProperty ("order", "0", nullptr);
    source.setProperty ("hue", "10", nullptr);

    auto target = RhythmTree::findVoice (hooks.state.getChildWithName ("rhythm"), 2);
    target.setProperty ("note", 36, nullptr);
    target.setProperty ("label", "Kick", nullptr);
    target.setProperty ("order", 7, nullptr);
    target.setProperty ("hue", 200, nullptr);
    target.setProperty ("muted", 1, nullptr);
    target.setProperty ("noteSet", 1, nullptr);
    target.setProperty ("voiceChannel", 5, nullptr);
    target.setProperty ("frozen", 2, nullptr);

    auto root = clipboardRoot();
    root.appendChild (rhythmWithVoice (source), nullptr);
    ASSERT_TRUE (manager.pasteVoice (onClipboard (root), 0, 2));

    EXPECT_TRUE (target["note"].isInt());
    EXPECT_EQ ((int) target["note"], 38);
    EXPECT_EQ (target["instrument"].toString(), "SD");
    EXPECT_FALSE (target.hasProperty ("label"));
    EXPECT_EQ ((juce::int64) target["genSeed"], (juce::int64) 123456789012345678LL);
    EXPECT_EQ ((int) target["velLow"], 127);
    EXPECT_EQ ((int) target["velHigh"], 1);
    EXPECT_EQ ((int) target["voiceSteps"], 12);
    EXPECT_FALSE (target.hasProperty ("voiceChannel")); // not a number: absent
    EXPECT_FALSE (target.hasProperty ("frozen"));       // thawed

    EXPECT_EQ ((int) target["index"], 2);
    EXPECT_EQ ((int) target["order"], 7);
    EXPECT_EQ ((int) target["hue"], 200);
    EXPECT_EQ ((int) target["muted"], 1);
    EXPECT_EQ ((int) target["noteSet"], 1);
}

TEST_F (PasteTest, AVoicePasteSetsItsTwentyFourLaneParametersAndRebindsTheRhythm)
{
    auto root = clipboardRoot();
    root.appendChild (rhythmWithVoice (pastetest::voice (0, 16)), nullptr);
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, const char*>> {
             { "RHYTHM:L1:TRIGGER:ITERATIONS", "8" },
             { "RHYTHM:L1:TRIGGER:REPEATS", "inf" },
             { "RHYTHM:L1:ACCENT:THRESHOLD", "250" },
             { "RHYTHM:L1:RATCHET:ROTATION", "-300" },
             { "RHYTHM:L1:HUMANIZE:PULSES", "42" },
             { "RHYTHM:L1:HUMANIZE:ROTATION", "nan" },
             { "RHYTHM:L3:TRIGGER:ITERATIONS", "16" } }) // another voice's: not read
        root.appendChild (pastetest::param (id, value), nullptr);

    ASSERT_TRUE (manager.pasteVoice (onClipboard (root), 0, 2));

    // Clipboard values within range, defaults (4, 1, 15, 0, 0, 0) for what is missing or unusable.
    const std::vector<std::pair<juce::String, float>> expected {
        { "RHYTHM:L3:TRIGGER:ITERATIONS", 8.0f },   { "RHYTHM:L3:TRIGGER:REPEATS", 1.0f },
        { "RHYTHM:L3:TRIGGER:IMPACT", 15.0f },      { "RHYTHM:L3:TRIGGER:THRESHOLD", 0.0f },
        { "RHYTHM:L3:TRIGGER:PULSES", 0.0f },       { "RHYTHM:L3:TRIGGER:ROTATION", 0.0f },
        { "RHYTHM:L3:ACCENT:ITERATIONS", 4.0f },    { "RHYTHM:L3:ACCENT:REPEATS", 1.0f },
        { "RHYTHM:L3:ACCENT:IMPACT", 15.0f },       { "RHYTHM:L3:ACCENT:THRESHOLD", 100.0f },
        { "RHYTHM:L3:ACCENT:PULSES", 0.0f },        { "RHYTHM:L3:ACCENT:ROTATION", 0.0f },
        { "RHYTHM:L3:RATCHET:ITERATIONS", 4.0f },   { "RHYTHM:L3:RATCHET:REPEATS", 1.0f },
        { "RHYTHM:L3:RATCHET:IMPACT", 15.0f },      { "RHYTHM:L3:RATCHET:THRESHOLD", 0.0f },
        { "RHYTHM:L3:RATCHET:PULSES", 0.0f },       { "RHYTHM:L3:RATCHET:ROTATION", -100.0f },
        { "RHYTHM:L3:HUMANIZE:ITERATIONS", 4.0f },  { "RHYTHM:L3:HUMANIZE:REPEATS", 1.0f },
        { "RHYTHM:L3:HUMANIZE:IMPACT", 15.0f },     { "RHYTHM:L3:HUMANIZE:THRESHOLD", 0.0f },
        { "RHYTHM:L3:HUMANIZE:PULSES", 42.0f },     { "RHYTHM:L3:HUMANIZE:ROTATION", 0.0f },
    };
    EXPECT_EQ (hooks.parameterWrites, expected);
    EXPECT_EQ (paramValue (hooks.state, "RHYTHM:L3:ACCENT:THRESHOLD"), 100.0);

    EXPECT_EQ (hooks.calls, (std::vector<std::string> { "ensureRhythmVoices", "connectRhythm", "refreshRouting" }));
    EXPECT_EQ (hooks.changeKinds, juce::StringArray ("lanes-changed"));
    EXPECT_EQ (hooks.presetEdits, juce::StringArray ("paste-voice"));
    ASSERT_EQ (hooks.transactions.size(), 1u);
    EXPECT_EQ (hooks.transactions[0].first, "paste-voice");
    EXPECT_EQ (hooks.transactions[0].second, "");
    // Both locks, the state lock taken first: the engine's repair under the edit lock reaches the
    // variant manager, which takes the state lock.
    EXPECT_TRUE (hooks.editLockHeldAtTransaction);
    EXPECT_TRUE (hooks.stateLockHeldAtTransaction);
}

//==============================================================================
TEST_F (PasteTest, AnAutomationLaneReplacesBothLiveLanesWhole)
{
    auto root = clipboardRoot();
    juce::ValueTree automations ("automations");
    auto lane = pastetest::withSteps ("automation:automat3", 500);
    lane.setProperty ("sequencer", 16, nullptr);
    lane.setProperty ("name", "Clip Lane", nullptr);
    lane.setProperty ("hidden", 1, nullptr);
    lane.setProperty ("order", 9, nullptr);
    automations.appendChild (lane, nullptr);
    root.appendChild (automations, nullptr);
    root.appendChild (pastetest::param ("AUTOMAT3:ITERATIONS", "3"), nullptr);
    root.appendChild (pastetest::param ("AUTOMAT3:BASELINE", "55.5"), nullptr);

    ASSERT_TRUE (manager.pasteAutomationLane (onClipboard (root), "automat3", "Automat5"));

    const auto live = hooks.state.getChildWithName ("automations");
    EXPECT_FALSE (live.getChildWithName ("deviation:automat5").isValid());
    ASSERT_EQ (live.getNumChildren(), 1);

    const auto pasted = live.getChild (0);
    EXPECT_TRUE (pasted.hasType ("automation:automat5"));
    EXPECT_EQ (pasted["name"].toString(), "Clip Lane");
    EXPECT_EQ ((int) pasted["sequencer"], 16);
    EXPECT_EQ ((int) pasted["hidden"], 1); // a whole lane brings its view with it
    EXPECT_EQ ((int) pasted["order"], 9);
    EXPECT_EQ (pastetest::countSteps (pasted), 128);

    EXPECT_EQ (paramValue (hooks.state, "AUTOMAT5:ITERATIONS"), 3.0);
    EXPECT_EQ (paramValue (hooks.state, "AUTOMAT5:REPEATS"), 1.0);
    EXPECT_EQ (paramValue (hooks.state, "AUTOMAT5:BASELINE"), 55.5);
    EXPECT_EQ (hooks.parameterWrites.size(), 7u);

    EXPECT_EQ (hooks.calls, (std::vector<std::string> { "connectValues" }));
    EXPECT_EQ (hooks.presetEdits, juce::StringArray ("paste-automation"));
    ASSERT_EQ (hooks.transactions.size(), 1u);
    EXPECT_EQ (hooks.transactions[0].first, "paste-automation-lane");
}

TEST_F (PasteTest, MelodicAndChordLanesTakeTheContentButKeepTheirView)
{
    auto root = clipboardRoot();
    juce::ValueTree melodic ("melodic");
    auto accent = pastetest::withSteps ("deviation:accent", 5000, [] (juce::ValueTree& s, int) { s.setProperty ("value", 77, nullptr); });
    accent.setProperty ("seed", "1234", nullptr);
    accent.setProperty ("threshold", "3", nullptr);
    accent.setProperty ("hidden", 1, nullptr);
    accent.setProperty ("order", 0, nullptr);
    accent.setProperty ("iteration", 5, nullptr);
    melodic.appendChild (accent, nullptr);
    root.appendChild (melodic, nullptr);
    juce::ValueTree chord ("chord");
    chord.appendChild (pastetest::withSteps ("deviation:bright", 10).setProperty ("x", 1, nullptr), nullptr);
    root.appendChild (chord, nullptr);
    const auto state = onClipboard (root);

    ASSERT_TRUE (manager.pasteMelodicDeviationLane (state, "accent", "accent"));

    const auto live = hooks.state.getChildWithName ("melodic").getChildWithName ("deviation:accent");
    EXPECT_EQ (live["seed"].toString(), "1234");
    EXPECT_EQ (live["threshold"].toString(), "3");
    EXPECT_EQ ((int) live["hidden"], 0);
    EXPECT_EQ ((int) live["order"], 3);
    EXPECT_EQ ((int) live["iteration"], 2);
    EXPECT_FALSE (live.hasProperty ("liveOnly"));
    EXPECT_EQ (live.getNumChildren(), 2048);
    EXPECT_EQ ((int) live.getChild (2047)["value"], 77);
    EXPECT_EQ (paramValue (hooks.state, "ACCENT:ITERATIONS"), 4.0); // missing: the default
    EXPECT_EQ (hooks.transactions.back().first, "paste-melodic-deviation-lane");
    EXPECT_EQ (hooks.calls.back(), "connectValues");

    // A lane the live state lacks is created; it takes no view properties from the clipboard.
    ASSERT_TRUE (manager.pasteMelodicDeviationLane (state, "ACCENT", "slide"));
    const auto slide = hooks.state.getChildWithName ("melodic").getChildWithName ("deviation:slide");
    ASSERT_TRUE (slide.isValid());
    EXPECT_FALSE (slide.hasProperty ("hidden"));
    EXPECT_EQ (slide["seed"].toString(), "1234");
    EXPECT_EQ (hooks.transactions.size(), 2u);

    ASSERT_TRUE (manager.pasteChordDeviationLane (state, "bright", "retrig"));
    const auto retrig = hooks.state.getChildWithName ("chord").getChildWithName ("deviation:retrig");
    EXPECT_EQ (retrig.getNumChildren(), 10);
    EXPECT_EQ ((int) retrig["x"], 1);
    EXPECT_EQ (paramValue (hooks.state, "CHORD:RETRIG:IMPACT"), 15.0);
    EXPECT_EQ (hooks.transactions.back().first, "paste-chord-deviation-lane");
    EXPECT_EQ (hooks.calls.back(), "connectChord");
    EXPECT_EQ (hooks.presetEdits, juce::StringArray ({ "paste-deviation", "paste-deviation", "paste-deviation" }));
}

TEST_F (PasteTest, AMacroTakesItsValuesAndAKnownTargetAndMirrorsIntoTheSettings)
{
    struct Case
    {
        const char* what;
        const char* value;
        const char* target;
        double expectedValue;
        const char* expectedTarget;
        const char* expectedLabel;
        bool logged;
    };
    const Case cases[] = {
        { "known target", "0.5", "SWING", 0.5, "SWING", "Swing!", false },
        { "target in other case", "-2", "swing", -1.0, "swing", "Swing!", false },
        { "target of another build", "nan", "FOO:BAR", 0.0, "PATTERN:THRESHOLD", "Phrase Threshold", true },
        { "no target", "0.25", "", 0.25, "PATTERN:THRESHOLD", "Phrase Threshold", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        hooks.state = pastetest::makeLiveState();
        hooks.parameterWrites.clear();
        hooks.settings.clear();
        pastetest::logLines().clear();

        auto root = clipboardRoot();
        auto macro = pastetest::param ("MACRO:3", c.value);
        macro.setProperty ("min", "-0.25", nullptr);
        macro.setProperty ("max", "2", nullptr);
        macro.setProperty ("target", c.target, nullptr);
        macro.setProperty ("label", "Swing!", nullptr);
        root.appendChild (macro, nullptr);

        ASSERT_TRUE (manager.pasteMacro (onClipboard (root), 3, 7));

        const auto node = findParam (hooks.state, "MACRO:7");
        ASSERT_EQ (hooks.parameterWrites.size(), 1u);
        EXPECT_EQ (hooks.parameterWrites[0].first, "MACRO:7");
        EXPECT_FLOAT_EQ (hooks.parameterWrites[0].second, (float) c.expectedValue);
        EXPECT_DOUBLE_EQ ((double) node["min"], -0.25);
        EXPECT_DOUBLE_EQ ((double) node["max"], 1.0);
        EXPECT_EQ (node["target"].toString(), c.expectedTarget);
        EXPECT_EQ (node["label"].toString(), c.expectedLabel);

        EXPECT_FLOAT_EQ ((float) hooks.settings.getDoubleValue ("macro:7/value"), (float) c.expectedValue);
        EXPECT_DOUBLE_EQ (hooks.settings.getDoubleValue ("macro:7/min"), -0.25);
        EXPECT_DOUBLE_EQ (hooks.settings.getDoubleValue ("macro:7/max"), 1.0);
        EXPECT_EQ (hooks.settings.getValue ("macro:7/target"), c.expectedTarget);
        EXPECT_EQ (hooks.settings.getValue ("macro:7/label"), c.expectedLabel);

        if (c.logged)
        {
            ASSERT_EQ (pastetest::logLines().size(), 1u);
            EXPECT_EQ (pastetest::logLines()[0],
                       "[paste] macro 3 -> 7: target 'FOO:BAR' unknown here, kept the existing assignment");
        }
        else
        {
            EXPECT_TRUE (pastetest::logLines().empty());
        }
    }

    EXPECT_EQ (hooks.transactions.back().first, "paste-macro");
    EXPECT_EQ (hooks.presetEdits[hooks.presetEdits.size() - 1], "paste-macro");

    // Without a settings file the paste still happens.
    hooks.settingsOpen = false;
    auto root = clipboardRoot();
    root.appendChild (pastetest::param ("MACRO:1", "0.75"), nullptr);
    ASSERT_TRUE (manager.pasteMacro (onClipboard (root), 1, 2));
    EXPECT_DOUBLE_EQ (paramValue (hooks.state, "MACRO:2"), 0.75);
}

//==============================================================================
TEST_F (PasteTest, PastesWithoutSourceTargetOrValidIdsChangeNothing)
{
    auto root = clipboardRoot();
    root.appendChild (rhythmWithVoice (pastetest::voice (0, 16)), nullptr);
    juce::ValueTree automations ("automations");
    automations.appendChild (pastetest::withSteps ("automation:automat3", 8), nullptr);
    root.appendChild (automations, nullptr);
    juce::ValueTree melodic ("melodic");
    melodic.appendChild (pastetest::withSteps ("deviation:accent", 8), nullptr);
    melodic.appendChild (juce::ValueTree ("deviation:mute").setProperty ("seed", 5, nullptr), nullptr); // no steps
    root.appendChild (melodic, nullptr);
    juce::ValueTree chord ("chord");
    chord.appendChild (pastetest::withSteps ("deviation:bright", 8), nullptr);
    root.appendChild (chord, nullptr);
    root.appendChild (pastetest::param ("MACRO:3", 0.5), nullptr);
    const auto state = onClipboard (root);

    auto& m = manager;
    const std::pair<const char*, std::function<bool()>> refused[] = {
        { "voice index below", [&] { return m.pasteVoice (state, -1, 2); } },
        { "voice index above", [&] { return m.pasteVoice (state, 0, 21); } },
        { "voice the clipboard lacks", [&] { return m.pasteVoice (state, 5, 2); } },
        { "voice of an invalid state", [&] { return m.pasteVoice ({}, 0, 2); } },
        { "automation lane 0", [&] { return m.pasteAutomationLane (state, "automat0", "automat5"); } },
        { "automation lane 33", [&] { return m.pasteAutomationLane (state, "automat3", "automat33"); } },
        { "automation lane id of a sequencer lane", [&] { return m.pasteAutomationLane (state, "mute", "automat5"); } },
        { "automation lane without id", [&] { return m.pasteAutomationLane (state, "automat3", ""); } },
        { "automation lane the clipboard lacks", [&] { return m.pasteAutomationLane (state, "automat7", "automat5"); } },
        { "melodic lane without steps", [&] { return m.pasteMelodicDeviationLane (state, "mute", "mute"); } },
        { "melodic lane id of an automation lane", [&] { return m.pasteMelodicDeviationLane (state, "accent", "automat1"); } },
        { "melodic lane with a made-up id", [&] { return m.pasteMelodicDeviationLane (state, "accent", "../x"); } },
        { "chord lane with a made-up id", [&] { return m.pasteChordDeviationLane (state, "bright", "sparkle"); } },
        { "chord lane the clipboard lacks", [&] { return m.pasteChordDeviationLane (state, "add7", "retrig"); } },
        { "macro 0", [&] { return m.pasteMacro (state, 0, 7); } },
        { "macro 17", [&] { return m.pasteMacro (state, 3, 17); } },
        { "macro the clipboard lacks", [&] { return m.pasteMacro (state, 5, 7); } },
    };

    const auto before = xmlOf (hooks.state);
    for (const auto& [what, paste] : refused)
    {
        SCOPED_TRACE (what);
        EXPECT_FALSE (paste());
        EXPECT_TRUE (nothingHappened (before));
        EXPECT_TRUE (hooks.parameterWrites.empty());
    }
}

TEST_F (PasteTest, UndoTakesEachPartPasteBackAsOneStep)
{
    auto root = pastetest::makeLiveState ("clip", 32);
    auto macro = findParam (root, "MACRO:3");
    macro.setProperty ("value", 0.9, nullptr);
    macro.setProperty ("target", "SWING", nullptr);
    root.getChildWithName ("automations").getChild (0).setProperty ("name", "Clip Lane", nullptr);
    root.getChildWithName ("melodic").getChildWithName ("deviation:accent").setProperty ("seed", 5, nullptr);
    root.getChildWithName ("chord").appendChild (pastetest::withSteps ("deviation:bright", 3), nullptr);
    findParam (root, "ACCENT:REPEATS").setProperty ("value", 9, nullptr);
    const auto state = onClipboard (root);

    auto& m = manager;
    const std::pair<const char*, std::function<bool()>> pastes[] = {
        { "paste-voice", [&] { return m.pasteVoice (state, 4, 2); } },
        { "paste-automation-lane", [&] { return m.pasteAutomationLane (state, "automat5", "automat5"); } },
        { "paste-melodic-deviation-lane", [&] { return m.pasteMelodicDeviationLane (state, "accent", "accent"); } },
        { "paste-chord-deviation-lane", [&] { return m.pasteChordDeviationLane (state, "bright", "retrig"); } },
        { "paste-macro", [&] { return m.pasteMacro (state, 3, 7); } },
        { "paste-rhythm-deviation-lane", [&] { return m.pasteRhythmDeviationLane (state, 4, 2, "ratchet"); } },
        { "paste-melodic", [&] { return m.pasteMelodicPhrase (state, 0, 1); } },
        { "paste-chord", [&] { return m.pasteChord (state); } },
    };

    for (const auto& [name, paste] : pastes)
    {
        SCOPED_TRACE (name);
        hooks.state = pastetest::makeLiveState();
        hooks.undo.clearUndoHistory();
        const auto before = hooks.state.createCopy();

        ASSERT_TRUE (paste());
        const auto after = hooks.state.createCopy();
        EXPECT_FALSE (after.isEquivalentTo (before));
        EXPECT_EQ (hooks.undo.getUndoDescriptions(), juce::StringArray (name));

        ASSERT_TRUE (hooks.undo.undo());
        EXPECT_TRUE (sameTree (hooks.state, before));
        EXPECT_FALSE (hooks.undo.canUndo());

        ASSERT_TRUE (hooks.undo.redo());
        EXPECT_TRUE (sameTree (hooks.state, after));
    }
}
