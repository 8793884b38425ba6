// The rhythm grammar driver: runs the grammar once and writes its roles onto the 21 rhythm
#include "Utility/StateIdentifiers.h"
// voices, with the story and the report, as one named step.
//
// Threads: message thread only. The audio thread keeps playing the published snapshot until the
// next tick publishes the new pattern.

#include "Ostrel.h"

#include "Service/State/InstrumentCodes.h"
#include "Service/State/RhythmTree.h"
#include "Utility/InstrumentIndex.h"
#include "Utility/Log.h"

#include <cmath>

namespace
{
namespace Grammar = Service::RhythmGrammar;

const juce::Identifier rhythmWrittenByStyle { "rhythmWrittenByStyle" };
const juce::Identifier rhythmWrittenByEngine { "rhythmWrittenByEngine" };
using ostrel::stateIds::sourceProperty;
const juce::Identifier styleProperty { "style" };
const juce::Identifier grammarSeed { "grammarSeed" };
const juce::Identifier grammarBars { "grammarBars" };
const juce::Identifier grammarBarSteps { "grammarBarSteps" };
const juce::Identifier grammarSection { "grammarSection" };
const juce::Identifier grammarStory { "grammarStory" };
const juce::Identifier grammarReport { "grammarReport" };
const juce::Identifier generatedProperty { "generated" };

constexpr int microPerStep = 384;
constexpr int microLowest = -192, microHighest = 191;

/** A fresh seed in 1 .. 2^30 - 1 from this thread's generator. */
std::uint64_t freshSeed()
{
    thread_local juce::Random random;
    return 1 + (std::uint64_t) random.nextInt (0x3FFFFFFF);
}

/** The voice each active role plays on, or -1: first-choice codes first, earlier roles first. */
std::vector<int> assignVoices (const juce::ValueTree& rhythm, const std::vector<Grammar::Track>& tracks)
{
    std::vector<int> voiceOf (tracks.size(), -1);
    std::array<bool, RhythmTree::voiceCount> taken {};
    std::array<bool, RhythmTree::voiceCount> hidden {};
    std::array<juce::String, RhythmTree::voiceCount> codes;
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        hidden[(size_t) v] = RhythmTree::voiceHidden (rhythm, v);
        codes[(size_t) v] = RhythmTree::voiceInstrument (rhythm, v);
    }

    for (size_t r = 0; r < tracks.size(); ++r)
    {
        const auto& track = tracks[r];
        if (! track.placed || track.dropped)
            continue;
        for (const auto& code : track.instruments)
        {
            for (int v = 0; v < RhythmTree::voiceCount && voiceOf[r] < 0; ++v)
                if (! hidden[(size_t) v] && ! taken[(size_t) v] && codes[(size_t) v] == code)
                {
                    voiceOf[r] = v;
                    taken[(size_t) v] = true;
                }
            if (voiceOf[r] >= 0)
                break;
        }
    }
    return voiceOf;
}

/** The swing part of a step's micro offset, in steps: the playback's swing curve. */
double swingPart (int swing, bool sixteenthGrid, int step) noexcept
{
    if (swing == 50)
        return 0.0;
    const float f = swing < 25 ? -0.5f : 2.0f * (float) std::min (swing, 75) / 100.0f - 1.0f;
    if (sixteenthGrid)
        return (step % 2) == 1 ? (double) f : 0.0;
    return (step % 4) == 2 ? 2.0 * (double) f : 0.0;
}

juce::String storyOf (const Grammar::Report& report, const juce::String& flavour, const juce::String& flavourName,
                      std::uint64_t seed, const juce::StringArray& lanes, const juce::StringArray& noLane)
{
    juce::String story;
    if (report.section.isNotEmpty())
        story << "Section " << Service::StyleLoader::displayName (report.section) << ", ";
    story << report.bars << (report.bars == 1 ? " bar of " : " bars of ") << report.barSteps << " steps";
    if (flavour.isNotEmpty())
        story << ", flavour " << flavourName;
    story << ", seed " << juce::String ((juce::int64) seed) << ".";
    if (! lanes.isEmpty())
        story << " Lanes: " << ostrel::identifierWords (lanes.joinIntoString (", ")).replace (">", " on ") << ".";
    if (! noLane.isEmpty())
        story << " No lane for " << ostrel::identifierWords (noLane.joinIntoString (", ")) << ".";
    story << ostrel::storyTail (report.draws, report.repairs, report.skipped);
    return story;
}

juce::var roleReport (const Grammar::Track& track, int voice, const juce::String& lane, int steps)
{
    const int n = track.laneSteps >= 1 && track.laneSteps <= steps ? track.laneSteps : steps;
    int onsets = 0, onBeat = 0, offBeat = 0, sixteenths = 0, accents = 0, ghosts = 0, ratchets = 0;
    double microSum = 0.0, microSquares = 0.0;
    for (int s = 0; s < n; ++s)
    {
        if (track.trig[(size_t) s] == 0)
            continue;
        ++onsets;
        const int position = s % 4;
        onBeat += position == 0 ? 1 : 0;
        offBeat += position == 2 ? 1 : 0;
        sixteenths += (position == 1 || position == 3) ? 1 : 0;
        accents += track.accent[(size_t) s] != 0 ? 1 : 0;
        ghosts += track.probability[(size_t) s] < 100 ? 1 : 0;
        ratchets += track.ratchet[(size_t) s];
        const double micro = std::isfinite (track.microMs[(size_t) s]) ? track.microMs[(size_t) s] : 0.0;
        microSum += micro;
        microSquares += micro * micro;
    }
    const double mean = onsets > 0 ? microSum / onsets : 0.0;
    const double spread = onsets > 0 ? std::sqrt (std::max (0.0, microSquares / onsets - mean * mean)) : 0.0;

    auto* role = new juce::DynamicObject();
    role->setProperty ("role", track.name);
    role->setProperty ("lane", lane);
    role->setProperty ("placed", voice >= 0);
    role->setProperty ("skeleton", track.skeleton);
    role->setProperty ("steps", n);
    role->setProperty ("onsets", onsets);
    role->setProperty ("density", n > 0 ? (double) onsets / n : 0.0);
    role->setProperty ("onBeat", onBeat);
    role->setProperty ("offBeat", offBeat);
    role->setProperty ("sixteenths", sixteenths);
    role->setProperty ("syncopation", onsets > 0 ? (double) (sixteenths + offBeat) / onsets : 0.0);
    role->setProperty ("accents", accents);
    role->setProperty ("ghosts", ghosts);
    role->setProperty ("ratchets", ratchets);
    role->setProperty ("swing", track.swing);
    role->setProperty ("nudgeMs", track.nudgeMs);
    role->setProperty ("spreadMs", track.spreadMs);
    role->setProperty ("microMean", mean);
    role->setProperty ("microSpread", spread);
    if (track.timingGroup.isNotEmpty())
        role->setProperty ("timingGroup", track.timingGroup);
    return juce::var (role);
}

} // namespace

bool OstrelEngine::generateRhythmGrammar (std::uint64_t seed, int steps, const juce::String& styleIdArgument)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    // 1. Style.
    const auto id = styleIdArgument.isNotEmpty() ? styleIdArgument : rhythmStyleId();
    const auto document = styleLoader != nullptr ? styleLoader->document (id) : juce::var();
    if (document.getDynamicObject() == nullptr)
    {
        Utility::log ("generateRhythmGrammar: no rhythm style '%s'", id.toRawUTF8());
        return false;
    }

    // 2-3. Seed: the stored one, else a fresh one.
    auto rhythm = state.getChildWithName (ostrel::ids::rhythm);
    if (seed == 0 && rhythm.isValid())
        seed = (std::uint64_t) std::max<juce::int64> (0, (juce::int64) rhythm[grammarSeed]);
    if (seed == 0)
        seed = freshSeed();

    // 4. Request and grammar input.
    Grammar::Params params;
    {
        GrammarRequest request;
        buildGrammarRequest (request);
        params.steps = juce::jlimit (1, Grammar::maximumSteps, steps);
        params.seed = seed;
        params.dials = request.rhythmDials;
        params.flavour = styleLoader->flavourFor (id);
        params.fillCondition = request.fillCondition;
        params.section = request.rhythmSection;
    }
    std::vector<Grammar::Track> tracks;
    Grammar::Report report;
    report.barSteps = 16;
    report.bars = 1;

    // 5. The grammar. A failed run writes nothing at all: no transaction, no marks, no voice.
    if (! Grammar::generate (document, params, tracks, report))
    {
        Utility::log ("generateRhythmGrammar: %s", report.error.toRawUTF8());
        return false;
    }
    steps = params.steps;

    // 6. One named step under the pattern lock.
    const std::lock_guard<std::mutex> lock (patternLock);
    undoManager.beginNamedTransaction ("rhythm-generate-algorithmic", id);
    auto* undo = &undoManager;

    state.setProperty (rhythmWrittenByStyle, id, undo);
    state.setProperty (rhythmWrittenByEngine, "style", undo);
    rhythm = state.getChildWithName (ostrel::ids::rhythm);
    if (! rhythm.isValid())
    {
        rhythm = juce::ValueTree (ostrel::ids::rhythm);
        state.appendChild (rhythm, undo);
    }

    // 7. The voices of the chosen drum map, shaped to the step count.
    buildRhythmVoices (rhythm, steps);
    const auto laneNames = RhythmTree::standardLaneNames();
    RhythmTree::normaliseVoices (rhythm, steps, Utility::defaultVoiceNotes(), undo, &laneNames, &RhythmTree::defaultInstrumentCodes,
                                 rhythmLaneLengths_ (rhythm));

    // 8. Roles to voices.
    const auto voiceOf = assignVoices (rhythm, tracks);
    std::array<int, RhythmTree::voiceCount> roleOfVoice;
    roleOfVoice.fill (-1);
    for (size_t r = 0; r < tracks.size(); ++r)
        if (voiceOf[r] >= 0)
            roleOfVoice[(size_t) voiceOf[r]] = (int) r;

    // 9. Step length in milliseconds: a step is a sixteenth at the style's tempo.
    const double styleBpm = ostrel::styleTempo (document);
    const double tempo = styleBpm > 0.0 ? styleBpm : std::max (20.0, currentTempo.load());
    const double stepMs = 60000.0 / (tempo * 4.0);
    const bool sixteenthGrid = choiceIndex ("RHYTHM:SWING:GRID") == 1;

    // 10. Writing the voices.
    juce::StringArray lanes;
    int clamped = 0;
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        if (RhythmTree::voiceHidden (rhythm, v))
            continue;

        // Each step tree is found once: the step accessors by index walk the pattern.
        const auto stepTrees = RhythmTree::patternSteps (RhythmTree::findVoice (rhythm, v));
        const int roleIndex = roleOfVoice[(size_t) v];
        if (roleIndex < 0)
        {
            for (int s = 0; s < steps; ++s)
            {
                const auto step = s < (int) stepTrees.size() ? stepTrees[(size_t) s] : juce::ValueTree();
                RhythmTree::setStepTrig (step, false, undo);
                RhythmTree::setStepAccent (step, false, undo);
                RhythmTree::setStepRatchet (step, false, undo);
                RhythmTree::setStepCondition (step, 0, undo);
                RhythmTree::setStepNote (step, -1, undo);
                RhythmTree::setStepMicro (step, 0, undo);
            }
            RhythmTree::setVoiceSwing (rhythm, v, 0, undo);
            RhythmTree::setVoiceNudge (rhythm, v, 0, undo);
            continue;
        }

        const auto& role = tracks[(size_t) roleIndex];
        const int voiceNote = RhythmTree::voiceNote (rhythm, v);
        for (int s = 0; s < steps; ++s)
        {
            const auto i = (size_t) s;
            const auto step = s < (int) stepTrees.size() ? stepTrees[(size_t) s] : juce::ValueTree();
            const bool hit = role.trig[i] != 0;
            RhythmTree::setStepTrig (step, hit, undo);
            RhythmTree::setStepAccent (step, hit && role.accent[i] != 0, undo);
            RhythmTree::setStepRatchet (step, hit && role.ratchet[i] != 0, undo);
            const int condition = ! hit ? 0 : (role.fillMark[i] == 1 || role.fillMark[i] == 2 ? role.fillMark[i] : role.condition[i]);
            RhythmTree::setStepCondition (step, condition, undo);
            if (hit && role.ratioB[i] >= 2)
            {
                RhythmTree::setStepRatio (step, role.ratioA[i], role.ratioB[i], undo);
                RhythmTree::setStepRatioNot (step, role.ratioNot[i] != 0, undo);
            }
            else
            {
                RhythmTree::setStepRatio (step, 1, 1, undo);
                RhythmTree::setStepRatioNot (step, false, undo);
            }

            int note = -1;
            if (hit && role.noteCode[i].isNotEmpty())
                note = Utility::instrumentIndex (role.noteCode[i]);
            else if (hit && role.noteOffset[i] != 0)
                note = juce::jlimit (0, 127, voiceNote + role.noteOffset[i]);
            RhythmTree::setStepNote (step, note, undo);

            int micro = 0;
            if (hit)
            {
                RhythmTree::setStepVelocity (step, juce::jlimit (1, 127, role.velocity[i]), undo);
                RhythmTree::setStepProbability (step, juce::jlimit (1, 100, role.probability[i]), undo);

                const double timing = std::isfinite (role.microWrittenMs[i]) ? role.microWrittenMs[i] / stepMs : 0.0;
                const int raw = ostrel::roundHalfEvenToInt ((swingPart (role.swing, sixteenthGrid, s) + timing) * microPerStep);
                micro = juce::jlimit (microLowest, microHighest, raw);
                clamped += micro != raw ? 1 : 0;
            }
            RhythmTree::setStepMicro (step, micro, undo);
        }
        RhythmTree::setVoiceSteps (rhythm, v, role.laneSteps <= 0 ? 0 : std::min (role.laneSteps, steps), undo);
        RhythmTree::setVoiceGenSeed (rhythm, v, (std::int64_t) seed, undo);
        RhythmTree::setVoiceSwing (rhythm, v, 0, undo);
        RhythmTree::setVoiceNudge (rhythm, v, 0, undo);
        lanes.add (role.name + ">" + RhythmTree::voiceInstrument (rhythm, v));
    }

    // 11. Active roles that found no voice.
    juce::StringArray noLane;
    for (size_t r = 0; r < tracks.size(); ++r)
        if (tracks[r].placed && ! tracks[r].dropped && voiceOf[r] < 0)
            noLane.add (tracks[r].name);

    // 12. The roles' swing now lives in the micro offsets.
    setParameterValue ("RHYTHM:SWING", 50.0f);

    // 13. The part's own records.
    if (clamped > 0)
        Utility::log ("generateRhythmGrammar: %d micro offsets clamped to half a step (style %s)", clamped, id.toRawUTF8());
    // The channel, velocity ranges and note-map notes the trained generator gives its voices too,
    // so the two generators never move a drum to another note; a note the user chose stays.
    applyRhythmRouting (rhythm);
    rhythm.setProperty (sourceProperty, "grammar", undo);
    rhythm.setProperty (styleProperty, id, undo);
    rhythm.setProperty (grammarSeed, (juce::int64) seed, undo);
    rhythm.setProperty (grammarBars, report.bars, undo);
    rhythm.setProperty (grammarBarSteps, report.barSteps, undo);
    rhythm.setProperty (grammarSection, report.section, undo);

    // 14. Story.
    const auto flavour = params.flavour;
    rhythm.setProperty (grammarStory,
                        storyOf (report, flavour, styleLoader->flavourDisplayName (id, flavour), seed, lanes, noLane), undo);

    // 15. Report.
    auto* object = new juce::DynamicObject();
    object->setProperty ("sequencer", "rhythm");
    object->setProperty ("style", id);
    object->setProperty ("flavour", flavour);
    object->setProperty ("section", report.section);
    object->setProperty ("seed", (juce::int64) seed);
    object->setProperty ("steps", steps);
    object->setProperty ("bars", report.bars);
    object->setProperty ("barSteps", report.barSteps);
    object->setProperty ("repairs", report.repairs);
    object->setProperty ("gates", ostrel::gateReport (report.gates.cbegin(), report.gates.cend()));
    object->setProperty ("draws", juce::var (juce::Array<juce::var> (report.draws.begin(), report.draws.size())));
    object->setProperty ("skipped", juce::var (juce::Array<juce::var> (report.skipped.begin(), report.skipped.size())));
    juce::Array<juce::var> roles;
    int onsets = 0;
    for (size_t r = 0; r < tracks.size(); ++r)
    {
        if (! tracks[r].placed || tracks[r].dropped)
            continue;
        const int v = voiceOf[r];
        auto entry = roleReport (tracks[r], v, v >= 0 ? RhythmTree::voiceInstrument (rhythm, v) : juce::String(), steps);
        onsets += (int) entry["onsets"];
        roles.add (entry);
    }
    object->setProperty ("roles", roles);
    object->setProperty ("onsets", onsets);
    rhythm.setProperty (grammarReport, juce::JSON::toString (juce::var (object), true, 15), undo);

    // 16. Finish: rebind what the real-time code reads and let the next tick publish it.
    rhythm.setProperty (generatedProperty, juce::String (juce::Time::currentTimeMillis()), undo);
    // Lanes that follow a voice take its new length inside this step, not in a later rebind.
    fitLanesFollowingParts_();
    connectRhythm();
    refreshRouting();
    snapshotDirty.store (true);
    viewRefreshRequested.store (true);
    return true;
}
