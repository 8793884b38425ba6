// Style picks, generator sources and the grammar request.
#include "Utility/StateIdentifiers.h"
//
// Threads: message thread only (the state tree and the style library's choices live there).

#include "Ostrel.h"

#include "Service/Bindings/ChordBindings.h"
#include "Service/Generation/ChordHarmony.h"
#include "Service/State/MelodicEditing.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Utility/Log.h"
#include "Utility/PropertyRemoval.h"

namespace
{
using ostrel::stateIds::rhythmStyleIdProperty;
using ostrel::stateIds::rhythmFlavourProperty;
const juce::Identifier rhythmSectionProperty { "rhythmSection" };
using ostrel::stateIds::melodicStyleIdProperty;
using ostrel::stateIds::melodicFlavourProperty;
const juce::Identifier melodicSectionProperty { "melodicSection" };
const juce::Identifier chordSectionProperty { "chordSection" };
const juce::Identifier melodicTreeType { "melodic" };
using ostrel::stateIds::sourceProperty;

constexpr const char* defaultRhythmStyle = "dub-techno";
constexpr const char* defaultMelodicStyle = "acid-303";

/** What differs between the rhythm and the melodic style choice. */
struct StylePart
{
    const char* logName;
    const char* transaction;
    const juce::Identifier& idProperty;
    const juce::Identifier& flavourProperty;
    const juce::Identifier& sectionProperty;
    const char* defaultStyle;
    const char* macroKey;
    const char* parameterPrefix;
    const char* const* dials;
};

const StylePart rhythmPart { "pickRhythmStyle", "rhythm-style", rhythmStyleIdProperty, rhythmFlavourProperty,
                             rhythmSectionProperty, defaultRhythmStyle, "rhythm", "RHYTHM:GEN:", ostrel::rhythmDialNames };
const StylePart melodicPart { "pickMelodicStyle", "melodic-style", melodicStyleIdProperty, melodicFlavourProperty,
                              melodicSectionProperty, defaultMelodicStyle, "melodic", "MELODIC:GEN:", ostrel::melodicDialNames };

juce::String currentStyle (const juce::ValueTree& state, const Service::StyleLoader* library, const StylePart& part,
                           bool rhythm)
{
    const auto stored = state[part.idProperty].toString();
    if (library == nullptr)
        return stored;

    if (stored.isNotEmpty())
    {
        const juce::ScopedReadLock lock (library->getLock());
        if (library->find (stored) != nullptr)
            return stored;
    }

    const auto listed = rhythm ? library->rhythmStyleIds() : library->melodicStyleIds();
    if (listed.contains (part.defaultStyle))
        return part.defaultStyle;
    return listed.isEmpty() ? stored : listed[0];
}

const juce::var* objectProperty (const juce::var& object, const char* name)
{
    auto* dynamic = object.getDynamicObject();
    if (dynamic == nullptr)
        return nullptr;
    auto* value = dynamic->getProperties().getVarPointer (juce::Identifier (name));
    if (value == nullptr || value->isMethod())
        return nullptr;
    return value;
}

bool sideWrittenByGrammar (const juce::ValueTree& side)
{
    return side.isValid() && side[sourceProperty].toString() == "grammar" && side.getNumChildren() > 0;
}
} // namespace

//==============================================================================
juce::String OstrelEngine::rhythmStyleId() const { return currentStyle (state, styleLoader.get(), rhythmPart, true); }
juce::String OstrelEngine::melodicStyleId() const { return currentStyle (state, styleLoader.get(), melodicPart, false); }
juce::String OstrelEngine::rhythmSection() const { return state[rhythmSectionProperty].toString(); }
juce::String OstrelEngine::melodicSection() const { return state[melodicSectionProperty].toString(); }

namespace
{
bool pickStyle (OstrelEngine& engine, const StylePart& part, const juce::String& given)
{
    auto* library = engine.styleLoader.get();
    bool known = false;
    if (library != nullptr)
    {
        const juce::ScopedReadLock lock (library->getLock());
        known = library->find (given) != nullptr;
    }
    if (! known)
    {
        Utility::log ("%s: unknown style '%s'", part.logName, given.toRawUTF8());
        return false;
    }

    const auto alias = library->aliasInfo (given);
    const auto chosen = alias.entryId.isNotEmpty() ? alias.entryId : given;

    if (alias.isAlias)
    {
        OstrelEngine::noteStyleSubstitution ("'" + given + "' -> '" + chosen + "'");
        if (alias.aliasFlavour.isNotEmpty())
            if (const auto result = library->setFlavour (chosen, alias.aliasFlavour); result.failed())
                Utility::log ("%s: %s", part.logName, result.getErrorMessage().toRawUTF8());
    }

    engine.undoManager.beginNamedTransaction (part.transaction, chosen);
    engine.state.setProperty (part.idProperty, chosen, &engine.undoManager);
    engine.state.setProperty (part.flavourProperty, library->flavourFor (chosen), &engine.undoManager);
    ostrel::removePropertyInPlace (engine.state, part.sectionProperty, &engine.undoManager);
    return true;
}

void applyMacros (OstrelEngine& engine, const StylePart& part, const juce::String& styleId)
{
    const auto document = engine.styleLoader->document (styleId);
    if (document.getDynamicObject() == nullptr)
        return;
    const auto* macros = objectProperty (document, "macros");
    if (macros == nullptr || macros->getDynamicObject() == nullptr)
        return;
    const auto* dials = objectProperty (*macros, part.macroKey);
    if (dials == nullptr || dials->getDynamicObject() == nullptr)
        return;

    for (int i = 0; i < 8; ++i)
    {
        const auto* value = objectProperty (*dials, part.dials[i]);
        if (value == nullptr)
            continue;
        if (const auto number = ostrel::numberOf (*value))
            engine.setParameterValue (juce::String (part.parameterPrefix) + juce::String (part.dials[i]).toUpperCase(),
                                      (float) juce::jlimit (0, 100, ostrel::roundHalfEvenToInt (*number)));
    }
}
} // namespace

void OstrelEngine::pickRhythmStyle (const juce::String& idOrAlias)
{
    if (! pickStyle (*this, rhythmPart, idOrAlias))
        return;
    applyRhythmStyleMacros();
    controlsRefreshRequested.store (true);
}

void OstrelEngine::pickMelodicStyle (const juce::String& idOrAlias)
{
    if (! pickStyle (*this, melodicPart, idOrAlias))
        return;
    applyMelodicStyleMacros();
    controlsRefreshRequested.store (true);
}

void OstrelEngine::applyRhythmStyleMacros() { applyMacros (*this, rhythmPart, rhythmStyleId()); }
void OstrelEngine::applyMelodicStyleMacros() { applyMacros (*this, melodicPart, melodicStyleId()); }

//==============================================================================
int OstrelEngine::choiceIndex (const juce::String& parameterId) const
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (parameterId)))
        return choice->getIndex();
    return -1;
}

bool OstrelEngine::melodicSourceIsTrained() const
{
    const auto index = choiceIndex ("MELODIC:SOURCE");
    return index < 0 || index == 1;
}

juce::String OstrelEngine::melodicSource() const
{
    const auto melodic = state.getChildWithName (melodicTreeType);
    const bool pattern = sideWrittenByGrammar (melodic.getChildWithName ("pattern"));
    const bool anti = sideWrittenByGrammar (melodic.getChildWithName ("antiPattern"));

    if (pattern && anti)
        return {};
    if (pattern)
        return "pattern";
    if (anti)
        return "antiPattern";
    return "none";
}

//==============================================================================
void OstrelEngine::buildGrammarRequest (GrammarRequest& request)
{
    request = GrammarRequest {};

    request.rhythmStyleId = rhythmStyleId();
    request.melodicStyleId = melodicStyleId();
    request.chordStyleId = chordStyleId();
    request.chordGenre = chordGenreIndex;

    const auto rhythmSource = choiceIndex ("RHYTHM:SOURCE");
    request.rhythmTrained = rhythmSource < 0 || rhythmSource == 1;
    request.melodicTrained = melodicSourceIsTrained();
    request.chordTrained = chordTrainedAvailable();
    request.rhythmSection = rhythmSection();
    request.melodicSection = melodicSection();
    request.chordSection = state[chordSectionProperty].toString();

    if (auto* settings = globalSettings.getUserSettings())
        request.fillCondition = settings->getBoolValue ("generator/rhythm-fill-condition", false);

    const auto plainValue = [this] (const char* id) -> std::optional<float>
    {
        if (auto* parameter = apvts.getParameter (id))
            return parameter->convertFrom0to1 (parameter->getValue());
        return std::nullopt;
    };

    if (const auto key = plainValue ("CHORD:KEY"))
        request.chordKey = juce::jlimit (0, 11, ostrel::roundHalfEvenToInt (*key));
    if (const auto scale = plainValue ("CHORD:SCALE"))
        if (const auto index = ostrel::roundHalfEvenToInt (*scale); index >= 1 && index <= 36)
            request.chordScale = index;

    const auto readDials = [this, &plainValue] (const char* prefix, const char* const* names, std::map<juce::String, int>& dials)
    {
        for (int i = 0; i < 8; ++i)
        {
            const auto id = juce::String (prefix) + juce::String (names[i]).toUpperCase();
            if (const auto base = plainValue (id.toRawUTF8()))
                dials[names[i]] = juce::jlimit (0, 100, ostrel::roundHalfEvenToInt (effectiveParameter (id.toRawUTF8(), *base)));
        }
    };
    readDials ("RHYTHM:GEN:", ostrel::rhythmDialNames, request.rhythmDials);
    readDials ("MELODIC:GEN:", ostrel::melodicDialNames, request.melodicDials);

    // Key and scale.
    auto& harmony = request.harmony;
    if (chordBindings != nullptr)
    {
        int key = 0, scaleIndex = 0;
        const auto scaleMode = plainValue ("SCALE:MODE").value_or (0.0f);
        const auto notes = chordBindings->currentScaleNotes (ostrel::roundHalfEvenToInt (scaleMode), key, scaleIndex);
        harmony.key = juce::jlimit (0, 11, key);
        std::array<bool, 12> seen {};
        for (int i = 0; i < notes.count && i < (int) notes.pitchClasses.size(); ++i)
        {
            const int pitchClass = ((notes.pitchClasses[(size_t) i] % 12) + 12) % 12;
            if (! seen[(size_t) pitchClass])
                seen[(size_t) pitchClass] = true;
        }
        harmony.scaleSize = 0;
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            if (seen[(size_t) pitchClass])
                harmony.scale[(size_t) harmony.scaleSize++] = (std::uint8_t) pitchClass;
    }
    // The chord sounding at every step, the chord pattern repeated over all of them.
    ostrel::readChordHarmony (state, harmony, Service::MelodicGrammar::maximumSteps);

    // The drum pattern.
    const auto rhythm = state.getChildWithName (ostrel::ids::rhythm);
    if (! rhythm.isValid())
        return;
    request.rhythmSteps = RhythmTree::numSteps (rhythm);
    if (request.rhythmSteps <= 0)
        return;

    request.rhythmLanes.resize ((size_t) RhythmTree::voiceCount);
    for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
    {
        auto& lane = request.rhythmLanes[(size_t) voice];
        lane.hidden = RhythmTree::voiceHidden (rhythm, voice);
        lane.instrument = RhythmTree::voiceInstrument (rhythm, voice);
        lane.voiceSteps = RhythmTree::voiceSteps (rhythm, voice);
        const int length = lane.voiceSteps > 0 && lane.voiceSteps <= request.rhythmSteps ? lane.voiceSteps : request.rhythmSteps;
        lane.trigs.resize ((size_t) length);
        lane.velocities.resize ((size_t) length);
        const auto steps = RhythmTree::patternSteps (RhythmTree::findVoice (rhythm, voice));
        for (int step = 0; step < length; ++step)
        {
            // A pattern shorter than its part's step count reads as default steps.
            const auto tree = step < (int) steps.size() ? steps[(size_t) step] : juce::ValueTree();
            lane.trigs[(size_t) step] = RhythmTree::stepTrig (tree);
            lane.velocities[(size_t) step] = RhythmTree::stepVelocity (tree);
        }
    }
}

//==============================================================================
void OstrelEngine::regenerateGrammarParts()
{
    regenerationCount.fetch_add (1);

    if (chordViewShown)
    {
        // A trained progression is left alone; a walked one follows the new style.
        const auto pattern = state.getChildWithName ("chord").getChildWithName ("pattern");
        const int count = pattern.isValid() ? pattern.getNumChildren() : 0;
        if (! chordTrainedAvailable() && count > 0)
            generateChordProgression (chordGenreIndex, 0, std::min (count, 128), -1);
        return;
    }

    if (rhythmViewShown)
    {
        const auto source = choiceIndex ("RHYTHM:SOURCE");
        if (source < 0 || source == 1)
            return;
        const auto rhythm = state.getChildWithName (ostrel::ids::rhythm);
        if (! rhythm.isValid() || rhythm[sourceProperty].toString() != "grammar")
            return;
        int steps = RhythmTree::numSteps (rhythm);
        if (steps < 1)
            steps = rhythmBindings != nullptr ? (int) rhythmBindings->liveRhythmStepCount_.load() : 0;
        if (steps < 1)
            steps = generatorSteps;
        generateRhythmGrammar (0, steps, {});
        return;
    }

    const auto source = choiceIndex ("MELODIC:SOURCE");
    if (source < 0 || source == 1)
        return;
    const auto side = melodicSource();
    if (side == "none")
        return;
    const auto sideTree = ostrel::melodicPatternTree (state, side == "antiPattern");
    generateMelodicGrammar (0, sideTree.isValid() ? sideTree.getNumChildren() : 0, {}, side);
}
