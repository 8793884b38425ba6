#pragma once

#include "Utility/SettingsKeys.h"

#include <juce_events/juce_events.h>

#include <cstdint>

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

    A change restarts a timer, and the whole set is written when it fires (on the message
    thread) or when the object is destroyed with changes unsaved. A read-only file is never
    written. Readers and writers may run on any thread: every access holds the set's lock. */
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

private:
    void propertyChanged() override;
    void timerCallback() override;

    /** The stored text of the key, here or in the fallback; false when neither has it. */
    bool findText (juce::StringRef key, juce::String& text) const;
    void load();
    bool keepUnreadableFileAside();

    const juce::File file;
    const int millisecondsBeforeSaving;
    const bool readOnly;
    const SettingsFile* fallback = nullptr;
    bool needsWriting = false;
    bool loadedWithoutError = true;
    bool unreadableFileKept = false;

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
