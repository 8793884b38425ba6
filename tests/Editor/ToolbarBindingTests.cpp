// The toolbars' share of the refresh tick: the bottom toolbar's items follow the shown part, the
// keyboard button says whether the keyboard is parked, the die ripples until the first throw,
// and the logo's mark and the flow strip follow the bond.

#include "EditorFixture.h"

#include "Gui/GallerySupport.h"

#include "Gui/Toolbars/Bottom/GeneratorSliderItems.h"
#include "Gui/Toolbars/Bottom/PhraseToolbarItems.h"
#include "Gui/Toolbars/Bottom/PlaybackToolbarItems.h"
#include "Gui/Toolbars/Bottom/ScaleToolbarItems.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/VariantManager.h"
#include "Utility/SettingsKeys.h"

#include <functional>

#include <cmath>

using namespace editortest;

namespace
{
struct ToolbarBinding : EditorTest
{
    OstrelEditor& openStill()
    {
        open();
        editor->stopTimer();
        editor->refreshTicks = 0;
        return *editor;
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            editor->timerCallback();
    }

    void showPart (int rhythm, int chord)
    {
        engine.state.setProperty ("showRhythm", rhythm, nullptr);
        engine.state.setProperty ("showChord", chord, nullptr);
    }

    Gui::BottomToolbarItemFactory& items() { return editor->bottomToolbarFactory; }
    Gui::SpeedToolbarComboBox& speed() { return *dynamic_cast<Gui::SpeedToolbarComboBox*> (items().speedCombo); }
    Gui::SwingToolbarSlider& swing() { return *dynamic_cast<Gui::SwingToolbarSlider*> (items().swingSlider); }
    Gui::ScaleToolbarComboBox& scale() { return *dynamic_cast<Gui::ScaleToolbarComboBox*> (items().scaleCombo); }
    Gui::ScaleToolbarComboBox& key() { return *dynamic_cast<Gui::ScaleToolbarComboBox*> (items().keyCombo); }

    static bool enabledWithControl (juce::Component* item)
    {
        if (item == nullptr || ! item->isEnabled())
            return false;
        for (auto* child : item->getChildren())
            if (! child->isEnabled())
                return false;
        return true;
    }

    static bool disabledWithControl (juce::Component* item)
    {
        if (item == nullptr || item->isEnabled())
            return false;
        for (auto* child : item->getChildren())
            if (child->isEnabled())
                return false;
        return true;
    }

    static juce::String holdsOf (juce::Component& component)
    {
        return component.getProperties()["ostrelHolds"].toString();
    }

    int nonEmptyChoices (const char* id)
    {
        int count = 0;
        if (const auto* definition = engine.findParameterDef (id))
            for (const auto& choice : definition->choices)
                count += choice.isNotEmpty() ? 1 : 0;
        return count;
    }
};
} // namespace

TEST_F (ToolbarBinding, TheItemsOfTheBarAreAllThere)
{
    openStill();
    for (auto* item : { items().temperatureSlider, items().scaleCombo, items().keyCombo, items().transposeCombo,
                        items().rootKeyCombo, items().speedCombo, items().swingSlider, items().phraseList,
                        items().phraseTargetToggle })
        ASSERT_NE (item, nullptr);
    ASSERT_NE (items().keyboardButton, nullptr);
    ASSERT_NE (dynamic_cast<Gui::SpeedToolbarComboBox*> (items().speedCombo), nullptr);
    ASSERT_NE (dynamic_cast<Gui::SwingToolbarSlider*> (items().swingSlider), nullptr);
}

TEST_F (ToolbarBinding, TheRhythmViewDisablesTheMelodicItemsAndRebindsSpeedAndSwing)
{
    openStill();
    showPart (0, 0);
    tick();
    ASSERT_TRUE (enabledWithControl (items().temperatureSlider));

    showPart (1, 0);
    tick();
    for (juce::Component* item : { (juce::Component*) items().temperatureSlider, (juce::Component*) items().phraseList,
                                   (juce::Component*) items().phraseTargetToggle, (juce::Component*) items().rootKeyCombo,
                                   (juce::Component*) items().scaleCombo, (juce::Component*) items().keyCombo,
                                   (juce::Component*) items().transposeCombo })
        EXPECT_TRUE (disabledWithControl (item)) << item->getName();
    for (auto* button : { items().previousPhraseButton, items().nextPhraseButton })
        if (button != nullptr)
            EXPECT_FALSE (button->isEnabled());

    EXPECT_TRUE (enabledWithControl (items().swingSlider));
    EXPECT_TRUE (swing().rhythmFlag);
    EXPECT_EQ (swing().slider.getTitle(), "Rhythm swing");
    EXPECT_TRUE (swing().slider.getTooltip().startsWith ("Rhythm swing\n50% straight"));

    EXPECT_EQ (speed().boundMode, 1);
    EXPECT_EQ (speed().parameterId, "RHYTHM:SPEED");
    EXPECT_EQ (speed().combo.getTitle(), "Rhythm speed");
    EXPECT_EQ (speed().combo.getTooltip(), "Rhythm Speed");
    EXPECT_GT (nonEmptyChoices ("RHYTHM:SPEED"), 0);
    EXPECT_EQ (speed().combo.getNumItems(), nonEmptyChoices ("RHYTHM:SPEED"));
    EXPECT_NE (speed().attachment, nullptr);

    // Back to the melodic part: everything comes back, bound to the melodic parameters.
    showPart (0, 0);
    tick();
    EXPECT_TRUE (enabledWithControl (items().temperatureSlider));
    EXPECT_TRUE (enabledWithControl (items().keyCombo));
    EXPECT_FALSE (swing().rhythmFlag);
    EXPECT_EQ (swing().slider.getTitle(), "Melodic swing");
    EXPECT_EQ (speed().parameterId, "SPEED");
    EXPECT_EQ (speed().combo.getTitle(), "Melodic speed");
    EXPECT_EQ (speed().combo.getTooltip(), "Melodic Speed");

    // Without a phrase the favourite item stays disabled in the melodic view too.
    ASSERT_NE (engine.patternManager, nullptr);
    engine.patternManager->setCurrentName ({}, nullptr);
    showPart (1, 0);
    tick();
    showPart (0, 0);
    tick();
    ASSERT_NE (items().favouriteButton, nullptr);
    EXPECT_FALSE (items().favouriteButton->isEnabled()) << "nothing to favour without a phrase";
}

TEST_F (ToolbarBinding, TheChordViewRetargetsScaleAndKeyAndDisablesSwing)
{
    openStill();
    showPart (0, 1);
    tick();
    EXPECT_EQ (scale().parameterId, "CHORD:SCALE");
    EXPECT_EQ (key().parameterId, "CHORD:KEY");
    EXPECT_TRUE (enabledWithControl (items().scaleCombo));
    EXPECT_TRUE (enabledWithControl (items().keyCombo));
    EXPECT_TRUE (disabledWithControl (items().swingSlider));
    EXPECT_TRUE (disabledWithControl (items().temperatureSlider));
    EXPECT_EQ (speed().boundMode, 2);
    EXPECT_EQ (speed().parameterId, "CHORD:SPEED");
    EXPECT_EQ (speed().combo.getTitle(), "Chord speed");
    EXPECT_EQ (speed().combo.getNumItems(), nonEmptyChoices ("CHORD:SPEED"));
    EXPECT_EQ (holdsOf (swing().slider), "no chord swing");

    showPart (0, 0);
    tick();
    EXPECT_EQ (scale().parameterId, "SCALE:MODE");
    EXPECT_EQ (key().parameterId, "SCALE:KEY");
}

TEST_F (ToolbarBinding, TheAutomationLanesAloneRebindWithoutNewAttachments)
{
    openStill();
    showPart (1, 0);
    tick();
    const auto* speedAttachment = speed().attachment.get();
    const auto* swingAttachment = swing().attachment.get();
    ASSERT_NE (speedAttachment, nullptr);
    ASSERT_NE (swingAttachment, nullptr);

    const int automation = value (views().showAutomation_);
    engine.state.setProperty ("showAutomation", automation != 0 ? 0 : 1, nullptr);
    ASSERT_NE (value (views().showAutomation_), automation);
    EXPECT_TRUE (editor->bindBottomToolbarToView()) << "the automation view is one of the bound flags";
    EXPECT_EQ (speed().attachment.get(), speedAttachment);
    EXPECT_EQ (swing().attachment.get(), swingAttachment);
    EXPECT_FALSE (editor->bindBottomToolbarToView()) << "nothing changed since";
}

TEST_F (ToolbarBinding, TheKeyboardButtonSaysWhetherTheKeyboardIsHiddenShownOrParked)
{
    openStill();
    auto& button = *items().keyboardButton;
    struct Case
    {
        int shown;
        bool parked;
        const char* tooltip;
        const char* hold;
    };
    const Case cases[] = {
        { 0, false, "Keyboard\nShow the keyboard", "hidden" },
        { 0, true, "Keyboard\nShow the keyboard", "hidden" },
        { 1, false, "Keyboard\nHide the keyboard", "shown" },
        { 1, true, "Keyboard\nParked: the window is too short. Press to bring it back now.", "parked" },
    };
    for (const auto& c : cases)
    {
        engine.state.setProperty ("showKeyboard", c.shown, nullptr);
        editor->keyboardParked = c.parked;
        editor->refreshKeyboardButtonTexts();
        EXPECT_EQ (button.juce::ToolbarButton::getTooltip(), c.tooltip);
        EXPECT_EQ (holdsOf (button), c.hold);
    }
}

TEST_F (ToolbarBinding, AShortWindowParksTheKeyboardAndTheButtonSaysSoOnTheNextTick)
{
    openStill();
    engine.state.setProperty ("showKeyboard", 1, nullptr);
    editor->setSize (1140, 520);
    tick();
    ASSERT_FALSE (editor->keyboardParked);
    EXPECT_EQ (holdsOf (*items().keyboardButton), "shown");

    editor->setSize (1140, OstrelEditor::minimumHeight);
    ASSERT_TRUE (editor->keyboardParked) << "332 px leave no room for the keyboard";
    tick();
    EXPECT_TRUE (items().keyboardButton->juce::ToolbarButton::getTooltip().startsWith ("Keyboard\nParked"));
    EXPECT_EQ (holdsOf (*items().keyboardButton), "parked");
}

//==============================================================================
namespace
{
struct DieRipple : ToolbarBinding
{
    void freshUser() { settings().setValue (ostrel::settings::showDieThrown.name, false); }

    /** The die shows when the trained model is bundled and the tick hides it otherwise; the
        pictures want it either way. Returns its area in the editor. */
    juce::Rectangle<int> showDie()
    {
        auto* die = items().generateDie;
        if (die == nullptr)
            return {};
        die->hidden = false;
        die->setVisible (true);
        editor->bottomToolbar.resized();
        return editor->getLocalArea (die, die->getLocalBounds());
    }
    bool thrownInSettings() { return settings().getBoolValue (ostrel::settings::showDieThrown.name, false); }
};
} // namespace

TEST_F (DieRipple, AFreshUserSeesAHeartbeatOfOnePointFiveSeconds)
{
    freshUser();
    openStill();
    struct Case
    {
        int tick;
        float progress;
        float alpha;
    };
    // phase = (tick mod 90) / 90; progress = phase / 0.55 below 0.55, else 1; alpha = (1 - progress)^2 * 0.9.
    const Case cases[] = {
        { 1, 0.0202020f, 0.8640f },  // phase 1/90
        { 9, 0.1818182f, 0.6025f },  // phase 0.1
        { 42, 0.8484848f, 0.02066f }, // last tick above 0.02
        { 43, 0.8686869f, 0.01552f },
        { 49, 0.9898990f, 0.0000918f },
        { 50, 1.0f, 0.0f },           // phase 0.5556: nothing shows for the rest of the cycle
        { 89, 1.0f, 0.0f },
        { 90, 0.0f, 0.9f },           // a new ring starts at the die
        { 99, 0.1818182f, 0.6025f },
    };
    int at = 0;
    for (const auto& c : cases)
    {
        tick (c.tick - at);
        at = c.tick;
        EXPECT_NEAR (editor->dieRippleProgress, c.progress, 1.0e-5f) << "tick " << c.tick;
        EXPECT_NEAR (OstrelEditor::dieRippleAlpha (editor->dieRippleProgress), c.alpha, 1.0e-4f) << "tick " << c.tick;
    }
}

// The ring grows out of the whole die item, caption included, in the die's colour made paler,
// and stays inside the window at its bottom edge.
TEST_F (DieRipple, TheRingLeavesTheDieAndItsCaptionClearAndStaysInTheWindow)
{
    freshUser();
    openStill();
    editor->setSize (OstrelEditor::defaultWidth, OstrelEditor::defaultHeight);
    ASSERT_NE (items().generateDie, nullptr);

    tick (50); // a cycle's quiet part: no ring
    ASSERT_EQ (editor->dieRippleProgress, 1.0f);
    const auto area = showDie();
    ASSERT_FALSE (area.isEmpty());
    const auto quiet = gallery::renderComponent (*editor, 1.0f);
    tick (49); // tick 99: progress 0.18, alpha 0.6
    ASSERT_NEAR (editor->dieRippleProgress, 0.1818182f, 1.0e-5f);
    ASSERT_EQ (showDie(), area);
    const auto ringed = gallery::renderComponent (*editor, 1.0f);
    {
        const auto file = gallery::sheetFolder().getChildFile ("editor-die-ripple-edge.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (ringed, out);
    }

    int changedInside = 0, changedBottomRows = 0, changed = 0;
    for (int y = 0; y < ringed.getHeight(); ++y)
        for (int x = 0; x < ringed.getWidth(); ++x)
            if (ringed.getPixelAt (x, y) != quiet.getPixelAt (x, y))
            {
                ++changed;
                changedInside += area.contains (x, y) ? 1 : 0;
                changedBottomRows += y >= ringed.getHeight() - 3 ? 1 : 0;
            }
    EXPECT_GT (changed, 50) << "the ring shows";
    EXPECT_EQ (changedInside, 0) << "nothing is drawn over the die or its caption";
    EXPECT_GT (changedBottomRows, 0) << "the ring's lower edge lies inside the window";

    // Grow = 56 x 0.1818 + 2 = 12.2 px on every side: the ring's top crosses the die's centre
    // line 12 px above the item.
    const int x = area.getCentreX();
    int top = -1;
    for (int y = 0; y < area.getY() && top < 0; ++y)
        if (ringed.getPixelAt (x, y) != quiet.getPixelAt (x, y))
            top = y;
    EXPECT_NEAR (top, area.getY() - 12.2f - 1.25f, 2.0f);
}

TEST_F (DieRipple, AThrownDieNeverRipples)
{
    settings().setValue (ostrel::settings::showDieThrown.name, true);
    openStill();
    tick (90);
    EXPECT_EQ (editor->dieRippleProgress, -1.0f);
}

TEST_F (DieRipple, AGenerationStopsTheRippleWithinSixTicksAndIsRemembered)
{
    freshUser();
    openStill();
    tick (6); // the first watch takes the baseline
    ASSERT_GE (editor->dieRippleProgress, 0.0f);

    ++engine.originLedger.counts[2]; // a part written from a style
    tick (5);
    EXPECT_FALSE (thrownInSettings()) << "watched on every sixth tick only";
    tick();
    EXPECT_TRUE (thrownInSettings());
    tick();
    EXPECT_EQ (editor->dieRippleProgress, -1.0f);

    // A new editor starts without a ripple.
    editor.reset();
    openStill();
    tick (10);
    EXPECT_EQ (editor->dieRippleProgress, -1.0f);
}

TEST_F (DieRipple, OnlyWhatAStyleAModelOrAnImportWroteCountsAsAThrow)
{
    // The origin kinds by number: hand, knob, style, trained, model, paste, undo, redo, import.
    const bool throws[] = { false, false, true, true, true, false, false, false, true };
    for (int kind = 0; kind < (int) std::size (throws); ++kind)
    {
        freshUser();
        openStill();
        tick (6); // the first watch takes the baseline
        ++engine.originLedger.counts[(size_t) kind];
        tick (6);
        EXPECT_EQ (thrownInSettings(), throws[kind]) << "origin kind " << kind;
        tick();
        EXPECT_EQ (editor->dieRippleProgress >= 0.0f, ! throws[kind]) << "origin kind " << kind;
        --engine.originLedger.counts[(size_t) kind];
        editor.reset();
    }
}

TEST_F (DieRipple, TheRingIsTheDiesColourHalfWayToWhite)
{
    freshUser();
    openStill();
    editor->setSize (OstrelEditor::defaultWidth, OstrelEditor::defaultHeight);
    tick (90); // tick 90: a new ring at the die, alpha 0.9, grown 2 px
    ASSERT_EQ (editor->dieRippleProgress, 0.0f);
    const auto area = showDie();
    ASSERT_FALSE (area.isEmpty());

    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        editor->paintDieRipple (g);
    }
    // Straight above the die's centre, the ring's outline lies 2 px above the item.
    const auto die = juce::Colour (items().dieColours().first);
    const auto expected = die.interpolatedWith (juce::Colours::white, 0.5f);
    juce::Colour brightest;
    for (int y = area.getY() - 6; y < area.getY(); ++y)
        if (const auto c = image.getPixelAt (area.getCentreX(), y); c.getBrightness() > brightest.getBrightness())
            brightest = c;
    // Drawn at 0.9 over black: each channel is 0.9 of the pale colour's, within the edge's smoothing.
    EXPECT_NEAR (brightest.getRed(), expected.getRed() * 0.9f, 24) << brightest.toDisplayString (false);
    EXPECT_NEAR (brightest.getGreen(), expected.getGreen() * 0.9f, 24) << brightest.toDisplayString (false);
    EXPECT_NEAR (brightest.getBlue(), expected.getBlue() * 0.9f, 24) << brightest.toDisplayString (false);
}

TEST_F (DieRipple, APresetLoadCountsAsAThrowAndAHandEditDoesNot)
{
    freshUser();
    openStill();
    tick (6);

    engine.state.setProperty ("dieRippleProbe", 1, nullptr);
    tick (6);
    EXPECT_FALSE (thrownInSettings()) << "an edit by hand is no throw";
    EXPECT_GE (editor->dieRippleProgress, 0.0f);

    {
        const ostrel::EditSourceScope scope (engine, "preset", "Low Tide");
        engine.state.setProperty ("dieRippleProbe", 2, nullptr);
    }
    tick (6);
    EXPECT_TRUE (thrownInSettings());
}

TEST_F (DieRipple, TheBondBandAndTheTourShowNoRipple)
{
    freshUser();
    openStill();
    tick (9);
    ASSERT_GT (editor->dieRippleProgress, 0.0f);
    // The band's own switch is the bond's business; the ripple step alone is run here.
    editor->bondBandShown = true;
    ++editor->refreshTicks;
    editor->advanceDieRipple();
    EXPECT_EQ (editor->dieRippleProgress, -1.0f);
    editor->bondBandShown = false;
    ++editor->refreshTicks;
    editor->advanceDieRipple();
    EXPECT_GT (editor->dieRippleProgress, 0.0f);
}

//==============================================================================
TEST_F (ToolbarBinding, TheLogoTakesItsEdgeEveryFifteenthTickAndItsFitEveryThirtieth)
{
    openStill();
    auto* logo = editor->topToolbarFactory.logoButton;
    ASSERT_NE (logo, nullptr);
    logo->recolourTicks = logo->refitTicks = 0;

    bool follower = true;
    logo->isBondFollower = [&follower] { return follower; };
    logo->shownAsFollower = false;
    tick (14);
    EXPECT_FALSE (logo->shownAsFollower);
    tick();
    EXPECT_TRUE (logo->shownAsFollower) << "the fifteenth tick recolours the mark";

    logo->displayScaleOverride = 2.0f;
    const float before = logo->pixelScale;
    ASSERT_NE (before, 2.0f);
    tick (14); // 29 ticks
    EXPECT_EQ (logo->pixelScale, before);
    tick();
    EXPECT_FLOAT_EQ (logo->pixelScale, 2.0f) << "the thirtieth tick refits the mark";

    follower = false;
    tick (15);
    EXPECT_FALSE (logo->shownAsFollower);
}

TEST_F (ToolbarBinding, OutsideABondTheFlowStripHasNoRoleAndTheFullMask)
{
    openStill();
    editor->flowStrip.bondRole = 3;
    editor->flowStrip.emitMask = 5;
    tick();
    EXPECT_EQ (editor->flowStrip.bondRole, 0);
    EXPECT_EQ (editor->flowStrip.emitMask, ~std::uint64_t (0));
}

TEST_F (DieRipple, TheRingIsDrawnAroundTheDieAndNowhereElse)
{
    freshUser();
    openStill();
    editor->setSize (OstrelEditor::defaultWidth, OstrelEditor::defaultHeight);
    auto* die = items().generateDie;
    ASSERT_NE (die, nullptr);

    tick (9); // progress 0.18, alpha 0.60
    ASSERT_NEAR (editor->dieRippleProgress, 0.1818182f, 1.0e-5f);
    ASSERT_FALSE (showDie().isEmpty());
    const auto withRing = gallery::renderComponent (*editor, 1.0f);
    {
        juce::FileOutputStream out (gallery::sheetFolder().getChildFile ("editor-die-ripple.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (withRing, out);
    }
    editor->dieRippleProgress = -1.0f;
    const auto without = gallery::renderComponent (*editor, 1.0f);

    const auto reach = editor->getLocalArea (die, die->getLocalBounds()).expanded (60);
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < withRing.getHeight(); ++y)
        for (int x = 0; x < withRing.getWidth(); ++x)
            if (withRing.getPixelAt (x, y) != without.getPixelAt (x, y))
                ++(reach.contains (x, y) ? changedInside : changedOutside);
    EXPECT_GT (changedInside, 100) << "a ring of 2.5 px some 12 px around the die";
    EXPECT_EQ (changedOutside, 0);
}

//==============================================================================
namespace
{
struct GridRefresh : ToolbarBinding
{
    /** Moves a parameter as a plug-in wrapper does for a host's automation: the value, then
        its listeners; the state tree follows later. */
    void automate (const char* id, float normalised)
    {
        auto* parameter = engine.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValue (normalised);
        parameter->sendValueChangedMessageToListeners (normalised);
    }
};
} // namespace

TEST_F (GridRefresh, AStillGridIsNotRepaintedAndHostAutomationRepaintsItInFull)
{
    openStill();
    engine.playing.store (false);
    tick (3);
    const int settled = editor->fullGridRepaints;
    tick (30);
    EXPECT_EQ (editor->fullGridRepaints, settled) << "stopped with nothing changing: no repaint";
    ASSERT_GT (editor->gridWatchedParameters.size(), 10u);

    for (const char* id : { "NOTE:LENGTH", "RHYTHM:L3:ACCENT:REPEATS" })
    {
        auto* parameter = engine.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        const int before = editor->fullGridRepaints;
        automate (id, parameter->getValue() > 0.5f ? 0.1f : 0.9f);
        tick();
        EXPECT_EQ (editor->fullGridRepaints, before + 1) << id << ": on the next tick";
        // The value reaches the state tree a little later, which is one more change.
        tick (10);
        const int after = editor->fullGridRepaints;
        tick (30);
        EXPECT_EQ (editor->fullGridRepaints, after) << id << ": then still again";
    }
}

TEST_F (GridRefresh, AWatchedValueThatMovesWithoutAnyMessageStillRepaintsTheGrid)
{
    openStill();
    tick (3);
    // Only the value moves: no listener, no tree write, as a value read by the audio thread.
    auto* raw = engine.apvts.getRawParameterValue ("RHYTHM:L3:ACCENT:REPEATS");
    ASSERT_NE (raw, nullptr);
    const int before = editor->fullGridRepaints;
    raw->store (raw->load() + 1.0f);
    tick();
    EXPECT_EQ (editor->fullGridRepaints, before + 1);
    tick (3);
    EXPECT_EQ (editor->fullGridRepaints, before + 1);
}

TEST_F (GridRefresh, AChordRuleOrAnotherViewRepaintsTheGridInFull)
{
    openStill();
    tick (3);
    int before = editor->fullGridRepaints;
    engine.chordRuleActive.store (1);
    engine.chordRuleKind.store (2);
    tick();
    EXPECT_EQ (editor->fullGridRepaints, before + 1);

    before = editor->fullGridRepaints;
    engine.state.setProperty ("showRhythm", 1, nullptr);
    tick();
    EXPECT_GT (editor->fullGridRepaints, before);
}

// Each value that the grid's picture depends on, moved alone with no tree event where it can
// be: the field takes the change, the grid is repainted in full once, then never again while it
// holds.
TEST_F (GridRefresh, EachFieldOfTheFrameRepaintsTheGridOnceWhenItMoves)
{
    openStill();
    engine.playing.store (false);
    tick (3);
    ASSERT_NE (engine.variants, nullptr);
    auto* file = engine.globalSettings.getUserSettings();
    ASSERT_NE (file, nullptr);
    file->setValue (ostrel::settings::rhythmTrainset.name, "A");
    tick();

    using Frame = OstrelEditor::GridFrame;
    const struct
    {
        const char* name;
        std::function<void()> change;
        std::function<bool (const Frame&, const Frame&)> fieldMoved;
    } cases[] {
        { "fill", [&] { engine.trigConditions.fill.store (! engine.trigConditions.fill.load()); },
          [] (const Frame& a, const Frame& b) { return a.fill != b.fill; } },
        { "variant queued", [&] { engine.variants->pendingSlot.store (5); },
          [] (const Frame& a, const Frame& b) { return a.variantQueued != b.variantQueued; } },
        { "variant taken", [&] { engine.variants->pendingSlot.store (Service::VariantManager::noSlot); },
          [] (const Frame& a, const Frame& b) { return a.variantQueued != b.variantQueued; } },
        { "snapshot", [&] { ASSERT_TRUE (engine.publishEngineSnapshot_ (false)); },
          [] (const Frame& a, const Frame& b) { return a.snapshot != b.snapshot; } },
        { "trainset", [&] { file->setValue (ostrel::settings::rhythmTrainset.name, "C"); },
          [] (const Frame& a, const Frame& b) { return a.trainsetHash != b.trainsetHash; } },
        { "macro", [&] { engine.macroValues[3].value = ostrel::loadCached (engine.macroValues[3].value) > 0.5f ? 0.2f : 0.8f; },
          [] (const Frame& a, const Frame& b) { return a.macroHash != b.macroHash; } },
        { "macro range", [&] { engine.macroValues[7].max = 0.5f; },
          [] (const Frame& a, const Frame& b) { return a.macroHash != b.macroHash; } },
        { "ruling scale", [&] { engine.chordRuleActive.store (1); engine.chordRuleKind.store (1); engine.chordRuleScaleHash.store (0x1235u); },
          [] (const Frame& a, const Frame& b) { return a.chordRuleHash != b.chordRuleHash; } },
        { "another ruling scale", [&] { engine.chordRuleScaleHash.store (0x8871u); },
          [] (const Frame& a, const Frame& b) { return a.chordRuleHash != b.chordRuleHash; } },
    };
    for (const auto& c : cases)
    {
        const auto before = editor->currentGridFrame();
        const int repaints = editor->fullGridRepaints;
        c.change();
        EXPECT_TRUE (c.fieldMoved (before, editor->currentGridFrame())) << c.name;
        tick();
        EXPECT_EQ (editor->fullGridRepaints, repaints + 1) << c.name << ": on the next tick";
        tick (10);
        EXPECT_EQ (editor->fullGridRepaints, repaints + 1) << c.name << ": then still again";
    }
}

TEST_F (ToolbarBinding, ANewPhraseNameReachesThePhraseItemThroughTheTree)
{
    openStill();
    auto* list = dynamic_cast<Gui::PatternListToolbarComboBox*> (items().phraseList);
    ASSERT_NE (list, nullptr);
    engine.patternTarget = 0;
    engine.patternManager->setCurrentName ("Low Tide", nullptr);
    EXPECT_EQ (list->button.getButtonText(), "Low Tide");
    engine.patternManager->setCurrentName ("Spring Walk", nullptr);
    EXPECT_EQ (list->button.getButtonText(), "Spring Walk");
}
