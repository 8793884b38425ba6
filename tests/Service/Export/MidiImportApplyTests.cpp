// A MIDI import written into a whole engine: the parts the analysis names, one undo step, the
// report lines, and the imported drums rendered back by the playback rules as the file's hits.
// The fixture files are written by python3-mido (tests/midi/write_fixtures.py).

#include "OstrelProcessor.h"
#include "Service/Export/ClipRenderJob.h"
#include "Service/Export/MidiImport.h"
#include "Service/State/ChordPattern.h"
#include "Service/State/LaneTrees.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/RhythmTree.h"

#include "MidoReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
namespace mi = Service::MidiImport;

struct MidiImportApplyTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    juce::File folder = juce::File::createTempFile ("midi-import");

    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        const auto run = miditest::runMidiScript ("write_fixtures.py", { folder.getFullPathName().toStdString() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // Sixteenth-note steps for the melodic and rhythm parts, a quarter note per chord step.
        setIndex ("SPEED", 4);
        setIndex ("RHYTHM:SPEED", 4);
        setIndex ("CHORD:SPEED", 5);
        engine.baseAccent.store (100);
    }

    void TearDown() override { folder.deleteRecursively(); }

    void setIndex (const char* id, float index)
    {
        auto* parameter = engine.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (index));
    }

    mi::Plan planFor (const char* name, bool keepTake = false)
    {
        auto plan = mi::readFile (folder.getChildFile (name));
        EXPECT_TRUE (plan.error.isEmpty()) << plan.error;
        mi::classifyTracks (plan);
        mi::analyse (engine, plan);
        plan.keepTake = keepTake;
        return plan;
    }

    juce::String stateXml() { return engine.state.toXmlString(); }
};

TEST_F (MidiImportApplyTest, DrumsLandOnTheirVoicesAndPlayTheFilesHits)
{
    const auto before = stateXml();
    const auto result = mi::apply (engine, planFor ("drums.mid"));
    ASSERT_TRUE (result.ok);
    ASSERT_EQ (result.lines.size(), 1);
    // Four lanes (CH, BD, SD and note 35 on a spare voice), so 21 - 4 voices are emptied.
    EXPECT_EQ (result.lines[0], "Drums -> Rhythm: 4 voices on 16 steps; N35 on a spare lane; 17 other voices emptied");

    const auto rhythm = engine.rhythmTree();
    const int bd = engine.rhythmVoiceByName ("BD"), sd = engine.rhythmVoiceByName ("SD"), spare = engine.rhythmVoiceByName ("N35");
    ASSERT_GE (bd, 0);
    ASSERT_GE (sd, 0);
    ASSERT_GE (spare, 0);
    EXPECT_EQ (RhythmTree::voiceNote (rhythm, spare), 35);
    for (int step = 0; step < 16; ++step)
    {
        EXPECT_EQ (RhythmTree::stepTrig (rhythm, bd, step), step % 4 == 0) << step;
        EXPECT_EQ (RhythmTree::stepTrig (rhythm, sd, step), step == 4 || step == 12) << step;
        EXPECT_EQ (RhythmTree::stepTrig (rhythm, spare, step), step == 15) << step;
    }
    // Accents reach the voice's upper velocity (127 in the file: kick on 0, snare on 12).
    EXPECT_TRUE (RhythmTree::stepAccent (rhythm, bd, 0));
    EXPECT_FALSE (RhythmTree::stepAccent (rhythm, bd, 4));

    // Played back by the playback rules: one hit per file note, on its step, with its note.
    std::unique_ptr<Service::Export::ClipRenderJob> job;
    Service::Export::ClipRequest request;
    request.includeMelodic = request.includeChord = false;
    request.combineRhythm = true;
    Service::Export::makeClipRenderJob (job, engine, request);
    ASSERT_TRUE (job->render (0.0));
    ASSERT_EQ (job->result().clips.size(), 1u);
    std::map<int, std::set<int>> played; // note -> steps within the first 16
    for (const auto& note : job->result().clips[0].notes)
        if (note.start < 4.0)
            played[note.note].insert ((int) std::lround (note.start / 0.25));
    const std::map<int, std::set<int>> expected {
        { 36, { 0, 4, 8, 12 } }, { 38, { 4, 12 } }, { 42, { 0, 2, 4, 6, 8, 10, 12, 14 } }, { 35, { 15 } }
    };
    EXPECT_EQ (played, expected);

    // One undo step takes the whole import back.
    engine.undoManager.undo();
    EXPECT_EQ (stateXml(), before);
}

TEST_F (MidiImportApplyTest, DrumsThatLengthenTheRhythmFitItsLanesInsideTheImportsStep)
{
    // The 16 steps of the file lengthen a rhythm of 8: each lane takes its 4 passes of the new
    // length inside the import's undo step, so undo and redo alone, with no rebind after them,
    // give the lanes back as they were and as the import left them.
    engine.generatorSteps = 8;
    engine.ensureRhythmVoices();
    engine.undoManager.clearUndoHistory();
    const auto lane = RhythmTree::deviationLane (engine.rhythmTree(), 3, "accent");
    ASSERT_EQ (lane.getNumChildren(), 4 * 8);
    const auto before = stateXml();

    ASSERT_TRUE (mi::apply (engine, planFor ("drums.mid")).ok);
    EXPECT_EQ (RhythmTree::numSteps (engine.rhythmTree()), 16);
    EXPECT_EQ (lane.getNumChildren(), 4 * 16);
    const auto after = stateXml();

    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_EQ (lane.getNumChildren(), 4 * 8);
    EXPECT_TRUE (stateXml() == before); // the text is long: no dump
    ASSERT_TRUE (engine.undoManager.redo());
    EXPECT_EQ (lane.getNumChildren(), 4 * 16);
    EXPECT_TRUE (stateXml() == after);
}

TEST_F (MidiImportApplyTest, DrumsThatLengthenTheRhythmFitAnAutomationLaneFollowingAVoiceInsideTheImportsStep)
{
    // Automation lane 2 follows rhythm voice 4, which has no length of its own: 4 passes of the
    // rhythm's 8 steps. The file's 16 steps make it 4 passes of 16 inside the import's step, so
    // undoing the import and a full rebind after it gives the lane back with every step it had,
    // and redoing them gives the import's lane, with nothing fitted outside undo.
    engine.generatorSteps = 8;
    engine.ensureRhythmVoices();
    auto automations = engine.state.getOrCreateChildWithName ("automations", nullptr);
    for (int n = 1; n <= 32; ++n)
    {
        // Lanes 2 and 5 free, every other one taken by the melodic part, none with steps yet.
        auto automation = automations.getOrCreateChildWithName ("automation:automat" + juce::String (n), nullptr);
        automation.setProperty ("sequencer", n == 2 || n == 5 ? 127 : 0, nullptr);
        automation.removeAllChildren (nullptr);
    }
    const auto publish = [this]
    {
        engine.snapshotDirty.store (true);
        engine.snapshotTimer.timerCallback();
    };
    ASSERT_EQ (engine.assignAutomationLane (16 + 4), 12);
    engine.connectValues(); // settled: the lane bound to what it follows
    publish();
    engine.undoManager.clearUndoHistory();
    const auto lane = [this] { return ostrel::findDeviationLane (engine.state, "automat2"); };
    ASSERT_EQ (lane().getNumChildren(), 4 * 8);
    const auto before = stateXml();

    ASSERT_TRUE (mi::apply (engine, planFor ("drums.mid")).ok);
    ASSERT_EQ (RhythmTree::numSteps (engine.rhythmTree()), 16);
    ASSERT_EQ (RhythmTree::voiceSteps (engine.rhythmTree(), 4), 0);
    EXPECT_EQ (lane().getNumChildren(), 4 * 16) << "fitted inside the import";
    publish();
    ASSERT_EQ (engine.assignAutomationLane (0), 15); // a full rebind
    publish();
    const auto after = stateXml();

    for (int round = 0; round < 2; ++round)
    {
        // As the user undoes and redoes: each followed by the rebind it calls for.
        engine.undo();
        engine.undo();
        EXPECT_EQ (lane().getNumChildren(), 4 * 8) << "undo " << round;
        EXPECT_TRUE (stateXml() == before) << "undo " << round; // the text is long: no dump
        engine.redo();
        engine.redo();
        EXPECT_EQ (lane().getNumChildren(), 4 * 16) << "redo " << round;
        EXPECT_TRUE (stateXml() == after) << "redo " << round;
    }
}

TEST_F (MidiImportApplyTest, ChordsIntoAnEmptyChordPatternFitALaneFollowingItInsideTheImportsStep)
{
    // With no chord steps, a lane following the chord part walks one step: 4 passes of 1. The
    // import pads the pattern to 16 steps and fits the lane to 4 passes of 16 inside its own
    // step, so undo and redo give back each state whole, with nothing fitted outside undo.
    auto pattern = ostrel::getOrCreateChordPattern (engine.state, nullptr);
    pattern.removeAllChildren (nullptr);
    auto automations = engine.state.getOrCreateChildWithName ("automations", nullptr);
    for (int n = 1; n <= 32; ++n)
    {
        auto automation = automations.getOrCreateChildWithName ("automation:automat" + juce::String (n), nullptr);
        automation.setProperty ("sequencer", n == 2 || n == 5 ? 127 : 0, nullptr);
        automation.removeAllChildren (nullptr);
    }
    engine.connectValues();
    const auto publish = [this]
    {
        engine.snapshotDirty.store (true);
        engine.snapshotTimer.timerCallback();
    };
    ASSERT_EQ (engine.assignAutomationLane (32), 12);
    engine.connectValues();
    publish();
    engine.undoManager.clearUndoHistory();
    const auto lane = [this] { return ostrel::findDeviationLane (engine.state, "automat2"); };
    ASSERT_EQ (lane().getNumChildren(), 4 * 1);
    const auto before = stateXml();

    ASSERT_TRUE (mi::apply (engine, planFor ("song.mid")).ok);
    ASSERT_EQ (ostrel::chordStepCount (engine.state), 16);
    EXPECT_EQ (lane().getNumChildren(), 4 * 16) << "fitted inside the import";
    publish();
    engine.connectValues();
    EXPECT_EQ (lane().getNumChildren(), 4 * 16) << "after a full rebind";
    const auto after = stateXml();

    for (int round = 0; round < 2; ++round)
    {
        engine.undo();
        EXPECT_EQ (lane().getNumChildren(), 4 * 1) << "undo " << round;
        EXPECT_TRUE (stateXml() == before) << "undo " << round;
        engine.redo();
        EXPECT_TRUE (stateXml() == after) << "redo " << round;
    }
}

TEST_F (MidiImportApplyTest, BassLandsOnMelodicSideA)
{
    const auto result = mi::apply (engine, planFor ("bass.mid"));
    ASSERT_TRUE (result.ok);
    EXPECT_EQ (result.lines.joinIntoString ("|"), "Bass -> Melodic A: 32 steps");

    const auto sideA = ostrel::melodicPatternTree (engine.state, false);
    const auto sideB = ostrel::melodicPatternTree (engine.state, true);
    ASSERT_EQ (sideA.getNumChildren(), 32);
    EXPECT_EQ (sideB.getNumChildren(), 32);
    EXPECT_FALSE (sideA.hasProperty ("init"));
    EXPECT_FALSE (sideB.hasProperty ("init"));
    // Steps 0, 4 and 12: notes 36 (key 0, octave 1), 43 (key 7, octave 1) and 31 raised to 43.
    const std::tuple<int, int, int, int> steps[] = { { 0, 0, 1, 0 }, { 1, -1, 2, 1 }, { 4, 7, 1, 0 }, { 12, 7, 1, 0 },
                                                    { 18, 0, 2, 0 } };
    for (const auto& [index, key, octave, mute] : steps)
    {
        const auto step = sideA.getChild (index);
        EXPECT_EQ ((int) step["mute"], mute) << index;
        if (mute == 0)
        {
            EXPECT_EQ ((int) step["key"], key) << index;
            EXPECT_EQ ((int) step["octave"], octave) << index;
        }
    }
}

TEST_F (MidiImportApplyTest, ImportedBassAndChordsPlayTheFilesNotes)
{
    // Lanes that play the steps as written, so what sounds is what was imported.
    for (const char* lane : { "MUTE", "DEVICE", "ACCENT", "SLIDE", "RATCHET", "LENGTH", "OCTAVE", "PATTERN", "KEY",
                              "VELOCITY", "ENTROPY" })
    {
        setIndex ((juce::String (lane) + ":THRESHOLD").toRawUTF8(), 0);
        setIndex ((juce::String (lane) + ":PULSES").toRawUTF8(), 0);
    }
    for (const char* lane : { "BRIGHT", "ADD7", "DROP5", "INVERT", "OCTAVE", "RETRIG" })
    {
        setIndex ((juce::String ("CHORD:") + lane + ":THRESHOLD").toRawUTF8(), 0);
        setIndex ((juce::String ("CHORD:") + lane + ":PULSES").toRawUTF8(), 0);
    }
    setIndex ("CHORD:LENGTH", 50);

    auto auditioned = [this] (bool melodic)
    {
        std::unique_ptr<Service::Export::ClipRenderJob> job;
        Service::Export::ClipRequest request;
        request.includeMelodic = melodic;
        request.includeChord = ! melodic;
        request.includeRhythm = false;
        request.combineMelodic = true;
        request.bars = 2;
        Service::Export::makeClipRenderJob (job, engine, request);
        EXPECT_TRUE (job->render (0.0));
        std::multiset<std::pair<double, int>> notes; // start in quarter notes, note
        for (const auto& clip : job->result().clips)
            for (const auto& note : clip.notes)
                notes.insert ({ note.start, note.note });
        return notes;
    };

    // The bass line of the file (sixteenth steps): its notes where it struck them, the 31 below
    // the melodic register raised an octave to 43.
    ASSERT_TRUE (mi::apply (engine, planFor ("bass.mid")).ok);
    const std::multiset<std::pair<double, int>> bass { { 0.0, 36 }, { 0.5, 36 }, { 1.0, 43 }, { 2.0, 41 }, { 2.5, 39 },
                                                       { 3.0, 43 }, { 4.0, 36 }, { 4.5, 48 }, { 5.0, 43 }, { 6.0, 38 } };
    EXPECT_EQ (auditioned (true), bass);

    // The pads of the song (3/4, a chord step a quarter note): C, D minor, G over B and C again,
    // each struck on its beat with the file's own notes.
    auto song = planFor ("song.mid");
    ASSERT_EQ (song.entries.size(), 2u);
    song.entries[1].target = mi::Skip;
    ASSERT_TRUE (mi::apply (engine, song).ok);
    const std::multiset<std::pair<double, int>> pads { { 0.0, 60 }, { 0.0, 64 }, { 0.0, 67 }, { 1.0, 62 }, { 1.0, 65 },
                                                       { 1.0, 69 }, { 2.0, 59 }, { 2.0, 62 }, { 2.0, 67 }, { 3.0, 60 },
                                                       { 3.0, 64 }, { 3.0, 67 } };
    auto chords = auditioned (false);
    chords.erase (chords.lower_bound ({ 4.0, 0 }), chords.end()); // the file's four beats
    EXPECT_EQ (chords, pads);
}

TEST_F (MidiImportApplyTest, ChordsAndMelodyOfOneSongWithATakeAndTheRootKey)
{
    auto plan = planFor ("song.mid", true);
    plan.setRootKey = true;
    ASSERT_GE (engine.firstFreeVariantSlot(), 0);
    const auto result = mi::apply (engine, plan);
    ASSERT_TRUE (result.ok);
    ASSERT_EQ (result.lines.size(), 4);
    EXPECT_TRUE (result.lines[0].startsWith ("Previous pattern kept in ")) << result.lines[0];
    // Four quarter-note chords in 3/4: two bars of three steps.
    EXPECT_EQ (result.lines[1], "Pads -> Chord: 4 chords over 6 steps");
    EXPECT_EQ (result.lines[2], "Lead -> Melodic A: 12 steps");
    EXPECT_EQ (result.lines[3], "Root key set from the clip (E)");

    const std::pair<int, int> keys[] = { { 0, 0 }, { 1, 2 }, { 2, 7 }, { 3, 0 } };
    for (const auto& [step, key] : keys)
        EXPECT_EQ ((int) ostrel::chordPatternStep (engine.state, step)["key"], key) << step;
}

TEST_F (MidiImportApplyTest, SideBAloneAndChordsPastTheEndOfTheirPattern)
{
    // The bass on side A resets both sides to 32 empty steps; the song's lead (3/4, one bar of 12
    // sixteenths) then goes to side B alone: its first 12 steps are written, the rest of side B
    // and all of side A stay as they were.
    ASSERT_TRUE (mi::apply (engine, planFor ("bass.mid")).ok);
    const auto sideA = ostrel::melodicPatternTree (engine.state, false);
    const auto sideB = ostrel::melodicPatternTree (engine.state, true);
    ASSERT_EQ (sideB.getNumChildren(), 32);
    const auto sideABefore = sideA.toXmlString();
    juce::StringArray laterB;
    for (int step = 12; step < 32; ++step)
        laterB.add (sideB.getChild (step).toXmlString());

    auto lead = planFor ("song.mid");
    ASSERT_EQ (lead.entries.size(), 2u);
    lead.entries[0].target = mi::Skip;
    lead.entries[1].target = mi::MelodicB;
    const auto landed = mi::apply (engine, lead);
    ASSERT_TRUE (landed.ok);
    EXPECT_EQ (landed.lines.joinIntoString ("|"), "Lead -> Melodic B: 12 steps");
    EXPECT_EQ (sideA.toXmlString(), sideABefore);
    ASSERT_EQ (sideB.getNumChildren(), 32);
    for (int step = 12; step < 32; ++step)
        EXPECT_EQ (sideB.getChild (step).toXmlString(), laterB[step - 12]) << step;
    // Eighth notes 72, 74, 76, 77, 79, 76 folded into 60..71: keys 0, 2, 4, 5, 7, 4 in octave 3
    // on the even steps; the odd steps rest.
    const int keys[] = { 0, 2, 4, 5, 7, 4 };
    for (int step = 0; step < 12; ++step)
    {
        const auto tree = sideB.getChild (step);
        EXPECT_EQ ((int) tree["mute"], step % 2) << step;
        if (step % 2 == 0)
        {
            EXPECT_EQ ((int) tree["key"], keys[step / 2]) << step;
            EXPECT_EQ ((int) tree["octave"], 3) << step;
        }
    }

    // The pads into the empty chord pattern, a quarter note a step: it ends at step 4, and the
    // pattern is made 16 steps long.
    auto pattern = ostrel::getOrCreateChordPattern (engine.state, nullptr);
    ASSERT_EQ (pattern.getNumChildren(), 0);
    auto pads = planFor ("song.mid");
    pads.entries[1].target = mi::Skip;
    ASSERT_TRUE (mi::apply (engine, pads).ok);
    pattern = ostrel::getOrCreateChordPattern (engine.state, nullptr);
    ASSERT_EQ (pattern.getNumChildren(), 16);

    // Again at an eighth of a quarter note a step: the pads strike at steps 0, 8, 16 and 24 of a
    // 48-step (two 3/4 bar) analysis, but the pattern keeps its 16 steps: the last two chords
    // both land on step 15, the later one (C) winning.
    setIndex ("CHORD:SPEED", 8);
    pads = planFor ("song.mid");
    pads.entries[1].target = mi::Skip;
    const auto chords = mi::apply (engine, pads);
    ASSERT_TRUE (chords.ok);
    EXPECT_EQ (chords.lines.joinIntoString ("|"), "Pads -> Chord: 4 chords over 48 steps");
    EXPECT_EQ (pattern.getNumChildren(), 16);
    const std::pair<int, int> keysAt[] = { { 0, 0 }, { 8, 2 }, { 15, 0 } };
    for (const auto& [step, key] : keysAt)
        EXPECT_EQ ((int) ostrel::chordPatternStep (engine.state, step)["key"], key) << step;
}

TEST_F (MidiImportApplyTest, EverythingSkippedWritesNothing)
{
    auto plan = planFor ("song.mid");
    for (auto& entry : plan.entries)
        entry.target = mi::Skip;
    const auto before = stateXml();
    const bool couldUndo = engine.undoManager.canUndo();
    const auto result = mi::apply (engine, plan);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.lines.joinIntoString ("|"), "Nothing to import: every track is skipped.");
    EXPECT_EQ (stateXml(), before);
    EXPECT_EQ (engine.undoManager.canUndo(), couldUndo);
}

TEST_F (MidiImportApplyTest, AbsurdButReadableFilesLandInRangeAndUndoWhole)
{
    // A tempo of 1 microsecond a quarter note, 255/2^30 time, a note held for 2^25 - 1 ticks,
    // one 2^27 ticks later, keys 0 and 127 and a note ended by running status: read as it is,
    // it lands in every target inside the pattern limits, one undo gives the state back and a
    // redo the import.
    const std::uint8_t bytes[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                   'M', 'T', 'r', 'k', 0, 0, 0, 46,
                                   0, 0xff, 0x51, 3, 0, 0, 1,
                                   0, 0xff, 0x58, 4, 255, 30, 24, 8,
                                   0, 0x90, 0, 100, 24, 0, 0,                   // key 0, then velocity 0 in running status
                                   0, 127, 90, 0x8f, 0xff, 0xff, 0x7f, 127, 0, // key 127 for 2^25 - 1 ticks
                                   0xc0, 0x80, 0x80, 0, 0x90, 64, 80, 1, 0x80, 64, 0, // 2^27 ticks later
                                   0, 0xff, 0x2f, 0 };
    const auto file = folder.getChildFile ("absurd.mid");
    ASSERT_TRUE (file.replaceWithData (bytes, sizeof (bytes)));

    // The same types, children and property values (an undo may put a property back in
    // another place of the list).
    std::function<bool (const juce::ValueTree&, const juce::ValueTree&)> sameTree = [&] (const juce::ValueTree& a,
                                                                                      const juce::ValueTree& b)
    {
        if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties()
            || a.getNumChildren() != b.getNumChildren())
            return false;
        for (int i = 0; i < a.getNumProperties(); ++i)
        {
            const auto name = a.getPropertyName (i);
            if (! b.hasProperty (name) || a[name] != b[name])
                return false;
        }
        for (int i = 0; i < a.getNumChildren(); ++i)
            if (! sameTree (a.getChild (i), b.getChild (i)))
                return false;
        return true;
    };

    // Every pattern (rhythm voices', melodic sides, chord) holds at most 128 steps.
    std::function<void (const juce::ValueTree&)> expectBoundedSteps = [&] (const juce::ValueTree& node)
    {
        if (node.hasType ("pattern") || node.hasType ("antiPattern"))
            EXPECT_LE (node.getNumChildren(), 128) << node.getParent().getType().toString();
        for (const auto& child : node)
            expectBoundedSteps (child);
    };

    for (const int target : { mi::Rhythm, mi::MelodicA, mi::MelodicB, mi::Chord })
    {
        SCOPED_TRACE (target);
        auto plan = planFor ("absurd.mid");
        ASSERT_EQ (plan.tracks.size(), 1u);
        EXPECT_EQ (plan.denominator, 1 << 30);
        ASSERT_EQ (plan.entries.size(), 1u);
        plan.entries[0].target = target;
        mi::analyse (engine, plan);

        const auto before = engine.state.createCopy();
        const auto result = mi::apply (engine, plan);
        EXPECT_TRUE (result.ok) << result.lines.joinIntoString ("|");
        const auto after = engine.state.createCopy();
        EXPECT_FALSE (sameTree (after, before));
        expectBoundedSteps (engine.state);

        ASSERT_TRUE (engine.undoManager.undo());
        EXPECT_TRUE (sameTree (engine.state, before));
        ASSERT_TRUE (engine.undoManager.redo());
        EXPECT_TRUE (sameTree (engine.state, after)); // the voices' notes included
    }
}
} // namespace
