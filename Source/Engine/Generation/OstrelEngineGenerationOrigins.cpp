// Style provenance records: for each part, where its chosen style and the styles that wrote
// its steps came from, kept in the state's "styleOrigin" child.
//
// Threads: message thread only. The records bypass the undo manager: they follow the choices
// and marks, which are undoable themselves.

#include "Ostrel.h"

#include "Service/State/OriginLedger.h"

namespace
{
const juce::Identifier styleOriginType { "styleOrigin" };
const juce::Identifier styleRecordType { "style" };
const juce::Identifier sequencerProperty { "sequencer" };
const juce::Identifier idProperty { "id" };
const juce::Identifier wroteProperty { "wrote" };

constexpr const char* copiedTexts[] { "by", "agent", "at", "tool", "basedOn", "brief", "reasoning", "inheritedFrom" };
constexpr const char* provenanceKeys[] { "kind", "ai", "by", "agent", "at", "tool", "basedOn", "brief",
                                         "reasoning", "inheritedFrom", "line", "basis", "basisChecked" };

const char* normalisedKind (int kind)
{
    static constexpr const char* names[] { "", "factory", "human", "ai", "ai-assisted", "derived" };
    return kind >= 0 && kind <= 5 ? names[kind] : "";
}

/** The reflections only confirm the chosen styles; what they write is no user's edit. */
void reflectEveryPartStyle (OstrelEngine& engine)
{
    const juce::ScopedValueSetter<bool> reflecting (engine.reflectingStyles_, true);
    engine.reflectRhythmStyle();
    engine.reflectMelodicStyle();
    engine.reflectChordStyle();
}
} // namespace

void OstrelEngine::writeStyleOrigin (const juce::String& part, const juce::String& styleId, bool wrote)
{
    if (part.isEmpty() || styleId.isEmpty() || ! state.isValid() || styleLoader == nullptr)
        return;

    auto origins = state.getChildWithName (styleOriginType);
    if (! origins.isValid())
    {
        origins = juce::ValueTree (styleOriginType);
        state.appendChild (origins, nullptr);
    }

    juce::ValueTree record;
    for (auto child : origins)
        if (child.hasType (styleRecordType) && child[sequencerProperty].toString() == part
            && child[idProperty].toString() == styleId)
        {
            record = child;
            break;
        }

    const auto provenance = styleLoader->originOf (styleId);
    bool known = false;
    {
        const juce::ScopedReadLock lock (styleLoader->getLock());
        known = styleLoader->find (styleId) != nullptr;
    }

    if (wrote || record.isValid() || known)
    {
        juce::NamedValueSet listed;
        listed.set (sequencerProperty, part);
        listed.set (idProperty, styleId);

        const bool provenanceRead = (record.isValid() || known) && provenance.getDynamicObject() != nullptr;
        if (provenanceRead)
        {
            const auto text = [&provenance] (const char* name) { return provenance.getProperty (name, {}).toString(); };
            const int kind = Service::StyleLoader::parseOriginKind (text ("kind"));
            listed.set ("kind", normalisedKind (kind));
            listed.set ("ai", kind == 3 || kind == 4);
            for (const auto* name : copiedTexts)
                if (const auto value = text (name); value.isNotEmpty())
                    listed.set (name, value);
            if (const auto line = styleLoader->originText (styleId); line.isNotEmpty())
                listed.set ("line", line);

            ProvenanceBasis basis;
            if (const auto list = provenance.getProperty ("basis", {}); list.isArray())
                for (const auto& entry : *list.getArray())
                    basis.sources.add (entry.toString());
            basis.note = text ("sources");
            if (! basis.sources.isEmpty())
            {
                listed.set ("basis", describeBasis (basis));
                if ((bool) provenance.getProperty ("sourcesVerified", false))
                    listed.set ("basisChecked", true);
            }
        }
        if (known)
            if (const auto name = styleLoader->document (styleId).getProperty ("name", {}).toString(); name.isNotEmpty())
                listed.set ("name", name);

        if (record.isValid())
        {
            for (const auto& entry : listed)
                if (! record.hasProperty (entry.name) || record[entry.name] != entry.value)
                    record.setProperty (entry.name, entry.value, nullptr);
            if (provenanceRead)
                for (const auto* key : provenanceKeys)
                    if (! listed.contains (key))
                        record.removeProperty (key, nullptr);
            if (wrote && ! (bool) record[wroteProperty])
                record.setProperty (wroteProperty, true, nullptr);
        }
        else
        {
            juce::ValueTree fresh (styleRecordType);
            for (const auto& entry : listed)
                fresh.setProperty (entry.name, entry.value, nullptr);
            if (wrote)
                fresh.setProperty (wroteProperty, true, nullptr);
            origins.appendChild (fresh, nullptr);
        }
    }

    // Records of this part that are neither chosen nor writers go.
    const auto chosen = part == "rhythm" ? rhythmStyleId() : part == "melodic" ? melodicStyleId() : chordStyleId();
    for (int i = origins.getNumChildren(); --i >= 0;)
    {
        const auto child = origins.getChild (i);
        if (child.hasType (styleRecordType) && child[sequencerProperty].toString() == part
            && child[idProperty].toString() != chosen && ! (bool) child[wroteProperty])
            origins.removeChild (i, nullptr);
    }
}

void OstrelEngine::refreshStyleOrigins()
{
    // The written-by marks name the styles behind the parts; the style reflections follow them,
    // and the records of where each part's styles came from are brought up to date.
    reflectEveryPartStyle (*this);
    styleOriginRecordsDue.store (false);
    refreshStyleOriginRecords();
}

void OstrelEngine::runPostedStyleOriginRefresh_()
{
    styleOriginRefreshPending.store (false);
    if (styleOriginRecordsDue.exchange (false))
    {
        refreshStyleOrigins();
        return;
    }
    reflectEveryPartStyle (*this);
}

void OstrelEngine::refreshStyleOriginRecords()
{
    static const std::array<std::pair<const char*, const char*>, 3> parts { {
        { "rhythm", "rhythmWrittenByStyle" }, { "melodic", "melodicWrittenByStyle" }, { "chord", "chordWrittenByStyle" } } };
    for (const auto& [part, writtenBy] : parts)
    {
        const juce::String name (part);
        writeStyleOrigin (name, name == "rhythm" ? rhythmStyleId() : name == "melodic" ? melodicStyleId() : chordStyleId(), false);
        if (const auto writer = state[writtenBy].toString(); writer.isNotEmpty())
            writeStyleOrigin (name, writer, true);
    }
}
