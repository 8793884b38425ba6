#include "Utility/MacroSettings.h"

#include "Ostrel.h"

#include <cfloat>
#include <cmath>

namespace ostrel
{
namespace
{
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier minProperty { "min" };
const juce::Identifier maxProperty { "max" };
const juce::Identifier targetProperty { "target" };
const juce::Identifier labelProperty { "label" };

constexpr const char* macroIdPrefix = "MACRO:";
constexpr int macroIdPrefixLength = 6;

// A macro's position and its range ends all lie in -1..1 (the knob's and the range slider's
// span); the evaluation takes them as fractions of a target's range.
constexpr float lowestPosition = -1.0f;
constexpr float highestPosition = 1.0f;
constexpr double defaultMin = -1.0;
constexpr double defaultMax = 1.0;

double finiteOr (double value, double fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

/** A property read as a double: texts parsed, anything not finite or not a number gives the
    fallback. */
double doubleProperty (const juce::ValueTree& node, const juce::Identifier& name, double fallback)
{
    const auto& value = node[name];

    if (value.isVoid() || value.isObject() || value.isArray() || value.isBinaryData() || value.isMethod())
        return fallback;

    return finiteOr ((double) value, fallback);
}

float rangeEnd (double value, double fallback) noexcept
{
    return (float) juce::jlimit ((double) lowestPosition, (double) highestPosition, finiteOr (value, fallback));
}

void setIfDifferent (juce::ValueTree& node, const juce::Identifier& name, const juce::var& value)
{
    if (! node.hasProperty (name) || node[name] != value)
        node.setProperty (name, value, nullptr);
}
} // namespace

juce::String macroParameterId (int macroNumber)
{
    return macroIdPrefix + juce::String (macroNumber);
}

const juce::StringArray& macroDefaultTargets()
{
    static const juce::StringArray targets { "PATTERN:THRESHOLD", "MUTE:THRESHOLD", "DEVICE:THRESHOLD",
                                             "ACCENT:THRESHOLD", "SLIDE:THRESHOLD", "LENGTH:THRESHOLD",
                                             "OCTAVE:THRESHOLD", "ENTROPY:THRESHOLD", "", "", "", "", "", "", "", "" };
    return targets;
}

juce::String macroDefaultTarget (int slot)
{
    return macroDefaultTargets()[slot];
}

int macroNumberOfParameterId (juce::StringRef parameterId) noexcept
{
    const juce::String id (parameterId);

    if (! id.startsWith (macroIdPrefix))
        return 0;

    const auto number = settingsText::leadingInt (id.substring (macroIdPrefixLength, macroIdPrefixLength + 2));
    return number >= 1 && number <= numMacros ? number : 0;
}

float macroValueRoundedToFiveDecimals (float value) noexcept
{
    // std::round takes halves away from zero.
    return (float) (std::round ((double) value * 100000.0) / 100000.0);
}

//==============================================================================
MacroSettings::MacroSettings (const std::vector<ParameterDef>& parameterDefs, RangeLookup lookup)
    : parameterRange (std::move (lookup))
{
    for (const auto& def : parameterDefs)
    {
        const auto id = def.parameterID.getParamID();
        namesById.emplace (id, def.name);
        namesByLowerCaseId.emplace (id.toLowerCase(), def.name);
    }
}

juce::String MacroSettings::labelOf (const juce::String& target) const
{
    if (target.isEmpty())
        return {};

    if (const auto exact = namesById.find (target); exact != namesById.end())
        return exact->second;

    if (const auto other = namesByLowerCaseId.find (target.toLowerCase()); other != namesByLowerCaseId.end())
        return other->second;

    return {};
}

bool MacroSettings::isKnownTarget (const juce::String& target) const
{
    return target.isNotEmpty() && namesByLowerCaseId.count (target.toLowerCase()) > 0;
}

float MacroSettings::legalPosition (int macroNumber, double position, bool roundToHundredth) const
{
    // Narrowing a double beyond the float range is undefined, so bound it first.
    const auto v = (float) juce::jlimit ((double) -FLT_MAX, (double) FLT_MAX, finiteOr (position, 0.0));

    if (parameterRange != nullptr)
        if (const auto* range = parameterRange (macroParameterId (macroNumber)))
            return range->snapToLegalValue (v);

    // std::nearbyint rounds halves to even in the default rounding mode.
    const auto unsnapped = roundToHundredth ? (float) (std::nearbyint ((double) v * 100.0) / 100.0) : v;
    return juce::jlimit (lowestPosition, highestPosition, unsnapped);
}

void MacroSettings::readMacro (const SettingsFile& settings, juce::ValueTree& node, int macroNumber) const
{
    const auto value = legalPosition (macroNumber, settings.getDoubleValue (settings::macroKey (macroNumber, settings::macroValueSuffix), 0.0), false);
    setIfDifferent (node, valueProperty, (double) value);

    setIfDifferent (node, minProperty, (double) rangeEnd (settings.getDoubleValue (settings::macroKey (macroNumber, settings::macroMinSuffix), defaultMin), defaultMin));
    setIfDifferent (node, maxProperty, (double) rangeEnd (settings.getDoubleValue (settings::macroKey (macroNumber, settings::macroMaxSuffix), defaultMax), defaultMax));

    const auto defaultTarget = macroDefaultTarget (macroNumber - 1);
    auto target = settings.getValue (settings::macroKey (macroNumber, settings::macroTargetSuffix), defaultTarget);

    // A target this build does not know (another version's, or damaged text) drives nothing;
    // the macro keeps its usual target instead.
    if (target.isNotEmpty() && ! isKnownTarget (target))
        target = defaultTarget;

    setIfDifferent (node, targetProperty, target);
    // The label always follows the target; the stored label is never read back.
    setIfDifferent (node, labelProperty, labelOf (target));
}

void MacroSettings::writeMacro (SettingsFile& settings, const juce::ValueTree& node, int macroNumber,
                                bool useValue, float value) const
{
    const auto position = legalPosition (macroNumber, useValue ? (double) value : doubleProperty (node, valueProperty, 0.0), true);
    const auto target = node.getProperty (targetProperty, macroDefaultTarget (macroNumber - 1)).toString();

    // Each value is stored as the shortest text that reads back as the same float, since the
    // engine holds macros as floats.
    settings.setValue (settings::macroKey (macroNumber, settings::macroValueSuffix), settingsText::shortestText (position));
    settings.setValue (settings::macroKey (macroNumber, settings::macroMinSuffix),
                       settingsText::shortestText (rangeEnd (doubleProperty (node, minProperty, defaultMin), defaultMin)));
    settings.setValue (settings::macroKey (macroNumber, settings::macroMaxSuffix),
                       settingsText::shortestText (rangeEnd (doubleProperty (node, maxProperty, defaultMax), defaultMax)));
    settings.setValue (settings::macroKey (macroNumber, settings::macroTargetSuffix), target);
    settings.setValue (settings::macroKey (macroNumber, settings::macroLabelSuffix), labelOf (target));
}

void MacroSettings::storeGlobalMacros (SettingsFile* settings, juce::ValueTree& tree, bool write, int macroNumber, float value) const
{
    if (settings == nullptr || macroNumber < 0 || macroNumber > numMacros)
        return;

    const auto first = macroNumber == 0 ? 1 : macroNumber;
    const auto last = macroNumber == 0 ? numMacros : macroNumber;

    for (int n = first; n <= last; ++n)
    {
        auto node = tree.getChildWithProperty (idProperty, macroParameterId (n));

        if (! node.isValid())
            continue;

        if (write)
            writeMacro (*settings, node, n, macroNumber != 0, value);
        else
            readMacro (*settings, node, n);
    }
}

bool MacroSettings::storeChangedMacro (SettingsFile* settings, juce::ValueTree& root, juce::StringRef parameterId, float newValue) const
{
    const auto macroNumber = macroNumberOfParameterId (parameterId);

    if (macroNumber == 0)
        return false;

    storeGlobalMacros (settings, root, true, macroNumber, macroValueRoundedToFiveDecimals (newValue));
    return true;
}

//==============================================================================
juce::String wrapperWord (juce::AudioProcessor::WrapperType wrapperType)
{
    using P = juce::AudioProcessor;

    switch (wrapperType)
    {
        case P::wrapperType_Undefined:   return "CLAP";
        case P::wrapperType_VST:         return "VST";
        case P::wrapperType_VST3:        return "VST3";
        case P::wrapperType_AudioUnit:   return "AU";
        case P::wrapperType_AudioUnitv3: return "AUv3";
        case P::wrapperType_AAX:         return "AAX";
        case P::wrapperType_Standalone:  return "APP";
        case P::wrapperType_Unity:       return "Unity";
        case P::wrapperType_LV2:         return "LV2";
        default:                         return {};
    }
}

namespace
{
constexpr const char* buildArchitecture() noexcept
{
   #if defined (__x86_64__)
    return "x86_64";
   #elif defined (__aarch64__)
    return "aarch64";
   #elif defined (__i386__)
    return "i686";
   #elif defined (__arm__)
    return "arm";
   #elif defined (__riscv) && __riscv_xlen == 64
    return "riscv64";
   #elif defined (__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return "ppc64le";
   #else
    return "unknown";
   #endif
}
} // namespace

juce::String versionLine (juce::AudioProcessor::WrapperType wrapperType)
{
    return "v" + juce::String (ostrel::productVersion) + " " + wrapperWord (wrapperType)
         + " (Linux " + buildArchitecture() + ")";
}

juce::String publicBuildLine (juce::AudioProcessor::WrapperType wrapperType)
{
    return versionLine (wrapperType);
}
} // namespace ostrel
