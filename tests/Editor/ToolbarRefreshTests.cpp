// The toolbar items the editor keeps in step: the standalone transport items, and the phrase items
// after the favourites file and the bundle's trained-model file.

#include "EditorFixture.h"

#include "ProcessorKinds.h"
#include "Service/Presets/PresetManager.h"
#include "UniqueTempFolder.h"
#include "Gui/Toolbars/Bottom/GeneratorSliderItems.h"
#include "Gui/Toolbars/PlainToolbarItem.h"
#include "Gui/Toolbars/ToolbarIconButtons.h"

#include <cstdlib>

using namespace editortest;

namespace
{
/** The toolbar items the refreshes touch, owned by the test and handed to the factories. */
struct Items
{
    HideableToolbarButton play { 13, "play", std::make_unique<juce::DrawableComposite>(), nullptr },
        stop { 14, "stop", std::make_unique<juce::DrawableComposite>(), nullptr };
    Gui::SyncChip sync;
    BarIconButton favourite { 26, "favourite", false, {}, nullptr }, unfavourite { 27, "unfavourite", false, {}, nullptr };
    BarIconButton previous { 24, "previous", false, {}, nullptr }, next { 25, "next", false, {}, nullptr };
    HideableToolbarButton die { 4, "generate", std::make_unique<juce::DrawableComposite>(), nullptr };
    Gui::PlainToolbarItem training { 3, "training" };

    explicit Items (OstrelEngine& engine) : sync (15, engine) {}

    void handTo (OstrelEditor& editor)
    {
        auto& top = editor.topToolbarFactory;
        top.playButton = &play;
        top.stopButton = &stop;
        top.syncChip = &sync;
        auto& bottom = editor.bottomToolbarFactory;
        bottom.favouriteButton = &favourite;
        bottom.unfavouriteButton = &unfavourite;
        bottom.previousPhraseButton = &previous;
        bottom.nextPhraseButton = &next;
        bottom.generateDie = &die;
        bottom.trainingButton = &training;
    }

    static void takeFrom (OstrelEditor& editor)
    {
        editor.topToolbarFactory.forgetItems();
        auto& bottom = editor.bottomToolbarFactory;
        bottom.favouriteButton = bottom.unfavouriteButton = bottom.previousPhraseButton = bottom.nextPhraseButton = nullptr;
        bottom.generateDie = nullptr;
        bottom.trainingButton = nullptr;
    }
};

bool shown (const HideableToolbarButton& item) { return item.isVisible() && ! item.hidden; }
bool shown (const juce::ToolbarItemComponent& item) { return item.isVisible(); }

struct ToolbarRefresh : EditorTest
{
    void writeFavourites (const juce::String& text)
    {
        const auto file = engine.patternManager->favouritesFile();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
    }
};
} // namespace

TEST_F (ToolbarRefresh, TheFavouritesFileIsReadAsItStandsOrNotAtAll)
{
    open();
    auto& phrases = *engine.patternManager;
    struct Case
    {
        juce::String text;
        const char* expected;
    };
    const Case cases[] = {
        { "<?xml version=\"1.0\"?><Ostrel><favorites><favorite pattern=\"B\"/><favorite pattern=\"\"/>"
          "<favorite pattern=\"A\"/><favorite pattern=\"B\"/></favorites></Ostrel>",
          "B|A|B" },
        { "<?xml version=\"1.0\"?><OtherProduct><favorites><favorite pattern=\"A\"/></favorites></OtherProduct>", "" },
        { "<?xml version=\"1.0\"?><Ostrel><favorites><favorite pattern=\"A\">", "" },
        { "not a document at all", "" },
        { "<?xml version=\"1.0\"?><Ostrel><other/></Ostrel>", "" },
        { "<?xml version=\"1.0\"?><Ostrel><favorites>" + juce::String::repeatedString ("<x>", 100000) + "</favorites></Ostrel>", "" },
    };
    for (const auto& c : cases)
    {
        writeFavourites (c.text);
        phrases.favourites = { "stale" };
        editor->refreshToolbarFromDisk();
        EXPECT_EQ (phrases.favourites.joinIntoString ("|"), c.expected) << c.text.substring (0, 80);
    }
    phrases.favouritesFile().deleteFile();
}

TEST_F (ToolbarRefresh, ThePhraseItemsFollowTheNameTheTargetAndTheFavourites)
{
    open();
    Items items (engine);
    items.handTo (*editor);
    auto& phrases = *engine.patternManager;
    phrases.favouritesFile().deleteFile();

    phrases.setCurrentName ({}, nullptr);
    engine.patternTarget = 2;
    editor->refreshToolbarFromDisk();
    EXPECT_TRUE (shown (items.favourite));
    EXPECT_FALSE (items.favourite.isEnabled()) << "nothing to favour without a phrase";
    EXPECT_FALSE (shown (items.unfavourite));
    EXPECT_FALSE (items.previous.isEnabled());
    EXPECT_FALSE (items.next.isEnabled());

    engine.patternTarget = 0;
    editor->refreshToolbarFromDisk();
    EXPECT_TRUE (items.previous.isEnabled()) << "a single side steps through phrases";

    phrases.setCurrentName ("Low Tide", nullptr);
    phrases.setCurrentFavourite (true);
    editor->refreshToolbarFromDisk();
    EXPECT_FALSE (shown (items.favourite));
    EXPECT_TRUE (shown (items.unfavourite));
    EXPECT_TRUE (items.unfavourite.isEnabled());
    EXPECT_TRUE (items.next.isEnabled());

    Items::takeFrom (*editor);
    phrases.favouritesFile().deleteFile();
}

TEST_F (ToolbarRefresh, TheTrainingItemsNeedTheBundlesModelFile)
{
    open();
    Items items (engine);
    items.handTo (*editor);
    const auto previous = juce::String (std::getenv ("OSTREL_RESOURCES_DIR"));
    const auto folder = testfolders::uniqueTempFolder ("ostrel-resources");
    folder.createDirectory();
    ::setenv ("OSTREL_RESOURCES_DIR", folder.getFullPathName().toRawUTF8(), 1);

    editor->refreshToolbarFromDisk();
    EXPECT_FALSE (shown (items.training));
    EXPECT_FALSE (shown (items.die));

    folder.getChildFile ("A.bin").createDirectory();
    editor->refreshToolbarFromDisk();
    EXPECT_FALSE (shown (items.die)) << "a folder of that name is no model file";

    folder.getChildFile ("A.bin").deleteRecursively();
    ASSERT_TRUE (folder.getChildFile ("A.bin").replaceWithText ("model"));
    editor->refreshToolbarFromDisk();
    EXPECT_TRUE (shown (items.training));
    EXPECT_TRUE (shown (items.die));

    ::setenv ("OSTREL_RESOURCES_DIR", previous.toRawUTF8(), 1);
    folder.deleteRecursively();
    Items::takeFrom (*editor);
}

TEST_F (ToolbarRefresh, APlugInLeavesTheTransportItemsAlone)
{
    open();
    Items items (engine);
    items.play.setVisible (true);
    items.stop.setVisible (true);
    items.handTo (*editor);
    engine.playing.store (true);
    editor->refreshTransportControls();
    EXPECT_TRUE (shown (items.play));
    EXPECT_TRUE (shown (items.stop));
    engine.playing.store (false);
    Items::takeFrom (*editor);
}

TEST (ToolbarRefreshStandalone, TheStandaloneTransportShowsPlayOrStopAfterItsSyncType)
{
    guitest::GuiRuntime gui;
    auto processor = processorkinds::makeStandaloneProcessor();
    auto& engine = processor->engine;
    engine.state.removeProperty ("virgin", nullptr);
    auto editor = std::make_unique<OstrelEditor> (engine);
    Items items (engine);
    items.handTo (*editor);

    engine.state.setProperty ("syncType", 0, nullptr);
    engine.internalClock.playing.store (false);
    editor->refreshTransportControls();
    EXPECT_TRUE (shown (items.play));
    EXPECT_FALSE (shown (items.stop));
    EXPECT_TRUE (items.sync.isVisible() && ! items.sync.hidden);
    bool self = false, children = false;
    items.sync.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self && children) << "the chip is clickable";

    engine.internalClock.playing.store (true);
    editor->refreshTransportControls();
    EXPECT_FALSE (shown (items.play));
    EXPECT_TRUE (shown (items.stop));
    EXPECT_TRUE (items.sync.tempoSlider.isVisible());

    // Sync type 2: no transport of its own; the chip shows but takes no clicks.
    engine.state.setProperty ("syncType", 2, nullptr);
    editor->refreshTransportControls();
    EXPECT_FALSE (shown (items.play));
    EXPECT_FALSE (shown (items.stop));
    EXPECT_FALSE (items.sync.tempoSlider.isVisible());
    EXPECT_TRUE (items.sync.isVisible());
    items.sync.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    Items::takeFrom (*editor);
    editor.reset();
    guitest::pumpAll();
}

TEST_F (ToolbarRefresh, ALoadedPatternsTemperatureIsShownAndTakenByTheNextRoll)
{
    open();
    auto& items = editor->bottomToolbarFactory;
    auto* item = dynamic_cast<Gui::TemperatureToolbarSlider*> (items.temperatureSlider);
    ASSERT_NE (item, nullptr);
    ASSERT_TRUE (items.temperatureValue);

    // A temperature the pattern was drawn at is read back; one below the range reads as 1.0.
    const struct
    {
        const char* stored;
        double shown;
    } cases[] = { { "3.00", 3.0 }, { "0.5", 1.0 }, { "5.00", 5.0 } };
    for (const auto& c : cases)
    {
        item->slider.setValue (2.0, juce::sendNotificationSync);
        ASSERT_FLOAT_EQ (engine.generatorTemperature, 2.0f);

        // A project saved with that pattern, restored by the host.
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        auto state = juce::ValueTree::fromXml (*xml);
        state.getOrCreateChildWithName ("melodic", nullptr).getOrCreateChildWithName ("pattern", nullptr)
            .setProperty ("temperature", c.stored, nullptr);
        juce::MemoryBlock project;
        juce::AudioProcessor::copyXmlToBinary (*state.createXml(), project);
        processor->setStateInformation (project.getData(), (int) project.getSize());

        EXPECT_TRUE (waitUntil ([&] { return item->slider.getValue() == c.shown; })) << c.stored;
        EXPECT_FLOAT_EQ (engine.generatorTemperature, (float) c.shown) << c.stored;
        EXPECT_FLOAT_EQ (items.temperatureValue(), (float) c.shown) << c.stored << ": the die's temperature";
        EXPECT_DOUBLE_EQ ((double) settings().getDoubleValue ("generator/temperature"), c.shown) << c.stored;
    }
}
