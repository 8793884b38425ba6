#pragma once

// The engine's clock. Once per block one clock source says where the music is (the host's play
// head, the bond's transport, MIDI clock or the engine's own clock); the step clock then places
// every step boundary that falls inside the block at its sample, records the step that begins
// there in three step contexts (the global clock that the melodic part follows, the rhythm clock
// and the chord clock) and publishes the step clock to the other threads.
//
// Threads: the clock sources, StepClock::advance and the contexts belong to the audio thread.
// The published step clock (current step, absolute step, pass, step-changed flag, the played
// window, the part flags and steps, the step-entry reset count) is atomic and may be read on any
// thread; other threads never read the contexts, which the audio thread rewrites field by field; resetForPlay
// and resetForStop may run on the message thread or the MIDI input thread while a block is in
// progress, and the block in progress picks their values up at its next boundary. The flags and
// positions that other threads hand to the clock sources (InternalClock, BondTransportCells) are
// atomics. Nothing here allocates, locks, logs or waits.

#include "Sequencer/PassLanes.h"
#include "Sequencer/StepContext.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace ostrel
{
/** Where the music is, written once per block by the clock source in use. */
struct TransportRecord
{
    bool playing = false;
    /** Quarter notes at the start of the block (the internal clock: at its end). */
    double position = 0.0;
    /** The last bar line in quarter notes; 0 when the source gives none. */
    double barStart = 0.0;
    double tempo = 120.0;
    int numerator = 4;
    int denominator = 4;
};

//==============================================================================
// Clock sources: exactly one applies per block.

/** The tempo used when the host gives none. */
inline constexpr double defaultHostTempo = 110.0;

/** Host tempos closer than this to the stored one are not reported as a change. */
inline constexpr double tempoChangeTolerance = 1.0e-9;

struct HostClockResult
{
    /** The host gave a position and the record was rewritten from it. */
    bool positionRead = false;
    /** The record's tempo differs from the stored one: pass it to the engine's tempo. */
    bool tempoChanged = false;
    /** The record's time signature differs from the stored one: leave it as the pending pair. */
    bool timeSignatureChanged = false;
};

/** The plug-in build's clock: the host's position. Without a position (no play head, or the
    play head gave none) the record keeps its contents. Tempo: the host's, 110 when absent;
    position and bar start: 0 when absent; time signature: 4/4 when absent. Values that are not
    finite numbers, and a time signature with a part below 1, count as absent. */
HostClockResult readHostClock (const juce::Optional<juce::AudioPlayHead::PositionInfo>& info, double storedTempo,
                               int storedNumerator, int storedDenominator, TransportRecord& record) noexcept;

enum class TransportEdge
{
    none,
    preparePlay,
    prepareStop
};

/** The plug-in build's transport edge from the host's playing flag and the engine's running
    flag. A stopped host stops the engine once, on the running-to-stopped edge. */
TransportEdge hostTransportEdge (bool hostPlaying, bool engineRunning) noexcept;

/** The standalone build's clock sources. */
enum class StandaloneClock
{
    internal,
    midiClock,
    bond,
    none // the record keeps its contents
};

inline constexpr int internalSyncType = 0;
inline constexpr int linkSyncType = 1;
inline constexpr int midiClockSyncType = 2;
/** The sync type the plug-in build passes to the step advance. */
inline constexpr int noSyncType = -1;

/** The standalone clock for a "syncType" value: the bond's transport while the instance is
    bond-clocked; else 0 and 1 the engine's own clock (no Link session exists here, so sync type 1
    keeps its name and runs from the internal clock), 2 MIDI clock, anything else none. */
StandaloneClock standaloneClockFor (int syncType, bool bondClocked) noexcept;

/** Time since the standalone transport started; the internal clock advances it and MIDI clock
    rewrites it, so a switch between the two continues where the other stopped. */
struct ElapsedTime
{
    double position = 0.0; // quarter notes
    double seconds = 0.0;
    double samples = 0.0;
};

/** The engine's own clock (sync type 0). requestPlay sets both flags, requestStop clears the
    playing flag, from any thread; readBlock runs on the audio thread. */
struct InternalClock
{
    std::atomic<bool> playing { false };
    std::atomic<bool> restartRequest { false };
    ElapsedTime elapsed;

    /** Takes the restart request, advances the elapsed time by the block while playing and
        writes the record: the position after this block's advance, the given tempo ("bpm") and
        time signature (the standalone one), bar start 0. */
    void readBlock (double bpm, double sampleRate, int blockLength, int numerator, int denominator,
                    TransportRecord& record) noexcept;
};

/** What the MIDI input thread knows of the received MIDI clock, read once per block. The two
    times and the interval share one unit of the caller's choice. */
struct MidiClockInputs
{
    bool running = false;
    double tempo = 0.0;
    /** Clock ticks (24 per quarter note) since the start; -1 before the first tick. */
    std::int64_t ticks = -1;
    double lastTickTime = 0.0;
    double tickInterval = 0.0;
    double now = 0.0;
};

/** MIDI clock (sync type 2): while running the position is the tick count plus the fraction of
    the tick interval since the last tick (at most 0.999), in quarter notes, and the elapsed time
    follows it. */
void readMidiClock (const MidiClockInputs& clock, double sampleRate, int numerator, int denominator,
                    ElapsedTime& elapsed, TransportRecord& record) noexcept;

/** The bond's transport as the bond hands it over: written by the bond, exchanged or read here.
    A start position or correction target below 0 means none. */
struct BondTransportCells
{
    std::atomic<bool> playing { false };
    std::atomic<double> tempo { 0.0 };
    std::atomic<double> startPosition { -1.0 };
    std::atomic<double> correctionTarget { -1.0 };
};

/** A bond-clocked standalone instance's own position. It runs at the bond's tempo and eases
    towards a correction target closer than one step over the next step instead of jumping. */
struct BondClock
{
    double position = 0.0; // quarter notes
    double rampFactor = 1.0;
    double rampRemainder = 0.0; // quarter notes still to advance at rampFactor

    /** speed: the "SPEED" value (the length of one step); engineTempo: used while the bond gives
        no tempo above 0. The record gets the position at the start of the block. */
    void readBlock (BondTransportCells& bond, float speed, double engineTempo, int numerator, int denominator,
                    double sampleRate, int blockLength, TransportRecord& record) noexcept;
};

//==============================================================================
// Step advance.

/** The played window of a melodic pattern under a "PATTERN:ZOOM" value (rounded halves to even):
    the same window every lane evaluator uses, played at least 1. */
StepWindow playedWindow (int patternSteps, float zoom) noexcept;

/** Samples per step: floor(sample rate x 60 / tempo / (4 x clock factor)); 0 when there is no
    usable step length (tempo or sample rate not above 0, or less than one sample). */
int stepLengthInSamples (double sampleRate, double tempo, double clockFactor) noexcept;

struct StepAdvanceInputs
{
    TransportRecord transport;
    double sampleRate = 0.0;
    int blockLength = 0;
    /** The engine's sample counter at the start of the block. */
    std::int64_t sampleCounter = 0;
    /** The melodic pattern's step count, 0..128. */
    int patternSteps = 0;
    /** "PATTERN:ZOOM" after macro modulation. */
    float zoom = 0.0f;
    /** "SPEED", "RHYTHM:SPEED" and "CHORD:SPEED"; each truncated to an index. */
    float speed = 4.0f;
    float rhythmSpeed = 4.0f;
    float chordSpeed = 3.0f;
    /** The standalone build's sync type, noSyncType in the plug-in build. */
    int syncType = noSyncType;
    /** MIDI clock ticks since the start (sync type 2), -1 before the first tick. */
    std::int64_t midiClockTicks = -1;
};

/** The global clock's step and the played window it lies in, read whole on any thread. */
struct PublishedWindow
{
    /** Index within the played window plus the skipped steps; -1 before the first step. */
    int step = -1;
    int skipped = 0;
    int played = 0;
};

class StepClock
{
public:
    /** Told, on the audio thread, when a step boundary begins a new pass: the engine adopts a
        snapshot published with deferral there, arms a queued variant and refreshes the pass. */
    class PassChangeHandler
    {
    public:
        virtual ~PassChangeHandler() = default;
        virtual void passChanged (int pass, int sampleOffset) noexcept = 0;
    };

    StepClock() noexcept = default;
    StepClock (const StepClock&) = delete;
    StepClock& operator= (const StepClock&) = delete;

    /** One block, audio thread: while the record says playing, places every step boundary of
        the block; then, playing or not, sets the rhythm and chord steps at the block start
        (updatePartSteps). */
    void advance (const StepAdvanceInputs& inputs, PassChangeHandler& handler) noexcept;

    /** The rhythm and chord clocks' absolute steps at the sample counter of the block start.
        advance calls it; audio thread. */
    void updatePartSteps (std::int64_t blockStart) noexcept;

    /** A start at or before position 0: pass and current step -1, the part clocks cleared, the
        step-entry cursor reset, the step-changed flag set. */
    void resetPosition() noexcept;

    /** Before the first step of a start: everything as resetPosition, and the absolute step -1.
        Any thread. */
    void resetForPlay() noexcept;

    /** At a stop: current step -1, the part clocks cleared, the step-entry cursor reset; the
        absolute step and the pass stay. Any thread. */
    void resetForStop() noexcept;

    /** The contexts; audio thread only. A context with a negative step is invalid. */
    const StepContext& globalContext() const noexcept { return global; }
    const StepContext& rhythmContext() const noexcept { return rhythm.context; }
    const StepContext& chordContext() const noexcept { return chord.context; }

    /** The published step clock, any thread. */
    int currentStep() const noexcept { return currentStepCell.load(); }
    /** The step and its window as one record: a reader never pairs one boundary's step with
        another boundary's window. */
    PublishedWindow publishedWindow() const noexcept;
    /** Milliseconds from the end of the last block to the end of the pass: the steps of the
        played window left from the current one on, times the step length, less the time the
        current step had run by then (0 to one step). -1 while no step plays or the step length
        is not known. Worked out on the audio thread from one block's values; any thread. */
    double msToPassEnd() const noexcept;
    std::int64_t absoluteStep() const noexcept { return absoluteStepCell.load(); }
    int pass() const noexcept { return passCell.load(); }
    bool stepChanged() const noexcept { return stepChangedCell.load(); }
    /** The editor's refresh takes the flag back when it redraws. */
    bool takeStepChanged() noexcept { return stepChangedCell.exchange (false); }

    bool rhythmValid() const noexcept { return rhythm.valid.load(); }
    std::int64_t rhythmAbsoluteStep() const noexcept { return rhythm.absoluteStep.load(); }
    bool chordValid() const noexcept { return chord.valid.load(); }
    std::int64_t chordAbsoluteStep() const noexcept { return chord.absoluteStep.load(); }

    /** The steps panel's preview of another pass while stopped, message thread. Plain stores:
        the audio thread only reads these cells while stopped, and the next start resets them. */
    void previewPass (int pass) noexcept { passCell.store (pass); }
    /** The chord clock's step for a preview; its context stays invalid, so the block-start
        update leaves the step alone until the next start clears it. */
    void previewChordStep (std::int64_t step) noexcept
    {
        chord.absoluteStep.store (step);
        chord.valid.store (true);
    }

    /** Increases each time the step-entry cursor must become -1; the MIDI-driven UI compares it
        with the count it saw last. */
    std::uint32_t stepEntryResets() const noexcept { return stepEntryResetCell.load(); }

private:
    struct PartClock
    {
        StepContext context;
        std::atomic<bool> valid { false };
        std::atomic<std::int64_t> absoluteStep { -1 };
    };

    void placeBoundaries (const StepAdvanceInputs& inputs, PassChangeHandler& handler) noexcept;
    void invalidateClearedContexts() noexcept;
    void clearPartClocks() noexcept;
    void clearPublishedStep() noexcept;
    void publishPassEnd (const StepAdvanceInputs& inputs) noexcept;
    static void updatePartClock (PartClock& part, const StepContext& source, double partFactor, double globalFactor,
                                 std::int64_t step, bool continuesRun) noexcept;

    StepContext global;
    PartClock rhythm, chord;

    std::atomic<int> currentStepCell { -1 };
    /** The global context's step + 1, skipped steps and played steps, 16 bits each. */
    std::atomic<std::uint64_t> windowCell { 0 };
    std::atomic<std::int64_t> absoluteStepCell { -1 };
    std::atomic<double> passEndCell { -1.0 };
    std::atomic<int> passCell { -1 };
    std::atomic<bool> stepChangedCell { false };
    std::atomic<std::uint32_t> stepEntryResetCell { 0 };
};
} // namespace ostrel
