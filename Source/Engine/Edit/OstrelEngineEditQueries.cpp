// Queries the edit commands, generators and panels share (the trained rhythm model set and what
// its model knows, whether the rhythm part uses it), the generator die's target words and
// parameter ids, and the two lane dice.
//
// Threads: message thread only; the trainset caches are not locked.

#include "Ostrel.h"

#include "Service/Bindings/LaneValues.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/RhythmTree.h"
#include "Utility/TextCase.h"

namespace
{
constexpr std::array<const char*, 5> trainsetCodes { "A", "B", "C", "D", "X" };
constexpr const char* fallbackTrainset = "X";
constexpr std::array<const char*, 6> passValueWords { "ITERATIONS", "REPEATS", "IMPACT", "THRESHOLD", "PULSES", "ROTATION" };

/** Refills a trainset cache when the trainset changed since it was filled. */
void refreshTrainsetCache (OstrelEngine& engine, std::atomic<std::shared_ptr<const juce::String>>& cachedFor,
                           juce::StringArray& list, bool styles)
{
    const auto trainset = engine.rhythmTrainset();
    if (*cachedFor.load() == trainset)
        return;

    cachedFor.exchange (std::make_shared<const juce::String> (trainset));
    list.clearQuick();
    juce::StringArray instruments, styleNames;
    if (engine.trainedModels.readRhythmModel && engine.trainedModels.readRhythmModel (trainset, instruments, styleNames))
        list = styles ? styleNames : instruments;
}
} // namespace

juce::String OstrelEngine::rhythmTrainset()
{
    auto* settings = globalSettings.getUserSettings();
    const auto code = settings != nullptr ? settings->getValue (ostrel::settings::rhythmTrainset.name, fallbackTrainset)
                                          : juce::String (fallbackTrainset);
    for (const auto* known : trainsetCodes)
        if (code == known)
            return code;
    return fallbackTrainset;
}

bool OstrelEngine::trainedModelCovers (const juce::String& code)
{
    if (code.isEmpty())
        return false;
    refreshTrainsetCache (*this, trainedInstrumentsTrainset, trainedInstruments, false);
    return trainedInstruments.contains (code);
}

const juce::StringArray& OstrelEngine::trainedRhythmStyles()
{
    refreshTrainsetCache (*this, trainedStylesTrainset, trainedStyles, true);
    if (trainedStyles.isEmpty())
        trainedStyles.add ("all");
    return trainedStyles;
}

bool OstrelEngine::rhythmSourceIsTrained()
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter ("RHYTHM:SOURCE"));
    return choice == nullptr || choice->getIndex() == 1;
}

//==============================================================================
juce::String OstrelEngine::describeDieTarget (const DieTarget& target)
{
    if (target.kind == 1)
        return "the automation lanes";
    if (target.kind == 0)
        return target.part == 1 ? "the rhythm pattern" : target.part == 2 ? "the chord progression" : "the melodic line";

    if (target.part == 1)
    {
        if (target.lane < 0 || target.lane > 3)
            return "a rhythm deviation lane";
        auto text = "the " + Utility::capitaliseFirst (RhythmTree::voiceLaneNames[(size_t) target.lane]) + " lane";
        if (target.voice >= 0)
            if (const auto name = rhythmVoiceLabel (target.voice); name.isNotEmpty())
                text += " on " + name;
        return text;
    }

    if (target.part == 2)
    {
        if (target.lane < 0 || target.lane > 5)
            return "a chord deviation lane";
        return "the " + chordDeviationLaneTitle (target.lane) + " lane";
    }

    auto name = target.lane >= 0 && target.lane < passLaneNames.displayNames.size() ? passLaneNames.displayNames[target.lane]
                                                                                     : juce::String();
    if (target.lane >= ostrel::numMelodicPassLanes && name.isNotEmpty())
    {
        // An automation lane bound to a named target is called by that name.
        const auto lane = ostrel::laneEdit::findAutomationLane (state, "automat" + juce::String (target.lane - ostrel::numMelodicPassLanes + 1));
        const auto own = lane["name"].toString();
        const int type = lane.getProperty ("type", 0);
        const int number = lane.getProperty ("number", -1);
        if (own.isNotEmpty() && ((type >= 4 && type <= 7) || (type != 0 && number >= 0)))
            name = own;
    }
    return name.isNotEmpty() ? "the " + name + " lane" : "a deviation lane";
}

juce::StringArray OstrelEngine::dieTargetParameterIds (const DieTarget& target)
{
    juce::StringArray candidates;
    if (target.kind != 2)
        return candidates;

    if (target.part == 2)
    {
        if (target.lane >= 0 && target.lane <= 5)
            for (const auto* word : passValueWords)
                candidates.add ("CHORD:" + juce::String (ostrel::chordLaneAspects[(size_t) target.lane]).toUpperCase() + ":" + word);
    }
    else if (target.part == 1)
    {
        if (target.lane >= 0 && target.lane <= 3 && target.voice >= 0 && target.voice <= RhythmTree::maxVoiceIndex)
            for (const auto* word : passValueWords)
                candidates.add (rhythmLaneParamId (target.voice, RhythmTree::voiceLaneNames[(size_t) target.lane], word));
    }
    else if (target.lane >= 0 && target.lane < ostrel::passLaneCount)
    {
        const auto prefix = juce::String (passLaneNames.laneIds[(size_t) target.lane]).toUpperCase() + ":";
        for (const auto* word : passValueWords)
            candidates.add (prefix + word);
        candidates.add (prefix + "SPLIT");
        candidates.add (prefix + "BASELINE");
    }

    juce::StringArray ids;
    for (const auto& id : candidates)
        if (apvts.getParameter (id) != nullptr)
            ids.add (id);
    return ids;
}

bool OstrelEngine::randomiseAutomationLane (int lane)
{
    if (lane < 1 || lane > ostrel::passLaneCount - ostrel::numMelodicPassLanes)
        return false;
    undoManager.beginNamedTransaction ("automation-randomise", {});
    randomiseLaneSteps ("automat" + juce::String (lane));
    return true;
}

bool OstrelEngine::diceMelodicLane (int lane)
{
    if (lane < 0 || lane >= ostrel::passLaneCount)
        return false;
    undoManager.beginNamedTransaction ("melodic-dice", {});
    const auto id = juce::String (passLaneNames.laneIds[(size_t) lane]).toLowerCase();
    const auto seed = (std::uint64_t) (randomDraw (RhythmTree::maxLaneSeed) + 1);
    if (! Service::MelodicEditing::syncLaneSteps (state, id, seed, &undoManager))
        return false;
    connectValues();
    return true;
}
