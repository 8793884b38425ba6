#pragma once

// One small view per part of the pattern: the melodic line, the rhythm voices and the chord part.
// Each knows its engine, carries the part's sequencer code (the value an automation lane's
// "sequencer" uses to follow the part), keeps the part's running step for the audio callback and
// owns the part's value bindings.
//
// Threads: state() and descriptor() touch the state tree and belong to the message thread. The
// running step and last step are written by the audio thread (and reset on transport start and
// stop) and read by any thread.

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>

class OstrelEngine;

namespace Service
{
class StateBindings;
class RhythmBindings;
class ChordBindings;
} // namespace Service

/** What a view reports about itself. */
struct SequencerDescriptor
{
    int number = 0;
    juce::String name;
    juce::String detail;
};

class Sequencer
{
public:
    static constexpr int melodicCode = 0;
    static constexpr int rhythmCode = 16; // 16 + v follows rhythm voice v
    static constexpr int chordCode = 32;  // 32 to 47 follow the chord part

    Sequencer (OstrelEngine& owner, int sequencerCode) noexcept;
    virtual ~Sequencer();

    /** The part's subtree of the engine's state, invalid when the state has none. */
    virtual juce::ValueTree state() const = 0;
    virtual SequencerDescriptor descriptor() const;

    OstrelEngine& owner;
    const int sequencerCode;

    /** The part's step counter, -1 until the audio callback first writes it. */
    std::atomic<std::int64_t> runningStep { -1 };
    /** The last step played, -1 for none. */
    std::atomic<int> lastStep { -1 };

private:
    JUCE_DECLARE_NON_COPYABLE (Sequencer)
};

class MelodicSequencer final : public Sequencer
{
public:
    /** The part's cached values: the engine's binding block of the part, once it exists. */
    struct Bindings
    {
        Service::StateBindings* values = nullptr;
    };

    explicit MelodicSequencer (OstrelEngine& owner) noexcept;

    /** The root's "melodic" child. */
    juce::ValueTree state() const override;

    Bindings bindings;
};

class RhythmSequencer final : public Sequencer
{
public:
    /** The part's cached values: the engine's binding block of the part, once it exists. */
    struct Bindings
    {
        Service::RhythmBindings* values = nullptr;
    };

    explicit RhythmSequencer (OstrelEngine& owner) noexcept;

    /** The root's "rhythm" child. */
    juce::ValueTree state() const override;

    Bindings bindings;
};

class ChordSequencer final : public Sequencer
{
public:
    /** The part's cached values: the engine's binding block of the part, once it exists. */
    struct Bindings
    {
        Service::ChordBindings* values = nullptr;
    };

    explicit ChordSequencer (OstrelEngine& owner) noexcept;

    /** The root's "chord" child. */
    juce::ValueTree state() const override;

    Bindings bindings;
};
