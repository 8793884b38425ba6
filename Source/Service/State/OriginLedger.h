#pragma once

// Who or what changed the music: one counter per origin kind and a bounded list of recent
// events, one per undo transaction.
//
// Threads: message thread only (recording, loading and storing alike); no lock guards it.

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <deque>

/** One origin kind: its key in the state, the credits panel's plural and singular phrases,
    whether a model wrote it and whether the panel counts it. */
struct OriginKindInfo
{
    const char* key;
    const char* plural;
    const char* singular;
    bool fromModel;
    bool counted;
};

class OriginLedger
{
public:
    static constexpr int kindCount = 9;

    /** The kinds by number: 0 "hand", 1 "knob", 2 "style", 3 "trained", 4 "model", 5 "paste",
        6 "undo", 7 "redo", 8 "import". */
    static constexpr std::array<OriginKindInfo, kindCount> kinds { {
        { "hand", "by hand", "by hand", false, true },
        { "knob", "parameter moves", "parameter move", false, false },
        { "style", "from a style", "from a style", false, true },
        { "trained", "trained rolls", "trained roll", true, true },
        { "model", "from a model", "from a model", true, true },
        { "paste", "pastes", "paste", false, true },
        { "undo", "undos", "undo", false, true },
        { "redo", "redos", "redo", false, true },
        { "import", "imports", "import", false, true },
    } };

    /** The most events kept in memory, and the newest that a written state keeps. */
    static constexpr size_t maxEvents = 256;
    static constexpr size_t maxStoredEvents = 24;

    /** The key of a kind; an empty text outside 0 .. 8. */
    static juce::String keyOf (int kind);

    /** The number of a key (exact text); -1 for any other text. */
    static int kindOfKey (const juce::String& key);

    struct Event
    {
        std::int32_t kind = 0;
        juce::String detail;     // the transaction's name, or the change's label
        juce::String asked;      // the kind's key before a generator took the event over
        std::int64_t atMs = 0;   // wall-clock time of the last change merged in
        std::int64_t serial = 0; // undo transaction serial; 0 for events read from a state
    };

    std::array<std::int32_t, kindCount> counts {};
    std::deque<Event> events; // oldest first
    std::int64_t lastSerial = 0;
    bool hasLast = false;

    /** Records one change. A change of the transaction recorded last joins its event (a
        generator taking over turns the event into its own kind, moving the count); any other
        starts a new event. A kind outside 0 .. 8 is ignored. */
    void record (std::int64_t serial, int kind, const juce::String& label, bool generatorTakesOver);

    /** Replaces counters and events with those stored in the state's "ledger" child: counters
        from the kind properties, events from its children, at most the newest maxEvents. Without
        that child the ledger ends up empty. */
    void loadFromState (const juce::ValueTree& state);

    /** Writes counters and the newest maxStoredEvents events into the state's "ledger" child,
        created when missing; its children are replaced by the events, oldest first. */
    void storeInState (juce::ValueTree& state) const;

    /** Empties counters and events and forgets the last transaction. */
    void clear();

    static const juce::Identifier ledgerType;  // "ledger"
    static const juce::Identifier eventType;   // "g"
    static const juce::Identifier kindKey;     // "hand": an event's kind key
    static const juce::Identifier detailKey;   // "detail"
    static const juce::Identifier askedKey;    // "asked"
    static const juce::Identifier atKey;       // "at"

private:
    static std::int64_t nowMs();
};

/** What a style's provenance rests on: its sources and a note. */
struct ProvenanceBasis
{
    juce::StringArray sources;
    juce::String note;
};

/** The one-line text of a basis: "basis: " + the sources joined with ", ", then " (" + note + ")"
    when there is a note, or " - no specific source" when there is none and the sole source is
    "training"; empty without sources. */
juce::String describeBasis (const ProvenanceBasis& basis);
