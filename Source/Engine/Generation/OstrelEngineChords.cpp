// The chord part's generators as the engine runs them: the dials read into the walk, the
// progression generator, block redraws, genre choice and deviation-lane rolls. Message thread;
// every writer holds the pattern lock and writes inside its own named transaction.

#include "Ostrel.h"
#include "OstrelProcessor.h"

#include "Service/Generation/ChordGenres.h"
#include "Service/State/ChordPattern.h"
#include "Service/Generation/ChordProgression.h"
#include "Service/Grammar/RhythmGrammar.h"
#include "Utility/JsonProperty.h"
#include "Utility/Log.h"
#include "Utility/SettingsKeys.h"
#include "Utility/PropertyRemoval.h"

namespace
{
const juce::Identifier chordStyleIdId { "chordStyleId" }, chordFlavourId { "chordFlavour" }, chordSectionId { "chordSection" },
    writtenByStyleId { "chordWrittenByStyle" }, writtenByEngineId { "chordWrittenByEngine" };

constexpr int newSeedBound = 0x3FFFFFFF;

juce::Random& messageThreadRandom()
{
    thread_local juce::Random random; // seeded randomly on first use
    return random;
}

/** A choice parameter's index (its value rounded), or -1 when the parameter is missing. */
int chordChoiceIndex (const juce::AudioProcessorValueTreeState& apvts, const char* id)
{
    auto* p = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (id));
    return p != nullptr ? p->getIndex() : -1;
}

/** A parameter's plain value, or fallback when it is missing. */
float plainValue (const juce::AudioProcessorValueTreeState& apvts, const char* id, float fallback)
{
    auto* p = apvts.getParameter (id);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : fallback;
}

/** The scale table the chord walk takes: the engine's fixed rows, and as row 37 the live custom
    scale, the one the audio thread is about to take when one waits for it. */
Service::ScaleTable chordWalkScales (const OstrelEngine& engine)
{
    auto table = engine.scaleRows;

    // What the audio thread will make of a waiting restore and waiting keys, worked out on a copy.
    ostrel::UserScaleKeys custom;
    {
        const juce::ScopedLock lock (engine.processor.getCallbackLock());
        custom = engine.userScale;
        if (engine.userScaleRestoreRequested.load() || engine.chordResetRequested.load())
        {
            ostrel::ChordFollowValues follow;
            ostrel::restoreFollowKeys (custom, follow);
        }
        ostrel::takeUserScaleRequest (custom, engine.userScaleRequest.load());
    }
    table[(size_t) ostrel::userScaleRow] = custom.inEffect;
    return table;
}

void setPlainValue (juce::AudioProcessorValueTreeState& apvts, const char* id, float value)
{
    if (auto* p = apvts.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}
} // namespace

void OstrelEngine::readChordGeneratorDials (Service::ChordWalkParams& params, Service::ChordRuleTables& tables)
{
    params = Service::ChordWalkParams();
    const auto dial = [this] (const char* id, double& field)
    {
        if (auto* p = apvts.getParameter (id))
            field = effectiveParameter (id, p->convertFrom0to1 (p->getValue())) / 100.0;
    };
    dial ("CHORD:GEN:FLOW", params.flow);
    dial ("CHORD:GEN:SURPRISE", params.surprise);
    dial ("CHORD:GEN:RICHNESS", params.richness);
    dial ("CHORD:GEN:SPARSENESS", params.sparseness);
    dial ("CHORD:GEN:SUSPENSION", params.suspension);
    dial ("CHORD:GEN:SMOOTHNESS", params.smoothness);
    dial ("CHORD:GEN:NATURAL", params.natural);
    if (auto* p = apvts.getParameter ("CHORD:GEN:REGISTER"))
        params.registerOctaves = juce::jlimit (-3, 3, (int) p->convertFrom0to1 (p->getValue()));

    const juce::ScopedReadLock sl (styleLoader->getLock());
    const auto& genres = styleLoader->getChordGenres();
    if (genres.empty())
        return;
    tables.assign (genres[(size_t) juce::jlimit (0, (int) genres.size() - 1, chordGenreIndex)].block);
    tables.applyTo (params);
}

juce::String OstrelEngine::chordSection() const
{
    return state.getProperty (chordSectionId).toString();
}

std::int64_t OstrelEngine::chordGenSeed (const juce::ValueTree& root)
{
    const auto pattern = root.getChildWithName ("chord").getChildWithName ("pattern");
    return pattern.isValid() ? (std::int64_t) (juce::int64) pattern.getProperty ("genSeed", 0) : 0;
}

bool OstrelEngine::chordTrainedAvailable() const
{
    if (chordChoiceIndex (apvts, "CHORD:SOURCE") != 1)
        return false;

    int model = -1;
    {
        const juce::ScopedReadLock sl (styleLoader->getLock());
        const auto& genres = styleLoader->getChordGenres();
        if (chordGenreIndex >= 0 && chordGenreIndex < (int) genres.size())
            model = genres[(size_t) chordGenreIndex].genreIndex;
    }
    const auto file = Service::chordModelFile (model);
    return file != juce::File() && file.existsAsFile();
}

int OstrelEngine::chordPatternIsTrained()
{
    const auto pattern = state.getChildWithName ("chord").getChildWithName ("pattern");
    if (! pattern.isValid())
        return -1;

    if (pattern.hasProperty ("generatedBy"))
    {
        chordTrainedCacheKey = -1;
        return (int) pattern.getProperty ("generatedBy") == 1 ? 1 : 0;
    }

    const auto key = (int) ((juce::int64) pattern.getNumChildren() * 1000003 + (juce::int64) pattern.getProperty ("seed", 0));
    if (chordTrainedCache < 0 || key != chordTrainedCacheKey)
    {
        chordTrainedCacheKey = key;
        chordTrainedCache = chordTrainedAvailable() ? 1 : 0;
    }
    return (int) chordTrainedCache;
}

bool OstrelEngine::generateChordProgression (int genre, std::int64_t seed, int steps, int sourceMode)
{
    Service::ChordProgressionRequest request;
    Service::StyleLoader::ChordGenre row;
    int tableSize = 0;
    {
        const juce::ScopedReadLock sl (styleLoader->getLock());
        const auto& genres = styleLoader->getChordGenres();
        tableSize = (int) genres.size();
        if (tableSize > 0)
            row = genres[(size_t) juce::jlimit (0, tableSize - 1, genre)];
    }
    if (tableSize == 0)
    {
        Utility::log ("generateChordProgression: the chord genre table is empty - nothing generated");
        return false;
    }

    // Source: the trained model of the genre's row when it is chosen and its file is there.
    const auto inTable = genre >= 0 && genre < tableSize;
    const auto modelNumber = inTable ? row.genreIndex : -1;
    const auto modelFile = Service::chordModelFile (modelNumber);
    request.trained = sourceMode < 0 && chordChoiceIndex (apvts, "CHORD:SOURCE") == 1 && modelFile != juce::File() && modelFile.existsAsFile();
    request.modelFile = modelFile;
    request.modelGenreName = modelNumber >= 0 ? Service::chordModelNames()[modelNumber] : juce::String();

    const std::lock_guard<std::mutex> lock (patternLock);
    auto pattern = state.getChildWithName ("chord").getChildWithName ("pattern");

    request.seed = seed >= 1 ? seed : chordGenSeed (state);
    if (request.seed < 1)
        request.seed = messageThreadRandom().nextInt (newSeedBound) + 1;
    request.key = juce::jlimit (0, 11, (int) std::lround (plainValue (apvts, "CHORD:KEY", 0.0f)));
    request.steps = juce::jlimit (1, Service::chordWalkMaxSlots, steps);
    request.pattern = pattern;
    request.genre = genre;
    request.genreInTable = inTable;
    request.genreName = row.name;
    request.chordStyleId = row.id;
    request.flavour = row.flavour;
    request.flavourDisplayName = row.flavour.isNotEmpty() ? styleLoader->flavourDisplayName (row.id, row.flavour) : juce::String();
    request.genreScale = row.block.scaleIndex; // the row of the genre clamped into the table
    request.scaleParameter = apvts.getParameter ("CHORD:SCALE") != nullptr ? (int) std::lround (plainValue (apvts, "CHORD:SCALE", 1.0f)) : -1;
    request.temperature = generatorTemperature;
    request.chordCouple = chordCouple;

    Service::ChordRuleTables tables;
    readChordGeneratorDials (request.walk, tables);
    const auto scales = chordWalkScales (*this);
    request.scales = &scales;

    if (inTable)
    {
        if (row.id.isNotEmpty())
        {
            const auto document = styleLoader->document (row.id);
            const auto section = Service::RhythmGrammar::stateForSection (document, chordSection(), (std::uint64_t) request.seed);
            if (section.isNotEmpty())
            {
                const auto macros = Service::RhythmGrammar::stateMacros (document, section);
                const std::pair<const char*, double*> dials[] = { { "flow", &request.walk.flow }, { "surprise", &request.walk.surprise },
                                                                  { "richness", &request.walk.richness }, { "sparseness", &request.walk.sparseness },
                                                                  { "suspension", &request.walk.suspension }, { "smoothness", &request.walk.smoothness },
                                                                  { "natural", &request.walk.natural } };
                for (const auto& [name, field] : dials)
                    if (const auto it = macros.find (name); it != macros.end())
                        *field = juce::jlimit (0, 100, it->second) / 100.0;
                request.section = section;
                if (const auto* form = Service::RhythmGrammar::formRule (document))
                    if (const auto* states = Utility::findProperty (*form, "states"))
                        if (const auto* object = Utility::findProperty (*states, section); object != nullptr && object->isObject())
                            request.formState = *object;
            }
        }
    }

    const auto progression = Service::composeChordProgression (request, messageThreadRandom());
    if (progression.records.empty())
        return false;

    // The written-by marks belong to this step: set before it opened, they would join whatever
    // the user did last, and stay behind when nothing was generated.
    undoManager.beginNamedTransaction ("chord-generate", chordStyleId());
    if (inTable)
    {
        state.setProperty (writtenByStyleId, row.id, &undoManager);
        state.setProperty (writtenByEngineId, request.trained ? "trained" : "style", &undoManager);
    }
    pattern = ostrel::getOrCreateChordPattern (state, &undoManager);
    Service::writeChordProgression (pattern, progression, request, &undoManager);

    std::array<int, 6> iterations {};
    for (size_t lane = 0; lane < iterations.size(); ++lane)
    {
        const auto id = "CHORD:" + juce::String (Service::chordDeviationLaneIds()[lane]).toUpperCase() + ":ITERATIONS";
        iterations[lane] = (int) std::lround (plainValue (apvts, id.toRawUTF8(), 1.0f));
    }
    Service::redrawChordDeviationLanes (state, request.seed, (int) progression.records.size(), iterations, &undoManager);

    fitChordLanes_();
    connectChord();
    fitLanesFollowingParts_();
    snapshotDirty.store (true);
    viewRefreshRequested.store (true);
    return true;
}

void OstrelEngine::mutateChordBlock (int step)
{
    auto pattern = state.getChildWithName ("chord").getChildWithName ("pattern");
    if (! pattern.isValid())
        return;

    Service::ChordWalkParams params;
    Service::ChordRuleTables tables;
    readChordGeneratorDials (params, tables);
    int defaultScale = 1;
    {
        const juce::ScopedReadLock sl (styleLoader->getLock());
        const auto& genres = styleLoader->getChordGenres();
        if (! genres.empty())
            defaultScale = genres[(size_t) juce::jlimit (0, (int) genres.size() - 1, chordGenreIndex)].block.scaleIndex;
    }

    const std::lock_guard<std::mutex> lock (patternLock);
    const auto scales = chordWalkScales (*this);
    const auto redraw = Service::redrawChordBlock (pattern, step, params, defaultScale, scales, messageThreadRandom());
    if (! redraw)
        return;

    undoManager.beginNamedTransaction ("chord-block-mutate", {});
    Service::writeChordBlockRedraw (pattern, *redraw, &undoManager);
    snapshotDirty.store (true);
    viewRefreshRequested.store (true);
}

void OstrelEngine::setChordGenre (int genre)
{
    Service::StyleLoader::ChordGenre row;
    {
        const juce::ScopedReadLock sl (styleLoader->getLock());
        const auto& genres = styleLoader->getChordGenres();
        if (genres.empty())
            return;
        chordGenreIndex = std::min (genre, (int) genres.size() - 1);
        row = genres[(size_t) juce::jlimit (0, (int) genres.size() - 1, chordGenreIndex)];
    }
    if (auto* settings = globalSettings.getUserSettings())
        settings->setValue (ostrel::settings::generatorChordGenre.name, chordGenreIndex);

    undoManager.beginNamedTransaction ("chord-genre-preset", row.label);
    if (row.id.isNotEmpty())
    {
        state.setProperty (chordStyleIdId, row.id, &undoManager);
        state.setProperty (chordFlavourId, row.flavour, &undoManager);
    }
    ostrel::removePropertyInPlace (state, chordSectionId, &undoManager);
    applyChordGenreDials();
    viewRefreshRequested.store (true);
}

void OstrelEngine::applyChordGenreDials()
{
    Service::StyleLoader::ChordBlock block;
    {
        const juce::ScopedReadLock sl (styleLoader->getLock());
        const auto& genres = styleLoader->getChordGenres();
        if (genres.empty())
            return;
        block = genres[(size_t) juce::jlimit (0, (int) genres.size() - 1, chordGenreIndex)].block;
    }
    for (const auto& [id, value] : Service::genreParameterValues (block))
        setPlainValue (apvts, id, (float) value);
}

void OstrelEngine::rollChordDeviationLane (std::uint32_t lane)
{
    if (lane > 5)
        return;

    static const char* const titles[6] = { "Bright", "Add7", "Drop5", "Invert", "Octave", "Retrig" };
    undoManager.beginNamedTransaction ("chord-deviation-roll", titles[lane]);
    auto tree = ostrel::getOrCreateChordDeviationLane (state, Service::chordDeviationLaneIds()[lane], &undoManager);
    const auto seed = (std::int64_t) messageThreadRandom().nextInt (newSeedBound) + 1;
    tree.setProperty ("seed", (juce::int64) seed, &undoManager);
    const auto values = Service::chordDeviationValues (seed);
    for (int j = 0; j < tree.getNumChildren() && j < (int) values.size(); ++j)
        tree.getChild (j).setProperty ("value", values[(size_t) j], &undoManager);
    snapshotDirty.store (true);
    viewRefreshRequested.store (true);
}
