#pragma once

// How the sixteen macros move a value they target. A value that macros may drive is read through
// macroModulated together with a MacroTargetRef prepared once, so that no caller formats or looks
// up an id while it runs.
//
// Threads: macroModulated runs on any thread, the audio thread included: it takes no lock and
// allocates nothing. On the audio thread the caller hands it the snapshot it has pinned; on the
// message thread the most recently published record, which only the message thread replaces.
// The live source is read only before the first publication.

#include "Sequencer/EngineSnapshot.h"

#include <cstdint>

namespace ostrel
{
/** One value that macros may drive. The id points at a zero-terminated buffer of at most
    macroTargetBytes bytes that outlives every call. */
struct MacroTargetRef
{
    const char* id = nullptr;
    int index = 0;           // the target's index among the plug-in parameters
    bool indexKnown = false;
    float rangeLow = 0.0f;
    float rangeHigh = 100.0f;
    bool rangeKnown = false;
};

/** The engine's live macro values, read when no snapshot has been published yet. */
class MacroLiveSource
{
public:
    virtual ~MacroLiveSource() = default;

    /** Macro 0 to 15: its "value" (-1 to 1), "min" and "max". */
    virtual float position (int macro) const noexcept = 0;
    virtual float minimum (int macro) const noexcept = 0;
    virtual float maximum (int macro) const noexcept = 0;
    /** True when the macro's "target" names this id (ignoring case). */
    virtual bool targets (int macro, const char* id) const noexcept = 0;
    /** Length of the live per-parameter mask table; a negative count: there is none. */
    virtual int maskCount() const noexcept = 0;
    /** Bit m set: macro m targets the parameter with this index (0 <= index < maskCount). */
    virtual std::uint32_t mask (int index) const noexcept = 0;
};

/** True when two target ids are equal ignoring ASCII case, compared over at most
    macroTargetBytes bytes; a null id equals nothing. */
bool macroTargetsEqual (const char* a, const char* b) noexcept;

/** The base value as the macros aimed at the target move it. The source is the snapshot when one
    is given (the pinned one, else the published one), else the live values; with neither the base
    comes back. A macro whose numbers are not finite counts as absent. The result is not clamped:
    callers round or clamp it to their own needs. */
float macroModulated (const MacroTargetRef& target, float base, const EngineSnapshot* snapshot,
                      const MacroLiveSource* live) noexcept;
} // namespace ostrel
