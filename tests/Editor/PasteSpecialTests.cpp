// Paste-special menus from small clipboard fixtures in the real editor: the shape of each panel
// menu (current pattern flat, stored patterns as submenus, separators), labels, the choice read
// against the clipboard of the moment and a component that is gone, the main menu's sections
// bounded for a clipboard of 128 stored patterns, and hostile clipboard texts.

#include "EditorFixture.h"

#include "Gui/Panels/Device/MacroPanel.h"
#include "Gui/Panels/Lanes/AutomationChipModel.h"
#include "Gui/Panels/Lanes/DeviationPanels.h"
#include "Gui/Panels/Melodic/PasteSpecial.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Service/State/CopyPaste/CopyPasteSupport.h"
#include "Service/State/MelodicEditing.h"

using namespace editortest;
namespace paste = Gui::PasteSpecial;

namespace
{
struct Row
{
    juce::String text;
    bool separator = false, sub = false, enabled = true;
    const juce::PopupMenu* subMenu = nullptr;
    std::function<void()> action;
};

std::vector<Row> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<Row> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.push_back ({ item.text, item.isSeparator, item.subMenu != nullptr, item.isEnabled, item.subMenu.get(), item.action });
    }
    return rows;
}

/** The rows as one line: "a|-|b>" ("-" a separator, ">" a submenu, "!" disabled). */
juce::String shapeOf (const juce::PopupMenu& menu)
{
    juce::StringArray parts;
    for (const auto& row : rowsOf (menu))
        parts.add (row.separator ? juce::String ("-") : row.text + (row.sub ? ">" : "") + (row.enabled ? "" : "!"));
    return parts.joinIntoString ("|");
}

const Row* findRow (const juce::PopupMenu& menu, const juce::String& text)
{
    static std::vector<Row> kept;
    kept = rowsOf (menu);
    for (const auto& row : kept)
        if (row.text == text)
            return &row;
    return nullptr;
}

/** A clipboard state: rhythm voices with trigs on the voices listed, nothing else. */
juce::ValueTree clipState (std::initializer_list<int> voicesWithTrigs)
{
    juce::ValueTree root ("Ostrel");
    juce::ValueTree rhythm ("rhythm");
    rhythm.setProperty ("steps", 16, nullptr);
    for (int v = 0; v < 21; ++v)
    {
        auto voice = pastetest::voice (v, 16);
        const bool trigs = std::find (voicesWithTrigs.begin(), voicesWithTrigs.end(), v) != voicesWithTrigs.end();
        if (! trigs)
            for (auto step : voice.getChildWithName ("pattern"))
                step.setProperty ("trig", 0, nullptr);
        rhythm.appendChild (voice, nullptr);
    }
    root.appendChild (rhythm, nullptr);
    return root;
}

/** Stores a copy of `pattern` as the clipboard state's stored pattern of this label. */
void storePattern (juce::ValueTree& root, const juce::String& label, const juce::ValueTree& pattern)
{
    auto variants = root.getOrCreateChildWithName ("variants", nullptr);
    juce::ValueTree stored ("variant:" + label);
    for (const auto& child : pattern)
        if (! child.hasType ("variants"))
            stored.appendChild (child.createCopy(), nullptr);
    variants.appendChild (stored, nullptr);
}

struct PasteSpecialEditor : EditorTest
{
    juce::Component& panel() { return editor->rightDock.mainPanel.laneChips.stepsPanel.melodicPanel; }

    void putOnClipboard (const juce::ValueTree& state) { clipboard->text = state.createXml()->toString(); }
};

TEST_F (PasteSpecialEditor, PanelMenusListTheCurrentPatternFlatAndStoredOnesAsSubmenus)
{
    open();

    // Only the current pattern: flat items, no submenu, no separator; voice 1 has no trig.
    auto only = clipState ({ 0, 2 });
    RhythmTree::setVoiceLabel (only.getChildWithName ("rhythm"), 2, "Clap", nullptr);
    putOnClipboard (only);
    EXPECT_EQ (shapeOf (paste::voiceMenu (engine, panel(), 4)), "L1|Clap");
    EXPECT_EQ (shapeOf (paste::variantMenu (engine, panel(), "B02")), "Pattern A01|-");

    // The current pattern offers nothing, a stored one does: the menu opens with its submenu.
    auto stored = clipState ({});
    storePattern (stored, "B03", clipState ({ 5 }));
    putOnClipboard (stored);
    EXPECT_EQ (shapeOf (paste::voiceMenu (engine, panel(), 4)), "Pattern B03>");

    // Both: current flat, one separator, stored submenus in slot order.
    auto both = clipState ({ 1 });
    storePattern (both, "C01", clipState ({ 7 }));
    storePattern (both, "A02", clipState ({ 3 }));
    storePattern (both, "A05", clipState ({})); // offers nothing: left out
    putOnClipboard (both);
    EXPECT_EQ (shapeOf (paste::voiceMenu (engine, panel(), 4)), "L2|-|Pattern A02>|Pattern C01>");
    EXPECT_EQ (shapeOf (paste::variantMenu (engine, panel(), "A01")), "Pattern A01|-|Pattern A02|Pattern A05|Pattern C01");
}

TEST_F (PasteSpecialEditor, LabelsLanesAndSides)
{
    open();
    auto state = clipState ({});
    auto automations = state.getOrCreateChildWithName ("automations", nullptr);
    auto lane7 = pastetest::withSteps ("automation:automat7", 4);
    lane7.setProperty ("sequencer", 3, nullptr);
    automations.appendChild (lane7, nullptr);
    auto lane12 = pastetest::withSteps ("automation:automat12", 4);
    lane12.setProperty ("name", "Cutoff", nullptr);
    automations.appendChild (lane12, nullptr);
    auto lane9 = pastetest::withSteps ("automation:automat9", 4); // sequencer 127, no name: no target
    automations.appendChild (lane9, nullptr);
    state.appendChild (pastetest::param ("MACRO:5", 0.2), nullptr);
    state.appendChild (pastetest::param ("MACRO:6", 0.2).setProperty ("label", "Drive", nullptr), nullptr);
    juce::ValueTree melodic ("melodic");
    melodic.appendChild (pastetest::withSteps ("antiPattern", 4), nullptr);
    melodic.appendChild (pastetest::withSteps ("deviation:velocity", 4), nullptr);
    melodic.appendChild (pastetest::withSteps ("deviation:mute", 0), nullptr);
    state.appendChild (melodic, nullptr);
    juce::ValueTree chord ("chord");
    chord.appendChild (pastetest::withSteps ("deviation:add7", 2), nullptr);
    state.appendChild (chord, nullptr);
    putOnClipboard (state);

    EXPECT_EQ (shapeOf (paste::automationLaneMenu (engine, panel(), "automat1")), "Lane 7|Lane 12: Cutoff");
    EXPECT_EQ (shapeOf (paste::melodicLaneMenu (engine, panel(), "automat12")), "Lane 7|Lane 12: Cutoff");
    EXPECT_EQ (shapeOf (paste::melodicLaneMenu (engine, panel(), "key")), "Velocity");
    EXPECT_EQ (shapeOf (paste::chordLaneMenu (engine, panel(), "bright")), "Add7");
    EXPECT_EQ (shapeOf (paste::macroMenu (engine, panel(), 1)), "Macro 5|Macro 6: Drive");
    EXPECT_EQ (shapeOf (paste::chordMenu (engine, panel())), ""); // no chord pattern
    EXPECT_EQ (shapeOf (paste::rhythmLaneMenu (engine, panel(), 0, "accent")).upToFirstOccurrenceOf ("|", false, false), "L1");

    const auto melodicMenu = paste::melodicPatternMenu (engine, panel());
    EXPECT_EQ (shapeOf (melodicMenu), "Phrase B>");
    const auto* sideB = findRow (melodicMenu, "Phrase B");
    ASSERT_NE (sideB, nullptr);
    EXPECT_EQ (shapeOf (*sideB->subMenu), "Onto Phrase A|Onto Phrase B");
}

TEST_F (PasteSpecialEditor, TheLedLaneMacroKnobAndAutomationChipMenusCarryTheirPasteSubmenu)
{
    open();
    auto& steps = editor->rightDock.mainPanel.laneChips.stepsPanel;
    const auto pasteRow = [] (const juce::PopupMenu& menu, const juce::String& title) -> juce::String {
        const auto rows = rowsOf (menu);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].text == title && rows[i].sub)
                // The submenu stands after a separator of its own.
                return (i > 0 && rows[i - 1].separator ? "-|" : "") + shapeOf (*rows[i].subMenu);
        return "none";
    };
    const auto menus = [&] {
        return juce::StringArray { pasteRow (steps.deviationLeds.buildLaneMenu (8, {}), "Paste lane"), // the Key lane
                                   pasteRow (steps.deviationLeds.buildLaneMenu (22, {}), "Paste lane"), // automation lane 12
                                   pasteRow (editor->macroPanel.buildKnobMenu (0), "Paste macro"),
                                   pasteRow (Gui::automationChipMenu (engine, 11, &steps), "Paste lane") };
    };

    // No state on the clipboard: no paste submenu anywhere.
    clipboard->text = "not a state";
    EXPECT_EQ (menus(), juce::StringArray ({ "none", "none", "none", "none" }));

    auto state = clipState ({});
    auto automations = state.getOrCreateChildWithName ("automations", nullptr);
    auto lane7 = pastetest::withSteps ("automation:automat7", 4);
    lane7.setProperty ("sequencer", 3, nullptr);
    automations.appendChild (lane7, nullptr);
    state.appendChild (pastetest::param ("MACRO:6", 0.2).setProperty ("label", "Drive", nullptr), nullptr);
    juce::ValueTree melodic ("melodic");
    melodic.appendChild (pastetest::withSteps ("deviation:velocity", 4), nullptr);
    state.appendChild (melodic, nullptr);
    putOnClipboard (state);
    EXPECT_EQ (menus(), juce::StringArray ({ "-|Velocity", "-|Lane 7", "-|Macro 6: Drive", "-|Lane 7" }));

    // The macro's own items stay first.
    const auto knob = rowsOf (editor->macroPanel.buildKnobMenu (0));
    ASSERT_GE (knob.size(), 2u);
    EXPECT_EQ (knob[1].text, "Clear target");
}

TEST_F (PasteSpecialEditor, AChoiceReadsTheClipboardAgainAndNeedsItsComponent)
{
    open();
    auto state = clipState ({});
    juce::ValueTree melodic ("melodic");
    melodic.appendChild (pastetest::withSteps ("antiPattern", 5, [] (juce::ValueTree& s, int i) { s.setProperty ("key", 2 + i, nullptr); }), nullptr);
    state.appendChild (melodic, nullptr);
    putOnClipboard (state);

    auto chooseOntoA = [&]
    {
        const auto menu = paste::melodicPatternMenu (engine, panel());
        const auto* sideB = findRow (menu, "Phrase B");
        EXPECT_NE (sideB, nullptr);
        if (sideB == nullptr)
            return std::function<void()>();
        return findRow (*sideB->subMenu, "Onto Phrase A")->action;
    };

    const auto sideA = [&] { return ostrel::melodicPatternTree (engine.state, false); };

    // Chosen as built: side A becomes the clipboard's side B, one undo step.
    engine.undoManager.sealPendingTransaction();
    auto action = chooseOntoA();
    ASSERT_TRUE (action != nullptr);
    action();
    ASSERT_EQ (sideA().getNumChildren(), 5);
    EXPECT_EQ ((int) sideA().getChild (4)["key"], 6);
    EXPECT_EQ (newestTransaction().first, "paste-melodic");

    // The clipboard replaced after the menu was built: the choice takes what it holds now.
    action = chooseOntoA();
    melodic.getChildWithName ("antiPattern").getChild (0).setProperty ("key", 9, nullptr);
    putOnClipboard (state);
    action();
    EXPECT_EQ ((int) sideA().getChild (0)["key"], 9);

    // Now without a side B: nothing happens, no step is begun.
    action = chooseOntoA();
    melodic.removeChild (melodic.getChildWithName ("antiPattern"), nullptr);
    putOnClipboard (state);
    const auto before = engine.state.createCopy();
    const auto undoCount = engine.undoManager.getNumberOfUnitsTakenUpByStoredCommands();
    action();
    EXPECT_TRUE (engine.state.isEquivalentTo (before));
    EXPECT_EQ (engine.undoManager.getNumberOfUnitsTakenUpByStoredCommands(), undoCount);

    // A menu that outlives its editor pastes nothing.
    melodic.appendChild (pastetest::withSteps ("antiPattern", 2), nullptr);
    putOnClipboard (state);
    action = chooseOntoA();
    editor.reset();
    pumpAll();
    action();
    EXPECT_EQ (sideA().getNumChildren(), 5);
}

TEST_F (PasteSpecialEditor, TheMainPasteMenuListsEverySourceAndTargetAndSkipsEmptySections)
{
    open();
    RhythmTree::setVoiceLabel (engine.ensureRhythmVoices(), 3, "Snare Live", nullptr);

    // One pattern, nothing else pasteable: "Pattern" only; an empty host gets no leading separator.
    putOnClipboard (clipState ({}));
    juce::PopupMenu host;
    paste::appendToPasteMenu (host, engine, panel());
    EXPECT_EQ (shapeOf (host), "Pattern>");
    const auto* patterns = findRow (host, "Pattern");
    ASSERT_NE (patterns, nullptr);
    EXPECT_EQ (shapeOf (*patterns->subMenu), "Pattern A01>|-");

    // 128 patterns, each with voice 3: every stored pattern is listed, none left out.
    auto full = clipState ({ 3 });
    for (int slot = 1; slot < 128; ++slot)
        storePattern (full, ostrel::patternLabel (slot), clipState ({ 3 }));
    putOnClipboard (full);
    juce::PopupMenu mainPaste;
    mainPaste.addItem (1, "Preset");
    paste::appendToPasteMenu (mainPaste, engine, panel());
    EXPECT_EQ (shapeOf (mainPaste), "Preset|-|Pattern>|Rhythm Voice>");

    // A submenu as a window shows it: built when its row is shown.
    const auto opened = [] (const juce::PopupMenu& menu, int row)
    {
        int index = 0;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++index)
            if (index == row)
                return paste::builtSubMenu (it.getItem());
        return juce::PopupMenu();
    };

    const auto* voices = findRow (mainPaste, "Rhythm Voice");
    ASSERT_NE (voices, nullptr);
    const auto voiceRows = rowsOf (*voices->subMenu);
    ASSERT_EQ (voiceRows.size(), 1u + 1u + 127u);
    EXPECT_EQ (voiceRows[0].text, "L4");
    EXPECT_TRUE (voiceRows[1].separator);
    EXPECT_EQ (voiceRows[2].text, "Pattern A02");
    EXPECT_EQ (voiceRows[128].text, "Pattern H16");
    for (const auto& row : voiceRows)
        EXPECT_TRUE (row.separator || (row.sub && row.enabled)) << row.text;

    const auto targets = rowsOf (opened (*voices->subMenu, 0));
    ASSERT_EQ (targets.size(), 21u);
    EXPECT_EQ (targets[3].text, "Onto Snare Live");
    for (const auto& target : targets)
        EXPECT_TRUE (target.text.startsWith ("Onto ")) << target.text;
    EXPECT_EQ (shapeOf (opened (*voices->subMenu, 128)), "L4>");
    const auto storedH16 = opened (*voices->subMenu, 128);
    EXPECT_EQ (rowsOf (opened (storedH16, 0)).size(), 21u);

    const auto* pattern = findRow (mainPaste, "Pattern");
    ASSERT_NE (pattern, nullptr);
    const auto patternRows = rowsOf (*pattern->subMenu);
    ASSERT_EQ (patternRows.size(), 1u + 1u + 127u);
    EXPECT_EQ (patternRows.back().text, "Pattern H16");
    const auto banks = rowsOf (opened (*pattern->subMenu, 128));
    ASSERT_EQ (banks.size(), 8u);
    EXPECT_EQ (banks[7].text, "Bank H");
    const auto bankH = rowsOf (opened (opened (*pattern->subMenu, 128), 7));
    ASSERT_EQ (bankH.size(), 16u);
    EXPECT_EQ (bankH[15].text, "Onto H16");

    // A target row chosen from a lazily built submenu pastes: stored H16's voice 3 onto voice 0.
    engine.undoManager.sealPendingTransaction();
    ASSERT_TRUE (targets[0].action != nullptr);
    const auto fromH16 = rowsOf (opened (storedH16, 0));
    ASSERT_TRUE (fromH16[0].action != nullptr);
    fromH16[0].action();
    EXPECT_EQ (newestTransaction().first, "paste-voice");
}

TEST_F (PasteSpecialEditor, HostileClipboardTextsGiveEmptyMenus)
{
    open();
    juce::String deep = "<Ostrel>";
    for (int i = 0; i < 5000; ++i)
        deep << "<a>";
    const juce::String texts[] = {
        "",
        "plain words",
        "<Ostrel",
        "<Ostrel><rhythm><voice index=\"0\"><pattern><step trig=\"1\"/></pattern></voice></rhythm>",
        "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><Ostrel><rhythm/></Ostrel>",
        "<Other><Ostrel/></Other>",
        deep,
    };
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.substring (0, 60).toStdString());
        clipboard->text = text;
        EXPECT_EQ (shapeOf (paste::voiceMenu (engine, panel(), 0)), "");
        EXPECT_EQ (shapeOf (paste::variantMenu (engine, panel(), "A01")), "");
        juce::PopupMenu host;
        paste::appendToPasteMenu (host, engine, panel());
        EXPECT_EQ (host.getNumItems(), 0);
    }
}

TEST_F (PasteSpecialEditor, APadMenuOffersPasteFromOnlyWhileTheClipboardHoldsAState)
{
    open();
    auto& pads = editor->rightDock.mainPanel.laneParams.variantsPanel;
    const auto pasteRowIndex = [] (const juce::PopupMenu& menu)
    {
        const auto rows = rowsOf (menu);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].text == "Paste from")
                return (int) i;
        return -1;
    };

    clipboard->text = "not a state";
    EXPECT_EQ (pasteRowIndex (pads.buildVariantMenu ("A03", false, true, {})), -1);

    // A copied state: after "Move to", a separator and the enabled submenu of its patterns.
    putOnClipboard (clipState ({ 0 }));
    const auto menu = pads.buildVariantMenu ("A03", false, true, {});
    const auto rows = rowsOf (menu);
    const int at = pasteRowIndex (menu);
    ASSERT_GE (at, 2);
    EXPECT_EQ (rows[(size_t) at - 2].text, "Move to");
    EXPECT_TRUE (rows[(size_t) at - 1].separator);
    EXPECT_TRUE (rows[(size_t) at].sub);
    EXPECT_TRUE (rows[(size_t) at].enabled);
    EXPECT_EQ (shapeOf (*rows[(size_t) at].subMenu), "Pattern A01|-");
}
} // namespace

namespace
{
/** The rows of every open menu window that a custom component draws, with the item each shows. */
void collectCustomRows (juce::Component& c, std::vector<const juce::PopupMenu::Item*>& out)
{
    if (auto* custom = dynamic_cast<juce::PopupMenu::CustomComponent*> (&c))
        out.push_back (custom->getItem());
    for (auto* child : c.getChildren())
        collectCustomRows (*child, out);
}

TEST_F (PasteSpecialEditor, AMenuWindowBuildsTheSubmenusOfTheRowsItShows)
{
    open();
    auto clip = clipState ({ 3 });
    storePattern (clip, "B01", clipState ({ 3, 5 }));
    putOnClipboard (clip);
    juce::PopupMenu host;
    paste::appendToPasteMenu (host, engine, panel());
    const auto* voices = findRow (host, "Rhythm Voice");
    ASSERT_NE (voices, nullptr);
    EXPECT_EQ (shapeOf (*voices->subMenu), "L4>|-|Pattern B01>");

    // The window makes its rows at once; each row's submenu is then built in the window's copy.
    juce::PopupMenu section (*voices->subMenu);
    section.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 20, 20, 1, 1 }));
    std::vector<const juce::PopupMenu::Item*> rows;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        collectCustomRows (*juce::Desktop::getInstance().getComponent (i), rows);
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_EQ (rows.size(), 2u);
    for (const auto* row : rows)
        ASSERT_TRUE (row != nullptr && row->subMenu != nullptr);
    EXPECT_EQ (rows[0]->text, "L4");
    EXPECT_EQ (rows[0]->subMenu->getNumItems(), 21);
    EXPECT_EQ (rows[1]->text, "Pattern B01");
    EXPECT_EQ (shapeOf (*rows[1]->subMenu), "L4>|L6>");
    pumpAll();
}
} // namespace
