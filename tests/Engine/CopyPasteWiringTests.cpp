// Copy and paste as the engine carries them out: a whole state pasted from the clipboard becomes
// the live state as one undoable step that playback sees; foreign text changes nothing.

#include "OstrelProcessor.h"
#include "Service/State/CopyPaste.h"
#include "Service/Bindings/RhythmBindings.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct CopyPasteWiring : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    Service::MemoryClipboard* memory = nullptr;

    void SetUp() override
    {
        engine.copyPaste.reset();
        auto clipboard = std::make_unique<Service::MemoryClipboard>();
        memory = clipboard.get();
        engine.clipboard = std::move (clipboard);
        engine.copyPaste = std::make_unique<Service::CopyPasteManager> (engine.copyPasteHooks, *engine.clipboard);
    }
};
} // namespace

TEST_F (CopyPasteWiring, APastedStateIsOneUndoableStepThatPlaybackSees)
{
    auto document = engine.state.createCopy();
    juce::ValueTree rhythm ("rhythm"), voice ("voice"), pattern ("pattern");
    rhythm.setProperty ("steps", 4, nullptr);
    voice.setProperty ("index", 0, nullptr).setProperty ("note", 36, nullptr);
    for (int step = 0; step < 4; ++step)
        pattern.appendChild (juce::ValueTree ("step").setProperty ("trig", step == 2 ? 1 : 0, nullptr), nullptr);
    voice.appendChild (pattern, nullptr);
    rhythm.appendChild (voice, nullptr);
    document.appendChild (rhythm, nullptr);
    memory->text = document.toXmlString();

    ASSERT_TRUE (engine.copyPaste->pastePreset());
    ASSERT_TRUE (engine.publishEngineSnapshot_ (false));
    EXPECT_EQ (engine.snapshots.getPublishedSnapshot()->rhythmStepCount, 4);
    EXPECT_EQ (engine.snapshots.getPublishedSnapshot()->voices[0].steps[2].trig, 1);

    engine.undo();
    EXPECT_FALSE (engine.state.getChildWithName ("rhythm").isValid()) << "undo takes the whole paste back";
    ASSERT_TRUE (engine.publishEngineSnapshot_ (false));
    EXPECT_EQ (engine.snapshots.getPublishedSnapshot()->rhythmStepCount, 0);
}

TEST_F (CopyPasteWiring, ForeignClipboardTextChangesNothing)
{
    const auto before = engine.state.toXmlString();
    for (const char* text : { "", "not xml at all", "<Other><rhythm steps=\"4\"/></Other>", "<Ostrel" })
    {
        memory->text = text;
        EXPECT_FALSE (engine.copyPaste->pastePreset()) << text;
    }
    EXPECT_EQ (engine.state.toXmlString(), before);
}

TEST_F (CopyPasteWiring, ACopiedDocumentCarriesOnlyTheAutomationStepsItsPatternsPlay)
{
    // An 8-step melodic pattern; automation lane 1 follows it (sequencer 0) and holds 32 steps,
    // lane 2 follows rhythm voice 0 (sequencer 16) of a 4-step rhythm and holds 32 steps, lane 3
    // is free (no sequencer) and holds 32 steps.
    juce::ValueTree tree ("Ostrel"), melodic ("melodic"), pattern ("pattern"), rhythm ("rhythm"), automations ("automations");
    for (int i = 0; i < 8; ++i)
        pattern.appendChild (juce::ValueTree ("step"), nullptr);
    melodic.appendChild (pattern, nullptr);
    rhythm.setProperty ("steps", 4, nullptr);
    rhythm.appendChild (juce::ValueTree ("voice").setProperty ("index", 0, nullptr), nullptr);
    juce::ValueTree first ("automation:automat1"), second ("automation:automat2"), free ("automation:automat3");
    first.setProperty ("sequencer", 0, nullptr);
    second.setProperty ("sequencer", 16, nullptr);
    for (auto lane : { &first, &second, &free })
        for (int i = 0; i < 32; ++i)
            lane->appendChild (juce::ValueTree ("step"), nullptr);
    automations.appendChild (first, nullptr);
    automations.appendChild (second, nullptr);
    automations.appendChild (free, nullptr);
    for (auto child : { melodic, rhythm, automations })
        tree.appendChild (child, nullptr);

    engine.copyPasteHooks.compactAutomationLanes (tree);
    EXPECT_EQ (first.getNumChildren(), 8);
    EXPECT_EQ (second.getNumChildren(), 4);
    EXPECT_EQ (free.getNumChildren(), 0);
}

// A copy while the host automates: the audio side has moved a parameter whose node the engine
// has not written yet. The copy holds the moved value and writes nothing live, so nothing joins
// the transaction the user has open.
TEST_F (CopyPasteWiring, ACopyTakesTheAutomatedValueWithoutWritingTheLiveState)
{
    auto* threshold = engine.apvts.getParameter ("PATTERN:THRESHOLD");
    ASSERT_NE (threshold, nullptr);
    const auto liveBefore = (double) engine.state.getChildWithProperty ("id", "PATTERN:THRESHOLD")["value"];
    ASSERT_NE (liveBefore, 100.0);
    std::thread audio ([threshold] { threshold->setValueNotifyingHost (1.0f); });
    audio.join();

    engine.undoManager.clearHistory();
    engine.undoManager.beginNewTransaction ("user-edit");
    const auto before = engine.state.toXmlString();

    const auto copy = engine.copyPasteHooks.copyLiveState();
    EXPECT_EQ ((double) copy.getChildWithProperty ("id", "PATTERN:THRESHOLD")["value"], 100.0);
    EXPECT_EQ (engine.state.toXmlString(), before) << "the copy wrote the live state";
    EXPECT_EQ (engine.undoManager.getNumActionsInCurrentTransaction(), 0);
    EXPECT_TRUE (engine.undoManager.getUndoDescriptions().isEmpty());
}
