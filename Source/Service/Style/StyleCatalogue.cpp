#include "Service/Style/StyleLoader.h"

#include "Utility/JsonProperty.h"

namespace Service
{
namespace
{
bool isUpperCase (juce::juce_wchar c) { return juce::CharacterFunctions::toLowerCase (c) != c; }
bool isLowerCase (juce::juce_wchar c) { return juce::CharacterFunctions::toUpperCase (c) != c; }

const juce::StringArray& upperCaseWords()
{
    static const juce::StringArray words { "uk", "us", "edm", "idm", "ebm", "nrg", "bc", "dj", "tr", "bpm", "lfo", "fx", "ep", "lp" };
    return words;
}

const juce::StringArray& lowerCaseWords()
{
    static const juce::StringArray words { "n", "and", "of", "the", "a", "an", "de", "le", "la" };
    return words;
}

juce::String caseWord (const juce::String& word, int wordsEmitted)
{
    const auto lower = word.toLowerCase();

    if (word.length() == 1 && isUpperCase (word[0]))
        return word;

    if (upperCaseWords().contains (lower))
        return word.toUpperCase();

    if (isUpperCase (word[0]))
        for (int i = 1; i < word.length(); ++i)
            if (isUpperCase (word[i]))
                return word;

    if (wordsEmitted > 0 && lowerCaseWords().contains (lower))
        return lower;

    return word.substring (0, 1).toUpperCase() + word.substring (1).toLowerCase();
}
} // namespace

const StyleLoader::Loaded* StyleLoader::find (const juce::String& idOrAlias, juce::String* aliasFlavour) const
{
    if (aliasFlavour != nullptr)
        aliasFlavour->clear();

    for (auto& entry : styles)
        if (entry.id == idOrAlias)
            return &entry;

    const auto alias = aliases.find (idOrAlias);

    if (alias == aliases.end())
        return nullptr;

    for (auto& entry : styles)
    {
        if (entry.id == alias->second.first)
        {
            if (aliasFlavour != nullptr)
                *aliasFlavour = alias->second.second;

            return &entry;
        }
    }

    return nullptr;
}

void StyleLoader::registerAliases (const juce::String& styleId, juce::StringArray& messages,
                                   const juce::var& aliasList, const juce::String& flavour)
{
    if (! aliasList.isArray())
        return;

    for (auto& element : *aliasList.getArray())
    {
        const auto alias = element.toString().trim();

        if (alias.isEmpty() || alias == styleId)
            continue;

        bool isStyleId = false;

        for (auto& entry : styles)
            isStyleId = isStyleId || entry.id == alias;

        if (isStyleId)
            continue;

        const auto held = aliases.find (alias);

        if (held == aliases.end())
        {
            aliases.emplace (alias, std::make_pair (styleId, flavour));
            continue;
        }

        if (held->second.first == styleId && held->second.second == flavour)
            continue;

        const auto& holder = held->second.first;
        messages.add ("alias '" + alias + "' is claimed by " + holder + " and " + styleId + "; " + holder + " keeps it");
    }
}

juce::String StyleLoader::flavourFor (const juce::String& idOrAlias) const
{
    const juce::ScopedReadLock sl (lock);
    juce::String aliasFlavour;
    auto* entry = find (idOrAlias, &aliasFlavour);

    if (entry == nullptr)
        return {};

    if (aliasFlavour.isNotEmpty())
        return aliasFlavour;

    const auto chosen = flavourChoices.find (entry->id);
    return chosen != flavourChoices.end() ? chosen->second : juce::String();
}

juce::Result StyleLoader::setFlavour (const juce::String& idOrAlias, const juce::String& flavour)
{
    const juce::ScopedWriteLock sl (lock);
    ++revision;

    auto* entry = find (idOrAlias);

    if (entry == nullptr)
        return juce::Result::fail ("unknown style '" + idOrAlias + "'");

    const auto id = entry->id;

    if (flavour.isNotEmpty())
    {
        if (! flavourNames (entry->resolved).contains (flavour))
            return juce::Result::fail ("style '" + id + "' has no flavour '" + flavour + "'");

        flavourChoices[id] = flavour;
    }
    else
    {
        flavourChoices.erase (id);
    }

    reload();
    return juce::Result::ok();
}

StyleLoader::AliasInfo StyleLoader::aliasInfo (const juce::String& idOrAlias) const
{
    AliasInfo info;

    if (idOrAlias.isEmpty())
        return info;

    const juce::ScopedReadLock sl (lock);

    if (auto* entry = find (idOrAlias, &info.aliasFlavour))
    {
        info.entryId = entry->id;
        info.isAlias = entry->id != idOrAlias;
    }

    return info;
}

juce::var StyleLoader::document (const juce::String& idOrAlias) const
{
    const juce::ScopedReadLock sl (lock);
    juce::String aliasFlavour;
    auto* entry = find (idOrAlias, &aliasFlavour);

    if (entry == nullptr)
        return {};

    if (aliasFlavour.isEmpty())
        return entry->effective;

    auto result = entry->resolved;

    if (auto* flavours = Utility::findProperty (entry->resolved, "flavours"))
        if (auto* flavourObject = Utility::findProperty (*flavours, aliasFlavour))
            if (auto* patch = Utility::findProperty (*flavourObject, "patch"); patch != nullptr && patch->getDynamicObject() != nullptr)
                result = applyPatch (result, *patch);

    if (entry->userPatch.getDynamicObject() != nullptr)
        result = applyPatch (result, entry->userPatch);

    return result;
}

juce::StringArray StyleLoader::rhythmStyleIds() const
{
    const juce::ScopedReadLock sl (lock);
    juce::StringArray ids;

    for (auto& entry : styles)
        if (entry.hasRhythm && ! entry.hidden && entry.problem.isEmpty())
            ids.add (entry.id);

    return ids;
}

juce::StringArray StyleLoader::melodicStyleIds() const
{
    const juce::ScopedReadLock sl (lock);
    juce::StringArray ids;

    for (auto& entry : styles)
        if (entry.hasMelodic && ! entry.hidden && entry.problem.isEmpty())
            ids.add (entry.id);

    return ids;
}

juce::String StyleLoader::flavourDisplayName (const juce::String& idOrAlias, const juce::String& flavour) const
{
    if (flavour.isEmpty())
        return {};

    {
        const juce::ScopedReadLock sl (lock);

        if (auto* entry = find (idOrAlias))
            if (auto* flavours = Utility::findProperty (entry->resolved, "flavours"))
                if (auto* flavourObject = Utility::findProperty (*flavours, flavour))
                    if (auto* name = Utility::findProperty (*flavourObject, "name"); name != nullptr && name->isString())
                        if (auto trimmed = name->toString().trim(); trimmed.isNotEmpty())
                            return trimmed;
    }

    return displayName (flavour);
}

juce::String StyleLoader::displayName (const juce::String& id)
{
    juce::String result, word;
    int wordsEmitted = 0;

    const auto emit = [&] (const juce::String& joiner)
    {
        if (word.isEmpty())
        {
            result << joiner;
            return;
        }

        const auto cased = caseWord (word, wordsEmitted);

        if (cased.length() == 1 && wordsEmitted == 0 && joiner == " ")
            result << cased << "-";
        else
            result << cased << joiner;

        ++wordsEmitted;
        word.clear();
    };

    juce::juce_wchar previous = 0;
    int index = 0;

    for (auto p = id.getCharPointer(); ! p.isEmpty(); ++index)
    {
        const auto c = p.getAndAdvance();

        if (c == ' ' || c == '-')
            emit (juce::String::charToString (c));
        else if (c == '_')
            emit (" ");
        else if (index > 0 && isUpperCase (c) && isLowerCase (previous))
        {
            emit (" ");
            word << juce::String::charToString (c);
        }
        else
            word << juce::String::charToString (c);

        previous = c;
    }

    emit ({});
    return result.trim();
}
} // namespace Service
