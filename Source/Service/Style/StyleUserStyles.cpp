#include "Service/Style/StyleLoader.h"

#include "Utility/JsonProperty.h"

namespace Service
{
namespace
{
const juce::String userStyleFileSuffix { ".style.json" };

juce::var ensureObjectMember (juce::var& object, const juce::String& name)
{
    auto* existing = Utility::findProperty (object, name);

    if (existing != nullptr && existing->getDynamicObject() != nullptr)
        return *existing;

    juce::var fresh (new juce::DynamicObject());
    object.getDynamicObject()->setProperty (name, fresh);
    return fresh;
}

/** Writes text to a temporary file beside the target and moves it into place, so a failed
    write leaves the old file as it was and is reported. */
bool writeFileSafely (const juce::File& file, const juce::String& text)
{
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.writeText (text, false, false, nullptr))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

/** A user patch that changes only settings: knob defaults and information about the style. */
bool isSettingsMember (const juce::String& name)
{
    return name == "meta" || name.startsWith ("meta.") || name == "macros" || name.startsWith ("macros.");
}
} // namespace

juce::String StyleLoader::userStyleId (const juce::String& name)
{
    const auto lower = name.toLowerCase().toStdString();
    std::string id;
    bool separatorPending = false;

    for (auto byte : lower)
    {
        const auto c = static_cast<unsigned char> (byte);
        const auto kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');

        if (! kept)
        {
            separatorPending = true;
            continue;
        }

        if (separatorPending && ! id.empty())
            id += '-';

        separatorPending = false;
        id += static_cast<char> (c);
    }

    if (id.empty() || ! (id[0] >= 'a' && id[0] <= 'z'))
        id = "user-" + id;

    return juce::String (id);
}

bool StyleLoader::sameValue (const juce::var& a, const juce::var& b)
{
    auto* objectA = a.getDynamicObject();
    auto* objectB = b.getDynamicObject();

    if (objectA != nullptr || objectB != nullptr)
    {
        if (objectA == nullptr || objectB == nullptr)
            return false;

        if (objectA->getProperties().size() != objectB->getProperties().size())
            return false;

        for (auto& member : objectA->getProperties())
        {
            auto* other = objectB->getProperties().getVarPointer (member.name);

            if (other == nullptr || ! sameValue (member.value, *other))
                return false;
        }

        return true;
    }

    if (a.isArray() || b.isArray())
    {
        if (! (a.isArray() && b.isArray()) || a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (! sameValue (a[i], b[i]))
                return false;

        return true;
    }

    return a == b;
}

juce::var StyleLoader::rulesOnly (const juce::var& document)
{
    auto copy = document.clone();

    for (auto* name : { "id", "name", "meta", "macros", "flavours", "extends" })
        Utility::removeMember (copy, name);

    return copy;
}

juce::String StyleLoader::basedOn (const juce::String& id) const
{
    const juce::ScopedReadLock sl (lock);

    for (auto& entry : styles)
    {
        if (entry.id != id)
            continue;

        if (auto* meta = Utility::findProperty (entry.document, "meta"))
            if (auto* base = Utility::findProperty (*meta, "basedOn"))
                return base->toString();

        return {};
    }

    return {};
}

juce::Result StyleLoader::createUserStyle (const juce::String& name, const juce::String& baseId, const juce::var& knobValues,
                                           juce::String& newId, const juce::String& family)
{
    const juce::ScopedWriteLock sl (lock);

    const Loaded* base = nullptr;

    for (auto& entry : styles)
        if (entry.id == baseId)
        {
            base = &entry;
            break;
        }

    if (base == nullptr || base->hidden)
        return juce::Result::fail ("unknown style '" + baseId + "'");

    if (! base->hasChord && ! base->hasRhythm && ! base->hasMelodic)
        return juce::Result::fail ("'" + baseId + "' is neither a chord, a rhythm nor a melodic style");

    const auto trimmedName = name.trim();

    if (trimmedName.isEmpty())
        return juce::Result::fail ("a user style needs a name");

    if (userFolder.getFullPathName().isEmpty() || ! (userFolder.isDirectory() || userFolder.createDirectory().wasOk()))
        return juce::Result::fail ("cannot create " + userFolder.getFullPathName());

    const auto stem = userStyleId (trimmedName);
    auto candidate = stem;

    const auto taken = [this] (const juce::String& id)
    {
        for (auto& entry : styles)
            if (entry.id == id)
                return true;

        return userFolder.getChildFile (id + userStyleFileSuffix).existsAsFile();
    };

    for (int n = 2; taken (candidate); ++n)
        candidate = stem + "-" + juce::String (n);

    auto document = base->effective.clone();

    if (document.getDynamicObject() == nullptr)
        return juce::Result::fail ("style '" + baseId + "' has no document");

    auto* object = document.getDynamicObject();
    object->setProperty ("id", candidate);
    object->setProperty ("name", trimmedName);
    Utility::removeMember (document, "extends");
    Utility::removeMember (document, "flavours");

    auto meta = ensureObjectMember (document, "meta");
    const auto flavour = flavourFor (baseId);
    meta.getDynamicObject()->setProperty ("description", "User style based on '" + baseId + "'"
                                                             + (flavour.isNotEmpty() ? " (flavour " + flavour + ")" : juce::String())
                                                             + ", saved from the Generator panel.");
    meta.getDynamicObject()->setProperty ("x-userStyle", true);
    meta.getDynamicObject()->setProperty ("basedOn", baseId);
    Utility::removeMember (meta, "x-genreIndex");

    if (auto* knobs = knobValues.getDynamicObject())
    {
        auto macros = ensureObjectMember (document, "macros");
        auto familyObject = ensureObjectMember (macros, family.isEmpty() ? juce::String ("chord") : family);

        for (auto& knob : knobs->getProperties())
            familyObject.getDynamicObject()->setProperty (knob.name, knob.value.clone());
    }

    stampOrigin (document, base->effective, *base);

    // A document cannot be checked without the schema; saving it unchecked would let a broken
    // style into the user folder, so the save is refused instead.
    if (! schema.isLoaded())
        return juce::Result::fail ("cannot save: " + schema.validate (document));

    const auto problem = describeProblems (document, schema.validate (document));

    if (problem.isNotEmpty())
    {
        const auto baseProblem = describeProblems (base->effective, schema.validate (base->effective));

        if (baseProblem.isEmpty())
            return juce::Result::fail ("cannot save: " + problem);
    }

    if (base->hasChord)
    {
        ChordBlock block;
        juce::String genre;

        if (auto chordProblem = compileChordStyle (document, block, genre); chordProblem.isNotEmpty())
            return juce::Result::fail ("cannot save: " + chordProblem);
    }

    const auto file = safeChildFile (userFolder, candidate + userStyleFileSuffix);
    const auto text = juce::JSON::toString (document, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n") + "\r\n";

    if (file == juce::File() || ! writeFileSafely (file, text))
        return juce::Result::fail ("cannot write " + (file == juce::File() ? userFolder.getChildFile (candidate).getFullPathName()
                                                                            : file.getFullPathName()));

    newId = candidate;
    reload();
    return juce::Result::ok();
}

juce::Result StyleLoader::deleteUserStyle (const juce::String& id)
{
    const juce::ScopedWriteLock sl (lock);
    ++revision;

    const Loaded* entry = nullptr;

    for (auto& candidate : styles)
        if (candidate.id == id)
        {
            entry = &candidate;
            break;
        }

    if (entry == nullptr)
        return juce::Result::fail ("unknown style '" + id + "'");

    if (! entry->user)
        return juce::Result::fail ("'" + id + "' is a factory style; reset its user patch instead");

    const juce::File file (entry->file);

    // Only a file that lies directly in the user folder is ever deleted.
    if (file.getParentDirectory() != userFolder)
        return juce::Result::fail ("cannot delete " + file.getFullPathName());

    if (file.existsAsFile() && ! file.deleteFile())
        return juce::Result::fail ("cannot delete " + file.getFullPathName());

    const auto patch = userPatchFile (id);

    if (patch.existsAsFile())
        patch.deleteFile();

    flavourChoices.erase (id);
    reload();
    return juce::Result::ok();
}

juce::Result StyleLoader::resetUserPatch (const juce::String& id)
{
    const juce::ScopedWriteLock sl (lock);
    ++revision;

    bool known = false;

    for (auto& entry : styles)
        known = known || entry.id == id;

    if (! known)
        return juce::Result::fail ("unknown style '" + id + "'");

    const auto patch = userPatchFile (id);

    if (patch.existsAsFile() && ! patch.deleteFile())
        return juce::Result::fail ("cannot delete " + patch.getFullPathName());

    reload();
    return juce::Result::ok();
}

int StyleLoader::patchScope (const juce::String& id) const
{
    const juce::ScopedReadLock sl (lock);

    {
        const juce::ScopedLock cacheLock (patchScopeLock);

        if (const auto cached = patchScopeCache.find (id); cached != patchScopeCache.end())
            return cached->second;
    }

    const auto findEntry = [this] (const juce::String& wanted) -> const Loaded*
    {
        for (auto& entry : styles)
            if (entry.id == wanted)
                return &entry;

        return nullptr;
    };

    auto* entry = findEntry (id);

    if (entry == nullptr)
        return 0;

    int scope = 0;

    if (entry->user)
    {
        juce::String baseId;

        if (auto* meta = Utility::findProperty (entry->document, "meta"))
            if (auto* base = Utility::findProperty (*meta, "basedOn"))
                baseId = base->toString();

        auto* base = baseId.isNotEmpty() ? findEntry (baseId) : nullptr;
        scope = base != nullptr && sameValue (rulesOnly (entry->document), rulesOnly (base->resolved)) ? 1 : 2;
    }
    else
    {
        juce::StringArray visited;

        for (auto* walk = entry; walk != nullptr && ! visited.contains (walk->id) && scope < 2;)
        {
            visited.add (walk->id);

            if (auto* patch = walk->userPatch.getDynamicObject())
            {
                scope = juce::jmax (scope, 1);

                for (auto& member : patch->getProperties())
                    if (! isSettingsMember (member.name.toString()))
                        scope = 2;
            }

            walk = walk->extends.isNotEmpty() ? findEntry (walk->extends) : nullptr;
        }
    }

    const juce::ScopedLock cacheLock (patchScopeLock);
    patchScopeCache[id] = scope;
    return scope;
}
} // namespace Service
