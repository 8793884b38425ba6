// The playing column's repaint draws exactly what a whole paint draws inside that column, also
// once a tail has wrapped, and it follows a pattern change: the lanes' answers it keeps between
// paints are dropped with the record they came from.

#include "Editor/EditorFixture.h"

#include "Gui/Panels/Rhythm/RhythmPanel.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Sequencer/LaneFiring.h"
#include "Service/State/RhythmTree.h"

using namespace editortest;

namespace
{
struct RhythmColumnRepaint : EditorTest
{
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }
    Gui::RhythmPanel& panel() { return steps().rhythmPanel; }

    /** Voice 5 plays steps 1 and 13, the second six steps long, so that its tail runs over the
        pattern's end and is cut by step 1. */
    void openWithAWrappedTail()
    {
        open (true);
        engine.state.setProperty ("showRhythm", 1, nullptr);
        engine.state.setProperty ("showChord", 0, nullptr);
        editor->setSize (1140, 520);
        engine.generateRhythmGrammar (0, 16, {});
        auto rhythm = engine.ensureRhythmVoices();
        auto voice = RhythmTree::findVoice (rhythm, 5);
        voice.removeProperty (RhythmTree::ids::voiceSteps, nullptr);
        RhythmTree::setVoiceHidden (rhythm, 5, false, nullptr);
        for (int s = 0; s < 16; ++s)
            RhythmTree::setStepTrig (rhythm, 5, s, s == 1 || s == 13, nullptr);
        RhythmTree::voiceStep (voice, 13).setProperty (RhythmTree::ids::len, 600, nullptr);
        engine.connectRhythm();
        steps().setCurrentRhythmVoice (0);
        ASSERT_TRUE (waitForRhythmHits (5, { 1, 13 }));
        pumpAll();
    }

    juce::Image paintPanel (juce::Rectangle<int> clip = {})
    {
        juce::Image image (juce::Image::ARGB, panel().getWidth(), panel().getHeight(), true);
        juce::Graphics g (image);
        if (! clip.isEmpty())
            g.reduceClipRegion (clip);
        panel().paintEntireComponent (g, false);
        return image;
    }

    juce::Rectangle<int> columnArea (int column)
    {
        const auto& grid = steps().getGrid();
        const int x = (int) std::floor (panel().gridLeft() + (float) column * grid.columnWidth);
        return { x, 0, (int) std::ceil (grid.columnWidth) + 1, panel().getHeight() };
    }

    /** Voice 5's cell at a column, in panel coordinates, clear of the column and row lines. */
    juce::Rectangle<int> cellInside (int column)
    {
        const auto layout = panel().rowLayout();
        const int n = (int) layout.voices.size();
        const float w = steps().getGrid().columnWidth;
        for (int i = 0; i < n; ++i)
            if (layout.voices[(size_t) i] == 5)
                return juce::Rectangle<float> (panel().gridLeft() + (float) column * w,
                                               layout.top + (float) (n - 1 - i) * layout.rowHeight - (float) panel().getY(),
                                               w, layout.rowHeight)
                    .reduced (3.0f)
                    .toNearestInt();
        ADD_FAILURE() << "voice 5 has no row";
        return {};
    }

    static int pixelsOtherThan (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y).getARGB() != argb ? 1 : 0;
        return count;
    }
};
} // namespace

TEST_F (RhythmColumnRepaint, AColumnRepaintDrawsWhatAWholePaintDrawsThere)
{
    openWithAWrappedTail();
    ASSERT_GT (panel().getHeight(), 0);
    ASSERT_GE (panel().rowLayout().voices.size(), 2u);
    const auto whole = paintPanel();
    ASSERT_TRUE (panel().tailWraps) << "step 13's tail is cut by step 1, earlier in the window";

    for (int column = 0; column < 16; ++column)
    {
        auto area = columnArea (column).getIntersection (whole.getBounds());
        const auto part = paintPanel (area);
        // The renderer's anti-aliasing may round a clip's outermost pixel columns one level apart;
        // every pixel between them must match.
        area = area.reduced (1, 0);
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                differing += whole.getPixelAt (x, y).getARGB() != part.getPixelAt (x, y).getARGB() ? 1 : 0;
        EXPECT_EQ (differing, 0) << "column " << column;
    }
}

TEST_F (RhythmColumnRepaint, AColumnRepaintFollowsAPatternChange)
{
    openWithAWrappedTail();
    const auto cell = cellInside (1);
    const auto rowFill = 0xff141414u; // voice 5, an odd voice, not the current one
    ASSERT_GT (cell.getWidth(), 4);
    EXPECT_GT (pixelsOtherThan (paintPanel(), cell, rowFill), 0) << "step 1's hit shows";
    paintPanel (columnArea (1));

    // Cleared, and published: the next repaint of its column shows only the row's own fill in the
    // cell (the tail of step 13 no longer reaches it either: nothing in the window cuts it before
    // its six steps, and the pattern's end stops it).
    ASSERT_TRUE (engine.setRhythmStepTrig (5, 1, false));
    ASSERT_TRUE (waitUntil ([&] { return ostrel::rhythmStepKindInPass (engine.messageThreadLaneContext_(), 5, 1) == 0; }));
    EXPECT_EQ (pixelsOtherThan (paintPanel (columnArea (1)), cell, rowFill), 0);
}
