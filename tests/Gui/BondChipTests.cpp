// The bond chip: its label, dots, sizes, tooltip and hold lines in every bond state, the shared
// label helpers, and a refresh that finds nothing changed costing no repaint and no layout.

#include "BondGuiSupport.h"
#include "GallerySupport.h"

#include "Gui/Bond/BondChip.h"
#include "Style/TextMeasure.h"

#include <cmath>

using bondgui::chordField;
using bondgui::melodicField;
using bondgui::rhythmField;

namespace
{

/** The preferred width by the chip's rule, from the width of one character of the monospaced
    font (every character of the label, the middle dot included, is one advance wide). */
int widthByRule (const juce::String& label, int dots)
{
    const float advance = Gui::monoFont (12.0f).getStringWidthFloat ("0");
    const int text = (int) std::ceil (advance * (float) label.length() - 0.001f);
    const int content = text + 10 * dots;
    return std::min (content > 80 ? content + 16 : 96, 170);
}

struct BondChip : bondgui::BondInstance
{
};
} // namespace

TEST (BondChipHelpers, MemberSuffixesAndLabels)
{
    EXPECT_EQ (Gui::memberCountSuffix (3), bondgui::membersSuffix (3));
    EXPECT_EQ (Gui::memberCountSuffix (0), bondgui::membersSuffix (0));
    EXPECT_EQ (Gui::memberCountSuffix (-2), bondgui::membersSuffix (-2)) << "a negative count keeps its sign";
    EXPECT_EQ (Gui::liveBondMemberCount (nullptr), 0);
    EXPECT_EQ (Gui::liveMemberSuffix (nullptr), bondgui::membersSuffix (0));

    const auto font = Gui::monoFont (12.0f);
    const float advance = font.getStringWidthFloat ("0");
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());

    // Room for everything: the name and the suffix.
    EXPECT_EQ (Gui::bondChipLabel (font, "Drums", 3, 200.0f), "Drums" + bondgui::membersSuffix (3));
    EXPECT_EQ (Gui::bondChipLabel (font, "  Drums  ", 3, 200.0f), "Drums" + bondgui::membersSuffix (3)) << "the name is trimmed";
    EXPECT_EQ (Gui::bondChipLabel (font, "   ", 2, 200.0f), "Bond" + bondgui::membersSuffix (2));
    EXPECT_EQ (Gui::bondChipLabel (font, "", 2, 200.0f), "Bond" + bondgui::membersSuffix (2));

    // Exactly the nine characters of "Drums · 3" fit; half a pixel less still passes, a whole
    // character less shortens the name.
    EXPECT_EQ (Gui::bondChipLabel (font, "Drums", 3, advance * 9.0f - 0.4f), "Drums" + bondgui::membersSuffix (3));
    const auto shortened = Gui::bondChipLabel (font, "Northern Percussion", 3, advance * 14.0f);
    EXPECT_TRUE (shortened.endsWith (bondgui::membersSuffix (3))) << shortened;
    EXPECT_LE (shortened.length(), 14) << shortened;
    EXPECT_TRUE (shortened.startsWith ("N")) << shortened;

    // A 32-letter name in the sync chip's 104 px of text: no shortening that keeps half of each
    // word fits, so the name is cut with an ellipsis rather than replaced by "Bond".
    const juce::String longName = juce::String::repeatedString ("w", 32);
    const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    const float room = 104.0f;
    const auto cut = Gui::bondChipLabel (font, longName, 1, room);
    EXPECT_TRUE (cut.startsWith ("wwwwwwwwww") && cut.endsWith (ellipsis + bondgui::membersSuffix (1))) << cut;
    EXPECT_LE (ostrel::textWidth (font, cut), room + 0.5f) << cut;
    gallery::writeRender (gallery::renderPainter (120, 24, 2.0f, [&] (juce::Graphics& g)
                          {
                              g.fillAll (juce::Colours::black);
                              g.setColour (juce::Colours::white);
                              g.setFont (font);
                              g.drawText (cut, 8, 0, 104, 24, juce::Justification::centredLeft, false);
                          }),
                          "bond-label-long-name");
    const auto three = Gui::bondChipLabel (font, "Northern Percussion Section", 3, advance * 9.0f);
    EXPECT_TRUE (three.startsWith ("Nor") && three.endsWith (ellipsis + bondgui::membersSuffix (3))) << three;

    // Nothing of the name fits: "Bond", shortened when need be, and the suffix.
    const auto fallback = Gui::bondChipLabel (font, "Northern Percussion Section", 3, advance * 6.0f);
    EXPECT_TRUE (fallback.startsWith ("B") && fallback.endsWith (bondgui::membersSuffix (3))) << fallback;

    // composeLabel without a suffix measures the text alone.
    EXPECT_EQ (Gui::BondChip::composeLabel (font, "Bond", {}, advance * 4.0f), "Bond");
    EXPECT_EQ (Gui::BondChip::composeLabel (font, "Bond", " x", advance * 6.0f), "Bond x");
}

TEST_F (BondChip, LabelDotsSizesTooltipAndHoldLinesFollowTheBond)
{
    const juce::String outsideTip ("Bond\nPlay as one instrument across your tracks");
    const auto white = [] (juce::uint8 alpha) { return juce::Colour (0xffffffffu).withAlpha (alpha); };
    const juce::Colour purple (0xffa563f0u), red (0xffff0000u), amber (0xffffb000u);

    struct Case
    {
        const char* caption;
        const char* name;        // nullptr: outside a bond
        int members;             // live members, this one included
        std::uint64_t emit;
        juce::Array<juce::Colour> dots;
        juce::String holds;
    };

    const std::string longName (32, 'w');
    const Case cases[] = {
        { "outside", nullptr, 0, 0, { white (0x40) }, "" },
        { "chord and rhythm", "Drums", 3, chordField | rhythmField, { purple, amber },
          "Drums\n3 Ostrels in this bond\nthis track sends the chord and rhythm notes" },
        { "no part, alone", "Drums", 1, 0, { white (0x8C) }, "Drums\n1 Ostrel in this bond\nthis track sends no notes" },
        { "every part", "Keys", 2, chordField | melodicField | rhythmField, { purple, red, amber },
          "Keys\n2 Ostrels in this bond\nthis track sends the chord, melodic and rhythm notes" },
        { "one channel of one part", "Keys", 2, 1ull << 16, { red }, "Keys\n2 Ostrels in this bond\nthis track sends the melodic notes" },
        { "a name of spaces", "   ", 2, rhythmField, { amber }, "2 Ostrels in this bond\nthis track sends the rhythm notes" },
        { "a long name in a full bond", longName.c_str(), 16, rhythmField, { amber },
          juce::String (longName) + "\n16 Ostrels in this bond\nthis track sends the rhythm notes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        if (c.name != nullptr)
        {
            startBond (c.name, c.emit);
            addMembers (c.members - 1);
        }

        bondgui::ChipInToolbar item (engine);
        ASSERT_NE (item.chip, nullptr);
        auto& chip = *item.chip;
        chip.refresh();

        const auto label = c.name == nullptr ? juce::String ("Bond") : juce::String (c.name) + bondgui::membersSuffix (c.members);
        EXPECT_EQ (chip.shownLabel(), label);
        EXPECT_EQ (chip.shownColours(), c.dots);
        EXPECT_EQ (chip.getTooltip(), c.name == nullptr ? outsideTip : juce::String ("Bond"));
        EXPECT_EQ (holdsOf (chip), c.holds);

        int preferred = -1, minimum = -1, maximum = -1;
        ASSERT_TRUE (chip.getToolbarItemSizes (32, false, preferred, minimum, maximum));
        EXPECT_EQ (preferred, c.name == nullptr ? 96 : widthByRule (label, c.dots.size()));
        EXPECT_GE (preferred, 96);
        EXPECT_LE (preferred, 170);
        EXPECT_EQ (minimum, 76);
        EXPECT_EQ (maximum, preferred);
        EXPECT_EQ (chip.shownPreferredWidth(), preferred);

        others.clear();
        if (engine.brainSyncService != nullptr)
            engine.brainSyncService->disconnect();
    }
}

TEST_F (BondChip, AVerticalToolbarGetsNoSizes)
{
    bondgui::ChipInToolbar item (engine);
    int preferred = -7, minimum = -7, maximum = -7;
    EXPECT_FALSE (item.chip->getToolbarItemSizes (32, true, preferred, minimum, maximum));
    EXPECT_EQ (preferred, -7);
    EXPECT_EQ (minimum, -7);
    EXPECT_EQ (maximum, -7);
}

TEST_F (BondChip, ARefreshThatFindsNothingChangedNeitherRepaintsNorLaysTheToolbarOut)
{
    bondgui::ChipInToolbar item (engine);
    auto& chip = *item.chip;
    auto& toolbar = item.toolbar;

    chip.refresh();
    EXPECT_EQ (chip.refreshRepaints(), 1) << "the first refresh shows \"Bond\"";
    const int layoutsOutside = toolbar.layouts;

    for (int i = 0; i < 5; ++i)
        chip.refresh();
    EXPECT_EQ (chip.refreshRepaints(), 1);
    EXPECT_EQ (toolbar.layouts, layoutsOutside);

    // In a bond with a longer name the chip widens: one repaint, one layout.
    startBond ("Drum Section", melodicField);
    chip.refresh();
    EXPECT_EQ (chip.refreshRepaints(), 2);
    EXPECT_EQ (toolbar.layouts, layoutsOutside + 1);
    EXPECT_GT (chip.getWidth(), 96) << "the toolbar gave the chip its new width";

    chip.refresh();
    EXPECT_EQ (chip.refreshRepaints(), 2);
    EXPECT_EQ (toolbar.layouts, layoutsOutside + 1);

    // Another member: a new count of the same width repaints without a layout.
    addMembers (1);
    chip.refresh();
    EXPECT_EQ (chip.shownLabel(), "Drum Section" + bondgui::membersSuffix (2));
    EXPECT_EQ (chip.refreshRepaints(), 3);
    EXPECT_EQ (toolbar.layouts, layoutsOutside + 1);

    // An action of its own menu refreshes at once.
    EXPECT_TRUE (chip.menu.handleResult (Gui::BondMenu::noneItem));
    EXPECT_EQ (chip.shownColours(), juce::Array<juce::Colour> ({ juce::Colour (0x8cffffffu) }));
    EXPECT_EQ (chip.refreshRepaints(), 4);
}

TEST_F (BondChip, ControlCharactersOfABondNameNeverReachTheChip)
{
    startBond ("Drums", rhythmField);
    writeBondName ("Dr\x01ums\n\t\x1b[2J");
    bondgui::ChipInToolbar item (engine);
    item.chip->refresh();
    EXPECT_EQ (item.chip->shownLabel(), "Drums[2J" + bondgui::membersSuffix (1));
    EXPECT_TRUE (holdsOf (*item.chip).startsWith ("Drums[2J\n"));
}
