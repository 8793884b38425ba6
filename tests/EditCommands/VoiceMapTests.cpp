// Voice codes and notes from the drum and note maps, building the voices of a chosen map, and
// remapping the voices onto another map.

#include "EditFixture.h"
#include "Service/State/VoiceMaps.h"

#include <map>

namespace
{
using VoiceMaps_ = EditFixture;

const VoiceMaps::DrumMap& mapNamed (const char* name)
{
    return VoiceMaps::drumMaps()[(size_t) VoiceMaps::drumMapIndex (name)];
}

/** What a settings panel does when the user applies a drum map. */
void applyDrumMap (EditFixture& f, const char* name)
{
    const auto& map = mapNamed (name);
    f.settings().setValue ("rhythm/notemap", map.noteMap);
    f.settings().setValue ("rhythm/map", map.name);
    f.engine.ensureRhythmVoices();
    f.engine.undoManager.beginNamedTransaction ("rhythm-map", map.name);
    f.engine.remapRhythmVoices (map.codes.data(), "rhythm-map", map.labels != nullptr ? map.labels->data() : nullptr,
                                map.fixedNotes != nullptr ? map.fixedNotes->data() : nullptr, map.voiceCount);
}


TEST_F (VoiceMaps_, NoteMapsAndDefaultNotes)
{
    struct Case { int map; const char* code; int note; };
    for (const auto c : { Case { 0, "BD", 36 }, Case { 1, "BD", 36 }, Case { 0, "CH", 38 }, Case { 1, "CH", 42 },
                          Case { 2, "LT", 43 }, Case { 3, "CY", 51 }, Case { 2, "CY", 49 }, Case { 0, "RD", 54 },
                          Case { 1, "AUX1", -1 }, Case { 1, "MONO", -1 }, Case { 1, "", -1 } })
        EXPECT_EQ (OstrelEngine::noteMapNote (c.map, c.code), c.note) << c.map << " " << c.code;
    EXPECT_EQ (OstrelEngine::noteMapNote (1, nullptr), -1);

    struct Default { const char* code; int note; };
    for (const auto c : { Default { "AUX1", 67 }, Default { "AUX4", 71 }, Default { "AC", -1 }, Default { "MONO", 36 },
                          Default { "POLY", 48 }, Default { "ZZ", 38 }, Default { "", -1 } })
        EXPECT_EQ (VoiceMaps::instrumentDefaultNote (c.code), c.note) << c.code;
}

TEST_F (VoiceMaps_, WithoutAChosenMapTheDefaultCodesApply)
{
    removeRhythm();
    EXPECT_EQ (engine.rhythmNoteMap(), -1);
    EXPECT_EQ (engine.rhythmVoiceInstrument (16), "EK");
    for (int v = 17; v <= 20; ++v)
        EXPECT_EQ (engine.rhythmVoiceInstrument (v), "") << v;
    EXPECT_EQ (engine.rhythmVoiceInstrument (21), "");
    EXPECT_EQ (engine.rhythmVoiceInstrument (-1), "");

    for (int noteMap : { 0, 1 })
    {
        settings().setValue ("rhythm/notemap", noteMap);
        EXPECT_EQ (engine.rhythmVoiceNote (0), 36);
    }
    settings().setValue ("rhythm/notemap", 0);
    EXPECT_EQ (engine.rhythmVoiceNote (2), 38);
    settings().setValue ("rhythm/notemap", 1);
    EXPECT_EQ (engine.rhythmVoiceNote (2), 42);
    EXPECT_EQ (engine.rhythmVoiceNote (17), -1);

    // Out-of-range map settings read as the nearest map.
    settings().setValue ("rhythm/notemap", 9);
    EXPECT_EQ (engine.noteMapSetting(), 3);
    settings().setValue ("rhythm/map", "TR-1000");
    EXPECT_EQ (engine.rhythmNoteMap(), -1);
    settings().setValue ("rhythm/map", "TR-909");
    EXPECT_EQ (engine.rhythmNoteMap(), 3);
    EXPECT_EQ (engine.rhythmVoiceInstrument (9), "CR");
}

TEST_F (VoiceMaps_, ChosenMapBuildsItsVoices)
{
    settings().setValue ("rhythm/map", "Analog Rytm");
    settings().setValue ("rhythm/notemap", 1);
    removeRhythm();
    engine.generatorSteps = 16;
    const auto tree = engine.ensureRhythmVoices();

    const std::array<int, 12> fixed { 36, 38, 37, 39, 41, 43, 45, 47, 42, 46, 49, 51 };
    for (int v = 0; v < 12; ++v)
        EXPECT_EQ (RhythmTree::voiceNote (tree, v), fixed[(size_t) v]) << v;
    EXPECT_EQ (RhythmTree::voiceInstrument (tree, 4), "BD");
    EXPECT_EQ (RhythmTree::voiceLabel (tree, 4), "BT");
    for (int v = 0; v < 21; ++v)
        EXPECT_EQ (RhythmTree::voiceHidden (tree, v), v >= 12) << v;
}

TEST_F (VoiceMaps_, RemapMovesStepsWithTheirInstrument)
{
    settings().setValue ("rhythm/notemap", 1);
    auto tree = freshRhythm (16);
    RhythmTree::setStepTrig (tree, 2, 3, true, nullptr);   // CH
    RhythmTree::setStepAccent (tree, 2, 3, true, nullptr);
    RhythmTree::setStepTrig (tree, 10, 0, true, nullptr);  // CB
    const auto before = stateText();

    applyDrumMap (*this, "TR-808");

    EXPECT_EQ (RhythmTree::voiceInstrument (tree, 10), "CH");
    EXPECT_EQ (hits (tree, 10), juce::Array<int> ({ 3 }));
    EXPECT_TRUE (RhythmTree::stepAccent (tree, 10, 3));
    EXPECT_EQ (RhythmTree::voiceInstrument (tree, 7), "CB");
    EXPECT_EQ (hits (tree, 7), juce::Array<int> ({ 0 }));
    EXPECT_EQ (RhythmTree::voiceNote (tree, 10), 42);
    for (int v = 17; v <= 20; ++v)
    {
        EXPECT_EQ (RhythmTree::voiceLabel (tree, v), "AUX" + juce::String (v - 16));
        EXPECT_TRUE (RhythmTree::voiceHidden (tree, v));
    }
    EXPECT_EQ (liveStep (10, 3).trig.load(), 1);
    EXPECT_TRUE (engine.rhythmInstrumentsMatch (mapNamed ("TR-808").codes.data()));
    EXPECT_FALSE (engine.rhythmInstrumentsMatch (mapNamed ("TR-909").codes.data()));
    EXPECT_FALSE (engine.rhythmInstrumentsMatch (nullptr));
    EXPECT_EQ (lastTransaction().first, "rhythm-map");

    engine.undo();
    EXPECT_EQ (stateText(), before);
}

/** Every voice's children as text, in the tree's order. */
juce::String childrenText (const juce::ValueTree& rhythm)
{
    juce::String text;
    for (const auto& voice : rhythm)
        for (const auto& child : voice)
            text << child.toXmlString();
    return text;
}

TEST_F (VoiceMaps_, RemapGivesEachVoiceWhatItsInstrumentHadAndUndoesExactly)
{
    // Each voice taking an instrument holds exactly the children its instrument's voice held,
    // whether the instrument moved on (its nodes moved along), stayed as well (a copy) or went
    // to two voices; undo and redo give back each text byte for byte.
    for (const char* mapName : { "TR-808", "Analog Rytm", "TR-909" })
    {
        SCOPED_TRACE (mapName);
        settings().setValue ("rhythm/notemap", 1);
        settings().removeValue ("rhythm/map"); // every map from the default voices
        auto tree = freshRhythm (16);
        std::map<juce::String, juce::StringArray> childrenOf;
        for (int v = RhythmTree::maxVoiceIndex; v >= 0; --v)
        {
            auto voice = RhythmTree::findVoice (tree, v);
            RhythmTree::setStepTrig (tree, v, v % 16, true, nullptr);
            for (const auto* lane : RhythmTree::voiceLaneNames)
                RhythmTree::deviationStep (tree, v, lane, v).setProperty ("value", 50 + v, nullptr);
            juce::StringArray children;
            for (const auto& child : voice)
                children.add (child.toXmlString());
            childrenOf[voice["instrument"].toString()] = children; // the first voice of a code wins
        }
        const auto before = stateText();
        const auto childrenBefore = childrenText (tree);

        applyDrumMap (*this, mapName);
        const auto after = stateText();

        for (int v = 0; v <= RhythmTree::maxVoiceIndex; ++v)
        {
            const auto voice = RhythmTree::findVoice (tree, v);
            const auto code = voice["instrument"].toString();
            const auto held = childrenOf.find (code);
            if (code.isEmpty() || held == childrenOf.end()) // a spare voice keeps its own, its hits cleared
                continue;
            ASSERT_EQ (voice.getNumChildren(), held->second.size()) << "voice " << v;
            for (int c = 0; c < voice.getNumChildren(); ++c)
                EXPECT_TRUE (voice.getChild (c).toXmlString() == held->second[c]) << "voice " << v << " child " << c;
        }

        // A map with labels takes the label off a spare voice; undo puts it back in its place
        // among the voice's properties, so the saved text matches byte for byte.
        engine.undo();
        EXPECT_TRUE (stateText() == before);
        EXPECT_TRUE (childrenText (tree) == childrenBefore);
        engine.redo();
        EXPECT_TRUE (stateText() == after);
        engine.undo();
        EXPECT_TRUE (stateText() == before);
        EXPECT_TRUE (childrenText (tree) == childrenBefore);
    }
}

TEST_F (VoiceMaps_, RemapFitsMovedLanesInsideItsOwnStep)
{
    // Voice 10 (L11) counts its accent lane in one pass; the closed hat's lanes that move there
    // from voice 2 hold more, and are cut inside the remap, so undo gives back the lane values.
    settings().setValue ("rhythm/notemap", 1);
    engine.setParameterValue ("RHYTHM:L11:ACCENT:ITERATIONS", 1.0f);
    auto tree = freshRhythm (16);
    EXPECT_EQ (RhythmTree::deviationLane (tree, 10, "accent").getNumChildren(), 16) << "built to its pass count";
    const auto built = stateText();
    engine.connectValues();
    EXPECT_TRUE (stateText() == built) << "a rebind after building the voices cuts nothing";
    const auto lane = RhythmTree::deviationLane (tree, 2, "accent");
    const int steps = lane.getNumChildren();
    ASSERT_GT (steps, 16);
    lane.getChild (steps - 1).setProperty ("value", 7, nullptr);
    const auto before = stateText();

    applyDrumMap (*this, "TR-808");
    ASSERT_EQ (RhythmTree::voiceInstrument (tree, 10), "CH");
    EXPECT_EQ (RhythmTree::deviationLane (tree, 10, "accent").getNumChildren(), 16);
    engine.connectValues(); // a later full rebind finds nothing more to cut
    EXPECT_EQ (RhythmTree::deviationLane (tree, 10, "accent").getNumChildren(), 16);
    EXPECT_EQ (lastTransaction().first, "rhythm-map");

    engine.undo();
    EXPECT_EQ ((int) RhythmTree::deviationLane (tree, 2, "accent").getChild (steps - 1)["value"], 7);
    EXPECT_TRUE (stateText() == before);
}

TEST_F (VoiceMaps_, AnalogRytmSharesTheFirstKickAndFixesNotes)
{
    auto tree = freshRhythm (16);
    RhythmTree::setStepTrig (tree, 0, 5, true, nullptr);

    applyDrumMap (*this, "Analog Rytm");

    const std::array<int, 12> fixed { 36, 38, 37, 39, 41, 43, 45, 47, 42, 46, 49, 51 };
    for (int v = 0; v < 21; ++v)
    {
        SCOPED_TRACE (v);
        EXPECT_EQ (RhythmTree::voiceHidden (tree, v), v >= 12);
        if (v < 12)
            EXPECT_EQ (RhythmTree::voiceNote (tree, v), fixed[(size_t) v]);
    }
    EXPECT_EQ (RhythmTree::voiceLabel (tree, 4), "BT");
    EXPECT_EQ (hits (tree, 0), juce::Array<int> ({ 5 }));
    EXPECT_EQ (hits (tree, 4), juce::Array<int> ({ 5 }));

    EXPECT_EQ (OstrelEngine::fixedMapNote (tree, 1, 7, "HT"), 47);
    EXPECT_EQ (OstrelEngine::fixedMapNote (tree, 0, 7, "HT"), -1);
    RhythmTree::setVoiceInstrument (tree, 19, "CR", nullptr);
    EXPECT_EQ (OstrelEngine::fixedMapNote (tree, 1, 7, "HT"), -1);
}

TEST_F (VoiceMaps_, MacroFollowsItsInstrument)
{
    freshRhythm (16);
    auto macro = engine.paramNodeFor_ ("MACRO:4");
    ASSERT_TRUE (macro.isValid());
    macro.setProperty ("target", "RHYTHM:L3:ACCENT:THRESHOLD", nullptr);
    macro.setProperty ("label", "L3 Accent", nullptr);
    auto untouched = engine.paramNodeFor_ ("MACRO:5");
    untouched.setProperty ("target", "RHYTHM:L1:ACCENT:THRESHOLD", nullptr);

    applyDrumMap (*this, "TR-808");

    EXPECT_EQ (macro["target"].toString(), "RHYTHM:L11:ACCENT:THRESHOLD");
    EXPECT_EQ (macro["label"].toString(), "L11 Accent");
    EXPECT_EQ (settings().getValue ("macro:4/target"), "RHYTHM:L11:ACCENT:THRESHOLD");
    EXPECT_EQ (settings().getValue ("macro:4/label"), "L11 Accent");
    EXPECT_EQ (untouched["target"].toString(), "RHYTHM:L1:ACCENT:THRESHOLD");
    settings().removeValue ("macro:4/target");
    settings().removeValue ("macro:4/label");
}

TEST_F (VoiceMaps_, RemapWithoutCodesDoesNothing)
{
    freshRhythm (16);
    const auto before = stateText();
    EXPECT_FALSE (engine.remapRhythmVoices (nullptr, "rhythm-map", nullptr, nullptr, -1));
    EXPECT_EQ (stateText(), before);
}

TEST_F (VoiceMaps_, RoutingDefaultsKeepChosenNotesAndSpareDetachedTrees)
{
    settings().setValue ("rhythm/notemap", 0);
    settings().setValue ("rhythm/channel", 7);
    settings().setValue ("rhythm/vlo/3", 0);
    settings().setValue ("rhythm/vhi/3", 300);
    auto tree = freshRhythm (16);
    EXPECT_EQ ((int) tree["rhythmChannel"], 7);
    EXPECT_EQ ((int) RhythmTree::findVoice (tree, 3)["velLow"], 1);
    EXPECT_EQ ((int) RhythmTree::findVoice (tree, 3)["velHigh"], 127);

    RhythmTree::setVoiceNote (tree, 2, 99, nullptr);
    RhythmTree::setVoiceNoteSet (tree, 2, true, nullptr);
    settings().setValue ("rhythm/notemap", 1);
    engine.applyRhythmRouting (tree);
    EXPECT_EQ (RhythmTree::voiceNote (tree, 2), 99);
    EXPECT_EQ (RhythmTree::voiceNote (tree, 3), 46);
    EXPECT_EQ (liveVoice (3).note.load(), 46);

    auto detached = tree.createCopy();
    settings().setValue ("rhythm/notemap", 0);
    engine.applyRhythmRouting (detached);
    EXPECT_EQ (RhythmTree::voiceNote (detached, 3), 39);
    EXPECT_EQ (liveVoice (3).note.load(), 46);
}
} // namespace
