// The melodic grammar driver: runs the melodic grammar once and writes the line into one or both
// melodic sides, with the story and the report, as one named step; each written side is then kept
// as a phrase. Also the melodic generate entry, which picks the grammar or the trained model.
//
// Threads: message thread only. The audio thread keeps playing the published snapshot until the
// next tick publishes the new line.

#include "Ostrel.h"

#include "Service/Generation/TrainedParts.h"
#include "Service/State/DetachedEdit.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Utility/Log.h"

#include <cmath>

namespace melodicdriver
{
namespace Grammar = Service::MelodicGrammar;

const juce::Identifier grammarSeedId { "grammarSeed" };

constexpr int microPerStep = 384;
constexpr int microLowest = -192, microHighest = 191;

/** A fresh seed in 1 .. 2^30 - 1 from this thread's generator. */
std::uint64_t freshMelodicSeed()
{
    return 1 + (std::uint64_t) Service::threadRandom().nextInt (0x3FFFFFFF);
}

/** Sharps and the octave note / 12 - 2, so that 60 is "C3"; empty above 127. */
juce::String noteName (int note)
{
    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    if (note > 127)
        return {};
    const int pitchClass = ((note % 12) + 12) % 12;
    const int octave = (note - pitchClass) / 12 - 2;
    return juce::String (names[pitchClass]) + juce::String (octave);
}

juce::String storyOf (const Grammar::Report& report, const juce::String& role, const juce::String& flavour,
                      const juce::String& flavourName, std::uint64_t seed)
{
    juce::String story;
    story << (role == "lead" ? "Lead, " : "Bass, ");
    story << report.bars << (report.bars == 1 ? " bar of " : " bars of ") << report.barSteps << " steps";
    if (flavour.isNotEmpty())
        story << ", flavour " << flavourName;
    story << ", seed " << juce::String ((juce::int64) seed);
    story << ", register " << noteName (report.registerLo) << " to " << noteName (report.registerHi) << ".";
    story << ostrel::storyTail (report.draws, report.repairs, report.skipped);
    return story;
}

/** Melodic step i of a lane's trigs repeated cyclically over the melodic steps. */
std::vector<bool> cyclicHits (const std::vector<bool>& trigs, int steps)
{
    std::vector<bool> hits ((size_t) steps, false);
    if (trigs.empty())
        return hits;
    for (int i = 0; i < steps; ++i)
        hits[(size_t) i] = trigs[(size_t) i % trigs.size()];
    return hits;
}

/** The drums the line couples to: the density of the visible lanes and the hits of each role the
    style names by instrument code. Nothing without a rhythm part. */
Grammar::Drums drumsOf (const ostrel::GrammarRequest& request, const juce::var& document, int steps)
{
    Grammar::Drums drums;
    if (request.rhythmSteps <= 0 || request.rhythmLanes.empty())
        return drums;

    drums.present = true;
    drums.energy.assign ((size_t) steps, 0.0);
    for (const auto& lane : request.rhythmLanes)
    {
        if (lane.hidden || lane.trigs.empty())
            continue;
        const auto hits = cyclicHits (lane.trigs, steps);
        for (int i = 0; i < steps; ++i)
        {
            if (! hits[(size_t) i])
                continue;
            const int velocity = lane.velocities.empty() ? 1 : lane.velocities[(size_t) i % lane.velocities.size()];
            drums.energy[(size_t) i] += (double) juce::jlimit (1, 127, velocity) / 127.0;
        }
    }

    auto* roles = document["roles"].getDynamicObject();
    if (roles == nullptr)
        return drums;
    for (const auto& role : roles->getProperties())
    {
        if (! role.value.isObject())
            continue;
        const auto sequencer = role.value["sequencer"];
        if (sequencer.isString() && sequencer.toString() != "rhythm")
            continue;
        const auto* codes = role.value["instrument"].getArray();
        if (codes == nullptr)
            continue;

        const ostrel::GrammarRhythmLane* found = nullptr;
        for (const auto& code : *codes)
        {
            for (const auto& lane : request.rhythmLanes)
                if (! lane.hidden && code.isString() && lane.instrument == code.toString())
                {
                    found = &lane;
                    break;
                }
            if (found != nullptr)
                break;
        }
        if (found != nullptr)
            drums.hits[role.name.toString()] = cyclicHits (found->trigs, steps);
    }
    return drums;
}

juce::var arrayOf (const juce::StringArray& texts)
{
    return juce::var (juce::Array<juce::var> (texts.begin(), texts.size()));
}

juce::var reportOf (const Grammar::Report& report, const Grammar::Params& params, const juce::String& styleId,
                    const Grammar::Out& out)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("sequencer", "melodic");
    object->setProperty ("style", styleId);
    object->setProperty ("role", params.role);
    object->setProperty ("flavour", params.flavour);
    object->setProperty ("seed", (juce::int64) params.seed);
    object->setProperty ("steps", params.steps);
    object->setProperty ("bars", report.bars);
    object->setProperty ("barSteps", report.barSteps);
    object->setProperty ("registerLo", report.registerLo);
    object->setProperty ("registerHi", report.registerHi);
    object->setProperty ("repairs", report.repairs);
    if (report.section.isNotEmpty())
        object->setProperty ("section", report.section);
    object->setProperty ("articulated", report.articulated);
    object->setProperty ("microMean", report.microMean);
    object->setProperty ("microSpread", report.microSpread);
    object->setProperty ("coincidence", report.coincidence);
    object->setProperty ("thirdShare", report.thirdShare);
    object->setProperty ("attacks", report.attacks);
    if (report.motifBars > 0)
    {
        object->setProperty ("motifBars", report.motifBars);
        object->setProperty ("transforms", report.transforms);
    }
    object->setProperty ("gates", ostrel::gateReport (report.gates.cbegin(), report.gates.cend()));
    object->setProperty ("draws", arrayOf (report.draws));
    object->setProperty ("skipped", arrayOf (report.skipped));
    object->setProperty ("a", OstrelEngine::melodicSideStatistics (out.a));
    object->setProperty ("b", OstrelEngine::melodicSideStatistics (out.b));
    return juce::var (object);
}

/** Carries a step's remembered properties over and writes its notes, flags and micro timing. */
void writeSideSteps (OstrelEngine& engine, juce::ValueTree side, const std::vector<Grammar::Step>& line,
                     const std::vector<juce::NamedValueSet>& carried, int key, int registerLo, double stepMs,
                     juce::UndoManager* undo)
{
    if (line.empty())
        return;
    int running = juce::jlimit (0, 127, registerLo + (((key - registerLo) % 12) + 12) % 12);
    for (size_t i = 0; i < line.size(); ++i)
    {
        const auto& source = line[i];
        juce::ValueTree step (StateTree::ids::step);
        if (i < carried.size())
            for (const auto& property : carried[i])
                step.setProperty (property.name, property.value, nullptr);
        if (source.on)
            running = juce::jlimit (0, 127, source.pitch);
        step.setProperty ("key", running % 12, nullptr);
        step.setProperty ("octave", running / 12 - 2, nullptr);
        step.setProperty ("accent", source.on && source.accent ? 1 : 0, nullptr);
        step.setProperty ("slide", source.on && source.slide ? 1 : 0, nullptr);
        step.setProperty ("mute", source.on ? 0 : 1, nullptr);

        const bool attack = source.on && ! source.tie;
        if (attack && stepMs > 0.0 && std::isfinite (source.microWrittenMs))
        {
            const auto micro = (int) std::round (source.microWrittenMs / stepMs * microPerStep);
            if (micro != 0)
                step.setProperty ("micro", juce::jlimit (microLowest, microHighest, micro), nullptr);
        }
        side.appendChild (step, undo);
        if (attack)
            engine.writeTrigCondition (step, source.prob, source.cnd, source.ratA, source.ratB, source.ratNot);
        else
            engine.writeTrigCondition (step, 100, 0, 1, 1, false);
    }
}
} // namespace melodicdriver

juce::var OstrelEngine::melodicSideStatistics (const std::vector<Service::MelodicGrammar::Step>& side)
{
    int attacks = 0, rests = 0, ties = 0, slides = 0, accents = 0, approach = 0, anchored = 0;
    int lowest = 128, highest = -1;
    for (const auto& step : side)
    {
        if (! step.on)
        {
            ++rests;
            continue;
        }
        if (step.tie)
        {
            ++ties;
            continue;
        }
        ++attacks;
        slides += step.slide ? 1 : 0;
        accents += step.accent ? 1 : 0;
        approach += step.outsideKey ? 1 : 0;
        anchored += step.anchored ? 1 : 0;
        lowest = std::min (lowest, step.pitch);
        highest = std::max (highest, step.pitch);
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("steps", (int) side.size());
    object->setProperty ("attacks", attacks);
    object->setProperty ("rests", rests);
    object->setProperty ("ties", ties);
    object->setProperty ("slides", slides);
    object->setProperty ("accents", accents);
    object->setProperty ("approachNotes", approach);
    object->setProperty ("anchored", anchored);
    object->setProperty ("density", side.empty() ? 0.0 : (double) attacks / (double) side.size());
    if (attacks > 0)
    {
        object->setProperty ("lowest", lowest);
        object->setProperty ("highest", highest);
    }
    return juce::var (object);
}

bool OstrelEngine::generateMelodicGrammar (std::uint64_t seed, int steps, const juce::String& styleIdArgument,
                                           const juce::String& sideArgument)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    namespace Grammar = Service::MelodicGrammar;

    // 1. Style.
    const auto id = styleIdArgument.isNotEmpty() ? styleIdArgument : melodicStyleId();
    const auto document = styleLoader != nullptr ? styleLoader->document (id) : juce::var();
    if (document.getDynamicObject() == nullptr)
    {
        Utility::log ("%s", ("generateMelodicGrammar: no melodic style '" + id + "'").toRawUTF8());
        return false;
    }

    // 2. Role. The written-by marks wait for a run that writes: a refusal leaves nothing behind,
    // not even a mark that would join the user's previous undo step.
    const auto role = Grammar::pipelineRole (document);
    if (role.isEmpty())
    {
        Utility::log ("%s", ("generateMelodicGrammar: style '" + id + "' has no bass or lead pipeline").toRawUTF8());
        return false;
    }

    // 3. Sides; seed 0 with no side lets the melodic source choose.
    auto side = sideArgument;
    if (seed == 0 && side.isEmpty())
    {
        side = melodicSource();
        if (side == "none")
            side = {};
    }
    const bool writesPattern = side != "antiPattern";
    const bool writesAnti = side != "pattern";

    // 4. Seed: the argument, else a side's stored one, else a fresh one.
    if (seed == 0 && writesPattern)
        seed = (std::uint64_t) std::max<juce::int64> (0, (juce::int64) ostrel::melodicPatternTree (state, false)[melodicdriver::grammarSeedId]);
    if (seed == 0 && writesAnti)
        seed = (std::uint64_t) std::max<juce::int64> (0, (juce::int64) ostrel::melodicPatternTree (state, true)[melodicdriver::grammarSeedId]);
    if (seed == 0)
        seed = melodicdriver::freshMelodicSeed();

    // 5. Request and grammar input.
    Grammar::Params params;
    Grammar::Harmony harmony;
    Grammar::Drums drums;
    {
        GrammarRequest request;
        buildGrammarRequest (request);
        params.steps = juce::jlimit (1, Grammar::maximumSteps, steps);
        params.seed = seed;
        params.role = role;
        params.macros = request.melodicDials;
        params.flavour = styleLoader->flavourFor (id);
        params.section = request.melodicSection;
        harmony = request.harmony;
        drums = melodicdriver::drumsOf (request, document, params.steps);
    }

    // 6. The grammar. A failed run writes nothing at all.
    Grammar::Out out;
    Grammar::Report report;
    if (! Grammar::generate (document, params, harmony, drums, out, report))
    {
        Utility::log ("%s", ("generateMelodicGrammar: " + report.error).toRawUTF8());
        return false;
    }

    // 7. One named step under the pattern lock.
    const std::lock_guard<std::mutex> lock (patternLock);
    undoManager.beginNamedTransaction ("melodic-generate-algorithmic", id);
    auto* undo = &undoManager;
    state.setProperty (StateTree::ids::melodicWrittenByStyle, id, undo);
    state.setProperty (StateTree::ids::melodicWrittenByEngine, "style", undo);

    const double styleBpm = ostrel::styleTempo (document);
    const double tempo = styleBpm > 0.0 ? styleBpm : currentTempo.load();
    const double stepMs = 60000.0 / (std::max (tempo, 20.0) * 4.0);

    const auto story = melodicdriver::storyOf (report, role, params.flavour,
                                               styleLoader->flavourDisplayName (id, params.flavour), seed);
    const auto reportText = juce::JSON::toString (melodicdriver::reportOf (report, params, id, out), true, 15);
    const auto author = Service::authorStampFrom (globalSettings.getUserSettings());

    // Each side is rewritten out of the tree, so that its hundreds of child changes do not each
    // travel up to the root's listeners; the tree hears of one removal and one insertion.
    const auto writeSide = [&] (juce::ValueTree sideInTree, const std::vector<Grammar::Step>& line)
    {
        ostrel::editDetached (sideInTree, undo, [&] (juce::ValueTree& sideTree)
        {
            const auto carried = Service::clearSideForGeneration (sideTree, undo);
            sideTree.setProperty ("training", juce::String(), undo);
            sideTree.setProperty ("generated", Service::generatedStamp(), undo);
            sideTree.setProperty ("source", "grammar", undo);
            sideTree.setProperty ("style", id, undo);
            sideTree.setProperty (melodicdriver::grammarSeedId, (juce::int64) seed, undo);
            sideTree.setProperty ("grammarStory", story, undo);
            sideTree.setProperty ("grammarReport", reportText, undo);
            if (author.available)
            {
                sideTree.setProperty ("user", author.user, undo);
                sideTree.setProperty ("email", author.email, undo);
            }
            melodicdriver::writeSideSteps (*this, sideTree, line, carried, harmony.key, report.registerLo, stepMs, undo);
        });
    };

    if (writesPattern)
        writeSide (ostrel::getOrCreateMelodicPattern (state, undo), out.a);
    if (writesAnti)
        writeSide (ostrel::getOrCreateMelodicAntiPattern (state, undo), writesPattern ? out.b : out.a);

    Service::MelodicEditing::deriveMelodicRootKey (state, undo, 0);
    Service::MelodicEditing::deriveMelodicRootKey (state, undo, 1);
    // Each written side is kept as a phrase; a folder that cannot take them takes the whole
    // generation back, so that no side is left without its phrase.
    for (const int sideNumber : { 1, 2 })
    {
        if ((sideNumber == 1 && ! writesPattern) || (sideNumber == 2 && ! writesAnti))
            continue;
        if (storeGeneratedSide (sideNumber).isEmpty())
        {
            rollBackMelodicGeneration_ ("generateMelodicGrammar");
            return false;
        }
    }
    // A new length of side A sizes the pass lanes inside the generation's own step.
    fitPassLanes_();
    connectValues();
    commitGeneratedPhrases_();

    snapshotDirty.store (true);
    viewRefreshRequested.store (true);
    return true;
}

void OstrelEngine::generateMelodic (int modelIndex, int steps, const juce::String& side, float temperature)
{
    const auto source = choiceIndex ("MELODIC:SOURCE");
    if (source >= 0 && source != 1)
    {
        generateMelodicGrammar (melodicdriver::freshMelodicSeed(), steps, {}, side);
        return;
    }
    generateMelodicTrained (state, modelIndex, steps, side, temperature);
}
