// Every dialog that asks for text gives its field the keyboard when it shows; Return presses the
// dialog's default button and Escape cancels, with the keys sent through the editor's window as
// the windowing system sends them.

#include "EditorFixture.h"

#include "Gui/AlertWindow.h"
#include "Gui/Overlays/InScreenModal.h"
#include "Gui/Widgets/TextField.h"
#include "Platform/KeyboardFocus.h"
#include "Service/Bond/BondTestSupport.h"
#include "XlibKeyboardProbe.h"

using namespace editortest;

namespace
{
struct DialogFocus : EditorTest
{
    void openOnDesktop()
    {
        open();
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpAll();
    }

    ~DialogFocus() override
    {
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        pumpAll();
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();
    }

    static ostrel::AlertWindow* openAlert()
    {
        return dynamic_cast<ostrel::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    static juce::TextEditor* focusedField()
    {
        return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
    }

    void press (int keyCode)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleKeyPress (juce::KeyPress (keyCode));
        pumpAll();
    }
};

TEST_F (DialogFocus, SavePresetTakesATypedNameAndSavesOnReturn)
{
    openOnDesktop();
    editor->topToolbarFactory.showSavePresetDialog();
    pumpAll();
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    ASSERT_EQ (alert->getName(), "Save Preset");
    auto* field = focusedField();
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (alert->isParentOf (field));

    field->setHighlightedRegion ({ 0, field->getTotalNumChars() });
    const auto name = "Typed Right Away " + juce::Uuid().toString().substring (0, 8);
    field->insertTextAtCaret (name);
    press (juce::KeyPress::returnKey);
    // Return saved: the dialog is gone, and no "New Folder" asks for a name.
    EXPECT_EQ (openAlert(), nullptr);
    const juce::File root (editor->topToolbarFactory.presetRoot);
    EXPECT_FALSE (root.findChildFiles (juce::File::findFiles, true, name + "*").isEmpty()) << root.getFullPathName();
}

TEST_F (DialogFocus, SavePresetCancelsOnEscape)
{
    openOnDesktop();
    editor->topToolbarFactory.showSavePresetDialog();
    pumpAll();
    ASSERT_NE (openAlert(), nullptr);
    ASSERT_NE (focusedField(), nullptr);
    press (juce::KeyPress::escapeKey);
    EXPECT_EQ (openAlert(), nullptr);
}

TEST_F (DialogFocus, AnAlertsOwnFieldHasTheKeyboardAndReturnPressesOk)
{
    openOnDesktop();
    int result = -1;
    auto* alert = new ostrel::AlertWindow ("Name", {}, juce::MessageBoxIconType::NoIcon, editor.get());
    alert->addTextEditor ("name", "Offered", "Name");
    alert->addOkCancelButtons();
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([&result] (int r) { result = r; }), true);
    pumpAll();
    EXPECT_EQ (focusedField(), alert->getTextEditor ("name"));
    press (juce::KeyPress::returnKey);
    EXPECT_EQ (result, 1);
}

TEST_F (DialogFocus, AnInWindowDialogsFieldHasTheKeyboardWithItsTextSelectedAndEscapeCancels)
{
    openOnDesktop();
    auto* content = new juce::Component();
    auto* field = new Gui::TextField();
    field->setText ("Bond of three", false);
    field->setSelectAllWhenFocused (true);
    field->setBounds (10, 40, 200, 26);
    content->addAndMakeVisible (field);
    juce::OwnedArray<juce::Component> keep;
    keep.add (field);
    Gui::InScreenModal::show (*editor, content, 300, 120);
    pumpAll();

    EXPECT_EQ (focusedField(), field);
    EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, field->getTotalNumChars()));
    press (juce::KeyPress::escapeKey);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

// Where the X server sends the keys when a field of the editor takes the focus while another
// window holds them: a window embedded in the editor's (as the manual's page viewer is) or another
// application's window (as a host's is). The keys belong to the editor's window, or the input-only
// child JUCE routes them through, and never stay with the other window.
TEST_F (DialogFocus, AFieldThatTakesTheFocusTakesTheKeysFromAnotherWindow)
{
    enum class Holder { embedded, otherApplication };
    enum class Field { inWindowDialog, savePreset, clickedField };
    for (const auto holder : { Holder::embedded, Holder::otherApplication })
        for (const auto which : { Field::inWindowDialog, Field::savePreset, Field::clickedField })
        {
            SCOPED_TRACE ((holder == Holder::embedded ? "embedded window, " : "other application, ")
                          + std::to_string ((int) which));
            XlibKeyboardProbe x;
            if (! x.connected())
                GTEST_SKIP() << "no X display (the test command runs the tests under xvfb-run)";
            openOnDesktop();
            const auto own = (unsigned long) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle();
            const auto other = x.holdKeysIn (holder == Holder::embedded ? own : 0, 40);
            ASSERT_EQ (x.focus(), other);
            if (holder == Holder::embedded) // JUCE counts its window as focused: it focuses the editor
                guitest::pumpUntil ([this] { return editor->hasKeyboardFocus (true); });

            juce::OwnedArray<juce::Component> keep;
            if (which == Field::inWindowDialog)
            {
                auto* content = new juce::Component();
                auto* field = keep.add (new Gui::TextField());
                field->setBounds (10, 40, 200, 26);
                content->addAndMakeVisible (field);
                Gui::InScreenModal::show (*editor, content, 300, 120);
            }
            else if (which == Field::savePreset)
            {
                editor->topToolbarFactory.showSavePresetDialog();
            }
            else
            {
                auto* field = keep.add (new Gui::TextField());
                field->setBounds (300, 300, 200, 26);
                editor->addAndMakeVisible (field);
                pumpAll();
                field->grabKeyboardFocus(); // as a click into it asks
            }
            pumpAll();

            ASSERT_NE (focusedField(), nullptr);
            const auto focus = x.focus();
            EXPECT_NE (focus, other);
            EXPECT_TRUE (x.isInside (focus, own)) << "focus " << focus << ", editor's window " << own;

            x.destroy (other);
            while (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState (0);
            pumpAll();
            keep.clear();
            editor->removeFromDesktop();
            editor.reset();
            pumpAll();
        }
}
// JUCE focuses a clicked field (or a dialog's field) at once, asking the X server for the keys,
// but marks its window focused only when the server's focus-in event arrives; that event then
// re-seats the focus. Here another application's window holds the keys before the field takes
// them, as a host's window does for an embedded editor. The pointer is then moved over the editor:
// once the editor has seen that, it has seen the focus-in too. The field must still hold the focus
// and take what is typed, Return included. The focus-in hands the focus back to the control that
// held it when the window lost the keys: a field clicked after such a control keeps it, and a
// later click on the control still moves it there. A dialog opened from a control that held the
// focus (a menu's button: its menu window took the keys) keeps the focus from going back to that
// control.
TEST_F (DialogFocus, AFieldKeepsTheKeyboardWhenTheWindowHearsLateThatItHoldsTheKeys)
{
    enum class Field { clickedField, clickedAfterAFocusedControl, inWindowDialog, dialogFromAFocusedControl };
    for (const auto which : { Field::clickedField, Field::clickedAfterAFocusedControl, Field::inWindowDialog,
                              Field::dialogFromAFocusedControl })
    {
        SCOPED_TRACE (which == Field::clickedField                  ? "clicked field"
                      : which == Field::clickedAfterAFocusedControl ? "clicked after a focused control"
                      : which == Field::inWindowDialog              ? "in-window dialog"
                                                                    : "dialog from a focused control");
        XlibKeyboardProbe x;
        if (! x.connected())
            GTEST_SKIP() << "no X display (the test command runs the tests under xvfb-run)";
        openOnDesktop();
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto own = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
        int step = 0;
        PointerSeen seen;
        editor->addMouseListener (&seen, true);
        const auto seenEverythingSentSoFar = [&]
        {
            const juce::Point<int> at (700, 400 + ++step);
            x.movePointer (own, at.x, at.y);
            const auto onScreen = editor->localPointToGlobal (at);
            return waitUntil ([&] { return seen.at == onScreen; });
        };
        juce::OwnedArray<juce::Component> keep;
        juce::Component* control = nullptr;
        if (which == Field::dialogFromAFocusedControl || which == Field::clickedAfterAFocusedControl)
        {
            auto* opener = keep.add (new juce::TextButton ("menu"));
            control = opener;
            opener->setWantsKeyboardFocus (true);
            opener->setBounds (600, 300, 100, 40);
            editor->addAndMakeVisible (opener);
            ostrel::platform::takeKeyboardFocus (*peer);
            ASSERT_TRUE (seenEverythingSentSoFar());
            opener->grabKeyboardFocus();
            ASSERT_TRUE (opener->hasKeyboardFocus (false));
        }
        const auto other = x.holdKeysIn (0, 40);
        ASSERT_EQ (x.focus(), other);
        ASSERT_TRUE (seenEverythingSentSoFar());

        auto* field = new Gui::TextField();
        keep.add (field);
        int returns = 0;
        field->onReturnKey = [&returns] { ++returns; };
        field->setBounds (10, 40, 200, 26);
        if (which == Field::inWindowDialog || which == Field::dialogFromAFocusedControl)
        {
            auto* content = new juce::Component();
            content->addAndMakeVisible (field);
            Gui::InScreenModal::show (*editor, content, 300, 120);
        }
        else
        {
            field->setBounds (300, 300, 200, 26);
            editor->addAndMakeVisible (field);
            pumpAll();
            clickThroughWindow (*field);
        }
        ASSERT_EQ (focusedField(), field);
        ASSERT_TRUE (x.isInside (x.focus(), own));
        ASSERT_TRUE (seenEverythingSentSoFar());
        pumpAll();

        EXPECT_EQ (focusedField(), field) << "the window's late focus-in took the field's focus";
        for (auto c : juce::String ("Band 2"))
        {
            const int code = c == ' ' ? juce::KeyPress::spaceKey : (int) juce::CharacterFunctions::toUpperCase (c);
            peer->handleKeyPress (juce::KeyPress (code, {}, c));
        }
        press (juce::KeyPress::returnKey);
        EXPECT_EQ (field->getText(), "Band 2");
        EXPECT_EQ (returns, 1);
        if (which == Field::clickedField)
        {
            // A click on a part of the editor that takes no focus still takes it from the field.
            auto* blank = keep.add (new juce::Component());
            blank->setBounds (600, 300, 100, 40);
            editor->addAndMakeVisible (blank);
            clickThroughWindow (*blank);
            pumpAll();
            EXPECT_TRUE (editor->hasKeyboardFocus (false));
            EXPECT_TRUE (editor->getWantsKeyboardFocus());
        }
        if (which == Field::clickedAfterAFocusedControl)
        {
            // The control the focus-in handed the focus to still takes it when clicked.
            clickThroughWindow (*control);
            pumpAll();
            EXPECT_TRUE (control->hasKeyboardFocus (false));
            // So too when the focus comes into the field from nowhere while the window holds the
            // keys (no focus-in follows), and the control is clicked before anything is typed.
            clickThroughWindow (*field);
            pumpAll();
            ASSERT_EQ (focusedField(), field);
            field->giveAwayKeyboardFocus();
            pumpAll();
            clickThroughWindow (*field);
            pumpAll();
            ASSERT_EQ (focusedField(), field);
            clickThroughWindow (*control);
            pumpAll();
            EXPECT_TRUE (control->hasKeyboardFocus (false));
        }

        x.destroy (other);
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        pumpAll();
        keep.clear();
        editor->removeMouseListener (&seen);
        editor->removeFromDesktop();
        editor.reset();
        pumpAll();
    }
}

// The bond name dialog opened from the bond chip's own menu, and the name typed at once on the X
// server's keyboard, as a person who knows the name types it. Another application's window holds
// the keys before the chip is clicked, as a host's window does, and while the menu is open the
// keys leave the editor's window, as they go to the menu's window when a window manager gives it
// the click. The window hears only after the dialog is up that it holds the keys again, and
// JUCE then hands the focus back to the chip. Every key typed once the dialog is on screen
// reaches its field, each time.
TEST_F (DialogFocus, TheBondNameDialogFromTheChipsMenuTakesEveryKeyTypedAtOnce)
{
    XlibKeyboardProbe x;
    if (const auto* why = x.whyNotDriven())
        GTEST_SKIP() << why;
    bondtest::ScopedGroupsFolder groups { "ostrel-dialog-focus" };
    ASSERT_EQ (engine.brainSync().start ("Bond", 1, "Host", {}, 0), 0);
    engine.setBondPrimary (true, 1);
    openOnDesktop();
    auto* chip = editor->topToolbarFactory.bondChip;
    ASSERT_NE (chip, nullptr);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto own = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto menuShown = [this]
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        return modal != nullptr && modal != editor.get() && ! editor->isParentOf (modal);
    };

    for (int attempt = 0; attempt < 10; ++attempt)
    {
        SCOPED_TRACE ("attempt " + std::to_string (attempt));
        const auto host = x.holdKeysIn (0, 40);
        ASSERT_EQ (x.focus(), host);
        const auto onChip = editor->getLocalPoint (chip, chip->getLocalBounds().getCentre());
        x.movePointer (own, onChip.x, onChip.y);

        clickThroughWindow (*chip);
        guitest::pumpUntil (menuShown);
        ASSERT_TRUE (menuShown()) << "the chip's menu did not open";
        const auto menuWindow = x.holdKeysIn (0, 20);
        pumpAll();
        // "Bond name" is the menu's first item.
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));

        Gui::InScreenModal* layer = nullptr;
        guitest::pumpUntil ([&]
        {
            layer = dynamic_cast<Gui::InScreenModal*> (juce::Component::getCurrentlyModalComponent());
            return layer != nullptr;
        });
        ASSERT_NE (layer, nullptr) << "no dialog came from the menu";
        // Typed the moment the dialog is there, before the window has heard of its keys.
        ASSERT_TRUE (x.typeOnKeyboard ("Drums"));
        waitUntil ([&] { return focusedField() != nullptr && focusedField()->getText() == "Drums"; });
        auto* field = focusedField();
        ASSERT_NE (field, nullptr);
        EXPECT_TRUE (layer->isParentOf (field));
        EXPECT_EQ (field->getText(), "Drums");

        press (juce::KeyPress::escapeKey);
        ASSERT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        x.destroy (menuWindow);
        x.destroy (host);
        pumpAll();
    }
    engine.brainSync().disconnect();
}
} // namespace
