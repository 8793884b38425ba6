// Whole-voice commands: frozen lines, regeneration by instrument code (with stand-in models),
// clearing, code and label; the trained-model queries and the die's words.

#include "EditFixture.h"
#include "Service/State/FrozenLines.h"
#include "Service/State/InstrumentCodes.h"

#include <cstdlib>

namespace
{
using VoiceLines = EditFixture;
using FrozenStep = OstrelEngine::FrozenStep;

FrozenStep hit (int note)
{
    FrozenStep step;
    step.kind = 1;
    step.note = note;
    return step;
}

TEST_F (VoiceLines, LongerLineLengthensThePattern)
{
    auto tree = freshRhythm (16);
    std::vector<FrozenStep> line (20);
    line[19] = hit (60);
    engine.undoManager.beginNamedTransaction ("rhythm-freeze", {});
    ASSERT_TRUE (engine.writeFrozenLine (3, line, {}));
    EXPECT_EQ (RhythmTree::numSteps (tree), 20);
    EXPECT_EQ (RhythmTree::voiceSteps (tree, 3), 0);
    EXPECT_EQ (hits (tree, 3), juce::Array<int> ({ 19 }));
    EXPECT_EQ (RhythmTree::voiceNote (tree, 3), 60);
}

TEST_F (VoiceLines, ShorterLineSetsTheVoiceLengthAndSilencesTheRest)
{
    auto tree = freshRhythm (16);
    for (int s = 0; s < 16; ++s)
        RhythmTree::setStepTrig (tree, 3, s, true, nullptr);
    const int noteBefore = RhythmTree::voiceNote (tree, 3);

    std::vector<FrozenStep> line (8);
    line[2].kind = 1; // a hit without a note leaves the voice's note
    line[2].intervalCount = 4;
    line[2].intervals = { 3, 7, 3, -2, 9, 0, 0 };
    line[2].chord = "  Cm ";
    line[2].origin = 3;
    line[2].prob = 40;
    engine.undoManager.beginNamedTransaction ("rhythm-freeze", {});
    const auto before = stateText();
    ASSERT_TRUE (engine.writeFrozenLine (3, line, { 2, "FRZ mel", 5 }));

    EXPECT_EQ (RhythmTree::numSteps (tree), 16);
    EXPECT_EQ (RhythmTree::voiceSteps (tree, 3), 8);
    EXPECT_EQ (hits (tree, 3), juce::Array<int> ({ 2 }));
    const auto step = RhythmTree::voiceStep (RhythmTree::findVoice (tree, 3), 2);
    EXPECT_EQ (step["iv"].toString(), "3,7");
    EXPECT_EQ (step["chord"].toString(), "Cm");
    EXPECT_EQ (step["origin"].toString(), "chord-trained");
    EXPECT_EQ (RhythmTree::stepProbability (tree, 3, 2), 40);
    EXPECT_EQ (RhythmTree::voiceNote (tree, 3), noteBefore);
    EXPECT_EQ (RhythmTree::voiceLabel (tree, 3), "FRZ mel");
    EXPECT_EQ (RhythmTree::voiceChannel (tree, 3), 5);
    EXPECT_EQ (RhythmTree::voiceFrozen (tree, 3), 2);
    EXPECT_EQ (liveStep (3, 9).trig.load(), 0);

    engine.undo();
    EXPECT_EQ (stateText(), before);

    EXPECT_FALSE (engine.writeFrozenLine (21, line, {}));
    EXPECT_FALSE (engine.writeFrozenLine (3, {}, {}));
}

TEST (FrozenLineParts, IntervalsOriginsAndMonoNotes)
{
    EXPECT_EQ (FrozenLines::intervalText ({ 3, 7, 3, -2, 9, 0, 0 }, 4), "3,7");
    EXPECT_EQ (FrozenLines::intervalText ({ 0, -1, 0, 0, 0, 0, 0 }, 7), "");
    EXPECT_EQ (FrozenLines::intervalText ({ 4, 4, 4, 4, 4, 4, 4 }, 99), "4");
    EXPECT_EQ (FrozenLines::originName (1), "melodic-a");
    EXPECT_EQ (FrozenLines::originName (4), "chord-algo");
    EXPECT_EQ (FrozenLines::originName (5), "");

    // With no root key (12) and no scale the note is the pitch + 36 - the transposition,
    // folded by octaves: 130 becomes 118, -5 becomes 7.
    EXPECT_EQ (FrozenLines::monoLineNote (94, 12, 0, 38, 0, 0, nullptr), 118);
    EXPECT_EQ (FrozenLines::monoLineNote (0, 12, 0, 38, 0, 41, nullptr), 7);
    // A wild transposition folds at once: 96 - 2^30 is 8 modulo 12.
    const int folded = FrozenLines::monoLineNote (60, 12, 0, 38, 0, 1 << 30, nullptr);
    EXPECT_GE (folded, 0);
    EXPECT_LE (folded, 127);
    EXPECT_EQ (folded % 12, 8);
    // Root key 0 and pattern root 0: pitch class o becomes (o + 11) mod 12.
    EXPECT_EQ (FrozenLines::monoLineNote (61, 0, 0, 38, 0, 0, nullptr), 60 + 36);
}

TEST_F (VoiceLines, PolyIsRefusedWithANotice)
{
    freshRhythm (16);
    engine.takeToasts();
    RhythmTree::setVoiceInstrument (rhythm(), 5, "POLY", nullptr);
    const auto before = stateText();
    EXPECT_FALSE (engine.regenerateRhythmVoice (5, false));
    const auto toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts[0].kind, 0);
    EXPECT_EQ (toasts[0].title, "A POLY lane has no generator yet");
    EXPECT_EQ (stateText(), before);
}

TEST_F (VoiceLines, MonoWithoutAModelWarnsAndChangesNothing)
{
    freshRhythm (16);
    engine.takeToasts();
    // Slot 17 has no model file.
    engine.globalSettings.getUserSettings()->setValue ("generator/training", 17);
    RhythmTree::setVoiceInstrument (rhythm(), 5, "MONO", nullptr);
    const auto before = stateText();
    const int count = transactions();
    EXPECT_FALSE (engine.regenerateRhythmVoice (5, false));
    const auto toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts[0].kind, 2);
    EXPECT_EQ (toasts[0].title, "No line for this lane");
    EXPECT_EQ (stateText(), before);
    EXPECT_EQ (transactions(), count);
    engine.globalSettings.getUserSettings()->removeValue ("generator/training");
}

TEST_F (VoiceLines, MonoRegenerationIsAnUndoStepOfItsOwn)
{
    auto tree = freshRhythm (8);
    RhythmTree::setVoiceInstrument (tree, 5, "MONO", nullptr);
    engine.trainedModels.melodicLine = [] (int, int steps, std::vector<OstrelEngine::TrainedModelCalls::ModelNote>& notes, float)
    {
        for (int i = 0; i < steps; ++i)
            notes.push_back ({ 48 + i, i == 0, false, i % 2 == 1 });
        return true;
    };

    // The user's last edit, still the newest transaction.
    ASSERT_TRUE (engine.toggleRhythmStep (0, 0));
    const auto afterEdit = stateText();

    ASSERT_TRUE (engine.regenerateRhythmVoice (5, false));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-voice-regen"), juce::String ("MONO")));
    EXPECT_EQ (hits (tree, 5), juce::Array<int> ({ 0, 2, 4, 6 }));
    EXPECT_EQ (RhythmTree::stepVelocity (tree, 5, 0), 110);
    EXPECT_EQ (RhythmTree::stepVelocity (tree, 5, 2), 80);

    // One undo takes the regeneration back and leaves the user's edit.
    engine.undo();
    EXPECT_EQ (stateText(), afterEdit);
}

TEST_F (VoiceLines, DrumRegenerationTriesUntilTheHitsChange)
{
    auto tree = freshRhythm (16);
    RhythmTree::setStepTrig (tree, 1, 0, true, nullptr);
    RhythmTree::setVoiceLabel (tree, 1, "Snare", nullptr);
    RhythmTree::setVoiceFrozen (tree, 1, 2, nullptr);
    RhythmTree::setVoiceChannel (tree, 1, 9, nullptr);
    RhythmTree::setStepNote (tree, 1, 0, 50, nullptr);

    int calls = 0;
    engine.trainedModels.readRhythmModel = [] (const juce::String&, juce::StringArray& instruments, juce::StringArray& styles)
    {
        instruments = { "BD", "SD" };
        styles = { "all" };
        return true;
    };
    engine.trainedModels.generateRhythmVoice = [&] (juce::ValueTree rhythm, int, int voice, std::int64_t&, bool, float,
                                                    juce::UndoManager* undo)
    {
        ++calls; // always the same hits as before: the command gives up after 20
        RhythmTree::setStepTrig (rhythm, voice, 0, true, undo);
        return true;
    };
    ASSERT_TRUE (engine.regenerateRhythmVoice (1, false));
    EXPECT_EQ (calls, 20);
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-voice-regen"), juce::String ("Snare")));
    // A frozen voice gives up its freeze, label and channel; step notes go.
    EXPECT_FALSE (RhythmTree::findVoice (tree, 1).hasProperty ("frozen"));
    EXPECT_EQ (RhythmTree::voiceLabel (tree, 1), "");
    EXPECT_EQ (RhythmTree::voiceChannel (tree, 1), 0);
    EXPECT_EQ (RhythmTree::stepNote (tree, 1, 0), -1);
    EXPECT_EQ (liveStep (1, 0).trig.load(), 1);

    // A plain voice keeps its label and channel.
    RhythmTree::setVoiceLabel (tree, 2, "Hat", nullptr);
    RhythmTree::setVoiceChannel (tree, 2, 4, nullptr);
    calls = 0;
    engine.trainedModels.generateRhythmVoice = [&] (juce::ValueTree rhythm, int, int voice, std::int64_t&, bool, float,
                                                    juce::UndoManager* undo)
    {
        RhythmTree::setStepTrig (rhythm, voice, ++calls, true, undo);
        return true;
    };
    ASSERT_TRUE (engine.regenerateRhythmVoice (2, true));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (lastTransaction().first, "rhythm-voice-continue");
    EXPECT_EQ (RhythmTree::voiceLabel (tree, 2), "Hat");
    EXPECT_EQ (RhythmTree::voiceChannel (tree, 2), 4);
}

TEST_F (VoiceLines, DrumRegenerationWithoutAModelChangesNothing)
{
    freshRhythm (16);
    // A resources folder without model files.
    const juce::TemporaryFile emptyFolder;
    ASSERT_TRUE (emptyFolder.getFile().createDirectory());
    const auto resources = juce::SystemStats::getEnvironmentVariable ("OSTREL_RESOURCES_DIR", {});
    setenv ("OSTREL_RESOURCES_DIR", emptyFolder.getFile().getFullPathName().toRawUTF8(), 1);

    const auto before = stateText();
    EXPECT_FALSE (engine.regenerateRhythmVoice (0, false));
    EXPECT_FALSE (engine.regenerateRhythmVoice (21, false));
    setenv ("OSTREL_RESOURCES_DIR", resources.toRawUTF8(), 1);
    emptyFolder.getFile().deleteRecursively();
    EXPECT_EQ (stateText(), before);
    EXPECT_EQ (transactions(), 0);
}

TEST_F (VoiceLines, ClearingAFrozenLineDropsItsLabelAndChannel)
{
    auto tree = freshRhythm (16);
    for (int v : { 4, 6 })
    {
        RhythmTree::setStepTrig (tree, v, 3, true, nullptr);
        RhythmTree::setStepProbability (tree, v, 3, 30, nullptr);
        RhythmTree::setVoiceChannel (tree, v, 7, nullptr);
    }
    RhythmTree::setVoiceLabel (tree, 4, "FRZ chord", nullptr);
    RhythmTree::setVoiceLabel (tree, 6, "Clap", nullptr);
    const auto before = stateText();

    ASSERT_TRUE (engine.clearRhythmVoice (4));
    ASSERT_TRUE (engine.clearRhythmVoice (6));
    EXPECT_TRUE (hits (tree, 4).isEmpty());
    EXPECT_EQ (RhythmTree::stepProbability (tree, 4, 3), 30);
    EXPECT_EQ (RhythmTree::voiceLabel (tree, 4), "");
    EXPECT_EQ (RhythmTree::voiceChannel (tree, 4), 0);
    EXPECT_EQ (RhythmTree::voiceLabel (tree, 6), "Clap");
    EXPECT_EQ (RhythmTree::voiceChannel (tree, 6), 7);
    EXPECT_EQ (liveStep (6, 3).trig.load(), 0);
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-voice-clear"), juce::String ("Clap")));

    engine.undo();
    engine.undo();
    EXPECT_EQ (stateText(), before);
    EXPECT_FALSE (engine.clearRhythmVoice (21));
}

TEST_F (VoiceLines, CodeAndLabel)
{
    settings().setValue ("rhythm/notemap", 1);
    auto tree = freshRhythm (16);
    ASSERT_TRUE (engine.setRhythmLaneInstrument (17, "CR"));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-lane-instrument"), juce::String ("AUX1 CR")));
    EXPECT_EQ (RhythmTree::voiceNote (tree, 17), 49);
    EXPECT_EQ (liveVoice (17).note.load(), 49);
    ASSERT_TRUE (engine.setRhythmLaneInstrument (17, "AUX2"));
    EXPECT_EQ (RhythmTree::voiceNote (tree, 17), 68);

    ASSERT_TRUE (engine.setRhythmLaneLabel (0, "  Kick  "));
    EXPECT_EQ (RhythmTree::voiceLabel (tree, 0), "Kick");
    EXPECT_EQ (lastTransaction().second, "  Kick  ");
    EXPECT_FALSE (engine.setRhythmLaneLabel (21, "x"));
    EXPECT_FALSE (engine.setRhythmLaneInstrument (-1, "BD"));
}

TEST_F (VoiceLines, TrainsetAndModelQueries)
{
    struct Case { const char* setting; const char* code; };
    for (const auto c : { Case { "A", "A" }, Case { "D", "D" }, Case { "DEFGAB", "X" }, Case { "q", "X" } })
    {
        settings().setValue ("rhythm/trainset", c.setting);
        EXPECT_EQ (engine.rhythmTrainset(), c.code) << c.setting;
    }

    int loads = 0;
    engine.trainedModels.readRhythmModel = [&] (const juce::String& trainset, juce::StringArray& instruments, juce::StringArray& styles)
    {
        ++loads;
        instruments = { "BD", trainset == "A" ? "SD" : "CH" };
        styles = {};
        return true;
    };
    settings().setValue ("rhythm/trainset", "A");
    EXPECT_TRUE (engine.trainedModelCovers ("SD"));
    EXPECT_TRUE (engine.trainedModelCovers ("BD"));
    EXPECT_EQ (loads, 1);
    settings().setValue ("rhythm/trainset", "C");
    EXPECT_FALSE (engine.trainedModelCovers ("SD"));
    EXPECT_TRUE (engine.trainedModelCovers ("CH"));
    EXPECT_EQ (loads, 2);
    EXPECT_FALSE (engine.trainedModelCovers (""));
    EXPECT_EQ (engine.trainedRhythmStyles(), juce::StringArray ("all"));
    settings().removeValue ("rhythm/trainset");
}

TEST_F (VoiceLines, HarmonisedColours)
{
    const auto hueAndLightness = [] (juce::uint32 argb)
    {
        const juce::Colour c (OstrelEngine::harmonisedColour (argb, false));
        return std::make_pair (juce::roundToInt (c.getHue() * 360.0f), c.getLightness());
    };
    EXPECT_EQ (hueAndLightness (0xff00ff00).first, 100);
    EXPECT_EQ (hueAndLightness (0xffff0000).first, 15);
    EXPECT_NEAR (hueAndLightness (0xffff0000).second, 0.62f, 0.01f);
    EXPECT_EQ (OstrelEngine::harmonisedColour (0x80123456, true), 0x80123456u);
}

TEST_F (VoiceLines, DieTargetWords)
{
    freshRhythm (16);
    using T = OstrelEngine::DieTarget;
    struct Case { T target; const char* words; };
    const Case cases[] = {
        { { 1, 0, 0, -1 }, "the automation lanes" },
        { { 0, 1, 0, -1 }, "the rhythm pattern" },
        { { 0, 2, 0, -1 }, "the chord progression" },
        { { 0, 0, 0, -1 }, "the melodic line" },
        { { 2, 1, 1, 0 }, "the Accent lane on BD" },
        { { 2, 1, 1, -1 }, "the Accent lane" },
        { { 2, 1, 4, 0 }, "a rhythm deviation lane" },
        { { 2, 2, 3, -1 }, "the Invert lane" },
        { { 2, 2, 6, -1 }, "a chord deviation lane" },
        { { 2, 0, 7, -1 }, "the Phrase lane" },
        { { 2, 0, 50, -1 }, "a deviation lane" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (engine.describeDieTarget (c.target), juce::String (c.words)) << c.words;

    const auto chordIds = engine.dieTargetParameterIds ({ 2, 2, 0, -1 });
    for (const auto& id : chordIds)
        EXPECT_TRUE (id.startsWith ("CHORD:BRIGHT:")) << id;
    const auto passIds = engine.dieTargetParameterIds ({ 2, 0, 0, -1 });
    ASSERT_FALSE (passIds.isEmpty());
    EXPECT_TRUE (passIds.contains ("MUTE:BASELINE") || passIds[passIds.size() - 1].startsWith ("MUTE:"));
    EXPECT_TRUE (engine.dieTargetParameterIds ({ 0, 1, 0, -1 }).isEmpty());
    EXPECT_TRUE (engine.dieTargetParameterIds ({ 2, 1, 0, 21 }).isEmpty());

    const int count = transactions();
    EXPECT_FALSE (engine.randomiseAutomationLane (0));
    EXPECT_FALSE (engine.diceMelodicLane (43));
    EXPECT_EQ (transactions(), count);
}
} // namespace
