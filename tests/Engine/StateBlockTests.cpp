// The project state block as the host stores it, and whole states entering the engine.

#include "DenseState.h"
#include "OstrelProcessor.h"
#include "Service/State/RhythmTree.h"
#include "Utility/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::vector<std::string> logLines;
void captureLog (const char* line, std::size_t length) noexcept { logLines.emplace_back (line, length); }

struct EngineStateTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    Utility::LogSink previousSink = nullptr;

    void SetUp() override
    {
        logLines.clear();
        previousSink = Utility::setLogSink (&captureLog);
        engine.takeToasts();
    }
    void TearDown() override { Utility::setLogSink (previousSink); }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    static juce::MemoryBlock blockWith (juce::uint32 magic, juce::int32 length, const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt (length);
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    static juce::MemoryBlock blockOf (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        return block;
    }

    bool load (const juce::MemoryBlock& block)
    {
        return processor.loadStateChecked (block.getData(), (int) block.getSize());
    }

    juce::ValueTree savedTree()
    {
        const auto block = save();
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    /** The saved state made small, with every part and lane: eight steps a pass, two passes
        (lanes of 16 steps). */
    juce::MemoryBlock smallStateWithEveryPart()
    {
        auto tree = savedTree();
        densestate::makeDense (tree, 8, 2);
        densestate::addAllParts (tree, 8);
        return blockOf (tree);
    }

    juce::ValueTree treeWith (std::function<void (juce::ValueTree&)> change)
    {
        auto tree = savedTree();
        change (tree);
        return tree;
    }
};
} // namespace

TEST_F (EngineStateTest, UnreadableBlocksAreReportedAndChangeNothing)
{
    const auto before = save();
    const std::string ostrel = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Ostrel/>";

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        const char* reason;
    };
    const Case cases[] = {
        { "only the header", juce::MemoryBlock (blockWith (OstrelProcessor::stateMagic, 40, "").getData(), 8), "unreadable" },
        { "wrong magic", blockWith (0x12345678, (int) ostrel.size(), ostrel), "unreadable" },
        { "zero length", blockWith (OstrelProcessor::stateMagic, 0, ostrel), "unreadable" },
        { "negative length", blockWith (OstrelProcessor::stateMagic, -5, ostrel), "unreadable" },
        { "text that is not XML", blockWith (OstrelProcessor::stateMagic, 9, "not a tree"), "unreadable" },
        { "another root tag", blockWith (OstrelProcessor::stateMagic, 40, "<?xml version=\"1.0\"?> <Other a=\"1\"/>"), "another root tag" },
    };

    for (const auto& c : cases)
    {
        logLines.clear();
        EXPECT_FALSE (load (c.block)) << c.name;
        ASSERT_EQ (logLines.size(), 2u) << c.name << ": the reader's line and the toast's";
        const auto expected = "setStateInformation: " + std::to_string (c.block.getSize())
                            + " bytes that do not hold a Ostrel state (" + c.reason + ")";
        EXPECT_EQ (logLines[0], expected) << c.name;
        EXPECT_EQ (logLines[1], "Toast [3] Project state not read: The saved state could not be read, so this instance "
                                "starts from its defaults.");

        const auto toasts = engine.takeToasts();
        ASSERT_EQ (toasts.size(), 1u) << c.name;
        EXPECT_EQ (toasts[0].kind, 3);
        EXPECT_EQ (toasts[0].title, "Project state not read");
        EXPECT_EQ (toasts[0].text, "The saved state could not be read, so this instance starts from its defaults.");
    }

    EXPECT_EQ (save(), before);

    logLines.clear();
    EXPECT_FALSE (processor.loadStateChecked (nullptr, 0));
    EXPECT_TRUE (logLines.empty()) << "an empty block is ignored without a message";
    EXPECT_TRUE (engine.takeToasts().empty());
}

TEST_F (EngineStateTest, ALengthWordLargerThanTheDataIsCutToWhatIsThere)
{
    auto block = save();
    auto* bytes = static_cast<char*> (block.getData());
    const auto larger = juce::ByteOrder::littleEndianInt (bytes + 4) + 1000;
    std::memcpy (bytes + 4, &larger, 4);
    EXPECT_TRUE (load (block));
}

TEST_F (EngineStateTest, WrittenBlockFormat)
{
    engine.state.setProperty ("bpm", 133.0, nullptr);
    engine.state.setProperty ("zeta", 1, nullptr);
    engine.state.setProperty ("Alpha", 2, nullptr);

    const auto block = save();
    const auto* bytes = static_cast<const char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9) << "the text's length";
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (bytes + 8), (size_t) (block.getSize() - 9));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Ostrel"));
    EXPECT_FALSE (text.containsChar ('\n')) << "one line";

    const auto tree = savedTree();
    EXPECT_FALSE (tree.hasProperty ("bpm")) << "a plug-in never writes the tempo";
    EXPECT_EQ (tree["channelA"].toString(), "1");
    EXPECT_EQ (tree["channelB"].toString(), "2");
    EXPECT_EQ (tree["version"].toString(), "2.0.0");
    EXPECT_TRUE (tree.hasProperty ("presetName"));
    EXPECT_EQ ((int) tree["schemaVersion"], 19);

    for (int i = 1; i < tree.getNumProperties(); ++i)
        EXPECT_LT (std::strcmp (tree.getPropertyName (i - 1).toString().toRawUTF8(), tree.getPropertyName (i).toString().toRawUTF8()), 0)
            << "attributes in byte order of their names";

    const auto ledger = tree.getChildWithName ("ledger");
    ASSERT_TRUE (ledger.isValid());
    for (auto* kind : { "hand", "knob", "style", "trained", "model", "paste", "undo", "redo", "import" })
        EXPECT_TRUE (ledger.hasProperty (kind)) << kind;
    EXPECT_LE (ledger.getNumChildren(), 24);
}

TEST_F (EngineStateTest, SaveRestoreSaveIsIdentical)
{
    const auto first = save();
    ASSERT_TRUE (load (first));
    EXPECT_EQ (save(), first);
}

TEST_F (EngineStateTest, ARestoreKeepsTheInstanceAndTakesTheProjectsView)
{
    engine.state.setProperty ("midiInput", "Keyboard A", nullptr);
    engine.state.setProperty ("currentRig", "Studio", nullptr);
    engine.state.setProperty ("trigSeed", 1234, nullptr);
    engine.state.setProperty ("showHistory", 0, nullptr);
    engine.state.setProperty ("showManual", 1, nullptr);

    const auto project = treeWith ([] (juce::ValueTree& t)
    {
        t.setProperty ("midiInput", "Other Keyboard", nullptr);
        t.setProperty ("currentRig", "Elsewhere", nullptr);
        t.setProperty ("trigSeed", 99, nullptr);
        t.setProperty ("showHistory", 1, nullptr);
        t.removeProperty ("showManual", nullptr);
        t.setProperty ("patternName", "Groove", nullptr);
        t.setProperty ("syncType", 3, nullptr);
    });

    ASSERT_TRUE (load (blockOf (project)));
    EXPECT_EQ (engine.state["midiInput"].toString(), "Keyboard A") << "instance properties stay";
    EXPECT_EQ (engine.state["currentRig"].toString(), "Studio");
    EXPECT_EQ ((int) engine.state["trigSeed"], 1234) << "the seed stays the instance's";
    EXPECT_EQ ((int) engine.state["showHistory"], 1) << "the project's view wins where it has one";
    EXPECT_EQ ((int) engine.state["showManual"], 1) << "and the instance's stays where it has none";
    EXPECT_EQ (engine.state["patternName"].toString(), "Groove");
    EXPECT_EQ ((int) engine.state["syncType"], 1) << "a sync type that no longer exists falls back";
}

TEST_F (EngineStateTest, ChordVelocityComesFromTheMelodicOneOr80)
{
    struct Case
    {
        const char* name;
        juce::var noteVelocity; // void: no NOTE:VELOCITY node
        int expected;
    };
    const Case cases[] = { { "from NOTE:VELOCITY", 97, 97 }, { "without either", juce::var(), 80 } };

    for (const auto& c : cases)
    {
        auto project = treeWith ([&c] (juce::ValueTree& t)
        {
            for (int i = t.getNumChildren(); --i >= 0;)
            {
                const auto id = t.getChild (i)["id"].toString();
                if (id == "CHORD:VELOCITY" || (id == "NOTE:VELOCITY" && c.noteVelocity.isVoid()))
                    t.removeChild (i, nullptr);
                else if (id == "NOTE:VELOCITY")
                    t.getChild (i).setProperty ("value", c.noteVelocity, nullptr);
            }
        });

        ASSERT_TRUE (load (blockOf (project))) << c.name;
        auto* chordVelocity = engine.apvts.getRawParameterValue ("CHORD:VELOCITY");
        ASSERT_NE (chordVelocity, nullptr);
        EXPECT_EQ ((int) chordVelocity->load(), c.expected) << c.name;
    }
}

TEST_F (EngineStateTest, ANewerSchemaIsAnnouncedAndStillLoaded)
{
    const auto project = treeWith ([] (juce::ValueTree& t)
    {
        t.setProperty ("schemaVersion", 20, nullptr);
        t.setProperty ("patternName", "From the future", nullptr);
    });

    ASSERT_TRUE (load (blockOf (project)));
    EXPECT_NE (std::find (logLines.begin(), logLines.end(), "load: schema 20 is newer than this build's 19"), logLines.end());

    const auto toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts[0].kind, 2);
    EXPECT_EQ (toasts[0].title, "Saved by a newer Ostrel");
    EXPECT_EQ (engine.state["patternName"].toString(), "From the future");
}

TEST_F (EngineStateTest, FrozenVoicesSavedBeforeFreezeHuesTakeThemWhenLoaded)
{
    // Family hues: "melodic-a" 0, "melodic-b" 240, "chord-trained" 268, "chord-algo" 305; any
    // other origin none.
    struct Voice
    {
        const char* what;
        int voice, frozen;
        bool marked;            // "freezeHue" saved
        int savedHue;           // -1: none saved
        std::vector<const char*> origins; // of the hits on steps 0, 1, ...
        int hue;                // the voice's "hue" after the load, -1 for none
        std::vector<int> stepHues; // of those steps after the load, -1 for none
        bool markedAfter;
    };
    const Voice voices[] = {
        { "level 1 takes family 1's hue; a hit of another family keeps its own", 2, 1, false, -1,
          { "melodic-b", "melodic-a" }, 0, { 240, -1 }, true },
        { "level 2 takes family 2's hue", 4, 2, false, -1, { "chord-trained" }, 240, { 268 }, true },
        { "level 3 takes the first hit's hue that a family gives", 6, 3, false, -1, { "someone", "chord-algo" }, 305,
          { -1, -1 }, true },
        { "level 3 without a family's hit takes 268", 7, 3, false, -1, { "someone" }, 268, { -1 }, true },
        { "hues that freezing gave stay", 8, 2, true, 77, { "melodic-a" }, 77, { -1 }, true },
        { "a voice that is not frozen stays", 10, 0, false, 30, { "melodic-b" }, 30, { -1 }, false },
    };

    auto project = treeWith ([&voices] (juce::ValueTree& t)
    {
        t.removeChild (t.getChildWithName ("rhythm"), nullptr);
        juce::ValueTree rhythm ("rhythm");
        RhythmTree::NoteTable notes {};
        for (int v = 0; v < RhythmTree::voiceCount; ++v)
            notes[(size_t) v] = 36 + v;
        RhythmTree::normaliseVoices (rhythm, 16, notes, nullptr, nullptr, nullptr);
        for (const auto& v : voices)
        {
            auto voiceTree = RhythmTree::findVoice (rhythm, v.voice);
            if (v.frozen > 0)
                voiceTree.setProperty ("frozen", v.frozen, nullptr);
            if (v.marked)
                voiceTree.setProperty ("freezeHue", 1, nullptr);
            if (v.savedHue >= 0)
                voiceTree.setProperty ("hue", v.savedHue, nullptr);
            for (size_t s = 0; s < v.origins.size(); ++s)
                RhythmTree::voiceStep (voiceTree, (int) s).setProperty ("trig", 1, nullptr).setProperty ("origin", v.origins[s], nullptr);
        }
        t.appendChild (rhythm, nullptr);
    });

    ASSERT_TRUE (load (blockOf (project)));
    const auto rhythm = engine.state.getChildWithName ("rhythm");
    for (const auto& v : voices)
    {
        SCOPED_TRACE (v.what);
        const auto voiceTree = RhythmTree::findVoice (rhythm, v.voice);
        EXPECT_EQ (voiceTree.hasProperty ("hue") ? (int) voiceTree["hue"] : -1, v.hue);
        EXPECT_EQ ((int) voiceTree.getProperty ("freezeHue", 0) != 0, v.markedAfter);
        for (size_t s = 0; s < v.stepHues.size(); ++s)
        {
            const auto step = RhythmTree::voiceStep (voiceTree, (int) s);
            EXPECT_EQ (step.hasProperty ("hue") ? (int) step["hue"] : -1, v.stepHues[s]) << "step " << s;
        }
    }
}

TEST_F (EngineStateTest, RigsAndPluginStatesTravelOutsideTheTree)
{
    const auto project = treeWith ([] (juce::ValueTree& t)
    {
        juce::ValueTree rigs ("rigs");
        rigs.setProperty ("active", "Studio", nullptr);
        t.appendChild (rigs, nullptr);
        t.appendChild (juce::ValueTree ("pluginStates"), nullptr);
    });

    ASSERT_TRUE (load (blockOf (project)));
    EXPECT_FALSE (engine.state.getChildWithName ("rigs").isValid()) << "stores live outside the state tree";
    EXPECT_EQ (engine.rigStore["active"].toString(), "Studio");

    const auto saved = savedTree();
    ASSERT_GE (saved.getNumChildren(), 2);
    EXPECT_TRUE (saved.getChild (saved.getNumChildren() - 2).hasType ("rigs")) << "written as the last children";
    EXPECT_TRUE (saved.getChild (saved.getNumChildren() - 1).hasType ("pluginStates"));
}

TEST_F (EngineStateTest, ADescribedApplyIsOneUndoableStep)
{
    engine.state.getOrCreateChildWithName ("melodic", nullptr).setProperty ("name", "Before", nullptr);
    engine.state.setProperty ("patternName", "Mine", nullptr);
    engine.undoManager.clearHistory();

    auto preset = engine.state.createCopy();
    preset.getChildWithName ("melodic").setProperty ("name", "After", nullptr);
    preset.setProperty ("patternName", "Theirs", nullptr);
    engine.applyWholeState (preset, false, false, false, "Deep Groove", false, false);

    EXPECT_EQ (engine.state.getChildWithName ("melodic")["name"].toString(), "After");
    EXPECT_EQ (engine.state["patternName"].toString(), "Mine") << "with global settings on, the instance's root properties win";
    EXPECT_TRUE (engine.undoManager.getUndoDescription().startsWith ("preset-load|"));

    engine.undo();
    EXPECT_EQ (engine.state.getChildWithName ("melodic")["name"].toString(), "Before");
    EXPECT_FALSE (engine.undoManager.canUndo()) << "the whole apply was one step";
}

TEST_F (EngineStateTest, APresetThatLacksOrHoldsMoreThanTheStateUndoesToTheRootItReplaced)
{
    // A preset from an older build lacks the parameters added since and may hold one this build
    // no longer knows. SWING is 25 to 75, 50 by default; the preset leaves it out.
    auto node = engine.state.getChildWithProperty ("id", "SWING");
    ASSERT_TRUE (node.isValid());
    node.setProperty ("value", 60.0, nullptr);
    engine.undoManager.clearHistory();
    const auto before = engine.state.createCopy();

    auto preset = engine.state.createCopy();
    preset.removeChild (preset.getChildWithProperty ("id", "SWING"), nullptr);
    preset.addChild (juce::ValueTree ("PARAM").setProperty ("id", "RETIRED:KNOB", nullptr).setProperty ("value", 3, nullptr), 0, nullptr);
    engine.applyWholeState (preset, false, false, false, "Old Groove", false, false);
    ASSERT_EQ ((double) engine.state.getChildWithProperty ("id", "SWING")["value"], 50.0);
    const auto loaded = engine.state.createCopy();
    EXPECT_FALSE (engine.state.getChildWithProperty ("id", "RETIRED:KNOB").isValid());

    engine.undo();
    EXPECT_EQ (engine.state.getNumChildren(), before.getNumChildren());
    EXPECT_TRUE (engine.state.isEquivalentTo (before));
    EXPECT_EQ ((double) engine.state.getChildWithProperty ("id", "SWING")["value"], 60.0);

    engine.redo();
    EXPECT_EQ (engine.state.getNumChildren(), loaded.getNumChildren());
    EXPECT_TRUE (engine.state.isEquivalentTo (loaded));
    EXPECT_EQ ((double) engine.state.getChildWithProperty ("id", "SWING")["value"], 50.0);
}

// The restore skips the walk that renames legacy instrument names when its text cannot hold one;
// every way a text can spell the name must still reach the rename, at the current schema too.
TEST_F (EngineStateTest, LegacyInstrumentNamesAreRenamedHoweverTheTextSpellsThem)
{
    struct Case
    {
        const char* attribute; // as written in the text
        const char* expected;
    };
    const Case cases[] = {
        { "instrument=\"LG\"", "EK" },
        { "instrument='LG'", "EK" },
        { "instrument=\"&#76;G\"", "EK" },
        { "instrument=\"L&#x47;\"", "EK" },
        { "instrument=\"lg\"", "lg" },
        { "instrument=\"SD\"", "SD" },
    };

    auto base = savedTree();
    if (! base.getChildWithName ("rhythm").isValid())
    {
        juce::ValueTree rhythm ("rhythm"), voice ("voice");
        voice.setProperty ("index", 0, nullptr);
        rhythm.appendChild (voice, nullptr);
        base.appendChild (rhythm, nullptr);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute);

        // A current state whose first voice and a voice nested deeply in an unknown child carry
        // the attribute, in the text itself.
        auto tree = base.createCopy();
        auto voice = tree.getChildWithName ("rhythm").getChild (0);
        ASSERT_TRUE (voice.hasType ("voice"));
        voice.setProperty ("instrument", "@@MARK@@", nullptr);

        auto text = tree.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        text = text.replace ("instrument=\"@@MARK@@\"", c.attribute);
        const auto utf8 = std::string (text.toRawUTF8());
        ASSERT_NE (utf8.find (c.attribute), std::string::npos);

        ASSERT_TRUE (load (blockWith (OstrelProcessor::stateMagic, (juce::int32) utf8.size() + 1, utf8)));
        const auto restored = engine.state.getChildWithName ("rhythm").getChild (0);
        EXPECT_EQ (restored["instrument"].toString(), juce::String (c.expected));
    }
}

//==============================================================================
// A save while the host automates: the audio side has moved parameters that the engine has not yet
// written into their nodes (its tick replays them later, as edits of their own).

namespace
{
/** Counts every change to a tree and its descendants. */
struct ChangeCounter : juce::ValueTree::Listener
{
    explicit ChangeCounter (juce::ValueTree watched) : tree (std::move (watched)) { tree.addListener (this); }
    ~ChangeCounter() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++changes; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++changes; }

    juce::ValueTree tree;
    int changes = 0;
};

/** Moves the parameter to the end of its range (or its start) from another thread, as a host's
    automation arrives on the audio thread. */
void moveFromAudioThread (OstrelProcessor& processor, const juce::String& id, float normalised)
{
    auto* parameter = processor.engine.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    std::thread audio ([&] { parameter->setValueNotifyingHost (normalised); });
    audio.join();
}

double savedValue (const juce::ValueTree& saved, const juce::String& id)
{
    const auto node = saved.getChildWithProperty ("id", id);
    return node.isValid() ? (double) node["value"] : std::nan ("");
}

int undoActions (juce::UndoManager& undo)
{
    return undo.getUndoDescriptions().size() + undo.getNumActionsInCurrentTransaction();
}

/** A parameter moved by automation to one end of its range: the value a save then writes. */
struct MovedParameter
{
    const char* id;
    float normalised;
    double expected;
};

// A macro position (-1 to 1) and two lane-bound pass parameters, a threshold (0 to 100) and a
// rotation (-100 to 100).
const MovedParameter movedToAnEnd[] = { { "MACRO:1", 1.0f, 1.0 }, { "PATTERN:THRESHOLD", 1.0f, 100.0 },
                                        { "MUTE:ROTATION", 0.0f, -100.0 } };
} // namespace

TEST_F (EngineStateTest, ASaveAfterAutomationHoldsTheLatestValuesAndChangesNothingLive)
{
    engine.undoManager.clearHistory();

    const auto& cases = movedToAnEnd;
    for (const auto& c : cases)
    {
        ASSERT_NE (savedValue (savedTree(), c.id), c.expected) << c.id << " already holds the value";
        moveFromAudioThread (processor, c.id, c.normalised);
    }

    const auto undoBefore = undoActions (engine.undoManager);
    const ChangeCounter live (engine.state);
    const auto saved = savedTree();

    for (const auto& c : cases)
    {
        EXPECT_EQ (savedValue (saved, c.id), c.expected) << c.id;
        EXPECT_NE (savedValue (engine.state, c.id), c.expected) << c.id << ": the save wrote the live node";
    }
    EXPECT_EQ (undoActions (engine.undoManager), undoBefore) << "the save made undo actions";
    EXPECT_EQ (live.changes, 0) << "the save changed the live state";

    // The same block again: the values stay the parameters' until the engine writes its nodes.
    EXPECT_EQ (savedValue (savedTree(), "PATTERN:THRESHOLD"), 100.0);
}

// A save finds each parameter's current value by its node's place among the root's children;
// a restored state may hold its parameters in another order, and each node still takes its own
// parameter's value.
TEST_F (EngineStateTest, ASaveAfterARestoreThatReorderedTheParametersWritesEachItsOwnValue)
{
    const auto firstPlace = [] (const juce::ValueTree& root)
    {
        for (const auto& child : root)
            if (child.hasType ("PARAM"))
                return root.indexOf (child);
        return -1;
    };

    // A save before the restore meets every parameter at its place.
    const auto before = savedTree();
    const int first = firstPlace (before);
    ASSERT_GE (first, 0);

    // The same state with its parameters in reverse order.
    auto reversed = before.createCopy();
    std::vector<juce::ValueTree> params;
    for (int i = reversed.getNumChildren(); --i >= 0;)
    {
        if (reversed.getChild (i).hasType ("PARAM"))
        {
            params.push_back (reversed.getChild (i));
            reversed.removeChild (i, nullptr);
        }
    }
    for (const auto& param : params)
        reversed.appendChild (param, nullptr);
    ASSERT_TRUE (load (blockOf (reversed)));
    ASSERT_NE (engine.state.getChild (firstPlace (engine.state))["id"], before.getChild (first)["id"])
        << "the restore kept the parameters' first order";

    const auto& cases = movedToAnEnd;
    for (const auto& c : cases)
    {
        ASSERT_NE (savedValue (engine.state, c.id), c.expected) << c.id << " already holds the value";
        moveFromAudioThread (processor, c.id, c.normalised);
    }

    const auto saved = savedTree();
    for (const auto& c : cases)
        EXPECT_EQ (savedValue (saved, c.id), c.expected) << c.id;

    // Every parameter is written with its own value, looked up by name here.
    int checked = 0;
    for (const auto& child : engine.state)
    {
        if (! child.hasType ("PARAM"))
            continue;
        const auto id = child["id"].toString();
        const auto* current = engine.apvts.getRawParameterValue (id);
        ASSERT_NE (current, nullptr) << id;
        EXPECT_EQ ((float) savedValue (saved, id), current->load()) << id;
        ++checked;
    }
    EXPECT_GT (checked, 100);
}

// A pass count sets how many steps its lane holds: a saved count the lane has not been fitted to
// would be a state that changes on its next load. The mute lane holds its passes times the
// melodic side A's steps.
TEST_F (EngineStateTest, ASaveAfterAnAutomatedPassCountHoldsTheLaneFittedToIt)
{
    const auto before = savedTree();
    const auto laneBefore = before.getChildWithName ("melodic").getChildWithName ("deviation:mute");
    const auto passesBefore = savedValue (before, "MUTE:ITERATIONS");
    ASSERT_GT (laneBefore.getNumChildren(), 0);
    ASSERT_GE (passesBefore, 1.0);
    ASSERT_LT (passesBefore, 16.0);
    const auto sideSteps = laneBefore.getNumChildren() / (int) passesBefore;
    ASSERT_EQ (sideSteps * (int) passesBefore, laneBefore.getNumChildren());

    engine.undoManager.clearHistory();
    moveFromAudioThread (processor, "MUTE:ITERATIONS", 1.0f);
    const auto undoBefore = undoActions (engine.undoManager);
    const ChangeCounter live (engine.state);

    const auto block = save();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    const auto saved = juce::ValueTree::fromXml (*xml);

    EXPECT_EQ (savedValue (saved, "MUTE:ITERATIONS"), 16.0);
    EXPECT_EQ (saved.getChildWithName ("melodic").getChildWithName ("deviation:mute").getNumChildren(), 16 * sideSteps);
    EXPECT_EQ (undoActions (engine.undoManager), undoBefore);
    EXPECT_EQ (live.changes, 0);

    // What was saved is what a load keeps.
    ASSERT_TRUE (load (block));
    EXPECT_EQ (save(), block);
}

// Pass counts of lanes of three parts moved at once: the melodic mute and velocity lanes (each its
// passes times side A's steps), and a chord lane and rhythm voice 1's trigger lane, which this
// state sizes elsewhere (its chord pattern is empty; the binding pass sizes a voice's lanes). The
// save fits the lanes as it writes them, and its block is byte for byte the one written from a
// copy of the whole state;
// the playing pattern's stored slot holds the fitted lanes too.
TEST_F (EngineStateTest, ASaveAfterAutomatedPassCountsOfEveryLaneKindWritesWhatTheWholeCopyWrites)
{
    const auto before = savedTree();
    const auto melodic = before.getChildWithName ("melodic");
    const auto sideSteps = melodic.getChildWithName ("pattern").getNumChildren();
    ASSERT_GT (sideSteps, 0);

    const char* ids[] = { "MUTE:ITERATIONS", "VELOCITY:ITERATIONS", "RHYTHM:L1:TRIGGER:ITERATIONS", "CHORD:BRIGHT:ITERATIONS" };
    for (const auto* id : ids)
    {
        ASSERT_LT (savedValue (before, id), 16.0) << id;
        moveFromAudioThread (processor, id, 1.0f);
    }

    engine.undoManager.clearHistory();
    const ChangeCounter live (engine.state);
    const auto block = save();
    juce::MemoryBlock fromCopy;
    engine.writeStateFromCopy (fromCopy);
    EXPECT_TRUE (block == fromCopy) << block.getSize() << " bytes, from the copy " << fromCopy.getSize();
    EXPECT_EQ (live.changes, 0);
    EXPECT_EQ (engine.undoManager.getUndoDescriptions().size(), 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    const auto saved = juce::ValueTree::fromXml (*xml);
    EXPECT_EQ (saved.getChildWithName ("melodic").getChildWithName ("deviation:mute").getNumChildren(), 16 * sideSteps);
    for (const auto* id : ids)
        EXPECT_EQ (savedValue (saved, id), 16.0) << id;
    EXPECT_EQ (saved.getChildWithName ("melodic").getChildWithName ("deviation:velocity").getNumChildren(), 16 * sideSteps);

    const auto variants = saved.getChildWithName ("variants");
    const auto slot = variants.getChildWithName ("variant:" + variants["current"].toString());
    ASSERT_TRUE (slot.isValid()) << variants["current"].toString();
    EXPECT_EQ (slot.getChildWithName ("melodic").getChildWithName ("deviation:mute").getNumChildren(), 16 * sideSteps);
}

// A moved pass count sizes only its own kind of lane: a rhythm voice's count the rhythm's lanes
// alone, a chord lane's the chord's, a melodic lane's the melodic and automation lanes. On a
// small state with every part and lane (eight steps, two passes), moved
// one kind after another (each save with the ones before still pending), every block is byte for
// byte the one written from a copy of the whole state, which the upgrade fits whole, and the
// live state is left as it was.
TEST_F (EngineStateTest, EachKindOfMovedPassCountWritesWhatTheWholeCopyWrites)
{
    auto tree = savedTree();
    densestate::makeDense (tree, 8, 2);
    densestate::addAllParts (tree, 8);
    ASSERT_TRUE (load (blockOf (tree)));
    ASSERT_GT (savedTree().getChildWithName ("rhythm").getNumChildren(), 0);
    ASSERT_GT (savedTree().getChildWithName ("chord").getChildWithName ("pattern").getNumChildren(), 0);

    const auto undoBefore = undoActions (engine.undoManager);
    const ChangeCounter live (engine.state);

    for (const auto* id : { "RHYTHM:L1:TRIGGER:ITERATIONS", "RHYTHM:L3:ACCENT:ITERATIONS", "CHORD:BRIGHT:ITERATIONS",
                            "MUTE:ITERATIONS", "OCTAVE:ITERATIONS" })
    {
        ASSERT_LT (savedValue (savedTree(), id), 16.0) << id;
        moveFromAudioThread (processor, id, 1.0f);

        const auto block = save();
        juce::MemoryBlock fromCopy;
        engine.writeStateFromCopy (fromCopy);
        EXPECT_TRUE (block == fromCopy) << id << ": " << block.getSize() << " bytes, from the copy " << fromCopy.getSize();
        EXPECT_EQ (savedValue (savedTree(), id), 16.0) << id;
    }

    EXPECT_EQ (live.changes, 0);
    EXPECT_EQ (undoActions (engine.undoManager), undoBefore);
}

// The block is sized from the previous save's length: a save many times longer than the one
// before it (a dense state loaded after the default one) and one many times shorter (the default
// state again) are each the text JUCE's own writer gives for the tree they read back as.
TEST_F (EngineStateTest, ASaveFarLongerOrShorterThanThePreviousIsWhole)
{
    const auto small = save();
    auto tree = savedTree();
    densestate::makeDense (tree, 64, 8);
    densestate::addAllParts (tree, 64);

    for (const auto& [name, state] : { std::pair { "longer", blockOf (tree) }, std::pair { "shorter", small } })
    {
        ASSERT_TRUE (load (state)) << name;
        const auto block = save();
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr) << name;
        juce::MemoryBlock rewritten;
        juce::AudioProcessor::copyXmlToBinary (*xml, rewritten);
        EXPECT_TRUE (block == rewritten) << name << ": " << block.getSize() << " bytes, rewritten " << rewritten.getSize();
    }
    EXPECT_GT (blockOf (tree).getSize(), small.getSize() * 4);
}

/** A save that keeps to the live state, checked byte for byte against the block written from a
    whole copy; the saved tree (invalid when it does not read back). */
juce::ValueTree liveSaveAsTheWholeCopy (EngineStateTest& test, const juce::String& name)
{
    const auto before = test.engine.savesFromWholeCopy;
    const auto block = test.save();
    EXPECT_EQ (test.engine.savesFromWholeCopy, before) << name << ": the save wrote from the whole copy";
    juce::MemoryBlock fromCopy;
    test.engine.writeStateFromCopy (fromCopy);
    EXPECT_TRUE (block == fromCopy) << name << ": " << block.getSize() << " bytes, from the copy " << fromCopy.getSize();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// A stored pattern whose lanes lag a pass count of its own (as a switch leaves one that stored the
// live parts while their lanes had not yet followed a count): the save writes that slot fitted, as
// the upgrade of a whole copy fits it, from the live state and never from the whole copy; the
// block is byte for byte the whole copy's. Counts moved up (the lane lacks steps) and down (it
// holds too many), of a melodic, a rhythm voice's and a chord lane, each on a fresh state with
// eight steps and two passes.
TEST_F (EngineStateTest, AStoredPatternWithLanesBehindItsPassCountsIsWrittenFittedFromTheLiveState)
{
    struct Case
    {
        const char* id;
        int passes;
        const char* part;
        const char* lane;
    };
    const Case cases[] = { { "MUTE:ITERATIONS", 3, "melodic", "deviation:mute" },
                           { "MUTE:ITERATIONS", 1, "melodic", "deviation:mute" },
                           { "CHORD:BRIGHT:ITERATIONS", 4, "chord", "deviation:bright" },
                           { "CHORD:BRIGHT:ITERATIONS", 1, "chord", "deviation:bright" } };

    const auto fresh = smallStateWithEveryPart();

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.id) + " = " + juce::String (c.passes);
        ASSERT_TRUE (load (fresh));
        juce::String label ("A02");
        engine.variants->switchTo (label, true);
        engine.variants->applyStagedNow();
        ASSERT_EQ (engine.state.getChildWithName ("variants")["current"].toString(), "A02");

        auto stored = engine.state.getChildWithName ("variants").getChildWithName ("variant:A01");
        auto count = stored.getChildWithProperty ("id", c.id);
        ASSERT_TRUE (count.isValid()) << name;
        const auto lanePart = juce::String (c.part) == "melodic" ? stored.getChildWithName ("melodic")
                                                                 : stored.getChildWithName ("chord");
        ASSERT_EQ (lanePart.getChildWithName (c.lane).getNumChildren(), 16) << name;
        count.setProperty ("value", (double) c.passes, nullptr);

        // Eight steps a pass, worked by hand; the live slot is left as it was.
        const auto saved = liveSaveAsTheWholeCopy (*this, name).getChildWithName ("variants").getChildWithName ("variant:A01");
        EXPECT_EQ (saved.getChildWithName (c.part).getChildWithName (c.lane).getNumChildren(), 8 * c.passes) << name;
        EXPECT_EQ (lanePart.getChildWithName (c.lane).getNumChildren(), 16) << name;
    }
}

// The live state's own lanes out of the sizes its nodes give (a lane short of a step, a lane with
// one too many): the save writes the live lanes fitted as the upgrade fits them, not the whole
// state from a copy, byte for byte what the whole copy writes.
TEST_F (EngineStateTest, LiveLanesBehindTheirOwnPassCountsAreWrittenFittedFromTheLiveState)
{
    const auto fresh = smallStateWithEveryPart();

    struct Case
    {
        const char* part;
        const char* lane;
        int change;
    };
    for (const auto& c : { Case { "melodic", "deviation:mute", -1 }, Case { "melodic", "deviation:mute", 1 },
                           Case { "chord", "deviation:bright", -1 }, Case { "chord", "deviation:bright", 1 } })
    {
        const auto name = juce::String (c.lane) + " " + juce::String (c.change);
        ASSERT_TRUE (load (fresh));
        auto lane = engine.state.getChildWithName (c.part).getChildWithName (c.lane);
        ASSERT_EQ (lane.getNumChildren(), 16) << name;
        if (c.change < 0)
            lane.removeChild (lane.getNumChildren() - 1, nullptr);
        else
            lane.appendChild (lane.getChild (0).createCopy(), nullptr);

        EXPECT_EQ (liveSaveAsTheWholeCopy (*this, name).getChildWithName (c.part).getChildWithName (c.lane).getNumChildren(), 16) << name;
    }
}

// Pass counts moved from the audio thread, down as well as up, of lanes that hold a child other
// than their steps as well: the save writes each lane fitted straight from the live one, with no
// copy of its part and never from the whole copy, byte for byte what the whole copy writes. A
// lane of the melodic or a rhythm voice keeps the other child, loses its last steps and takes
// drawn steps after it; a chord lane is cut to its size from the end and filled with steps.
// Eight steps a pass on a state of two passes (lanes of 16 steps), worked by hand.
TEST_F (EngineStateTest, MovedPassCountsWriteEachLaneFittedStraightFromTheLiveLane)
{
    const auto fresh = smallStateWithEveryPart();

    struct Case
    {
        const char* id;
        int passes;
        const char* part;
        const char* lane;
        bool otherChild;
        int children; // what the saved lane holds
        int otherAt;  // where the other child is written, or -1
    };
    const Case cases[] = {
        { "MUTE:ITERATIONS", 1, "melodic", "deviation:mute", false, 8, -1 },
        { "MUTE:ITERATIONS", 3, "melodic", "deviation:mute", false, 24, -1 },
        { "MUTE:ITERATIONS", 1, "melodic", "deviation:mute", true, 9, 8 },
        { "MUTE:ITERATIONS", 3, "melodic", "deviation:mute", true, 25, 16 },
        { "CHORD:BRIGHT:ITERATIONS", 1, "chord", "deviation:bright", false, 8, -1 },
        { "CHORD:BRIGHT:ITERATIONS", 3, "chord", "deviation:bright", true, 24, 16 },
        { "CHORD:BRIGHT:ITERATIONS", 1, "chord", "deviation:bright", true, 8, -1 },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.id) + " = " + juce::String (c.passes) + (c.otherChild ? " beside another child" : "");
        ASSERT_TRUE (load (fresh));
        auto lane = engine.state.getChildWithName (c.part).getChildWithName (c.lane);
        ASSERT_EQ (lane.getNumChildren(), 16) << name;
        if (c.otherChild)
            lane.appendChild (juce::ValueTree ("note").setProperty ("text", "kept", nullptr), nullptr);

        auto* parameter = processor.engine.apvts.getParameter (c.id);
        ASSERT_NE (parameter, nullptr) << name;
        moveFromAudioThread (processor, c.id, parameter->convertTo0to1 ((float) c.passes));

        const auto saved = liveSaveAsTheWholeCopy (*this, name).getChildWithName (c.part).getChildWithName (c.lane);
        EXPECT_EQ (saved.getNumChildren(), c.children) << name;
        EXPECT_EQ (saved.indexOf (saved.getChildWithName ("note")), c.otherAt) << name;
        EXPECT_EQ (lane.getNumChildren(), c.otherChild ? 17 : 16) << name;
    }
}
