#pragma once

#include "Utility/BackgroundWorker.h"
#include "Utility/SettingsKeys.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace ostrel
{
/** One settings file in JUCE's properties XML: a root element "PROPERTIES" with one "VALUE"
    child per key, whose attributes "name" and "val" hold the key and its value as text.

    The file is outside input. It is read at construction and again by every save, and refused
    as a whole (at construction the set starts empty) when it is larger than maxFileBytes, is
    not UTF-8, nests deeper than maxNestingDepth, holds a document type declaration, is not a
    "PROPERTIES" document or has more than maxKeys values. A refused file is kept beside the
    original under the name with ".unreadable" appended, moved there just before a save
    replaces it.

    The numeric readers replace PropertySet's: integers saturate instead of wrapping, and a
    double that is not finite reads as the default. A key absent from this set is looked up
    in the fallback set; containsKey looks there too.

    The app and every instance in every host share the file, and each process holds its own copy
    in memory, read at construction. A save therefore never writes the whole copy: it reads the
    file as it is now and writes over it only the keys this process set or removed since its
    last save (or since it read the file), so a key another process wrote since then is kept,
    and a key both changed holds the value of the later save. Processes that save at the same
    moment take turns through an advisory lock on the file's folder. When the file on the disk
    can no longer be read, it is kept aside as above and the whole copy is written instead.

    A change restarts a timer. When it fires (on the message thread, which may be a host's) the
    changes are gathered there and handed to a writer thread of the object's own, because reading
    the file and writing it waits for the disk: changes waiting behind a write under way join the
    next one, the later value of a key winning. save() writes at once, on the calling thread,
    with every change still waiting. The destructor waits for the writer, then writes what is
    still unsaved. A read-only file is never written.

    Threads: readers and writers of values may run on any thread (every access holds the set's
    lock); the timer, save(), saveIfNeeded(), waitForBackgroundWrites() and the destructor run on
    the message thread (or the one thread that owns the object); the handed-over writes run on
    the writer thread. */
class SettingsFile : public juce::PropertySet,
                     private juce::Timer
{
public:
    static constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;
    static constexpr int maxNestingDepth = 32;
    static constexpr int maxKeys = 20000;

    /** Loads the file (a missing file loads as an empty set). millisecondsBeforeSaving of 0
        saves at every change, a negative value only on request and at destruction. */
    SettingsFile (const juce::File& file, int millisecondsBeforeSaving, bool readOnly);
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }
    bool isReadOnly() const noexcept { return readOnly; }

    /** False when the file existed but was refused. */
    bool loadedOk() const noexcept { return loadedWithoutError; }

    /** The other set looked up for keys this one lacks (not owned; nullptr for none). */
    void setFallback (const SettingsFile* fallbackSet) noexcept;

    //==============================================================================
    int getIntValue (juce::StringRef key, int defaultValue = 0) const noexcept;
    double getDoubleValue (juce::StringRef key, double defaultValue = 0.0) const noexcept;
    /** True when the stored text's integer value is not zero. */
    bool getBoolValue (juce::StringRef key, bool defaultValue = false) const noexcept;
    bool containsKey (juce::StringRef key) const noexcept;

    /** The key's integer clamped to its range, or its default when absent. */
    int get (const settings::IntKey& key) const noexcept;
    /** The key's double, or its default when absent, not finite or outside its range. */
    double get (const settings::DoubleKey& key) const noexcept;
    bool get (const settings::BoolKey& key) const noexcept;
    juce::String get (const settings::TextKey& key) const;

    //==============================================================================
    bool needsToBeSaved() const;
    /** Writes the set when it has unsaved changes. False when a write was needed and failed. */
    bool saveIfNeeded();
    /** Writes the whole set now. False for a read-only file or when the write fails; the
        changes then stay unsaved. */
    bool save();

    /** Blocks until every write handed to the writer thread has ended. */
    void waitForBackgroundWrites();

    /** How a file's text reaches the disk, from any thread; true when it was written. */
    using FileWriter = bool (*) (const juce::File&, const juce::String& text);
    /** Replaces how files are written (nullptr: the disk again), so that a test can hold a write
        as a slow disk does. */
    static void useFileWriter (FileWriter writer) noexcept;

private:
    void propertyChanged() override;
    void timerCallback() override;

    /** The stored text of the key, here or in the fallback; false when neither has it. */
    bool findText (juce::StringRef key, juce::String& text) const;
    void load();
    /** Moves a refused file out of the way of a save; false when it stays; diskLock is held. */
    bool keepUnreadableFileAside();

    /** What one save writes: the new text of every key changed since the last save (none for
        a key that was removed), and the whole set, written instead when the file on the disk
        cannot be read. */
    struct PendingWrite
    {
        std::map<juce::String, std::optional<juce::String>> changes;
        std::map<juce::String, juce::String> whole;

        /** Adds a later write's changes over these ones. */
        void absorb (PendingWrite&& later);
    };

    /** The changes since the last call, which then count as saved; the set's lock is held. */
    PendingWrite takeChangesLocked();
    /** Hands the changes to the writer thread when there are any. */
    void saveInBackground();
    /** Takes the write that waits for the writer thread, if any. */
    std::optional<PendingWrite> takeWaiting();
    /** Puts a write that failed back in front of whatever waits, and marks the set unsaved. */
    void keepUnsaved (PendingWrite&& failed);
    /** Reads the file, lays the changes over it and writes it; diskLock is held. Any thread. */
    bool writeOverFile (const PendingWrite& write);

    const juce::File file;
    const int millisecondsBeforeSaving;
    const bool readOnly;
    const SettingsFile* fallback = nullptr;
    bool needsWriting = false;
    bool loadedWithoutError = true;

    /** The values as last read from the file or handed to a save (under the set's lock). */
    std::map<juce::String, juce::String> savedValues;
    /** Held while the file is read and written, so writes land in the order they were made. */
    std::mutex diskLock;
    /** The write waiting for the writer thread, and whether a job to take it is queued. */
    std::mutex waitingLock;
    std::optional<PendingWrite> waiting;
    bool jobQueued = false;
    /** Last, so that it ends first: its jobs use the members above. */
    BackgroundWorker writer { BackgroundWorker::AtDestruction::finishWaitingJobs };

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};

//==============================================================================
namespace settingsText
{
/** The integer that text begins with (after white space and one optional sign), saturated
    to the 64-bit range; 0 when the text does not begin with a number. */
std::int64_t leadingInteger (juce::StringRef text) noexcept;

/** leadingInteger saturated to the int range. */
int leadingInt (juce::StringRef text) noexcept;

/** A state-tree property read as an integer without undefined conversions: texts by
    leadingInteger, finite doubles saturated, other numbers as they are; absent or any other
    kind gives defaultValue, a non-finite double 0. */
std::int64_t integerOf (const juce::var& value, std::int64_t defaultValue) noexcept;

/** The shortest decimal text that reads back as the same float. */
juce::String shortestText (float value);
} // namespace settingsText
} // namespace ostrel
