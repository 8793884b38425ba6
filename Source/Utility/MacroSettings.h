#pragma once

#include "Utility/ParameterLayout.h"
#include "Utility/SettingsFile.h"

#include <functional>
#include <unordered_map>
#include <vector>

/*  The mirror between the sixteen macro nodes of a state tree and the global settings file,
    which makes macros global across projects and instances, and the version line.

    Threads: the mirror runs on the message thread, under the engine's parameter lock. */
namespace ostrel
{
inline constexpr int numMacros = 16;

/** "MACRO:" followed by the macro number (1 to 16) in decimal. */
juce::String macroParameterId (int macroNumber);

/** The targets that macros 1 to 16 start with; macros 9 to 16 have none. */
const juce::StringArray& macroDefaultTargets();

/** The default target of macro slot k (macro k + 1); empty outside the list. */
juce::String macroDefaultTarget (int slot);

/** The macro number (1 to 16) that a "MACRO:" parameter id names, read from the two
    characters after the prefix; 0 when the id names no macro. */
int macroNumberOfParameterId (juce::StringRef parameterId) noexcept;

/** A macro position as the parameter listener stores it: rounded to five decimals, halves
    away from zero. */
float macroValueRoundedToFiveDecimals (float value) noexcept;

class MacroSettings
{
public:
    /** The range of the host parameter with this id, or nullptr when the layout has none. */
    using RangeLookup = std::function<const juce::NormalisableRange<float>* (const juce::String& parameterId)>;

    /** parameterDefs gives the known parameter ids and their display names; both it and the
        lookup must outlive this object. */
    MacroSettings (const std::vector<ParameterDef>& parameterDefs, RangeLookup parameterRange);

    /** Mirrors macros between the "MACRO:" + n children of tree and the settings: macroNumber
        0 for all sixteen in order, 1 to 16 for one. Reading (write false) sets each macro
        node's value, range, target and label from the file; writing stores the node's, with
        value in place of the node's value when one macro is named. Nothing happens without
        settings; a macro without a node is skipped. The caller holds the parameter lock. */
    void storeGlobalMacros (SettingsFile* settings, juce::ValueTree& tree, bool write, int macroNumber, float value) const;

    /** What the parameter listener does when a macro parameter changed while macros are
        global: stores that one macro from root with its new value rounded to five decimals.
        False, storing nothing, when the id names no macro. */
    bool storeChangedMacro (SettingsFile* settings, juce::ValueTree& root, juce::StringRef parameterId, float newValue) const;

    /** The display name of the parameter a target names, or empty when it names none. An exact
        match wins; otherwise ids are compared ignoring letter case, as macro targets are. */
    juce::String labelOf (const juce::String& target) const;

    /** True when the target names a known parameter record (ignoring letter case). */
    bool isKnownTarget (const juce::String& target) const;

private:
    /** A position snapped to the macro parameter's legal values, or without the parameter
        brought into -1..1 by roundToHundredth (writing) or as it is (reading). */
    float legalPosition (int macroNumber, double position, bool roundToHundredth) const;

    void readMacro (const SettingsFile& settings, juce::ValueTree& node, int macroNumber) const;
    void writeMacro (SettingsFile& settings, const juce::ValueTree& node, int macroNumber,
                     bool useValue, float value) const;

    RangeLookup parameterRange;
    std::unordered_map<juce::String, juce::String> namesById, namesByLowerCaseId;
};

//==============================================================================
/** The word for the wrapper type in the version line: "CLAP" for the undefined type (our CLAP
    build), "APP" for the standalone app, the framework's name for the others and empty for a
    type outside JUCE's list. */
juce::String wrapperWord (juce::AudioProcessor::WrapperType wrapperType);

/** "v2.0.0 CLAP (Linux x86_64)": the version, the wrapper word and the build's system and
    architecture. */
juce::String versionLine (juce::AudioProcessor::WrapperType wrapperType);

/** The line the About window and the top toolbar show: the version line. */
juce::String publicBuildLine (juce::AudioProcessor::WrapperType wrapperType);
} // namespace ostrel
