// Every stored melodic note is drawn on the row of its pitch class, named as its hover names it:
// a table of (key, octave) cases worked by hand, the note = key + 12 x octave + 24, named with
// middle C (60) as "C3", including the octaves below 0 and a first step that the last step of
// the pattern slides into at the same pitch.

#include "DenseState.h"
#include "Gui/GallerySupport.h"
#include "GuiTestRuntime.h"

#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Sequencer/PassLanes.h"
#include "Service/State/MelodicEditing.h"

#include <gtest/gtest.h>

namespace
{
struct MelodicNoteRows : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<Gui::StepsPanel> steps = std::make_unique<Gui::StepsPanel> (engine);
    static constexpr int stepCount = 16;

    Gui::MelodicPanel& panel()
    {
        steps->setBounds (0, 0, 1400, 420);
        steps->updateGridGeometry();
        auto& p = steps->melodicPanel;
        p.setBounds (0, 50, 1400, 12 * 28);
        engine.publishEngineSnapshot_ (false);
        steps->updateGridGeometry();
        return p;
    }

    /** Every step plain: C in octave 1, sounding, no slide, no accent, no ratchet, on device A,
        and no lane moving any of them away from what is written. */
    void plainLine()
    {
        engine.setMelodicLength (stepCount);
        auto* scale = engine.apvts.getParameter ("SCALE:MODE");
        ASSERT_NE (scale, nullptr);
        scale->setValueNotifyingHost (scale->convertTo0to1 (0.0f)); // chromatic: every key as written
        for (int s = 0; s < stepCount; ++s)
        {
            for (int lane : { ostrel::muteLane, ostrel::deviceLane, ostrel::accentLane, ostrel::slideLane,
                              ostrel::ratchetLane, ostrel::patternLane, ostrel::entropyLane })
                engine.setLaneStepValue (s, lane, 0, false);
            engine.setLaneStepValue (s, ostrel::keyLane, 0, false);
            engine.setLaneStepValue (s, ostrel::octaveLane, 1, false);
        }
    }

    static juce::Image painted (Gui::MelodicPanel& p)
    {
        juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
        juce::Graphics g (image);
        p.paintEntireComponent (g, false);
        return image;
    }
};

TEST_F (MelodicNoteRows, EveryStoredNoteIsDrawnOnItsRowWithItsName)
{
    struct Case
    {
        int key, octave;
        bool lastSlidesIn; // the pattern's last step, at the same note, slides into step 1
        const char* name;
    };
    const Case cases[] = {
        { 0, 1, false, "C1" },  // 36
        { 0, 1, true, "C1" },   // 36, held on from the last step of the pass before
        { 0, 2, true, "C2" },   // 48
        { 5, -2, false, "F-2" }, // 5
        { 5, -1, false, "F-1" }, // 17
        { 5, 0, false, "F0" },  // 29
        { 5, 3, false, "F3" },  // 65
        { 9, -2, true, "A-2" }, // 9
        { 11, 3, false, "B3" }, // 71
        { 1, 2, false, "C#2" }, // 49
    };

    plainLine();
    auto& p = panel();
    const auto& grid = steps->getGrid();
    ASSERT_TRUE (grid.valid);
    ASSERT_TRUE (p.content().tall);
    ASSERT_EQ (grid.firstVisible, 0);
    const float keyHeight = p.content().keyHeight;
    const float top = p.content().top - (float) p.getY();
    // Inside the cell's 4 px inset and within the shortest note the length setting can give.
    const int x = (int) grid.gridLeft() + 8;
    const int last = stepCount - 1;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + juce::String (c.lastSlidesIn ? ", the last step sliding in" : "")); // NOLINT
        auto writeFirst = [&] (int key)
        {
            engine.setLaneStepValue (0, ostrel::keyLane, key, false);
            engine.setLaneStepValue (0, ostrel::octaveLane, c.octave, false);
            engine.setLaneStepValue (last, ostrel::keyLane, key, false);
            engine.setLaneStepValue (last, ostrel::octaveLane, c.octave, false);
            engine.setLaneStepValue (last, ostrel::slideLane, c.lastSlidesIn ? 1 : 0, false);
            engine.publishEngineSnapshot_ (false);
            return painted (p);
        };
        // The same line with step 1 six keys away: only a note drawn at step 1 tells them apart.
        const int other = (c.key + 6) % 12;
        const auto moved = writeFirst (other);
        const auto image = writeFirst (c.key);

        const int y = (int) (top + ((float) (11 - c.key) + 0.5f) * keyHeight);
        const int yOther = (int) (top + ((float) (11 - other) + 0.5f) * keyHeight);
        EXPECT_NE (image.getPixelAt (x, y), moved.getPixelAt (x, y)) << "nothing drawn on the note's own row";
        EXPECT_NE (image.getPixelAt (x, yOther), moved.getPixelAt (x, yOther)) << "the moved note was not drawn";

        const auto info = p.hoverInfo ({ x, y });
        EXPECT_EQ (info.title, "Step 1");
        ASSERT_FALSE (info.holds.isEmpty());
        EXPECT_EQ (info.holds[0].upToFirstOccurrenceOf ("  ", false, false), c.name);
    }
}

// Steps 3 to 6 slide, so that steps 3 to 7 ring as one held C1, and step 5 never plays (its
// probability is 0). While the transport plays, step 5 is skipped in the pass drawn: the note
// from step 3 ends on step 4 (ringing on into step 5 for its note length), nothing is drawn for
// step 5 and step 6 begins a note of its own; the picture is the one of the same line with step 5
// muted by the Mute lane. Stopped, no condition mutes anything and the note runs on through 7.
TEST_F (MelodicNoteRows, AStepItsConditionSkipsIsDrawnSkippedOnlyWhileThePartPlays)
{
    plainLine();
    for (int s = 3; s <= 6; ++s)
        engine.setLaneStepValue (s, ostrel::slideLane, 1, false);
    const auto stepFive = ostrel::melodicPatternTree (engine.state, false).getChild (5);
    ASSERT_TRUE (stepFive.isValid());
    engine.writeTrigCondition (stepFive, 0, 0, 1, 1, false);
    auto& p = panel();
    const auto& grid = steps->getGrid();
    ASSERT_TRUE (grid.valid);
    ASSERT_EQ (grid.firstVisible, 0);
    const int y = (int) (p.content().top - (float) p.getY() + 11.5f * p.content().keyHeight); // the row of C
    const auto titleAt = [&] (int step)
    { return p.hoverInfo ({ (int) (grid.gridLeft() + ((float) step + 0.5f) * grid.columnWidth), y }).title; };

    constexpr int block = 512;
    densestate::HostPlayHead head;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    processor->setRateAndBufferSizeDetails (48000.0, block);
    processor->prepareToPlay (48000.0, block);
    processor->setPlayHead (&head);
    struct ReleaseHead
    {
        OstrelProcessor& processor;
        ~ReleaseHead() { processor.setPlayHead (nullptr); }
    } releaseHead { *processor };
    const auto processBlock = [&]
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        midi.clear();
        head.sample += block;
    };
    for (int i = 0; i < 1000 && engine.stepClock.absoluteStep() < 1; ++i)
        processBlock();
    ASSERT_EQ (engine.stepClock.absoluteStep(), 1);
    ASSERT_TRUE (engine.running.load() && engine.playing.load());

    const auto skipped = painted (p);
    gallery::writeRender (skipped, "melodic-trig-skipped-playing");
    EXPECT_EQ (titleAt (6), "Step 7") << "step 6 begins a note of its own";
    EXPECT_EQ (titleAt (3), "Step 4");

    // The same line with step 5 muted by its lane instead.
    engine.writeTrigCondition (stepFive, 100, 0, 1, 1, false);
    engine.setLaneStepValue (5, ostrel::muteLane, 1, false);
    engine.publishEngineSnapshot_ (false);
    const auto muted = painted (p);
    int differing = 0;
    for (int py = 0; py < skipped.getHeight(); ++py)
        for (int px = 0; px < skipped.getWidth(); ++px)
            differing += skipped.getPixelAt (px, py) != muted.getPixelAt (px, py) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    engine.setLaneStepValue (5, ostrel::muteLane, 0, false);
    engine.writeTrigCondition (stepFive, 0, 0, 1, 1, false);
    engine.publishEngineSnapshot_ (false);
    head.playing = false;
    processBlock();
    ASSERT_FALSE (engine.running.load());
    gallery::writeRender (painted (p), "melodic-trig-skipped-stopped");
    EXPECT_EQ (titleAt (6), "Step 4") << "stopped, the note from step 3 is held through step 7";
}
} // namespace
