#pragma once

#include "Utility/SettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace ostrel
{
/** The per-user global settings that every instance and the standalone app share: the user
    file, with the system-wide file of the same name as its read-only fallback. Both are opened
    on the first call of getUserSettings. Every object of the process that opens the same pair
    of files holds the same sets in memory, so what one instance writes the others read at once;
    other processes (the app, instances in other hosts) keep their own sets, and a save writes
    only what this process changed over the file as it is then (SettingsFile). The sets live
    until the last object holding them is destroyed, which saves unsaved changes.

    Threads: opening, saving and destruction belong to the message thread; the sets serialise
    their own reads and writes. */
class GlobalSettings
{
public:
    static constexpr int saveDelayMs = 20;

    /** The files at their places under HOME and the XDG variables, found when first opened. */
    GlobalSettings();
    GlobalSettings (const juce::File& userFile, const juce::File& systemFile);
    ~GlobalSettings();

    /** The user settings (with the system-wide fallback), opening both files on the first call. */
    SettingsFile* getUserSettings();

    /** Writes the user file when it holds unsaved changes; false when that write failed. */
    bool saveIfNeeded();

private:
    juce::File userFileToOpen() const;
    juce::File systemFileToOpen() const;

    const bool platformLocations;
    const juce::File explicitUserFile, explicitSystemFile;

    struct Sets;
    /** The sets of these two files that the process holds, opened when none is held. */
    static std::shared_ptr<Sets> setsFor (const juce::File& userFile, const juce::File& systemFile);

    juce::CriticalSection openLock;
    std::shared_ptr<Sets> sets;

    JUCE_DECLARE_NON_COPYABLE (GlobalSettings)
};

//==============================================================================
/** The engine's device input and output values that mirror root properties of its state. */
struct DeviceValues
{
    int inputMode = 0;
    int outputMode = 0;
    int virtualMidi = 1;
    int channelInputNotes = 0;
    int channelA = 1;
    int channelB = 2;
    int distributeA = 0;
    int distributeB = 0;
    int baseAccent = 100;
};

/** The engine fields that the start-up read fills, with the engine's initial values. */
struct StartupSettings
{
    float generatorTemperature = 1.0f;
    int trainingIndex = 0;
    int chordGenreIndex = 2;
    int chordCouple = 0;
    int generatorSteps = 16;
    int patternTarget = 2;
    bool globalMacros = true;
    bool globalSettings = true;
    bool demoSoundOn = false;
    /** Read in the standalone build only. */
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    DeviceValues device;
};

/** What the start-up read needs to know about the processor. */
struct StartupContext
{
    /** The processor has at least one audio output channel. */
    bool hasAudioOutput = false;
    /** The processor runs as the standalone app. */
    bool standalone = false;
    /** The standalone wrapper profile keeps the editor from bringing the app to the front. */
    bool keepsEditorInBackground = false;
};

/** Reads the generator choices, the macro and settings flags, the demo-sound switch (storing
    its default when the file lacks it), the standalone time signature and the device values
    into values, each clamped to its range. Without settings it changes nothing and returns
    false. */
bool readStartupSettings (SettingsFile* settings, const StartupContext& context, StartupSettings& values);

/** The clock-out port names: one a line, blank lines dropped, the others trimmed. */
juce::StringArray readClockOutPorts (const SettingsFile* settings);

/** The default of a window-size root property: the file's value, or the key's default without
    settings. */
int windowSizeDefault (const SettingsFile* settings, const settings::IntKey& key) noexcept;

/** The standalone clock's bar length in quarter notes: 4 / d x n, with d = 4 when the
    denominator is not positive and n = 1 when the numerator is below 1. */
double standaloneBarLength (int numerator, int denominator) noexcept;

//==============================================================================
/** The 73 root properties that the device-settings mirror keeps, in their fixed order. */
const juce::StringArray& rootPropertyNames();

/** Mirrors the device values into the root properties of a state tree ("virtualMidi" = 1
    when forceVirtualMidi), gives seeds that are 0 or less their defaults, writes "channelA"
    and "channelB" only where the tree lacks them, and removes every root property whose name
    is not, with the same letter case, one of rootPropertyNames. No write goes through an
    undo manager, and none is made when the property already holds the value. */
void writeDeviceSettings (juce::ValueTree& root, const DeviceValues& values, bool forceVirtualMidi);
} // namespace ostrel
