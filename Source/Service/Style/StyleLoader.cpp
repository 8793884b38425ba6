#include "Service/Style/StyleLoader.h"

#include "Utility/JsonProperty.h"

#include <algorithm>

namespace Service
{
namespace
{
const juce::String styleFileSuffix { ".style.json" };
const juce::String userPatchSuffix { ".user.json" };
const juce::String schemaFileName { "style.schema.json" };

juce::var readStyleJson (const juce::File& file)
{
    return Utility::readJsonFile (file, StyleLoader::maximumNestingDepth, StyleLoader::maximumFileBytes);
}

juce::String textOf (const juce::var* value)
{
    return value != nullptr ? value->toString() : juce::String();
}

/** Compares two paths code point by code point after folding each to lower case. */
int comparePathsIgnoringCase (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();

    for (;;)
    {
        const auto x = juce::CharacterFunctions::toLowerCase (p.getAndAdvance());
        const auto y = juce::CharacterFunctions::toLowerCase (q.getAndAdvance());

        if (x != y)
            return x < y ? -1 : 1;

        if (x == 0)
            return 0;
    }
}

/** Files are read in the order of their full paths, compared case-insensitively; paths that
    differ only in case keep a fixed order between them. */
void sortByPath (juce::Array<juce::File>& files)
{
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        const auto byCase = comparePathsIgnoringCase (a.getFullPathName(), b.getFullPathName());
        return byCase != 0 ? byCase < 0 : a.getFullPathName() < b.getFullPathName();
    });
}

juce::String plural (int count, const juce::String& word)
{
    return juce::String (count) + " " + word + (count == 1 ? "" : "s");
}

bool isDigitRun (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

/** The index that a run of digits names, or -1 when it does not fit an int. */
int digitRunValue (const juce::String& text)
{
    if (! isDigitRun (text) || text.length() > 9)
        return -1;

    return text.getIntValue();
}

juce::var* mutableMember (juce::var& object, const juce::String& name)
{
    return const_cast<juce::var*> (Utility::findProperty (object, name));
}

void setMember (juce::var& object, const juce::String& name, const juce::var& value)
{
    if (name.isEmpty())
        return;

    if (auto* o = object.getDynamicObject())
        o->setProperty (name, value);
}

/** Applies the last part of a patch path (name) with the patch value p to the node cur. */
void applyPatchStep (juce::var& cur, const juce::String& name, const juce::var& p)
{
    if (cur.isArray())
    {
        auto& elements = *cur.getArray();
        const auto i = digitRunValue (name);

        if (i < 0 || i > elements.size())
            return;

        if (p.isVoid())
        {
            if (i < elements.size())
                elements.remove (i);
        }
        else if (i == elements.size())
        {
            elements.add (p.clone());
        }
        else if (elements.getReference (i).getDynamicObject() != nullptr && p.getDynamicObject() != nullptr)
        {
            elements.getReference (i) = StyleLoader::applyPatch (elements.getReference (i), p);
        }
        else
        {
            elements.getReference (i) = p.clone();
        }

        return;
    }

    if (cur.getDynamicObject() == nullptr || name.isEmpty())
        return;

    if (p.isVoid())
    {
        Utility::removeMember (cur, name);
        return;
    }

    auto* existing = mutableMember (cur, name);

    if (existing != nullptr && p.getDynamicObject() != nullptr && existing->getDynamicObject() != nullptr)
        *existing = StyleLoader::applyPatch (*existing, p);
    else
        setMember (cur, name, p.clone());
}

/** Applies a dotted patch key that names no member of the result directly. */
void applyPatchPath (juce::var& result, const juce::String& key, const juce::var& p)
{
    juce::StringArray parts;
    parts.addTokens (key, ".", {});

    // Every part may add a level of nesting, and nested documents are copied and released
    // recursively: a path longer than any document may be deep is ignored.
    if (parts.size() > StyleLoader::maximumNestingDepth)
        return;

    juce::var cur = result;

    while (parts.size() > 1)
    {
        if (cur.isArray())
        {
            const auto index = digitRunValue (parts[0]);

            if (index < 0 || index >= cur.size())
                return;

            juce::var element = cur.getArray()->getReference (index);
            cur = element;
            parts.remove (0);
            continue;
        }

        if (cur.getDynamicObject() == nullptr)
            return;

        const auto joinedRest = parts.joinIntoString (".");

        if (Utility::findProperty (cur, joinedRest) != nullptr)
        {
            parts.clear();
            parts.add (joinedRest);
            break;
        }

        int stepParts = 0;

        for (int n = parts.size() - 1; n >= 1 && stepParts == 0; --n)
        {
            juce::StringArray group;
            group.addArray (parts, 0, n);

            if (Utility::findProperty (cur, group.joinIntoString (".")) != nullptr)
                stepParts = n;
        }

        if (stepParts == 0)
        {
            if (p.getDynamicObject() != nullptr && Utility::findProperty (p, "kind") != nullptr)
            {
                setMember (cur, joinedRest, p.clone());
                return;
            }

            stepParts = 1;
        }

        juce::StringArray group;
        group.addArray (parts, 0, stepParts);
        const auto stepName = group.joinIntoString (".");

        if (stepName.isEmpty())
            return;

        auto* next = mutableMember (cur, stepName);

        if (next == nullptr || ! (next->getDynamicObject() != nullptr || next->isArray()))
        {
            setMember (cur, stepName, juce::var (new juce::DynamicObject()));
            next = mutableMember (cur, stepName);
        }

        // Arrays and objects are shared by reference, so walking a copy of the var edits the result.
        juce::var nextValue = *next;
        cur = nextValue;
        parts.removeRange (0, stepParts);
    }

    if (parts.size() == 1)
        applyPatchStep (cur, parts[0], p);
}
} // namespace

//==============================================================================
StyleLoader::StyleLoader (juce::File factory, juce::File user)
    : factoryFolder (std::move (factory)), userFolder (std::move (user))
{
}

juce::String StyleLoader::getStatus() const
{
    const juce::ScopedReadLock sl (lock);
    return status;
}

juce::File StyleLoader::safeChildFile (const juce::File& folder, const juce::String& name)
{
    if (folder.getFullPathName().isEmpty() || name.isEmpty() || name.contains ("..")
        || name.containsAnyOf ("/\\") || name.containsChar (0) || name == ".")
        return {};

    const auto child = folder.getChildFile (name);
    return child.getParentDirectory() == folder && child.isAChildOf (folder) ? child : juce::File();
}

juce::File StyleLoader::userPatchFile (const juce::String& id) const
{
    return safeChildFile (userFolder, id + userPatchSuffix);
}

//==============================================================================
// Documents

juce::var StyleLoader::propertyCopy (const juce::var& object, const juce::String& name)
{
    if (auto* member = Utility::findProperty (object, name))
        return *member;

    return {};
}

juce::StringArray StyleLoader::flavourNames (const juce::var& document)
{
    juce::StringArray names;

    if (auto* flavours = Utility::findProperty (document, "flavours"))
        if (auto* object = flavours->getDynamicObject())
            for (auto& member : object->getProperties())
                names.add (member.name.toString());

    return names;
}

juce::String StyleLoader::drawRuleOf (const juce::var& rules, const juce::var& stage)
{
    if (auto* draw = Utility::findProperty (stage, "draw"); draw != nullptr && draw->isString() && draw->toString().isNotEmpty())
        return draw->toString();

    if (auto* stageRules = Utility::findProperty (stage, "rules"); stageRules != nullptr && stageRules->isArray())
    {
        for (auto& element : *stageRules->getArray())
        {
            const auto name = element.toString();

            if (name.isEmpty())
                continue;

            if (auto* rule = Utility::findProperty (rules, name))
            {
                const auto kind = textOf (Utility::findProperty (*rule, "kind"));

                if (kind == "choice" || kind == "positions" || kind == "pattern")
                    return name;
            }
        }
    }

    return {};
}

juce::String StyleLoader::drawRuleOfStage (const juce::var& document, const juce::String& stageId)
{
    auto* entry = Utility::findProperty (document, "entry");
    auto* rules = Utility::findProperty (document, "rules");

    if (entry == nullptr || rules == nullptr || stageId.isEmpty())
        return {};

    for (auto* pipeline : { "rhythm", "bass", "lead", "chord" })
    {
        auto* pipelineName = Utility::findProperty (*entry, pipeline);

        if (pipelineName == nullptr || ! pipelineName->isString())
            continue;

        auto* rule = Utility::findProperty (*rules, pipelineName->toString());
        auto* stages = rule != nullptr ? Utility::findProperty (*rule, "stages") : nullptr;

        if (stages == nullptr || ! stages->isArray())
            continue;

        for (auto& stage : *stages->getArray())
        {
            auto* id = Utility::findProperty (stage, "id");

            if (id == nullptr || id->toString() != stageId)
                continue;

            if (auto answer = drawRuleOf (*rules, stage); answer.isNotEmpty())
                return answer;
        }
    }

    return {};
}

juce::var StyleLoader::mergeInherited (const juce::var& base, const juce::var& derived)
{
    if (base.getDynamicObject() == nullptr || derived.getDynamicObject() == nullptr)
        return derived.clone();

    auto result = base.clone();

    for (auto& member : derived.getDynamicObject()->getProperties())
    {
        const auto name = member.name.toString();
        const auto& d = member.value;
        auto* b = mutableMember (result, name);

        if (b == nullptr)
        {
            setMember (result, name, d.clone());
            continue;
        }

        const auto bothObjects = b->getDynamicObject() != nullptr && d.getDynamicObject() != nullptr;
        bool replaceWhole = false;

        if (bothObjects)
        {
            auto* baseKind = Utility::findProperty (*b, "kind");
            auto* derivedKind = Utility::findProperty (d, "kind");

            if (baseKind != nullptr && derivedKind != nullptr && baseKind->toString() != derivedKind->toString())
                replaceWhole = true;

            if (name == "options")
            {
                auto& derivedMembers = d.getDynamicObject()->getProperties();
                bool shares = false;

                for (auto& option : derivedMembers)
                    shares = shares || Utility::findProperty (*b, option.name.toString()) != nullptr;

                if (derivedMembers.isEmpty() || ! shares)
                    replaceWhole = true;
            }
        }

        *b = replaceWhole ? d.clone() : mergeInherited (*b, d);
    }

    return result;
}

juce::var StyleLoader::applyPatch (const juce::var& base, const juce::var& patch)
{
    if (patch.getDynamicObject() == nullptr)
        return patch.clone();

    auto result = base.getDynamicObject() != nullptr ? base.clone() : juce::var (new juce::DynamicObject());

    for (auto& member : patch.getDynamicObject()->getProperties())
    {
        const auto key = member.name.toString();
        const auto& p = member.value;

        if (! key.containsChar ('.') || Utility::findProperty (result, key) != nullptr)
            applyPatchStep (result, key, p);
        else
            applyPatchPath (result, key, p);
    }

    return result;
}

//==============================================================================
// Loading

void StyleLoader::installSchema (juce::StringArray& messages)
{
    const auto file = factoryFolder.getFullPathName().isNotEmpty() ? factoryFolder.getChildFile (schemaFileName)
                                                                   : juce::File();
    juce::var document;

    if (file.existsAsFile())
    {
        document = readStyleJson (file);

        if (document.getDynamicObject() == nullptr)
        {
            document = juce::var();
            messages.add (schemaFileName + ": not a JSON object; user styles cannot be checked");
        }
    }
    else
    {
        messages.add (schemaFileName + ": not found; user styles cannot be checked");
    }

    schema.install (document);
}

void StyleLoader::readFolder (const juce::File& folder, bool user, juce::StringArray& messages, const juce::String& kind)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*");

    for (int i = files.size(); --i >= 0;)
        if (! files.getReference (i).getFileName().endsWith (styleFileSuffix))
            files.remove (i);

    sortByPath (files);

    for (auto& file : files)
    {
        Loaded entry;
        entry.document = readStyleJson (file);
        entry.file = file.getFullPathName();
        entry.user = user;
        entry.kind = kind;

        auto* id = Utility::findProperty (entry.document, "id");
        entry.id = textOf (id);

        if (entry.id.isEmpty())
        {
            messages.add (file.getFileName() + ": no id");
            continue;
        }

        bool duplicate = false;

        for (auto& loaded : styles)
            duplicate = duplicate || loaded.id == entry.id;

        if (duplicate)
        {
            messages.add (user ? file.getFileName() + ": id '" + entry.id + "' collides with a factory style"
                               : file.getFileName() + ": duplicate id '" + entry.id + "'");
            continue;
        }

        entry.extends = textOf (Utility::findProperty (entry.document, "extends"));

        const auto patchFile = userPatchFile (entry.id);

        if (patchFile.existsAsFile())
        {
            auto patch = readStyleJson (patchFile);

            if (patch.getDynamicObject() == nullptr)
                messages.add (patchFile.getFileName() + ": not a JSON object, ignored");
            else
                entry.userPatch = patch;
        }

        styles.add (std::move (entry));
    }
}

void StyleLoader::resolveEntry (juce::Array<Loaded>& entries, int index, juce::StringArray& chain)
{
    if (! entries.getReference (index).resolved.isVoid())
        return;

    auto work = entries.getReference (index).document.clone();
    Utility::removeMember (work, "extends");

    const auto id = entries.getReference (index).id;
    const auto extends = entries.getReference (index).extends;

    if (extends.isNotEmpty())
    {
        int baseIndex = -1;

        for (int i = 0; i < entries.size() && baseIndex < 0; ++i)
            if (entries.getReference (i).id == extends)
                baseIndex = i;

        if (baseIndex < 0)
        {
            entries.getReference (index).problem = "extends '" + extends + "' but no style has that id";
        }
        else if (chain.contains (extends))
        {
            entries.getReference (index).problem = "extends cycle through '" + extends + "'";
        }
        else if (chain.size() >= maximumExtendsDepth)
        {
            // The chain is walked recursively; a chain this long is refused rather than followed.
            entries.getReference (index).problem = "extends chain through '" + extends + "' is too long";
        }
        else
        {
            chain.add (id);
            resolveEntry (entries, baseIndex, chain);
            chain.removeString (id);
            work = mergeInherited (entries.getReference (baseIndex).effective, work);
        }
    }

    auto& e = entries.getReference (index);

    // A document that is no object still needs a non-void resolved value, so that it is not
    // resolved a second time.
    e.resolved = work.isVoid() ? juce::var (new juce::DynamicObject()) : work;
    e.flavourPatch = juce::var();

    const auto chosen = flavourChoices.find (e.id);

    if (chosen != flavourChoices.end() && chosen->second.isNotEmpty())
        if (auto* flavours = Utility::findProperty (e.resolved, "flavours"))
            if (auto* flavour = Utility::findProperty (*flavours, chosen->second))
                if (auto* patch = Utility::findProperty (*flavour, "patch"); patch != nullptr && patch->getDynamicObject() != nullptr)
                    e.flavourPatch = patch->clone();

    auto t = e.flavourPatch.getDynamicObject() != nullptr ? applyPatch (e.resolved, e.flavourPatch) : e.resolved.clone();
    e.effective = e.userPatch.getDynamicObject() != nullptr ? applyPatch (t, e.userPatch) : t;
}

void StyleLoader::resolveAll (juce::Array<Loaded>& entries)
{
    for (int i = 0; i < entries.size(); ++i)
    {
        juce::StringArray chain;
        resolveEntry (entries, i, chain);
    }
}

void StyleLoader::setPartFlags (Loaded& entry) const
{
    const auto& effective = entry.effective;
    entry.hasRhythm = entry.hasMelodic = entry.hasChord = false;

    if (auto* entryObject = Utility::findProperty (effective, "entry"))
    {
        entry.hasRhythm = Utility::findProperty (*entryObject, "rhythm") != nullptr
                          && (entry.kind.isEmpty() || entry.kind == "rhythm");
        entry.hasMelodic = (Utility::findProperty (*entryObject, "bass") != nullptr
                            || Utility::findProperty (*entryObject, "lead") != nullptr)
                           && (entry.kind.isEmpty() || entry.kind == "melodic");
    }

    auto* meta = Utility::findProperty (effective, "meta");
    auto* trained = meta != nullptr ? Utility::findProperty (*meta, "trained") : nullptr;

    if (trained != nullptr && Utility::findProperty (*trained, "chord") != nullptr)
    {
        entry.hasChord = true;
        return;
    }

    auto* rules = Utility::findProperty (effective, "rules");

    if (entry.hasRhythm || entry.hasMelodic || rules == nullptr || rules->getDynamicObject() == nullptr)
        return;

    entry.hasChord = Utility::findProperty (*rules, "chord.roleWalk") != nullptr;
}

void StyleLoader::reload()
{
    const juce::ScopedWriteLock sl (lock);
    ++revision;

    {
        const juce::ScopedLock cacheLock (patchScopeLock);
        patchScopeCache.clear();
    }

    resetToBakedTable();

    juce::StringArray messages;
    installSchema (messages);

    const auto chordFolder = factoryFolder.getFullPathName().isNotEmpty() ? factoryFolder.getChildFile ("chord")
                                                                          : juce::File();

    if (! chordFolder.isDirectory())
    {
        const auto path = chordFolder.getFullPathName().isNotEmpty() ? chordFolder.getFullPathName() : juce::String ("chord");
        status = "baked style table: " + path + " not found";
        return;
    }

    readFolder (chordFolder, false, messages, "chord");

    for (auto* family : { "rhythm", "melodic" })
    {
        const auto folder = factoryFolder.getChildFile (family);

        if (! folder.isDirectory())
            continue;

        readFolder (folder, false, messages, family);

        auto subfolders = folder.findChildFiles (juce::File::findDirectories, false, "*");
        sortByPath (subfolders);

        for (auto& subfolder : subfolders)
            readFolder (subfolder, false, messages, family);
    }

    if (userFolder.getFullPathName().isNotEmpty() && userFolder.isDirectory())
        readFolder (userFolder, true, messages, {});

    for (auto& entry : styles)
    {
        entry.hidden = false;
        entry.problem = {};
        entry.resolved = juce::var();
        entry.effective = juce::var();
    }

    for (auto& entry : styles)
    {
        if (entry.extends.isEmpty())
            continue;

        for (auto& base : styles)
            if (base.id == entry.extends && juce::File (base.file).getFileName().startsWithChar ('_'))
                base.hidden = true;
    }

    resolveAll (styles);

    aliases.clear();

    for (auto& entry : styles)
    {
        if (entry.user)
            continue;

        auto* meta = Utility::findProperty (entry.document, "meta");

        if (meta == nullptr)
            continue;

        if (auto* list = Utility::findProperty (*meta, "x-aliases"))
            registerAliases (entry.id, messages, *list, {});

        if (auto* flavours = Utility::findProperty (*meta, "x-flavours"); flavours != nullptr && flavours->getDynamicObject() != nullptr)
            for (auto& flavour : flavours->getDynamicObject()->getProperties())
                if (auto* list = Utility::findProperty (flavour.value, "x-aliases"))
                    registerAliases (entry.id, messages, *list, flavour.name.toString());
    }

    for (auto& entry : styles)
        setPartFlags (entry);

    int userStylesWithoutProblem = 0;

    for (auto& entry : styles)
        if (entry.user && entry.problem.isEmpty())
            ++userStylesWithoutProblem;

    auto table = chordGenres;
    const auto counts = writeChordRows (table, messages);

    chordGenres = std::move (table);

    for (auto& row : chordGenres)
        row.block.genreName = row.name.toRawUTF8();

    status = juce::String (counts.factoryRows) + "/12" + " chord genres from " + chordFolder.getFullPathName();

    if (counts.userRows > 0)
        status << ", " << plural (counts.userRows, "user chord style");

    if (counts.patchedRows > 0)
        status << ", " << plural (counts.patchedRows, "chord style") << " user-patched";

    if (counts.differingRows > 0)
        status << ", " << counts.differingRows << " differ from the baked table";

    if (! messages.isEmpty())
        status << "; skipped: " << messages.joinIntoString ("; ");

    if (userStylesWithoutProblem > 0)
        status << "; " << plural (userStylesWithoutProblem, "user style") << " in all";
}
} // namespace Service
