// A preset load reads the playing variant's stored slot without building it, as the load refreshes
// that slot from the parts the preset brings; the other slots come from the file, and undo and
// redo of the load give back exactly the states around it.

#include "OstrelProcessor.h"
#include "PlayingSlot.h"
#include "Service/Presets/PresetManager.h"
#include "Platform/Paths.h"

#include <gtest/gtest.h>

namespace presetslottests
{
struct PresetSlotTest : ::testing::Test
{
    struct CleanFolders
    {
        CleanFolders()
        {
            ostrel::platform::presetBaseFolder().deleteRecursively();
            ostrel::platform::settingsFolder().deleteRecursively();
        }
    } cleanFolders;

    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;

    juce::ValueTree liveParts() { return playingslot::liveParts (engine.state); }

    static bool sameChildren (const juce::ValueTree& a, const juce::ValueTree& b) { return playingslot::sameChildren (a, b); }

    void setMelodicKeys (int first)
    {
        auto side = engine.state.getOrCreateChildWithName ("melodic", nullptr).getOrCreateChildWithName ("pattern", nullptr);
        side.removeAllChildren (nullptr);
        for (int key = first; key < first + 4; ++key)
            side.appendChild (juce::ValueTree ("step").setProperty ("key", key, nullptr), nullptr);
    }

    int firstKey() { return (int) engine.state.getChildWithName ("melodic").getChildWithName ("pattern").getChild (0)["key"]; }

    /** A stored slot as every reader sees it (a playing slot left to the parts reads as them). */
    juce::ValueTree storedSlot (const char* label)
    {
        const auto slot = ostrel::patternIndexForLabel (juce::String (label).fromFirstOccurrenceOf (":", false, false));
        return Service::VariantManager::storedSlot (engine.state.getChildWithName ("variants"), slot);
    }
};

TEST_F (PresetSlotTest, ThePlayingSlotHoldsThePresetsPartsAndUndoRedoGiveBackBothStates)
{
    Service::PresetManager manager (engine, Service::PresetManager::presets);

    setMelodicKeys (3);
    auto variants = engine.state.getOrCreateChildWithName ("variants", nullptr);
    variants.setProperty ("current", "A01", nullptr);
    juce::ValueTree other ("variant:A02");
    other.appendChild (juce::ValueTree ("melodic").setProperty ("odd", 1, nullptr), nullptr);
    variants.appendChild (other, nullptr);
    ASSERT_TRUE (manager.savePreset ("Slots").isNotEmpty());

    // Another state, whose own slot A02 is gone.
    setMelodicKeys (7);
    variants.removeChild (variants.getChildWithName ("variant:A02"), nullptr);
    engine.undoManager.clearUndoHistory();
    const auto partsBefore = liveParts();
    const auto variantsBefore = engine.state.getChildWithName ("variants").createCopy();

    manager.load ("User/Slots");
    EXPECT_TRUE (sameChildren (storedSlot ("variant:A01"), liveParts()));
    EXPECT_EQ (firstKey(), 3);
    ASSERT_TRUE (storedSlot ("variant:A02").isValid());
    EXPECT_TRUE (sameChildren (storedSlot ("variant:A02"), other));

    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_TRUE (sameChildren (liveParts(), partsBefore));
    EXPECT_EQ (firstKey(), 7);
    EXPECT_TRUE (engine.state.getChildWithName ("variants").isEquivalentTo (variantsBefore));

    ASSERT_TRUE (engine.undoManager.redo());
    EXPECT_EQ (firstKey(), 3);
    EXPECT_TRUE (sameChildren (storedSlot ("variant:A01"), liveParts()));
    EXPECT_TRUE (sameChildren (storedSlot ("variant:A02"), other));
}
} // namespace presetslottests
