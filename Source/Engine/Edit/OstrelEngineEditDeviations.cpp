// Edit commands on deviation lanes and mutation: varying a voice's hits or a lane's values a
// little while keeping their density (a few cells swapped between "set" and "not set"), the pass
// values of a rhythm voice's lanes, and rolling a rhythm lane to a new seed.
//
// Threads: message thread only. Bound lane values are exchanged atomically before their tree
// write, so the audio thread reads old or new values, one cell at a time.

#include "Ostrel.h"

#include "Sequencer/LaneFiring.h"
#include "Sequencer/PassLanes.h"
#include "Service/Bindings/ChordBindings.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"
#include "Service/State/TrigSpice.h"
#include "Utility/TextCase.h"

namespace
{
namespace ids = RhythmTree::ids;
constexpr int laneCells = RhythmTree::maxLaneSteps;

/** The six pass values that can be plug-in parameters, in lane-record order. */
constexpr std::array<const char*, 6> passValueNames { "ITERATIONS", "REPEATS", "IMPACT", "THRESHOLD", "PULSES", "ROTATION" };

int rhythmLaneIndex (const juce::String& lane)
{
    for (int d = 0; d < (int) RhythmTree::voiceLaneNames.size(); ++d)
        if (lane == RhythmTree::voiceLaneNames[(size_t) d])
            return d;
    return -1;
}

/** The lane's first cell and cell count: one pass page in the narrow form, every page of the
    lane's iterations in the wide form. */
struct CellRange
{
    int first = 0, count = 0;
};

CellRange laneCellsFor (int length, int iterations, int repeats, int pass, bool many)
{
    const int i = juce::jlimit (1, 16, iterations);
    const int r = juce::jlimit (1, 16, repeats);
    if (many)
        return { 0, std::min (i * length, laneCells) };
    return { length * ((std::max (pass, 0) / r) % i), length };
}

/** Swaps `swaps` cells between list a and list b, each cell at most once; the draw order (a
    first, then b) is part of the behaviour, so a given random sequence always swaps alike. */
template <typename Exchange>
void swapCells (std::vector<int> a, std::vector<int> b, int swaps, Exchange&& exchange)
{
    for (int n = 0; n < swaps && ! a.empty() && ! b.empty(); ++n)
    {
        const int i = OstrelEngine::randomDraw ((int) a.size());
        const int j = OstrelEngine::randomDraw ((int) b.size());
        exchange (a[(size_t) i], b[(size_t) j]);
        a.erase (a.begin() + i);
        b.erase (b.begin() + j);
    }
}

/** Sets a bound lane value: the cell first, then the tree when the value or the property is new. */
void setBoundValue (ostrel::CachedInt& cell, int value, juce::UndoManager& undo)
{
    cell.setValue (value, &undo);
}
} // namespace

juce::String OstrelEngine::rhythmLaneParamId (int voice, const juce::String& lane, const juce::String& name)
{
    const auto upper = name.toUpperCase();
    if (voice < 0 || voice > RhythmTree::maxVoiceIndex
        || std::find (passValueNames.begin(), passValueNames.end(), upper) == passValueNames.end())
        return {};
    return "RHYTHM:L" + juce::String (voice + 1) + ":" + lane.toUpperCase() + ":" + upper;
}

int OstrelEngine::rhythmLaneParam (int voice, const juce::String& lane, const juce::Identifier& name)
{
    const auto id = rhythmLaneParamId (voice, lane, name.toString());
    if (id.isNotEmpty())
        if (auto* parameter = apvts.getParameter (id))
            return (int) std::nearbyint (parameter->convertFrom0to1 (parameter->getValue()));
    return RhythmTree::deviationParam (rhythmTree(), voice, lane, name);
}

bool OstrelEngine::setRhythmLaneParam (int voice, const juce::String& lane, const juce::Identifier& name, int value)
{
    const int d = rhythmLaneIndex (lane);
    if (voice < 0 || voice > RhythmTree::maxVoiceIndex || d < 0)
        return false;

    const auto detail = Utility::capitaliseFirst (lane) + " " + Utility::capitaliseFirst (name.toString());
    const auto id = rhythmLaneParamId (voice, lane, name.toString());
    if (auto* parameter = id.isNotEmpty() ? apvts.getParameter (id) : nullptr)
    {
        if ((int) std::nearbyint (parameter->convertFrom0to1 (parameter->getValue())) == value)
            return true;
        undoManager.beginNamedTransaction ("rhythm-deviation-param", detail);
        setParameterValue (id, (float) value);
    }
    else
    {
        if (rhythmTree().isValid() && RhythmTree::deviationParam (rhythmTree(), voice, lane, name) == value)
            return true;
        undoManager.beginNamedTransaction ("rhythm-deviation-param", detail);
        RhythmTree::setDeviationParam (ensureRhythmVoices(), voice, lane, name, value, &undoManager);
        if (name == ids::baseline)
            rhythmBindings->rhythmVoices_[(size_t) voice].lanes[(size_t) d].baseline.exchange (value);
    }

    // New passes fit the lanes inside this step: the parameter's change does that wherever it
    // comes from (passLaneIterationsChanged_).
    return true;
}

bool OstrelEngine::rollRhythmDeviationLane (int voice, const juce::String& lane)
{
    if (voice < 0 || voice > RhythmTree::maxVoiceIndex || rhythmLaneIndex (lane) < 0)
        return false;

    undoManager.beginNamedTransaction ("rhythm-deviation-roll", Utility::capitaliseFirst (lane));
    auto rhythm = ensureRhythmVoices();
    const int seed = randomDraw (RhythmTree::maxLaneSeed) + 1;
    RhythmTree::setDeviationParam (rhythm, voice, lane, ids::seed, seed, &undoManager);

    // The lane's values are the seed's sequence, so the same seed always gives the same lane.
    // Written as one batch: thousands of single writes each told every listener up to the root.
    juce::Random values (seed);
    auto steps = RhythmTree::stepBatch (RhythmTree::deviationLane (rhythm, voice, lane));
    for (int i = 0; i < std::min (steps.size(), laneCells); ++i)
        steps.edit (i).setProperty (ids::value, values.nextInt (100) + 1, nullptr);
    if (steps.commit (&undoManager) > 0)
        connectRhythm();
    return true;
}

bool OstrelEngine::mutateRhythmVoice (int voice, bool many)
{
    const auto rhythm = rhythmTree();
    const int steps = RhythmTree::numSteps (rhythm);
    if (! RhythmTree::findVoice (rhythm, voice).isValid() || steps < 1)
        return false;

    const int own = RhythmTree::voiceSteps (rhythm, voice);
    const int length = own != 0 ? own : steps;
    const int count = length < 1 ? 1 : std::min (steps, length);

    std::vector<int> hitSteps, emptySteps;
    for (int s = 0; s < count; ++s)
        (RhythmTree::stepTrig (rhythm, voice, s) ? hitSteps : emptySteps).push_back (s);
    const int swaps = std::min ({ Utility::Trig::spicePickCount (count, many), (int) hitSteps.size(), (int) emptySteps.size() });
    if (swaps < 1)
        return false;

    undoManager.beginNamedTransaction ("rhythm-mutate", {});
    auto tree = ensureRhythmVoices();
    auto& live = rhythmBindings->rhythmVoices_[(size_t) voice].steps;
    swapCells (hitSteps, emptySteps, swaps, [&] (int hit, int empty)
    {
        // The accent and ratchet travel with the hit.
        const bool flags[2][3] = { { RhythmTree::stepTrig (tree, voice, hit), RhythmTree::stepAccent (tree, voice, hit),
                                     RhythmTree::stepRatchet (tree, voice, hit) },
                                   { RhythmTree::stepTrig (tree, voice, empty), RhythmTree::stepAccent (tree, voice, empty),
                                     RhythmTree::stepRatchet (tree, voice, empty) } };
        const int targets[2] = { hit, empty };
        for (int k = 0; k < 2; ++k)
        {
            const int step = targets[k];
            const auto& from = flags[1 - k];
            RhythmTree::setStepTrig (tree, voice, step, from[0], &undoManager);
            RhythmTree::setStepAccent (tree, voice, step, from[1], &undoManager);
            RhythmTree::setStepRatchet (tree, voice, step, from[2], &undoManager);
            if (step < RhythmTree::maxSteps)
            {
                live[(size_t) step].trig.exchange (from[0] ? 1 : 0);
                live[(size_t) step].accent.exchange (from[1] ? 1 : 0);
                live[(size_t) step].ratchet.exchange (from[2] ? 1 : 0);
            }
        }
    });
    return true;
}

bool OstrelEngine::mutateRhythmDeviation (int voice, const juce::String& lane, bool many)
{
    const auto rhythm = rhythmTree();
    const int steps = RhythmTree::numSteps (rhythm);
    if (voice < 0 || voice > RhythmTree::maxVoiceIndex || steps < 1)
        return false;

    const int d = std::max (rhythmLaneIndex (lane), 0);
    auto& laneRecord = rhythmBindings->rhythmVoices_[(size_t) voice].lanes[(size_t) d];
    const int threshold = ostrel::loadCached (laneRecord.threshold);
    const auto range = laneCellsFor (steps, ostrel::loadCached (laneRecord.iterations), ostrel::loadCached (laneRecord.repeats),
                                     ostrel::currentMelodicPass (messageThreadLaneContext_()), many);

    std::vector<int> below, above;
    for (int k = 0; k < range.count; ++k)
    {
        const int cell = (range.first + k) % laneCells;
        const int step = cell % steps;
        // A step that carries the aspect itself needs no lane to give it.
        const bool own = d == 1 ? RhythmTree::stepAccent (rhythm, voice, step)
                       : d == 2 ? RhythmTree::stepRatchet (rhythm, voice, step)
                       : d == 3 ? RhythmTree::stepHumanize (rhythm, voice, step) != 0
                                : RhythmTree::stepTrig (rhythm, voice, step);
        if (! own)
            (laneRecord.values[(size_t) cell].load() < threshold ? below : above).push_back (cell);
    }
    const int swaps = std::min ({ Utility::Trig::spicePickCount (range.count, many), (int) below.size(), (int) above.size() });
    if (swaps < 1)
        return false;

    // The table mirrors the lane's steps; the swap is written to the steps themselves, and the
    // table follows. A cell past the lane's steps has no step to take a value.
    std::vector<juce::ValueTree> laneSteps;
    for (const auto& child : RhythmTree::deviationLane (rhythm, voice, RhythmTree::voiceLaneNames[(size_t) d]))
        if (child.hasType (RhythmTree::ids::step))
            laneSteps.push_back (child);
    const auto writeCell = [this, &laneSteps] (int cell, int value)
    {
        if (cell >= 0 && cell < (int) laneSteps.size())
            laneSteps[(size_t) cell].setProperty (RhythmTree::ids::value, value, &undoManager);
    };

    undoManager.beginNamedTransaction ("rhythm-deviation-mutate", Utility::capitaliseFirst (lane));
    swapCells (below, above, swaps, [&] (int a, int b)
    {
        const int va = laneRecord.values[(size_t) a].load();
        const int vb = laneRecord.values[(size_t) b].load();
        writeCell (a, vb);
        writeCell (b, va);
    });
    return true;
}

bool OstrelEngine::mutateMelodicDeviationLane (int lane, bool many)
{
    const int length = melodicStepCountNow_();
    if (lane < 0 || lane >= ostrel::passLaneCount || length < 1)
        return false;

    const auto context = messageThreadLaneContext_();
    auto& bindings = *stateBindings;
    const auto& names = passLaneNames;
    const auto stored = [&] (ostrel::PassLaneParameter p)
    {
        const auto node = paramNodeFor_ (names.parameterId (lane, p));
        return (float) (double) node.getProperty (ostrel::ids::value, 0.0);
    };
    const auto effective = [&] (ostrel::PassLaneParameter p)
    {
        return (int) std::nearbyint (effectiveParameter (names.parameterId (lane, p), stored (p)));
    };
    const int threshold = effective (ostrel::thresholdParameter);
    const auto range = laneCellsFor (length, effective (ostrel::iterationsParameter),
                                     effective (ostrel::repeatsParameter), ostrel::currentMelodicPass (context), many);

    auto& values = bindings.laneBindings_[(size_t) lane].values;
    const auto pattern = state.getChildWithName (StateTree::ids::melodic).getChildWithName (StateTree::ids::pattern);
    const auto anti = state.getChildWithName (StateTree::ids::melodic).getChildWithName (StateTree::ids::antiPattern);
    const juce::Identifier column (juce::String (names.laneIds[(size_t) lane]).toLowerCase());

    std::vector<int> below, above;
    for (int k = 0; k < range.count; ++k)
    {
        const int cell = (range.first + k) % laneCells;
        const int step = cell % length;
        // A step with a value of its own in the lane's column overrides the lane there.
        if ((int) pattern.getChild (step).getProperty (column, 0) > 0 || (int) anti.getChild (step).getProperty (column, 0) > 0)
            continue;
        (ostrel::loadCached (values[(size_t) cell]) < threshold ? below : above).push_back (cell);
    }
    const int swaps = std::min ({ Utility::Trig::spicePickCount (range.count, many), (int) below.size(), (int) above.size() });
    if (swaps < 1)
        return false;

    const auto detail = lane < names.displayNames.size() ? names.displayNames[lane] : "lane " + juce::String (lane);
    undoManager.beginNamedTransaction ("melodic-deviation-mutate", detail);
    swapCells (below, above, swaps, [&] (int a, int b)
    {
        const int va = ostrel::loadCached (values[(size_t) a]);
        const int vb = ostrel::loadCached (values[(size_t) b]);
        values.write (a, vb);
        values.write (b, va);
    });
    return true;
}

bool OstrelEngine::mutateChordDeviationLane (int lane, bool many)
{
    const int length = chordBindings != nullptr ? chordBindings->liveChordStepCount_.load() : 0;
    if (lane < 0 || lane >= ostrel::chordLaneCount || length < 1)
        return false;

    auto& record = chordBindings->chordLanes_[(size_t) lane];
    const auto& handles = chordLaneHandles[(size_t) lane];
    const auto modulated = [&] (int field, const ostrel::CachedInt& base)
    {
        return (int) std::nearbyint (macroModulated (handles[(size_t) field], (float) ostrel::loadCached (base)));
    };
    const int threshold = modulated (3, record.threshold);
    const auto context = messageThreadLaneContext_();
    const int pass = context.snapshot != nullptr
                         ? (int) (std::max<std::int64_t> (ostrel::chordStepCounter (context), 0) / length)
                         : 0;
    const auto range = laneCellsFor (length, modulated (0, record.iterations), modulated (1, record.repeats), pass, many);

    const auto pattern = state.getChildWithName ("chord").getChildWithName (StateTree::ids::pattern);
    const juce::Identifier own ("dev:" + juce::String (ostrel::chordLaneAspects[(size_t) lane]));
    std::vector<int> below, above;
    for (int k = 0; k < range.count; ++k)
    {
        const int cell = (range.first + k) % laneCells;
        if ((int) pattern.getChild (cell % length).getProperty (own, 0) != 0)
            continue;
        (ostrel::loadCached (record.values[(size_t) cell]) < threshold ? below : above).push_back (cell);
    }
    const int swaps = std::min ({ Utility::Trig::spicePickCount (range.count, many), (int) below.size(), (int) above.size() });
    if (swaps < 1)
        return false;

    undoManager.beginNamedTransaction ("chord-deviation-mutate", chordDeviationLaneTitle (lane));
    swapCells (below, above, swaps, [&] (int a, int b)
    {
        const int va = ostrel::loadCached (record.values[(size_t) a]);
        const int vb = ostrel::loadCached (record.values[(size_t) b]);
        setBoundValue (record.values[(size_t) a], vb, undoManager);
        setBoundValue (record.values[(size_t) b], va, undoManager);
    });
    snapshotDirty.store (true);
    repaintRequested.store (true);
    return true;
}
