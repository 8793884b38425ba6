#pragma once

// The stored files of one kind on disk: whole-state presets or melodic patterns (phrases). A
// manager lists the stored names, resolves a listed name to its file, loads, saves, deletes,
// steps through the names and keeps the current name on the state root. The pattern manager also
// keeps the favourites, in a file beside its patterns that every instance on the machine shares.
// Files are replaced through a temporary file, so a failed save keeps the previous one; written
// and deleted files are pushed to the cloud drive when a synchroniser is attached.
//
// Threads: message thread only; the manager takes no lock of its own. A preset load reaches the
// audio thread through the engine's whole-state apply and its snapshot.

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

class OstrelEngine;

namespace Service
{
class iCloudSync;

class PresetManager
{
public:
    enum Kind : std::uint8_t
    {
        presets = 0,
        patterns = 1
    };

    /** Written with this extension; "xml" files are read as well. */
    static constexpr const char* fileExtension = "ost";
    static constexpr const char* listingWildcard = "*.ost;*.xml";

    /** Listed-name prefixes of the preset kind. */
    static constexpr const char* factoryPrefix = "Factory";
    static constexpr const char* userPrefix = "User";
    static constexpr const char* pellionPrefix = "Pellion";

    /** Sets the folders of the kind and creates the user folder when it is missing. */
    PresetManager (OstrelEngine& engine, Kind kind);
    ~PresetManager();

    /** Patterns: the names in the user folder. Presets: the factory names ("Factory/..."), then
        the user names ("User/..."). Sorted ignoring case. */
    juce::StringArray names() const;

    /** The root's "presetName" or "patternName"; empty when absent. */
    juce::String currentName() const;
    void setCurrentName (const juce::String& name, juce::UndoManager* undoManager);

    /** The existing file behind a name, or an empty File when there is none or the name would
        lead outside its folder. */
    juce::File findFile (const juce::String& name) const;
    /** The file of the current name; when none exists, where the user folder would keep it
        (an empty File when the current name cannot name a file there). */
    juce::File currentFile() const;

    /** Loads the named file, or the given one instead of resolving the name. */
    void load (const juce::String& name, const juce::File& file = {});
    /** Load the neighbour of the current name in names(), wrapping. */
    void loadNext();
    void loadPrevious();

    /** Presets: saves the live state under the name and returns the written file's full path.
        Patterns: stores melodic side A and returns the name it was stored under. The empty text
        when nothing was written. */
    juce::String savePreset (const juce::String& name);

    /** Writes the live state as a preset document listed under listedName: straight from the
        live state, or (fromCopy, and whenever the upgrade would still change the state) from a
        changed copy of it, which gives the same bytes more slowly. False when the file could not
        be written; the previous file is then kept. */
    bool writePresetFile (const juce::File& target, const juce::String& listedName, bool fromCopy = false) const;
    /** Deletes the named file; a factory preset is kept. */
    void remove (const juce::String& name);

    /** Whether the favourites hold the name (an empty name stands for the current one). */
    bool isFavourite (const juce::String& name = {}) const;
    /** Adds the current name to the favourites (on) or removes it (off); the pattern kind then
        rewrites its favourites file. */
    void setCurrentFavourite (bool on);
    /** Refills the favourites from the favourites file; a missing or unreadable file, or one that
        is not a favourites document, leaves them empty. */
    void reloadFavourites();
    /** Where the pattern kind keeps its favourites: the user folder's "favorites.ost". */
    juce::File favouritesFile() const;

    /** The listed names of one folder (and, for presets, its sub-folders) under a prefix. */
    juce::StringArray scanFolder (const juce::File& folder, const juce::String& prefix) const;

    //==============================================================================
    /** Where this kind saves. */
    juce::File userFolder;
    Kind kind;
    OstrelEngine* engine;
    /** Listed names marked as favourites, in the order they were marked. */
    juce::StringArray favourites;
    /** The maker's read-only presets; empty for patterns. */
    juce::File factoryFolder;
    /** Presets of the Pellion companion; empty for patterns. Never listed. */
    juce::File pellionFolder;
    /** Not owned; null unless a synchroniser is attached. */
    iCloudSync* cloudSync = nullptr;

private:
    const juce::Identifier& nameProperty() const noexcept;
    bool isFactoryFile (const juce::File& file) const;
    void writeFavourites() const;
    void scanInto (const juce::File& folder, const juce::String& prefix, int depth, juce::StringArray& visited,
                   juce::StringArray& names) const;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};
} // namespace Service
