#include "Ostrel.h"
#include "Style/Abbreviation.h"
#include "Style/LookAndFeel.h"
#include "Style/TextFitting.h"

#include "GallerySupport.h"

#include <gtest/gtest.h>

namespace text_fitting_tests
{
juce::StringArray ladderOf (std::initializer_list<const char*> rungs)
{
    juce::StringArray a;
    for (auto* r : rungs)
        a.add (r);
    return a;
}

TEST (AbbreviationLadder, WordByWordExamples)
{
    struct Case { const char* text; juce::StringArray ladder; };
    const Case cases[] {
        { "Mute", ladderOf ({ "Mute", "Mut", "Mt" }) },
        { "Ratchet", ladderOf ({ "Ratchet", "Ratcht", "Rtcht", "Rtct", "Rtc", "Rt" }) },
        { "Velocity", ladderOf ({ "Velocity", "Velocty", "Velcty", "Vlcty", "Vlct", "Vlc", "Vl" }) },
        { "Humanise", ladderOf ({ "Humanise", "Humanis", "Humans", "Humns", "Hmns", "Hmn", "Hm" }) },
        { "Bright", ladderOf ({ "Bright", "Brght", "Brgt", "Brg", "Br" }) },
        { "Add7", ladderOf ({ "Add7", "Ad7" }) },
        { "Automation 12", ladderOf ({ "Automation 12", "Automatin 12", "Automatn 12", "Automtn 12", "Autmtn 12",
                                       "Atmtn 12", "Atmt 12", "Atm 12", "At 12" }) },
        { "Pulse2", ladderOf ({ "Pulse2", "Puls2", "Pls2", "Pl2" }) },
        { "Mt", ladderOf ({ "Mt" }) },
        { "L1", ladderOf ({ "L1" }) },
        { "", ladderOf ({ "" }) },
        { "   ", ladderOf ({ "   " }) },
        // Double blanks collapse from the second rung on.
        { "Mute  Kick", ladderOf ({ "Mute  Kick", "Mut Kick", "Mut Kck", "Mt Kck", "Mt Kc" }) },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ostrel::abbreviationLadder (c.text, ostrel::wordByWord), c.ladder) << c.text;
    }
}

TEST (AbbreviationLadder, HalfWordsStopsAtHalfTheLetters)
{
    EXPECT_EQ (ostrel::abbreviationLadder ("Ratchet", ostrel::halfWords),
               ladderOf ({ "Ratchet", "Ratcht", "Rtcht", "Rtct" }));
    // A two-letter stem keeps its one rung.
    EXPECT_EQ (ostrel::abbreviationLadder ("Mt", ostrel::halfWords), ladderOf ({ "Mt" }));
}

TEST (AbbreviationLadder, ToolbarLadder)
{
    EXPECT_EQ (ostrel::abbreviationLadder ("Previous Pattern", ostrel::toolbarLadder),
               ladderOf ({ "Previous Pattern", "prev Pattern", "prev Pttrn", "prev Ptrn", "prev Ptr", "prev Pt" }));
    EXPECT_EQ (Gui::abbreviationLadder (""), ladderOf ({ "" }));

    for (const auto& rung : Gui::abbreviationLadder ("Step 16"))
        EXPECT_TRUE (rung.endsWith (" 16")) << rung;
    EXPECT_EQ (Gui::abbreviationLadder ("A1"), ladderOf ({ "A1" }));
    EXPECT_EQ (Gui::addWordAbbreviations ("Pattern"), "Pattrn");
    EXPECT_EQ (Gui::numericSuffixLength ("Lane(12)"), 3);
    EXPECT_EQ (Gui::numericSuffixLength ("v1.5"), 3);
}

TEST (AbbreviateToFit, PicksFirstAcceptedElseShortest)
{
    auto shorterThan = [] (int n) { return [n] (const juce::String& s) { return s.length() < n; }; };
    EXPECT_EQ (ostrel::abbreviateToFit ("Ratchet", shorterThan (6), ostrel::wordByWord), "Rtcht");
    EXPECT_EQ (ostrel::abbreviateToFit ("Ratchet", shorterThan (0), ostrel::wordByWord), "Rt");
    EXPECT_EQ (ostrel::abbreviateToFit ("Ratchet", {}, ostrel::wordByWord), "Ratchet");
    EXPECT_EQ (ostrel::abbreviateToFit ("   ", shorterThan (0), ostrel::wordByWord), "   ");
}

TEST (AbbreviateToWidth, CacheAnswersAndIsBounded)
{
    const juce::Font font (14.0f);
    ostrel::AbbreviationCache cache;

    const auto wide = ostrel::abbreviateToWidthCached (cache, font, "Velocity", 1000.0f, ostrel::wordByWord);
    EXPECT_EQ (wide, "Velocity");
    const auto exact = font.getStringWidthFloat ("Velocity");
    EXPECT_EQ (ostrel::abbreviateToWidth (font, "Velocity", exact, ostrel::wordByWord), "Velocity"); // equal width fits
    EXPECT_EQ (ostrel::abbreviateToWidth (font, "Velocity", std::nanf (""), ostrel::wordByWord), "Vl");

    EXPECT_EQ (cache.size(), 1u);
    ostrel::abbreviateToWidthCached (cache, font, "Velocity", 1000.0f, ostrel::wordByWord);
    EXPECT_EQ (cache.size(), 1u);
    ostrel::abbreviateToWidthCached (cache, font, "Velocity", 1000.0f, ostrel::halfWords);
    ostrel::abbreviateToWidthCached (cache, font.withHeight (15.0f), "Velocity", 1000.0f, ostrel::wordByWord);
    EXPECT_EQ (cache.size(), 3u);

    for (int i = (int) cache.size(); i < 512; ++i)
        ostrel::abbreviateToWidthCached (cache, font, "Text " + juce::String (i), 1000.0f, ostrel::wordByWord);
    EXPECT_EQ (cache.size(), 512u);
    ostrel::abbreviateToWidthCached (cache, font, "One more", 1000.0f, ostrel::wordByWord);
    EXPECT_EQ (cache.size(), 1u);
}

TEST (DrawFittedText, StaysInItsBoxAndRestoresTheFont)
{
    struct Case { const char* text; int width; };
    const Case cases[] { { "Fits", 80 }, { "Slightly too wide!", 100 }, { "A text three times too wide for this box", 80 },
                         { "", 40 }, { "W", 3 } };
    for (const auto& c : cases)
    {
        for (auto scale : { 1.0f, 2.0f })
        {
            const auto outside = gallery::pixelsOutside (c.width, 20, scale, [&] (juce::Graphics& g)
            {
                const juce::Font font (15.0f);
                g.setFont (font);
                g.setColour (juce::Colours::white);
                ostrel::drawFittedText (g, c.text, { 0, 0, c.width, 20 }, juce::Justification::centredLeft);
                EXPECT_EQ (g.getCurrentFont(), font);
            });
            // A single glyph in a box narrower than itself is kept, and may overhang.
            if (juce::String (c.text).length() > 1)
                EXPECT_EQ (outside, 0) << c.text << " at " << scale;
        }
    }
}

TEST (AbbreviateToLines, WrapsWordsIntoLines)
{
    const juce::Font font (14.0f);
    const auto wordWidth = font.getStringWidthFloat ("Generator");

    // Every form wider than the width: the shortest form.
    EXPECT_EQ (ostrel::abbreviateToLines (font, "Generator", 2.0f, 1), "Gn");
    EXPECT_EQ (ostrel::abbreviateToLines (font, "   ", 10.0f, 1), "   ");
    // Two words that each fit, side by side too wide: two lines keep them whole, one line does not.
    const auto width = wordWidth + 2.0f;
    EXPECT_EQ (ostrel::abbreviateToLines (font, "Generator Generator", width, 2), "Generator Generator");
    EXPECT_NE (ostrel::abbreviateToLines (font, "Generator Generator", width, 1), "Generator Generator");
}

TEST (NoteFullText, PresentExactlyWhileShortened)
{
    juce::Component c;
    ostrel::noteFullText (c, "Velocity", "Vlcty");
    EXPECT_EQ (c.getProperties()[ostrel::props::ostrelFullText].toString(), "Velocity");
    ostrel::noteFullText (c, "Velocity", "Velocity");
    EXPECT_FALSE (c.getProperties().contains (ostrel::props::ostrelFullText));
    ostrel::noteFullText (c, "Velocity", "Vl");
    ostrel::noteFullText (c, "", "Vl");
    EXPECT_FALSE (c.getProperties().contains (ostrel::props::ostrelFullText));
}

TEST (ToolbarWidths, LabelledItemAndTextButton)
{
    EXPECT_EQ (ostrel::toolbar::labelledItemWidth ("", 40), 6);
    EXPECT_EQ (ostrel::toolbar::labelledItemWidth ("Play", 0), 0);
    // Height 40: pads 2 x nearest(3.2) = 6, icon nearest(22) = 22, font min(0.85 x 12, 14) = 10.2.
    const auto expected = 6 + (int) std::ceil (juce::Font (10.2f).getStringWidthFloat ("Play")) + 1;
    EXPECT_EQ (ostrel::toolbar::labelledItemWidth ("Play", 40), expected);

    ostrel::LookAndFeel_V4 laf;
    juce::TextButton button;
    EXPECT_EQ (ostrel::toolbar::textButtonWidthFor (laf, button, "Kick", 0),
               ostrel::toolbar::textButtonWidthFor (laf, button, "Kick", 22));
    const auto plain = ostrel::toolbar::textButtonWidthFor (laf, button, "Kick", 22);
    button.getProperties().set (ostrel::props::textInsetRight, 9);
    EXPECT_EQ (ostrel::toolbar::textButtonWidthFor (laf, button, "Kick", 22), plain + 9);
    button.getProperties().set (ostrel::props::textInsetRight, -5);
    EXPECT_EQ (ostrel::toolbar::textButtonWidthFor (laf, button, "Kick", 22), plain);
}

TEST (InlineIconBox, WholeDevicePixels)
{
    const juce::Font font (13.0f);
    EXPECT_EQ (Gui::inkHeight (font, ""), 0.0f);
    EXPECT_GT (Gui::inkHeight (font, "H"), Gui::inkHeight (font, "x"));

    for (auto scale : { 1.0f, 2.0f, 0.0f })
    {
        const auto box = Gui::inlineIconBox (font, { 0, 3, 100, 21 }, 40.0f, scale);
        const auto s = scale > 0.0f ? scale : 1.0f;
        EXPECT_FLOAT_EQ (box.getRight(), 40.0f);
        EXPECT_FLOAT_EQ (box.getWidth(), box.getHeight());
        EXPECT_FLOAT_EQ (box.getWidth() * s, std::round (box.getWidth() * s));
        EXPECT_FLOAT_EQ (box.getY() * s, std::round (box.getY() * s));
        EXPECT_GE (box.getWidth(), 1.0f / s);
    }
}
} // namespace text_fitting_tests
