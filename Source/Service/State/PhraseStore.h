#pragma once

// Phrase files: one melodic side saved as an XML file in the user's phrase folder, its name made
// from the side's generation stamp, and the checks that keep hostile names and files out.
//
// Threads: message thread only.

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>

namespace ostrel
{
class SettingsFile;

inline constexpr const char* phraseFileExtension = "ost";
inline constexpr const char* phraseNamePrefix = "Ostrel - ";

/** A phrase file larger than this, or with more markup tags than this, is refused before it is
    parsed: JUCE's XML parser recurses once per nesting level. */
inline constexpr juce::int64 maxPhraseFileBytes = 4 * 1024 * 1024;
inline constexpr int maxPhraseMarkupTags = 2048;

/** "Patterns" in the preset base folder. */
juce::File phraseFolder();

/** True for a name that may become a file name in a folder: not empty, no path separator, no
    "..", no control character. */
bool isSafePhraseName (const juce::String& name);

/** folder/name.ost, or an invalid juce::File when the name is not safe or the file would not lie
    directly inside the folder. */
juce::File phraseFileFor (const juce::File& folder, const juce::String& name);

/** The stamp a phrase name carries: generated, else now as ISO 8601; a "+" at position p > 0 cuts
    it to its first p - 1 characters; "T" becomes a blank and ":" a dot. */
juce::String phraseTimeStamp (const juce::String& generated, juce::Time now);

/** The author stamped into a phrase file. */
struct PhraseAuthor
{
    juce::String user;  // never empty: "Anonymous" stands in
    juce::String email; // may be empty
};

/** The author as the global settings keep it; none when the settings are not available. */
std::optional<PhraseAuthor> phraseAuthorFrom (const SettingsFile* settings);

struct PhraseStoreResult
{
    juce::String name; // empty: nothing was stored
    juce::File file;
    bool written = false;
};

/** A phrase named and ready to be written: the separate "Ostrel" tree that holds a copy of the
    side, the file it goes to and the stamps of its root. Nothing is on disk yet, so the tree may
    be handed to another thread and written there. The name is empty when nothing is to be
    stored. */
struct PreparedPhrase
{
    juce::String name;
    juce::File file;         // invalid when the name cannot make a file inside the folder
    juce::File intendedFile; // the path the log names when the write fails
    juce::ValueTree phrase;
    juce::String date;
    std::optional<PhraseAuthor> author;
};

/** The side, its file name and its stamps, as storePhrase would write them; names taken by files
    already in the folder, or that taken says are spoken for, are skipped. */
PreparedPhrase preparePhrase (const juce::ValueTree& state, int which, const juce::File& folder,
                              const std::optional<PhraseAuthor>& author, juce::Time now,
                              const std::function<bool (const juce::String& name)>& taken = {});

/** Writes a prepared phrase (through a temporary file, flushed to the disk); false, with a log
    line, when it could not be written. Any thread, once the tree is no longer shared. */
bool writePreparedPhrase (const PreparedPhrase& prepared);

/** Stores side B of the state's melodic part when which is 2, else side A; which 1 and 2 add the
    side marks " A" and " B". The state is not changed. Nothing is stored (empty name) when the side
    is missing or empty or when its stamp cannot make a safe file name; written is false when the
    file could not be written, and the name is then kept only for the log. */
PhraseStoreResult storePhrase (const juce::ValueTree& state, int which, const juce::File& folder,
                               const std::optional<PhraseAuthor>& author, juce::Time now);

/** The pattern node of a phrase tree: the tree itself when it is a "pattern", else "pattern" in its
    "melodic" child, else its own "pattern" child; invalid when there is none. */
juce::ValueTree findPhrasePattern (const juce::ValueTree& phrase);

/** Reads and parses a phrase file. Invalid when the file is missing, too large, not well-formed
    XML, nested too deeply, holds no pattern or a pattern of more than 128 steps. */
juce::ValueTree readPhraseFile (const juce::File& file);
} // namespace ostrel
