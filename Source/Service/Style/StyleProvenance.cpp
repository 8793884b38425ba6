#include "Service/Style/StyleLoader.h"

#include "Utility/JsonProperty.h"

namespace Service
{
namespace
{
constexpr int maximumProvenanceText = 2000;
constexpr int maximumHistory = 8;

const char* const originTitles[] = { "", "Ships with Ostrel", "Written by hand", "AI-written", "AI-assisted",
                                     "Saved from another style" };

juce::String cutText (const juce::String& text)
{
    return text.trim().substring (0, maximumProvenanceText);
}
} // namespace

StyleAuthorContext& StyleAuthorContext::forThisThread()
{
    thread_local StyleAuthorContext context;
    return context;
}

int StyleLoader::parseOriginKind (const juce::String& text)
{
    const auto kind = text.trim().toLowerCase();

    if (kind == "factory")     return 1;
    if (kind == "human")       return 2;
    if (kind == "ai")          return 3;
    if (kind == "ai-assisted") return 4;
    if (kind == "derived")     return 5;
    return 0;
}

juce::var StyleLoader::originObject (const juce::var& document)
{
    if (document.getDynamicObject() == nullptr)
        return {};

    auto* meta = Utility::findProperty (document, "meta");

    if (meta == nullptr || meta->getDynamicObject() == nullptr)
        return {};

    auto* origin = Utility::findProperty (*meta, "origin");

    if (origin == nullptr || origin->getDynamicObject() == nullptr)
        return {};

    return *origin;
}

juce::var StyleLoader::originOf (const juce::String& id) const
{
    const juce::ScopedReadLock sl (lock);

    for (auto& entry : styles)
    {
        if (entry.id != id)
            continue;

        if (auto origin = originObject (entry.userPatch); origin.getDynamicObject() != nullptr)
            return origin;

        if (auto origin = originObject (entry.document); origin.getDynamicObject() != nullptr)
            return origin;

        if (auto origin = originObject (entry.effective); origin.getDynamicObject() != nullptr)
        {
            auto copy = origin.clone();
            auto* extends = Utility::findProperty (entry.document, "extends");
            copy.getDynamicObject()->setProperty ("inheritedFrom", extends != nullptr ? *extends : juce::var ("a patched base"));
            return copy;
        }

        return {};
    }

    return {};
}

juce::String StyleLoader::originText (const juce::String& id) const
{
    const auto origin = originOf (id);

    if (origin.getDynamicObject() == nullptr)
        return {};

    auto* kindValue = Utility::findProperty (origin, "kind");
    const auto kind = parseOriginKind (kindValue != nullptr ? kindValue->toString() : juce::String());

    if (kind == 0)
        return {};

    juce::StringArray parts;

    if (auto* by = Utility::findProperty (origin, "by"); by != nullptr && by->toString().isNotEmpty())
        parts.add (by->toString());

    if (auto* at = Utility::findProperty (origin, "at"); at != nullptr && at->toString().isNotEmpty())
        parts.add (at->toString().upToFirstOccurrenceOf ("T", false, false));

    if (auto* inherited = Utility::findProperty (origin, "inheritedFrom"); inherited != nullptr && inherited->toString().isNotEmpty())
        parts.add ("inherited from " + inherited->toString());

    const juce::String title (originTitles[kind]);
    return parts.isEmpty() ? title : title + " (" + parts.joinIntoString (", ") + ")";
}

bool StyleLoader::isAiWritten (const juce::String& id) const
{
    const auto origin = originOf (id);

    if (origin.getDynamicObject() == nullptr)
        return false;

    auto* kindValue = Utility::findProperty (origin, "kind");
    const auto kind = parseOriginKind (kindValue != nullptr ? kindValue->toString() : juce::String());
    return kind == 3 || kind == 4;
}

void StyleLoader::stampOrigin (juce::var& newDocument, const juce::var& baseEffective, const Loaded& baseEntry)
{
    auto* document = newDocument.getDynamicObject();

    if (document == nullptr)
        return;

    const auto& author = StyleAuthorContext::forThisThread();
    const auto baseOrigin = originObject (baseEffective);
    const auto hasBase = baseOrigin.getDynamicObject() != nullptr;

    bool baseAi = false;

    if (hasBase)
        if (auto* kind = Utility::findProperty (baseOrigin, "kind"))
            baseAi = parseOriginKind (kind->toString()) == 3 || parseOriginKind (kind->toString()) == 4;

    auto* metaValue = Utility::findProperty (newDocument, "meta");

    if (metaValue == nullptr || metaValue->getDynamicObject() == nullptr)
        document->setProperty ("meta", juce::var (new juce::DynamicObject()));

    auto meta = newDocument["meta"];
    juce::var origin (new juce::DynamicObject());
    auto* o = origin.getDynamicObject();

    o->setProperty ("kind", baseAi || author.agentFlag ? "ai-assisted" : "derived");
    o->setProperty ("by", author.by.isNotEmpty() ? author.by : juce::String ("Ostrel"));

    if (author.agentFlag && author.agent.isNotEmpty())
        o->setProperty ("agent", author.agent);

    o->setProperty ("at", juce::Time::getCurrentTime().toISO8601 (true));

    if (author.tool.isNotEmpty())
        o->setProperty ("tool", author.tool);

    if (baseEntry.id.isNotEmpty())
        o->setProperty ("basedOn", baseEntry.id);

    if (auto brief = cutText (author.brief); brief.isNotEmpty())
        o->setProperty ("brief", brief);

    if (auto reasoning = cutText (author.reasoning); reasoning.isNotEmpty())
        o->setProperty ("reasoning", reasoning);

    if (! author.basis.isEmpty())
    {
        juce::Array<juce::var> basis;

        for (auto& kind : author.basis)
            basis.add (kind);

        o->setProperty ("basis", basis);

        if (auto sources = cutText (author.sourcesNote); sources.isNotEmpty())
            o->setProperty ("sources", sources);

        if (author.sourcesVerified)
            o->setProperty ("sourcesVerified", true);
    }

    if (hasBase)
    {
        juce::Array<juce::var> history;

        if (auto* earlier = Utility::findProperty (baseOrigin, "history"); earlier != nullptr && earlier->isArray())
            for (auto& item : *earlier->getArray())
                history.add (item.clone());

        auto withoutHistory = baseOrigin.clone();
        withoutHistory.getDynamicObject()->removeProperty ("history");
        history.add (withoutHistory);

        while (history.size() > maximumHistory)
            history.remove (0);

        o->setProperty ("history", history);
    }

    meta.getDynamicObject()->setProperty ("origin", origin);
}
} // namespace Service
