#pragma once

// The clipboard service: copies the whole state to the system clipboard as one XML document
// rooted "Ostrel", recognises and parses such a document when a command or a paste menu asks,
// answers small questions about it, and pastes a rhythm voice, a lane, a macro, a variant or the
// whole state back into the live state, each as one named undo step.
//
// The clipboard is outside input. A document is parsed only when it is small enough, not nested
// too deeply and free of document type declarations; only a document rooted "Ostrel" is taken
// as a state; everything copied into the live tree is cut to the step limits of its kind, and
// numbers that are not finite count as absent. A paste that is refused changes nothing.
//
// Threads: every member runs on the message thread, and so does every hook. The only other
// thread is the manager's copy worker, whose jobs turn their own detached trees into text and
// touch neither the engine nor this object; the manager's destruction waits for the job in
// progress.

#include "Service/State/ParameterRepair.h"
#include "Utility/BackgroundWorker.h"
#include "Utility/TreeXmlReader.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace Service
{
//==============================================================================
/** The text of a clipboard: read whole, replaced whole. Message thread. */
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    /** The clipboard's text; empty when it holds none. */
    virtual juce::String getText() = 0;

    /** Replaces the clipboard's content with this text. */
    virtual void setText (const juce::String& text) = 0;
};

/** The desktop's clipboard, through juce::SystemClipboard; in a process without a display,
    a text kept in memory. */
class SystemTextClipboard final : public Clipboard
{
public:
    juce::String getText() override;
    void setText (const juce::String& text) override;

private:
    static bool desktopAvailable();
    juce::String withoutDesktop;
};

/** A clipboard held in memory, for tests and for engines built without a desktop. */
class MemoryClipboard final : public Clipboard
{
public:
    juce::String getText() override { return text; }
    void setText (const juce::String& newText) override
    {
        text = newText;
        ++writeCount;
    }

    juce::String text;
    /** How many times setText ran. */
    int writeCount = 0;
};

//==============================================================================
class CopyPasteManager
{
public:
    /** What the engine lends the clipboard service. Every call comes from the message thread. */
    class EngineHooks
    {
    public:
        virtual ~EngineHooks() = default;

        //== The live state and its history
        /** The engine's live state tree (type "Ostrel"). */
        virtual juce::ValueTree liveState() = 0;
        /** A detached deep copy of the live state with the current parameter values flushed into
            their "PARAM" nodes (the value-tree state's copyState). */
        virtual juce::ValueTree copyLiveState() = 0;
        /** The engine's undo manager; every undoable change of a paste goes through it. */
        virtual juce::UndoManager& undoManager() = 0;
        /** Seals the open transaction and begins a new one under this name and description, so
            that nothing a paste writes joins an earlier step. */
        virtual void beginTransaction (const juce::String& name, const juce::String& description) = 0;
        /** The engine's re-entrant edit lock: held by the part pastes, always taken after the
            state lock. */
        virtual juce::CriticalSection& editLock() = 0;
        /** The engine's re-entrant lock of variant staging: held by the variant paste and, taken
            first, by the part pastes. */
        virtual juce::CriticalSection& stateLock() = 0;

        //== Whole states
        /** The parameter repair (ensureParameters under the edit lock) of a tree that is not
            the live state: changes that tree only. */
        virtual void repairState (juce::ValueTree& tree, const RepairFlags& flags) = 0;
        /** Trims surplus steps of the tree's automation lanes (and of its stored variants') to
            what their followed pattern uses; no undo manager. */
        virtual void compactAutomationLanes (juce::ValueTree& tree) = 0;

        /** The engine's rig store and plug-in state store; either may be an invalid tree. */
        struct Stores
        {
            juce::ValueTree rigs;
            juce::ValueTree pluginStates;
        };
        virtual Stores stores() = 0;
        /** Replaces both stores (an invalid tree empties one). */
        virtual void setStores (const Stores& stores) = 0;

        /** Runs body with the engine's edit source and label set to these, unless an outer source
            is already in force (an EditSourceScope around body). */
        virtual void runAsEditSource (const juce::String& source, const juce::String& label,
                                      const std::function<void()>& body) = 0;
        /** Performs a whole-tree mark through the undo manager: the opening one (closing false)
            reloads the engine's whole-tree caches when undone, the closing one when redone. */
        virtual void markWholeTree (bool closing) = 0;
        /** Makes the tree the live state inside the transaction the caller opened, neither
            opening one of its own nor clearing the history, under this label (the engine's
            applyWholeState with its first three flags clear, the label, insideTransaction set
            and mergeInPlace clear). */
        virtual void applyWholeState (juce::ValueTree& tree, const juce::String& label) = 0;

        //== Parts
        /** The live "rhythm" tree, rebuilt first when it lacks 21 voices of its step count. */
        virtual juce::ValueTree ensureRhythmVoices() = 0;
        /** Writes a parameter's value (in its own units) through its "PARAM" node and the undo
            manager; an id without a node or parameter changes nothing. */
        virtual void setParameterValue (const juce::String& parameterId, float value) = 0;
        /** The user's global settings, or nullptr when none are open. */
        virtual juce::PropertySet* userSettings() = 0;

        //== Variants
        /** The live slot of this label was just rewritten: the variant manager builds its stage
            from the slot and applies it to the live state now, inside the open transaction
            (VariantManager::ensureVariant with store false and create true). */
        virtual void applyPlayingVariant (const juce::String& label) = 0;
        /** Reads the variant slot table again from the live "variants" child. */
        virtual void refreshVariantSlots() = 0;

        //== Binding and notices
        virtual void connectValues() = 0;
        virtual void connectRhythm() = 0;
        virtual void connectChord() = 0;
        /** Makes melodic side `toSide` (0 A, 1 B) a copy of the detached source side, keeping
            its own "aiNotes", inside the open transaction; then derives both root keys, rebinds
            and refreshes the pattern setup as a loaded phrase does. */
        virtual void applyMelodicPhrase (const juce::ValueTree& source, int toSide, const juce::String& name) = 0;
        virtual void refreshRouting() = 0;
        /** Broadcasts the engine's change message; a non-empty kind is first set as the change
            notice and counted. */
        virtual void announceChange (const juce::String& kind) = 0;
        /** Lets an open editor flag the current preset as edited. */
        virtual void notifyPresetEdited (const juce::String& changeName) = 0;
    };

    //==============================================================================
    /** A document longer than this many bytes of UTF-8 is not parsed. */
    static constexpr int maxDocumentBytes = 256 * 1024 * 1024;
    /** A document whose elements nest deeper than this is not parsed. */
    static constexpr int maxDocumentDepth = 64;

    /** The hooks, the clipboard and the parameter index must outlive the object. */
    CopyPasteManager (EngineHooks& engineHooks, Clipboard& clipboardToUse,
                      const ParameterIdIndex& parameterIds = ParameterIdIndex::shared());
    ~CopyPasteManager();

    //==============================================================================
    // The clipboard document

    /** Copies the whole state to the clipboard. The text is made on a background thread and
        reaches the clipboard later, unless a newer copy has started meanwhile. */
    void copy();

    /** True when the clipboard text contains "<Ostrel". */
    bool clipboardHoldsState();

    /** Empty when the clipboard can be pasted as this kind ("preset", "pattern", "phrase"),
        else the reason to show. */
    juce::String clipboardProblem (const juce::String& kind);
    /** The same for a clipboard text already read. */
    static juce::String clipboardProblemFor (const juce::String& text, const juce::String& kind);

    /** The clipboard's state, parsed once per distinct text; invalid when the clipboard holds
        none. Callers share the returned tree and must not change it. */
    juce::ValueTree clipboardState();

    /** A document's text as a state: an invalid tree unless the text is within the size and
        nesting limits, has no document type declaration, parses, and is rooted "Ostrel". The
        children of the elements `leaveEmpty` names are left out (Utility::parseXmlAsTree). */
    static juce::ValueTree parseDocument (const juce::String& text, Utility::ChildrenFilter leaveEmpty = nullptr);

    /** As parseDocument of the text of these bytes, which must be plain ASCII (Utility::isPlainAscii),
        read where they are: a 10 MB preset is not copied into a string first. */
    static juce::ValueTree parsePlainAsciiDocument (const char* bytes, size_t size, Utility::ChildrenFilter leaveEmpty = nullptr);

    //==============================================================================
    // Questions about a parsed clipboard state

    /** Its "variants" child's "current"; "A01" when missing. */
    static juce::String currentVariantLabel (const juce::ValueTree& state);

    /** The state itself for an empty or the current label; else the stored variant of that
        slot when it has content; else an invalid tree. */
    static juce::ValueTree variantState (const juce::ValueTree& state, const juce::String& label);

    /** The current label, then every other slot label with a stored variant that has content. */
    static juce::StringArray variantLabels (const juce::ValueTree& state);

    static bool voiceHasTrigs (const juce::ValueTree& state, int voice);
    static bool automationLaneHasTarget (const juce::ValueTree& state, const juce::String& laneId);
    static bool hasMacro (const juce::ValueTree& state, int macroNumber);
    /** The voice's label, else its instrument, else "L" + (voice + 1). */
    static juce::String voiceLabel (const juce::ValueTree& state, int voice);

    //==============================================================================
    // Pastes of parts. Each is one transaction; a paste whose source or target is missing or
    // not a valid id changes nothing. Each returns whether it pasted.

    bool pasteVoice (const juce::ValueTree& state, int fromVoice, int toVoice);
    bool pasteAutomationLane (const juce::ValueTree& state, const juce::String& fromLane, const juce::String& toLane);
    bool pasteMelodicDeviationLane (const juce::ValueTree& state, const juce::String& fromLane, const juce::String& toLane);
    bool pasteChordDeviationLane (const juce::ValueTree& state, const juce::String& fromLane, const juce::String& toLane);
    bool pasteMacro (const juce::ValueTree& state, int fromMacro, int toMacro);

    /** One deviation lane ("trigger", "accent", "ratchet" or "humanize") of a clipboard voice
        onto the same lane of a live voice, with its six pass parameters, as
        "paste-rhythm-deviation-lane". The target lane is never created. */
    bool pasteRhythmDeviationLane (const juce::ValueTree& state, int fromVoice, int toVoice, const juce::String& lane);
    /** One melodic side of the clipboard (0 "pattern", 1 "antiPattern") onto a live side, as
        "paste-melodic"; at most a pattern's steps, each step's values bounded. */
    bool pasteMelodicPhrase (const juce::ValueTree& state, int fromSide, int toSide);
    /** The clipboard's chord part over the live one, as "paste-chord": its properties set (a
        property only the live part has stays), its children replaced, cut to their step
        limits, with the six chord lanes' pass parameters. */
    bool pasteChord (const juce::ValueTree& state);

    /** The six pass-lane parameters (and ":BASELINE" with the flag) from one prefix to another;
        the caller holds the edit lock inside its own transaction. */
    void pasteLaneParameters (const juce::ValueTree& state, const juce::String& fromPrefix,
                              const juce::String& toPrefix, bool withBaseline);

    /** One parameter's clipboard value, within the target's range; the target's default when
        the clipboard has no usable value. An unknown target id is left alone. */
    void pasteParameter (const juce::ValueTree& state, const juce::String& fromId, const juce::String& toId);

    /** Replaces the target lane's content with the source's, keeping the target's view
        properties; through the engine's undo manager, steps cut to the lane limit. */
    void replaceLaneContent (const juce::ValueTree& source, juce::ValueTree target);

    /** "order", "hidden" and "iteration". */
    static bool isLaneViewProperty (const juce::Identifier& property);

    /** "RHYTHM:L" + (voice + 1) + ":" + the lane name in upper case. */
    static juce::String rhythmLaneParameterId (int voice, const juce::String& lane);

    //==============================================================================
    // Variant and whole-state paste

    /** Stores one pattern of the clipboard state (its live one for an empty or the current
        label, else a stored variant) into a live slot as "paste-variant". Into the playing slot
        the pasted pattern becomes the live pattern at once. */
    bool pasteVariant (const juce::ValueTree& state, const juce::String& sourceLabel, const juce::String& targetLabel);

    /** Replaces the whole live state with the clipboard document as "paste-preset". The
        engine's rig and plug-in state stores follow the document and come back with an undo. */
    bool pastePreset();

private:
    void deliverCopy (const juce::String& text, int number, double startMs);
    void resetCache();

    EngineHooks& hooks;
    Clipboard& clipboard;
    const ParameterIdIndex& parameterIds;

    juce::ValueTree cachedState_;
    /** The text cachedState_ was read from; held, so that the same buffer read again is known
        at once without a pass over a large document. */
    juce::String cachedText_;
    bool cacheValid_ = false;

    /** Counts copies of every instance of the process; only the newest copy reaches the
        clipboard. */
    static std::atomic<int> copyGeneration_;

    /** Last, so that it is joined before anything else of the manager goes. */
    ostrel::BackgroundWorker copyWorker;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CopyPasteManager)
    JUCE_DECLARE_NON_COPYABLE (CopyPasteManager)
};
} // namespace Service
