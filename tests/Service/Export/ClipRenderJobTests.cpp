// The clip render job over a whole engine: natural and asked lengths, the caps and their texts,
// refusals of muted parts, clip keys and names, and the job advanced in slices.

#include "OstrelProcessor.h"
#include "Sequencer/PassLanes.h"
#include "Sequencer/SnapshotFill.h"
#include "Service/Export/ClipRenderJob.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/RhythmTree.h"

#include "ClipCompare.h"
#include "DenseState.h"
#include "SavedStates.h"
#include "SteppingClock.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>

namespace
{
namespace ex = Service::Export;

struct ClipRenderJobTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;

    /** Loads a state whose rhythm part is the given XML, as a host restores a project. */
    void loadRhythm (const juce::String& rhythmXml)
    {
        loadPart ("rhythm", rhythmXml);
        auto* speed = engine.apvts.getParameter ("RHYTHM:SPEED");
        speed->setValueNotifyingHost (speed->convertTo0to1 (4)); // sixteenth-note steps
    }

    /** Loads a state whose part of that type is the given XML. */
    void loadPart (const juce::String& type, const juce::String& partXml)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        auto tree = juce::ValueTree::fromXml (*xml);
        tree.removeChild (tree.getChildWithName (type), nullptr);
        tree.appendChild (juce::ValueTree::fromXml (partXml), nullptr);
        juce::MemoryBlock loaded;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), loaded);
        processor.setStateInformation (loaded.getData(), (int) loaded.getSize());
    }

    void setParameter (const juce::String& id, float value)
    {
        auto* parameter = engine.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** 16 melodic steps at sixteenth notes on both sides, rests but for the written ones, device A
        on channel 1 and B on 2, and lanes that play the steps as written. */
    void loadMelodic (const std::map<int, juce::String>& written)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        auto tree = juce::ValueTree::fromXml (*xml);
        tree.removeChild (tree.getChildWithName ("melodic"), nullptr);
        juce::String side;
        for (int step = 0; step < 16; ++step)
        {
            const auto found = written.find (step);
            side << (found != written.end() ? "<step " + found->second + "/>" : juce::String ("<step mute=\"1\"/>"));
        }
        tree.appendChild (juce::ValueTree::fromXml ("<melodic><pattern rootKey=\"0\">" + side + "</pattern><antiPattern rootKey=\"0\">"
                                                    + side + "</antiPattern></melodic>"),
                          nullptr);
        tree.setProperty ("channelA", 1, nullptr);
        tree.setProperty ("channelB", 2, nullptr);
        juce::MemoryBlock loaded;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), loaded);
        processor.setStateInformation (loaded.getData(), (int) loaded.getSize());
        setParameter ("SPEED", 4.0f);
        for (const char* lane : { "MUTE", "DEVICE", "ACCENT", "SLIDE", "RATCHET", "LENGTH", "OCTAVE", "PATTERN", "KEY",
                                  "VELOCITY", "ENTROPY" })
        {
            setParameter (juce::String (lane) + ":THRESHOLD", 0.0f);
            setParameter (juce::String (lane) + ":PULSES", 0.0f);
        }
    }

    static juce::String voiceXml (int index, int note, const juce::String& extra, std::initializer_list<int> hits, int steps)
    {
        juce::String xml;
        xml << "<voice index=\"" << index << "\" note=\"" << note << "\" velLow=\"90\" velHigh=\"120\" " << extra << "><pattern>";
        for (int s = 0; s < steps; ++s)
            xml << (std::find (hits.begin(), hits.end(), s) != hits.end() ? "<step trig=\"1\"/>" : "<step/>");
        return xml + "</pattern></voice>";
    }

    ex::ClipRenderResult run (ex::ClipRequest request)
    {
        std::unique_ptr<ex::ClipRenderJob> job;
        ex::makeClipRenderJob (job, engine, request);
        EXPECT_TRUE (job->render (0.0));
        EXPECT_FLOAT_EQ (job->progress(), 1.0f);
        return job->takeResult();
    }

    static ex::ClipRequest rhythmOnly()
    {
        ex::ClipRequest request;
        request.includeMelodic = request.includeChord = false;
        return request;
    }

    int passCycle (int voice)
    {
        auto context = engine.messageThreadLaneContext_();
        ostrel::EngineSnapshot snapshot;
        ostrel::fillEngineSnapshot (snapshot, engine.liveValues);
        context.snapshot = &snapshot;
        return std::max (1, ostrel::rhythmPassCycle (context, voice));
    }
};

TEST_F (ClipRenderJobTest, NaturalLengthsPerVoiceAndCombined)
{
    // A 16-step pattern: voice 0 loops over 12 own steps, voice 1 over the pattern.
    loadRhythm ("<rhythm steps=\"16\" rhythmChannel=\"10\">" + voiceXml (0, 36, "voiceSteps=\"12\" label=\"Kick\"", { 0, 6 }, 16)
                + voiceXml (1, 38, "instrument=\"SD\"", { 4, 12 }, 16) + "</rhythm>");
    const std::int64_t loop0 = std::lcm (12, 16 * passCycle (0));
    const std::int64_t loop1 = 16 * passCycle (1);

    const auto perVoice = run (rhythmOnly());
    EXPECT_TRUE (perVoice.messages.isEmpty()) << perVoice.messages.joinIntoString ("|");
    EXPECT_TRUE (perVoice.shortened.isEmpty());
    ASSERT_EQ (perVoice.clips.size(), 2u);
    EXPECT_EQ (perVoice.clips[0].id, "rhythm:0");
    EXPECT_EQ (perVoice.clips[0].name, "Kick");
    EXPECT_EQ (perVoice.clips[0].channel, 10);
    EXPECT_EQ (perVoice.clips[0].steps, loop0);
    EXPECT_DOUBLE_EQ (perVoice.clips[0].length, loop0 * 0.25);
    EXPECT_EQ (perVoice.clips[1].id, "rhythm:1");
    EXPECT_EQ (perVoice.clips[1].name, "SD");
    EXPECT_EQ (perVoice.clips[1].steps, loop1);
    // Voice 0 strikes on its own steps 0 and 6 of every 12: 2 x loop0 / 12 notes.
    EXPECT_EQ ((std::int64_t) perVoice.clips[0].notes.size(), 2 * loop0 / 12);

    auto request = rhythmOnly();
    request.combineRhythm = true;
    const auto combined = run (request);
    ASSERT_EQ (combined.clips.size(), 1u);
    EXPECT_EQ (combined.clips[0].id, "rhythm");
    EXPECT_EQ (combined.clips[0].name, "Rhythm");
    EXPECT_EQ (combined.clips[0].steps, std::lcm (loop0, loop1));
}

TEST_F (ClipRenderJobTest, AVoiceWithoutAnyChannelGetsNoClip)
{
    // No rhythm channel: voice 0 has no channel of its own and stays silent; voice 1 sends on 5.
    loadRhythm ("<rhythm steps=\"16\" rhythmChannel=\"0\">" + voiceXml (0, 36, "", { 0, 8 }, 16)
                + voiceXml (1, 38, "voiceChannel=\"5\"", { 4, 12 }, 16) + "</rhythm>");
    auto request = rhythmOnly();
    request.bars = 1;
    const auto perVoice = run (request);
    ASSERT_EQ (perVoice.clips.size(), 1u) << perVoice.messages.joinIntoString ("|");
    EXPECT_EQ (perVoice.clips[0].id, "rhythm:1");
    EXPECT_EQ (perVoice.clips[0].channel, 5);
    ASSERT_EQ (perVoice.clips[0].notes.size(), 2u);

    request.combineRhythm = true;
    const auto combined = run (request);
    ASSERT_EQ (combined.clips.size(), 1u);
    EXPECT_EQ (combined.clips[0].id, "rhythm");
    EXPECT_EQ (combined.clips[0].channel, 1); // the missing rhythm channel raised to 1
    ASSERT_EQ (combined.clips[0].notes.size(), 2u);
    for (const auto& note : combined.clips[0].notes)
    {
        EXPECT_EQ (note.note, 38);
        EXPECT_EQ (note.channel, 5);
    }
}

TEST_F (ClipRenderJobTest, CapsCutWithTheirTexts)
{
    loadRhythm ("<rhythm steps=\"16\" rhythmChannel=\"10\">" + voiceXml (0, 36, "", { 0 }, 16) + "</rhythm>");

    auto asked = rhythmOnly();
    asked.bars = 8; // 128 steps asked, 64 allowed
    asked.stepCap = 64;
    const auto cut = run (asked);
    EXPECT_EQ (cut.messages.joinIntoString ("|"), "Rhythm: 8 bars is past the render cap; the clips are 64 steps.");
    EXPECT_EQ (cut.shortened.joinIntoString ("|"), "Rhythm (8 bars asked)");
    ASSERT_EQ (cut.clips.size(), 1u);
    EXPECT_EQ (cut.clips[0].steps, 64);
    EXPECT_DOUBLE_EQ (cut.clips[0].length, 16.0);

    auto fits = rhythmOnly();
    fits.bars = 2;
    const auto whole = run (fits);
    EXPECT_TRUE (whole.messages.isEmpty());
    ASSERT_EQ (whole.clips.size(), 1u);
    EXPECT_EQ (whole.clips[0].steps, 32);
    EXPECT_DOUBLE_EQ (whole.clips[0].length, 8.0);
    EXPECT_EQ (whole.clips[0].notes.size(), 2u);

    // A bar cap below the natural loop: only the shortened entry, naming the natural length.
    auto natural = rhythmOnly();
    natural.barCap = 1;
    const auto capped = run (natural);
    EXPECT_TRUE (capped.messages.isEmpty());
    const double loopBars = 16.0 * passCycle (0) / 16.0;
    if (loopBars > 1.0)
    {
        EXPECT_EQ (capped.shortened.joinIntoString ("|"), "Rhythm (" + ex::barsText (loopBars) + ")");
        ASSERT_EQ (capped.clips.size(), 1u);
        EXPECT_EQ (capped.clips[0].steps, 16);
    }
}

TEST_F (ClipRenderJobTest, RefusalsOfMutedAndEmptyParts)
{
    loadRhythm ("<rhythm steps=\"16\" rhythmChannel=\"10\">" + voiceXml (0, 36, "", {}, 16) + "</rhythm>");
    EXPECT_EQ (run (rhythmOnly()).messages.joinIntoString ("|"), "No rhythm voice has a hit.");

    auto* mute = engine.apvts.getParameter ("RHYTHM:MUTE");
    mute->setValueNotifyingHost (1.0f);
    const auto muted = run (rhythmOnly());
    EXPECT_TRUE (muted.clips.empty());
    EXPECT_EQ (muted.messages.joinIntoString ("|"), "The rhythm sequencer is muted.");

    ex::ClipRequest nothing;
    nothing.includeMelodic = nothing.includeRhythm = nothing.includeChord = false;
    const auto empty = run (nothing);
    EXPECT_TRUE (empty.clips.empty());
    EXPECT_TRUE (empty.messages.isEmpty());
}

TEST_F (ClipRenderJobTest, SlicedCallsGiveTheSameClip)
{
    loadRhythm ("<rhythm steps=\"16\" rhythmChannel=\"10\">" + voiceXml (0, 36, "", { 0, 3, 9 }, 16) + "</rhythm>");
    auto request = rhythmOnly();
    request.bars = 64; // 1,024 steps: several slices
    const auto whole = run (request);

    std::unique_ptr<ex::ClipRenderJob> job;
    ex::makeClipRenderJob (job, engine, request);
    int calls = 0;
    float progress = 0.0f;
    while (! job->render (0.000001))
    {
        EXPECT_GE (job->progress(), progress);
        progress = job->progress();
        // The piece's render rises to 0.6; the later phases read 0.6, 0.7 and 0.9.
        const float shares[] = { -1.0f, 0.6f, 0.7f, 0.9f };
        if (job->phase() == 0)
            EXPECT_LE (progress, 0.6f);
        else if (job->phase() >= 1 && job->phase() <= 3)
            EXPECT_FLOAT_EQ (progress, shares[job->phase()]) << "phase " << job->phase();
        ++calls;
    }
    EXPECT_GT (calls, 4);
    const auto sliced = job->takeResult();
    ASSERT_EQ (sliced.clips.size(), whole.clips.size());
    ASSERT_EQ (sliced.clips[0].notes.size(), whole.clips[0].notes.size());
    for (size_t i = 0; i < sliced.clips[0].notes.size(); ++i)
        EXPECT_DOUBLE_EQ (sliced.clips[0].notes[i].start, whole.clips[0].notes[i].start) << i;
}

TEST_F (ClipRenderJobTest, DenseJobInSmallCallsGivesTheWholeClips)
{
    // Every rhythm voice striking a seven-note chord and a second hit at every step, with
    // humanize and micro timing; an eight-note chord at every chord step; automation lanes
    // following the voices and the chord part at every step; the melodic line following the
    // chords, with its lanes.
    auto tree = savedstates::savedTree (processor);
    densestate::makeDense (tree, 16, 2);
    densestate::addAllParts (tree, 16);
    // The clip holds only what playback sounds, and under the dense trig conditions the melodic
    // line falls silent: its even steps keep none, so that it sounds while the odd steps still
    // have their conditions evaluated every pass.
    for (auto side : tree.getChildWithName ("melodic"))
        for (int s = 0; s < side.getNumChildren(); s += 2)
            for (const auto* property : { "prob", "cnd", "ratA", "ratB", "ratNot" })
                side.getChild (s).removeProperty (property, nullptr);
    const auto block = savedstates::blockOf (tree);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    savedstates::pumpMessages();

    struct Case
    {
        bool combine;
        int bars;
    };
    for (const auto& c : { Case { true, 4 }, Case { false, 2 }, Case { true, 0 } })
    {
        SCOPED_TRACE ((c.combine ? "combined, bars " : "per voice, bars ") + std::to_string (c.bars));
        ex::ClipRequest request;
        request.combineRhythm = c.combine;
        request.combineMelodic = c.combine;
        request.bars = c.bars;
        const auto whole = run (request);
        ASSERT_GE (whole.clips.size(), 3u) << whole.messages.joinIntoString ("|");
        EXPECT_EQ (whole.clips[0].id, "chord");
        EXPECT_FALSE (whole.clips[0].events.empty()); // the chord part's automation
        EXPECT_TRUE (whole.clips[1].id.startsWith ("melodic")) << whole.clips[1].id;
        EXPECT_FALSE (whole.clips[1].notes.empty());
        size_t messages = 0;
        for (const auto& clip : whole.clips)
            messages += clip.notes.size() * 2 + clip.events.size();
        ASSERT_GT (messages, 20000u);

        // The smallest budget: every call ends after one unit of work.
        std::unique_ptr<ex::ClipRenderJob> job;
        ex::makeClipRenderJob (job, engine, request);
        int calls = 1;
        float progress = job->progress();
        while (! job->render (0.000001))
        {
            ASSERT_GE (job->progress(), progress) << "call " << calls;
            progress = job->progress();
            ASSERT_LT (++calls, 1000000);
        }
        EXPECT_FLOAT_EQ (job->progress(), 1.0f);
        // The clip-making alone places every message in pieces of at most 4,096 messages.
        EXPECT_GT (calls, (int) (messages / 4096));
        EXPECT_GT (calls, 50);

        const auto sliced = job->takeResult();
        EXPECT_EQ (sliced.messages, whole.messages);
        EXPECT_EQ (sliced.shortened, whole.shortened);
        ASSERT_EQ (sliced.clips.size(), whole.clips.size());
        for (size_t i = 0; i < sliced.clips.size(); ++i)
            clipcompare::expectSameClip (sliced.clips[i], whole.clips[i]);
    }
}

TEST_F (ClipRenderJobTest, MelodicClipsPerDeviceAndCombined)
{
    // 16 melodic steps at sixteenth notes: steps 0 and 4 on device A, step 8 on device B; lanes
    // that play their steps as written. Two bars asked: 32 steps, two loops.
    ASSERT_NO_FATAL_FAILURE (loadMelodic ({ { 0, "key=\"0\" octave=\"1\"" }, { 4, "key=\"4\" octave=\"1\"" },
                                            { 8, "key=\"7\" octave=\"1\" device=\"1\"" } }));

    ex::ClipRequest request;
    request.includeRhythm = request.includeChord = false;
    request.bars = 2;
    auto result = run (request);
    ASSERT_EQ (result.clips.size(), 2u) << result.messages.joinIntoString ("; ");
    EXPECT_EQ (result.clips[0].id, "melodicA");
    EXPECT_EQ (result.clips[0].name, "Melodic A");
    EXPECT_EQ (result.clips[0].channel, 1);
    EXPECT_EQ (result.clips[1].id, "melodicB");
    EXPECT_EQ (result.clips[1].name, "Melodic B");
    EXPECT_EQ (result.clips[1].channel, 2);
    for (const auto& clip : result.clips)
    {
        EXPECT_EQ (clip.steps, 32);
        EXPECT_DOUBLE_EQ (clip.length, 8.0);
    }
    // Key k in octave 1 sounds k + 12 + 24; a step is a quarter of a quarter note.
    ASSERT_EQ (result.clips[0].notes.size(), 4u);
    const double startsA[] = { 0.0, 1.0, 4.0, 5.0 };
    const int keysA[] = { 36, 40, 36, 40 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_DOUBLE_EQ (result.clips[0].notes[i].start, startsA[i]) << i;
        EXPECT_EQ (result.clips[0].notes[i].note, keysA[i]) << i;
    }
    ASSERT_EQ (result.clips[1].notes.size(), 2u);
    EXPECT_DOUBLE_EQ (result.clips[1].notes[0].start, 2.0);
    EXPECT_EQ (result.clips[1].notes[0].note, 43);

    request.combineMelodic = true;
    result = run (request);
    ASSERT_EQ (result.clips.size(), 1u);
    EXPECT_EQ (result.clips[0].id, "melodic");
    EXPECT_EQ (result.clips[0].name, "Melodic");
    EXPECT_EQ (result.clips[0].notes.size(), 6u);

    // A line of rests gives no clip and says so.
    ASSERT_NO_FATAL_FAILURE (loadMelodic ({}));
    result = run (request);
    EXPECT_TRUE (result.clips.empty());
    EXPECT_TRUE (result.messages.contains ("The melodic line has no notes.")) << result.messages.joinIntoString ("; ");
}

TEST_F (ClipRenderJobTest, ChordClipTextsCapsAndOrder)
{
    // A chord part of 16 steps at one sixteenth a step, one C major triad at step 0.
    auto loadChord = [this] (const juce::String& firstStep)
    {
        juce::String pattern;
        for (int s = 0; s < 16; ++s)
            pattern << (s == 0 ? firstStep : juce::String ("<step mute=\"1\"/>"));
        loadPart ("chord", "<chord><pattern rootKey=\"0\" steps=\"16\">" + pattern + "</pattern></chord>");
        auto* speed = engine.apvts.getParameter ("CHORD:SPEED");
        speed->setValueNotifyingHost (speed->convertTo0to1 (7));
    };
    loadRhythm ("<rhythm steps=\"16\" rhythmChannel=\"10\">" + voiceXml (0, 36, "", { 0 }, 16) + "</rhythm>");
    ASSERT_NO_FATAL_FAILURE (loadChord ("<step key=\"0\" octave=\"3\" intervals=\"4,7\"/>"));

    ex::ClipRequest all;
    all.includeMelodic = false;
    const auto both = run (all);
    ASSERT_EQ (both.clips.size(), 2u) << both.messages.joinIntoString ("|");
    EXPECT_EQ (both.clips[0].id, "chord"); // the chord clip comes first
    EXPECT_EQ (both.clips[0].name, "Chord");
    EXPECT_EQ (both.clips[1].id, "rhythm:0");
    ASSERT_GE (both.clips[0].notes.size(), 3u);
    EXPECT_DOUBLE_EQ (both.clips[0].notes[0].start, 0.0);
    EXPECT_NEAR (both.clips[0].notes[0].length, 0.95 * 0.25, 1.0e-3); // "CHORD:LENGTH" 50 %

    ex::ClipRequest chordOnly;
    chordOnly.includeMelodic = chordOnly.includeRhythm = false;
    chordOnly.bars = 2000; // 32,000 steps
    const auto capped = run (chordOnly);
    ASSERT_EQ (capped.clips.size(), 1u);
    EXPECT_EQ (capped.clips[0].steps, 16384);
    EXPECT_EQ (capped.messages.joinIntoString ("|"), "Chord: 2000 bars is past the render cap; the clip is 16384 steps.");
    EXPECT_EQ (capped.shortened.joinIntoString ("|"), "Chord (2000 bars asked)");

    chordOnly.bars = 0;
    ASSERT_NO_FATAL_FAILURE (loadChord ("<step mute=\"1\"/>"));
    const auto silent = run (chordOnly);
    EXPECT_TRUE (silent.clips.empty());
    EXPECT_EQ (silent.messages.joinIntoString ("|"), "The chord sequencer has no sounding step.");

    auto* mute = engine.apvts.getParameter ("CHORD:MUTE");
    mute->setValueNotifyingHost (1.0f);
    const auto muted = run (chordOnly);
    EXPECT_TRUE (muted.clips.empty());
    EXPECT_EQ (muted.messages.joinIntoString ("|"), "The chord sequencer is muted.");
}

TEST_F (ClipRenderJobTest, AJobRendersThePieceAsItWasWhenMade)
{
    // The job copies what it reads when it is made: a piece replaced and muted while it renders
    // in slices changes nothing in its clips.
    loadRhythm ("<rhythm steps=\"16\" rhythmChannel=\"10\">" + voiceXml (0, 36, "", { 0, 5, 10 }, 16) + "</rhythm>");
    auto request = rhythmOnly();
    request.combineRhythm = true;
    request.bars = 4;
    const auto before = run (request);
    ASSERT_EQ (before.clips.size(), 1u);
    ASSERT_EQ (before.clips[0].notes.size(), 12u); // three hits in each of four bars

    std::unique_ptr<ex::ClipRenderJob> job;
    ex::makeClipRenderJob (job, engine, request);
    EXPECT_FALSE (job->render (0.000001));
    loadRhythm ("<rhythm steps=\"8\" rhythmChannel=\"2\">" + voiceXml (0, 40, "", {}, 8) + "</rhythm>");
    engine.apvts.getParameter ("RHYTHM:MUTE")->setValueNotifyingHost (1.0f);
    while (! job->render (0.000001)) {}
    const auto during = job->takeResult();
    EXPECT_TRUE (during.messages.isEmpty()) << during.messages.joinIntoString ("|");
    ASSERT_EQ (during.clips.size(), 1u);
    clipcompare::expectSameClip (during.clips[0], before.clips[0]);
}

TEST_F (ClipRenderJobTest, EachPartSaysWhyItGaveNoClip)
{
    // One part at a time, muted or without steps: no clip and exactly its own text.
    struct Case
    {
        const char* part;
        const char* muteParameter;
        const char* emptyXml; // none: both melodic sides lose every step, as an edit would leave them
        const char* mutedText;
        const char* emptyText;
    };
    const Case cases[] = {
        { "melodic", "MELODIC:MUTE", nullptr, "The melodic sequencer is muted.", "The melodic pattern is empty." },
        { "rhythm", "RHYTHM:MUTE", "<rhythm steps=\"0\" rhythmChannel=\"10\"/>", "The rhythm sequencer is muted.",
          "The rhythm pattern is empty." },
        { "chord", "CHORD:MUTE", "<chord><pattern rootKey=\"0\" steps=\"0\"/></chord>", "The chord sequencer is muted.",
          "The chord pattern is empty." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.part);
        const juce::String part (c.part);
        ex::ClipRequest request;
        request.includeMelodic = part == "melodic";
        request.includeRhythm = part == "rhythm";
        request.includeChord = part == "chord";

        if (c.emptyXml != nullptr)
            ASSERT_NO_FATAL_FAILURE (loadPart (part, c.emptyXml));
        else
        {
            for (const bool sideB : { false, true })
                ostrel::melodicPatternTree (engine.state, sideB).removeAllChildren (nullptr);
            Service::MelodicEditing::fitPassLanes (engine.state, nullptr);
            engine.connectMelodic();
        }
        savedstates::pumpMessages();
        const auto empty = run (request);
        EXPECT_TRUE (empty.clips.empty());
        EXPECT_EQ (empty.messages.joinIntoString ("|"), c.emptyText);

        auto* mute = engine.apvts.getParameter (c.muteParameter);
        ASSERT_NE (mute, nullptr);
        mute->setValueNotifyingHost (1.0f);
        const auto muted = run (request);
        EXPECT_TRUE (muted.clips.empty());
        EXPECT_EQ (muted.messages.joinIntoString ("|"), c.mutedText);
        mute->setValueNotifyingHost (0.0f);
    }
}

TEST_F (ClipRenderJobTest, MelodicCapTextAndADeviceBOnlyLine)
{
    // Every fourth melodic step sounds, all on device B (channel 2).
    std::map<int, juce::String> onB;
    for (const int step : { 0, 4, 8, 12 })
        onB[step] = "key=\"0\" octave=\"1\" device=\"1\"";
    ASSERT_NO_FATAL_FAILURE (loadMelodic (onB));

    // Device B alone, not combined: one clip keyed for device B but named plainly.
    ex::ClipRequest request;
    request.includeRhythm = request.includeChord = false;
    request.bars = 1;
    const auto sideB = run (request);
    ASSERT_EQ (sideB.clips.size(), 1u) << sideB.messages.joinIntoString ("|");
    EXPECT_EQ (sideB.clips[0].id, "melodicB");
    EXPECT_EQ (sideB.clips[0].name, "Melodic");
    EXPECT_EQ (sideB.clips[0].channel, 2);
    EXPECT_EQ (sideB.clips[0].notes.size(), 4u);

    // 8 bars of sixteenths are 128 steps; a cap of 40 cuts them with the melodic text.
    request.bars = 8;
    request.stepCap = 40;
    const auto cut = run (request);
    EXPECT_EQ (cut.messages.joinIntoString ("|"), "Melodic: 8 bars is past the render cap; the clip is 40 steps.");
    EXPECT_EQ (cut.shortened.joinIntoString ("|"), "Melodic (8 bars asked)");
    ASSERT_EQ (cut.clips.size(), 1u);
    EXPECT_EQ (cut.clips[0].steps, 40);
    EXPECT_DOUBLE_EQ (cut.clips[0].length, 10.0); // 40 steps of a quarter of a quarter note
}

TEST_F (ClipRenderJobTest, ACallStopsOnceItsBudgetIsSpentEvenWhenUnitsAreSlow)
{
    // The clock moves on by a set step at each reading, and a call reads it once as it begins and
    // once after every unit: the readings of a call less one are its units, each the step long.
    // The call stops when the time spent, plus the longest unit of this call or of the last (that
    // one counting half at a call's start) and never less than 1 ms, reaches the budget.
    loadRhythm ("<rhythm steps=\"16\" rhythmChannel=\"10\">" + voiceXml (0, 36, "", { 0, 3, 9 }, 16) + "</rhythm>");
    auto request = rhythmOnly();
    request.bars = 64; // 1,024 steps, a unit each
    const auto whole = run (request);
    constexpr double budget = 8.0;

    struct Case
    {
        double unitMs;
        int unitsPerCall; // worked by hand from the rule above
    };
    // 0.5 ms: 14 units, 7 spent + 1 = 8. 1 ms: 7 units, 7 + 1 = 8. 3 ms: 2 units, 6 + 3 = 9.
    // 8 ms and 20 ms: one unit, past the budget alone, and the call ends at once.
    for (const auto& c : { Case { 0.5, 14 }, Case { 1.0, 7 }, Case { 3.0, 2 }, Case { 8.0, 1 }, Case { 20.0, 1 } })
    {
        SCOPED_TRACE ("units of " + std::to_string (c.unitMs) + " ms");
        steppingclock::SteppingClock clock;
        clock.setStep (c.unitMs);
        std::unique_ptr<ex::ClipRenderJob> job;
        ex::makeClipRenderJob (job, engine, request);
        int calls = 0;
        for (bool done = false; ! done; ++calls)
        {
            const auto before = clock.readings();
            done = job->render (budget);
            const auto units = clock.readings() - before - 1;
            if (! done)
                ASSERT_EQ (units, c.unitsPerCall) << "call " << calls;
            else
                ASSERT_LE (units, c.unitsPerCall);
            ASSERT_LT (calls, 100000);
        }
        EXPECT_GT (calls, 1024 / c.unitsPerCall);
        const auto sliced = job->takeResult();
        ASSERT_EQ (sliced.clips.size(), whole.clips.size());
        for (size_t i = 0; i < sliced.clips.size(); ++i)
            clipcompare::expectSameClip (sliced.clips[i], whole.clips[i]);
    }

    // A slow unit among short ones: the call it falls in stops as soon as it has spent the
    // budget, and the next call, which begins expecting half of it, leaves room for that.
    steppingclock::SteppingClock clock;
    std::unique_ptr<ex::ClipRenderJob> job;
    ex::makeClipRenderJob (job, engine, request);
    auto unitsOfCall = [&]
    {
        const auto before = clock.readings();
        EXPECT_FALSE (job->render (budget));
        return clock.readings() - before - 1;
    };
    EXPECT_EQ (unitsOfCall(), 7); // 1 ms units, as above
    const double spentBefore = job->elapsedMs();
    clock.then (1.0);
    clock.then (1.0);
    clock.then (6.0);
    EXPECT_EQ (unitsOfCall(), 3); // 1 + 1 + 6: the budget is spent
    EXPECT_DOUBLE_EQ (job->elapsedMs() - spentBefore, 8.0);
    EXPECT_EQ (unitsOfCall(), 5); // 5 + 3 (half of 6) = 8
    EXPECT_EQ (unitsOfCall(), 7); // 6 + 1.5 < 8, 7 + 1.5 >= 8
}

TEST (ClipBarsText, WholeAndDecimalBars)
{
    const std::pair<double, const char*> cases[] = { { 1.0, "1 bar" }, { 3.0, "3 bars" }, { 2.5, "2.5 bars" },
                                                     { 2.004, "2 bars" }, { 5000.0, "5000 bars" }, { 0.26, "0.3 bars" } };
    for (const auto& [bars, text] : cases)
        EXPECT_EQ (ex::barsText (bars), juce::String (text)) << bars;
}
} // namespace
