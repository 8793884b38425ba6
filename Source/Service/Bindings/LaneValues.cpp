#include "Service/Bindings/LaneValues.h"

#include "Service/State/StateTree.h"
#include "Utility/ParameterLayout.h"
#include "Utility/PropertyRemoval.h"

#include <cmath>

namespace ostrel
{
namespace
{
const juce::Identifier sequencerProperty { "sequencer" };
const juce::Identifier gateProperty { "gate" };

constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ull;
constexpr int defaultSequencer = 127;

static_assert (numPassLanes == passLaneCount, "one lane name per pass lane");

bool isAutomationStep (int step) noexcept
{
    return step >= 0 && step < automationStepCount;
}

juce::Random& threadRandom()
{
    thread_local juce::Random random;
    return random;
}

AutomationTargetBindings& automationRecord (laneEdit::AutomationLaneCells& automation, int lane) noexcept
{
    return automation[static_cast<size_t> (lane - firstAutomationLane)];
}

/** True when the cell refers to the given tree, which must be a real one. */
template <typename Cell>
bool isBoundTo (Cell& cell, const juce::ValueTree& tree, const juce::Identifier& property)
{
    return tree.isValid() && cell.getValueTree() == tree && cell.getPropertyID() == property;
}
} // namespace

std::uint64_t seedFromText (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    std::uint64_t h = golden;

    for (auto* p = lower.toRawUTF8(); *p != 0; ++p)
    {
        std::uint64_t x = (h ^ static_cast<std::uint64_t> (static_cast<unsigned char> (*p))) + golden;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        h = x ^ (x >> 31);
    }

    // 0 means "no seed" to the lanes, and all ones is kept free as well.
    return (h == 0 || h == ~std::uint64_t { 0 }) ? 1 : h;
}

void buildGateLane (juce::ValueTree& state, const juce::String& laneId, juce::UndoManager* undo)
{
    const int lane = laneEdit::passLaneIndex (laneId);

    if (! isAutomationLane (lane))
        return;

    // The melodic steps keep the lane's value under the lane name as the bindings know it.
    const juce::Identifier stepProperty (passLaneNames[static_cast<size_t> (lane)]);
    auto gates = laneEdit::getOrCreateAutomationLane (state, laneId, undo);
    const auto melodic = state.getChildWithName (StateTree::ids::melodic);
    const auto sideA = melodic.getChildWithName (StateTree::ids::pattern);
    const int steps = juce::jmin (sideA.getNumChildren(), automationStepCount);

    for (int i = 0; i < steps; ++i)
    {
        const int value = StateTree::intProperty (sideA.getChild (i), stepProperty, 0);

        if (value == 0)
            continue;

        while (gates.getNumChildren() <= i)
            gates.appendChild (juce::ValueTree (StateTree::ids::step), undo);

        gates.getChild (i).setProperty (gateProperty, value, undo);
    }

    for (const auto& sideType : { StateTree::ids::pattern, StateTree::ids::antiPattern })
        for (auto step : melodic.getChildWithName (sideType))
            ostrel::removePropertyInPlace (step, stepProperty, undo);
}

namespace laneEdit
{
bool followsSequencer (int sequencer) noexcept
{
    return sequencer >= 16 && sequencer <= 47;
}

juce::String valueText (float value)
{
    if (! std::isfinite (value) || value <= noValue)
        return {};

    return juce::String (value, 2);
}

juce::String drawnValueText (juce::Random& random)
{
    return juce::String (random.nextFloat() * 100.0f, 2);
}

namespace
{
/** The type's name equals the text ignoring case, as juce::String::equalsIgnoreCase compares.
    Lane types are ASCII: those are compared byte by byte in place, with no string made for the
    type; any other byte leaves the comparison to JUCE. A length edit looks up every automation
    lane a few times, each among all of them. */
bool typeEqualsIgnoringCase (const juce::Identifier& type, const juce::String& text)
{
    const auto* a = type.getCharPointer().getAddress();
    const auto* b = text.toRawUTF8();

    for (;; ++a, ++b)
    {
        const auto x = (unsigned char) *a;
        const auto y = (unsigned char) *b;

        if (((x | y) & 0x80) != 0)
            return type.toString().equalsIgnoreCase (text);
        if (x != y)
        {
            // Only capitals can fold onto another byte; every other ASCII byte folds onto itself.
            const auto capital = [] (unsigned char c) { return c >= 'A' && c <= 'Z'; };
            if (! capital (x) && ! capital (y))
                return false;
            if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) x) != juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) y))
                return false;
        }
        if (x == 0)
            return true;
    }
}
} // namespace

juce::ValueTree findAutomationLane (const juce::ValueTree& state, const juce::String& laneId)
{
    return findAutomationLaneIn (state.getChildWithName (StateTree::ids::automations), laneId);
}

juce::ValueTree findAutomationLaneIn (const juce::ValueTree& automations, const juce::String& laneId)
{
    const auto type = StateTree::automationPrefix + laneId;

    for (const auto& lane : automations)
        if (typeEqualsIgnoringCase (lane.getType(), type))
            return lane;

    return {};
}

juce::ValueTree getOrCreateAutomationLane (juce::ValueTree& state, const juce::String& laneId,
                                           juce::UndoManager* undo)
{
    if (auto lane = findAutomationLane (state, laneId); lane.isValid())
        return lane;

    auto automations = state.getOrCreateChildWithName (StateTree::ids::automations, undo);
    juce::ValueTree lane (juce::Identifier (StateTree::automationPrefix + laneId.toLowerCase()));
    automations.appendChild (lane, undo);
    return lane;
}

int reseedStepCount (const juce::ValueTree& state, bool laneFollowsSequencer, int followedLength,
                     int melodicStepCount)
{
    int count = laneFollowsSequencer ? followedLength : melodicStepCount;

    if (! laneFollowsSequencer && count <= 0)
        count = state.getChildWithName (StateTree::ids::melodic)
                    .getChildWithName (StateTree::ids::pattern)
                    .getNumChildren();

    return juce::jlimit (0, automationStepCount, count);
}

bool reseedLaneSteps (juce::ValueTree& state, const juce::String& laneId, juce::UndoManager* undo,
                      std::uint64_t seed, int stepCount)
{
    if (stepCount <= 0)
        return false;

    stepCount = juce::jmin (stepCount, automationStepCount);

    auto lane = getOrCreateAutomationLane (state, laneId, undo);

    for (int i = lane.getNumChildren(); --i >= 0;)
        lane.removeChild (i, undo);

    juce::Random seeded (static_cast<juce::int64> (seed));
    auto& random = seed != 0 ? seeded : threadRandom();

    for (int i = 0; i < stepCount; ++i)
    {
        juce::ValueTree step (StateTree::ids::step);
        lane.appendChild (step, undo);
        step.setProperty (StateTree::ids::value, drawnValueText (random), undo);
    }

    return true;
}

bool setLaneProperty (juce::ValueTree& state, const juce::String& laneId, const juce::Identifier& property,
                      const juce::var& value, juce::UndoManager* undo)
{
    auto lane = getOrCreateAutomationLane (state, laneId, undo);
    const bool isSequencer = property == sequencerProperty;
    const bool followedBefore = isSequencer && followsSequencer (StateTree::intProperty (lane, sequencerProperty,
                                                                                          defaultSequencer));

    lane.setProperty (property, value, undo);

    if (! isSequencer || followedBefore || ! followsSequencer (StateTree::readInt (value, defaultSequencer)))
        return false;

    buildGateLane (state, laneId, undo);
    return true;
}

void removeLaneProperty (juce::ValueTree& state, const juce::String& laneId, const juce::Identifier& property,
                         juce::UndoManager* undo)
{
    ostrel::removePropertyInPlace (getOrCreateAutomationLane (state, laneId, undo), property, undo);
}

AppendedSteps writeLaneStepValue (juce::ValueTree& state, const juce::String& laneId, int step, float value,
                                  juce::UndoManager* undo)
{
    if (! isAutomationStep (step))
        return {};

    auto lane = getOrCreateAutomationLane (state, laneId, undo);
    const auto text = valueText (value);
    const int before = lane.getNumChildren();

    if (step < before)
    {
        lane.getChild (step).setProperty (StateTree::ids::value, text, undo);
        return { before, before };
    }

    for (int i = before; i <= step; ++i)
    {
        juce::ValueTree newStep (StateTree::ids::step);
        newStep.setProperty (StateTree::ids::value, i == step ? text : juce::String(), nullptr);
        lane.appendChild (newStep, undo);
    }

    return { before, lane.getNumChildren() };
}

AppendedSteps appendLaneSteps (juce::ValueTree& state, const juce::String& laneId, int step,
                               juce::UndoManager* undo)
{
    if (! isAutomationStep (step))
        return {};

    auto lane = getOrCreateAutomationLane (state, laneId, undo);
    const int before = lane.getNumChildren();

    for (int i = before; i <= step; ++i)
        lane.appendChild (juce::ValueTree (StateTree::ids::step), undo);

    return { before, lane.getNumChildren() };
}

void bindAutomationStepCells (AutomationTargetBindings& cells, const juce::ValueTree& lane, int first, int end,
                              juce::UndoManager* undo)
{
    if (! lane.isValid())
        return;

    first = juce::jmax (first, 0);
    end = juce::jmin (end, lane.getNumChildren(), automationStepCount);

    for (int i = first; i < end; ++i)
    {
        auto step = lane.getChild (i);
        cells.stepValues[static_cast<size_t> (i)].referTo (step, StateTree::ids::value, undo, noValue);
        cells.stepGates[static_cast<size_t> (i)].referTo (step, gateProperty, undo, 0);
    }
}

//==============================================================================
int passLaneIndex (const juce::String& laneId)
{
    for (int lane = 0; lane < passLaneCount; ++lane)
        if (laneId.equalsIgnoreCase (passLaneNames[static_cast<size_t> (lane)]))
            return lane;

    return -1;
}

bool laneFollowsSequencer (const AutomationLaneCells& automation, int lane) noexcept
{
    return isAutomationLane (lane)
           && followsSequencer (loadCached (automation[static_cast<size_t> (lane - firstAutomationLane)].sequencer));
}

void bindAutomationStepCells (AutomationLaneCells& automation, const juce::ValueTree& state,
                              const juce::String& laneId, int first, int end, juce::UndoManager* undo)
{
    const int lane = passLaneIndex (laneId);

    if (isAutomationLane (lane))
        bindAutomationStepCells (automationRecord (automation, lane), findAutomationLane (state, laneId), first, end,
                                 undo);
}

int laneStepValue (const AutomationLaneCells& automation, const MelodicSideCells& melodic, int step, int lane,
                   bool sideB) noexcept
{
    if (step < 0 || step >= patternStepCapacity || lane < 0 || lane >= passLaneCount)
        return 0;

    if (laneFollowsSequencer (automation, lane))
        return loadCached (automation[static_cast<size_t> (lane - firstAutomationLane)].stepGates[static_cast<size_t> (step)]);

    return loadCached (melodic[sideB ? 1u : 0u][static_cast<size_t> (step)][static_cast<size_t> (lane)]);
}

bool setLaneStepValue (juce::ValueTree& state, AutomationLaneCells& automation, MelodicSideCells& melodic, int step,
                       int lane, int value, bool sideB, juce::UndoManager* undo)
{
    if (step < 0 || step >= patternStepCapacity || lane < 0 || lane >= passLaneCount)
        return false;

    const juce::String laneId (passLaneNames[static_cast<size_t> (lane)]);

    if (laneFollowsSequencer (automation, lane))
    {
        auto& record = automationRecord (automation, lane);
        auto& gate = record.stepGates[static_cast<size_t> (step)];

        // A cell left on a step that has since gone from the lane would take the write with it.
        if (! isBoundTo (gate, findAutomationLane (state, laneId).getChild (step), gateProperty))
        {
            // Binds the appended steps, or just this one when the lane had it already.
            const auto appended = appendLaneSteps (state, laneId, step, undo);
            bindAutomationStepCells (record, findAutomationLane (state, laneId), juce::jmin (appended.before, step),
                                     step + 1, undo);

            if (! isBoundTo (gate, findAutomationLane (state, laneId).getChild (step), gateProperty))
                return false;
        }

        if (value != 0)
            gate.setValue (value, undo);
        else
            gate.resetToDefault (undo);

        return true;
    }

    auto& cell = melodic[sideB ? 1u : 0u][static_cast<size_t> (step)][static_cast<size_t> (lane)];
    auto stepTree = state.getChildWithName (StateTree::ids::melodic)
                        .getChildWithName (sideB ? StateTree::ids::antiPattern : StateTree::ids::pattern)
                        .getChild (step);
    const juce::Identifier property (laneId);

    if (! isBoundTo (cell, stepTree, property))
    {
        if (! stepTree.isValid())
            return false;

        cell.referTo (stepTree, property, undo, 0);
    }

    cell.setValue (value, undo);
    return true;
}
} // namespace laneEdit
} // namespace ostrel
