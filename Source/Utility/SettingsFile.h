#pragma once

#include "Utility/BackgroundWorker.h"
#include "Utility/SettingsKeys.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <mutex>
#include <optional>

namespace ostrel
{
/** One settings file in JUCE's properties XML: a root element "PROPERTIES" with one "VALUE"
    child per key, whose attributes "name" and "val" hold the key and its value as text.

    The file is outside input. It is read once, at construction, and refused as a whole (the
    set starts empty) when it is larger than maxFileBytes, is not UTF-8, nests deeper than
    maxNestingDepth, holds a document type declaration, is not a "PROPERTIES" document or
    has more than maxKeys values. A refused file is kept beside the original under the name
    with ".unreadable" appended, moved there just before the first save replaces it.

    The numeric readers replace PropertySet's: integers saturate instead of wrapping, and a
    double that is not finite reads as the default. A key absent from this set is looked up
    in the fallback set; containsKey looks there too.

    A change restarts a timer. When it fires (on the message thread, which may be a host's) the
    set's text is made there and handed to a writer thread of the object's own, because writing
    waits for the disk's flush: a write waiting behind the one under way is replaced by a later
    one, so the latest content wins. save() writes at once, on the calling thread, and a write
    handed over earlier never lands over it. The destructor waits for the writer, then writes
    what is still unsaved. A read-only file is never written.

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
    bool keepUnreadableFileAside();

    /** The set's text as the file holds it; the set's lock is held. */
    juce::String textLocked() const;
    /** Hands the set's text to the writer thread when it has unsaved changes. */
    void saveInBackground();
    /** Writes a text made at the given serial, unless a later one has been written; false when
        the write failed. Any thread. */
    bool writeText (const juce::String& text, std::uint64_t serial);

    const juce::File file;
    const int millisecondsBeforeSaving;
    const bool readOnly;
    const SettingsFile* fallback = nullptr;
    bool needsWriting = false;
    bool loadedWithoutError = true;
    bool unreadableFileKept = false;

    /** Counts the texts made for writing (under the set's lock). */
    std::uint64_t textsMade = 0;
    /** Held while a text goes to the disk; guards the serial of the last one written and the
        keeping aside of an unreadable file. */
    std::mutex diskLock;
    std::uint64_t lastWritten = 0;
    /** The text waiting for the writer thread, if any. */
    std::mutex waitingLock;
    std::optional<std::pair<juce::String, std::uint64_t>> waitingText;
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
