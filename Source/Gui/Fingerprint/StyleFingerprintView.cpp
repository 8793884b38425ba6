#include "Gui/Fingerprint/StyleFingerprintView.h"

#include "BinaryData.h"
#include "Gui/ComponentProperties.h"
#include "Gui/EditorServices.h"
#include "Gui/Overlays/FileDialog.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Ostrel.h"
#include "Service/Bindings/ChordBindings.h"
#include "Service/Generation/ChordHarmony.h"
#include "Service/Generation/CharacterModel.h"
#include "Service/Grammar/MelodicGrammar.h"
#include "Service/Grammar/RhythmGrammar.h"
#include "Service/State/ChordPattern.h"
#include "Service/State/CopyPaste.h"
#include "Service/State/RhythmTree.h"
#include "Service/Style/StyleLoader.h"
#include "Style/Menus.h"
#include "Utility/Log.h"
#include "Utility/SafeFileWrite.h"

#include <cmath>
#include <optional>

namespace Gui
{
namespace fingerprintview
{
const char* const rhythmDials[8] { "density", "syncopation", "surface", "accent", "looseness", "polymeter", "mutation", "fill" };
const char* const melodicDials[8] { "density", "syncopation", "range", "motion", "repetition", "surprise", "coupling", "glide" };
const char* const chordDials[8] { "FLOW", "SURPRISE", "RICHNESS", "SPARSENESS", "SUSPENSION", "SMOOTHNESS", "NATURAL", "REGISTER" };
const int sweepSeeds[4] { 16, 32, 48, 96 };

/** What the context menu offers for one part: its figure families and its colour choices. */
struct PartMenu
{
    std::vector<const char*> figures;
    int fullMask;
    const char* colourMenu;
    std::vector<std::pair<const char*, int>> hues;
};

const PartMenu& partMenu (int part)
{
    static const PartMenu rhythmMenu { { "Beat blocks", "Horizon", "Triangles", "Gap arcs", "Waves", "Discs", "Loose impulses",
                                         "Polymeter rings", "The surprise" },
                                       511,
                                       "Triangle colour",
                                       { { "swing depth", 1 }, { "ghost share", 4 }, { "spine share", 3 }, { "velocity spread", 5 },
                                         { "uncertainty", 6 }, { "density", 9 } } };
    static const PartMenu chordMenu { { "Wheel rings", "Root moves", "Root discs", "Extension arcs", "Ribbon", "Top voice",
                                        "Substitutions", "The surprise" },
                                      255,
                                      "Ribbon colour",
                                      { { "each chord's own", 0 }, { "brightness", 1 }, { "extension", 4 }, { "vamp", 2 },
                                        { "substitution", 3 }, { "voice travel", 5 }, { "cadence reach", 8 } } };
    static const PartMenu melodicMenu { { "Field rails", "The cloud", "Phrase B", "The thread", "Attacks", "Drum tether",
                                          "The surprise" },
                                        127,
                                        "Rail colour",
                                        { { "neutral", 0 }, { "motion", 2 }, { "tension", 5 }, { "density", 1 }, { "variation", 4 },
                                          { "coupling", 7 }, { "indecision", 9 } } };
    return part == 1 ? chordMenu : (part == 2 ? melodicMenu : rhythmMenu);
}

/** The running cook: stops between seeds once the pool asks its job to. */
template <typename Request>
class CookJob : public juce::ThreadPoolJob
{
public:
    using Cook = StyleFingerprintView::CookResult (*) (const Request&, const std::function<bool()>&);

    CookJob (Request r, Cook c) : juce::ThreadPoolJob ("fingerprint"), request (std::move (r)), cook (c) {}

    JobStatus runJob() override
    {
        auto result = cook (request, [this] { return shouldExit(); });
        if (shouldExit())
            return jobHasFinished;
        juce::MessageManager::callAsync ([view = request.view, alive = request.alive, result = std::move (result)]() mutable
        {
            if (auto token = alive.lock())
                view->adoptCookResult (result);
        });
        return jobHasFinished;
    }

private:
    Request request;
    Cook cook;
};

/** The frame every job starts from: what the request says of itself, and the job's part. */
template <typename Request>
StyleFingerprintView::CookResult freshResult (const Request& request, int part)
{
    StyleFingerprintView::CookResult result;
    result.cookKey = request.cookKey;
    result.styleLabel = request.styleLabel;
    result.generation = request.generation;
    result.capped = request.capped;
    result.part = part;
    return result;
}

/** A dial's effective value rounded half to even, or nothing when the plug-in has no such dial. */
std::optional<int> dialValue (OstrelEngine& engine, const juce::String& id)
{
    auto* parameter = engine.apvts.getParameter (id);
    if (parameter == nullptr)
        return std::nullopt;
    const auto plain = parameter->convertFrom0to1 (parameter->getValue());
    return fingerprint::roundEven (engine.effectiveParameter (id.toRawUTF8(), plain));
}
} // namespace fingerprintview

StyleFingerprintView::StyleFingerprintView (OstrelEngine& e) : engine (e)
{
    setTitle ("Abstract Impression");
    if (auto* settings = engine.globalSettings.getUserSettings())
    {
        rhythmOptions.figureMask = juce::jlimit (1, 511, settings->getIntValue ("fingerprint/figures", 511));
        rhythmOptions.triangleHue = juce::jlimit (0, 11, settings->getIntValue ("fingerprint/triangle-hue", 1));
        chordOptions.figureMask = juce::jlimit (1, 255, settings->getIntValue ("fingerprint/chord-figures", 255));
        chordOptions.ribbonHue = juce::jlimit (0, 8, settings->getIntValue ("fingerprint/chord-ribbon-hue", 0));
        seedCount = juce::jlimit (8, 256, settings->getIntValue ("fingerprint/seeds", 32));
    }
    statusText = "no style";
}

StyleFingerprintView::~StyleFingerprintView()
{
    if (watchedChordPattern.isValid())
        watchedChordPattern.removeListener (this);
    if (watchedRhythm.isValid())
        watchedRhythm.removeListener (this);
    // A running cook sees the stop request between two seeds, so this returns at once.
    pool.removeAllJobs (true, 4000);
    aliveToken.reset();
}

//==============================================================================
juce::String StyleFingerprintView::documentHash (const juce::String& id)
{
    // Serialising the document every tick is the costly part of the key: it is hashed once per
    // library revision and style.
    auto& loader = *engine.styleLoader;
    const auto revision = loader.getRevision();
    if (revision == hashedRevision && id == hashedId)
        return hashedText;
    juce::var document;
    {
        const juce::ScopedReadLock lock (loader.getLock());
        if (const auto* entry = loader.find (id))
            document = entry->effective.isObject() ? entry->effective : entry->document;
    }
    hashedText = document.isObject() ? juce::String (juce::JSON::toString (document, true).hashCode64()) : juce::String ("-");
    hashedRevision = revision;
    hashedId = id;
    return hashedText;
}

juce::String StyleFingerprintView::cookKey()
{
    const auto dial = [this] (const juce::String& id) -> juce::String
    {
        const auto value = fingerprintview::dialValue (engine, id);
        return value ? "|" + juce::String (*value) : juce::String();
    };
    juce::String key;
    if (part == 1)
    {
        if (engine.chordTrainedAvailable())
            return {};
        key << "chord|" << engine.chordGenreIndex;
        for (auto* name : fingerprintview::chordDials)
            key << dial ("CHORD:GEN:" + juce::String (name));
        key << "|" << seedCount;
        return key;
    }
    const bool rhythmPart = part == 0;
    const auto id = rhythmPart ? engine.rhythmStyleId() : engine.melodicStyleId();
    if (id.isEmpty() || (rhythmPart ? engine.rhythmSourceIsTrained() : engine.melodicSourceIsTrained()))
        return {};
    key << (rhythmPart ? "rhythm|" : "melodic|") << id << "|" << engine.styleLoader->flavourFor (id) << "|" << documentHash (id);
    for (auto* name : rhythmPart ? fingerprintview::rhythmDials : fingerprintview::melodicDials)
        key << dial ((rhythmPart ? "RHYTHM:GEN:" : "MELODIC:GEN:") + juce::String (name).toUpperCase());
    if (rhythmPart)
    {
        const auto* settings = engine.globalSettings.getUserSettings();
        key << "|" << (settings != nullptr && settings->getBoolValue ("generator/rhythm-fill-condition", false) ? "f" : "-");
        key << "|" << seedCount;
        const auto steps = RhythmTree::numSteps (engine.rhythmTree());
        key << "|" << (steps > 0 ? steps : engine.generatorSteps);
        return key;
    }
    // The line leans on the chords and the drums: any change in either cooks it again.
    const auto pattern = engine.state.getChildWithName ("melodic").getChildWithName ("pattern");
    key << "|" << (pattern.isValid() ? pattern.getNumChildren() : 0) << "|" << (juce::int64) treeRevision.load() << "|" << seedCount;
    return key;
}

void StyleFingerprintView::refreshFromEngine()
{
    const auto chordPattern = engine.state.getChildWithName ("chord").getChildWithName ("pattern");
    const auto rhythmChild = engine.state.getChildWithName ("rhythm");
    for (auto [found, watched] : { std::pair { chordPattern, &watchedChordPattern }, std::pair { rhythmChild, &watchedRhythm } })
        if (found != *watched)
        {
            if (watched->isValid())
                watched->removeListener (this);
            *watched = found;
            if (watched->isValid())
                watched->addListener (this);
            ++treeRevision;
        }

    const auto shown = engine.chordViewShown ? 1 : (engine.rhythmViewShown ? 0 : 2);
    if (shown != part)
    {
        part = shown;
        figures.clear();
        cookedKey = {};
        pendingKey = {};
        settleTicks = 0;
        repaint();
    }

    const auto key = cookKey();
    if (key.isNotEmpty())
    {
        if (key == cookedKey)
        {
            pendingKey = {};
            settleTicks = 0;
        }
        else if (key == pendingKey)
        {
            if (settleTicks++ >= 6)
            {
                settleTicks = 0;
                startCook (false);
            }
        }
        else
        {
            pendingKey = key;
            settleTicks = 0;
            startCook (true);
        }
        return;
    }

    // Each part names its own missing style; a melodic part without a style is not "Trained".
    juce::String reason;
    if (part == 1)
        reason = "source is Trained";
    else if (part == 2)
        reason = engine.melodicStyleId().isEmpty() ? "no melodic style" : "source is Trained";
    else
        reason = engine.rhythmStyleId().isEmpty() ? "no rhythm style" : "source is Trained";
    if (! figures.empty() || statusText != reason)
    {
        figures.clear();
        rhythm = {};
        chord = {};
        cookedKey = {};
        statusText = reason;
        repaint();
    }
    pendingKey = {};
}

void StyleFingerprintView::startCook (bool quick)
{
    const auto key = pendingKey;
    if (key.isEmpty())
        return;
    // The chord walk is cheap: its first picture already has every seed.
    const auto n = quick && part != 1 ? juce::jmin (seedCount, 32) : seedCount;
    const bool capped = n < seedCount;
    if (key == cookingKey && capped == cookingCapped)
        return;
    if (! quick && key == cookedKey)
        return;

    // A newer request supersedes whatever is in flight, even one that finds no style to cook.
    const int requestGeneration = ++generation;
    const auto begin = [this, &key, capped, requestGeneration] (auto& request)
    {
        request.view = this;
        request.alive = aliveToken;
        request.generation = requestGeneration;
        request.cookKey = key;
        request.capped = capped;
        request.viewWidth = viewWidth;
        request.viewHeight = viewHeight;
        cooking = true;
        cookingKey = key;
        cookingCapped = capped;
    };
    const auto readDials = [this] (const char* prefix, const char* const* names, std::map<juce::String, int>& dials)
    {
        for (int i = 0; i < 8; ++i)
            if (const auto value = fingerprintview::dialValue (engine, prefix + juce::String (names[i]).toUpperCase()))
                dials[names[i]] = juce::jlimit (0, 100, *value);
    };
    const auto noStyle = [this] (const char* text)
    {
        // The superseded cook's result will be dropped: the view is not cooking any more.
        cooking = false;
        cookingKey = {};
        statusText = text;
        figures.clear();
        repaint();
    };

    if (part == 1)
    {
        ChordCookRequest request;
        engine.readChordGeneratorDials (request.generator, request.tables);
        // The walk gets its own copies of every table, the built-in ones where the genre names none.
        const auto own = [] (const double* from, double* to, size_t count, const double* builtIn)
        { std::copy (from != nullptr ? from : builtIn, (from != nullptr ? from : builtIn) + count, to); };
        auto& t = request.tables;
        const auto& g = request.generator;
        own (g.roleWalk, t.roleWalk, 9, Service::ChordWalkTables::roleWalk);
        own (g.substitution, t.substitution, 4, Service::ChordWalkTables::substitution);
        own (g.density, t.density, 17, Service::ChordWalkTables::density);
        own (g.voiceLeading, t.voiceLeading, 4, Service::ChordWalkTables::voiceLeading);
        own (g.degreeWeights, t.degreeWeights, 12, Service::ChordWalkTables::degreeWeights);
        const auto& names = Service::chordModelNames();
        request.styleLabel = engine.chordGenreIndex >= 0 && engine.chordGenreIndex < juce::jmin (12, names.size())
                                 ? names[engine.chordGenreIndex] : juce::String();
        request.steps = juce::jlimit (4, 128, ostrel::chordStepCount (engine.state));
        request.seeds = n;
        request.seedBase = 1;
        request.representativeSeed = OstrelEngine::chordGenSeed (engine.state);
        request.options = chordOptions;
        begin (request);
        pool.addJob (new fingerprintview::CookJob<ChordCookRequest> (std::move (request), &StyleFingerprintView::cookChord), true);
        return;
    }

    auto& loader = *engine.styleLoader;
    if (part == 2)
    {
        const auto id = engine.melodicStyleId();
        // The job gets its own deep copy: the library may reload its documents while it runs.
        const auto style = loader.document (id).clone();
        if (! style.isObject())
            return noStyle ("no melodic style");
        MelodicCookRequest request;
        request.style = style;
        const auto pattern = engine.state.getChildWithName ("melodic").getChildWithName ("pattern");
        request.steps = pattern.isValid() && pattern.getNumChildren() > 0 ? juce::jlimit (4, 128, pattern.getNumChildren()) : 16;
        request.seeds = n;
        request.seedBase = 1;
        request.representativeSeed = pattern.isValid() ? (juce::int64) pattern.getProperty ("grammarSeed", 0) : 0;
        request.flavour = loader.flavourFor (id);
        readDials ("MELODIC:GEN:", fingerprintview::melodicDials, request.dials);
        request.harmony = melodicHarmony (request.steps);
        request.drums = melodicDrums (style, request.steps);
        request.styleLabel = id;
        request.options = melodicOptions;
        begin (request);
        pool.addJob (new fingerprintview::CookJob<MelodicCookRequest> (std::move (request), &StyleFingerprintView::cookMelodic), true);
        return;
    }

    const auto id = engine.rhythmStyleId();
    const auto style = loader.document (id).clone();
    if (! style.isObject())
        return noStyle ("no rhythm style");
    RhythmCookRequest request;
    request.style = style;
    const auto rhythmTree = engine.rhythmTree();
    const auto treeSteps = RhythmTree::numSteps (rhythmTree);
    request.steps = juce::jlimit (4, 128, treeSteps > 0 ? treeSteps : engine.generatorSteps);
    request.seeds = n;
    request.seedBase = 1;
    request.representativeSeed = (juce::int64) rhythmTree.getProperty ("grammarSeed", 0);
    request.flavour = loader.flavourFor (id);
    if (const auto* settings = engine.globalSettings.getUserSettings())
        request.fillCondition = settings->getBoolValue ("generator/rhythm-fill-condition", false);
    readDials ("RHYTHM:GEN:", fingerprintview::rhythmDials, request.dials);
    request.styleLabel = id;
    request.options = rhythmOptions;
    begin (request);
    pool.addJob (new fingerprintview::CookJob<RhythmCookRequest> (std::move (request), &StyleFingerprintView::cookRhythm), true);
}

Service::MelodicGrammar::Harmony StyleFingerprintView::melodicHarmony (int steps)
{
    Service::MelodicGrammar::Harmony harmony;
    const int count = juce::jlimit (1, 128, steps);
    if (engine.chordBindings != nullptr)
    {
        int key = 0, scaleIndex = 0;
        const auto modeValue = fingerprintview::dialValue (engine, "SCALE:MODE").value_or (0);
        const auto notes = engine.chordBindings->currentScaleNotes (modeValue, key, scaleIndex);
        harmony.key = ((key % 12) + 12) % 12;
        std::array<bool, 12> seen {};
        for (int i = 0; i < notes.count && i < (int) notes.pitchClasses.size(); ++i)
            seen[(size_t) (((notes.pitchClasses[(size_t) i] % 12) + 12) % 12)] = true;
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            if (seen[(size_t) pitchClass])
                harmony.scale[(size_t) harmony.scaleSize++] = (std::uint8_t) pitchClass;
    }
    ostrel::readChordHarmony (engine.state, harmony, count);
    return harmony;
}

Service::MelodicGrammar::Drums StyleFingerprintView::melodicDrums (const juce::var& style, int steps)
{
    Service::MelodicGrammar::Drums drums;
    const auto rhythmTree = engine.rhythmTree();
    const int S = RhythmTree::numSteps (rhythmTree);
    if (! rhythmTree.isValid() || S <= 0)
        return drums;
    drums.present = true;
    drums.energy.assign ((size_t) steps, 0.0);
    std::array<std::vector<bool>, RhythmTree::voiceCount> hits;
    std::array<bool, RhythmTree::voiceCount> visible {};
    const auto voices = RhythmTree::voicesByIndex (rhythmTree);
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        if (RhythmTree::voiceHidden (rhythmTree, v))
            continue;
        visible[(size_t) v] = true;
        const int own = RhythmTree::voiceSteps (rhythmTree, v);
        const int L = own != 0 && own <= S ? own : S;
        const auto patternSteps = RhythmTree::patternSteps (voices[(size_t) v]);
        auto& bits = hits[(size_t) v];
        bits.assign ((size_t) steps, false);
        for (int i = 0; i < steps; ++i)
        {
            const int at = i % juce::jmax (L, 1);
            const auto step = at < (int) patternSteps.size() ? patternSteps[(size_t) at] : juce::ValueTree();
            if (! RhythmTree::stepTrig (step))
                continue;
            bits[(size_t) i] = true;
            drums.energy[(size_t) i] += juce::jmax (RhythmTree::stepVelocity (step), 1) / 127.0;
        }
    }
    const auto* roles = fingerprint::findProperty (style, "roles");
    if (roles == nullptr || roles->getDynamicObject() == nullptr)
        return drums;
    for (const auto& property : roles->getDynamicObject()->getProperties())
    {
        const auto* instruments = fingerprint::findProperty (property.value, "instrument");
        const auto* sequencer = fingerprint::findProperty (property.value, "sequencer");
        if (instruments == nullptr || ! instruments->isArray() || sequencer == nullptr || ! sequencer->isString()
            || sequencer->toString() != "rhythm")
            continue;
        bool found = false;
        for (const auto& code : *instruments->getArray())
        {
            for (int v = 0; v < RhythmTree::voiceCount && ! found; ++v)
                if (visible[(size_t) v] && RhythmTree::voiceInstrument (rhythmTree, v) == code.toString())
                {
                    drums.hits[property.name.toString()] = hits[(size_t) v];
                    found = true;
                }
            if (found)
                break;
        }
    }
    return drums;
}

StyleFingerprintView::CookResult StyleFingerprintView::cookRhythm (const RhythmCookRequest& request,
                                                                   const std::function<bool()>& stop)
{
    auto result = fingerprintview::freshResult (request, 0);

    const auto steps = juce::jlimit (1, 128, request.steps);
    const auto runner = [&request, steps] (std::uint64_t seed, fingerprint::RhythmRun& run)
    {
        Service::RhythmGrammar::Params params;
        params.steps = steps;
        params.seed = seed;
        params.dials = request.dials;
        params.flavour = request.flavour;
        params.fillCondition = request.fillCondition;
        std::vector<Service::RhythmGrammar::Track> tracks;
        Service::RhythmGrammar::Report report;
        if (! Service::RhythmGrammar::generate (request.style, params, tracks, report))
        {
            run.error = report.error;
            return false;
        }
        run.barSteps = report.barSteps;
        run.bars = report.bars;
        run.repairs = report.repairs;
        for (const auto& track : tracks)
        {
            fingerprint::RhythmRun::Lane lane;
            lane.name = track.name;
            lane.timingGroup = track.timingGroup;
            lane.skeleton = track.skeleton;
            lane.active = track.placed;
            lane.dropped = track.dropped;
            lane.cycleLength = track.laneSteps;
            lane.swing = track.swing;
            lane.nudgeMs = track.nudgeMs;
            lane.spreadMs = track.spreadMs;
            for (int k = 0; k < steps; ++k)
            {
                lane.trig.push_back (track.trig[(size_t) k] != 0);
                lane.accent.push_back (track.accent[(size_t) k] != 0);
                lane.ratchet.push_back (track.ratchet[(size_t) k] != 0);
                lane.probability.push_back (track.probability[(size_t) k]);
                lane.velocity.push_back (track.velocity[(size_t) k]);
                lane.micro.push_back (track.microMs[(size_t) k]);
            }
            run.lanes.push_back (std::move (lane));
        }
        return true;
    };

    result.rhythm = fingerprint::measureRhythm (request.style, steps, request.seeds, request.seedBase,
                                                request.representativeSeed, runner, stop);
    if (result.rhythm.error.isEmpty())
    {
        result.figures = fingerprint::rhythmFigures (result.rhythm, request.options, request.viewWidth, request.viewHeight);
        result.caption = fingerprint::rhythmCaption (result.rhythm, fingerprint::rhythmFeatures (result.rhythm));
    }
    return result;
}

StyleFingerprintView::CookResult StyleFingerprintView::cookChord (const ChordCookRequest& request,
                                                                  const std::function<bool()>& stop)
{
    auto result = fingerprintview::freshResult (request, 1);

    const auto steps = juce::jlimit (1, 128, request.steps);
    auto params = request.generator;
    request.tables.applyTo (params);
    params.slotCount = steps;
    const auto walk = [&params] (std::uint64_t seed, Service::ChordWalkSlot* out)
    {
        params.seed = seed;
        return Service::walkChordProgression (params, Service::ChordBindings::scaleMaps_, out, nullptr, nullptr);
    };
    result.chord = fingerprint::measureChord (steps, request.seeds, request.seedBase, request.representativeSeed,
                                              (int) params.key, (int) params.scale, request.styleLabel, walk, stop);
    if (result.chord.error.isEmpty())
    {
        result.figures = fingerprint::chordFigures (result.chord, request.options, request.viewWidth, request.viewHeight);
        result.caption = fingerprint::chordCaption (result.chord, fingerprint::chordFeatures (result.chord));
    }
    return result;
}

StyleFingerprintView::CookResult StyleFingerprintView::cookMelodic (const MelodicCookRequest& request,
                                                                    const std::function<bool()>& stop)
{
    auto result = fingerprintview::freshResult (request, 2);

    Service::MelodicGrammar::Params params;
    params.steps = juce::jlimit (1, 128, request.steps);
    params.role = Service::MelodicGrammar::hasPipeline (request.style, request.role)
                      ? request.role : Service::MelodicGrammar::pipelineRole (request.style);
    params.flavour = request.flavour;
    params.macros = request.dials;
    const auto run = [&] (std::uint64_t seed, Service::MelodicGrammar::Out& out, Service::MelodicGrammar::Report& report)
    {
        params.seed = seed;
        return Service::MelodicGrammar::generate (request.style, params, request.harmony, request.drums, out, report);
    };
    result.melodic = fingerprint::measureMelodic (request.style, params.steps, request.seeds, request.seedBase,
                                                  request.representativeSeed, request.harmony, request.drums.hits, run, stop);
    if (result.melodic.error.isEmpty())
    {
        result.figures = fingerprint::melodicFigures (result.melodic, request.options, request.viewWidth, request.viewHeight);
        result.caption = fingerprint::melodicCaption (result.melodic, fingerprint::melodicFeatures (result.melodic));
    }
    return result;
}

void StyleFingerprintView::adoptCookResult (CookResult& result)
{
    if (result.generation != generation)
        return;
    cooking = false;
    cookingKey = {};
    if (result.part != part)
        return;
    rhythm = std::move (result.rhythm);
    chord = std::move (result.chord);
    melodic = std::move (result.melodic);
    figures = std::move (result.figures);
    styleLabel = result.styleLabel;
    const auto error = part == 1 ? chord.error : (part == 2 ? melodic.error : rhythm.error);
    if (! result.capped)
    {
        cookedKey = result.cookKey;
        if (pendingKey == cookedKey)
            pendingKey = {};
        setTooltip ("Abstract Impression\nWhat this style does, drawn from the generator itself; context menu to save it as SVG.");
        const auto lines = juce::StringArray::fromLines (error.isNotEmpty() ? error : result.caption);
        Gui::setHolds (*this, lines);
    }
    statusText = error;
    repaint();
}

void StyleFingerprintView::rebuildFigures()
{
    if (part == 0 && ! rhythm.roles.empty())
        figures = fingerprint::rhythmFigures (rhythm, rhythmOptions, viewWidth, viewHeight);
    else if (part == 1 && ! chord.slots.empty())
        figures = fingerprint::chordFigures (chord, chordOptions, viewWidth, viewHeight);
    else if (part == 2 && ! melodic.notes.empty())
        figures = fingerprint::melodicFigures (melodic, melodicOptions, viewWidth, viewHeight);
    else
        figures.clear();
}

void StyleFingerprintView::forgetCookedKey()
{
    cookedKey = {};
    pendingKey = {};
    settleTicks = 0;
}

void StyleFingerprintView::resized()
{
    viewWidth = (float) juce::jmax (1, getWidth());
    viewHeight = (float) juce::jmax (1, getHeight());
    rebuildFigures();
}

//==============================================================================
void StyleFingerprintView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff181818));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    if (figures.empty())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
        g.setFont (juce::Font (11.0f));
        g.drawFittedText (cooking ? juce::String ("cooking") : statusText, getLocalBounds(), juce::Justification::centred, 2);
        return;
    }
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (getLocalBounds());
    for (const auto& f : figures)
    {
        const auto rgb = fingerprint::figureColour (f.colour);
        const auto alpha = f.opacity <= 0.0f ? 0 : (f.opacity >= 1.0f ? 255 : fingerprint::roundEven (f.opacity * 255.0));
        g.setColour (juce::Colour ((juce::uint8) (rgb & 0xff), (juce::uint8) ((rgb >> 8) & 0xff),
                                   (juce::uint8) ((rgb >> 16) & 0xff), (juce::uint8) alpha));
        const juce::PathStrokeType stroke (f.strokeWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded);
        if (f.kind == fingerprint::Figure::polylineKind || f.kind == fingerprint::Figure::pathKind)
        {
            juce::Path path;
            bool drawn = false;
            if (f.kind == fingerprint::Figure::polylineKind)
            {
                if (f.points.size() < 2)
                    continue;
                path.startNewSubPath (f.points[0]);
                for (size_t i = 1; i < f.points.size(); ++i)
                    path.lineTo (f.points[i]);
                if (f.closed && f.points.size() >= 3)
                    path.closeSubPath();
                drawn = true;
            }
            else
                for (const auto& s : f.segments)
                {
                    if (s.op == fingerprint::PathSegment::moveTo)
                        path.startNewSubPath (s.x1, s.y1);
                    else if (s.op == fingerprint::PathSegment::lineTo)
                    {
                        path.lineTo (s.x1, s.y1);
                        drawn = true;
                    }
                    else if (s.op == fingerprint::PathSegment::cubicTo)
                    {
                        path.cubicTo (s.x1, s.y1, s.x2, s.y2, s.x3, s.y3);
                        drawn = true;
                    }
                }
            if (! drawn)
                continue;
            if (f.filled)
                g.fillPath (path);
            else
                g.strokePath (path, stroke);
        }
        else if (f.kind == fingerprint::Figure::circleKind)
        {
            const juce::Rectangle<float> r (f.circle[0] - f.circle[2], f.circle[1] - f.circle[2], 2 * f.circle[2], 2 * f.circle[2]);
            f.filled ? g.fillEllipse (r) : g.drawEllipse (r, f.strokeWidth);
        }
        else if (f.kind == fingerprint::Figure::rectKind)
        {
            const juce::Rectangle<float> r (f.rect[0], f.rect[1], f.rect[2], f.rect[3]);
            f.filled ? g.fillRect (r) : g.drawRect (r, f.strokeWidth);
        }
    }
}

juce::String StyleFingerprintView::buildSvgText (int scale)
{
    if (figures.empty())
        return {};
    fingerprint::Caption caption;
    int size = 0;
    if (const char* logo = BinaryData::getNamedResource ("ostrel_svg", size); logo != nullptr && size > 0)
    {
        const juce::String text (juce::CharPointer_UTF8 (logo), (size_t) size);
        const auto start = text.indexOf ("<path");
        if (start >= 0)
        {
            const auto tag = text.substring (start, text.indexOfChar (start, '>') + 1);
            const auto d = tag.indexOf ("d=\"");
            if (d >= 0)
                caption.glyphPath = tag.substring (d + 3).upToFirstOccurrenceOf ("\"", false, false);
        }
        const auto box = fingerprint::pathDataBounds (caption.glyphPath);
        if (! box.isEmpty())
        {
            caption.glyphX = box.getX();
            caption.glyphY = box.getY();
            caption.glyphWidth = box.getWidth();
            caption.glyphHeight = box.getHeight();
        }
    }
    auto& loader = *engine.styleLoader;
    if (styleLabel.isNotEmpty())
        caption.subtitle = Service::StyleLoader::displayName (styleLabel);
    if (part == 1)
    {
        const auto genre = loader.chordGenre (engine.chordGenreIndex);
        caption.styleLabel = genre.flavour.isNotEmpty() ? loader.flavourDisplayName (genre.id, genre.flavour) + " - chord style"
                                                        : juce::String ("chord style");
    }
    else
    {
        const auto id = part == 2 ? engine.melodicStyleId() : engine.rhythmStyleId();
        const juce::String kind = part == 2 ? "melodic style" : "rhythm style";
        const auto flavour = loader.flavourFor (id);
        caption.styleLabel = flavour.isNotEmpty() ? loader.flavourDisplayName (id, flavour) + " - " + kind : kind;
    }
    caption.bandHeight = juce::jmax (viewHeight * 0.13f, 14.0f);
    auto text = fingerprint::writeSvg (figures, "#1a1a1a", caption, viewWidth, viewHeight);
    if (scale >= 2)
    {
        const auto p = text.indexOf ("width=");
        if (p > 0)
            text = text.substring (0, p) + "width=\"" + juce::String (fingerprint::roundEven (viewWidth * scale))
                 + "\" height=\"" + juce::String (fingerprint::roundEven (viewHeight * scale)) + "\">"
                 + text.substring (text.indexOfChar ('>') + 1);
    }
    return text;
}

juce::String StyleFingerprintView::defaultFileName (const juce::String& label)
{
    auto base = label.toLowerCase().replaceCharacter (' ', '-').replaceCharacter ('/', '-');
    // The label is outside text: no separator, no leading dots, nothing that leaves the folder.
    base = base.replaceCharacter ('\\', '-').retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-_.()");
    while (base.startsWithChar ('.'))
        base = base.substring (1);
    if (base.isEmpty())
        base = "style";
    return base + "-abstract-impression.svg";
}

bool StyleFingerprintView::writeSvgFile (const juce::File& file, const juce::String& svgText)
{
    auto crlf = svgText.replace ("\r\n", "\n").replace ("\n", "\r\n");
    return Utility::replaceFileWhenWritten (file, [&crlf] (juce::OutputStream& out)
    { return out.write (crlf.toRawUTF8(), crlf.getNumBytesAsUTF8()); });
}

void StyleFingerprintView::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! e.mods.isPopupMenu())
        return;
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (! c->isEnabled())
            return;
    showMenu (e.getScreenPosition());
}

void StyleFingerprintView::showMenu (juce::Point<int> mouse)
{
    juce::PopupMenu menu;
    ostrel::menu::addItem (menu, 1, "Save SVG...", 16, ! figures.empty());
    ostrel::menu::addItem (menu, 2, "Copy SVG", 2, ! figures.empty());
    menu.addSeparator();
    juce::PopupMenu figuresMenu, colourMenu, sweepMenu;
    const auto& table = fingerprintview::partMenu (part);
    const auto mask = figureMask();
    for (size_t i = 0; i < table.figures.size(); ++i)
        ostrel::menu::addToggleItem (figuresMenu, 100 + (int) i, table.figures[i], true, (mask & (1 << i)) != 0, 0);
    figuresMenu.addSeparator();
    ostrel::menu::addToggleItem (figuresMenu, 199, "All", true, mask == table.fullMask, 0);
    menu.addSubMenu ("Figures", figuresMenu);
    for (size_t i = 0; i < table.hues.size(); ++i)
        ostrel::menu::addRadioItem (colourMenu, 200 + (int) i, table.hues[i].first, true, hue() == table.hues[i].second, {}, 0);
    menu.addSubMenu (table.colourMenu, colourMenu);
    for (int i = 0; i < 4; ++i)
        ostrel::menu::addRadioItem (sweepMenu, 300 + i, juce::String (fingerprintview::sweepSeeds[i]) + " seeds", true,
                                    seedCount == fingerprintview::sweepSeeds[i], {}, 0);
    menu.addSubMenu ("Sweep", sweepMenu);
    Gui::addTutorialItem (menu, *this, mouse);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (this), ostrel::menu::Trigger::contextClick,
                        [safe = juce::WeakReference<StyleFingerprintView> (this)] (int id)
                        {
                            if (auto* view = safe.get())
                                view->menuChosen (id);
                        });
}

void StyleFingerprintView::menuChosen (int id)
{
    if (id <= 0)
        return;
    if (id == 2)
    {
        if (engine.clipboard != nullptr)
            engine.clipboard->setText (buildSvgText (1));
        return;
    }
    if (id == 1)
    {
        const auto text = buildSvgText (3);
        if (text.isEmpty())
            return;
        fileDialog::Question question;
        question.title = "Save the Abstract Impression";
        question.fileName = defaultFileName (styleLabel);
        question.patterns = "*.svg";
        question.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                         | juce::FileBrowserComponent::warnAboutOverwriting;
        auto* editor = EditorServices::of (*this);
        fileDialog::ask (editor != nullptr ? &editor->editorComponent() : nullptr, fileDialog::inWindowFor (engine),
                         question,
                         [safe = juce::WeakReference<StyleFingerprintView> (this), text] (const juce::File& target)
                         {
                             if (writeSvgFile (target, text))
                                 return;
                             Utility::log ("%s", ("StyleFingerprintView: could not write " + target.getFullPathName()).toRawUTF8());
                             // The user asked for the file: say it was not written.
                             if (auto* view = safe.get())
                                 view->engine.postToast (3, "Save SVG", "Could not write " + target.getFullPathName());
                         });
        return;
    }
    const auto& table = fingerprintview::partMenu (part);
    if (id == 199)
        figureMask() = table.fullMask;
    else if (id >= 100 && id < 100 + (int) table.figures.size())
    {
        // The last figure shown is never switched off: all come back instead.
        const int bit = 1 << (id - 100);
        figureMask() = figureMask() == bit ? table.fullMask : figureMask() ^ bit;
    }
    else if (id >= 200 && id < 200 + (int) table.hues.size())
        hue() = table.hues[(size_t) (id - 200)].second;
    else if (id >= 300 && id <= 303)
    {
        seedCount = fingerprintview::sweepSeeds[id - 300];
        forgetCookedKey();
    }
    if (auto* settings = engine.globalSettings.getUserSettings())
    {
        settings->setValue ("fingerprint/figures", rhythmOptions.figureMask);
        settings->setValue ("fingerprint/triangle-hue", rhythmOptions.triangleHue);
        settings->setValue ("fingerprint/chord-figures", chordOptions.figureMask);
        settings->setValue ("fingerprint/chord-ribbon-hue", chordOptions.ribbonHue);
        settings->setValue ("fingerprint/seeds", seedCount);
    }
    rebuildFigures();
    repaint();
}
int& StyleFingerprintView::figureMask()
{
    return part == 1 ? chordOptions.figureMask : (part == 2 ? melodicOptions.figureMask : rhythmOptions.figureMask);
}

int& StyleFingerprintView::hue()
{
    return part == 1 ? chordOptions.ribbonHue : (part == 2 ? melodicOptions.railHue : rhythmOptions.triangleHue);
}
} // namespace Gui
