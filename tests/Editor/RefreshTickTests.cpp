// The 60 Hz refresh: the order and cadence of its steps, the engine's one-shot requests, the
// toasts it delivers, the manual page it hides under modals, the queued variant it shows and the
// tour it starts once per user.

#include "CountingMidiPorts.h"
#include "EditorFixture.h"
#include "EditorRenders.h"

#include "Gui/AlertWindow.h"
#include "Gui/ComponentProperties.h"
#include "Gui/Toolbars/Bottom/ScaleToolbarItems.h"
#include "Platform/ScreenReader.h"
#include "ProcessorKinds.h"
#include "Service/State/VariantManager.h"
#include "Utility/SettingsKeys.h"

#include <map>
#include <string>
#include <vector>

using namespace editortest;

namespace
{
/** The toasts these tests count are their own: ports that open whatever is asked stand in for
    the machine's, so a machine without a MIDI sequencer adds no banner of its own. They are in
    place before the instance is built, as it opens its devices then. */
struct StandInMidiPorts
{
    countingmidiports::CountingMidiPorts ports { {}, {} };
};

struct RefreshTick : StandInMidiPorts, EditorTest
{
    /** Tick number and step name of every step that did work. */
    std::vector<std::pair<int, std::string>> steps;

    OstrelEditor& openStill()
    {
        open();
        editor->stopTimer();
        editor->refreshTicks = 0;
        // A tick may have run while the editor opened (a loaded machine reaches the timer
        // before the pump ends): forget the colour it gave, so the first counted tick colours.
        editor->keyboardColourKey = -1;
        editor->keyboardPanel.keyboard.channelColours[13] = {};
        editor->tickTrace = [this] (const char* name) { steps.emplace_back (editor->refreshTicks, name); };
        return *editor;
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            editor->timerCallback();
    }

    std::vector<int> ticksOf (const std::string& name) const
    {
        std::vector<int> ticks;
        for (const auto& [at, step] : steps)
            if (step == name)
                ticks.push_back (at);
        return ticks;
    }

    std::vector<std::string> namesAt (int at) const
    {
        std::vector<std::string> names;
        for (const auto& [when, step] : steps)
            if (when == at)
                names.push_back (step);
        return names;
    }
};

std::vector<int> range (int first, int last, int by)
{
    std::vector<int> values;
    for (int v = first; v <= last; v += by)
        values.push_back (v);
    return values;
}
} // namespace

TEST_F (RefreshTick, StepsRunInOrderWithTheirCadencesOverTwoSeconds)
{
    settings().setValue (ostrel::settings::showTutorial.name, true);
    openStill();
    tick (120);

    EXPECT_EQ (ticksOf ("count"), range (1, 120, 1));
    EXPECT_EQ (ticksOf ("grid"), range (1, 120, 1));
    EXPECT_EQ (ticksOf ("soundStatus"), range (6, 120, 6));
    EXPECT_EQ (ticksOf ("firstSecond"), std::vector<int> { 60 });
    EXPECT_TRUE (ticksOf ("keyMappings").empty()) << "a plug-in keeps its host's keys";
    EXPECT_TRUE (ticksOf ("tour").empty()) << "the tour was shown to this user before";
    EXPECT_EQ (ticksOf ("keyboardColour"), std::vector<int> { 1 }) << "coloured once, then unchanged";

    const std::vector<std::string> order { "count", "bondSurface", "overlayGuard", "toastKeepClear", "keyboardColour",
                                           "bottomToolbarBinding", "keyboardTexts", "topToolbar", "grid", "logo" };
    auto first = namesAt (1);
    first.erase (std::remove_if (first.begin(), first.end(),
                                 [&order] (const std::string& n) { return std::find (order.begin(), order.end(), n) == order.end(); }),
                 first.end());
    EXPECT_EQ (first, order);

    // The sixth tick asks for the sound status between the keyboard texts and the top toolbar.
    const auto sixth = namesAt (6);
    const auto at = [&sixth] (const char* n) { return std::find (sixth.begin(), sixth.end(), n) - sixth.begin(); };
    EXPECT_LT (at ("keyboardTexts"), at ("soundStatus"));
    EXPECT_LT (at ("soundStatus"), at ("topToolbar"));
}

TEST_F (RefreshTick, APassChangeShowsOnThePagerAndFlashesWhenTheEngineAsks)
{
    openStill();
    auto& steps = editor->rightDock.mainPanel.laneChips.stepsPanel;
    auto& flashes = editor->hoverBubbleManager.flashes;
    tick();
    flashes.clear();
    const auto served = ticksOf ("passLabel").size(); // what the opening left pending

    // A plain pass update puts the pager text on the label, without a bubble.
    steps.pagerLabel.setText ("stale", juce::dontSendNotification);
    engine.updateCurrentPass (false, 0);
    tick();
    EXPECT_EQ (steps.pagerLabel.getText(), steps.pagerText());
    EXPECT_TRUE (flashes.empty());

    // Asked to flash: one bubble on the pager label with the same text, re-armed (not doubled)
    // by a second request.
    engine.updateCurrentPass (true, 0);
    tick();
    ASSERT_EQ (flashes.size(), 1u);
    EXPECT_EQ (flashes[0].target.get(), &steps.pagerLabel);
    EXPECT_EQ (flashes[0].bubble->getAttributedText().getText(), steps.pagerText());
    engine.updateCurrentPass (true, 0);
    tick();
    EXPECT_EQ (flashes.size(), 1u);
    EXPECT_EQ (ticksOf ("passLabel").size(), served + 3);

    // Nothing asked: the tick leaves the label alone.
    tick();
    EXPECT_EQ (ticksOf ("passLabel").size(), served + 3);
}

TEST (RefreshTickStandalone, TheStandaloneWindowTakesTheCommandKeysOnTheFirstTickOnly)
{
    guitest::GuiRuntime gui;
    auto processor = processorkinds::makeStandaloneProcessor();
    processor->engine.state.removeProperty ("virgin", nullptr);
    processor->engine.globalSettings.getUserSettings()->setValue (ostrel::settings::showTutorial.name, true);
    auto editor = std::make_unique<OstrelEditor> (processor->engine);
    editor->stopTimer();
    editor->refreshTicks = 0;
    std::vector<int> keyTicks;
    editor->tickTrace = [&] (const char* name)
    {
        if (std::string (name) == "keyMappings")
            keyTicks.push_back (editor->refreshTicks);
    };

    juce::Component window;
    window.addAndMakeVisible (*editor);
    for (int i = 0; i < 3; ++i)
        editor->timerCallback();
    EXPECT_EQ (keyTicks, std::vector<int> { 1 });
    EXPECT_EQ (editor->keyMappingsHost.getComponent(), &window);

    window.removeChildComponent (editor.get());
    editor.reset();
    guitest::pumpAll();
}

TEST_F (RefreshTick, TwoRequestsBetweenTicksAreServedOnceAndTheRepaintFollowsOnTheNextTick)
{
    settings().setValue (ostrel::settings::showTutorial.name, true);
    openStill();
    tick (2);
    steps.clear();

    // Every source of a panels refresh, each raised twice.
    for (int i = 0; i < 2; ++i)
    {
        engine.panelsDirty.store (true);
        engine.viewRefreshRequested.store (true);
        engine.laneViewChanged.store (1);
        engine.viewsDirty_.store (1);
        engine.viewsChanged.store (1);
    }
    tick();
    EXPECT_EQ (ticksOf ("panels"), std::vector<int> { 3 });
    EXPECT_TRUE (ticksOf ("repaint").empty()) << "the whole window waits for the panels' layout";
    tick (2);
    EXPECT_EQ (ticksOf ("panels"), std::vector<int> { 3 });
    EXPECT_EQ (ticksOf ("repaint"), std::vector<int> { 4 });

    for (auto* flag : { &engine.laneViewChanged, &engine.viewsDirty_, &engine.viewsChanged })
        EXPECT_EQ (flag->load(), 0);
    EXPECT_FALSE (engine.panelsDirty.load());
    EXPECT_FALSE (engine.viewRefreshRequested.load());
}

TEST_F (RefreshTick, BannersGoUnderAnAlertInTheWindowAndComeBackOverThePanelsAfter)
{
    openStill();
    editor->setSize (1140, 520);
    tick();
    engine.postToast (0, "Welcome", {}, {});
    tick();
    auto& layer = editor->toastLayer;
    ASSERT_FALSE (layer.shownBanners().empty());

    auto* alert = new ostrel::AlertWindow ("Settings", "Choose", juce::MessageBoxIconType::NoIcon, editor.get());
    alert->addOkCancelButtons();
    alert->setVisible (true);
    alert->enterModalState (true, nullptr, true);
    tick();
    EXPECT_LT (editor->getIndexOfChildComponent (&layer), editor->getIndexOfChildComponent (alert))
        << "the banner is not painted over the alert";
    writeRender (*editor, "toast-under-alert");

    alert->exitModalState (0);
    pumpAll();
    tick();
    EXPECT_TRUE (layer.isAlwaysOnTop()) << "over the editor's panels again";
}

TEST_F (RefreshTick, SixToastsShowFourBannersNewestFirstAndTwoWait)
{
    settings().setValue (ostrel::settings::showTutorial.name, true);
    std::vector<std::pair<juce::String, juce::AccessibilityHandler::AnnouncementPriority>> spoken;
    ostrel::platform::setAnnouncerForTesting ([&spoken] (const juce::String& text, auto priority)
                                              { spoken.emplace_back (text, priority); });
    openStill();
    editor->setSize (1140, 520);
    tick();

    engine.postToast (0, "One", "first detail", {});
    engine.postToast (3, "Two", {}, {});
    for (auto* title : { "Three", "Four", "Five", "Six" })
        engine.postToast (1, title, {}, {});
    tick();
    ostrel::platform::setAnnouncerForTesting ({});

    const auto& layer = editor->toastLayer;
    ASSERT_EQ (layer.shownBanners().size(), 4u);
    juce::StringArray inOrder;
    for (auto it = layer.shownBanners().rbegin(); it != layer.shownBanners().rend(); ++it)
        inOrder.add ((*it)->toast.title);
    for (const auto& toast : layer.waitingToasts())
        inOrder.add (toast.title);
    EXPECT_EQ (inOrder, juce::StringArray ({ "One", "Two", "Three", "Four", "Five", "Six" }))
        << "shown newest first, then waiting oldest first";

    // Stacked down from the base, 8 px apart, at the right edge with a 12 px margin.
    int y = layer.baseY;
    for (auto* banner : layer.shownBanners())
    {
        EXPECT_EQ (banner->targetY, y);
        EXPECT_EQ (banner->getX(), 1140 - 332);
        y += banner->getHeight() + 8;
    }

    using Priority = juce::AccessibilityHandler::AnnouncementPriority;
    std::map<juce::String, Priority> priorities;
    for (const auto& [text, priority] : spoken)
        priorities[text] = priority;
    EXPECT_EQ (priorities.count ("One. first detail"), 1u);
    EXPECT_EQ (priorities["One. first detail"], Priority::medium);
    EXPECT_EQ (priorities.count ("Two"), 1u) << "a toast without detail is its title alone";
    EXPECT_EQ (priorities["Two"], Priority::high);
}

TEST_F (RefreshTick, EachToastReachesItsBannerAndIsAnnouncedByItsUrgency)
{
    using Priority = juce::AccessibilityHandler::AnnouncementPriority;
    std::vector<std::pair<juce::String, Priority>> spoken;
    ostrel::platform::setAnnouncerForTesting ([&spoken] (const juce::String& text, auto priority)
                                              { spoken.emplace_back (text, priority); });
    openStill();
    editor->setSize (1140, 520);
    tick();

    // Kinds 2 and 3 are urgent; the announcement is the title, then ". " and the detail.
    struct Row
    {
        int kind;
        const char* title;
        const char* detail;
        const char* announced;
        Priority priority;
    };
    const Row rows[] = {
        { 0, "Notice", "", "Notice", Priority::medium },
        { 1, "Clip written", "Bass.mid", "Clip written. Bass.mid", Priority::medium },
        { 2, "Colour not changed", "Too close", "Colour not changed. Too close", Priority::high },
        { 3, "Project state not read", "", "Project state not read", Priority::high },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.title);
        spoken.clear();
        engine.postToast (row.kind, row.title, row.detail, {});
        tick();
        const Gui::ToastLayer::Banner* banner = nullptr;
        for (auto* shown : editor->toastLayer.shownBanners())
            if (shown->toast.title == row.title)
                banner = shown;
        ASSERT_NE (banner, nullptr);
        EXPECT_EQ (banner->toast.kind, row.kind);
        EXPECT_EQ (banner->toast.text, row.detail);
        bool heard = false;
        for (const auto& [text, priority] : spoken)
            if (text == row.announced)
            {
                heard = true;
                EXPECT_EQ (priority, row.priority);
            }
        EXPECT_TRUE (heard);
    }
    ostrel::platform::setAnnouncerForTesting ({});
}

TEST_F (RefreshTick, FourBannersShowAndTheRestWaitInTheLayer)
{
    Gui::ToastLayer layer;
    layer.setSize (1140, 520);
    for (auto* title : { "One", "Two", "Three", "Four", "Five", "Six" })
        layer.add ({ 0, title, {}, {}, {} });
    ASSERT_EQ (layer.shownBanners().size(), 4u);
    EXPECT_EQ (layer.shownBanners().front()->toast.title, "Four");
    EXPECT_EQ (layer.shownBanners().back()->toast.title, "One");
    ASSERT_EQ (layer.waitingToasts().size(), 2u);
    EXPECT_EQ (layer.waitingToasts().front().title, "Five");
}

TEST_F (RefreshTick, AFloodKeepsTheNewestSixteenWaiting)
{
    settings().setValue (ostrel::settings::showTutorial.name, true);
    openStill();
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < 16; ++i)
            engine.postToast (0, "Toast " + juce::String (round * 16 + i), {}, {});
        tick();
    }
    const auto& layer = editor->toastLayer;
    EXPECT_EQ (layer.shownBanners().size(), 4u);
    ASSERT_EQ (layer.waitingToasts().size(), 16u);
    EXPECT_EQ (layer.waitingToasts().back().title, "Toast 79");
    EXPECT_EQ (layer.waitingToasts().front().title, "Toast 64") << "the oldest beyond sixteen were dropped";
}

TEST_F (RefreshTick, BannersGoLeftOfTheAreaKeptClearButNeverPastTheMargin)
{
    Gui::ToastLayer layer;
    layer.setSize (1000, 500);
    layer.add ({ 0, "a", {}, {}, {} });
    EXPECT_EQ (layer.shownBanners()[0]->getX(), 1000 - 332);

    struct Case
    {
        juce::Rectangle<int> clear;
        int x;
    };
    for (const auto& c : { Case { { 700, 0, 300, 500 }, 700 - 332 }, // reaches into the band
                           Case { { 100, 0, 900, 500 }, 12 },        // far left: the margin holds
                           Case { { 0, 0, 600, 500 }, 1000 - 332 },  // ends before the band
                           Case { { 990, 0, 10, 500 }, 1000 - 332 }, // starts inside the right margin
                           Case { {}, 1000 - 332 } })
    {
        layer.setKeepClear (c.clear);
        EXPECT_EQ (layer.bannerX(), c.x) << c.clear.toString();
        EXPECT_EQ (layer.shownBanners()[0]->getX(), c.x) << "re-placed in the same call";
    }

    // A narrower window keeps the banners inside it.
    layer.setSize (700, 500);
    EXPECT_EQ (layer.shownBanners()[0]->getX(), 700 - 332);
}

TEST_F (RefreshTick, TheTourStartsOnceAtTheSixtiethTickAndIsRecordedFirst)
{
    settings().setValue (ostrel::settings::showTutorial.name, false);
    openStill();
    bool recordedBeforeStart = false;
    editor->tickTrace = [this, &recordedBeforeStart] (const char* name)
    {
        steps.emplace_back (editor->refreshTicks, name);
        if (std::string (name) == "tour")
            recordedBeforeStart = settings().getBoolValue (ostrel::settings::showTutorial.name, false);
    };
    tick (59);
    EXPECT_TRUE (ticksOf ("tour").empty());
    EXPECT_FALSE (settings().getBoolValue (ostrel::settings::showTutorial.name, false));
    tick (61);
    EXPECT_EQ (ticksOf ("tour"), std::vector<int> { 60 });
    EXPECT_TRUE (recordedBeforeStart);
}

TEST_F (RefreshTick, ASecondInstanceOfTheProcessBuiltBeforeTheTourShowedStartsNoTourOfItsOwn)
{
    // A fresh settings folder, and a session with two tracks: both instances are built before
    // the first editor opens.
    settings().removeValue (ostrel::settings::showTutorial.name);
    ASSERT_TRUE (engine.globalSettings.saveIfNeeded());
    OstrelProcessor second;
    second.engine.state.removeProperty ("virgin", nullptr);

    openStill();
    tick (60);
    EXPECT_EQ (ticksOf ("tour"), std::vector<int> { 60 });
    editor.reset();
    pumpAll();

    // The second track's editor, opened later, finds the tour shown to this user.
    OstrelEditor secondEditor (second.engine);
    secondEditor.stopTimer();
    secondEditor.refreshTicks = 0;
    std::vector<int> tours;
    secondEditor.tickTrace = [&] (const char* name)
    {
        if (std::string (name) == "tour")
            tours.push_back (secondEditor.refreshTicks);
    };
    for (int i = 0; i < 120; ++i)
        secondEditor.timerCallback();
    EXPECT_TRUE (tours.empty());
    EXPECT_TRUE (second.engine.globalSettings.getUserSettings()->getBoolValue (ostrel::settings::showTutorial.name, false));
}

TEST_F (RefreshTick, TheChordKeyColourFollowsTheChordSourceAndGenre)
{
    settings().setValue (ostrel::settings::showTutorial.name, true);
    openStill();
    auto& keys = editor->keyboardPanel.keyboard;
    keys.channelColours[13] = juce::Colours::black;
    tick();
    const auto expected = OstrelEngine::harmonisedColour (0xFFA563F0, engine.chordTrainedAvailable());
    EXPECT_EQ (keys.channelColours[13].getARGB(), expected);

    // A new genre gives a new key; while the model's availability stays, the colour stays and
    // nothing is repainted.
    steps.clear();
    const bool availableBefore = engine.chordTrainedAvailable();
    engine.chordGenreIndex = (engine.chordGenreIndex + 1) % 5;
    tick();
    if (engine.chordTrainedAvailable() == availableBefore)
        EXPECT_TRUE (ticksOf ("keyboardColour").empty());
}

TEST_F (RefreshTick, AnyModalInsideTheWindowHidesTheManualPageNotOnlyTheTopmost)
{
    settings().setValue (ostrel::settings::showTutorial.name, true);
    openStill();
    auto& manual = editor->rightDock.manualPanel;
    tick();
    ASSERT_FALSE (manual.isHiddenForOverlay());

    // An alert inside the window, and over it a menu of its own on the desktop: the alert is
    // still there under the menu, so the page stays hidden.
    juce::Component alert, menu;
    editor->addAndMakeVisible (alert);
    alert.enterModalState (false);
    tick();
    EXPECT_TRUE (manual.isHiddenForOverlay());
    menu.addToDesktop (0);
    menu.enterModalState (false);
    tick();
    EXPECT_TRUE (manual.isHiddenForOverlay()) << "a desktop menu over the alert";

    menu.exitModalState (0);
    menu.removeFromDesktop();
    tick();
    EXPECT_TRUE (manual.isHiddenForOverlay());
    alert.exitModalState (0);
    tick();
    EXPECT_FALSE (manual.isHiddenForOverlay()) << "the page comes back with the alert gone";

    // A modal on the desktop alone covers nothing in the window.
    menu.addToDesktop (0);
    menu.enterModalState (false);
    tick();
    EXPECT_FALSE (manual.isHiddenForOverlay());
    menu.exitModalState (0);
    menu.removeFromDesktop();
    editor->removeChildComponent (&alert);
}

TEST_F (RefreshTick, TheVariantStepShowsAQueuedSlotAndLeavesTheSwitchToTheEngine)
{
    settings().setValue (ostrel::settings::showTutorial.name, true);
    openStill();
    ASSERT_NE (engine.variants, nullptr);
    auto* combo = dynamic_cast<Gui::VariantToolbarComboBox*> (editor->bottomToolbarFactory.variantCombo);
    ASSERT_NE (combo, nullptr);
    tick();

    // The engine queued slot 5 ("A06") and wrote it as the future variant; the tree's own
    // refresh request is set aside, so that only the variant step can show it.
    auto variants = engine.state.getOrCreateChildWithName ("variants", nullptr);
    variants.setProperty ("future", "A06", nullptr);
    engine.panelsDirty.store (false);
    const int current = engine.variants->currentSlot.load();
    Gui::setHolds (combo->combo, { "stale" });
    engine.variants->pendingSlot.store (5);
    steps.clear();
    tick();

    EXPECT_EQ (ticksOf ("variants"), std::vector<int> { editor->refreshTicks });
    EXPECT_TRUE (ticksOf ("panels").empty());
    const auto holds = Gui::readLinesProperty (&combo->combo, "ostrelHolds", nullptr);
    EXPECT_TRUE (holds.contains ("queued: A06")) << holds.joinIntoString (" | ");
    EXPECT_EQ (engine.variants->pendingSlot.load(), 5) << "the editor does not take the switch";
    EXPECT_EQ (engine.variants->currentSlot.load(), current);

    // Nothing moved: nothing is refreshed again.
    Gui::setHolds (combo->combo, { "stale" });
    steps.clear();
    tick();
    EXPECT_TRUE (ticksOf ("variants").empty());
    EXPECT_EQ (Gui::readLinesProperty (&combo->combo, "ostrelHolds", nullptr), juce::StringArray { "stale" });
    engine.variants->pendingSlot.store (Service::VariantManager::noSlot);
}

namespace
{
/** A window whose peer draws nothing and counts how often it is asked whether it is minimised:
    on X11 each such question is a round trip to the window system. */
struct CountingPeer : juce::ComponentPeer
{
    CountingPeer (juce::Component& c, int flags) : juce::ComponentPeer (c, flags) {}

    int minimisedAsked = 0;
    bool minimised = false;
    juce::Rectangle<int> bounds;

    bool isMinimised() const override
    {
        ++const_cast<CountingPeer*> (this)->minimisedAsked;
        return minimised;
    }
    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& r, bool) override { bounds = r; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
};

struct CountingWindow : juce::Component
{
    CountingPeer* peer = nullptr;
    juce::ComponentPeer* createNewPeer (int flags, void*) override { return peer = new CountingPeer (*this, flags); }
};
} // namespace

TEST_F (RefreshTick, IdleTicksAskTheWindowSystemOnlyWhenTheWindowsStateChanges)
{
    openStill();
    CountingWindow window;
    window.setBounds (0, 0, 1140, 520);
    window.addAndMakeVisible (*editor);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_NE (window.peer, nullptr);
    pumpAll();

    // Past the first second's one-off work, two seconds of idle ticks, the ripple's and the sound
    // check's included: the old refresh asked on every tick, several times.
    tick (61);
    window.peer->minimisedAsked = 0;
    tick (120);
    EXPECT_LE (window.peer->minimisedAsked, 12);
    EXPECT_TRUE (editor->windowOnScreen());

    // A minimise is announced as the window's visibility change; the next question sees it.
    window.peer->minimised = true;
    window.peer->handleMovedOrResized();
    EXPECT_FALSE (editor->windowOnScreen());
    window.peer->minimised = false;
    window.peer->handleMovedOrResized();
    EXPECT_TRUE (editor->windowOnScreen());

    // Hidden anywhere above, the editor is off screen without asking anybody.
    window.setVisible (false);
    EXPECT_FALSE (editor->windowOnScreen());
    EXPECT_FALSE (Gui::EditorServices::isOnScreen (editor->rightDock));
    window.setVisible (true);
    EXPECT_TRUE (Gui::EditorServices::isOnScreen (editor->rightDock));

    window.removeChildComponent (editor.get());
    window.removeFromDesktop();
}

TEST_F (RefreshTick, AStylePickAndTheGenerateMenusSourceChoicesRefreshThePanelsOnTheNextTick)
{
    settings().setValue (ostrel::settings::showTutorial.name, true);
    openStill();
    tick (2);

    const struct
    {
        const char* what;
        std::function<void (RefreshTick&)> act;
    } cases[] = {
        { "a rhythm style pick", [] (RefreshTick& t) { t.engine.pickRhythmStyle ("trap"); } },
        { "a melodic style pick", [] (RefreshTick& t) { t.engine.pickMelodicStyle ("trance-lead"); } },
        { "the rhythm's trained source", [] (RefreshTick& t) { t.editor->bottomToolbarFactory.handleGenerateResult (73); } },
        { "the melodic's trained source", [] (RefreshTick& t) { t.editor->bottomToolbarFactory.handleGenerateResult (76); } },
        { "fills as a condition", [] (RefreshTick& t) { t.editor->bottomToolbarFactory.handleGenerateResult (74); } },
    };
    for (const auto& c : cases)
    {
        tick (2);
        // The macro panel reads its names at the refresh: one written behind its back shows then.
        auto macro = engine.paramNodeFor_ ("MACRO:1");
        ASSERT_TRUE (macro.isValid());
        const auto label = juce::String ("Dial ") + c.what;
        macro.setProperty ("label", label, nullptr);
        tick();
        steps.clear();
        ASSERT_NE (editor->macroPanel.labels[0].getText(), label) << c.what;

        c.act (*this);
        tick();
        EXPECT_FALSE (ticksOf ("panels").empty()) << c.what;
        EXPECT_EQ (editor->macroPanel.labels[0].getText(), label) << c.what;
    }
}
