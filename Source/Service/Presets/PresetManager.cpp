#include "Service/Presets/PresetManager.h"

#include "Ostrel.h"
#include "Platform/Paths.h"
#include "Service/Presets/iCloudSync.h"
#include "Service/State/CopyPaste.h"
#include "Service/State/PhraseStore.h"
#include "Service/State/StateTree.h"
#include "Service/State/StateUpgrade.h"
#include "Service/State/VariantManager.h"
#include "Utility/EditSources.h"
#include "Utility/Log.h"
#include "Utility/SafeFileWrite.h"
#include "Utility/SavedStateView.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace Service
{
namespace
{
constexpr const char* readExtensions[] = { ".ost", ".xml" };

/** Listed names drop this many characters: the extension and its dot. */
constexpr int extensionLength = 4;

/** Sub-folders deeper than this are not listed; it also ends a walk caught in a link cycle. */
constexpr int maxFolderDepth = 16;

const juce::StringArray& foldersNeverListed()
{
    static const juce::StringArray folders { "User", "Patterns", "Pellion", ".Purged Ostrel Melodic Patterns" };
    return folders;
}

bool hasPrefix (const juce::String& name, const char* prefix)
{
    return name.startsWith (juce::String (prefix) + "/");
}

juce::String withoutPrefix (const juce::String& name, const char* prefix)
{
    return name.substring (juce::String (prefix).length() + 1);
}

/** A name that may become a file below a folder: "/" separates sub-folders, but the name cannot
    start at the root or the home folder, climb with "..", hold control characters or end in a
    separator (which would leave the file without a name). */
bool isSafeRelativeName (const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar ('/') || name.startsWithChar ('~') || name.endsWithChar ('/')
        || name.contains (".."))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;

    return true;
}

/** folder/name + extension when that lies inside the folder, else an empty File. */
juce::File fileInFolder (const juce::File& folder, const juce::String& name, const char* extension)
{
    if (folder == juce::File() || ! isSafeRelativeName (name))
        return {};

    const auto file = folder.getChildFile (name + extension);
    return file.isAChildOf (folder) ? file : juce::File();
}

/** The first of folder/name.ost and folder/name.xml that is an existing file. */
juce::File existingFileIn (const juce::File& folder, const juce::String& name)
{
    for (const auto* extension : readExtensions)
        if (const auto file = fileInFolder (folder, name, extension); file.existsAsFile())
            return file;

    return {};
}

void sortByPathIgnoringCase (juce::Array<juce::File>& files)
{
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
}

/** A stored file's text as a state document, or an invalid tree: the file is outside input, so
    its kind and size are checked before it is read and its shape before JUCE's parser sees it
    (that parser recurses once per level). Only a regular file is read: a link to a device or a named pipe in a
    shared preset folder would never end (or never begin) and hold the message thread. Text
    without an XML declaration is no document. */
juce::ValueTree readDocumentFile (const juce::File& file, Utility::ChildrenFilter leaveEmpty = nullptr,
                                  ostrel::UpgradeHints* hints = nullptr)
{
    if (! Utility::isRegularFile (file))
        return {};

    if (file.getSize() > CopyPasteManager::maxDocumentBytes)
        return {};

    // The file's size is read in one call into its own block (a stream's read goes through a
    // buffer of 64 kB and copies each piece twice); whatever it grew by since is read after.
    juce::MemoryBlock data;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk() || in.getTotalLength() > CopyPasteManager::maxDocumentBytes)
            return {};

        data.setSize ((size_t) juce::jmax ((juce::int64) 0, in.getTotalLength()));
        if (! data.isEmpty())
            data.setSize ((size_t) juce::jmax (0, in.read (data.getData(), (int) data.getSize())));

        juce::MemoryOutputStream rest (data, true);
        rest.writeFromInputStream (in, -1);
    }

    // A file of plain ASCII (every preset this program writes) is its own text: it is read where
    // it lies. Any other file is read as JUCE reads a file's text, byte order marks, UTF-16 and
    // the Windows-1252 reading of bytes that are not UTF-8 included.
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();

    if (size >= 2 && Utility::isPlainAscii (bytes, size))
    {
        if (std::string_view (bytes, size).find ("<?xml") == std::string_view::npos)
            return {};

        if (hints != nullptr)
            hints->mayHoldLegacyInstrument = ostrel::textMayHoldLegacyInstrument (bytes, size);

        return CopyPasteManager::parsePlainAsciiDocument (bytes, size, leaveEmpty);
    }

    const auto text = juce::String::createStringFromData (bytes, (int) size);
    if (! text.contains ("<?xml"))
        return {};

    if (hints != nullptr)
        hints->mayHoldLegacyInstrument = ostrel::textMayHoldLegacyInstrument (text.toRawUTF8(), text.getNumBytesAsUTF8());

    return CopyPasteManager::parseDocument (text, leaveEmpty);
}

juce::String canonicalPath (const juce::File& folder)
{
    std::error_code error;
    const auto path = std::filesystem::canonical (folder.getFullPathName().toStdString(), error);
    return error ? folder.getFullPathName() : juce::String (path.string());
}
} // namespace

//==============================================================================
PresetManager::PresetManager (OstrelEngine& engineToUse, Kind kindToUse)
    : kind (kindToUse), engine (&engineToUse)
{
    const auto base = ostrel::platform::presetBaseFolder();

    if (kind == patterns)
    {
        userFolder = base.getChildFile ("Patterns");
    }
    else
    {
        userFolder = base.getChildFile ("User");
        const auto factory = base.getChildFile ("Factory");
        factoryFolder = factory.isDirectory() ? factory : base;
        pellionFolder = base.getChildFile ("Pellion");
    }

    if (! userFolder.isDirectory())
        (void) userFolder.createDirectory();
}

PresetManager::~PresetManager() = default;

const juce::Identifier& PresetManager::nameProperty() const noexcept
{
    return kind == patterns ? StateTree::ids::patternName : StateTree::ids::presetName;
}

//==============================================================================
juce::StringArray PresetManager::names() const
{
    juce::StringArray result;

    if (kind == patterns)
    {
        result = scanFolder (userFolder, {});
    }
    else
    {
        if (factoryFolder.isDirectory())
            result.addArray (scanFolder (factoryFolder, factoryPrefix));
        if (userFolder.isDirectory())
            result.addArray (scanFolder (userFolder, userPrefix));
    }

    result.sort (true);
    return result;
}

juce::StringArray PresetManager::scanFolder (const juce::File& folder, const juce::String& prefix) const
{
    juce::StringArray result, visited;
    scanInto (folder, prefix, 0, visited, result);
    return result;
}

void PresetManager::scanInto (const juce::File& folder, const juce::String& prefix, int depth,
                              juce::StringArray& visited, juce::StringArray& result) const
{
    // A folder reached a second time (through a link) is listed once.
    const auto canonical = canonicalPath (folder);
    if (visited.contains (canonical))
        return;
    visited.add (canonical);

    const int skipHidden = kind == presets ? juce::File::ignoreHiddenFiles : 0;
    auto files = folder.findChildFiles (juce::File::findFiles | skipHidden, false, listingWildcard);
    sortByPathIgnoringCase (files);

    const int folderPathLength = folder.getFullPathName().length();

    for (const auto& file : files)
    {
        if (file.getFileName().startsWithChar ('.'))
            continue;
        if (kind == patterns && file.getFileNameWithoutExtension() == "favorites")
            continue;

        const auto path = file.getFullPathName();
        const auto relative = path.substring (folderPathLength + 1, path.length() - extensionLength);
        result.add (prefix.isEmpty() ? relative : prefix + "/" + relative);
    }

    if (kind != presets || depth >= maxFolderDepth)
        return;

    auto folders = folder.findChildFiles (juce::File::findDirectories | juce::File::ignoreHiddenFiles, false, "*");
    sortByPathIgnoringCase (folders);

    for (const auto& subFolder : folders)
    {
        const auto name = subFolder.getFileName();
        if (name.startsWithChar ('.') || foldersNeverListed().contains (name))
            continue;

        scanInto (subFolder, prefix.isEmpty() ? name : prefix + "/" + name, depth + 1, visited, result);
    }
}

//==============================================================================
juce::String PresetManager::currentName() const
{
    return engine->state.getProperty (nameProperty()).toString();
}

void PresetManager::setCurrentName (const juce::String& name, juce::UndoManager* undoManager)
{
    engine->state.setProperty (nameProperty(), name, undoManager);
}

juce::File PresetManager::findFile (const juce::String& name) const
{
    if (kind == patterns)
        return ostrel::isSafePhraseName (name) ? existingFileIn (userFolder, name) : juce::File();

    auto folder = userFolder;
    auto relative = name;
    bool prefixCut = true;

    if (hasPrefix (name, factoryPrefix))
    {
        folder = factoryFolder;
        relative = withoutPrefix (name, factoryPrefix);
    }
    else if (hasPrefix (name, pellionPrefix))
    {
        folder = pellionFolder;
        relative = withoutPrefix (name, pellionPrefix);
    }
    else if (hasPrefix (name, userPrefix))
    {
        relative = withoutPrefix (name, userPrefix);
    }
    else
    {
        prefixCut = false;
    }

    if (const auto file = existingFileIn (folder, relative); file != juce::File())
        return file;

    if (factoryFolder == juce::File())
        return {};

    if (const auto file = existingFileIn (factoryFolder, name); file != juce::File())
        return file;

    if (prefixCut && relative != name)
        return existingFileIn (factoryFolder, relative);

    return {};
}

juce::File PresetManager::currentFile() const
{
    const auto name = currentName();

    if (const auto file = findFile (name); file != juce::File())
        return file;

    return fileInFolder (userFolder, name, ".ost");
}

//==============================================================================
void PresetManager::load (const juce::String& name, const juce::File& file)
{
    if (name.isEmpty())
        return;

    // A phrase a generation has just named may still be on its way to the disk.
    if (kind == patterns)
        engine->finishPhraseWrites();

    const auto source = file != juce::File() ? file : findFile (name);

    if (! source.existsAsFile())
    {
        Utility::log (kind == patterns ? "Pattern file for '%s' does not exist" : "Preset file for '%s' does not exist",
                      name.toRawUTF8());
        return;
    }

    // A preset's load refreshes the playing variant's stored slot from the parts it brings.
    ostrel::UpgradeHints hints;
    auto tree = readDocumentFile (source, kind == presets ? &VariantManager::isRefreshedFromLiveParts : nullptr, &hints);
    if (! tree.isValid())
        return;

    if (kind == patterns)
    {
        // A file without a pattern changes nothing, so it does not become the current one.
        if (engine->loadPattern (tree, name))
            setCurrentName (name, nullptr);
        return;
    }

    const auto label = source.getFileNameWithoutExtension();
    engine->load (tree, ostrel::editSources::preset, label, false, true, label, false, true, hints);
    setCurrentName (name, &engine->undoManager);
}

void PresetManager::loadNext()
{
    const auto all = names();
    if (all.isEmpty())
        return;

    const int index = all.indexOf (currentName());
    load (all[index < all.size() - 1 ? index + 1 : 0]);
}

void PresetManager::loadPrevious()
{
    const auto all = names();
    if (all.isEmpty())
        return;

    const int index = all.indexOf (currentName());
    load (all[index > 0 ? index - 1 : all.size() - 1]);
}

//==============================================================================
juce::String PresetManager::savePreset (const juce::String& requestedName)
{
    if (kind == patterns)
        return engine->storePattern (engine->state, 0);

    if (requestedName.isEmpty())
        return {};

    // A preset saved under a factory name lands in the user folder.
    auto name = requestedName;
    if (hasPrefix (name, userPrefix))
        name = withoutPrefix (name, userPrefix);
    else if (hasPrefix (name, factoryPrefix))
        name = withoutPrefix (name, factoryPrefix);

    const auto target = fileInFolder (userFolder, name, ".ost");

    if (target == juce::File())
    {
        Utility::log ("savePreset: refused the name '%s' (a path, not a name)", name.toRawUTF8());
        engine->postToast (2, "Preset not saved", "A preset name cannot be a path.");
        return {};
    }

    const auto listedName = juce::String (userPrefix) + "/" + name;

    // The live state takes the name once the file exists.
    const bool written = target.getParentDirectory().createDirectory().wasOk() && writePresetFile (target, listedName);

    const auto path = target.getFullPathName();

    if (! written)
    {
        Utility::log ("Could not create preset file: %s", path.toRawUTF8());
        engine->postToast (3, "Preset not saved", "Could not write " + path);
        return {};
    }

    setCurrentName (listedName, nullptr);
    engine->presetModified = false;

    if (cloudSync != nullptr)
        cloudSync->pushFile (target);

    return path;
}

namespace
{
/** A copy's playing slot left to the parts, given them as the live state's write gives them (its
    children but the variants and the instance's own settings), before the copy is compacted. */
void writePlayingSlotAsSaved (juce::ValueTree& copy)
{
    auto variants = copy.getChildWithName (StateTree::ids::variants);
    const auto type = VariantManager::playingSlotLeftToParts (variants);
    if (! type.isValid())
        return;

    auto stored = variants.getChildWithName (type);
    stored.removeAllProperties (nullptr);
    for (const auto& child : copy)
        if (! child.hasType (StateTree::ids::variants) && ! child.hasType (StateTree::ids::unifiedLocal))
            stored.appendChild (child.createCopy(), nullptr);
}
} // namespace

bool PresetManager::writePresetFile (const juce::File& target, const juce::String& listedName, bool fromCopy) const
{
    // The engine's stores follow the state's children, and the save's own attributes follow (or
    // replace) the root's.
    Utility::TreeXmlAdditions additions;
    for (const auto* store : { &engine->rigStore, &engine->pluginStates })
        if (store->isValid())
            additions.rootChildren.push_back (*store);

    additions.rootAttributes.emplace_back ("date", juce::String (juce::Time::currentTimeMillis()));

    if (const auto author = ostrel::phraseAuthorFrom (engine->globalSettings.getUserSettings()))
    {
        additions.rootAttributes.emplace_back ("user", author->user);
        if (author->email.isNotEmpty())
            additions.rootAttributes.emplace_back ("email", author->email);
    }

    // The parameters' current values are written in place of nodes that lag behind them, never
    // into the live state (see OstrelEngine::writeState).
    ostrel::SavedStateView view (engine->state);
    const bool laneStepsPending = view.writeParameterValues (engine->apvts);

    auto upgradeCheck = fromCopy || laneStepsPending ? ostrel::UpgradeCheck { true, {} }
                                                     : ostrel::checkUpgradeBesidesNames (engine->state);

    if (! upgradeCheck.wouldChange)
    {
        view.countLaneSteps (std::move (upgradeCheck.lanesToCount));
        view.root.setProperty (nameProperty(), listedName, nullptr);
        view.root.setProperty (StateTree::ids::version, ostrel::productVersion, nullptr);
        view.root.removeProperty (StateTree::ids::virgin, nullptr);
        VariantManager::stampFuture (engine->state, view.variantsProperties());
        view.omitRootChildren (StateTree::ids::unifiedLocal);
        if (const auto slot = VariantManager::playingSlotLeftToParts (engine->state.getChildWithName (StateTree::ids::variants));
            slot.isValid())
            view.refreshStoredSlot (slot);

        additions.rewrite = &view;

        // Written straight into the temporary file: what the write finds the upgrade would
        // change (a legacy instrument name, a lane out of size) means the copy is written
        // instead, and the text written so far is dropped with the temporary file, so the file
        // on disk is still replaced only once.
        bool upgradeNeeded = false;
        const bool written = Utility::replaceFileWhenWritten (target, [&] (juce::OutputStream& out)
        {
            const bool taken = Utility::writeTreeAsXml (out, view.root, {}, additions);
            upgradeNeeded = view.upgradeWouldChangeWritten();
            return taken && ! upgradeNeeded;
        });

        if (! upgradeNeeded)
            return written;

        additions.rewrite = nullptr; // the copy is written as it stands
    }

    auto copy = engine->state.createCopy();
    ostrel::storeParameterValues (engine->apvts, copy);
    writePlayingSlotAsSaved (copy);
    copy.setProperty (nameProperty(), listedName, nullptr);
    copy.setProperty (StateTree::ids::version, ostrel::productVersion, nullptr);
    VariantManager::stampFuture (copy);
    engine->copyPasteHooks.compactAutomationLanes (copy);
    copy.removeProperty (StateTree::ids::virgin, nullptr);

    for (auto local = copy.getChildWithName (StateTree::ids::unifiedLocal); local.isValid();
         local = copy.getChildWithName (StateTree::ids::unifiedLocal))
        copy.removeChild (local, nullptr);

    ostrel::upgradeState (copy);

    return Utility::replaceFileWithTree (target, copy, additions);
}

void PresetManager::remove (const juce::String& name)
{
    if (name.isEmpty())
        return;

    const auto file = findFile (name);

    if (file == juce::File())
    {
        Utility::log ("Preset file for '%s' does not exist", name.toRawUTF8());
        return;
    }

    if (kind == presets && isFactoryFile (file))
    {
        Utility::log ("Cannot delete factory preset: %s", name.toRawUTF8());
        return;
    }

    if (! file.deleteFile())
    {
        const auto path = file.getFullPathName();
        Utility::log ("Preset file %s could not be deleted", path.toRawUTF8());
        engine->postToast (3, "Preset not deleted", "Could not remove " + path);
        return;
    }

    if (cloudSync != nullptr)
        cloudSync->pushTombstone (file);

    setCurrentName ({}, nullptr);
}

bool PresetManager::isFactoryFile (const juce::File& file) const
{
    // Without a "Factory" folder the base folder stands in for it, and the user folder lies
    // inside; the user's own presets stay deletable.
    return factoryFolder != juce::File() && file.isAChildOf (factoryFolder) && ! file.isAChildOf (userFolder);
}

//==============================================================================
bool PresetManager::isFavourite (const juce::String& name) const
{
    return favourites.contains (name.isEmpty() ? currentName() : name);
}

void PresetManager::setCurrentFavourite (bool on)
{
    const auto name = currentName();

    if (on)
        favourites.addIfNotAlreadyThere (name);
    else
        favourites.removeString (name);

    if (kind == patterns)
        writeFavourites();
}

juce::File PresetManager::favouritesFile() const
{
    return userFolder.getChildFile (juce::String ("favorites.") + fileExtension);
}

void PresetManager::writeFavourites() const
{
    juce::ValueTree root (StateTree::ids::root);
    juce::ValueTree list ("favorites");
    root.appendChild (list, nullptr);

    for (const auto& name : favourites)
        list.appendChild (juce::ValueTree ("favorite").setProperty ("pattern", name, nullptr), nullptr);

    const auto xml = root.createXml();
    xml->setAttribute ("date", juce::String (juce::Time::currentTimeMillis()));

    const auto file = favouritesFile();

    if (! Utility::replaceFileWithXml (file, *xml))
        Utility::log ("Could not create favourites file: %s", file.getFullPathName().toRawUTF8());
    else if (cloudSync != nullptr)
        cloudSync->pushFile (file);
}

void PresetManager::reloadFavourites()
{
    favourites.clear();

    const auto file = favouritesFile();
    if (! file.existsAsFile())
        return;

    // The document reader refuses any root but "Ostrel".
    const auto document = readDocumentFile (file);

    for (const auto& entry : document.getChildWithName ("favorites"))
        if (const auto name = entry.getProperty ("pattern").toString(); name.isNotEmpty())
            favourites.add (name);
}
} // namespace Service
