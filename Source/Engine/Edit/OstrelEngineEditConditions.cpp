// Edit commands on trig conditions: one step from the step menus, clearing a voice or the
// phrase, spicing hits with a condition of one of five flavours, and re-rolling the seed that
// decides probabilistic melodic steps; and the rhythm voices' trig preview that the rhythm panel
// draws while the transport plays.
//
// Threads: message thread only. The random draws come from the thread's own generator; rhythm
// mirrors are atomic exchanges.

#include "Ostrel.h"

#include "Sequencer/LaneFiring.h"
#include "Sequencer/PassLanes.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"
#include "Service/State/TrigSpice.h"
#include "Service/State/VariantManager.h"
#include "Utility/PropertyRemoval.h"

namespace
{
namespace ids = RhythmTree::ids;

constexpr int noProbability = 100;

juce::Random& threadRandom()
{
    thread_local juce::Random random;
    return random;
}

int draw (int n)
{
    return n > 0 ? threadRandom().nextInt (n) : 0;
}

bool isBackboneNote (int note) noexcept
{
    return note == 35 || note == 36 || note == 37 || note == 38 || note == 40;
}

juce::ValueTree melodicPattern (const juce::ValueTree& root)
{
    return root.getChildWithName (StateTree::ids::melodic).getChildWithName (StateTree::ids::pattern);
}

float modulateOnMessageThread (const void* user, const char* parameterId, float stored)
{
    return static_cast<const OstrelEngine*> (user)->effectiveParameter (parameterId, stored);
}
} // namespace

int OstrelEngine::randomDraw (int n)
{
    return draw (n);
}

void OstrelEngine::rhythmStepCondition (int voice, int step, int& prob, int& cnd, int& ratA, int& ratB, bool& ratNot)
{
    const auto rhythm = rhythmTree();
    prob = RhythmTree::stepProbability (rhythm, voice, step);
    cnd = RhythmTree::stepCondition (rhythm, voice, step);
    ratA = RhythmTree::stepRatioA (rhythm, voice, step);
    ratB = RhythmTree::stepRatioB (rhythm, voice, step);
    ratNot = RhythmTree::stepRatioNot (rhythm, voice, step);
}

void OstrelEngine::melodicStepCondition (const juce::ValueTree& root, int step, int& prob, int& cnd, int& ratA, int& ratB,
                                         bool& ratNot)
{
    const auto stepTree = step >= 0 ? melodicPattern (root).getChild (step) : juce::ValueTree();
    prob = juce::jlimit (0, 100, (int) stepTree.getProperty (ids::prob, noProbability));
    cnd = std::max (0, (int) stepTree.getProperty (ids::cnd, 0));
    ratA = juce::jlimit (1, 8, (int) stepTree.getProperty (ids::ratA, 1));
    ratB = juce::jlimit (1, 8, (int) stepTree.getProperty (ids::ratB, 1));
    ratNot = (bool) stepTree.getProperty (ids::ratNot, false);
}

void OstrelEngine::writeRhythmStepCondition (juce::ValueTree rhythm, int voice, int step, int prob, int cnd, int ratA,
                                             int ratB, bool ratNot)
{
    RhythmTree::setStepProbability (rhythm, voice, step, prob, &undoManager);
    RhythmTree::setStepCondition (rhythm, voice, step, cnd, &undoManager);
    RhythmTree::setStepRatio (rhythm, voice, step, ratA, ratB, &undoManager);
    RhythmTree::setStepRatioNot (rhythm, voice, step, ratNot && ratB > 1, &undoManager);

    if ((unsigned) voice > (unsigned) RhythmTree::maxVoiceIndex || (unsigned) step >= (unsigned) RhythmTree::maxSteps)
        return;
    auto& cell = rhythmBindings->rhythmVoices_[(size_t) voice].steps[(size_t) step];
    cell.probability.exchange (RhythmTree::stepProbability (rhythm, voice, step));
    cell.condition.exchange (RhythmTree::stepCondition (rhythm, voice, step));
    cell.ratioA.exchange (RhythmTree::stepRatioA (rhythm, voice, step));
    cell.ratioB.exchange (RhythmTree::stepRatioB (rhythm, voice, step));
    cell.ratioInverted.exchange (RhythmTree::stepRatioNot (rhythm, voice, step) ? 1 : 0);
}

void OstrelEngine::writeTrigCondition (juce::ValueTree stepTree, int prob, int cnd, int ratA, int ratB, bool ratNot)
{
    if (! stepTree.isValid())
        return;

    if (prob < noProbability)
        stepTree.setProperty (ids::prob, std::max (prob, 0), &undoManager);
    else
        ostrel::removePropertyInPlace (stepTree, ids::prob, &undoManager);

    if (cnd < 1)
        ostrel::removePropertyInPlace (stepTree, ids::cnd, &undoManager);
    else
        stepTree.setProperty (ids::cnd, cnd, &undoManager);

    if (ratB > 1)
    {
        const int b = std::min (ratB, 8);
        stepTree.setProperty (ids::ratB, b, &undoManager);
        stepTree.setProperty (ids::ratA, ratA < 1 ? 1 : std::min (ratA, b), &undoManager);
        if (ratNot)
            stepTree.setProperty (ids::ratNot, 1, &undoManager);
        else
            ostrel::removePropertyInPlace (stepTree, ids::ratNot, &undoManager);
    }
    else
    {
        ostrel::removePropertyInPlace (stepTree, ids::ratA, &undoManager);
        ostrel::removePropertyInPlace (stepTree, ids::ratB, &undoManager);
        ostrel::removePropertyInPlace (stepTree, ids::ratNot, &undoManager);
    }
}

bool OstrelEngine::setRhythmStepCondition (int voice, int step, int prob, int cnd, int ratA, int ratB, bool ratNot)
{
    if ((unsigned) voice > (unsigned) RhythmTree::maxVoiceIndex || step < 0
        || step >= juce::jlimit (1, RhythmTree::maxSteps, rhythmSteps()))
        return false;

    undoManager.beginNamedTransaction ("rhythm-trig-condition", rhythmVoiceLabel (voice) + " step " + juce::String (step + 1));
    writeRhythmStepCondition (ensureRhythmVoices(), voice, step, prob, cnd, ratA, ratB, ratNot);
    return true;
}

bool OstrelEngine::spiceRhythmVoice (int voice, bool many, Utility::Trig::Flavour flavour)
{
    const auto rhythm = rhythmTree();
    const int steps = RhythmTree::numSteps (rhythm);
    if (! RhythmTree::findVoice (rhythm, voice).isValid() || steps < 1)
        return false;

    const int own = RhythmTree::voiceSteps (rhythm, voice);
    const int length = own > 0 ? own : steps;
    const int count = length > 0 ? std::min (steps, length) : 1;
    const bool backbone = isBackboneNote (RhythmTree::voiceNote (rhythm, voice));

    std::vector<Utility::Trig::SpiceCandidate> candidates;
    for (int s = 0; s < count; ++s)
    {
        int prob, cnd, ratA, ratB;
        bool ratNot;
        rhythmStepCondition (voice, s, prob, cnd, ratA, ratB, ratNot);
        candidates.push_back ({ s, count, RhythmTree::stepTrig (rhythm, voice, s), RhythmTree::stepAccent (rhythm, voice, s),
                                RhythmTree::stepRatchet (rhythm, voice, s), backbone,
                                prob < noProbability || cnd > 0 || ratB >= 2 });
    }

    const auto changes = Utility::Trig::pickSpiceSteps (candidates, flavour, Utility::Trig::spicePickCount (count, many), draw);
    if (changes.empty())
        return false;

    undoManager.beginNamedTransaction ("rhythm-trig-spice", {});
    auto tree = ensureRhythmVoices();
    for (const auto& change : changes)
        writeRhythmStepCondition (tree, voice, change.step, change.prob, change.cnd, change.ratA, change.ratB, false);
    return true;
}

ostrel::PassLaneContext OstrelEngine::messageThreadLaneContext_() const noexcept
{
    ostrel::PassLaneContext context;
    const auto* pinned = snapshots.pinnedSnapshot();
    context.snapshot = pinned != nullptr ? pinned : snapshots.getPublishedSnapshot();
    context.snapshotPinned = pinned != nullptr;
    context.names = &passLaneNames;
    context.partLaneIds = &partLaneIds;
    context.effective = { &modulateOnMessageThread, this };
    context.currentPass = std::max (0, stepClock.pass());
    context.playing = running.load();
    context.stepCounter = stepClock.absoluteStep();
    // The chord clock also holds the pass the steps panel previews while stopped.
    context.chordRunningStep = stepClock.chordValid() ? stepClock.chordAbsoluteStep() : -1;
    return context;
}

int OstrelEngine::melodicStepCountNow_() const noexcept
{
    if (const auto* pinned = snapshots.pinnedSnapshot())
        return ostrel::recordStepCount (pinned->pattern.stepCount);
    return stateBindings != nullptr ? (int) stateBindings->liveMelodicStepCount_.load() : 0;
}

bool OstrelEngine::spiceMelodicPattern (bool many, Utility::Trig::Flavour flavour)
{
    auto pattern = melodicPattern (state);
    if (! pattern.isValid())
        return false;

    const auto context = messageThreadLaneContext_();
    const int steps = melodicStepCountNow_();
    const int zoom = context.snapshot != nullptr ? ostrel::effectiveStepsZoom (context) : 0;
    if (steps < 1 || context.snapshot == nullptr)
        return false;

    const auto window = ostrel::zoomStepWindow (steps, zoom);
    const int count = window.played, start = window.skipped;
    if (count < 1)
        return false;

    std::vector<Utility::Trig::SpiceCandidate> candidates;
    for (int k = 0; k < count; ++k)
    {
        const int w = start + k;
        const bool muted = ostrel::laneValue (context, 0, -1, w, start, count, nullptr, 2, nullptr, -1) != 0;
        bool hasCondition = false;
        if (w < pattern.getNumChildren())
        {
            int prob, cnd, ratA, ratB;
            bool ratNot;
            melodicStepCondition (state, w, prob, cnd, ratA, ratB, ratNot);
            hasCondition = prob < noProbability || cnd > 0 || ratB >= 2;
        }
        candidates.push_back ({ k, count, ! muted, false, false, false, hasCondition });
    }

    const auto changes = Utility::Trig::pickSpiceSteps (candidates, flavour, Utility::Trig::spicePickCount (count, many), draw);
    if (changes.empty())
        return false;

    undoManager.beginNamedTransaction ("melodic-trig-spice", {});
    for (const auto& change : changes)
    {
        const int position = start + change.step;
        if (position >= 0 && position < pattern.getNumChildren())
            writeTrigCondition (pattern.getChild (position), change.prob, change.cnd, change.ratA, change.ratB, false);
    }
    return true;
}

void OstrelEngine::rerollMelodicTrigs()
{
    undoManager.beginNamedTransaction ("melodic-trig-reroll", {});
    const int seed = draw (RhythmTree::maxLaneSeed) + 1;
    if (stateBindings != nullptr)
        stateBindings->trigSeed_.setValue (seed, &undoManager);
    trigSeed.exchange (seed);
    snapshotDirty.store (true);
}

bool OstrelEngine::clearRhythmVoiceConditions (int voice)
{
    const int steps = RhythmTree::numSteps (rhythmTree());
    if ((unsigned) voice > (unsigned) RhythmTree::maxVoiceIndex || steps < 1)
        return false;

    undoManager.beginNamedTransaction ("rhythm-trig-clear", {});
    auto rhythm = ensureRhythmVoices();
    // One batch for the voice's steps; the rebind reads the rewritten steps into their cells.
    auto batch = RhythmTree::stepBatch (RhythmTree::findVoice (rhythm, voice).getChildWithName (ids::pattern));
    for (int s = 0; s < steps; ++s)
    {
        auto step = batch.edit (s);
        RhythmTree::setStepProbability (step, noProbability, nullptr);
        RhythmTree::setStepCondition (step, 0, nullptr);
        RhythmTree::setStepRatio (step, 1, 1, nullptr);
        RhythmTree::setStepRatioNot (step, false, nullptr);
    }
    if (batch.commit (&undoManager) > 0)
        connectRhythm();
    return true;
}

bool OstrelEngine::clearMelodicConditions()
{
    auto pattern = melodicPattern (state);
    if (! pattern.isValid())
        return false;

    undoManager.beginNamedTransaction ("melodic-trig-clear", {});
    for (auto step : pattern)
        writeTrigCondition (step, noProbability, 0, 1, 1, false);
    return true;
}

void OstrelEngine::refreshRhythmTrigPreview (int voice, int voiceLength, int neighbourVoice)
{
    if (voice < 0 || voice >= ostrel::rhythmVoiceCount)
        return;

    // The voice's step as the audio thread counts it: the bond's, scaled to the rhythm's speed,
    // while the transport follows the bond; else the rhythm clock's, else the engine's.
    auto context = messageThreadLaneContext_();
    bool bondPlaying = false;
    std::int64_t bondPosition = -1;
    const bool followsBond = followBondTransport (bondPlaying, bondPosition);
    context.bondStep = followsBond && bondPlaying ? bondPosition : -1;
    context.rhythmRunningStep = stepClock.rhythmValid() ? stepClock.rhythmAbsoluteStep() : -1;
    const bool plays = followsBond ? bondPlaying : running.load() && playing.load();

    ostrel::TrigPassInputs inputs;
    inputs.transportStep = plays ? ostrel::rhythmStepCounter (context) : -1;
    inputs.fill = trigConditions.fill.load();
    inputs.last = variants != nullptr && variants->pendingSlot.load() >= 0;

    if (context.snapshot == nullptr)
    {
        auto& preview = trigConditions.voices[(size_t) voice];
        preview.preview.clear();
        preview.previewResults.clear();
        preview.previewHasConditions.store (false, std::memory_order_relaxed);
        return;
    }
    ostrel::refreshRhythmTrigPreview (trigConditions.voices, *context.snapshot, voice, voiceLength, neighbourVoice,
                                      inputs, plays);
}
