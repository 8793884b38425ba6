// The flow strip's activity: which transactions light which stage, the note counters that light
// SEND and RECEIVE, how long each light takes to fade, the row bands and a painted light.

#include "GuiTestRuntime.h"
#include "OstrelProcessor.h"
#include "Gui/Panels/FlowStrip.h"

#include <gtest/gtest.h>

namespace
{
using Gui::FlowStrip;

struct FlowStripTest : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<FlowStrip> strip;

    FlowStripTest()
    {
        strip = std::make_unique<FlowStrip> (engine);
        strip->setBounds (0, 0, 900, FlowStrip::normalHeight);
        strip->tick(); // the counters' first values are the base
    }
    ~FlowStripTest() override
    {
        strip.reset();
        processor.reset();
    }
};

TEST_F (FlowStripTest, TransactionsLightTheirStages)
{
    struct Case
    {
        const char* name;
        int row;
        float FlowStrip::RowState::*light;
        bool keep;
    };
    const Case cases[] = {
        { "melodic-generate-trained", FlowStrip::melodic, &FlowStrip::RowState::writeGlow, false },
        { "rhythm-style", FlowStrip::rhythm, &FlowStrip::RowState::styleGlow, false },
        { "chord-flavour", FlowStrip::chord, &FlowStrip::RowState::styleGlow, false },
        { "chord-generate", FlowStrip::chord, &FlowStrip::RowState::writeGlow, false },
        { "variant-switch", -1, nullptr, true },
        { "pattern-copy", -1, nullptr, true },
        { "preset-favourite-on", -1, nullptr, true },
        { "rhythm-lane-mute", -1, nullptr, false },
        { "melodicgenerate", -1, nullptr, false },
    };
    for (const auto& c : cases)
    {
        FlowStrip fresh (engine);
        fresh.lightForTransaction (c.name);
        for (int row = 0; row < FlowStrip::rowCount; ++row)
            for (auto light : { &FlowStrip::RowState::styleGlow, &FlowStrip::RowState::writeGlow, &FlowStrip::RowState::varyGlow,
                                &FlowStrip::RowState::sendGlow })
                EXPECT_EQ (fresh.rows[(size_t) row].*light, row == c.row && light == c.light ? 1.0f : 0.0f) << c.name << " row " << row;
        EXPECT_EQ (fresh.keepGlow, c.keep ? 1.0f : 0.0f) << c.name;
    }
}

TEST_F (FlowStripTest, NamedTransactionsReachTheStripThroughItsTimer)
{
    // The first count seen only refreshes.
    FlowStrip fresh (engine);
    engine.undoManager.beginNamedTransaction ("melodic-generate-trained", "");
    engine.state.setProperty ("flowTest", 1, &engine.undoManager);
    fresh.tick();
    EXPECT_EQ (fresh.rows[FlowStrip::melodic].writeGlow, 0.0f);

    engine.undoManager.beginNamedTransaction ("melodic-generate-trained", "");
    engine.state.setProperty ("flowTest", 2, &engine.undoManager);
    strip->tick();
    // Lit, then faded once in the same tick.
    EXPECT_FLOAT_EQ (strip->rows[FlowStrip::melodic].writeGlow, 0.94f);
}

TEST_F (FlowStripTest, CountersLightSendAndReceiveOncePerTick)
{
    engine.melodicNoteCount.fetch_add (2);
    engine.acceptedInputNotes.fetch_add (1);
    strip->tick();
    EXPECT_FLOAT_EQ (strip->rows[FlowStrip::melodic].sendGlow, 0.6f);
    EXPECT_EQ (strip->rows[FlowStrip::rhythm].sendGlow, 0.0f);
    EXPECT_FLOAT_EQ (strip->receiveGlow, 0.6f);
    EXPECT_EQ (strip->strayGlow, 0.0f);
    engine.ignoredInputNotes.fetch_add (1);
    strip->tick();
    EXPECT_FLOAT_EQ (strip->strayGlow, 0.6f);

    // The chord part's own counter lights its SEND alone.
    engine.chordNoteCount.fetch_add (3);
    strip->tick();
    EXPECT_FLOAT_EQ (strip->rows[FlowStrip::chord].sendGlow, 0.6f);
    EXPECT_FLOAT_EQ (strip->rows[FlowStrip::melodic].sendGlow, 0.6f * 0.6f * 0.6f);
}

TEST_F (FlowStripTest, LightsGoDarkInTheirNumberOfTicks)
{
    // Ticks from lighting to dark, the lighting tick counted: the first k with f^k below 0.03.
    struct Case
    {
        float FlowStrip::RowState::*light;
        int ticks;
    };
    const Case cases[] = { { &FlowStrip::RowState::styleGlow, 57 }, { &FlowStrip::RowState::writeGlow, 57 },
                           { &FlowStrip::RowState::varyGlow, 18 }, { &FlowStrip::RowState::sendGlow, 7 } };
    for (const auto& c : cases)
    {
        strip->rows[FlowStrip::rhythm].*c.light = 1.0f;
        for (int tick = 1; tick < c.ticks; ++tick)
        {
            strip->tick();
            ASSERT_GT (strip->rows[FlowStrip::rhythm].*c.light, 0.0f) << c.ticks << " at " << tick;
        }
        strip->tick();
        EXPECT_EQ (strip->rows[FlowStrip::rhythm].*c.light, 0.0f) << c.ticks;
    }
    strip->keepGlow = 1.0f;
    for (int tick = 0; tick < 57; ++tick)
        strip->tick();
    EXPECT_EQ (strip->keepGlow, 0.0f);
}

TEST_F (FlowStripTest, RowBandsAndALitLight)
{
    strip->refresh();
    const std::pair<int, int> bands[] = { { FlowStrip::chord, 14 }, { FlowStrip::melodic, 29 }, { FlowStrip::rhythm, 44 } };
    for (const auto& [row, top] : bands)
    {
        const auto cell = strip->cellArea (row, FlowStrip::write);
        EXPECT_EQ (cell.getY(), top);
        EXPECT_EQ (cell.getHeight(), 15);
    }
    EXPECT_EQ (strip->cellArea (FlowStrip::rhythm, FlowStrip::keep), strip->cellArea (FlowStrip::chord, FlowStrip::keep));
    EXPECT_EQ (strip->cellArea (FlowStrip::rhythm, FlowStrip::keep).getHeight(), 45);

    strip->rows[FlowStrip::melodic].writeGlow = 1.0f;
    juce::Image image (juce::Image::ARGB, strip->getWidth(), strip->getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        strip->paintEntireComponent (g, true);
    }
    const auto cell = strip->cellArea (FlowStrip::melodic, FlowStrip::write);
    // The light's centre is filled in the melodic red.
    EXPECT_EQ (image.getPixelAt (cell.getCentreX(), cell.getY() + cell.getHeight() / 2), juce::Colour (0xffff0000));
    // Nothing is drawn outside the strip's bounds: the image is the strip's size and the corners stay black.
    EXPECT_EQ (image.getPixelAt (0, strip->getHeight() - 1), juce::Colours::black);
}
} // namespace

namespace
{
TEST_F (FlowStripTest, CompactLayoutShowsTheCurrentRowAlone)
{
    strip->refresh();
    strip->compact = true;
    strip->layoutStale = true;
    strip->setSize (900, 34);
    strip->rows[FlowStrip::melodic].sendGlow = 1.0f;
    juce::Image image (juce::Image::ARGB, strip->getWidth(), strip->getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        strip->paintEntireComponent (g, true);
    }
    const auto env = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
    if (env.isNotEmpty())
    {
        juce::FileOutputStream out (juce::File (env).getChildFile ("flowstrip-compact.png"));
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    // Every row's cell is the whole column, and every hit reports the shown row.
    EXPECT_EQ (strip->cellArea (FlowStrip::rhythm, FlowStrip::send), strip->stageX (FlowStrip::send));
    int row = -1, stage = -1;
    ASSERT_TRUE (strip->cellAt (strip->stageX (FlowStrip::write).getCentre().withY (2), row, stage));
    EXPECT_EQ (row, strip->currentRow);
    EXPECT_EQ (stage, (int) FlowStrip::write);
    // The melodic SEND light, stacked second of three (N = 10), is lit in the melodic red.
    const auto send = strip->stageX (FlowStrip::send);
    EXPECT_EQ (image.getPixelAt (send.getX() + 54 + 4 + 3, (int) (1.5f * 10.0f + 2.0f)), juce::Colour (0xffff0000));
}
} // namespace

TEST_F (FlowStripTest, StageHelpAndTheTooltipOfTheHoveredCell)
{
    const juce::String onTrack = "Ostrel plays instruments and makes no sound itself - put a synth after it on this track.",
                       lightNote = "The light means Ostrel sent notes on this route - not that an instrument played them.";
    const auto sentence = FlowStrip::routeSentence (engine, FlowStrip::rhythm);
    EXPECT_EQ (sentence.main, onTrack);
    EXPECT_EQ (sentence.note, lightNote);
    EXPECT_EQ (sentence.full, onTrack + " " + lightNote);

    const juce::String receiveIdle = "Notes you play come in here. The light shows arrivals, not which player uses them - Ostrel "
                                     "decides that from the notes themselves.";
    struct Case
    {
        int stage;
        juce::String help;
    };
    const Case cases[] = {
        { FlowStrip::player, "Three players in one: chords, bass and lead, drums - all at once. The tabs pick who you look at, not who is playing." },
        { FlowStrip::style, "Pick a style; the die writes inside it." },
        { FlowStrip::receive, receiveIdle },
        { FlowStrip::write, "Roll until you like it. You can always go back." },
        { FlowStrip::vary, "It keeps changing the part so the loop never goes stale. The ring lights on a step a lane changed." },
        { FlowStrip::keep, "Keep the takes: a pattern slot holds all three parts, and the History panel has every step of this session." },
        { FlowStrip::send, onTrack + " " + lightNote },
        { 7, {} },
        { -1, {} },
    };
    for (const auto& c : cases)
        for (int row = 0; row < FlowStrip::rowCount; ++row)
            EXPECT_EQ (strip->stageHelp (row, c.stage), c.help) << c.stage << " row " << row;

    // The receive help follows the lights: stray alone, with no channel or with one; arrivals.
    strip->strayGlow = 0.5f;
    engine.channelInputNotes = -1;
    EXPECT_EQ (strip->stageHelp (0, FlowStrip::receive),
               "MIDI is arriving, and this Ostrel is set to take none of it. Pick a channel here, or Omni, to let it in.");
    engine.channelInputNotes = 3;
    EXPECT_EQ (strip->stageHelp (0, FlowStrip::receive), "MIDI is arriving on a channel this Ostrel does not listen to. Set the "
                                                         "incoming note channel to match your keyboard, or choose Omni.");
    strip->receiveGlow = 0.2f;
    EXPECT_EQ (strip->stageHelp (0, FlowStrip::receive), "MIDI is coming in. One light for all three players: what arrives is "
                                                         "played by whichever of them the notes turn out to be for.");
    engine.channelInputNotes = 0;
    strip->strayGlow = strip->receiveGlow = 0.0f;

    // The tooltip: nothing off the cells; the hovered cell's help otherwise.
    EXPECT_EQ (strip->getTooltip(), juce::String());
    strip->hoverRow = FlowStrip::chord;
    strip->hoverStage = FlowStrip::write;
    EXPECT_EQ (strip->getTooltip(), "Roll until you like it. You can always go back.");
    strip->hoverStage = FlowStrip::receive;
    EXPECT_EQ (strip->getTooltip(), receiveIdle);
    strip->hoverStage = -1;
    EXPECT_EQ (strip->getTooltip(), juce::String());
}

TEST_F (FlowStripTest, TheMelodicPlayingStepAndItsPass)
{
    struct Case
    {
        bool follows, bondPlaying;
        std::int64_t bondPosition;
        bool playing;
        std::int64_t counter;
        int storedPass, length, step, pass;
    };
    const Case cases[] = {
        // The bond's position 37 over 16 steps: step 5 of pass 2.
        { true, true, 37, false, 3, 9, 16, 5, 2 },
        { true, false, 37, true, 3, 9, 16, -1, -7 },
        { true, true, -1, true, 3, 9, 16, -1, -7 },
        // The engine's counter 21 over 8 steps: step 5 of pass 2 while playing.
        { false, false, 0, true, 21, 9, 8, 5, 2 },
        // Not playing: the stored pass.
        { false, false, 0, false, 21, 9, 8, 5, 9 },
        { false, false, 0, false, 21, -4, 8, 5, 0 },
        { false, false, 0, true, -1, 9, 8, -1, -7 },
        // A length below 1 counts as 1.
        { false, false, 0, true, 6, 0, 0, 0, 6 },
    };
    for (const auto& c : cases)
    {
        int pass = -7;
        EXPECT_EQ (FlowStrip::melodicPlayingStep (c.follows, c.bondPlaying, c.bondPosition, c.playing, c.counter, c.storedPass, c.length, pass),
                   c.step)
            << c.counter << " " << c.bondPosition;
        EXPECT_EQ (pass, c.pass) << c.counter << " " << c.bondPosition;
    }
}

TEST_F (FlowStripTest, AStandingTransportNeverLightsVary)
{
    engine.running.store (false);
    for (auto& state : strip->rows)
        state.lastStep = 3;
    strip->tick();
    for (const auto& state : strip->rows)
    {
        EXPECT_EQ (state.lastStep, -2);
        EXPECT_EQ (state.varyGlow, 0.0f);
    }
}
