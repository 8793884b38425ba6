#include "Utility/GlobalSettings.h"

#include "Platform/Paths.h"

#include <map>
#include <mutex>

namespace ostrel
{
GlobalSettings::GlobalSettings()
    : platformLocations (true)
{
}

GlobalSettings::GlobalSettings (const juce::File& userFile, const juce::File& systemFile)
    : platformLocations (false),
      explicitUserFile (userFile),
      explicitSystemFile (systemFile)
{
}

struct GlobalSettings::Sets
{
    Sets (const juce::File& userFile, const juce::File& systemFile)
        : systemSettings (std::make_unique<SettingsFile> (systemFile, saveDelayMs, true)),
          userSettings (std::make_unique<SettingsFile> (userFile, saveDelayMs, false))
    {
        userSettings->setFallback (systemSettings.get());
    }

    // The fallback must outlive the user set, which is destroyed (and saved) first.
    std::unique_ptr<SettingsFile> systemSettings;
    std::unique_ptr<SettingsFile> userSettings;
};

std::shared_ptr<GlobalSettings::Sets> GlobalSettings::setsFor (const juce::File& userFile, const juce::File& systemFile)
{
    static std::mutex lock;
    static std::map<juce::String, std::weak_ptr<Sets>> held;

    const std::lock_guard<std::mutex> guard (lock);
    for (auto i = held.begin(); i != held.end();)
        i = i->second.expired() ? held.erase (i) : std::next (i);

    const auto key = userFile.getFullPathName() + "\n" + systemFile.getFullPathName();
    if (auto existing = held[key].lock())
        return existing;

    auto made = std::make_shared<Sets> (userFile, systemFile);
    held[key] = made;
    return made;
}

GlobalSettings::~GlobalSettings()
{
    const juce::ScopedLock sl (openLock);
    sets.reset();
}

juce::File GlobalSettings::userFileToOpen() const
{
    return platformLocations ? platform::settingsFile() : explicitUserFile;
}

juce::File GlobalSettings::systemFileToOpen() const
{
    return platformLocations ? platform::systemSettingsFile() : explicitSystemFile;
}

SettingsFile* GlobalSettings::getUserSettings()
{
    const juce::ScopedLock sl (openLock);

    if (sets == nullptr)
        sets = setsFor (userFileToOpen(), systemFileToOpen());

    return sets->userSettings.get();
}

bool GlobalSettings::saveIfNeeded()
{
    const juce::ScopedLock sl (openLock);
    return sets == nullptr || sets->userSettings->saveIfNeeded();
}

//==============================================================================
bool readStartupSettings (SettingsFile* settings, const StartupContext& context, StartupSettings& values)
{
    if (settings == nullptr)
        return false;

    values.generatorTemperature = (float) settings->get (settings::generatorTemperature);
    values.trainingIndex = settings->get (settings::generatorTraining);
    values.chordGenreIndex = settings->get (settings::generatorChordGenre);
    values.chordCouple = settings->get (settings::generatorChordCouple);
    values.generatorSteps = settings->get (settings::generatorSteps);
    values.patternTarget = settings->get (settings::patternTarget);
    values.globalMacros = settings->get (settings::globalMacros);
    values.globalSettings = settings->get (settings::globalSettings);

    if (context.hasAudioOutput)
    {
        if (settings->containsKey (settings::soundDemo.name))
        {
            values.demoSoundOn = settings->get (settings::soundDemo);
        }
        else if (! context.standalone)
        {
            values.demoSoundOn = true;
            settings->setValue (settings::soundDemo.name, true);
        }
        else if (! context.keepsEditorInBackground)
        {
            // A standalone app that already has a rig plays through it; without one, the
            // demo sound lets the user hear something at once.
            values.demoSoundOn = settings->get (settings::activeRig).isEmpty();
            settings->setValue (settings::soundDemo.name, values.demoSoundOn);
        }
    }

    if (context.standalone)
    {
        values.timeSigNumerator = settings->get (settings::timeSigNumerator);
        values.timeSigDenominator = settings->get (settings::timeSigDenominator);
    }

    auto& device = values.device;
    device.inputMode = settings->get (settings::inputMode);
    device.outputMode = settings->get (settings::outputMode);
    device.channelInputNotes = settings->get (settings::inputNotesChannel);
    device.channelA = settings->get (settings::deviceAChannel);
    device.distributeA = settings->get (settings::deviceADistribute);
    device.channelB = settings->get (settings::deviceBChannel);
    device.distributeB = settings->get (settings::deviceBDistribute);
    device.baseAccent = settings->get (settings::accentVelocity);
    return true;
}

juce::StringArray readClockOutPorts (const SettingsFile* settings)
{
    if (settings == nullptr)
        return {};

    auto ports = juce::StringArray::fromTokens (settings->get (settings::clockOutPorts), "\n", {});

    for (int i = ports.size(); --i >= 0;)
    {
        if (ports[i].trim().isEmpty())
            ports.remove (i);
        else
            ports.set (i, ports[i].trim());
    }

    return ports;
}

int windowSizeDefault (const SettingsFile* settings, const settings::IntKey& key) noexcept
{
    return settings != nullptr ? settings->get (key) : key.defaultValue;
}

double standaloneBarLength (int numerator, int denominator) noexcept
{
    const auto n = numerator >= 1 ? numerator : 1;
    const auto d = denominator > 0 ? denominator : 4;
    return 4.0 / d * n;
}

//==============================================================================
const juce::StringArray& rootPropertyNames()
{
    static const juce::StringArray names {
        "virgin", "schemaVersion", "presetName", "patternName", "chordStyleId", "chordFlavour", "rhythmStyleId",
        "rhythmFlavour", "rhythmSection", "melodicStyleId", "melodicFlavour", "melodicSection", "chordSection",
        "showEditor", "showAutomation", "showRhythm", "showChord", "showGutter", "showAspects", "showDeviation",
        "showKeyboard", "showMacros", "showPrivate", "showPlugins", "showLibrary", "showHardware",
        "showAlgorithmicGenerator", "showClips", "rhythmWrittenByStyle", "melodicWrittenByStyle",
        "chordWrittenByStyle", "rhythmWrittenByEngine", "melodicWrittenByEngine", "chordWrittenByEngine",
        "showOrigin", "showHistory", "showManual", "showFlowStrip", "focusLane", "shownAutomationLane", "monoLane",
        "currentRhythmVoice", "currentRhythmDeviation", "currentChordDeviation", "stemScope", "windowWidth",
        "windowHeight", "channelInputNotes", "channelA", "distributeA", "channelB", "distributeB", "seedA", "seedB",
        "trigSeed", "inputMode", "outputMode", "baseAccent", "virtualMidi", "midiClock", "midiInput", "midiOutput",
        "midiControlInput", "midiControlOutput", "midiPellionInput", "midiPellionOutput", "syncType", "bpm",
        "timeSigNumerator", "timeSigDenominator", "aiNotes", "aiOrigins", "currentRig"
    };
    return names;
}

namespace
{
void setIntIfDifferent (juce::ValueTree& root, const juce::Identifier& name, int value)
{
    const juce::var newValue (value);

    if (! root.hasProperty (name) || root[name] != newValue)
        root.setProperty (name, newValue, nullptr);
}

void defaultSeed (juce::ValueTree& root, const juce::Identifier& name, int seedDefault)
{
    if (settingsText::integerOf (root[name], 0) <= 0)
        root.setProperty (name, seedDefault, nullptr);
}
} // namespace

void writeDeviceSettings (juce::ValueTree& root, const DeviceValues& values, bool forceVirtualMidi)
{
    setIntIfDifferent (root, "channelInputNotes", values.channelInputNotes);
    setIntIfDifferent (root, "distributeA", values.distributeA);
    setIntIfDifferent (root, "distributeB", values.distributeB);
    setIntIfDifferent (root, "inputMode", values.inputMode);
    setIntIfDifferent (root, "outputMode", values.outputMode);
    setIntIfDifferent (root, "baseAccent", values.baseAccent);
    setIntIfDifferent (root, "virtualMidi", forceVirtualMidi ? 1 : values.virtualMidi);

    defaultSeed (root, "seedA", 1);
    defaultSeed (root, "seedB", 2);
    defaultSeed (root, "trigSeed", 816535396);

    if (! root.hasProperty ("channelA"))
        root.setProperty ("channelA", values.channelA, nullptr);
    if (! root.hasProperty ("channelB"))
        root.setProperty ("channelB", values.channelB, nullptr);

    const auto& known = rootPropertyNames();

    for (int i = root.getNumProperties(); --i >= 0;)
    {
        const auto name = root.getPropertyName (i);

        if (! known.contains (name.toString(), false))
            root.removeProperty (name, nullptr);
    }
}
} // namespace ostrel
