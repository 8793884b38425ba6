#include "Service/State/RhythmTree.h"

#include "Service/State/DetachedEdit.h"
#include "Service/State/StateTree.h"
#include "Utility/PropertyRemoval.h"
#include "Utility/TextBytes.h"
#include "Utility/TreeRelease.h"
#include "Utility/UndoTransactions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace RhythmTree
{
namespace
{
using StateTree::clampedIntProperty;
using StateTree::flagProperty;
using StateTree::int64Property;
using StateTree::intProperty;

constexpr int maxStepLength = 12800;
constexpr int minMicro = -192;
constexpr int maxMicro = 191;
constexpr int maxNudge = 16;
constexpr int minSwing = 25;
constexpr int maxSwing = 75;
constexpr int maxRatio = 8;
constexpr int maxLaneIterations = 16;

/** Whether the text is exactly what juce::String (value) makes ("5", not "05" or " 5"), the way
    a voice's index text names its voice. Written into a buffer: one edit looks voices up by
    their index hundreds of times (every voice setting a remap writes and the bindings read back),
    and the string would be allocated each time. */
bool spellsInt (const juce::String& text, int value) noexcept
{
    std::array<char, 12> digits; // any int, its sign and the terminating zero
    *std::to_chars (digits.data(), digits.data() + digits.size() - 1, value).ptr = '\0';
    return ostrel::textbytes::equal (text, digits.data());
}

constexpr std::uint64_t laneMultiplier = 25214903917ull;
constexpr std::uint64_t laneIncrement = 11ull;

juce::Random& threadRandom()
{
    thread_local juce::Random random; // seeded randomly on first use
    return random;
}

/** A hue read modulo 360 into 0 .. 359; -1 when absent or not a finite number. */
int readHue (const juce::ValueTree& tree)
{
    auto* v = tree.getPropertyPointer (ids::hue);

    if (v == nullptr || v->isVoid() || v->isUndefined())
        return -1;

    if (v->isDouble() && ! std::isfinite (static_cast<double> (*v)))
        return -1;

    const auto stored = StateTree::readInt64 (*v, 0);
    return static_cast<int> (((stored % 360) + 360) % 360);
}

/** A note 0 .. 127; anything else reads as not set. */
int readNote (const juce::ValueTree& tree)
{
    const auto note = intProperty (tree, ids::note, -1);
    return note >= 0 && note <= 127 ? note : -1;
}

void setFlag (juce::ValueTree tree, const juce::Identifier& name, bool on, juce::UndoManager* undo)
{
    if (tree.isValid())
        tree.setProperty (name, on ? 1 : 0, undo);
}

/** Stores 1 for true and removes the property for false. */
void setOrRemoveFlag (juce::ValueTree tree, const juce::Identifier& name, bool on, juce::UndoManager* undo)
{
    if (! tree.isValid())
        return;

    if (on)
        tree.setProperty (name, 1, undo);
    else
        ostrel::removePropertyInPlace (tree, name, undo);
}

void setInt (juce::ValueTree tree, const juce::Identifier& name, int value, juce::UndoManager* undo)
{
    if (tree.isValid())
        tree.setProperty (name, value, undo);
}

void removeProperty (juce::ValueTree tree, const juce::Identifier& name, juce::UndoManager* undo)
{
    if (tree.isValid())
        ostrel::removePropertyInPlace (tree, name, undo);
}

juce::ValueTree stepOf (const juce::ValueTree& rhythm, int voice, int step)
{
    return voiceStep (findVoice (rhythm, voice), step);
}

int countSteps (const juce::ValueTree& pattern)
{
    int count = 0;

    for (const auto& child : pattern)
        if (child.hasType (ids::step))
            ++count;

    return count;
}

void removeLastStep (juce::ValueTree pattern, juce::UndoManager* undo)
{
    for (int i = pattern.getNumChildren(); --i >= 0;)
    {
        if (pattern.getChild (i).hasType (ids::step))
        {
            pattern.removeChild (i, undo);
            return;
        }
    }
}

juce::ValueTree makeDefaultStep (juce::UndoManager* undo)
{
    juce::ValueTree step (ids::step);
    step.setProperty (ids::trig, 0, undo);
    step.setProperty (ids::accent, 0, undo);
    step.setProperty (ids::ratchet, 0, undo);
    step.setProperty (ids::humanize, 0, undo);
    return step;
}

int deviationDefault (const juce::Identifier& parameter)
{
    if (parameter == ids::iterations)
        return 4;

    if (parameter == ids::repeats)
        return 1;

    if (parameter == ids::impact)
        return 15;

    return 0;
}

juce::Identifier laneType (const juce::String& lane)
{
    return juce::Identifier (deviationPrefix + lane);
}

void setIfMissing (juce::ValueTree tree, const juce::Identifier& name, const juce::var& value, juce::UndoManager* undo)
{
    if (! tree.hasProperty (name))
        tree.setProperty (name, value, undo);
}

bool isMissingCode (const InstrumentCodeTable& codes, int voice)
{
    const auto* code = codes[static_cast<size_t> (voice)];
    return code == nullptr || *code == 0;
}

void normaliseSteps (juce::ValueTree pattern, int n, juce::UndoManager* undo)
{
    int s = 0;

    for (auto step : pattern)
    {
        if (! step.hasType (ids::step))
            continue;

        if (s++ >= n)
            break;

        if (! step.hasProperty (ids::trig))
        {
            if (step.hasProperty (ids::hit))
            {
                const auto h = intProperty (step, ids::hit, 0);
                step.setProperty (ids::trig, h > 0 ? 1 : 0, undo);
                step.setProperty (ids::accent, h == 2 ? 1 : 0, undo);
                step.setProperty (ids::ratchet, h == 5 ? 1 : 0, undo);
                ostrel::removePropertyInPlace (step, ids::hit, undo);
            }
            else
            {
                step.setProperty (ids::trig, 0, undo);
            }
        }

        setIfMissing (step, ids::accent, 0, undo);
        setIfMissing (step, ids::ratchet, 0, undo);
        setIfMissing (step, ids::humanize, 0, undo);
    }
}

void normaliseLane (juce::ValueTree voiceTree, const juce::String& laneName, int n, juce::UndoManager* undo, int wantedSteps)
{
    const auto type = laneType (laneName);
    auto lane = voiceTree.getChildWithName (type);
    const bool laneIsNew = ! lane.isValid();

    if (laneIsNew)
    {
        lane = juce::ValueTree (type);
        voiceTree.appendChild (lane, undo);
    }

    bool seedIsNew = false;

    if (! lane.hasProperty (ids::seed) || int64Property (lane, ids::seed, 0) == 0)
    {
        lane.setProperty (ids::seed, threadRandom().nextInt (maxLaneSeed) + 1, undo);
        seedIsNew = true;
    }

    setIfMissing (lane, ids::iteration, 0, undo);
    setIfMissing (lane, ids::iterations, 4, undo);
    setIfMissing (lane, ids::repeats, 1, undo);
    setIfMissing (lane, ids::impact, 15, undo);
    setIfMissing (lane, ids::threshold, 0, undo);
    setIfMissing (lane, ids::pulses, 0, undo);
    setIfMissing (lane, ids::rotation, 0, undo);
    setIfMissing (lane, ids::baseline, 0, undo);

    const auto iterations = clampedIntProperty (lane, ids::iterations, 4, 1, maxLaneIterations);
    // A lane made here takes its steps with it through undo and redo: its fit needs no record of
    // its own, and fits without undo later in the same step stay with it too. An existing
    // lane's fit is recorded, so that undo gives back the steps it cut.
    fitDeviationSteps (lane, wantedSteps >= 0 ? wantedSteps : std::min (iterations * n, maxLaneSteps),
                       laneIsNew ? nullptr : undo);

    if (seedIsNew)
    {
        LaneValues values;
        drawLaneValues (int64Property (lane, ids::seed, 0), values);

        int k = 0;

        for (auto step : lane)
        {
            if (! step.hasType (ids::step))
                continue;

            step.setProperty (ids::value, values[static_cast<size_t> (std::min (k, maxLaneSteps - 1))], nullptr);
            ++k;
        }
    }
}
} // namespace

juce::StringArray standardLaneNames()
{
    juce::StringArray names;

    for (auto* lane : voiceLaneNames)
        names.add (lane);

    return names;
}

//==============================================================================
bool stepTrig (const juce::ValueTree& step)
{
    return flagProperty (step, ids::trig);
}

bool stepTrig (const juce::ValueTree& rhythm, int voice, int step)
{
    return stepTrig (stepOf (rhythm, voice, step));
}

bool stepAccent (const juce::ValueTree& rhythm, int voice, int step)
{
    return flagProperty (stepOf (rhythm, voice, step), ids::accent);
}

bool stepRatchet (const juce::ValueTree& rhythm, int voice, int step)
{
    return flagProperty (stepOf (rhythm, voice, step), ids::ratchet);
}

int stepHumanize (const juce::ValueTree& rhythm, int voice, int step)
{
    return clampedIntProperty (stepOf (rhythm, voice, step), ids::humanize, 0, 0, 100);
}

int stepMicro (const juce::ValueTree& rhythm, int voice, int step)
{
    return clampedIntProperty (stepOf (rhythm, voice, step), ids::micro, 0, minMicro, maxMicro);
}

int stepHue (const juce::ValueTree& rhythm, int voice, int step)
{
    return readHue (stepOf (rhythm, voice, step));
}

int stepProbability (const juce::ValueTree& rhythm, int voice, int step)
{
    return clampedIntProperty (stepOf (rhythm, voice, step), ids::prob, 100, 0, 100);
}

int stepCondition (const juce::ValueTree& rhythm, int voice, int step)
{
    return std::max (0, intProperty (stepOf (rhythm, voice, step), ids::cnd, 0));
}

int stepRatioA (const juce::ValueTree& rhythm, int voice, int step)
{
    return clampedIntProperty (stepOf (rhythm, voice, step), ids::ratA, 1, 1, maxRatio);
}

int stepRatioB (const juce::ValueTree& rhythm, int voice, int step)
{
    return clampedIntProperty (stepOf (rhythm, voice, step), ids::ratB, 1, 1, maxRatio);
}

bool stepRatioNot (const juce::ValueTree& rhythm, int voice, int step)
{
    return flagProperty (stepOf (rhythm, voice, step), ids::ratNot);
}

int stepNote (const juce::ValueTree& rhythm, int voice, int step)
{
    return readNote (stepOf (rhythm, voice, step));
}

int stepVelocity (const juce::ValueTree& step)
{
    return clampedIntProperty (step, ids::vel, 0, 0, 127);
}

int stepVelocity (const juce::ValueTree& rhythm, int voice, int step)
{
    return stepVelocity (stepOf (rhythm, voice, step));
}

int stepLength (const juce::ValueTree& rhythm, int voice, int step)
{
    return clampedIntProperty (stepOf (rhythm, voice, step), ids::len, 0, 0, maxStepLength);
}

juce::String stepChord (const juce::ValueTree& rhythm, int voice, int step)
{
    return stepOf (rhythm, voice, step).getProperty (ids::chord).toString().trim();
}

void setStepTrig (juce::ValueTree tree, bool on, juce::UndoManager* undo)
{
    setFlag (tree, ids::trig, on, undo);
}

void setStepTrig (juce::ValueTree rhythm, int voice, int step, bool on, juce::UndoManager* undo)
{
    setStepTrig (stepOf (rhythm, voice, step), on, undo);
}

void setStepAccent (juce::ValueTree tree, bool on, juce::UndoManager* undo)
{
    setFlag (tree, ids::accent, on, undo);
}

void setStepAccent (juce::ValueTree rhythm, int voice, int step, bool on, juce::UndoManager* undo)
{
    setStepAccent (stepOf (rhythm, voice, step), on, undo);
}

void setStepRatchet (juce::ValueTree tree, bool on, juce::UndoManager* undo)
{
    setFlag (tree, ids::ratchet, on, undo);
}

void setStepRatchet (juce::ValueTree rhythm, int voice, int step, bool on, juce::UndoManager* undo)
{
    setStepRatchet (stepOf (rhythm, voice, step), on, undo);
}

void setStepHumanize (juce::ValueTree tree, int amount, juce::UndoManager* undo)
{
    setInt (tree, ids::humanize, amount, undo);
}

void setStepHumanize (juce::ValueTree rhythm, int voice, int step, int amount, juce::UndoManager* undo)
{
    setStepHumanize (stepOf (rhythm, voice, step), amount, undo);
}

void setStepMicro (juce::ValueTree tree, int offset, juce::UndoManager* undo)
{
    if (offset == 0)
        removeProperty (tree, ids::micro, undo);
    else
        setInt (tree, ids::micro, juce::jlimit (minMicro, maxMicro, offset), undo);
}

void setStepMicro (juce::ValueTree rhythm, int voice, int step, int offset, juce::UndoManager* undo)
{
    setStepMicro (stepOf (rhythm, voice, step), offset, undo);
}

void setStepHue (juce::ValueTree rhythm, int voice, int step, int hue, juce::UndoManager* undo)
{
    auto tree = stepOf (rhythm, voice, step);

    if (hue < 0)
        removeProperty (tree, ids::hue, undo);
    else
        setInt (tree, ids::hue, hue % 360, undo);
}

void setStepProbability (juce::ValueTree tree, int percent, juce::UndoManager* undo)
{
    if (percent >= 100)
        removeProperty (tree, ids::prob, undo);
    else
        setInt (tree, ids::prob, std::max (0, percent), undo);
}

void setStepProbability (juce::ValueTree rhythm, int voice, int step, int percent, juce::UndoManager* undo)
{
    setStepProbability (stepOf (rhythm, voice, step), percent, undo);
}

void setStepCondition (juce::ValueTree tree, int kind, juce::UndoManager* undo)
{
    if (kind <= 0)
        removeProperty (tree, ids::cnd, undo);
    else
        setInt (tree, ids::cnd, kind, undo);
}

void setStepCondition (juce::ValueTree rhythm, int voice, int step, int kind, juce::UndoManager* undo)
{
    setStepCondition (stepOf (rhythm, voice, step), kind, undo);
}

void setStepRatio (juce::ValueTree tree, int a, int b, juce::UndoManager* undo)
{
    if (! tree.isValid())
        return;

    if (b <= 1)
    {
        ostrel::removePropertyInPlace (tree, ids::ratA, undo);
        ostrel::removePropertyInPlace (tree, ids::ratB, undo);
        ostrel::removePropertyInPlace (tree, ids::ratNot, undo);
        return;
    }

    const auto storedB = std::min (b, maxRatio);
    tree.setProperty (ids::ratB, storedB, undo);
    tree.setProperty (ids::ratA, a >= 1 ? std::min (a, storedB) : 1, undo);
}

void setStepRatio (juce::ValueTree rhythm, int voice, int step, int a, int b, juce::UndoManager* undo)
{
    setStepRatio (stepOf (rhythm, voice, step), a, b, undo);
}

void setStepRatioNot (juce::ValueTree tree, bool inverted, juce::UndoManager* undo)
{
    setOrRemoveFlag (tree, ids::ratNot, inverted, undo);
}

void setStepRatioNot (juce::ValueTree rhythm, int voice, int step, bool inverted, juce::UndoManager* undo)
{
    setStepRatioNot (stepOf (rhythm, voice, step), inverted, undo);
}

void setStepNote (juce::ValueTree tree, int note, juce::UndoManager* undo)
{
    if (note < 0)
        removeProperty (tree, ids::note, undo);
    else
        setInt (tree, ids::note, std::min (note, 127), undo);
}

void setStepNote (juce::ValueTree rhythm, int voice, int step, int note, juce::UndoManager* undo)
{
    setStepNote (stepOf (rhythm, voice, step), note, undo);
}

void setStepVelocity (juce::ValueTree tree, int velocity, juce::UndoManager* undo)
{
    if (velocity <= 0)
        removeProperty (tree, ids::vel, undo);
    else
        setInt (tree, ids::vel, std::min (velocity, 127), undo);
}

void setStepVelocity (juce::ValueTree rhythm, int voice, int step, int velocity, juce::UndoManager* undo)
{
    setStepVelocity (stepOf (rhythm, voice, step), velocity, undo);
}

void setStepLength (juce::ValueTree rhythm, int voice, int step, int length, juce::UndoManager* undo)
{
    setStepLength (stepOf (rhythm, voice, step), length, undo);
}

void setStepLength (juce::ValueTree tree, int length, juce::UndoManager* undo)
{
    if (length <= 0)
        removeProperty (tree, ids::len, undo);
    else
        setInt (tree, ids::len, std::min (length, maxStepLength), undo);
}

//==============================================================================
juce::ValueTree findVoice (const juce::ValueTree& rhythm, int voice)
{
    const juce::var wanted (voice);

    // Only "voice" children count: a child of another type that carries an "index" must not
    // hide the voice behind it (normalisation would then add a new voice on every run).
    // Compared as var equality does, without making a string of the wanted index per child.
    for (const auto& child : rhythm)
    {
        if (! child.hasType (ids::voice))
            continue;

        const auto* index = child.getPropertyPointer (ids::index);
        const bool found = index != nullptr
                        && (index->isInt()      ? static_cast<int> (*index) == voice
                            : index->isString() ? spellsInt (index->toString(), voice)
                                                : *index == wanted);
        if (found)
            return child;
    }

    return {};
}

std::array<juce::ValueTree, voiceCount> voicesByIndex (const juce::ValueTree& rhythm)
{
    std::array<juce::ValueTree, voiceCount> voices;

    // Each voice child claims the indices findVoice would match it with, unless an earlier child
    // has: an int names one index, a text only the index it spells exactly ("5", not "05"), any
    // other value whichever indices it equals as a var.
    for (const auto& child : rhythm)
    {
        if (! child.hasType (ids::voice))
            continue;

        const auto* index = child.getPropertyPointer (ids::index);
        if (index == nullptr)
            continue;

        const auto claim = [&voices, &child] (int voice)
        {
            if (isVoiceIndex (voice) && ! voices[(size_t) voice].isValid())
                voices[(size_t) voice] = child;
        };

        if (index->isInt())
        {
            claim (static_cast<int> (*index));
        }
        else if (index->isString())
        {
            const auto text = index->toString();
            if (const int voice = text.getIntValue(); spellsInt (text, voice))
                claim (voice);
        }
        else
        {
            for (int voice = 0; voice < voiceCount; ++voice)
                if (*index == juce::var (voice))
                    claim (voice);
        }
    }

    return voices;
}

int voiceNote (const juce::ValueTree& rhythm, int voice)
{
    return readNote (findVoice (rhythm, voice));
}

bool voiceNoteSet (const juce::ValueTree& rhythm, int voice)
{
    return flagProperty (findVoice (rhythm, voice), ids::noteSet);
}

juce::String voiceInstrument (const juce::ValueTree& rhythm, int voice)
{
    return findVoice (rhythm, voice).getProperty (ids::instrument).toString();
}

juce::String voiceLabel (const juce::ValueTree& rhythm, int voice)
{
    return findVoice (rhythm, voice).getProperty (ids::label).toString();
}

int voiceOrder (const juce::ValueTree& rhythm, int voice)
{
    return intProperty (findVoice (rhythm, voice), ids::order, voice);
}

bool voiceHidden (const juce::ValueTree& rhythm, int voice)
{
    return flagProperty (findVoice (rhythm, voice), ids::hidden);
}

int voiceHue (const juce::ValueTree& rhythm, int voice)
{
    return readHue (findVoice (rhythm, voice));
}

std::int64_t voiceGenSeed (const juce::ValueTree& rhythm, int voice)
{
    return int64Property (findVoice (rhythm, voice), ids::genSeed, 0);
}

int voiceVelocityLow (const juce::ValueTree& rhythm, int voice)
{
    return clampedIntProperty (findVoice (rhythm, voice), ids::velLow, 80, 1, 127);
}

int voiceVelocityHigh (const juce::ValueTree& rhythm, int voice)
{
    return clampedIntProperty (findVoice (rhythm, voice), ids::velHigh, 110, 1, 127);
}

int voiceSteps (const juce::ValueTree& rhythm, int voice)
{
    return std::max (0, intProperty (findVoice (rhythm, voice), ids::voiceSteps, 0));
}

int voiceSwing (const juce::ValueTree& rhythm, int voice)
{
    const auto swing = intProperty (findVoice (rhythm, voice), ids::voiceSwing, 0);
    return swing <= 0 ? 0 : juce::jlimit (minSwing, maxSwing, swing);
}

int voiceNudge (const juce::ValueTree& rhythm, int voice)
{
    return clampedIntProperty (findVoice (rhythm, voice), ids::voiceNudge, 0, -maxNudge, maxNudge);
}

int voiceChannel (const juce::ValueTree& rhythm, int voice)
{
    const auto channel = intProperty (findVoice (rhythm, voice), ids::voiceChannel, 0);
    return channel >= 1 && channel <= 16 ? channel : 0;
}

void setVoiceNote (juce::ValueTree rhythm, int voice, int note, juce::UndoManager* undo)
{
    setInt (findVoice (rhythm, voice), ids::note, note, undo);
}

void setVoiceNoteSet (juce::ValueTree rhythm, int voice, bool set, juce::UndoManager* undo)
{
    setOrRemoveFlag (findVoice (rhythm, voice), ids::noteSet, set, undo);
}

void setVoiceInstrument (juce::ValueTree rhythm, int voice, const juce::String& code, juce::UndoManager* undo)
{
    auto tree = findVoice (rhythm, voice);

    if (tree.isValid())
        tree.setProperty (ids::instrument, code, undo);
}

void setVoiceLabel (juce::ValueTree rhythm, int voice, const juce::String& label, juce::UndoManager* undo)
{
    auto tree = findVoice (rhythm, voice);

    if (! tree.isValid())
        return;

    if (label.isEmpty())
        ostrel::removePropertyInPlace (tree, ids::label, undo);
    else
        tree.setProperty (ids::label, label, undo);
}

void setVoiceOrder (juce::ValueTree rhythm, int voice, int order, juce::UndoManager* undo)
{
    setInt (findVoice (rhythm, voice), ids::order, order, undo);
}

void setVoiceHidden (juce::ValueTree rhythm, int voice, bool hidden, juce::UndoManager* undo)
{
    setFlag (findVoice (rhythm, voice), ids::hidden, hidden, undo);
}

void setVoiceMuted (juce::ValueTree rhythm, int voice, bool muted, juce::UndoManager* undo)
{
    setFlag (findVoice (rhythm, voice), ids::muted, muted, undo);
}

void setVoiceGenSeed (juce::ValueTree rhythm, int voice, std::int64_t seed, juce::UndoManager* undo)
{
    auto tree = findVoice (rhythm, voice);

    if (tree.isValid())
        tree.setProperty (ids::genSeed, juce::var (static_cast<juce::int64> (seed)), undo);
}

void setVoiceVelocityLow (juce::ValueTree rhythm, int voice, int velocity, juce::UndoManager* undo)
{
    setInt (findVoice (rhythm, voice), ids::velLow, velocity, undo);
}

void setVoiceVelocityHigh (juce::ValueTree rhythm, int voice, int velocity, juce::UndoManager* undo)
{
    setInt (findVoice (rhythm, voice), ids::velHigh, velocity, undo);
}

void setVoiceSteps (juce::ValueTree rhythm, int voice, int steps, juce::UndoManager* undo)
{
    setInt (findVoice (rhythm, voice), ids::voiceSteps, std::max (steps, 0), undo);
}

void setVoiceSwing (juce::ValueTree rhythm, int voice, int swing, juce::UndoManager* undo)
{
    auto tree = findVoice (rhythm, voice);

    if (swing <= 0)
        removeProperty (tree, ids::voiceSwing, undo);
    else
        setInt (tree, ids::voiceSwing, juce::jlimit (minSwing, maxSwing, swing), undo);
}

void setVoiceNudge (juce::ValueTree rhythm, int voice, int nudge, juce::UndoManager* undo)
{
    auto tree = findVoice (rhythm, voice);

    if (nudge == 0)
        removeProperty (tree, ids::voiceNudge, undo);
    else
        setInt (tree, ids::voiceNudge, juce::jlimit (-maxNudge, maxNudge, nudge), undo);
}

void setVoiceChannel (juce::ValueTree rhythm, int voice, int channel, juce::UndoManager* undo)
{
    auto tree = findVoice (rhythm, voice);

    if (channel >= 1 && channel <= 16)
        setInt (tree, ids::voiceChannel, channel, undo);
    else
        removeProperty (tree, ids::voiceChannel, undo);
}

//==============================================================================
int numSteps (const juce::ValueTree& rhythm)
{
    return clampedIntProperty (rhythm, ids::steps, 0, 0, maxSteps);
}

void setNumSteps (juce::ValueTree rhythm, int n, const juce::ValueTree& stash, juce::UndoManager* undo)
{
    setNumStepsFrom (rhythm, n, keptSteps (stash), undo);
}

KeptSteps keptSteps (const juce::ValueTree& rhythm)
{
    KeptSteps kept;
    kept.reserve ((size_t) rhythm.getNumChildren());

    for (const auto& child : rhythm)
        kept.push_back (patternSteps (child));

    return kept;
}

namespace
{
bool fitPatternTail (juce::ValueTree pattern, int count, int n, const std::vector<juce::ValueTree>& stashSteps,
                     juce::UndoManager* undo, juce::WeakReference<LaneFitWatcher> watcher);
} // namespace

void setNumStepsFrom (juce::ValueTree rhythm, int n, const KeptSteps& kept, juce::UndoManager* undo)
{
    setNumStepsFrom (std::move (rhythm), n, kept, undo, nullptr);
}

void setNumStepsFrom (juce::ValueTree rhythm, int n, const KeptSteps& kept, juce::UndoManager* undo,
                      juce::WeakReference<LaneFitWatcher> watcher)
{
    if (n < 1 || ! rhythm.isValid())
        return;

    n = std::min (n, maxSteps);
    rhythm.setProperty (ids::steps, n, undo);

    for (int i = 0; i < rhythm.getNumChildren(); ++i)
    {
        auto voiceTree = rhythm.getChild (i);

        if (! voiceTree.hasType (ids::voice))
            continue;

        static const std::vector<juce::ValueTree> noSteps;
        const auto& stashSteps = (size_t) i < kept.size() ? kept[(size_t) i] : noSteps;
        auto pattern = patternOf (voiceTree, undo);
        auto count = countSteps (pattern);

        if (count == n || fitPatternTail (pattern, count, n, stashSteps, undo, watcher))
            continue;

        ostrel::editDetached (pattern, undo, [&] (juce::ValueTree& detached)
        {
            for (; count > n; --count)
                removeLastStep (detached, undo);

            if (! stashSteps.empty())
            {
                for (; count < n; ++count)
                    detached.appendChild (stashSteps[static_cast<size_t> (count) % stashSteps.size()].createCopy(), undo);
            }
            else
            {
                for (; count < n; ++count)
                    detached.appendChild (makeDefaultStep (undo), undo);
            }
        });
    }
}

void normaliseVoices (juce::ValueTree rhythm, int n, const NoteTable& notes, juce::UndoManager* undo,
                      const juce::StringArray* laneNames, const InstrumentCodeTable* instrumentCodes,
                      const LaneLengths& laneLengths)
{
    if (n < 1 || ! rhythm.isValid())
        return;

    n = std::min (n, maxSteps);

    rhythm.setProperty (ids::steps, n, undo);
    setIfMissing (rhythm, ids::name, juce::String(), undo);

    for (int i = rhythm.getNumChildren(); --i >= 0;)
    {
        const auto child = rhythm.getChild (i);

        if (child.hasType (ids::voice) && intProperty (child, ids::index, -1) > maxVoiceIndex)
            rhythm.removeChild (i, undo);
    }

    for (int v = 0; v < voiceCount; ++v)
    {
        auto voiceTree = findVoice (rhythm, v);

        if (! voiceTree.isValid())
        {
            voiceTree = juce::ValueTree (ids::voice);
            voiceTree.setProperty (ids::index, v, undo);
            rhythm.appendChild (voiceTree, undo);
        }

        // Older states kept the steps directly under the voice.
        std::vector<juce::ValueTree> looseSteps;

        for (const auto& child : voiceTree)
            if (child.hasType (ids::step))
                looseSteps.push_back (child);

        if (! looseSteps.empty())
        {
            auto pattern = patternOf (voiceTree, undo);

            for (auto& step : looseSteps)
            {
                voiceTree.removeChild (step, undo);
                pattern.appendChild (step, undo);
            }
        }

        setIfMissing (voiceTree, ids::note, notes[static_cast<size_t> (v)], undo);

        if (! voiceTree.hasProperty (ids::instrument))
        {
            const juce::String code = instrumentCodes != nullptr && ! isMissingCode (*instrumentCodes, v)
                                          ? juce::String ((*instrumentCodes)[static_cast<size_t> (v)])
                                          : juce::String();
            voiceTree.setProperty (ids::instrument, code, undo);

            if (! voiceTree.hasProperty (ids::hidden)
                && ((instrumentCodes != nullptr && code.isEmpty()) || code.startsWith ("AUX")))
                voiceTree.setProperty (ids::hidden, 1, undo);

            if (instrumentCodes != nullptr && code.isEmpty() && ! voiceTree.hasProperty (ids::label))
            {
                int spareBefore = 0;

                for (int u = 0; u < v; ++u)
                    if (isMissingCode (*instrumentCodes, u))
                        ++spareBefore;

                voiceTree.setProperty (ids::label, "AUX" + juce::String (spareBefore + 1), undo);
            }
        }

        setIfMissing (voiceTree, ids::order, v, undo);

        fitPattern (voiceTree, n, undo);
        normaliseSteps (voiceTree.getChildWithName (ids::pattern), n, undo);

        if (laneNames != nullptr)
            for (int l = 0; l < static_cast<int> (voiceLaneNames.size()); ++l)
                normaliseLane (voiceTree, (*laneNames)[l], n, undo, laneLengths ? laneLengths (v, l, n) : -1);
    }
}

juce::ValueTree patternOf (juce::ValueTree voiceTree, juce::UndoManager* undo)
{
    if (! voiceTree.isValid())
        return {};

    auto pattern = voiceTree.getChildWithName (ids::pattern);

    if (! pattern.isValid())
    {
        pattern = juce::ValueTree (ids::pattern);
        voiceTree.appendChild (pattern, undo);
    }

    return pattern;
}

void fitPattern (juce::ValueTree voiceTree, int n, juce::UndoManager* undo)
{
    if (! voiceTree.isValid())
        return;

    n = juce::jlimit (0, maxSteps, n);
    auto pattern = patternOf (voiceTree, undo);
    auto count = countSteps (pattern);

    for (; count > n; --count)
        removeLastStep (pattern, undo);

    for (; count < n; ++count)
        pattern.appendChild (makeDefaultStep (undo), undo);
}

std::vector<juce::ValueTree> patternSteps (const juce::ValueTree& voiceLike)
{
    std::vector<juce::ValueTree> steps;

    for (const auto& child : voiceLike.getChildWithName (ids::pattern))
        if (child.hasType (ids::step))
            steps.push_back (child);

    return steps;
}

ostrel::ChildPropertyBatch stepBatch (const juce::ValueTree& stepParent)
{
    std::vector<juce::ValueTree> steps;

    for (const auto& child : stepParent)
        if (child.hasType (ids::step))
            steps.push_back (child);

    return { stepParent, std::move (steps) };
}

juce::ValueTree voiceStep (const juce::ValueTree& voiceTree, int step)
{
    if (step < 0)
        return {};

    int s = 0;

    for (const auto& child : voiceTree.getChildWithName (ids::pattern))
        if (child.hasType (ids::step) && s++ == step)
            return child;

    return {};
}

int stepCount (const juce::ValueTree& voiceTree)
{
    return countSteps (voiceTree.getChildWithName (ids::pattern));
}

juce::Array<int> orderedVoices (const juce::ValueTree& rhythm)
{
    struct Entry
    {
        int index;
        int order;
    };

    std::vector<Entry> entries;
    std::array<bool, voiceCount> seen {};
    const auto voices = voicesByIndex (rhythm);

    for (const auto& child : rhythm)
    {
        if (! child.hasType (ids::voice))
            continue;

        const auto index = intProperty (child, ids::index, -1);

        // Only indices the rest of the program can address, once each: the voice listed is the
        // one the accessors find.
        if (index < 0 || index > maxVoiceIndex || seen[static_cast<size_t> (index)])
            continue;

        if (voices[static_cast<size_t> (index)] != child)
            continue;

        // The child is the voice the accessors find, so its order is voiceOrder's.
        seen[static_cast<size_t> (index)] = true;
        entries.push_back ({ index, intProperty (child, ids::order, index) });
    }

    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.order < b.order; });

    juce::Array<int> result;

    for (const auto& e : entries)
        result.add (e.index);

    return result;
}

int rhythmChannel (const juce::ValueTree& rhythm, int fallback)
{
    if (! rhythm.isValid())
        return fallback;

    return juce::jlimit (0, 16, intProperty (rhythm, ids::rhythmChannel, fallback));
}

int effectiveVoiceChannel (const juce::ValueTree& rhythm, int voice, int fallback)
{
    const auto own = voiceChannel (rhythm, voice);
    return own >= 1 ? own : rhythmChannel (rhythm, fallback);
}

//==============================================================================
juce::ValueTree deviationLane (const juce::ValueTree& rhythm, int voice, const juce::String& lane)
{
    return findVoice (rhythm, voice).getChildWithName (laneType (lane));
}

int deviationParam (const juce::ValueTree& rhythm, int voice, const juce::String& lane, const juce::Identifier& parameter)
{
    const auto fallback = deviationDefault (parameter);
    return intProperty (deviationLane (rhythm, voice, lane), parameter, fallback);
}

void setDeviationParam (juce::ValueTree rhythm, int voice, const juce::String& lane, const juce::Identifier& parameter,
                        int value, juce::UndoManager* undo)
{
    setInt (deviationLane (rhythm, voice, lane), parameter, value, undo);
}

juce::ValueTree deviationStep (const juce::ValueTree& rhythm, int voice, const juce::String& lane, int k)
{
    if (k < 0 || k >= maxLaneSteps)
        return {};

    int s = 0;

    for (const auto& child : deviationLane (rhythm, voice, lane))
        if (child.hasType (ids::step) && s++ == k)
            return child;

    return {};
}

namespace
{
/** A lane fitted to a new length as one undoable action. The steps it cuts are held, not copied,
    so undo puts the same nodes back with the values they had, and redo appends the same steps it
    made the first time. Every change runs with the lane out of its parent (one removal and one
    re-insertion for the ancestors), and none is recorded one by one. The cut steps are held only
    while they are out of the lane: a fit undone holds none of them, so dropping it from the redo
    list later visits none of its thousands of nodes.

    A rebind fits lanes without undo (after a change that left the fitting to it), so at an undo
    or a redo the lane may hold more or fewer steps than this fit left, later in the same step as
    the fit or between its undo and its redo. Each step keeps its place all the same: both ways
    the lane is first brought to the steps this fit leaves alone, dropping those past them (a fit
    without undo draws them again from the seed) and drawing those a fit without undo cut below
    them; this fit's own steps then follow. Undo leaves the lane as long as before the fit, redo
    as long as after it. */
class LaneStepFit final : public juce::UndoableAction
{
public:
    LaneStepFit (juce::ValueTree laneToFit, int count, int wanted, juce::WeakReference<LaneFitWatcher> watcherToTell,
                 ostrel::BackgroundWorker* releaseWorker)
        : lane (std::move (laneToFit)), stepsBefore (count), stepsAfter (wanted), knownSteps (count),
          knownChildren (lane.getNumChildren()), knownLast (lastChild (lane)), watcher (std::move (watcherToTell)),
          added (drawnSteps (lane, count, wanted)), worker (releaseWorker)
    {
    }

    /** A fit of a node of steps only that appends the given steps, made by the caller, instead
        of drawing new ones: a voice's pattern. */
    LaneStepFit (juce::ValueTree nodeToFit, int count, std::vector<juce::ValueTree> stepsToAdd,
                 juce::WeakReference<LaneFitWatcher> watcherToTell, int wanted, ostrel::BackgroundWorker* releaseWorker)
        : lane (std::move (nodeToFit)), stepsBefore (count), stepsAfter (wanted), knownSteps (count),
          knownChildren (lane.getNumChildren()), knownLast (lastChild (lane)), watcher (std::move (watcherToTell)),
          added (std::move (stepsToAdd)), drawsFromSeed (false), worker (releaseWorker)
    {
    }

    ~LaneStepFit() override
    {
        // What this fit alone holds when the history drops it (the steps it cut, or once undone
        // the ones it added) is freed on the release worker, when there is one.
        Utility::releaseTreesInBackground (std::move (cutSteps), worker);
        Utility::releaseTreesInBackground (std::move (added), worker);
    }

    bool perform() override
    {
        change (stepsAfter, [this] (juce::ValueTree& detached)
        {
            cutIndices.clear();
            cutSteps.clear();
            const auto cutCount = static_cast<size_t> (std::max (stepsBefore - stepsAfter, 0));
            cutIndices.reserve (cutCount);
            cutSteps.reserve (cutCount);
            const int first = keepUntouchedSteps (detached, true);

            // The added steps follow the untouched ones straight on when the lane holds nothing else.
            if (first == untouchedSteps() && detached.getNumChildren() == first)
                putBack = { &added, false };

            for (const auto& step : added)
                detached.appendChild (step, nullptr);

            return first;
        });
        return true;
    }

    bool undo() override
    {
        change (stepsBefore, [this] (juce::ValueTree& detached)
        {
            const int first = keepUntouchedSteps (detached, false);

            // The cut steps go back to the places they were cut from, the lowest first; when those
            // places follow the untouched steps straight on, the watcher takes them as held.
            if (first == untouchedSteps() && detached.getNumChildren() == first && ! cutIndices.empty()
                && cutIndices.back() == first && cutIndices.front() == first + static_cast<int> (cutIndices.size()) - 1)
                putBack = { &cutSteps, true };

            for (auto i = cutSteps.size(); i-- > 0;)
                detached.addChild (cutSteps[i], cutIndices[i], nullptr);

            // A fit without undo before the redo may have left fewer steps to cut than the first time.
            for (const auto& step : refill (detached, untouchedSteps() + static_cast<int> (cutSteps.size()), stepsBefore))
                detached.appendChild (step, nullptr);
            return first;
        });
        cutIndices.clear();
        cutSteps.clear();
        return true;
    }

    int getSizeInUnits() override { return 10 + std::max (stepsBefore - stepsAfter, 0) + static_cast<int> (added.size()); }

private:
    int untouchedSteps() const { return std::min (stepsBefore, stepsAfter); }

    /** Brings the detached lane to the steps this fit leaves alone: surplus steps go from the end,
        those that were there before the fit held, with `holdCut`, in cutSteps and cutIndices;
        missing ones are drawn from the seed. Returns the first step that changed. */
    int keepUntouchedSteps (juce::ValueTree& detached, bool holdCut)
    {
        // Only a change of the lane's children since this fit last left it can change its step
        // count: the count is known then, and thousands of steps need no counting.
        int steps = detached.getNumChildren() == knownChildren && lastChild (detached) == knownLast ? knownSteps
                                                                                                     : countSteps (detached);
        const int keep = untouchedSteps();
        const int first = std::min (steps, keep);

        // One handle on each step on the way: every further one is a pair of atomic count
        // changes, and a halved lane gives up a thousand steps.
        for (int i = detached.getNumChildren(); --i >= 0 && steps > keep;)
        {
            auto child = detached.getChild (i);

            if (! child.hasType (ids::step))
                continue;

            if (--steps < stepsBefore && holdCut)
            {
                cutIndices.push_back (i);
                cutSteps.push_back (std::move (child));
            }

            detached.removeChild (i, nullptr);
        }

        for (const auto& step : refill (detached, steps, keep))
            detached.appendChild (step, nullptr);

        return first;
    }

    /** The steps a fit without undo left missing at places `from` .. `to` - 1: a lane's drawn from
        its seed; a pattern's have no seed to come from, and no fit without undo touches one. */
    std::vector<juce::ValueTree> refill (const juce::ValueTree& laneTree, int from, int to) const
    {
        return drawsFromSeed ? drawnSteps (laneTree, from, to) : std::vector<juce::ValueTree> {};
    }

    /** New steps for the lane's places `from` .. `to` - 1, with the values its seed draws there (a
        lane longer than the draws repeats the last). */
    static std::vector<juce::ValueTree> drawnSteps (const juce::ValueTree& laneTree, int from, int to)
    {
        std::vector<juce::ValueTree> steps;

        if (from >= to)
            return steps;

        LaneValues values;
        drawLaneValues (int64Property (laneTree, ids::seed, 0), values);
        steps.reserve (static_cast<size_t> (to - from));

        for (int k = from; k < to; ++k)
        {
            juce::ValueTree step (ids::step);
            step.setProperty (ids::value, values[static_cast<size_t> (std::min (k, maxLaneSteps - 1))], nullptr);
            steps.push_back (std::move (step));
        }

        return steps;
    }

    static juce::ValueTree lastChild (const juce::ValueTree& tree) { return tree.getChild (tree.getNumChildren() - 1); }

    /** Runs the edit, which leaves the lane `stepsLeft` steps, with the lane out of its parent. */
    template <typename Edit>
    void change (int stepsLeft, Edit&& edit)
    {
        if (auto* w = watcher.get())
            w->laneFitStarts (lane);

        int firstChanged = 0;
        ostrel::editDetached (lane, nullptr, [&] (juce::ValueTree& detached)
        {
            firstChanged = edit (detached);
            knownSteps = stepsLeft;
            knownChildren = detached.getNumChildren();
            knownLast = lastChild (detached);
        });

        if (auto* w = watcher.get())
            w->laneFitEnds (lane, firstChanged, putBack);
        putBack = {};
    }

    juce::ValueTree lane;
    int stepsBefore = 0, stepsAfter = 0;
    // What the lane held when this fit last left it: its step count, and its number of children
    // and last child, which any step coming or going since would have changed.
    int knownSteps = 0, knownChildren = -1;
    juce::ValueTree knownLast;
    juce::WeakReference<LaneFitWatcher> watcher;
    // The steps cut and their indices at removal, the last first; only while cut.
    std::vector<int> cutIndices;
    std::vector<juce::ValueTree> cutSteps;
    std::vector<juce::ValueTree> added;
    // What the change under way put back that the watcher may read as held; only during a change.
    LaneFitWatcher::StepsPutBack putBack;
    bool drawsFromSeed = true;
    ostrel::BackgroundWorker* worker = nullptr;
};

/** A pattern of steps only changes at its end: fitted as a lane is, in one action that the
    watcher hears of, so a rebind reads only the steps that came or went. A pattern holding other
    children is left to the caller (false). */
bool fitPatternTail (juce::ValueTree pattern, int count, int n, const std::vector<juce::ValueTree>& stashSteps,
                     juce::UndoManager* undo, juce::WeakReference<LaneFitWatcher> watcher)
{
    if (count != pattern.getNumChildren())
        return false;

    std::vector<juce::ValueTree> added;
    added.reserve (static_cast<size_t> (std::max (n - count, 0)));

    for (int k = count; k < n; ++k)
        added.push_back (stashSteps.empty() ? makeDefaultStep (nullptr)
                                            : stashSteps[static_cast<size_t> (k) % stashSteps.size()].createCopy());

    auto fit = std::make_unique<LaneStepFit> (pattern, count, std::move (added), std::move (watcher), n, ostrel::releaseWorkerOf (undo));

    if (undo != nullptr)
        undo->perform (fit.release());
    else
        fit->perform();

    return true;
}
} // namespace

void fitDeviationSteps (juce::ValueTree lane, int n, juce::UndoManager* undo, int knownSteps)
{
    fitDeviationSteps (std::move (lane), n, undo, knownSteps, nullptr);
}

void fitDeviationSteps (juce::ValueTree lane, int n, juce::UndoManager* undo, int knownSteps,
                        juce::WeakReference<LaneFitWatcher> watcher)
{
    if (! lane.isValid())
        return;

    n = juce::jlimit (0, maxLaneSteps, n);
    const auto count = knownSteps >= 0 ? knownSteps : countSteps (lane);

    if (count == n)
        return;

    auto fit = std::make_unique<LaneStepFit> (lane, count, n, std::move (watcher), ostrel::releaseWorkerOf (undo));

    if (undo != nullptr)
        undo->perform (fit.release());
    else
        fit->perform();
}

void drawLaneValues (std::int64_t seed, LaneValues& values) noexcept
{
    auto state = static_cast<std::uint64_t> (seed);

    for (auto& value : values)
    {
        state = state * laneMultiplier + laneIncrement;
        const auto bits = static_cast<std::uint32_t> (state >> 16);
        value = static_cast<int> ((static_cast<std::uint64_t> (bits) * 100u) >> 32) + 1;
    }
}
} // namespace RhythmTree
