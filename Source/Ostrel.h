#pragma once

// The product header: the engine that every part of Ostrel works on, and the identifiers of its
// state tree.

#include <juce_audio_processors/juce_audio_processors.h>

#include "Service/DemoSound.h"
#include "Service/NoteState.h"
#include "Utility/ParameterLayout.h"

#include <atomic>
#include <memory>

class OstrelProcessor;

namespace ostrel
{
inline constexpr const char* productName = "Ostrel";
inline constexpr const char* productVersion = "2.0.0";
inline constexpr int schemaVersion = 19;
} // namespace ostrel

namespace ostrel::ids
{
inline const juce::Identifier root { "Ostrel" };
inline const juce::Identifier version { "version" };
inline const juce::Identifier schemaVersion { "schemaVersion" };
inline const juce::Identifier presetName { "presetName" };
} // namespace ostrel::ids

/** The one engine of a plug-in instance, held by value in OstrelProcessor.

    Threads: construction, destruction, state writing and reading run on the message thread;
    processBlock and processBlockBypassed run on the audio thread and touch only atomics and
    buffers sized beforehand. */
class OstrelEngine
{
public:
    explicit OstrelEngine (OstrelProcessor& owner);
    ~OstrelEngine();

    //==============================================================================
    // Audio thread
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** Adds a note-off at sample 0 for every note of the table still sounding, and clears it. */
    static void releaseSoundingNotes (Service::NoteStateTable& table, juce::MidiBuffer& midi);

    //==============================================================================
    // Message thread
    void writeState (juce::MemoryBlock& destination);

    /** Reads a project state block. Returns false, leaving the state untouched, when the block
        cannot be read. */
    bool readState (const void* data, int sizeInBytes);

    void updateCurrentPass (bool force, int delayMs);

    //==============================================================================
    using ParameterDef = ostrel::ParameterDef;

    OstrelProcessor& processor;
    juce::UndoManager undoManager;

    /** Every descriptor record of the state's schema, host parameters first made from them. */
    std::vector<ParameterDef> parameterDefs;
    ostrel::ParameterIndex parameterIndex;
    juce::AudioProcessorValueTreeState apvts;
    juce::ValueTree& state;

    double sampleRate = 0.0;
    double sampleRateReciprocal = 0.0;
    DemoSound demoSound;

    /** Notes sent to the host's MIDI buffer and not yet released. */
    Service::NoteStateTable scheduledNotes;

    // The step clock's words that the transport and the prepare call reset.
    std::atomic<int> playingStep { -1 };
    std::atomic<int> nextStep { -1 };
    std::atomic<int> lastFiredStep { -1 };
    struct StepTimeMarker
    {
        std::atomic<bool> valid { false };
        std::atomic<std::int64_t> position { -1 };
    };
    StepTimeMarker stepStartMarker, stepEndMarker;
    std::atomic<bool> chordSounding { false };
    std::atomic<bool> chordHeld { false };
    std::atomic<int> chordSoundingCount { 0 };

    /** An input chord that the MIDI input left for the audio thread, handed over under the
        processor's callback lock. */
    bool inputChordPending = false;
    int inputChordPendingCounter = 0;
    std::array<int, 8> pendingInputChord {};
    std::array<int, 8> currentInputChord {};

    std::atomic<int> keyStepCursor { -99 };
    std::atomic<bool> viewRefreshRequested { false };
    std::atomic<bool> releaseAllRequested { false };
    std::atomic<int> currentPass { -1 };

    /** Raised while a bulk change (a whole-state apply, the editor's construction) runs, so that
        listeners hold back their per-change reactions. */
    std::atomic<int> bulkChangeDepth { 0 };

    /** The host's track name, read by other threads. */
    std::atomic<std::shared_ptr<const juce::String>> trackName { std::make_shared<const juce::String>() };
    std::atomic<juce::uint32> trackColour { 0 };
    std::atomic<bool> hasTrackColour { false };

private:
    JUCE_DECLARE_NON_COPYABLE (OstrelEngine)
};
