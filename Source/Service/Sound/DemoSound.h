#pragma once

#include "Service/Sound/DemoReverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** The built-in sound that lets a user hear the parts before any instrument is connected:
    sixteen melodic voices (one per MIDI channel), an eight-voice synthesiser for the chord part,
    one drum voice per rhythm voice, two ping-pong delays, two reverbs, ducking by the bass drum,
    a soft clipper and three peak meters.

    Threads: prepare() runs on the message thread while the audio callback is not running (the
    host's prepare call) and sizes everything the audio thread later touches. queueEvent(),
    renderBlock() and noteOn() belong to the audio thread and never allocate, lock or wait.
    requestReset() and the meters may be used from any thread. */
class DemoSound
{
public:
    static constexpr int channelStripCount = 16;
    static constexpr int rhythmVoiceCount = 21;
    static constexpr int drumModelCount = 15;
    static constexpr int workBufferCount = 6;
    static constexpr int workBufferSize = 4096;
    static constexpr int voiceCount = 8;
    static constexpr int eventCapacity = 128;
    static constexpr double fallbackRate = 48000.0;

    /** Rates beyond any audio interface would only size the delay lines into gigabytes. */
    static constexpr double maximumRate = 768000.0;

    //==============================================================================
    enum EventKind : std::int32_t
    {
        melodicNote = 0,
        synthStart = 1,
        synthContinue = 2,
        synthStop = 3
    };

    /** One entry of the block's event queue, written by the chord, melodic and rhythm stages. */
    struct Event
    {
        std::int32_t offset = 0;   // sample of the block; beyond the block plays at its last sample
        std::uint8_t drum = 0;     // 1 for a drum hit
        std::int32_t kind = 0;     // EventKind for note events, 0 for drum hits
        std::int32_t device = 0;   // melodic notes: 0 device A, 1 device B
        std::int32_t voice = 0;    // melodic notes: MIDI channel - 1; drum hits: rhythm voice 0..20
        std::int32_t note = 0;     // MIDI note; drum hits: the drum model 0..14
        std::int32_t velocity = 0; // 0..127
        std::uint8_t accent = 0;   // melodic notes
        std::uint8_t glide = 0;    // melodic notes: slides into the next note of the channel
        std::int32_t length = 0;   // samples held (melodic and synth events)

        static Event melodic (int offset, int device, int channelIndex, int note, int velocity, bool accent,
                              bool glide, int length) noexcept;
        static Event synth (EventKind kind, int offset, int note, int velocity, int length) noexcept;
        static Event drumHit (int offset, int rhythmVoice, int drumModel, int velocity) noexcept;
    };

    /** What the engine's audio callback hands over with every block. */
    struct RenderContext
    {
        double tempo = 120.0; // the block's transport tempo in bpm; sets the delay time
        bool soundOn = true;  // the "sound/demo" switch: off, no new event starts
    };

    //==============================================================================
    /** One MIDI channel's preset and placement. `flag` is the pulse-wave choice, `frequency`
        the filter's base cutoff in Hz, `amount` the filter envelope amount, `time` the decay
        time in seconds and `smoothing` the release factor per sample. */
    struct ChannelStrip
    {
        double rate = 0.0;
        float smoothing = 0.0f;
        bool flag = false;
        float frequency = 300.0f;
        float amount = 0.6f;
        double time = 0.18;
        float leftGain = 1.0f;
        float rightGain = 1.0f;
        std::int32_t device = 0;     // device of the channel's last note
        std::uint8_t glideArmed = 0; // the channel's last note asked to glide into the next
    };

    struct MelodicVoice
    {
        double phase = 0.0;
        double frequency = 110.0, glideStart = 110.0, glideTarget = 110.0;
        std::int32_t glideCounter = 0, glideLength = 0;
        std::uint8_t active = 0;
        std::int32_t hold = 0;
        float level = 0.0f, peak = 0.0f, sustain = 0.0f;
        std::int32_t attackCounter = 0;
        float attackStep = 0.0f, decayFactor = 0.0f;
        float cutoff = 300.0f, cutoffTarget = 300.0f, cutoffFactor = 0.0f;
        std::int32_t cutoffHold = 0;
        double filterStates[4] {};

        // The phase step for stepFrequency, worked out again only when the frequency moves.
        double stepFrequency = -1.0, step = 0.0;
    };

    struct SynthVoice
    {
        std::int32_t note = -1;
        std::uint8_t gate = 0;
        std::int32_t hold = 0;
        float level = 0.0f;
        std::int32_t state = 0; // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release, 5 fast release
        float velocity = 0.0f;
        double phases[4] {};
        double increments[4] {};
        float filterStates[4] {}; // left stage 1, left stage 2, right stage 1, right stage 2
        std::uint32_t stamp = 0;
    };

    struct DrumVoice
    {
        std::int32_t model = 0;
        std::uint8_t active = 0;
        float gain = 0.0f;
        std::int32_t samplesSinceHit = 0;
        double phase1 = 0.0, phase2 = 0.0;
        float toneLevel = 0.0f, toneDecay = 0.0f;
        float noiseLevel = 0.0f, noiseDecay = 0.0f;
        double startFrequency = 0.0, endFrequency = 0.0, sweepFactor = 0.0, frequency = 0.0;
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1 = 0.0f, z2 = 0.0f;
        // The clap's envelope, carried from sample to sample by its per-sample factor and worked
        // out afresh where a burst starts again and where the tail begins.
        double clapEnvelope = 0.0, clapPhase = -1.0, clapBurstStep = 0.0, clapTailStep = 0.0;
    };

    /** A stereo ping-pong delay. `levelA` is the wet level, `levelB` the feedback level,
        `dampingFrequency` the feedback low-pass in Hz and `flag` set means the input enters the
        left line. */
    struct DelayElement
    {
        float levelA = 0.0f;
        float levelB = 0.0f;
        float dampingFrequency = 3000.0f;
        bool flag = true;
        double delaySamples = 3000.0;
        double targetSamples = 3000.0;
        double smoothing = 0.0;
        float damping = 0.0f;
        float dampState[2] {};
        int writeIndex = 0;
        int silenceCounter = 0;
        std::vector<float> left, right;
    };

    enum Meter
    {
        melodicMeter = 0,
        drumMeter = 1,
        synthMeter = 2
    };

    //==============================================================================
    /** Sizes every buffer for the given rate (48 kHz when the rate is not a positive number) and
        marks the sound ready. Running it twice leaves the same state as running it once. */
    void prepare (double sampleRate);

    /** Sizes a delay element's buffers for the rate (48 kHz when the rate is not a positive number)
        and starts it at its target time. */
    static void prepareDelayLine (DelayElement& element, double rate);

    /** The melodic ladders' two builds, the same arithmetic in both (so the same samples): four
        voices per instruction where the processor has 256-bit vectors, two otherwise. The
        constructor picks the widest the processor runs, from what the program loader has
        already found out about it, so loading the library asks the processor nothing. */
    enum class LadderBuild
    {
        portable,
        wide
    };

    static LadderBuild widestLadderBuild() noexcept;
    LadderBuild ladderBuild() const noexcept;

    /** Message thread, while the audio callback is not running; for tests that render with
        each build. A build the processor cannot run is ignored. */
    void useLadderBuild (LadderBuild build) noexcept;

    //==============================================================================
    // Audio thread

    /** Appends an event for this block; false (the event dropped) when 128 are queued. */
    bool queueEvent (const Event& event) noexcept;
    int queuedEventCount() const noexcept { return eventCount; }

    /** Plays and empties the event queue, adding the sound into channels 0 and 1 of the buffer
        (a one-channel buffer gets half the sum of both sides). */
    void renderBlock (juce::AudioBuffer<float>& buffer, const RenderContext& context) noexcept;

    /** Starts or retriggers a synth voice; the oldest voice is taken when all eight sound. */
    void noteOn (int note, int velocity, int hold) noexcept;

    bool drumsIdle() const noexcept;
    bool synthIdle() const noexcept;

    /** Lets the meters fall by 60 dB per second over n samples and raises them to the levels. */
    void decayMeters (const std::array<float, 3>& levels, int numSamples) noexcept;

    //==============================================================================
    // Any thread

    /** Asks the next render to silence the voices and clear the effects. */
    void requestReset() noexcept { resetRequested.store (true, std::memory_order_release); }

    float meter (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, 3) ? meters[(size_t) index].load (std::memory_order_relaxed) : 0.0f;
    }

    /** The output stage's soft clipper: unity up to 0.5, then a tanh knee that stays below 0.75. */
    static float clip (float x) noexcept;

    //==============================================================================
    bool isReady() const noexcept { return ready.load (std::memory_order_acquire); }
    double getRate() const noexcept { return rate; }

    const ChannelStrip& strip (int index) const noexcept { return strips[(size_t) index]; }
    const MelodicVoice& melodicVoice (int index) const noexcept { return melodicVoices[(size_t) index]; }
    const SynthVoice& synthVoice (int index) const noexcept { return synthVoices[(size_t) index]; }
    const DrumVoice& drumVoice (int index) const noexcept { return drumVoices[(size_t) index]; }
    const DelayElement& delay (int index) const noexcept { return delays[(size_t) index]; }
    const juce::Reverb::Parameters& reverbParameters (int index) const noexcept { return reverbs[(size_t) index].getParameters(); }
    int reverbTail (int index) const noexcept { return reverbTails[(size_t) index]; }
    int holdOffSamples() const noexcept { return holdOff; }
    int getWorkBufferSize() const noexcept { return workSize; }

private:
    void applyReset() noexcept;
    bool isIdle() const noexcept;
    void sortEvents() noexcept;
    void dispatch (const Event& event) noexcept;
    void startMelodicNote (const Event& event) noexcept;
    void startDrum (int voice, int model, int velocity) noexcept;
    /** The melodic voices over a run of samples in which no event arrives, side by side, four
        voices per vector (a count that fills no whole vector is padded with silent lanes): their
        envelopes, oscillators and ladders, each lane by the same arithmetic as one voice sample
        by sample; then the shaper and the mix one voice at a time, so that each sample adds the
        voices in channel order. A voice that falls silent inside the run keeps its state from
        there on, as it would sample by sample. */
    static constexpr int maxRun = 64;

    struct MelodicRun
    {
        /** A voice's state in the run, one lane per voice; integers and floats are held exactly. */
        enum LaneField
        {
            laneActive,
            laneHold,
            laneLevel,
            laneAttackCounter,
            laneAttackStep,
            laneSustain,
            laneDecayFactor,
            laneSmoothing,
            laneCutoffHold,
            laneCutoff,
            laneCutoffTarget,
            laneCutoffFactor,
            laneGlideCounter,
            laneGlideLength,
            laneGlideStart,
            laneGlideTarget,
            laneFrequency,
            laneStepFrequency,
            laneStep,
            lanePhase,
            lanePulse,
            laneFieldCount
        };

        int count = 0;
        double rate = 48000.0, piOverRate = 0.0;
        int channel[channelStripCount];
        double voice[laneFieldCount][channelStripCount];
        double input[maxRun][channelStripCount];
        double angle[maxRun][channelStripCount]; // pi x cutoff / rate
        double gain[maxRun][channelStripCount];  // the ladder's one-pole gain
        double feedback[maxRun][channelStripCount];
        double level[maxRun][channelStripCount];
        double alive[maxRun][channelStripCount]; // 1 while the voice sounds, 0 after
        double states[4][channelStripCount];
        double signal[channelStripCount][maxRun];
    };

    /** The run's melodic sums, sample by sample. */
    struct MelodicMix
    {
        float left[maxRun], right[maxRun], sum[maxRun], busA[maxRun], busB[maxRun];
    };

    void renderMelodicRun (int length, MelodicMix& mix) noexcept;
    static void runMelodicLadders (MelodicRun& run, int length) noexcept;
    static void runMelodicLaddersWide (MelodicRun& run, int length) noexcept;
    using LadderFunction = void (*) (MelodicRun&, int) noexcept;
    static LadderFunction laddersFor (LadderBuild build) noexcept;
    /** The drum voices over a run of samples in which no event arrives, voice by voice: each
        voice's tone and envelopes first, then the noise drawn sample by sample in voice order
        (as one voice after another would draw it) through the voices' filters side by side,
        then each voice's samples added into `sum` in voice order. */
    struct DrumRun
    {
        static constexpr int laneCount = 24; // the voices, padded to whole vectors of four
        float tone[rhythmVoiceCount][maxRun];
        float noiseScale[rhythmVoiceCount][maxRun]; // what the filtered noise is multiplied by
        float filtered[maxRun][laneCount];
        int life[rhythmVoiceCount];      // samples the voice sounds in the run
        int noiseLife[rhythmVoiceCount]; // of which the first ones draw noise
        int lane[rhythmVoiceCount];      // the voice's filter lane
    };

    void renderDrumRun (int length, float* sum) noexcept;
    void advanceDrumEnvelopes (DrumVoice& voice, int index, int length) noexcept;
    void filterDrumNoise (int length) noexcept;
    /** The synthesiser over a run of samples in which no event arrives, four voices side by side
        (each lane by the same arithmetic as one voice sample by sample), the voices' samples added
        into `left` and `right` in voice order. */
    void renderSynthRun (int length, float* left, float* right) noexcept;
    void renderSynthVoices (int first, int length, const int* updateAt, const double* sines, int updates, float* left,
                            float* right) noexcept;
    /** A delay element over a run: `input` enters it, its echoes are added into `left` and `right`. */
    static void processDelay (DelayElement& unit, const float* input, float* left, float* right, int length) noexcept;
    void flushChunk (float* left, float* right, bool oneChannel, int start, int length) noexcept;

    std::atomic<bool> ready { false };
    std::atomic<bool> resetRequested { false };
    double rate = 0.0;
    double piOverRate = 0.0; // the ladder cutoff's angle per Hz

    std::array<ChannelStrip, channelStripCount> strips {};
    std::array<MelodicVoice, channelStripCount> melodicVoices {};
    std::array<DrumVoice, rhythmVoiceCount> drumVoices {};
    std::array<SynthVoice, voiceCount> synthVoices {};
    std::array<float, voiceCount> synthFilterFactors {};
    MelodicRun melodicRun {};
    DrumRun drumRun {};
    LadderFunction runLadders = laddersFor (widestLadderBuild()); // chosen on construction, read by the audio thread
    std::array<DelayElement, 2> delays {};
    std::array<DemoReverb, 2> reverbs;
    std::array<int, 2> reverbTails {};
    std::array<std::vector<float>, workBufferCount> workBuffers;
    int workSize = 0;

    // Synthesiser envelope and modulation
    float synthAttackStep = 0.0f, synthDecayFactor = 0.0f, synthReleaseFactor = 0.0f, synthFastReleaseFactor = 0.0f;
    double lfoPhase = 0.0, lfoStep = 0.0;
    int synthCountdown = 0;
    std::uint32_t allocationCounter = 0;

    // Ducking by the bass drum
    float duckSmoothing = 0.0f, duckTargetDecay = 0.0f;
    float duckLevel = 0.0f, duckTarget = 0.0f;

    int holdOff = 0;

    std::array<Event, eventCapacity> events {};
    int eventCount = 0;

    std::array<std::atomic<float>, 3> meters {};
    // The meters' fall over one block: the same block length at the same rate every time, so
    // it is worked out when either changes, not in every block.
    int meterFallSamples = -1;
    double meterFallRate = 0.0;
    float meterFall = 0.0f;

    std::uint32_t noiseState = 0x9e3779b9u;
    std::uint32_t phaseRandomState = 0x2545f491u;
};
