// The settings column's and the macros' pure pieces: the impact line, the input-chord chip's
// naming, fitting and drag description, and text drawn shrunk to fit its box.

#include "Gui/Widgets/ImpactCanvas.h"
#include "Gui/Widgets/InputChordChip.h"
#include "Style/TextFitting.h"

#include "Gui/GallerySupport.h"
#include "GuiTestRuntime.h"

#include <gtest/gtest.h>

namespace
{
juce::DragAndDropTarget::SourceDetails detailsOf (const juce::var& description)
{
    return { description, nullptr, {} };
}

std::vector<int> intervalsOf (const ostrel::ChordIntervals& chord)
{
    std::vector<int> values;
    for (int i = 0; i < chord.count; ++i)
        values.push_back (chord.intervals[(size_t) i]);
    return values;
}
} // namespace

TEST (ImpactQuarters, EveryMaskReadsAsItsQuarters)
{
    const std::pair<int, const char*> cases[] {
        { 0, "pinned to the first pass throughout" },
        { 15, "evolves across the whole phrase" },
        { 1, "evolves in quarter 1, pinned to the first pass elsewhere" },
        { 8, "evolves in quarter 4, pinned to the first pass elsewhere" },
        { 5, "evolves in quarters 1 and 3, pinned to the first pass elsewhere" },
        { 6, "evolves in quarters 2 and 3, pinned to the first pass elsewhere" },
        { 7, "evolves in quarters 1, 2 and 3, pinned to the first pass elsewhere" },
        { 13, "evolves in quarters 1, 3 and 4, pinned to the first pass elsewhere" },
        // Bits above the fourth are not quarters.
        { 16, "pinned to the first pass throughout" },
        { 0x7FFFFFF2, "evolves in quarter 2, pinned to the first pass elsewhere" },
        { -1, "evolves across the whole phrase" },
    };
    for (const auto& [mask, text] : cases)
        EXPECT_EQ (describeImpactQuarters (mask), juce::String (text)) << mask;
}

TEST (InputChordDrag, WellFormedDescriptionsReadWithTheirClamps)
{
    struct Case
    {
        const char* text;
        int key, octave, inversion;
        std::vector<int> intervals;
    };
    const Case cases[] {
        { "input-chord:0:3:1:4,7", 0, 3, 1, { 4, 7 } },
        { "input-chord:9:2:3,7,10", 9, 2, 0, { 3, 7, 10 } }, // no inversion field
        { "input-chord:14:-5:12:4,7", 11, -2, 8, { 4, 7 } },
        { "input-chord:-3:99::4", 0, 7, 0, { 4 } }, // empty inversion counts as absent
        { "input-chord:5:1:2:", 5, 1, 2, {} },
        { "input-chord:99999999999:1:0:7", 11, 1, 0, { 7 } },
    };
    for (const auto& c : cases)
    {
        ostrel::ChordStep step;
        step.accent = 1;
        step.slide = 1;
        ASSERT_TRUE (Gui::InputChordChip::parseDragDescription (detailsOf (c.text), step)) << c.text;
        EXPECT_EQ (step.key, c.key) << c.text;
        EXPECT_EQ (step.octave, c.octave) << c.text;
        EXPECT_EQ (step.inversion, c.inversion) << c.text;
        EXPECT_EQ (step.accent, 0) << c.text;
        EXPECT_EQ (step.slide, 0) << c.text;
        EXPECT_EQ (intervalsOf (step.intervals), c.intervals) << c.text;
    }
}

TEST (InputChordDrag, AnythingElseLeavesTheStepAlone)
{
    const juce::var refused[] {
        "input-chord", "input-chord:", "input-chord:0", "input-chord:0:2", "input-chord::2:4,7", "input-chord:0::4,7",
        "input-chords:0:2:4,7", "Input-Chord:0:2:4,7", " input-chord:0:2:4,7", "MacroDrag:2", "", juce::var (42),
        juce::var(),
    };
    for (const auto& description : refused)
    {
        ostrel::ChordStep step;
        step.key = 4;
        step.octave = 5;
        EXPECT_FALSE (Gui::InputChordChip::parseDragDescription (detailsOf (description), step))
            << description.toString();
        EXPECT_EQ (step.key, 4);
        EXPECT_EQ (step.octave, 5);
    }
}

TEST (InputChordChip, NamesHeldChordsAsTheVocabularyDoes)
{
    struct Case
    {
        std::vector<int> notes;
        const char* name;
    };
    const Case cases[] {
        { { 60, 64, 67 }, "Cmaj" },
        { { 67, 64, 60 }, "Cmaj" },             // any order
        { { 64, 67, 72 }, "Cmaj/E" },           // over its third
        { { 57, 60, 64 }, "Amin" },
        { { 60, 64, 70 }, "C7 no5" },           // the fifth left out
        { { 62, 66, 69, 72 }, "D7" },
        { { 60, 61, 62 }, "C(1,2)" },           // outside the vocabulary: intervals over the bass
        { { 60 }, "" },                         // one note is no chord
        { { 60, 72 }, "" },                     // nor one pitch class
        { {}, "" },
        { { 60, 64, 128 }, "" },                // a note above 127
        { { 60, 64, -1 }, "" },
        { { 60, 62, 64, 65, 67, 69, 71, 72, 74 }, "" }, // more than eight notes
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::InputChordChip::chordNameForNotes (c.notes.data(), (int) c.notes.size()), juce::String (c.name))
            << juce::String (c.name);
}

TEST (InputChordChip, FitsTheBlockThatVoicesTheNotes)
{
    struct Case
    {
        std::vector<int> notes;
        int root, inversion;
        std::vector<int> intervals;
    };
    const Case cases[] {
        { { 60, 64, 67 }, 60, 0, { 4, 7 } },
        { { 64, 67, 72 }, 60, 1, { 4, 7 } },  // E G C: C major inverted once, root C4
        { { 67, 72, 76 }, 60, 2, { 4, 7 } },  // G C E: twice
        { { 57, 60, 64 }, 57, 0, { 3, 7 } },
        { { 60, 64, 70 }, 60, 0, { 4, 10 } }, // the seventh without its fifth
    };
    for (const auto& c : cases)
    {
        const auto recognised = ostrel::recogniseChord (c.notes.data(), (int) c.notes.size());
        const auto block = Gui::InputChordChip::chordBlockForNotes (c.notes.data(), (int) c.notes.size(), recognised);
        EXPECT_EQ (block.rootNote, c.root);
        EXPECT_EQ (block.inversion, c.inversion);
        EXPECT_EQ (intervalsOf (block.intervals), c.intervals);
    }

    const int wide[] { 60, 64, 67, 128 };
    EXPECT_EQ (Gui::InputChordChip::chordBlockForNotes (wide, 4, ostrel::recogniseChord (wide, 3)).rootNote, -1);
    const int single[] { 60 };
    EXPECT_EQ (Gui::InputChordChip::chordBlockForNotes (single, 1, ostrel::recogniseChord (single, 1)).rootNote, -1);
}

TEST (InputChordChip, ItsDragDescriptionReadsBackAsTheSameChord)
{
    // The chip is a component with its own cursor: the GUI runtime opens and closes the display.
    guitest::GuiRuntime runtime;
    Gui::InputChordChip chip;
    const int held[] { 64, 67, 72 };
    chip.setHeldNotes (held, 3);
    EXPECT_EQ (chip.chordName(), "Cmaj/E");

    const auto description = Gui::InputChordChip::dragDescriptionFor (chip.block());
    EXPECT_EQ (description, "input-chord:0:3:1:4,7"); // C4 is note 60: octave 60 / 12 - 2
    ostrel::ChordStep step;
    ASSERT_TRUE (Gui::InputChordChip::parseDragDescription (detailsOf (description), step));
    EXPECT_EQ (step.key, 0);
    EXPECT_EQ (step.octave, 3);
    EXPECT_EQ (step.inversion, 1);
    EXPECT_EQ (intervalsOf (step.intervals), (std::vector<int> { 4, 7 }));
}

//==============================================================================
namespace
{
struct Drawn
{
    juce::Image image { juce::Image::ARGB, 200, 40, true };
    juce::Rectangle<int> inked;
    float fontAfter = 0.0f;

    /** With currentFont, the context's font is set to fontHeight and the shrinking starts from it. */
    Drawn (const juce::String& text, juce::Rectangle<float> box, float fontHeight, bool currentFont = false)
    {
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (currentFont ? fontHeight : 11.0f));
            if (currentFont)
                Gui::drawTextShrunkToFitCurrentFont (g, text, juce::Justification::centredLeft, box);
            else
                Gui::drawTextShrunkToFit (g, text, juce::Justification::centredLeft, box.getX(), box.getY(),
                                          box.getWidth(), box.getHeight(), fontHeight);
            fontAfter = g.getCurrentFont().getHeight();
        }
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    inked = inked.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                            : inked.getUnion (juce::Rectangle<int> (x, y, 1, 1));
    }
};
} // namespace

TEST (ShrunkText, FitsInsideItsBoxOrDrawsNothing)
{
    // Fits at its own height.
    const Drawn plain ("Ch 12", { 10.0f, 5.0f, 120.0f, 20.0f }, 14.0f);
    EXPECT_FALSE (plain.inked.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (10, 5, 120, 20).contains (plain.inked)) << plain.inked.toString();
    EXPECT_FLOAT_EQ (plain.fontAfter, 11.0f); // the caller's font comes back

    // Too wide at 14 px: drawn smaller, still inside.
    const Drawn shrunk ("Independent output", { 10.0f, 5.0f, 80.0f, 20.0f }, 14.0f);
    EXPECT_FALSE (shrunk.inked.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (10, 5, 80, 20).contains (shrunk.inked)) << shrunk.inked.toString();

    // Would need less than 7 px: nothing.
    EXPECT_TRUE (Drawn ("A very long label that cannot fit", { 0.0f, 0.0f, 30.0f, 20.0f }, 14.0f).inked.isEmpty());
    EXPECT_TRUE (Drawn ("", { 0.0f, 0.0f, 100.0f, 20.0f }, 14.0f).inked.isEmpty());
    EXPECT_TRUE (Drawn ("Text", { 0.0f, 0.0f, 0.0f, 20.0f }, 14.0f).inked.isEmpty());
    EXPECT_TRUE (Drawn ("Text", { 0.0f, 0.0f, 100.0f, -2.0f }, 14.0f).inked.isEmpty());
    EXPECT_TRUE (Drawn ("Text", { 0.0f, 0.0f, 100.0f, 20.0f }, 0.0f).inked.isEmpty());
    EXPECT_TRUE (Drawn ("Text", { 0.0f, 0.0f, 100.0f, 20.0f }, std::numeric_limits<float>::quiet_NaN()).inked.isEmpty());
}

TEST (ShrunkText, TheCurrentFontVariantStartsFromTheContextsFontHeight)
{
    // A chord symbol at bold 11 in a block tall enough: drawn, inside, the font given back.
    const Drawn fits ("Cmaj7", { 10.0f, 5.0f, 120.0f, 12.0f }, 11.0f, true);
    EXPECT_FALSE (fits.inked.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (10, 5, 120, 12).contains (fits.inked)) << fits.inked.toString();
    EXPECT_FLOAT_EQ (fits.fontAfter, 11.0f);

    // A box lower than the font: the start is the box's 9 px, still inside it.
    const Drawn low ("Cmaj7", { 10.0f, 5.0f, 120.0f, 9.0f }, 11.0f, true);
    EXPECT_FALSE (low.inked.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (10, 5, 120, 9).contains (low.inked)) << low.inked.toString();

    // A block only 5 px tall would need a 5 px font: nothing, rather than 11 px text over its edges.
    EXPECT_TRUE (Drawn ("Cmaj7", { 10.0f, 5.0f, 120.0f, 5.0f }, 11.0f, true).inked.isEmpty());
    // Too narrow for 7 px: nothing.
    EXPECT_TRUE (Drawn ("Cmaj7add9", { 10.0f, 5.0f, 12.0f, 12.0f }, 11.0f, true).inked.isEmpty());
    // A large current font shrinks to the width and stays inside.
    const Drawn wide ("Am7b5", { 0.0f, 0.0f, 40.0f, 40.0f }, 34.0f, true);
    EXPECT_FALSE (wide.inked.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 40, 40).contains (wide.inked)) << wide.inked.toString();
}
