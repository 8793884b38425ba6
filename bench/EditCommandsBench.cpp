// The edit commands on the dense state as a user feels them: the command, its undo, and the
// re-binding both cause (the engine's own rebinds and every message they post), each as one
// iteration. The aim is one editor frame, 16 ms.

#include "DenseEngine.h"
#include "Service/State/VoiceMaps.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{
using namespace densebench;
using Command = std::function<void (OstrelEngine&)>;

/** With OSTREL_PERF_CTL and OSTREL_PERF_ACK naming the control and acknowledgement pipes of
    `perf record --delay=-1 --control=fifo:CTL,ACK`, a profile holds the timed iterations only,
    not the dense state's load. */
struct EditProfileWindow
{
    EditProfileWindow()
    {
        const auto* controlPath = std::getenv ("OSTREL_PERF_CTL");
        const auto* ackPath = std::getenv ("OSTREL_PERF_ACK");
        control = controlPath != nullptr ? ::open (controlPath, O_WRONLY) : -1;
        ack = ackPath != nullptr ? ::open (ackPath, O_RDONLY) : -1;
        send ("enable\n");
    }

    ~EditProfileWindow()
    {
        send ("disable\n");
        if (control >= 0)
            ::close (control);
        if (ack >= 0)
            ::close (ack);
    }

    void send (const char* command) const
    {
        if (control < 0 || ack < 0)
            return;
        char reply[16];
        if (::write (control, command, std::strlen (command)) > 0)
            benchmark::DoNotOptimize (::read (ack, reply, sizeof (reply)));
    }

    int control = -1, ack = -1;
};

void editAndUndo (benchmark::State& state, const Command& command)
{
    auto& d = dense();
    if (! d.usable (state))
        return;
    auto& engine = d.engine;
    const EditProfileWindow profile;
    for (auto _ : state)
    {
        command (engine);
        pumpMessages();
        engine.undo();
        pumpMessages();
    }
}

/** The command and its undo timed apart, as the two gestures a user makes (a drag, later an
    undo), each with the messages it posts. Counted: the lane steps the command takes out, every
    one of which both halves visit. */
void gestureApart (benchmark::State& state, const Command& command, bool timeUndo)
{
    auto& d = dense();
    if (! d.usable (state))
        return;
    auto& engine = d.engine;
    const int before = laneSteps (engine.state);
    int cut = 0;
    for (auto _ : state)
    {
        if (timeUndo)
            state.PauseTiming();
        command (engine);
        pumpMessages();
        if (! timeUndo)
            state.PauseTiming();
        cut = before - laneSteps (engine.state);
        if (timeUndo)
            state.ResumeTiming();
        engine.undo();
        pumpMessages();
        if (! timeUndo)
            state.ResumeTiming();
    }
    state.counters["laneStepsCut"] = cut;
}

/** What the tree itself costs the rhythm length's lanes, on a copy of the dense rhythm part with
    no listener and no engine: every lane taken out of its voice and put back (what a fit does
    around its change, so that the state's listeners hear of one removal and one insertion), and
    the whole fit of every lane from 128 to 64 steps with its undo. */
void rhythmLaneTreeFloor (benchmark::State& state)
{
    auto& d = dense();
    if (! d.usable (state))
        return;
    auto rhythm = d.engine.state.getChildWithName ("rhythm").createCopy();
    std::vector<juce::ValueTree> lanes;
    for (const auto& voice : rhythm)
        for (const auto& lane : voice)
            if (lane.getType().toString().startsWith ("deviation:"))
                lanes.push_back (lane);

    const bool fit = state.range (0) != 0;
    juce::UndoManager undo;
    for (auto _ : state)
    {
        if (! fit)
        {
            for (auto& lane : lanes)
            {
                auto voice = lane.getParent();
                const int index = voice.indexOf (lane);
                voice.removeChild (index, nullptr);
                voice.addChild (lane, index, nullptr);
            }
            continue;
        }
        undo.beginNewTransaction();
        for (auto& lane : lanes)
            RhythmTree::fitDeviationSteps (lane, lane.getNumChildren() / 2, &undo);
        undo.undo();
    }
    state.counters["laneSteps"] = [&]
    {
        int count = 0;
        for (const auto& lane : lanes)
            count += lane.getNumChildren();
        return count;
    }();
}
BENCHMARK (rhythmLaneTreeFloor)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

/** What the history's letting go of one command costs, timed alone: the command's steps hold
    what it replaced, as when the history is trimmed or cleared. The dense state is restored
    before each round (untimed), as the command is not undone. */
void dropHistory (benchmark::State& state, const Command& command)
{
    auto& d = dense();
    if (! d.usable (state))
        return;
    auto& engine = d.engine;

    for (auto _ : state)
    {
        state.PauseTiming();
        d.processor.setStateInformation (d.block.getData(), (int) d.block.getSize());
        pumpMessages();
        engine.undoManager.clearUndoHistory();
        command (engine);
        pumpMessages();
        engine.replacedStateRelease.waitUntilIdle();
        // The restore's small blocks, freed just now, would otherwise be gathered up by the
        // allocator inside the timed clear, at its first large free.
        malloc_trim (0);
        state.ResumeTiming();

        engine.undoManager.clearUndoHistory();

        state.PauseTiming();
        engine.replacedStateRelease.waitUntilIdle();
        state.ResumeTiming();
    }
}

void setView (OstrelEngine& engine, bool rhythm)
{
    engine.state.setProperty ("showChord", 0, nullptr);
    engine.state.setProperty ("showRhythm", rhythm ? 1 : 0, nullptr);
}

const std::vector<std::pair<const char*, Command>>& commands()
{
    using Flavour = Utility::Trig::Flavour;
    static const std::vector<std::pair<const char*, Command>> list {
        { "toggleRhythmStep", [] (OstrelEngine& e) { e.toggleRhythmStep (5, 64); } },
        { "paintRhythmStepFlags", [] (OstrelEngine& e)
          {
              e.undoManager.beginNamedTransaction ("rhythm-paint", {});
              for (int s = 0; s < 16; ++s)
                  e.setRhythmStepFlag (5, "accent", s, ! e.rhythmStepFlag (5, "accent", s));
          } },
        { "setRhythmStepLevel", [] (OstrelEngine& e)
          {
              e.undoManager.beginNamedTransaction ("rhythm-paint", {});
              e.setRhythmStepLevel (5, "humanize", 3, 77);
          } },
        { "setRhythmStepCondition", [] (OstrelEngine& e) { e.setRhythmStepCondition (5, 3, 40, 2, 1, 3, true); } },
        { "spiceRhythmVoice", [] (OstrelEngine& e) { e.spiceRhythmVoice (5, true, Flavour::Classic); } },
        { "clearRhythmVoiceConditions", [] (OstrelEngine& e) { e.clearRhythmVoiceConditions (5); } },
        { "clearMelodicConditions", [] (OstrelEngine& e) { e.clearMelodicConditions(); } },
        { "rerollMelodicTrigs", [] (OstrelEngine& e) { e.rerollMelodicTrigs(); } },
        { "mutateRhythmVoice", [] (OstrelEngine& e) { e.mutateRhythmVoice (5, true); } },
        { "mutateRhythmDeviation", [] (OstrelEngine& e) { e.mutateRhythmDeviation (5, "accent", true); } },
        { "mutateMelodicDeviationLane", [] (OstrelEngine& e) { e.mutateMelodicDeviationLane (2, true); } },
        { "mutateChordDeviationLane", [] (OstrelEngine& e) { e.mutateChordDeviationLane (1, true); } },
        { "setRhythmLaneParam", [] (OstrelEngine& e)
          { e.setRhythmLaneParam (5, "accent", "threshold", e.rhythmLaneParam (5, "accent", "threshold") == 40 ? 41 : 40); } },
        { "rollRhythmDeviationLane", [] (OstrelEngine& e) { e.rollRhythmDeviationLane (5, "accent"); } },
        { "setRhythmVoiceSteps", [] (OstrelEngine& e) { e.setRhythmVoiceSteps (5, 48, true); } },
        { "setRhythmVoiceSwing", [] (OstrelEngine& e) { e.setRhythmVoiceSwing (5, 60, true); } },
        { "setRhythmVoiceHue", [] (OstrelEngine& e) { e.setRhythmVoiceHue (5, 200, nullptr, true); } },
        { "remapRhythmVoices", [] (OstrelEngine& e)
          {
              const auto& map = VoiceMaps::drumMaps()[2];
              e.remapRhythmVoices (map.codes.data(), "rhythm-map", nullptr, nullptr, map.voiceCount);
          } },
        { "setRhythmLaneHidden", [] (OstrelEngine& e) { e.setRhythmLaneHidden (5, true); } },
        { "setRhythmLaneMuted", [] (OstrelEngine& e) { e.setRhythmLaneMuted (5, true); } },
        { "setMelodicDeviationHidden", [] (OstrelEngine& e) { e.setMelodicDeviationHidden (2, true); } },
        { "shiftRhythm (all voices)", [] (OstrelEngine& e)
          {
              setView (e, true);
              e.shiftRhythm (1, false);
          } },
        { "shiftRhythm (melodic)", [] (OstrelEngine& e)
          {
              setView (e, false);
              e.shiftRhythm (1, false);
          } },
        { "rhythm length drag 128 to 64", [] (OstrelEngine& e)
          {
              e.beginRhythmLengthEdit();
              e.setRhythmLength (64);
              e.endRhythmLengthEdit();
          } },
        { "setFocusedPatternLength (melodic halve)", [] (OstrelEngine& e)
          {
              setView (e, false);
              e.setFocusedPatternLength (false);
          } },
        { "clearRhythmVoice", [] (OstrelEngine& e) { e.clearRhythmVoice (5); } },
        { "writeFrozenLine", [] (OstrelEngine& e)
          {
              std::vector<OstrelEngine::FrozenStep> line (128);
              for (size_t s = 0; s < line.size(); s += 3)
              {
                  line[s].kind = 1;
                  line[s].note = 48 + (int) s % 24;
              }
              e.undoManager.beginNamedTransaction ("rhythm-freeze", {});
              e.writeFrozenLine (5, line, { 1, "FRZ", 3 });
          } },
        { "diceMelodicLane", [] (OstrelEngine& e) { e.diceMelodicLane (2); } },
    };
    return list;
}

const bool registered = []
{
    for (const auto& [name, command] : commands())
        benchmark::RegisterBenchmark ((std::string ("editAndUndo/") + name).c_str(),
                                      [&command = command] (benchmark::State& state) { editAndUndo (state, command); })
            ->Unit (benchmark::kMillisecond);
    for (const auto& [name, command] : commands())
        if (std::string (name).find ("ength") != std::string::npos)
            for (const bool undo : { false, true })
                benchmark::RegisterBenchmark ((std::string (undo ? "gestureUndo/" : "gesture/") + name).c_str(),
                                              [&command = command, undo] (benchmark::State& state)
                                              { gestureApart (state, command, undo); })
                    ->Unit (benchmark::kMillisecond);
    for (const auto& [name, command] : commands())
        benchmark::RegisterBenchmark ((std::string ("dropHistory/") + name).c_str(),
                                      [&command = command] (benchmark::State& state) { dropHistory (state, command); })
            ->Iterations (3)
            ->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace
