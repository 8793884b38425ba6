#pragma once

// Blocks of cached values that the engine keeps per pass lane and per automation lane. Each block
// is built in place with every value unbound (no tree, no property, no undo manager, zero or
// empty default and cache), so tens of thousands of them cost no heap allocation until bound.
//
// Threads: binding, writing and the text values belong to the message thread; the numbers may be
// loaded from any thread.

#include "Sequencer/EngineSnapshot.h"
#include "Utility/AtomicWrapper.h"
#include "Utility/LaneStepMirror.h"

#include <array>

namespace ostrel
{
/** The pass parameters of one pass lane, in the order ITERATIONS, REPEATS, IMPACT, THRESHOLD,
    PULSES, ROTATION and BASELINE. */
struct LanePassBindings
{
    CachedInt iterations, repeats, impact, threshold, pulses, rotation, baseline;
};

/** A lane tree's "seed" and "iteration", and the "value" of its table entries 0 to 2047. */
struct LaneValueBindings
{
    /** Follows the lane tree by position rather than one value per step node, and keeps the
        lane's "seed" and "iteration" too, so the lane has one listener only. */
    LaneStepMirror values;
};

/** What one automation lane drives and its own 128 step values and gates. */
struct AutomationTargetBindings
{
    CachedText parameterManufacturer, parameterDevice, parameterSection, parameterName, parameterUsage,
        parameterOrientation;
    CachedInt parameterCcMsb, parameterCcLsb, parameterCcMinValue, parameterCcMaxValue, parameterCcDefaultValue,
        parameterNrpnMsb, parameterNrpnLsb, parameterNrpnMinValue, parameterNrpnMaxValue, parameterNrpnDefaultValue;
    CachedText name;
    CachedInt type, number, channel, min, max, defaultValue, rangeMin, rangeMax, sequencer;
    CachedText paramIdA, pluginIdA, paramNameA, paramIdB, pluginIdB, paramNameB;
    CachedInt fxSlotA, fxSlotB;
    std::array<CachedFloat, automationStepCount> stepValues; // each step's "value"
    std::array<CachedInt, automationStepCount> stepGates;    // each step's "gate"

    /** Calls visit (cachedValue, propertyName) for every member bound to the lane's own tree, in
        member order (the step values and gates live on the step trees and are left out). */
    template <typename Visitor>
    void forEachTargetBinding (Visitor&& visit)
    {
        visit (parameterManufacturer, "parameter_manufacturer");
        visit (parameterDevice, "parameter_device");
        visit (parameterSection, "parameter_section");
        visit (parameterName, "parameter_name");
        visit (parameterUsage, "parameter_usage");
        visit (parameterOrientation, "parameter_orientation");
        visit (parameterCcMsb, "parameter_cc_msb");
        visit (parameterCcLsb, "parameter_cc_lsb");
        visit (parameterCcMinValue, "parameter_cc_min_value");
        visit (parameterCcMaxValue, "parameter_cc_max_value");
        visit (parameterCcDefaultValue, "parameter_cc_default_value");
        visit (parameterNrpnMsb, "parameter_nrpn_msb");
        visit (parameterNrpnLsb, "parameter_nrpn_lsb");
        visit (parameterNrpnMinValue, "parameter_nrpn_min_value");
        visit (parameterNrpnMaxValue, "parameter_nrpn_max_value");
        visit (parameterNrpnDefaultValue, "parameter_nrpn_default_value");
        visit (name, "name");
        visit (type, "type");
        visit (number, "number");
        visit (channel, "channel");
        visit (min, "min");
        visit (max, "max");
        visit (defaultValue, "default");
        visit (rangeMin, "rangeMin");
        visit (rangeMax, "rangeMax");
        visit (sequencer, "sequencer");
        visit (paramIdA, "paramIdA");
        visit (pluginIdA, "pluginIdA");
        visit (paramNameA, "paramNameA");
        visit (paramIdB, "paramIdB");
        visit (pluginIdB, "pluginIdB");
        visit (paramNameB, "paramNameB");
        visit (fxSlotA, "fxSlotA");
        visit (fxSlotB, "fxSlotB");
    }
};
} // namespace ostrel
