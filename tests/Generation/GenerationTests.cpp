// The generation drivers on a whole engine with the factory styles: style picks and their dials,
// the grammar request, the rhythm grammar driver's writes, undo, seeds, regeneration and the
// style provenance records.

#include "Engine/EngineFixture.h"
#include "LogCapture.h"

#include "Service/State/RhythmTree.h"

#include <gmock/gmock.h>

#include <functional>
#include <thread>

namespace
{
using logcapture::LogCapture;
using logcapture::logLines;

/** What every voice plays, as text, so that two patterns compare whole. A step without a hit
    shows only that: its velocity and probability are left from earlier patterns. */
std::string patternText (const juce::ValueTree& rhythm)
{
    juce::String text;
    text << "steps " << RhythmTree::numSteps (rhythm) << "\n";
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        text << "voice " << v << " " << RhythmTree::voiceSteps (rhythm, v) << ":";
        for (int s = 0; s < RhythmTree::numSteps (rhythm); ++s)
            if (! RhythmTree::stepTrig (rhythm, v, s))
                text << " -";
            else
                text << " " << (int) RhythmTree::stepAccent (rhythm, v, s) << "/"
                 << RhythmTree::stepVelocity (rhythm, v, s) << "/" << RhythmTree::stepProbability (rhythm, v, s) << "/"
                 << RhythmTree::stepCondition (rhythm, v, s) << "/" << RhythmTree::stepMicro (rhythm, v, s) << "/"
                 << RhythmTree::stepNote (rhythm, v, s);
        text << "\n";
    }
    return text.toStdString();
}

int trigCount (const juce::ValueTree& rhythm)
{
    int count = 0;
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        const int steps = RhythmTree::voiceSteps (rhythm, v) > 0 ? RhythmTree::voiceSteps (rhythm, v) : RhythmTree::numSteps (rhythm);
        for (int s = 0; s < steps; ++s)
            count += RhythmTree::stepTrig (rhythm, v, s) ? 1 : 0;
    }
    return count;
}

/** Hears the first change written to the engine's state and asks, from another thread, whether
    the pattern lock was free at that moment (the writer's own thread may not ask a mutex it
    holds). */
struct PatternLockProbe : juce::ValueTree::Listener
{
    explicit PatternLockProbe (OstrelEngine& e) : engine (e) { engine.state.addListener (this); }
    ~PatternLockProbe() override { engine.state.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { probe(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { probe(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { probe(); }

    void probe()
    {
        if (heard)
            return;
        heard = true;

        std::thread other ([this]
        {
            if (engine.patternLock.try_lock())
            {
                lockWasFree = true;
                engine.patternLock.unlock();
            }
        });
        other.join();
    }

    OstrelEngine& engine;
    bool heard = false, lockWasFree = false;
};

struct GenerationTest : EngineFixture
{
    juce::ValueTree rhythm() { return engine.state.getChildWithName ("rhythm"); }
    std::string stateText() { return engine.state.toXmlString().toStdString(); }

    void useGrammarSources()
    {
        setPlain ("RHYTHM:SOURCE", 0.0f);
        setPlain ("MELODIC:SOURCE", 0.0f);
    }
};
} // namespace

//==============================================================================
TEST_F (GenerationTest, EveryGeneratorWritesWithThePatternLockHeld)
{
    struct Case
    {
        const char* generator;
        std::function<bool (OstrelEngine&)> run;
    };
    const Case cases[] {
        { "rhythm grammar", [] (OstrelEngine& e) { return e.generateRhythmGrammar (4242, 16, {}); } },
        { "melodic grammar", [] (OstrelEngine& e) { return e.generateMelodicGrammar (77, 16, "acid-303", {}); } },
        { "chord progression", [] (OstrelEngine& e) { return e.generateChordProgression (2, 12345, 8, -1); } },
    };

    for (const auto& c : cases)
    {
        PatternLockProbe probe (engine);
        ASSERT_TRUE (c.run (engine)) << c.generator;
        EXPECT_TRUE (probe.heard) << c.generator;
        EXPECT_FALSE (probe.lockWasFree) << c.generator;
    }
}

TEST_F (GenerationTest, DefaultStateGeneratesARhythmPartWithItsRecords)
{
    ASSERT_TRUE (engine.generateRhythmGrammar (4242, 16, {}));

    const auto part = rhythm();
    ASSERT_TRUE (part.isValid());
    EXPECT_EQ (part["source"].toString(), "grammar");
    EXPECT_EQ (part["style"].toString(), "dub-techno");
    EXPECT_EQ ((juce::int64) part["grammarSeed"], 4242);
    EXPECT_EQ (RhythmTree::numSteps (part), 16);
    EXPECT_EQ (engine.state["rhythmWrittenByStyle"].toString(), "dub-techno");
    EXPECT_EQ (engine.state["rhythmWrittenByEngine"].toString(), "style");
    EXPECT_EQ (parameter ("RHYTHM:SWING").convertFrom0to1 (parameter ("RHYTHM:SWING").getValue()), 50.0f);
    EXPECT_TRUE (part["grammarStory"].toString().contains (", seed 4242."));
    EXPECT_GT (part["generated"].toString().getLargeIntValue(), 0);

    const auto report = juce::JSON::parse (part["grammarReport"].toString());
    ASSERT_TRUE (report.isObject());
    EXPECT_FALSE (part["grammarReport"].toString().containsChar ('\n'));
    EXPECT_EQ (report["sequencer"].toString(), "rhythm");
    EXPECT_EQ (report["style"].toString(), "dub-techno");
    EXPECT_EQ ((juce::int64) report["seed"], 4242);
    EXPECT_EQ ((int) report["steps"], 16);
    ASSERT_TRUE (report["roles"].isArray());
    EXPECT_GT (report["roles"].size(), 0);

    // The report's onsets are the hits the placed roles left in the voices they play on.
    const int onsets = report["onsets"];
    EXPECT_GT (onsets, 0);
    int placedOnsets = 0;
    for (const auto& role : *report["roles"].getArray())
        if ((bool) role["placed"])
            placedOnsets += (int) role["onsets"];
    EXPECT_EQ (trigCount (part), placedOnsets);

    // Every micro offset lies within half a step.
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
        for (int s = 0; s < 16; ++s)
        {
            EXPECT_GE (RhythmTree::stepMicro (part, v, s), -192);
            EXPECT_LE (RhythmTree::stepMicro (part, v, s), 191);
        }
}

TEST_F (GenerationTest, StepCountsAreLimitedToOneThroughOneHundredTwentyEight)
{
    const std::pair<int, int> cases[] { { 0, 1 }, { -5, 1 }, { 32, 32 }, { 200, 128 } };
    for (const auto& [asked, expected] : cases)
    {
        ASSERT_TRUE (engine.generateRhythmGrammar (7, asked, {})) << asked;
        EXPECT_EQ (RhythmTree::numSteps (rhythm()), expected) << asked;
        EXPECT_EQ ((int) juce::JSON::parse (rhythm()["grammarReport"].toString())["steps"], expected) << asked;
    }
}

TEST_F (GenerationTest, UndoRemovesTheWholeGenerationInOneStep)
{
    ASSERT_TRUE (engine.generateRhythmGrammar (11, 16, {}));
    const auto first = stateText();

    ASSERT_TRUE (engine.generateRhythmGrammar (12, 16, {}));
    ASSERT_NE (stateText(), first);

    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_EQ (stateText(), first);
}

TEST_F (GenerationTest, TheSameSeedGivesTheSamePatternAndSeedZeroReusesTheStoredOne)
{
    ASSERT_TRUE (engine.generateRhythmGrammar (777, 32, {}));
    const auto first = patternText (rhythm());

    ASSERT_TRUE (engine.generateRhythmGrammar (778, 32, {}));
    EXPECT_NE (patternText (rhythm()), first);

    ASSERT_TRUE (engine.generateRhythmGrammar (777, 32, {}));
    EXPECT_EQ (patternText (rhythm()), first);

    ASSERT_TRUE (engine.generateRhythmGrammar (0, 32, {}));
    EXPECT_EQ ((juce::int64) rhythm()["grammarSeed"], 777);
    EXPECT_EQ (patternText (rhythm()), first);
}

TEST_F (GenerationTest, SeedZeroWithoutAStoredSeedDrawsOneInRange)
{
    ASSERT_TRUE (engine.generateRhythmGrammar (0, 16, {}));
    const auto seed = (juce::int64) rhythm()["grammarSeed"];
    EXPECT_GE (seed, 1);
    EXPECT_LE (seed, 1073741823);
}

TEST_F (GenerationTest, HiddenVoicesKeepTheirStepsAndUnplacedVisibleVoicesLoseTheirHits)
{
    ASSERT_TRUE (engine.generateRhythmGrammar (5, 16, {}));
    auto part = rhythm();

    // Voice 17 is a spare voice with no code: no role can reach it. Give it hits; hide voice 0
    // (the kick's) with a hit of its own.
    engine.undoManager.beginNamedTransaction ("test-edit", {});
    RhythmTree::setVoiceHidden (part, 17, false, &engine.undoManager);
    RhythmTree::setStepTrig (part, 17, 3, true, &engine.undoManager);
    RhythmTree::setVoiceHidden (part, 0, true, &engine.undoManager);
    for (int s = 0; s < 16; ++s)
        RhythmTree::setStepTrig (part, 0, s, s == 5, &engine.undoManager);

    ASSERT_TRUE (engine.generateRhythmGrammar (6, 16, {}));
    part = rhythm();
    EXPECT_FALSE (RhythmTree::stepTrig (part, 17, 3));
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (RhythmTree::stepTrig (part, 0, s), s == 5) << s;
    EXPECT_TRUE (RhythmTree::voiceHidden (part, 0));
}

TEST_F (GenerationTest, TheGrammarAndTheTrainedModelGiveEveryVoiceTheSameNoteRangeAndChannel)
{
    // Worked from the note maps: map 0 numbers the default codes from 36 up, map 1 is the General
    // MIDI layout; the spare voices 17 to 20 have no code and so no note. Both generators write
    // the channel, the velocity range of every voice and the note of every voice the user did
    // not choose from the settings, over a fresh state.
    using Codes = std::array<const char*, RhythmTree::voiceCount>;
    using Notes = std::array<int, RhythmTree::voiceCount>;
    const Codes defaultCodes { "BD", "SD", "CH", "OH", "CP", "RS", "LT", "MT", "HT", "CY", "CB",
                               "CL", "MA", "LC", "MC", "HC", "EK", "", "", "", "" };
    const Codes tr808Codes { "BD", "SD", "LT", "MT", "HT", "RS", "CP", "CB", "CY", "OH", "CH",
                             "LC", "MC", "HC", "CL", "MA", "EK", "", "", "", "" };
    const Notes chromatic { 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, -1, -1, -1, -1 };
    const Notes generalMidi { 36, 38, 42, 46, 39, 37, 41, 45, 48, 49, 56, 75, 70, 64, 63, 62, 60, -1, -1, -1, -1 };
    const Notes tr808 { 36, 38, 41, 45, 48, 37, 39, 56, 49, 46, 42, 64, 63, 62, 75, 70, 60, -1, -1, -1, -1 };

    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::String, juce::String>> settings;
        int userNoteVoice; // a voice whose note the user chose (55) before the roll, or -1
        const Codes& codes;
        Notes notes;
        int channel, rangeVoice, low, high; // the one voice given its own range in the settings
    };
    const Case cases[] {
        { "fresh state, note map 0", {}, -1, defaultCodes, chromatic, 16, 0, 80, 110 },
        { "General MIDI notes, channel 10, voice 1 at 20..60",
          { { "rhythm/notemap", "1" }, { "rhythm/channel", "10" }, { "rhythm/vlo/1", "20" }, { "rhythm/vhi/1", "60" } },
          -1, defaultCodes, generalMidi, 10, 1, 20, 60 },
        { "TR-808 drum map", { { "rhythm/map", "TR-808" }, { "rhythm/notemap", "1" } }, -1, tr808Codes, tr808, 16, 0, 80, 110 },
        { "a note the user chose", {}, 2, defaultCodes,
          { 36, 37, 55, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, -1, -1, -1, -1 }, 16, 0, 80, 110 },
    };

    const auto expectedVoices = [] (const Case& c)
    {
        std::string text = "channel " + std::to_string (c.channel) + "\n";
        for (int v = 0; v < RhythmTree::voiceCount; ++v)
        {
            const bool own = v == c.rangeVoice;
            text += "voice " + std::to_string (v) + " " + c.codes[(size_t) v] + " note " + std::to_string (c.notes[(size_t) v])
                  + " vel " + std::to_string (own ? c.low : 80) + ".." + std::to_string (own ? c.high : 110) + "\n";
        }
        return text;
    };
    // The stored properties themselves: a voice without a range of its own shows nothing.
    const auto writtenVoices = [] (const juce::ValueTree& part)
    {
        juce::String text;
        text << "channel " << part["rhythmChannel"].toString() << "\n";
        for (int v = 0; v < RhythmTree::voiceCount; ++v)
        {
            const auto voice = RhythmTree::findVoice (part, v);
            text << "voice " << v << " " << voice["instrument"].toString() << " note " << RhythmTree::voiceNote (part, v)
                 << " vel " << voice["velLow"].toString() << ".." << voice["velHigh"].toString() << "\n";
        }
        return text.toStdString();
    };

    for (const auto& c : cases)
    {
        for (const bool trained : { false, true })
        {
            SCOPED_TRACE (std::string (c.name) + (trained ? ", trained roll" : ", grammar roll"));
            OstrelProcessor fresh;
            auto& e = fresh.engine;
            auto* settings = e.globalSettings.getUserSettings();
            ASSERT_NE (settings, nullptr);
            for (const auto& [key, value] : c.settings)
                settings->setValue (key, value);
            if (c.userNoteVoice >= 0)
            {
                // As a MIDI import leaves a drum track's voice: its note is the user's.
                auto part = e.ensureRhythmVoices();
                RhythmTree::setVoiceNote (part, c.userNoteVoice, 55, nullptr);
                RhythmTree::setVoiceNoteSet (part, c.userNoteVoice, true, nullptr);
            }

            ASSERT_TRUE (trained ? e.generateRhythmTrained (e.state, 16, {}, 1.0f) : e.generateRhythmGrammar (31, 16, {}));
            EXPECT_EQ (writtenVoices (e.state.getChildWithName ("rhythm")), expectedVoices (c));

            for (const auto& [key, value] : c.settings)
                settings->removeValue (key);
        }
    }
}

//==============================================================================
TEST_F (GenerationTest, PickingAnotherStyleAndRegeneratingChangesThePattern)
{
    useGrammarSources();
    engine.rhythmViewShown = true;
    ASSERT_TRUE (engine.generateRhythmGrammar (99, 16, {}));
    const auto before = patternText (rhythm());

    engine.pickRhythmStyle ("trap");
    EXPECT_EQ (engine.state["rhythmStyleId"].toString(), "trap");
    EXPECT_EQ (patternText (rhythm()), before) << "a pick generates nothing";
    EXPECT_TRUE (engine.controlsRefreshRequested.exchange (false));

    const int count = engine.regenerationCount.load();
    engine.regenerateGrammarParts();
    EXPECT_EQ (engine.regenerationCount.load(), count + 1);
    EXPECT_EQ (rhythm()["style"].toString(), "trap");
    EXPECT_EQ ((juce::int64) rhythm()["grammarSeed"], 99) << "the stored seed is reused";
    EXPECT_NE (patternText (rhythm()), before);
    EXPECT_EQ (engine.state["rhythmWrittenByStyle"].toString(), "trap");
}

TEST_F (GenerationTest, RegenerationLeavesTrainedAndHandDrawnPartsAlone)
{
    engine.rhythmViewShown = true;
    setPlain ("RHYTHM:SOURCE", 0.0f);
    ASSERT_TRUE (engine.generateRhythmGrammar (3, 16, {}));
    const auto written = stateText();

    // Trained source: nothing runs, the counter still moves.
    setPlain ("RHYTHM:SOURCE", 1.0f);
    const auto trainedState = stateText();
    const int count = engine.regenerationCount.load();
    engine.pickRhythmStyle ("house");
    const auto picked = stateText();
    engine.regenerateGrammarParts();
    EXPECT_EQ (engine.regenerationCount.load(), count + 1);
    EXPECT_EQ (stateText(), picked);

    // A part not written by the grammar stays as it is.
    setPlain ("RHYTHM:SOURCE", 0.0f);
    engine.undoManager.beginNamedTransaction ("test-edit", {});
    rhythm().setProperty ("source", "user", &engine.undoManager);
    const auto handDrawn = stateText();
    engine.regenerateGrammarParts();
    EXPECT_EQ (stateText(), handDrawn);
    (void) written;
    (void) trainedState;
}

TEST_F (GenerationTest, APickCopiesTheStyleMacrosOntoTheDialsAndDropsTheSection)
{
    engine.state.setProperty ("rhythmSection", "groove", nullptr);
    engine.pickRhythmStyle ("trap");

    // trap.style.json: macros.rhythm
    const std::pair<const char*, float> dials[] { { "RHYTHM:GEN:DENSITY", 55 },   { "RHYTHM:GEN:SYNCOPATION", 55 },
                                                  { "RHYTHM:GEN:SURFACE", 55 },   { "RHYTHM:GEN:ACCENT", 55 },
                                                  { "RHYTHM:GEN:LOOSENESS", 30 }, { "RHYTHM:GEN:POLYMETER", 20 },
                                                  { "RHYTHM:GEN:MUTATION", 45 },  { "RHYTHM:GEN:FILL", 50 } };
    for (const auto& [id, value] : dials)
        EXPECT_FLOAT_EQ (parameter (id).convertFrom0to1 (parameter (id).getValue()), value) << id;
    EXPECT_FALSE (engine.state.hasProperty ("rhythmSection"));

    // One undo takes back the whole pick.
    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_NE (engine.state["rhythmStyleId"].toString(), "trap");
    EXPECT_FLOAT_EQ (parameter ("RHYTHM:GEN:POLYMETER").convertFrom0to1 (parameter ("RHYTHM:GEN:POLYMETER").getValue()), 50.0f);
    EXPECT_EQ (engine.state["rhythmSection"].toString(), "groove");
}

TEST_F (GenerationTest, PickingAnAliasStoresItsStyleAndNotesTheSubstitutionOnce)
{
    engine.pickRhythmStyle ("trap-beat");
    EXPECT_EQ (engine.state["rhythmStyleId"].toString(), "trap");
    engine.pickRhythmStyle ("trap-beat");
    const auto notes = OstrelEngine::styleSubstitutions();
    int times = 0;
    for (const auto& note : notes)
        times += note == "'trap-beat' -> 'trap'" ? 1 : 0;
    EXPECT_EQ (times, 1);
}

TEST_F (GenerationTest, CurrentStyleFallsBackToTheDefaultForAStyleNotInstalled)
{
    engine.state.setProperty ("rhythmStyleId", "not-installed", nullptr);
    EXPECT_EQ (engine.rhythmStyleId(), "dub-techno");
    EXPECT_EQ (engine.state["rhythmStyleId"].toString(), "not-installed") << "the stored choice is not rewritten";
    engine.state.setProperty ("rhythmStyleId", "house", nullptr);
    EXPECT_EQ (engine.rhythmStyleId(), "house");
}

//==============================================================================
TEST_F (GenerationTest, BadStylesWriteNothingAndSayWhy)
{
    ASSERT_TRUE (engine.generateRhythmGrammar (8, 16, {}));
    const auto before = stateText();
    const int undoable = engine.undoManager.getNumActionsInCurrentTransaction();
    (void) undoable;

    struct Case
    {
        const char* style;
        const char* logStart;
    };
    // A missing id, and a style that has no rhythm pipeline (the grammar refuses it).
    const Case cases[] { { "no-such-style", "generateRhythmGrammar: no rhythm style 'no-such-style'" },
                         { "acid-303", "generateRhythmGrammar: " } };
    for (const auto& c : cases)
    {
        const LogCapture capture;
        EXPECT_FALSE (engine.generateRhythmGrammar (9, 16, c.style)) << c.style;
        EXPECT_EQ (stateText(), before) << c.style;
        ASSERT_FALSE (logLines().empty()) << c.style;
        EXPECT_THAT (logLines().back(), ::testing::StartsWith (c.logStart)) << c.style;
    }

    // The undo history still ends with the last good generation.
    ASSERT_TRUE (engine.undoManager.canUndo());
    EXPECT_TRUE (engine.undoManager.getUndoDescription().contains ("rhythm-generate-algorithmic"));

    const LogCapture capture;
    engine.pickRhythmStyle ("no-such-style");
    EXPECT_EQ (stateText(), before);
    ASSERT_FALSE (logLines().empty());
    EXPECT_EQ (logLines().back(), "pickRhythmStyle: unknown style 'no-such-style'");
}

//==============================================================================
TEST_F (GenerationTest, TheRequestReadsDialsSourcesChordParametersAndTheDrumPattern)
{
    setPlain ("RHYTHM:GEN:FILL", 73.0f);
    setPlain ("RHYTHM:SOURCE", 0.0f);

    struct ScaleCase
    {
        float index;
        int expected;
    };
    for (const auto& c : { ScaleCase { 0, -1 }, ScaleCase { 1, 1 }, ScaleCase { 36, 36 }, ScaleCase { 37, -1 } })
    {
        setPlain ("CHORD:SCALE", c.index);
        OstrelEngine::GrammarRequest request;
        engine.buildGrammarRequest (request);
        EXPECT_EQ (request.chordScale, c.expected) << c.index;
    }

    OstrelEngine::GrammarRequest request;
    engine.buildGrammarRequest (request);
    EXPECT_EQ (request.rhythmDials.size(), 8u);
    EXPECT_EQ (request.rhythmDials["fill"], 73);
    EXPECT_EQ (request.melodicDials.size(), 8u);
    EXPECT_FALSE (request.rhythmTrained);
    EXPECT_EQ (request.rhythmStyleId, "dub-techno");
    EXPECT_EQ (request.rhythmSteps, 0);
    EXPECT_TRUE (request.rhythmLanes.empty());
    EXPECT_FALSE (request.harmony.hasChords);
    for (int step = 0; step < 128; ++step)
        ASSERT_EQ (request.harmony.chordRoot[(size_t) step], request.harmony.key);

    // Lanes: a voice of 12 steps in 16 keeps 12; one of 20 reads as the pattern's 16.
    ASSERT_TRUE (engine.generateRhythmGrammar (21, 16, {}));
    auto part = rhythm();
    engine.undoManager.beginNamedTransaction ("test-edit", {});
    RhythmTree::setVoiceSteps (part, 1, 12, &engine.undoManager);
    RhythmTree::setVoiceSteps (part, 2, 20, &engine.undoManager);
    engine.buildGrammarRequest (request);
    EXPECT_EQ (request.rhythmSteps, 16);
    ASSERT_EQ (request.rhythmLanes.size(), 21u);
    EXPECT_EQ (request.rhythmLanes[1].trigs.size(), 12u);
    EXPECT_EQ (request.rhythmLanes[2].trigs.size(), RhythmTree::voiceSteps (part, 2) == 20 ? 16u : (size_t) RhythmTree::voiceSteps (part, 2));
    EXPECT_EQ (request.rhythmLanes[0].instrument, "BD");
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ ((bool) request.rhythmLanes[0].trigs[(size_t) s], RhythmTree::stepTrig (part, 0, s));
}

TEST_F (GenerationTest, TheRequestReadsTheChordSoundingAtEveryStep)
{
    // A chord step as the state holds it: "key:intervals" starts a chord, "hold" continues the
    // one before it, "mute" rests.
    const auto writeChords = [this] (std::initializer_list<const char*> steps)
    {
        auto chord = engine.state.getOrCreateChildWithName ("chord", nullptr);
        chord.removeChild (chord.getChildWithName ("pattern"), nullptr);
        juce::ValueTree pattern ("pattern");
        for (const juce::String text : steps)
        {
            juce::ValueTree step ("step");
            if (text == "hold")
                step.setProperty ("hold", 1, nullptr);
            else if (text == "mute")
                step.setProperty ("mute", 1, nullptr);
            else
                step.setProperty ("key", text.upToFirstOccurrenceOf (":", false, false).getIntValue(), nullptr)
                    .setProperty ("intervals", text.fromFirstOccurrenceOf (":", false, false), nullptr);
            pattern.appendChild (step, nullptr);
        }
        chord.appendChild (pattern, nullptr);
    };

    OstrelEngine::GrammarRequest request;
    engine.buildGrammarRequest (request);
    const int key = request.harmony.key;

    struct Expected
    {
        int root; // -1: the key, no chord
        std::vector<int> tones;
    };
    struct Case
    {
        const char* name;
        std::initializer_list<const char*> steps;
        std::vector<Expected> cycle; // what steps 0, 1, 2 ... play, repeated over all 128
    };
    const Case cases[] {
        // G held over three steps, D minor written as key 14, a rest, B diminished as key -1:
        // six steps, repeated over the 128.
        { "moving roots", { "7:4,7", "hold", "hold", "14:3,7", "mute", "-1:3,6" },
          { { 7, { 4, 7 } }, { 7, { 4, 7 } }, { 7, { 4, 7 } }, { 2, { 3, 7 } }, { -1, {} }, { 11, { 3, 6 } } } },
        // Holds that open the pattern have no chord before them.
        { "opening holds", { "hold", "hold", "5:4,7,10" }, { { -1, {} }, { -1, {} }, { 5, { 4, 7, 10 } } } },
        // One chord on step 0 held to step 5 sounds at every step.
        { "one held chord", { "9:3,7", "hold", "hold", "hold", "hold", "hold" }, { { 9, { 3, 7 } } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeChords (c.steps);
        engine.buildGrammarRequest (request);
        const auto& harmony = request.harmony;
        EXPECT_TRUE (harmony.hasChords);
        for (int step = 0; step < 128; ++step)
        {
            const auto& expected = c.cycle[(size_t) step % c.cycle.size()];
            ASSERT_EQ (harmony.chordRoot[(size_t) step], expected.root < 0 ? key : expected.root) << "step " << step;
            const auto& tones = harmony.chordTones[(size_t) step];
            ASSERT_EQ (std::vector<int> (tones.intervals.begin(), tones.intervals.begin() + tones.count), expected.tones) << "step " << step;
        }
    }

    // A chord pattern without steps, or none at all: the key everywhere, no chords.
    engine.state.getChildWithName ("chord").getChildWithName ("pattern").removeAllChildren (nullptr);
    engine.buildGrammarRequest (request);
    EXPECT_FALSE (request.harmony.hasChords);
    for (int step = 0; step < 128; ++step)
        ASSERT_EQ (request.harmony.chordRoot[(size_t) step], key) << "step " << step;
}

TEST_F (GenerationTest, MelodicSourceNamesTheSidesTheGrammarWrote)
{
    auto melodic = engine.state.getOrCreateChildWithName ("melodic", nullptr);
    auto pattern = melodic.getOrCreateChildWithName ("pattern", nullptr);
    auto anti = melodic.getOrCreateChildWithName ("antiPattern", nullptr);
    if (pattern.getNumChildren() == 0)
        pattern.appendChild (juce::ValueTree ("step"), nullptr);
    if (anti.getNumChildren() == 0)
        anti.appendChild (juce::ValueTree ("step"), nullptr);

    struct Case
    {
        const char* pattern;
        const char* anti;
        const char* expected;
    };
    for (const auto& c : { Case { "grammar", "grammar", "" }, Case { "grammar", "user", "pattern" },
                           Case { "", "grammar", "antiPattern" }, Case { "trained", "", "none" } })
    {
        pattern.setProperty ("source", c.pattern, nullptr);
        anti.setProperty ("source", c.anti, nullptr);
        EXPECT_EQ (engine.melodicSource(), c.expected) << c.pattern << " " << c.anti;
    }

    setPlain ("MELODIC:SOURCE", 1.0f);
    EXPECT_TRUE (engine.melodicSourceIsTrained());
    setPlain ("MELODIC:SOURCE", 0.0f);
    EXPECT_FALSE (engine.melodicSourceIsTrained());
}

//==============================================================================
TEST_F (GenerationTest, ProvenanceKeepsTheChosenStyleAndTheStylesThatWrote)
{
    ASSERT_TRUE (engine.generateRhythmGrammar (31, 16, {}));
    engine.refreshStyleOriginRecords();

    const auto records = [this] (const char* part)
    {
        std::map<std::string, juce::ValueTree> found;
        for (auto child : engine.state.getChildWithName ("styleOrigin"))
            if (child["sequencer"].toString() == part)
                found[child["id"].toString().toStdString()] = child;
        return found;
    };

    auto rhythmRecords = records ("rhythm");
    ASSERT_EQ (rhythmRecords.count ("dub-techno"), 1u);
    EXPECT_TRUE ((bool) rhythmRecords["dub-techno"]["wrote"]);
    EXPECT_EQ (rhythmRecords["dub-techno"]["kind"].toString(), "factory");
    EXPECT_FALSE ((bool) rhythmRecords["dub-techno"]["ai"]);
    EXPECT_FALSE (rhythmRecords["dub-techno"].hasProperty ("basisChecked") && ! rhythmRecords["dub-techno"].hasProperty ("basis"));

    // A new choice that did not write keeps the writer's record beside its own.
    engine.pickRhythmStyle ("house");
    engine.refreshStyleOriginRecords();
    rhythmRecords = records ("rhythm");
    EXPECT_EQ (rhythmRecords.count ("house"), 1u);
    EXPECT_FALSE (rhythmRecords["house"].hasProperty ("wrote"));
    EXPECT_EQ (rhythmRecords.count ("dub-techno"), 1u);

    // Choosing yet another style drops the chosen-only record.
    engine.pickRhythmStyle ("trap");
    engine.refreshStyleOriginRecords();
    rhythmRecords = records ("rhythm");
    EXPECT_EQ (rhythmRecords.count ("house"), 0u);
    EXPECT_EQ (rhythmRecords.count ("trap"), 1u);
    EXPECT_EQ (rhythmRecords.count ("dub-techno"), 1u);

    // An unknown id that did not write leaves no record; one that wrote gets a bare record.
    engine.writeStyleOrigin ("rhythm", "nowhere", false);
    EXPECT_EQ (records ("rhythm").count ("nowhere"), 0u);
    engine.writeStyleOrigin ("rhythm", "nowhere", true);
    const auto bare = records ("rhythm")["nowhere"];
    ASSERT_TRUE (bare.isValid());
    EXPECT_EQ (bare.getNumProperties(), 3);
    EXPECT_TRUE ((bool) bare["wrote"]);
}
