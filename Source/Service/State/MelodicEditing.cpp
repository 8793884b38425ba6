#include "Service/State/MelodicEditing.h"
#include "Service/State/StateLimits.h"
#include "Service/State/DetachedEdit.h"

#include "Sequencer/EngineSnapshot.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/State/PhraseStore.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"
#include "Utility/AtomicWrapper.h"
#include "Utility/Log.h"
#include "Utility/ParameterLayout.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ostrel
{
juce::ValueTree melodicPatternTree (const juce::ValueTree& state, bool sideB)
{
    return state.getChildWithName (StateTree::ids::melodic)
        .getChildWithName (sideB ? StateTree::ids::antiPattern : StateTree::ids::pattern);
}

juce::ValueTree getOrCreateMelodicPattern (juce::ValueTree& state, juce::UndoManager* undo)
{
    return state.getOrCreateChildWithName (StateTree::ids::melodic, undo)
        .getOrCreateChildWithName (StateTree::ids::pattern, undo);
}

juce::ValueTree getOrCreateMelodicAntiPattern (juce::ValueTree& state, juce::UndoManager* undo)
{
    return state.getOrCreateChildWithName (StateTree::ids::melodic, undo)
        .getOrCreateChildWithName (StateTree::ids::antiPattern, undo);
}
} // namespace ostrel

namespace Service
{
namespace
{
namespace ids = StateTree::ids;


constexpr int pitchClasses = 12;
constexpr int patternSideA = 0;

/** A new lane seed from the calling thread's own generator, seeded randomly on first use. */
std::int64_t freshLaneSeed()
{
    thread_local juce::Random random;
    return random.nextInt64();
}

constexpr int bothSides = 2;
constexpr int sideBTarget = 1;
constexpr int keepCount = 0;
constexpr int doubleCount = -1;
constexpr int halveCount = -2;

struct StepRange
{
    const juce::Identifier* property;
    int low;
    int high;
};

const std::array<StepRange, 4> stepRanges { {
    { &ids::key, -1, 11 },
    { &ids::octave, -2, 8 },
    { &ids::micro, -192, 191 },
    { &ids::prob, 0, 100 },
} };

const StepRange* rangeOf (const juce::Identifier& property) noexcept
{
    for (const auto& range : stepRanges)
        if (*range.property == property)
            return &range;

    return nullptr;
}

bool isNonFiniteNumber (const juce::var& value)
{
    return value.isDouble() && ! std::isfinite (static_cast<double> (value));
}

/** Bounds a step copied from outside: a ranged value that is no finite number goes (so that it
    reads as its default), one outside its range is clamped; everything else is kept as it is. */
void boundStepValues (juce::ValueTree& step)
{
    for (const auto& range : stepRanges)
    {
        const auto* value = step.getPropertyPointer (*range.property);

        if (value == nullptr)
            continue;

        if (isNonFiniteNumber (*value))
        {
            step.removeProperty (*range.property, nullptr);
            continue;
        }

        const int stored = StateTree::readInt (*value, 0);

        if (stored < range.low || stored > range.high)
            step.setProperty (*range.property, std::clamp (stored, range.low, range.high), nullptr);
    }
}

int laneIndexOf (const juce::String& laneId)
{
    for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
        if (laneId.equalsIgnoreCase (ostrel::passLaneNames[(size_t) lane]))
            return lane;

    return -1;
}

/** Iterations as the binding pass reads them from a parameter's bound value. */
int iterationsFrom (const juce::var& stored)
{
    const int iterations = stored.isVoid()
                               ? ostrel::ParameterDefaults::iterationsDefault
                               : juce::VariantConverter<AtomicWrapper<int>>::fromVar (stored).load();

    return std::clamp (iterations, ostrel::ParameterDefaults::iterationsMinimum,
                       ostrel::ParameterDefaults::iterationsMaximum);
}

const juce::String laneIterationsSuffix { ":ITERATIONS" };

/** The lane's iterations as the binding pass reads them from its parameter's bound value. */
int laneIterations (const juce::ValueTree& state, int lane)
{
    const auto parameterId = juce::String (ostrel::passLaneIds[(size_t) lane]) + laneIterationsSuffix;
    return iterationsFrom (StateTree::findParam (state, parameterId).getProperty (ids::value));
}

using LaneIterations = std::array<int, ostrel::passLaneCount>;

/** laneIterations of every lane from one look at the root's children, where a search per lane
    would read the hundreds of PARAM nodes 43 times; the first node of an id counts, as there. */
LaneIterations allLaneIterations (const juce::ValueTree& state)
{
    static const auto parameterIds = []
    {
        std::array<juce::String, ostrel::passLaneCount> texts;
        for (size_t lane = 0; lane < texts.size(); ++lane)
            texts[lane] = juce::String (ostrel::passLaneIds[lane]) + laneIterationsSuffix;
        return texts;
    }();

    std::array<bool, ostrel::passLaneCount> found {};
    LaneIterations iterations;
    iterations.fill (iterationsFrom ({}));

    for (const auto& child : state)
    {
        if (! child.hasType (ids::param))
            continue;

        const auto id = child.getProperty (ids::id).toString();

        if (! id.endsWith (laneIterationsSuffix))
            continue;

        for (size_t lane = 0; lane < parameterIds.size(); ++lane)
        {
            if (! found[lane] && id == parameterIds[lane])
            {
                found[lane] = true;
                iterations[lane] = iterationsFrom (child.getProperty (ids::value));
                break;
            }
        }
    }

    return iterations;
}

int sequencerOf (const juce::ValueTree& automationLane)
{
    return StateTree::intProperty (automationLane, ids::sequencer, unfollowedSequencer);
}

int automationSequencer (const juce::ValueTree& state, int lane)
{
    return sequencerOf (ostrel::laneEdit::findAutomationLane (state, ostrel::passLaneNames[(size_t) lane]));
}

int sideAStepCount (const juce::ValueTree& state)
{
    return std::min (ostrel::melodicPatternTree (state, false).getNumChildren(), MelodicEditing::maxSteps);
}

/** Empties a side and gives it `length` created steps. */
void resetSide (juce::ValueTree side, int length, juce::UndoManager* undo)
{
    const auto keptNotes = side.getProperty (ids::aiNotes);

    while (side.getNumChildren() > 0)
        side.removeChild (side.getNumChildren() - 1, undo);

    side.removeAllProperties (undo);

    if (keptNotes.toString().isNotEmpty())
        side.setProperty (ids::aiNotes, keptNotes, undo);

    side.setProperty (ids::init, "1", undo);
    side.setProperty (ids::training, juce::String(), undo);
    side.setProperty (ids::generated, juce::String(), undo);
    side.setProperty (ids::source, "local", undo);

    for (int i = 0; i < length; ++i)
    {
        juce::ValueTree step (ids::step);
        side.appendChild (step, undo);

        for (const auto* property : { &ids::key, &ids::octave, &ids::accent, &ids::slide, &ids::mute })
            step.setProperty (*property, 0, undo);
    }
}

void logRefusedStep (const char* why, const juce::String& aspect, int step)
{
    Utility::log ("setPatternStepValue: refused %s '%s' (step %d)", why, aspect.toRawUTF8(), step);
}
} // namespace

MelodicEditing::MelodicEditing (juce::ValueTree& state, ostrel::GestureUndoManager& undo,
                                juce::CriticalSection& lock, Hooks hooksToUse)
    : liveState (state), undoManager (undo), editLock (lock), hooks (std::move (hooksToUse))
{
}

bool MelodicEditing::isLive (const juce::ValueTree& state) const
{
    return state.isValid() && state == liveState;
}

//==============================================================================
void MelodicEditing::setMelodicLength (int n)
{
    if (n < halveCount)
    {
        Utility::log ("setMelodicLength: refused the step count %d", n);
        return;
    }

    const juce::ScopedLock lock (editLock);
    undoManager.beginNamedTransaction ("melodic-length", juce::String (n) + " steps");

    for (const bool sideB : { false, true })
    {
        const int count = resizeMelodicPattern (ostrel::melodicPatternTree (liveState, sideB), n, &undoManager);

        if (count > 0 && hooks.storeMelodicStepCount)
            hooks.storeMelodicStepCount (count);
    }

    const auto automations = liveState.getChildWithName (ids::automations);

    for (int lane = ostrel::firstAutomationLane; lane < ostrel::passLaneCount; ++lane)
    {
        const auto tree = ostrel::laneEdit::findAutomationLaneIn (automations, ostrel::passLaneNames[(size_t) lane]);
        const int sequencer = sequencerOf (tree);

        if (sequencer >= firstRhythmFollower && sequencer <= lastFollower)
            continue;

        resizeMelodicPattern (tree, n, &undoManager);
    }

    fitPassLanes (liveState, &undoManager, hooks.knownLaneSteps);

    if (hooks.connectMelodic)
        hooks.connectMelodic();
    else if (hooks.connectValues)
        hooks.connectValues();
    if (hooks.reflectPatternSetup)
        hooks.reflectPatternSetup();
    if (hooks.markSnapshotDirty)
        hooks.markSnapshotDirty();
}

void MelodicEditing::emptyMelodicPattern (juce::ValueTree& state, int length, bool asTransaction)
{
    if (! state.isValid())
        return;

    const juce::ScopedLock lock (editLock);
    const bool live = isLive (state);
    // A tree that is not the live state is no part of the user's history.
    auto* undo = live ? &undoManager : nullptr;
    length = std::clamp (length, 1, maxSteps);

    if (live && asTransaction)
        undoManager.beginNamedTransaction ("melodic-empty", {});

    resetSide (ostrel::getOrCreateMelodicPattern (state, undo), length, undo);
    resetSide (ostrel::getOrCreateMelodicAntiPattern (state, undo), length, undo);

    deriveMelodicRootKey (state, undo, 0);
    deriveMelodicRootKey (state, undo, 1);

    if (live)
    {
        if (hooks.clearCurrentNames)
            hooks.clearCurrentNames();
        if (hooks.announceChange)
            hooks.announceChange ("new-preset");
    }

    for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
    {
        const juce::String laneId (ostrel::passLaneNames[(size_t) lane]);
        auto seed = (std::uint64_t) StateTree::int64Property (StateBindings::laneTreeFor (state, laneId), ids::seed, 0);

        if (seed == 0)
            seed = ostrel::seedFromText (laneId);

        syncLaneSteps (state, laneId, seed, undo);
    }

    for (int lane = ostrel::firstAutomationLane; lane < ostrel::passLaneCount; ++lane)
    {
        const juce::String laneId (ostrel::passLaneNames[(size_t) lane]);
        const int sequencer = automationSequencer (state, lane);
        const bool follows = ostrel::laneEdit::followsSequencer (sequencer);
        const int count = ostrel::laneEdit::reseedStepCount (state, follows, follows ? followedPartLength (state, sequencer) : 0,
                                                             length);

        ostrel::laneEdit::reseedLaneSteps (state, laneId, undo, ostrel::seedFromText (laneId), count);
    }

    if (live && hooks.connectValues)
        hooks.connectValues();
}

bool MelodicEditing::loadPattern (const juce::ValueTree& phrase, const juce::String& name, int patternTarget)
{
    // A copy, so that a phrase tree taken from the live state survives the sides being emptied.
    const auto pattern = ostrel::findPhrasePattern (phrase).createCopy();

    if (! pattern.isValid())
    {
        Utility::log ("loadPattern: no <pattern> in '%s' - not loaded", name.toRawUTF8());
        return false;
    }

    {
        const juce::ScopedLock lock (editLock);
        undoManager.beginNamedTransaction ("melodic-load", name);

        if (patternTarget == bothSides)
        {
            applyMelodicPattern (pattern, false, name);
            applyMelodicPattern (pattern, true, name);
        }
        else
        {
            applyMelodicPattern (pattern, patternTarget == sideBTarget, name);
        }

        deriveMelodicRootKey (liveState, &undoManager, 0);
        deriveMelodicRootKey (liveState, &undoManager, 1);

        if (hooks.connectValues)
            hooks.connectValues();

        setMelodicLength (keepCount);
    }

    if (hooks.setCurrentPhraseName)
        hooks.setCurrentPhraseName (name);
    if (hooks.phraseLoaded)
        hooks.phraseLoaded();

    return true;
}

//==============================================================================
void MelodicEditing::applyMelodicPattern (const juce::ValueTree& source, bool sideB, const juce::String& name)
{
    const juce::ScopedLock lock (editLock);

    // Taken before the side changes: the source may be the side itself or lie inside it.
    const auto copy = source.createCopy();
    auto side = sideB ? ostrel::getOrCreateMelodicAntiPattern (liveState, &undoManager)
                      : ostrel::getOrCreateMelodicPattern (liveState, &undoManager);
    const auto keptNotes = side.getProperty (ids::aiNotes);

    side.removeAllProperties (&undoManager);

    while (side.getNumChildren() > 0)
        side.removeChild (side.getNumChildren() - 1, &undoManager);

    if (keptNotes.toString().isNotEmpty())
        side.setProperty (ids::aiNotes, keptNotes, &undoManager);

    for (int i = 0; i < copy.getNumProperties(); ++i)
    {
        const auto property = copy.getPropertyName (i);
        side.setProperty (property, copy.getProperty (property), &undoManager);
    }

    int steps = 0;

    for (const auto& child : copy)
    {
        // Only steps take a step's place, and no more than a side can play.
        if (! child.hasType (ids::step) || steps == maxSteps)
            continue;

        auto step = child.createCopy();
        boundStepValues (step);
        side.appendChild (step, &undoManager);
        ++steps;
    }

    side.setProperty (ids::name, name, &undoManager);

    fitPassLanes (liveState, &undoManager, hooks.knownLaneSteps);
}

//==============================================================================
void MelodicEditing::deriveMelodicRootKey (juce::ValueTree& state, juce::UndoManager* undo, int side)
{
    auto tree = ostrel::melodicPatternTree (state, side != patternSideA);

    if (! tree.isValid())
        return;

    std::array<int, pitchClasses> all {};
    std::array<int, pitchClasses> open {};
    int openCounted = 0;

    for (const auto& step : tree)
    {
        const int key = StateTree::intProperty (step, ids::key, 0);

        if (key < 0 || key >= pitchClasses)
            continue;

        ++all[(size_t) key];

        if (StateTree::intProperty (step, ids::mute, 0) == 0)
        {
            ++open[(size_t) key];
            ++openCounted;
        }
    }

    const auto& counts = openCounted > 0 ? open : all;
    // max_element answers the first of equal counts: the lowest pitch class wins a tie.
    const auto rootKey = (int) std::distance (counts.begin(), std::max_element (counts.begin(), counts.end()));

    tree.setProperty (ids::rootKey, rootKey, undo);
}

juce::String MelodicEditing::melodicPatternName (const juce::ValueTree& state, int patternTarget)
{
    const auto nameOf = [&state] (bool sideB)
    { return ostrel::melodicPatternTree (state, sideB).getProperty (ids::name).toString(); };

    if (patternTarget == bothSides)
    {
        const auto nameA = nameOf (false);
        return nameA == nameOf (true) ? nameA : juce::String();
    }

    return nameOf (patternTarget == sideBTarget);
}

bool MelodicEditing::setPatternStepValue (juce::ValueTree& state, const juce::String& aspect, int step, int value,
                                          juce::UndoManager* undo, bool sideB)
{
    if (aspect.trim().isEmpty())
    {
        Utility::log ("setPatternStepValue: refused an empty step aspect (step %d)", step);
        return false;
    }

    const auto propertyName = aspect.toLowerCase();

    // A saved state is XML: a name that cannot be an attribute would make it unreadable.
    if (! juce::XmlElement::isValidXmlName (propertyName))
    {
        logRefusedStep ("the step aspect", aspect, step);
        return false;
    }

    if (step < 0 || step >= maxSteps)
    {
        logRefusedStep ("a step outside 0 to 127 for", aspect, step);
        return false;
    }

    const juce::Identifier property (propertyName);
    auto side = sideB ? ostrel::getOrCreateMelodicAntiPattern (state, undo)
                      : ostrel::getOrCreateMelodicPattern (state, undo);

    if (step < side.getNumChildren())
    {
        side.getChild (step).setProperty (property, clampStepValue (property, value), undo);
        return true;
    }

    for (int i = side.getNumChildren(); i <= step; ++i)
    {
        juce::ValueTree newStep (ids::step);
        newStep.setProperty (property, clampStepValue (property, i == step ? value : -1), nullptr);
        side.appendChild (newStep, undo);
    }

    if (! sideB)
        fitPassLanes (state, undo);

    return true;
}

int MelodicEditing::resizeMelodicPattern (juce::ValueTree tree, int n, juce::UndoManager* undo)
{
    const int current = tree.getNumChildren();

    if (! tree.isValid() || current == 0)
        return -1;

    int target = n;

    if (n == keepCount)
        target = current;
    else if (n == doubleCount)
        target = current >= maxSteps ? maxSteps : current * 2;
    else if (n == halveCount)
        target = current / 2;

    target = std::clamp (target, 1, maxSteps);

    if (target == current)
        return target;

    // The children before the new length stay as they are; only the tail is visited, so halving
    // a long lane does not hold and compare the thousands of children it keeps. Child i - current
    // exists by the time child i is made, so the pattern repeats from its start.
    std::vector<juce::ValueTree> added;
    added.reserve ((size_t) std::max (target - current, 0));
    for (int i = current; i < target; ++i)
    {
        const int from = i - current;
        added.push_back ((from < current ? tree.getChild (from) : added[(size_t) (from - current)]).createCopy());
    }

    ostrel::replaceTailDetached (tree, std::min (target, current), std::move (added), undo);

    return target;
}

int MelodicEditing::followedPartLength (const juce::ValueTree& state, int sequencer)
{
    if (sequencer >= firstChordFollower)
        return std::max (1, state.getChildWithName (ids::chord).getChildWithName (ids::pattern).getNumChildren());

    const auto rhythm = StateTree::rhythmTree (state);
    const int length = RhythmTree::numSteps (rhythm);
    const int own = RhythmTree::voiceSteps (rhythm, sequencer - firstRhythmFollower);
    return std::max (1, own > 0 && own < length ? own : length);
}

int MelodicEditing::passLaneStepCount (const juce::ValueTree& state, int lane)
{
    if (lane < 0 || lane >= ostrel::passLaneCount)
        return 0;

    return passLaneStepCount (LaneCountSources (state), lane, laneIterations (state, lane));
}

MelodicEditing::LaneCountSources::LaneCountSources (const juce::ValueTree& stateToRead)
    : state (stateToRead),
      automations (stateToRead.getChildWithName (ids::automations)),
      sideALength (std::max (1, sideAStepCount (stateToRead)))
{
}

int MelodicEditing::passLaneStepCount (const LaneCountSources& sources, int lane, int iterations)
{
    int length = sources.sideALength;

    if (lane >= ostrel::firstAutomationLane)
        if (const int sequencer = sequencerOf (ostrel::laneEdit::findAutomationLaneIn (sources.automations,
                                                                                       ostrel::passLaneNames[(size_t) lane]));
            sequencer >= firstRhythmFollower && sequencer <= lastFollower)
            length = followedPartLength (sources.state, sequencer);

    return std::min (iterations * length, ostrel::laneTableSize);
}

void MelodicEditing::forEachPassLane (const juce::ValueTree& state,
                                      const std::function<void (int lane, const juce::ValueTree& tree, int steps)>& visit)
{
    const auto iterations = allLaneIterations (state);
    const LaneCountSources sources (state);
    const auto melodic = state.getChildWithName (ids::melodic);

    for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
        if (const auto tree = StateBindings::passLaneTree (melodic, sources.automations, lane); tree.isValid())
            visit (lane, tree, passLaneStepCount (sources, lane, iterations[(size_t) lane]));
}

void MelodicEditing::fitPassLanes (juce::ValueTree& state, juce::UndoManager* undo,
                                   const std::function<int (int lane, const juce::ValueTree& tree)>& knownSteps)
{
    forEachPassLane (state, [&] (int lane, const juce::ValueTree& tree, int steps)
    {
        StateBindings::fitLaneSteps (tree, steps, StateTree::int64Property (tree, ids::seed, 0), undo,
                                     knownSteps ? knownSteps (lane, tree) : -1);
    });
}

int MelodicEditing::passLanesOutOfSize (const juce::ValueTree& state,
                                        const std::function<int (int lane, const juce::ValueTree& tree)>& knownSteps)
{
    int outOfSize = 0;
    forEachPassLane (state, [&] (int lane, const juce::ValueTree& tree, int steps)
    {
        int held = knownSteps ? knownSteps (lane, tree) : -1;
        if (held < 0 || held > tree.getNumChildren())
        {
            held = 0;
            for (const auto& child : tree)
                held += child.hasType (ids::step) ? 1 : 0;
        }
        outOfSize += held != steps ? 1 : 0;
    });
    return outOfSize;
}

bool MelodicEditing::syncLaneSteps (juce::ValueTree& state, const juce::String& laneId, std::uint64_t seed,
                                    juce::UndoManager* undo)
{
    const int lane = laneIndexOf (laneId);

    if (lane < 0 || ! state.isValid())
        return false;

    const juce::String id (ostrel::passLaneNames[(size_t) lane]);
    auto tree = StateBindings::laneTreeFor (state, id);

    // All bits set keeps the seed the lane has; 0 (asked for, or a lane without a seed) draws a
    // new one, so that every lane filled this way gets a table of its own.
    if (seed == keepLaneSeed)
        seed = (std::uint64_t) StateTree::int64Property (tree, ids::seed, 0);
    if (seed == newLaneSeed)
        seed = (std::uint64_t) freshLaneSeed();

    if (! tree.isValid())
    {
        auto parent = state.getOrCreateChildWithName (lane >= ostrel::firstAutomationLane ? ids::automations : ids::melodic,
                                                      undo);
        tree = juce::ValueTree (juce::Identifier (StateTree::deviationPrefix + id));
        parent.appendChild (tree, undo);
    }

    const auto storedSeed = (std::int64_t) seed;
    tree.setProperty (ids::seed, (juce::int64) storedSeed, undo);

    const int count = passLaneStepCount (state, lane);
    RhythmTree::LaneValues values;
    RhythmTree::drawLaneValues (storedSeed, values);

    int k = 0;

    for (auto child : tree)
        if (child.hasType (ids::step) && k < count)
            child.setProperty (ids::value, values[(size_t) k++], undo);

    // Surplus steps go from the end, as the binding pass would take them.
    StateBindings::fitLaneSteps (tree, count, storedSeed, undo);

    return true;
}

int MelodicEditing::clampStepValue (const juce::Identifier& property, int value) noexcept
{
    if (const auto* range = rangeOf (property))
        return std::clamp (value, range->low, range->high);

    return value;
}
} // namespace Service
