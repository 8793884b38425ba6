// Copy and paste as the engine carries them out: a whole state pasted from the clipboard becomes
// the live state as one undoable step that playback sees; foreign text changes nothing.

#include "OstrelProcessor.h"
#include "Service/State/CopyPaste.h"
#include "Service/Bindings/RhythmBindings.h"

#include <gtest/gtest.h>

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
