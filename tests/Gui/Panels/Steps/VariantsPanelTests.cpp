// The variants panel: what its buttons show after a refresh, the shown bank, clearing and copying
// slots, drops of one pad on another, the pad menus and the layout. Expected values are worked
// by hand from the panel's rules.

#include "GuiTestRuntime.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Panels/Steps/VariantsPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Gui::VariantsPanel;

TEST (VariantsPanelRules, BankLettersAndBlink)
{
    const struct
    {
        const char* text;
        int bank;
    } cases[] = { { "A", 0 }, { "h", 7 }, { " C ", 2 }, { "I", -1 }, { "AB", -1 }, { "", -1 }, { "1", -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (VariantsPanel::bankIndex (c.text), c.bank) << c.text;

    EXPECT_TRUE (VariantsPanel::blinkPhase (0));
    EXPECT_TRUE (VariantsPanel::blinkPhase (199));
    EXPECT_FALSE (VariantsPanel::blinkPhase (200));
    EXPECT_FALSE (VariantsPanel::blinkPhase (399));
    EXPECT_TRUE (VariantsPanel::blinkPhase (400));
}

struct VariantsPanelTest : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;

    juce::ValueTree variants() { return engine.state.getChildWithName ("variants"); }

    /** Gives a slot a stored pattern with one child (and a property, to see it cleared). */
    void store (const juce::String& label)
    {
        auto v = variants();
        if (! v.isValid())
        {
            v = juce::ValueTree ("variants");
            engine.state.appendChild (v, nullptr);
        }
        auto slot = v.getOrCreateChildWithName ("variant:" + label, nullptr);
        slot.setProperty ("mark", label, nullptr);
        slot.appendChild (juce::ValueTree ("melodic"), nullptr);
        engine.variants->refreshSlots();
    }

    static juce::String holds (const juce::Component& c) { return c.getProperties()["ostrelHolds"].toString(); }

    static bool hasContent (const VariantsPanel::VariantButton& b) { return b.hasContent(); }
};

TEST_F (VariantsPanelTest, FreshStateShowsBankAWithAnEmptyCurrentPad)
{
    engine.state.removeChild (variants(), nullptr);
    VariantsPanel panel (engine);

    ASSERT_TRUE (variants().isValid()) << "the refresh creates the child";
    EXPECT_EQ (panel.getName(), "VariantsPanel");
    ASSERT_EQ (panel.bankButtons.size(), 8);
    ASSERT_EQ (panel.patternButtons.size(), 16);

    auto& a = *panel.bankButtons[0];
    EXPECT_TRUE (a.isCurrent);
    EXPECT_TRUE (a.shown);
    EXPECT_FALSE (a.hasPatterns);
    EXPECT_EQ (a.getDescription(), "Shown bank");
    EXPECT_EQ (a.getTooltip(), "Bank A");
    EXPECT_EQ (holds (a), "the current pattern's bank\nshown below");

    auto& c = *panel.bankButtons[2];
    EXPECT_FALSE (c.shown);
    EXPECT_EQ (c.getTooltip(), "Bank C\nShow its patterns");
    EXPECT_EQ (c.getDescription(), "Empty bank");
    EXPECT_EQ (holds (c), "empty");

    auto& a01 = *panel.patternButtons[0];
    EXPECT_EQ (a01.getButtonText(), "A01");
    EXPECT_TRUE (a01.isCurrent);
    EXPECT_FALSE (hasContent (a01)) << "no stored copy yet";
    EXPECT_EQ (holds (a01), "current");
    EXPECT_EQ (panel.patternButtons[15]->getButtonText(), "A16");
    EXPECT_EQ (holds (*panel.patternButtons[4]), "empty");
    EXPECT_FALSE (panel.isTimerRunning());

    // Every button is a pointing hand; the bank buttons keep the first look's empty fill.
    for (auto* list : { &panel.bankButtons, &panel.patternButtons })
        for (auto* button : *list)
            EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor))
                << button->getButtonText();
    EXPECT_EQ (c.findColour (juce::TextButton::buttonColourId).getARGB(), 0x00FFFFFFu);
}

TEST_F (VariantsPanelTest, StoredQueuedAndCurrentMarks)
{
    store ("A03");
    store ("C02");
    VariantsPanel panel (engine);

    EXPECT_TRUE (hasContent (*panel.patternButtons[2]));
    EXPECT_EQ (panel.patternButtons[2]->findColour (juce::TextButton::buttonColourId).getARGB(), 0xFFFFB000u);
    EXPECT_EQ (holds (*panel.patternButtons[2]), "has content");
    EXPECT_TRUE (panel.bankButtons[0]->hasPatterns);
    EXPECT_TRUE (panel.bankButtons[2]->hasPatterns);
    EXPECT_EQ (holds (*panel.bankButtons[2]), "has patterns");
    EXPECT_FALSE (panel.bankButtons[1]->hasPatterns);

    // A future in another bank: that bank blinks, and no pad of the shown bank.
    variants().setProperty ("future", "C02", nullptr);
    panel.refresh();
    EXPECT_TRUE (panel.bankButtons[2]->queued);
    EXPECT_FALSE (panel.bankButtons[0]->queued);
    for (auto* pad : panel.patternButtons)
        EXPECT_FALSE (pad->queued) << pad->getButtonText();
    EXPECT_TRUE (panel.isTimerRunning());

    // A future in the current bank: its pad blinks, no bank does.
    variants().setProperty ("future", "A03", nullptr);
    panel.refresh();
    EXPECT_TRUE (panel.patternButtons[2]->queued);
    EXPECT_EQ (holds (*panel.patternButtons[2]), "queued - switches at the next pass");
    for (auto* bank : panel.bankButtons)
        EXPECT_FALSE (bank->queued) << bank->getButtonText();

    // A future equal to the current one, empty or no label queues nothing and stops the blink.
    for (const char* future : { "A01", "", "Z99" })
    {
        variants().setProperty ("future", future, nullptr);
        panel.refresh();
        for (auto* list : { &panel.bankButtons, &panel.patternButtons })
            for (auto* b : *list)
                EXPECT_FALSE (b->queued) << future << " " << b->getButtonText();
        EXPECT_FALSE (panel.isTimerRunning()) << future;
    }

    // A slot tree without children is empty.
    variants().getOrCreateChildWithName ("variant:B01", nullptr);
    panel.refresh();
    EXPECT_FALSE (panel.bankButtons[1]->hasPatterns);
}

TEST_F (VariantsPanelTest, ABankIsMarkedByTheSixteenSlotsItHoldsAndNoOthers)
{
    // One stored slot at a time, at each end of a bank: bank b holds slots 16 b to 16 b + 15, so
    // A16 and B01 sit side by side in different banks.
    const struct
    {
        const char* label;
        int bank;
    } cases[] = { { "A01", 0 }, { "A16", 0 }, { "B01", 1 }, { "B16", 1 }, { "D09", 3 }, { "G16", 6 }, { "H01", 7 }, { "H16", 7 } };
    for (const auto& c : cases)
    {
        engine.state.removeChild (variants(), nullptr);
        store (c.label);
        VariantsPanel panel (engine);
        for (int b = 0; b < 8; ++b)
        {
            const bool marked = b == c.bank;
            EXPECT_EQ (panel.bankButtons[b]->hasPatterns, marked) << c.label << " bank " << b;
            if (b != 0) // bank A is the current one, which its text says first
                EXPECT_EQ (holds (*panel.bankButtons[b]), juce::String (marked ? "has patterns" : "empty")) << c.label << " bank " << b;
        }
    }
}

TEST_F (VariantsPanelTest, ShowingABankPinsItAndTheCurrentBankFollows)
{
    store ("C05");
    VariantsPanel panel (engine);
    engine.viewsDirty_.store (0);

    panel.showBank (2);
    EXPECT_EQ (engine.variants->viewedBank.load(), 2);
    EXPECT_EQ (engine.viewsDirty_.load(), 1);
    EXPECT_EQ (panel.shownBank(), 2);
    EXPECT_EQ (panel.patternButtons[0]->getButtonText(), "C01");
    EXPECT_TRUE (hasContent (*panel.patternButtons[4]));
    EXPECT_TRUE (panel.bankButtons[2]->shown);
    EXPECT_FALSE (panel.bankButtons[0]->shown);

    // The same bank again changes nothing that others show.
    engine.viewsDirty_.store (0);
    panel.showBank (2);
    EXPECT_EQ (engine.viewsDirty_.load(), 0);

    // The current pattern's bank goes back to following it.
    panel.showBank (0);
    EXPECT_EQ (engine.variants->viewedBank.load(), -1);
    EXPECT_EQ (panel.patternButtons[0]->getButtonText(), "A01");

    // No bank: nothing.
    panel.showBank (8);
    panel.showBank (-1);
    EXPECT_EQ (engine.variants->viewedBank.load(), -1);
}

TEST_F (VariantsPanelTest, ClearingEmptiesTheSlotAndKeepsItsTree)
{
    store ("A05");
    VariantsPanel panel (engine);
    int messages = 0;
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& count) : n (count) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (messages);
    panel.addChangeListener (&counter);

    panel.clearVariant ("a05"); // lower case names the same slot
    const auto slot = variants().getChildWithName ("variant:A05");
    ASSERT_TRUE (slot.isValid());
    EXPECT_EQ (slot.getNumChildren(), 0);
    EXPECT_EQ (slot.getNumProperties(), 0);
    EXPECT_FALSE (hasContent (*panel.patternButtons[4]));
    EXPECT_EQ (engine.undoManager.getUndoDescription().upToFirstOccurrenceOf ("|", false, false), "variant-clear");

    engine.undoManager.undo();
    EXPECT_EQ (variants().getChildWithName ("variant:A05").getNumChildren(), 1);

    // A label without a slot opens the step and changes nothing.
    panel.clearVariant ("nothing");
    guitest::pumpAll();
    EXPECT_GE (messages, 1);
    panel.removeChangeListener (&counter);
}

TEST_F (VariantsPanelTest, DropsCopyClearOrDoNothing)
{
    engine.state.removeChild (variants(), nullptr); // the live A01 without a stored copy
    store ("A03");
    store ("A06");
    VariantsPanel panel (engine);
    panel.setBounds (0, 0, 162, 242);
    auto& a01 = *panel.patternButtons[0]; // current, no stored copy
    auto& a02 = *panel.patternButtons[1]; // empty
    auto& a03 = *panel.patternButtons[2]; // content
    auto& a06 = *panel.patternButtons[5]; // content

    const auto drop = [&] (VariantsPanel::VariantButton& source, VariantsPanel::VariantButton& target)
    {
        const juce::DragAndDropTarget::SourceDetails details ("variant", &source, {});
        target.itemDragEnter (details);
        const bool lit = target.dropHighlight;
        target.itemDropped (details);
        EXPECT_FALSE (target.dropHighlight);
        return lit;
    };

    // Without a drag of this panel nothing is interesting and nothing happens.
    EXPECT_FALSE (a06.isInterestedInDragSource ({ "variant", &a02, {} }));
    drop (a02, a06);
    EXPECT_EQ (variants().getChildWithName ("variant:A06").getNumChildren(), 1);

    panel.dragging = true;
    EXPECT_TRUE (a06.isInterestedInDragSource ({ "variant", &a02, {} }));
    EXPECT_FALSE (panel.bankButtons[0]->isInterestedInDragSource ({ "variant", &a02, {} }));

    // An empty pad onto the current one, or the empty current one onto another: nothing.
    EXPECT_FALSE (drop (a02, a01));
    EXPECT_FALSE (drop (a01, a06));
    EXPECT_EQ (variants().getChildWithName ("variant:A06").getNumChildren(), 1);

    // An empty pad onto a pad with content that is not current clears it.
    EXPECT_TRUE (drop (a02, a06));
    EXPECT_EQ (variants().getChildWithName ("variant:A06").getNumChildren(), 0);

    // A pad with content onto another: the target gets a copy and, stopped, becomes current.
    EXPECT_TRUE (drop (a03, a06));
    EXPECT_EQ (variants().getChildWithName ("variant:A06").getNumChildren(), 1);
    guitest::pumpAll();
    EXPECT_EQ (variants()["current"].toString(), "A06");
}

TEST_F (VariantsPanelTest, APressReleasedOnItsPadQueuesWhilePlaying)
{
    store ("A03");
    VariantsPanel panel (engine);
    panel.dragging = true;
    engine.running.store (true);

    auto& a03 = *panel.patternButtons[2];
    a03.itemDropped ({ "variant", &a03, {} });
    EXPECT_EQ (variants()["future"].toString(), "A03");
    EXPECT_TRUE (a03.queued);
    EXPECT_EQ (holds (a03), "queued - switches at the next pass");
    EXPECT_EQ (variants()["current"].toString(), "A01") << "the switch waits for the pass";
    engine.running.store (false);
}

TEST_F (VariantsPanelTest, PadMenus)
{
    store ("A03");
    VariantsPanel panel (engine);

    const auto items = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            texts.add (item.isSeparator ? juce::String ("--") : item.text + (item.isEnabled ? "" : " (off)"));
        }
        return texts;
    };

    // The current pad: no switch item and no separator before "Clear".
    auto current = items (panel.buildVariantMenu ("A01", true, true, {}));
    EXPECT_EQ (current.joinIntoString ("|"), "Clear|Copy to|Move to");

    // An empty pad: "creates it", everything else off.
    auto empty = items (panel.buildVariantMenu ("A05", false, false, {}));
    EXPECT_EQ (empty.joinIntoString ("|"), "Switch to A05 (creates it)|--|Clear (off)|Copy to (off)|Move to (off)");

    // The targets: eight banks of sixteen, the pad's own label off.
    const auto menu = panel.buildVariantMenu ("A03", false, true, {});
    juce::PopupMenu::MenuItemIterator it (menu);
    const juce::PopupMenu* copyTo = nullptr;
    while (it.next())
        if (it.getItem().text == "Copy to")
            copyTo = it.getItem().subMenu.get();
    ASSERT_NE (copyTo, nullptr);
    const auto banks = items (*copyTo);
    EXPECT_EQ (banks.size(), 8);
    EXPECT_EQ (banks[7], "Bank H");
    juce::PopupMenu::MenuItemIterator bankA (*copyTo);
    ASSERT_TRUE (bankA.next());
    const auto slots = items (*bankA.getItem().subMenu);
    ASSERT_EQ (slots.size(), 16);
    EXPECT_EQ (slots[2], "A03 (off)");
    EXPECT_EQ (slots[15], "A16");
}

TEST_F (VariantsPanelTest, GridLayout)
{
    VariantsPanel panel (engine);
    // 162 x 242: columns (162 - 2) / 4 = 40, rows min((242 - 2) / 6, 40) = 40. Banks inset 6, pads 3.
    panel.setBounds (0, 0, 162, 242);
    EXPECT_EQ (panel.bankButtons[0]->getBounds(), juce::Rectangle<int> (6, 6, 28, 28));
    EXPECT_EQ (panel.bankButtons[5]->getBounds(), juce::Rectangle<int> (46, 46, 28, 28));
    EXPECT_EQ (panel.patternButtons[0]->getBounds(), juce::Rectangle<int> (3, 83, 34, 34));
    EXPECT_EQ (panel.patternButtons[15]->getBounds(), juce::Rectangle<int> (123, 203, 34, 34));

    // A flat panel: the rows shrink to the height, the columns keep the width.
    panel.setBounds (0, 0, 162, 62);
    EXPECT_EQ (panel.patternButtons[0]->getBounds(), juce::Rectangle<int> (3, 23, 34, 4));

    // Too small for anything: tracks of 0 px, and painting draws nothing and fails nothing.
    panel.setBounds (0, 0, 5, 7);
    juce::Image image (juce::Image::ARGB, 5, 7, true);
    juce::Graphics g (image);
    panel.paintEntireComponent (g, false);
}

TEST_F (VariantsPanelTest, PadsDrawTheirState)
{
    store ("A03");
    VariantsPanel panel (engine);
    panel.setBounds (0, 0, 162, 242);
    juce::Image image (juce::Image::ARGB, 162, 242, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        panel.paintEntireComponent (g, false);
    }
    // A pad with content is amber at 40 % over black near its lower edge (inside the circle,
    // clear of the gloss and the label): 0x66 of 0xFFB000 over black.
    const auto stored = image.getPixelAt (100, 114);
    EXPECT_NEAR (stored.getRed(), 0x66, 3);
    EXPECT_NEAR (stored.getGreen(), 0x46, 3);
    EXPECT_NEAR (stored.getBlue(), 0x00, 3);
    // An empty pad shows black inside its grey ring.
    const auto empty = image.getPixelAt (140, 114);
    EXPECT_EQ (empty.getARGB(), 0xFF000000u);
    // The shown bank's button is filled amber (its left middle, clear of the letter and of every
    // lighter highlight of the gloss; the gloss's own amber layer may round a channel by one)...
    const auto plain = image.getPixelAt (12, 20);
    EXPECT_EQ (plain.getAlpha(), 0xFF);
    EXPECT_EQ (plain.getRed(), 0xFF);
    EXPECT_NEAR (plain.getGreen(), 0xB0, 1);
    EXPECT_EQ (plain.getBlue(), 0x00);
    // ...under the cell gloss, which lightens its lower part: amber brighter by 0.3 (0xFFC23A)
    // at a fifth over amber, with the corner clear of the lightest spot.
    const auto gloss = image.getPixelAt (10, 28);
    EXPECT_EQ (gloss.getRed(), 0xFF);
    EXPECT_NEAR (gloss.getGreen(), 0xB0 + (0xC2 - 0xB0) / 5, 3);
    EXPECT_NEAR (gloss.getBlue(), 0x3A / 5, 3);
}
} // namespace

namespace
{
/** The action of the pattern menu's item at the path of texts ("Copy to", "Bank C", "C16"). */
std::function<void()> menuAction (const juce::PopupMenu& menu, std::initializer_list<const char*> path)
{
    const juce::PopupMenu* level = &menu;
    auto step = path.begin();
    while (step != path.end())
    {
        const juce::PopupMenu* next = nullptr;
        for (juce::PopupMenu::MenuItemIterator it (*level); it.next();)
            if (it.getItem().text == *step)
            {
                if (step + 1 == path.end())
                    return it.getItem().action;
                next = it.getItem().subMenu.get();
                break;
            }
        if (next == nullptr)
            return {};
        level = next;
        ++step;
    }
    return {};
}

juce::MouseEvent pressOn (juce::Component& c)
{
    const auto at = c.getLocalBounds().getCentre().toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST_F (VariantsPanelTest, ABankPressShowsItsSlotsAndAPadReachesItsOwnSlot)
{
    store ("C05");
    store ("F16");
    VariantsPanel panel (engine);
    panel.setBounds (0, 0, 162, 242);

    // Bank button b shows slots b x 16 + 1 to b x 16 + 16; pad i is the bank's slot i + 1.
    const struct
    {
        int bank, pad;
        const char* slot;
    } rows[] = { { 2, 4, "C05" }, { 5, 15, "F16" }, { 7, 0, "H01" }, { 0, 2, "A03" } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.slot);
        auto& bank = *panel.bankButtons[row.bank];
        bank.mouseDown (pressOn (bank));
        EXPECT_EQ (panel.shownBank(), row.bank);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (panel.patternButtons[i]->getButtonText(), ostrel::patternLabel (row.bank * 16 + i));

        // A press released on its own pad switches to its slot (stopped: at once).
        auto& pad = *panel.patternButtons[row.pad];
        panel.dragging = true;
        pad.itemDropped ({ "variant", &pad, {} });
        panel.dragging = false;
        guitest::pumpAll();
        EXPECT_EQ (variants()["current"].toString(), row.slot);
    }
}

TEST_F (VariantsPanelTest, CopyToKeepsTheSourceMoveToEmptiesItAndBothQueueTheTarget)
{
    store ("A03");
    VariantsPanel panel (engine);
    // While playing, the switch to the target waits for the pass, so the slots show what the
    // copy or the move did.
    engine.running.store (true);
    const auto slot = [this] (const char* label) { return variants().getChildWithName (juce::String ("variant:") + label); };

    // Copy: the target holds the source's pattern, the source keeps it.
    auto copy = menuAction (panel.buildVariantMenu ("A03", false, true, {}), { "Copy to", "Bank C", "C16" });
    ASSERT_TRUE (copy != nullptr);
    copy();
    EXPECT_EQ (slot ("C16").getNumChildren(), 1);
    EXPECT_EQ (slot ("C16")["mark"].toString(), "A03");
    EXPECT_EQ (slot ("A03").getNumChildren(), 1) << "a copy keeps its source";
    EXPECT_EQ (slot ("C15").getNumChildren(), 0) << "no neighbour is reached";
    EXPECT_EQ (slot ("D16").getNumChildren(), 0) << "no neighbour is reached";
    EXPECT_EQ (variants()["future"].toString(), "C16");

    // Move: the target holds it and the source is emptied.
    auto move = menuAction (panel.buildVariantMenu ("A03", false, true, {}), { "Move to", "Bank B", "B02" });
    ASSERT_TRUE (move != nullptr);
    move();
    EXPECT_EQ (slot ("B02").getNumChildren(), 1);
    EXPECT_EQ (slot ("B02")["mark"].toString(), "A03");
    EXPECT_EQ (slot ("A03").getNumChildren(), 0) << "a move empties its source";
    EXPECT_EQ (variants()["future"].toString(), "B02");

    // "Switch to" and "Clear" act on the pad's own slot.
    auto switchTo = menuAction (panel.buildVariantMenu ("C16", false, true, {}), { "Switch to C16" });
    ASSERT_TRUE (switchTo != nullptr);
    switchTo();
    EXPECT_EQ (variants()["future"].toString(), "C16");
    auto clear = menuAction (panel.buildVariantMenu ("B02", false, true, {}), { "Clear" });
    ASSERT_TRUE (clear != nullptr);
    clear();
    EXPECT_EQ (slot ("B02").getNumChildren(), 0);
    EXPECT_EQ (slot ("C16").getNumChildren(), 1);
    engine.running.store (false);
}
