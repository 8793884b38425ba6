// The flow strip's activity: which transactions light which stage, the note counters that light
// SEND and RECEIVE, how long each light takes to fade, the row bands and a painted light.

#include "DenseState.h"
#include "GuiTestRuntime.h"
#include "OstrelProcessor.h"
#include "Gui/Panels/Side/FlowStrip.h"
#include "Gui/Toolbars/Top/ViewToolbarItems.h"
#include "Sequencer/PassLanes.h"
#include "Service/State/ChordPattern.h"
#include "Service/State/RhythmTree.h"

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

    /** The strip painted on black; also written to OSTREL_RENDER_DIR under the name, when set. */
    juce::Image paintStrip (const char* renderName = nullptr)
    {
        juce::Image image (juce::Image::ARGB, strip->getWidth(), strip->getHeight(), true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            strip->paintEntireComponent (g, true);
        }
        const auto dir = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
        if (renderName != nullptr && dir.isNotEmpty())
        {
            const auto file = juce::File (dir).getChildFile (renderName);
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        return image;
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

TEST_F (FlowStripTest, TheChordPartsNotesSentAreCountedWhereTheStripAndTheSoundCheckReadThem)
{
    // A host plays two bars of a 16-step chord part that steps once a bar: C major (three notes)
    // on step 0 and G major (three notes) on step 1, every later step a rest; the melodic and
    // rhythm parts are muted. Six note-ons leave for the host, and the chord part's counters
    // rise by six: the one the flow strip reads and the one the sound check reads.
    auto pattern = ostrel::getOrCreateChordPattern (engine.state, nullptr);
    pattern.removeAllChildren (nullptr);
    ostrel::padChordPattern (pattern, 16, nullptr);
    for (int s = 0; s < 16; ++s)
        pattern.getChild (s).setProperty ("mute", 1, nullptr);
    ostrel::ChordStep chord;
    chord.intervals = ostrel::parseIntervals ("4,7");
    ostrel::writeChordStep (pattern, 0, 1, chord, nullptr);
    chord.key = 7;
    ostrel::writeChordStep (pattern, 1, 1, chord, nullptr);
    engine.connectChord();
    for (const char* mute : { "MELODIC:MUTE", "RHYTHM:MUTE" })
        engine.apvts.getParameter (mute)->setValueNotifyingHost (1.0f);

    densestate::HostPlayHead head (120.0);
    processor->setPlayHead (&head);
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    engine.publishEngineSnapshot_ (false);

    const int melodicBefore = engine.melodicNoteCount.load(), rhythmBefore = engine.rhythmNoteCount.load();
    const int chordBefore = engine.chordNoteCount.load();
    const auto activityBefore = Gui::partActivity (engine, 2);

    // Two bars and a half: 10 quarters of 24000 samples.
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    int noteOns = 0;
    while (head.sample < 10 * 24000)
    {
        audio.clear();
        midi.clear();
        processor->processBlock (audio, midi);
        for (const auto m : midi)
            noteOns += m.getMessage().isNoteOn() ? 1 : 0;
        head.sample += 512;
    }
    processor->setPlayHead (nullptr);

    EXPECT_EQ (noteOns, 6);
    EXPECT_EQ (engine.chordNoteCount.load() - chordBefore, 6);
    EXPECT_EQ (Gui::partActivity (engine, 2) - activityBefore, 6u);
    EXPECT_EQ (engine.melodicNoteCount.load(), melodicBefore);
    EXPECT_EQ (engine.rhythmNoteCount.load(), rhythmBefore);

    strip->tick();
    EXPECT_FLOAT_EQ (strip->rows[FlowStrip::chord].sendGlow, 0.6f);
    EXPECT_EQ (strip->rows[FlowStrip::melodic].sendGlow, 0.0f);
    EXPECT_EQ (strip->rows[FlowStrip::rhythm].sendGlow, 0.0f);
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
    const auto image = paintStrip();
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
    const auto image = paintStrip ("flowstrip-compact.png");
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

TEST_F (FlowStripTest, ACompactStripNarrowerThanItsColumnsEndsItsLastTextWithAnEllipsis)
{
    strip->refresh();
    strip->compact = true;
    strip->currentRow = FlowStrip::chord;
    strip->rows[FlowStrip::chord].routeText = "Chords go to the Mmmmm Mmmmmmm Mmmmmmmmm Mmmmm";
    strip->rows[FlowStrip::chord].sendsNothing = false;
    strip->silentRoute[FlowStrip::chord] = false;
    strip->layoutStale = true;
    strip->setSize (900, 34);
    const auto send = strip->stageX (FlowStrip::send);
    ASSERT_TRUE (strip->sendStatusText (FlowStrip::chord).isEmpty());
    // The window's smallest width cuts the SEND column in the middle of its route text.
    strip->setSize (send.getX() + 54 + 19 + 120, 34);
    const auto image = paintStrip ("flowstrip-compact-cut.png");
    const auto inkIn = [&image] (int x0, int x1)
    {
        int ink = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                ink += image.getPixelAt (x, y).getBrightness() > 0.25f ? 1 : 0;
        return ink;
    };
    const int w = strip->getWidth();
    EXPECT_EQ (inkIn (w - 2, w), 0) << "no letter is cut at the strip's edge";
    EXPECT_GT (inkIn (w - 24, w - 2), 0) << "the text runs to the edge and ends in an ellipsis";
}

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

TEST_F (FlowStripTest, ChordVaryFollowsTheStepTheChordClockPlays)
{
    // A chord pattern of 12 steps: its length is not a divisor of the clock steps below.
    auto pattern = ostrel::getOrCreateChordPattern (engine.state, nullptr);
    ASSERT_TRUE (ostrel::padChordPattern (pattern, 12, nullptr));
    engine.connectChord();
    engine.publishEngineSnapshot_ (false);
    const auto* snapshot = engine.messageThreadLaneContext_().snapshot;
    ASSERT_NE (snapshot, nullptr);
    const int chordLength = (int) snapshot->chordStepCount;
    ASSERT_EQ (chordLength, 12);

    // A chord clock holding a previewed step while the global clock has not stepped yet: the
    // chord part plays no step, so the row has none to look at.
    engine.running.store (true);
    engine.stepClock.previewChordStep (5);
    strip->tick();
    EXPECT_EQ (strip->rows[FlowStrip::chord].lastStep, -2);

    // A host plays at 120 bpm from quarter 9 at the global speed 4 (sixteenths); the chord
    // part at speed 8 runs twice as fast. At the chord clock's step 74 the row looks at step
    // 74 modulo the chord length, not at the global step.
    auto* speed = engine.apvts.getParameter ("SPEED");
    speed->setValueNotifyingHost (speed->convertTo0to1 (4.0f));
    auto* chordSpeed = engine.apvts.getParameter ("CHORD:SPEED");
    chordSpeed->setValueNotifyingHost (chordSpeed->convertTo0to1 (8.0f));
    densestate::HostPlayHead head (120.0);
    processor->setPlayHead (&head);
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    engine.publishEngineSnapshot_ (false);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    head.locate (9.0);
    for (int block = 0; block < 400 && ! (engine.stepClock.chordValid() && engine.stepClock.chordAbsoluteStep() == 74); ++block)
    {
        audio.clear();
        midi.clear();
        processor->processBlock (audio, midi);
        head.sample += 512;
    }
    ASSERT_EQ (engine.stepClock.chordAbsoluteStep(), 74);
    ASSERT_NE (engine.stepClock.absoluteStep(), 74) << "the global clock counts its own steps";
    strip->tick();
    EXPECT_EQ (strip->rows[FlowStrip::chord].lastStep, 2) << "74 = 6 x 12 + 2";
    processor->setPlayHead (nullptr);
}

namespace
{
using Chips = std::vector<FlowStrip::RouteChip>;

juce::String describeChips (const Chips& chips)
{
    juce::StringArray words;
    for (const auto& chip : chips)
        words.add (chip.text + "/" + juce::String (chip.device) + "/" + juce::String (chip.channel));
    return words.joinIntoString (" | ");
}

FlowStrip::DeviceRoute shownRoute (int channel, int firstChannel, int distribute, std::uint16_t emitted = 0xffff,
                                   const juce::String& prefix = {}, bool hasChannel = true)
{
    FlowStrip::DeviceRoute route;
    route.shown = true;
    route.prefix = prefix;
    route.hasChannel = hasChannel;
    route.channel = channel;
    route.firstChannel = firstChannel;
    route.distribute = distribute;
    route.emittedChannels = emitted;
    return route;
}
} // namespace

TEST (FlowStripRoutes, ChannelLabelsSplitIntoPrefixAndChannel)
{
    struct Case
    {
        const char* label;
        const char* prefix;
        bool hasChannel;
        int channel;
    };
    const Case cases[] = {
        { "Ch 3", "", true, 3 },
        { "Ch 16", "", true, 16 },
        { "Port 2 Ch 12", "Port 2", true, 12 },
        { "None", "None", false, 0 },
        { "Ch 17", "Ch 17", false, 0 },
        { "Ch 0", "Ch 0", false, 0 },
        { "Ch ", "Ch ", false, 0 },
        { "Ch 3a", "Ch 3a", false, 0 },
        { "Ch -3", "Ch -3", false, 0 },
        { "", "", false, 0 },
    };
    for (const auto& c : cases)
    {
        juce::String prefix = "unset";
        bool hasChannel = ! c.hasChannel;
        int channel = -1;
        FlowStrip::splitChannelLabel (c.label, prefix, hasChannel, channel);
        EXPECT_EQ (prefix, juce::String (c.prefix)) << c.label;
        EXPECT_EQ (hasChannel, c.hasChannel) << c.label;
        EXPECT_EQ (channel, c.channel) << c.label;
    }
}

TEST (FlowStripRoutes, RouteChipLinesFromWidestToMostCompact)
{
    struct Case
    {
        const char* what;
        FlowStrip::DeviceRoute a, b;
        const char* lines[3];
    };
    FlowStrip::DeviceRoute hidden;
    const Case cases[] = {
        // Device A on channel 1, device B round robin over 3 to 5.
        { "A single, B spread", shownRoute (1, 1, 0), shownRoute (3, 3, 2),
          { "Ch 1/0/1 | &/-1/0 | Ch 3 RR/1/3 | Ch 4 RR/1/4 | Ch 5 RR/1/5",
            "Ch 1/0/1 | &/-1/0 | Ch 3/1/3 | 4/1/4 | 5/1/5 | RR/1/0",
            "Ch 1/0/1 | &/-1/0 | Ch 3-5 RR/1/0" } },
        // From 15, setting 3: 15, 16, 1, 2 - a run ends where the next channel is not one higher.
        { "wrapping runs", shownRoute (15, 15, 3), hidden,
          { "Ch 15 RR/0/15 | Ch 16 RR/0/16 | Ch 1 RR/0/1 | Ch 2 RR/0/2",
            "Ch 15/0/15 | 16/0/16 | 1/0/1 | 2/0/2 | RR/0/0",
            "Ch 15-16,1-2 RR/0/0" } },
        // Setting 16 spreads over two channels at random; only 3 of 2 and 3 is let out.
        { "random any, one kept", shownRoute (2, 2, 16, 0b100), hidden,
          { "Ch 3 RA/0/3", "Ch 3/0/3 | RA/0/0", "Ch 3 RA/0/0" } },
        // Every channel blocked: all of them are still listed. Setting 31 spreads over two.
        { "random other, all blocked", shownRoute (7, 7, 31, 0), hidden,
          { "Ch 7 RO/0/7 | Ch 8 RO/0/8", "Ch 7/0/7 | 8/0/8 | RO/0/0", "Ch 7-8 RO/0/0" } },
        { "no channel", shownRoute (0, 1, 0, 0xffff, "None", false), hidden, { "None/-1/0", "None/-1/0", "None/-1/0" } },
        { "a named label with a spread and no channel", shownRoute (0, 4, 1, 0xffff, "Port", false), hidden,
          { "Port/-1/0 | \xc2\xb7/-1/0 | Ch 4 RR/0/4 | Ch 5 RR/0/5", "Port/-1/0 | \xc2\xb7/-1/0 | Ch 4/0/4 | 5/0/5 | RR/0/0",
            "Port/-1/0 | \xc2\xb7/-1/0 | Ch 4-5 RR/0/0" } },
        { "nothing shown", hidden, hidden, { "", "", "" } },
    };
    for (const auto& c : cases)
    {
        const auto lines = FlowStrip::buildRouteChipLines (c.a, c.b);
        for (int line = 0; line < 3; ++line)
            EXPECT_EQ (describeChips (lines[(size_t) line]), juce::String::fromUTF8 (c.lines[line])) << c.what << " line " << line;
    }
}

TEST_F (FlowStripTest, SendStatusAndItsHoverLines)
{
    const juce::String onTrack = "Ostrel plays instruments and makes no sound itself - put a synth after it on this track.",
                       lightNote = "The light means Ostrel sent notes on this route - not that an instrument played them.";
    auto& rhythmRow = strip->rows[FlowStrip::rhythm];

    struct Case
    {
        const char* route;
        bool sendsNothing, nobodyPlays;
        const char* status;
    };
    const Case cases[] = {
        { "Ch 10", false, false, "" },
        { "None", true, true, "None" },
        { "", false, false, "nothing yet" },
        { "Ch 10", true, false, "this part sends nothing here" },
        { "Ch 10", true, true, "this part sends nothing here, and the role is unclaimed" },
    };
    for (const auto& c : cases)
    {
        rhythmRow.routeText = c.route;
        rhythmRow.sendsNothing = c.sendsNothing;
        rhythmRow.nobodyPlays = c.nobodyPlays;
        EXPECT_EQ (strip->sendStatusText (FlowStrip::rhythm), juce::String (c.status)) << c.route;
    }
    EXPECT_EQ (strip->sendStatusText (3), juce::String());
    EXPECT_EQ (strip->sendStatusText (-1), juce::String());

    // A plug-in with no bond: the title carries the light note; the lines the sentence and channel.
    rhythmRow.routeText = "Ch 10";
    rhythmRow.sendsNothing = rhythmRow.nobodyPlays = false;
    juce::StringArray lines;
    juce::Array<int> held;
    EXPECT_EQ (strip->routeDescription (FlowStrip::rhythm, FlowStrip::send, lines, held), "Send\n" + lightNote);
    EXPECT_EQ (lines, juce::StringArray (onTrack, "MIDI channel 10"));
    EXPECT_TRUE (held.isEmpty());

    // Blocked by the bond with nobody else playing it: the reason first, no light note.
    rhythmRow.sendsNothing = rhythmRow.nobodyPlays = true;
    lines.clear();
    EXPECT_EQ (strip->routeDescription (FlowStrip::rhythm, FlowStrip::send, lines, held), "Send");
    EXPECT_EQ (lines, juce::StringArray ("This part sends nothing from here, and nobody in the bond plays it.", onTrack, "MIDI channel 10"));
    rhythmRow.nobodyPlays = false;
    lines.clear();
    strip->routeDescription (FlowStrip::rhythm, FlowStrip::send, lines, held);
    EXPECT_EQ (lines[0], "This part sends nothing from here.");

    // A route over two channels names none.
    rhythmRow.sendsNothing = false;
    rhythmRow.routeText = "Ch 1,5";
    lines.clear();
    strip->routeDescription (FlowStrip::rhythm, FlowStrip::send, lines, held);
    EXPECT_EQ (lines, juce::StringArray (onTrack));

    // The melodic devices' channel lines.
    struct DeviceCase
    {
        FlowStrip::DeviceRoute a, b;
        juce::StringArray channelLines;
    };
    FlowStrip::DeviceRoute hidden;
    const DeviceCase devices[] = {
        { shownRoute (3, 3, 2), hidden, { "MIDI channels 3 to 5, Round Robin" } },
        { shownRoute (15, 15, 3), hidden, { "MIDI channels 15 to 16 and 1 to 2, Round Robin" } },
        { shownRoute (2, 2, 16, 0b100), hidden, { "MIDI channel 3, Random Any" } },
        { shownRoute (5, 5, 0), shownRoute (9, 9, 33, 0b1111111100000000), { "MIDI channel 5", "MIDI channels 9 to 12, Random Other" } },
        { shownRoute (0, 1, 0, 0xffff, "None", false), hidden, {} },
        { shownRoute (3, 1, 0, 0xffff, "Ch 3a", false), shownRoute (20, 1, 0), { "MIDI channel 16" } },
    };
    strip->rows[FlowStrip::melodic].routeText = "Ch 1";
    for (const auto& d : devices)
    {
        strip->deviceA = d.a;
        strip->deviceB = d.b;
        lines.clear();
        strip->routeDescription (FlowStrip::melodic, FlowStrip::send, lines, held);
        auto expected = d.channelLines;
        expected.insert (0, onTrack);
        EXPECT_EQ (lines, expected) << d.channelLines.joinIntoString (";");
    }

    // Other stages: the title, a newline and the help; no lines.
    lines.clear();
    EXPECT_EQ (strip->routeDescription (FlowStrip::chord, FlowStrip::write, lines, held), "Write\nRoll until you like it. You can always go back.");
    EXPECT_EQ (strip->routeDescription (FlowStrip::chord, FlowStrip::player, lines, held).upToFirstOccurrenceOf ("\n", false, false), "Chord");
    EXPECT_TRUE (lines.isEmpty());
    EXPECT_EQ (strip->routeDescription (FlowStrip::chord, 7, lines, held), juce::String());
}

TEST_F (FlowStripTest, RouteTextsAndWidthsFollowTheModel)
{
    strip->refresh();
    // The chord part on its default channel: the label alone, the full emit mask.
    EXPECT_TRUE (strip->rows[FlowStrip::chord].routeText.startsWith ("Ch ") || strip->rows[FlowStrip::chord].routeText == "None");

    // Identical devices show as one.
    strip->deviceA = shownRoute (4, 4, 0);
    strip->deviceB = shownRoute (6, 6, 2);
    strip->layoutStale = true;
    strip->rows[FlowStrip::melodic].routeText = "Ch 4 & Ch 6-8 RR";
    strip->rows[FlowStrip::melodic].sendsNothing = false;
    strip->silentRoute.fill (false);
    strip->ensureLayout();
    // Line 0 fits in 420 pixels, so it is the drawn one.
    EXPECT_EQ (describeChips (strip->melodicChips), "Ch 4/0/4 | &/-1/0 | Ch 6 RR/1/6 | Ch 7 RR/1/7 | Ch 8 RR/1/8");
    const juce::Font f11 (11.0f);
    float width = 0.0f;
    for (const auto* word : { "Ch 4", "&", "Ch 6 RR", "Ch 7 RR", "Ch 8 RR" })
        width += f11.getStringWidthFloat (word);
    EXPECT_EQ (strip->sendTextWidth (f11, FlowStrip::melodic), (int) std::ceil (width + 4 * 5.0f));
    EXPECT_GE (strip->columnWidth[FlowStrip::send], strip->sendTextWidth (f11, FlowStrip::melodic) + 31);

    // A status replaces the chips in the width.
    strip->rows[FlowStrip::melodic].sendsNothing = true;
    EXPECT_EQ (strip->sendTextWidth (f11, FlowStrip::melodic), (int) f11.getStringWidthFloat ("this part sends nothing here"));
}

TEST_F (FlowStripTest, TheMemberStrayDotAndAStruckSendLightArePainted)
{
    strip->refresh();
    strip->memberStrayGlow = 1.0f;
    strip->rows[FlowStrip::chord].routeText = "None";
    strip->rows[FlowStrip::chord].sendGlow = 1.0f;
    strip->rows[FlowStrip::rhythm].sendGlow = 1.0f;
    strip->layoutStale = true;
    const auto image = paintStrip ("flowstrip-status.png");
    // The receive light sits at (x + w / 2 - 5, 14 + 22 - 5); the dot of 4.2 at its x + 7.4 and
    // y - 1.6, so its centre is at x + 9.5, y + 0.5: opaque amber there.
    const auto receive = strip->stageX (FlowStrip::receive);
    const int lightX = receive.getX() + receive.getWidth() / 2 - 5, lightY = 14 + 45 / 2 - 5;
    EXPECT_EQ (image.getPixelAt (lightX + 9, lightY), juce::Colour (0xffffb000));

    // A lit SEND light with a status stays unfilled: its centre is background; the rhythm row,
    // with no status, fills its light in the rhythm green.
    const auto chordSend = strip->cellArea (FlowStrip::chord, FlowStrip::send);
    const auto rhythmSend = strip->cellArea (FlowStrip::rhythm, FlowStrip::send);
    const int chordCentreY = chordSend.getY() + chordSend.getHeight() / 2, rhythmCentreY = rhythmSend.getY() + rhythmSend.getHeight() / 2;
    EXPECT_EQ (image.getPixelAt (rhythmSend.getX() + 6 + 4, rhythmCentreY), juce::Colour (0xff0f931a));
    EXPECT_NE (image.getPixelAt (chordSend.getX() + 6 + 1, chordCentreY + 3), juce::Colour (0xffa563f0));
    // The strike line runs through the light's centre in the status grey (alpha 204 on black).
    const auto centre = image.getPixelAt (chordSend.getX() + 6 + 4, chordCentreY);
    EXPECT_GT (centre.getRed(), 60);
    EXPECT_EQ (centre.getRed(), centre.getBlue());
}

TEST_F (FlowStripTest, RhythmVaryNeedsAHitAndAnotherShownLaneFiringAtTheStep)
{
    // Voice 0: hits at 3 and 8, accents at 3 and 5 (5 has no hit). Nothing else anywhere.
    auto rhythm = engine.ensureRhythmVoices();
    const int length = RhythmTree::numSteps (rhythm);
    ASSERT_GE (length, 9);
    for (int voice = 0; voice < engine.rhythmVoiceCount(); ++voice)
        for (int s = 0; s < length; ++s)
        {
            RhythmTree::setStepTrig (rhythm, voice, s, voice == 0 && (s == 3 || s == 8), nullptr);
            RhythmTree::setStepAccent (rhythm, voice, s, voice == 0 && (s == 3 || s == 5), nullptr);
        }
    engine.connectRhythm();
    const juce::Array<int> triggerAndAccent { 0, 1 }, triggerOnly { 0 };
    auto fires = [&] (int step, const juce::Array<int>& lanes)
    {
        return FlowStrip::rhythmVaryFires (engine.messageThreadLaneContext_(), length, step, engine.rhythmVoiceCount(), lanes);
    };
    for (int tries = 0; tries < 300 && ! fires (3, triggerAndAccent); ++tries)
    {
        guitest::pumpAll();
        juce::Thread::sleep (10);
    }

    EXPECT_TRUE (fires (3, triggerAndAccent)) << "a hit with an accent";
    EXPECT_TRUE (fires (3 + length, triggerAndAccent)) << "the step wraps into the pattern";
    EXPECT_FALSE (fires (8, triggerAndAccent)) << "a hit that no other lane changes";
    EXPECT_FALSE (fires (5, triggerAndAccent)) << "an accent with no hit";
    EXPECT_FALSE (fires (3, triggerOnly)) << "the trigger lane itself never counts";
    EXPECT_FALSE (fires (-1, triggerAndAccent));
    EXPECT_FALSE (FlowStrip::rhythmVaryFires (engine.messageThreadLaneContext_(), length, 3, 0, triggerAndAccent)) << "no voices";
}

TEST_F (FlowStripTest, AMaskThatBlocksAPartTurnsItsSendIntoAStatus)
{
    strip->refresh();
    const auto chordChannels = engine.partOutputChannels (0);
    ASSERT_FALSE (chordChannels.isEmpty());
    EXPECT_EQ (strip->sendStatusText (FlowStrip::chord), juce::String());
    EXPECT_FALSE (strip->noRowSends());

    // Bits 0-15 are the chord part's channels, 16-31 the melodic part's: clear the chord's own
    // channel and the whole melodic field. With no bond, no other member plays either part.
    auto mask = ~std::uint64_t (0);
    for (const int channel : chordChannels)
        mask &= ~(std::uint64_t (1) << (channel - 1));
    mask &= ~(std::uint64_t (0xffff) << 16);
    strip->emitMask = mask;
    strip->refresh();
    for (const int row : { FlowStrip::chord, FlowStrip::melodic })
    {
        EXPECT_TRUE (strip->rows[(size_t) row].sendsNothing) << row;
        EXPECT_TRUE (strip->rows[(size_t) row].nobodyPlays) << row;
        EXPECT_EQ (strip->sendStatusText (row), "this part sends nothing here, and the role is unclaimed") << row;
    }
    // The chord route names its label still: no channel of it is let out.
    EXPECT_EQ (strip->rows[FlowStrip::chord].routeText, "Ch " + juce::String (chordChannels[0]));
    EXPECT_FALSE (strip->rows[FlowStrip::rhythm].sendsNothing);
    EXPECT_FALSE (strip->noRowSends());

    strip->emitMask = ~std::uint64_t (0);
    strip->refresh();
    EXPECT_FALSE (strip->rows[FlowStrip::chord].sendsNothing);
    EXPECT_EQ (strip->sendStatusText (FlowStrip::melodic), juce::String());
}

TEST_F (FlowStripTest, EachCounterLightsItsOwnLightAndNoOther)
{
    struct Lights
    {
        float melodicSend, rhythmSend, chordSend, receive, stray;
        bool operator== (const Lights& o) const
        {
            return melodicSend == o.melodicSend && rhythmSend == o.rhythmSend && chordSend == o.chordSend
                   && receive == o.receive && stray == o.stray;
        }
    };
    const auto lights = [this]
    {
        return Lights { strip->rows[FlowStrip::melodic].sendGlow, strip->rows[FlowStrip::rhythm].sendGlow,
                        strip->rows[FlowStrip::chord].sendGlow, strip->receiveGlow, strip->strayGlow };
    };
    const auto text = [] (const Lights& l)
    {
        return juce::String (l.melodicSend) + " " + juce::String (l.rhythmSend) + " " + juce::String (l.chordSend) + " "
               + juce::String (l.receive) + " " + juce::String (l.stray);
    };

    // A light that was raised shows 1.0 faded once in the same tick (0.6); the others stay dark.
    struct Row
    {
        const char* counter;
        std::atomic<int>& count;
        Lights expected;
    };
    const Row rows[] = {
        { "melodic notes sent", engine.melodicNoteCount, { 0.6f, 0, 0, 0, 0 } },
        { "rhythm notes sent", engine.rhythmNoteCount, { 0, 0.6f, 0, 0, 0 } },
        { "chord notes sent", engine.chordNoteCount, { 0, 0, 0.6f, 0, 0 } },
        { "notes received", engine.acceptedInputNotes, { 0, 0, 0, 0.6f, 0 } },
        { "stray notes received", engine.ignoredInputNotes, { 0, 0, 0, 0, 0.6f } },
    };
    for (const auto& row : rows)
    {
        // Every light dark again, the counters' present values seen.
        for (int i = 0; i < 40; ++i)
            strip->tick();
        ASSERT_EQ (text (lights()), text ({ 0, 0, 0, 0, 0 })) << row.counter;

        row.count.fetch_add (1);
        strip->tick();
        EXPECT_EQ (text (lights()), text (row.expected)) << row.counter;

        // An unchanged counter lights nothing on the next tick: the light only fades.
        const auto lit = lights();
        strip->tick();
        const auto next = lights();
        for (auto [before, after] : { std::pair (lit.melodicSend, next.melodicSend), std::pair (lit.rhythmSend, next.rhythmSend),
                                      std::pair (lit.chordSend, next.chordSend), std::pair (lit.receive, next.receive),
                                      std::pair (lit.stray, next.stray) })
            EXPECT_LE (after, before) << row.counter;
    }
}
