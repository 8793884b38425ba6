// Keeping the style catalogue and the chord genre in line with the styles the state names.
#include "Utility/StateIdentifiers.h"

#include "Ostrel.h"

#include "Utility/Log.h"

#include <mutex>

namespace
{
const juce::Identifier chordStyleIdProperty { "chordStyleId" };
const juce::Identifier chordFlavourProperty { "chordFlavour" };
using ostrel::stateIds::rhythmStyleIdProperty;
using ostrel::stateIds::rhythmFlavourProperty;
using ostrel::stateIds::melodicStyleIdProperty;
using ostrel::stateIds::melodicFlavourProperty;
} // namespace

juce::String OstrelEngine::chordStyleId() const
{
    return state[chordStyleIdProperty].toString();
}

juce::String OstrelEngine::resolveStyleFlavour (Service::StyleLoader& catalogue, juce::ValueTree root,
                                                const juce::Identifier& idProperty,
                                                const juce::Identifier& flavourProperty)
{
    const auto storedId = root[idProperty].toString();
    if (storedId.isEmpty())
        return {};

    const auto alias = catalogue.aliasInfo (storedId);
    if (! alias.isAlias || alias.entryId.isEmpty() || alias.entryId == storedId)
        return {};

    root.setProperty (idProperty, alias.entryId, nullptr);

    if (alias.aliasFlavour.isNotEmpty() && root[flavourProperty].toString().isEmpty())
        root.setProperty (flavourProperty, alias.aliasFlavour, nullptr);

    auto note = "'" + storedId + "' -> '" + alias.entryId + "'";
    if (alias.aliasFlavour.isNotEmpty())
        note << " flavour '" << alias.aliasFlavour << "'";
    return note;
}

namespace
{
// Each distinct substitution once, for the whole process.
struct SubstitutionNotes
{
    std::mutex lock;
    juce::StringArray notes;
};

SubstitutionNotes& substitutionNotes()
{
    static SubstitutionNotes instance;
    return instance;
}
} // namespace

void OstrelEngine::noteStyleSubstitution (const juce::String& note)
{
    auto& list = substitutionNotes();
    const std::lock_guard<std::mutex> guard (list.lock);
    list.notes.addIfNotAlreadyThere (note);
}

juce::StringArray OstrelEngine::styleSubstitutions()
{
    auto& list = substitutionNotes();
    const std::lock_guard<std::mutex> guard (list.lock);
    return list.notes;
}

void OstrelEngine::checkStyleFlavour_ (const juce::Identifier& flavourProperty, const juce::String& styleId)
{
    const auto stored = state[flavourProperty].toString();

    if (stored == styleLoader->flavourFor (styleId))
        return;

    // A flavour the style does not offer removes the catalogue's choice; the state keeps it.
    if (styleLoader->setFlavour (styleId, stored).failed())
        styleLoader->setFlavour (styleId, {});
}

void OstrelEngine::reflectChordStyle()
{
    if (styleLoader == nullptr)
        return;

    const auto id = chordStyleId();

    if (id.isEmpty())
    {
        const auto genre = styleLoader->chordGenre (chordGenreIndex);

        if (genre.id.isNotEmpty())
        {
            state.setProperty (chordStyleIdProperty, genre.id, nullptr);
            state.setProperty (chordFlavourProperty, genre.flavour, nullptr);
        }
        return;
    }

    int found = -1;
    {
        const juce::ScopedReadLock lock (styleLoader->getLock());
        const auto& genres = styleLoader->getChordGenres();

        for (size_t i = 0; i < genres.size(); ++i)
        {
            if (genres[i].id == id)
            {
                found = (int) i;
                break;
            }
        }
    }

    if (found >= 0)
    {
        chordGenreIndex = found;
        checkStyleFlavour_ (chordFlavourProperty, id);
        return;
    }

    const auto playingGenre = styleLoader->chordGenre (chordGenreIndex).label;
    Utility::log ("%s", ("chord style '" + id + "' is not installed; playing '" + playingGenre + "'").toRawUTF8());
}

void OstrelEngine::reflectPartStyle_ (const juce::Identifier& idProperty, const juce::Identifier& flavourProperty)
{
    if (styleLoader == nullptr)
        return;

    const auto note = resolveStyleFlavour (*styleLoader, state, idProperty, flavourProperty);
    if (note.isNotEmpty())
        noteStyleSubstitution (note);

    const auto id = state[idProperty].toString();
    if (id.isEmpty())
        return;

    bool known = false;
    {
        const juce::ScopedReadLock lock (styleLoader->getLock());
        known = styleLoader->find (id) != nullptr;
    }

    if (known)
        checkStyleFlavour_ (flavourProperty, id);
}

void OstrelEngine::reflectRhythmStyle()
{
    reflectPartStyle_ (rhythmStyleIdProperty, rhythmFlavourProperty);
}

void OstrelEngine::reflectMelodicStyle()
{
    reflectPartStyle_ (melodicStyleIdProperty, melodicFlavourProperty);
}
