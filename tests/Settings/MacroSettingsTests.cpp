#include "SettingsTestSupport.h"

#include "Utility/MacroSettings.h"
#include "support/InertProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

using settingstest::SettingsTest;

namespace
{
/** The parameter layout the engine builds, hosted by the smallest processor that will hold it. */
struct LayoutProcessor : ostrel::tests::InertProcessor
{
    std::vector<ostrel::ParameterDef> defs = ostrel::makeParameterDefs();
    ostrel::ParameterIndex index;
    juce::AudioProcessorValueTreeState apvts { *this, nullptr, "Ostrel", ostrel::createParameterLayout (defs, index) };

    ostrel::MacroSettings::RangeLookup rangeLookup()
    {
        return [this] (const juce::String& id) -> const juce::NormalisableRange<float>*
        {
            if (auto* parameter = apvts.getParameter (id))
                return &parameter->getNormalisableRange();
            return nullptr;
        };
    }
};

/** A state root with a PARAM node for every macro, as the parameter repair leaves it. */
juce::ValueTree stateWithMacros()
{
    juce::ValueTree root ("Ostrel");

    for (int n = 1; n <= ostrel::numMacros; ++n)
    {
        juce::ValueTree node ("PARAM");
        node.setProperty ("id", "MACRO:" + juce::String (n), nullptr);
        node.setProperty ("value", 0.0, nullptr);
        node.setProperty ("min", -1.0, nullptr);
        node.setProperty ("max", 1.0, nullptr);
        node.setProperty ("target", ostrel::macroDefaultTarget (n - 1), nullptr);
        node.setProperty ("label", "", nullptr);
        root.appendChild (node, nullptr);
    }

    return root;
}

juce::ValueTree macroNode (const juce::ValueTree& root, int n)
{
    return root.getChildWithProperty ("id", "MACRO:" + juce::String (n));
}

bool holdsMacroKeys (const ostrel::SettingsFile& settings)
{
    for (int n = 1; n <= ostrel::numMacros; ++n)
        for (const auto* suffix : { "/value", "/min", "/max", "/target", "/label" })
            if (settings.containsKey ("macro:" + juce::String (n) + suffix))
                return true;
    return false;
}

struct MacroSettingsTest : SettingsTest
{
    LayoutProcessor layout;
    ostrel::MacroSettings macros { layout.defs, layout.rangeLookup() };
    std::optional<ostrel::SettingsFile> file { std::in_place, userFile(), -1, false };
    ostrel::SettingsFile& settings = *file;
    juce::ValueTree root = stateWithMacros();

    void TearDown() override
    {
        file.reset(); // it saves on destruction; the folder goes next
        SettingsTest::TearDown();
    }
};
} // namespace

//==============================================================================
TEST_F (MacroSettingsTest, AFreshFileGivesEveryMacroItsDefaults)
{
    macroNode (root, 1).setProperty ("value", 0.5, nullptr);
    macroNode (root, 9).setProperty ("target", "MUTE:IMPACT", nullptr);

    macros.storeGlobalMacros (&settings, root, false, 0, 0.0f);

    const auto one = macroNode (root, 1);
    EXPECT_EQ ((double) one["value"], 0.0);
    EXPECT_EQ ((double) one["min"], -1.0);
    EXPECT_EQ ((double) one["max"], 1.0);
    EXPECT_EQ (one["target"].toString(), "PATTERN:THRESHOLD");
    EXPECT_EQ (one["label"].toString(), "Phrase Threshold");

    EXPECT_EQ (macroNode (root, 8)["target"].toString(), "ENTROPY:THRESHOLD");
    EXPECT_EQ (macroNode (root, 8)["label"].toString(), "Entropy Threshold");

    const auto nine = macroNode (root, 9);
    EXPECT_EQ (nine["target"].toString(), "");
    EXPECT_EQ (nine["label"].toString(), "");

    EXPECT_FALSE (holdsMacroKeys (settings)) << "reading stores nothing";
    EXPECT_FALSE (settings.needsToBeSaved());
}

TEST_F (MacroSettingsTest, StoredPositionsAreSnappedIntoTheParameterRange)
{
    struct Case { const char* stored; double expected; };
    const Case cases[] = {
        { "7.5", 1.0 }, { "-3", -1.0 }, { "1e300", 1.0 }, { "-1e300", -1.0 }, { "nan", 0.0 }, { "inf", 0.0 },
        { "abc", 0.0 }, { "0.5", 0.5 }, { "-0.25", -0.25 },
    };

    for (const auto& c : cases)
    {
        settings.setValue ("macro:2/value", juce::String (c.stored));
        macros.storeGlobalMacros (&settings, root, false, 0, 0.0f);
        EXPECT_NEAR ((double) macroNode (root, 2)["value"], c.expected, 1e-6) << c.stored;
    }

    // A position between the hundredths lands on the nearer one.
    settings.setValue ("macro:2/value", "0.12346");
    macros.storeGlobalMacros (&settings, root, false, 2, 0.0f);
    EXPECT_NEAR ((double) macroNode (root, 2)["value"], 0.12, 1e-6);
}

TEST_F (MacroSettingsTest, StoredRangeEndsAndTargetsAreCheckedOnReading)
{
    settings.setValue ("macro:1/min", "-1e300");
    settings.setValue ("macro:1/max", "nan");
    settings.setValue ("macro:2/min", "0.25");
    settings.setValue ("macro:2/max", "0.75");
    settings.setValue ("macro:3/target", "NO:SUCH:PARAMETER");
    settings.setValue ("macro:4/target", "mute:impact");
    settings.setValue ("macro:5/target", "");
    settings.setValue ("macro:9/target", "OCTAVE:ROTATION");

    macros.storeGlobalMacros (&settings, root, false, 0, 0.0f);

    EXPECT_EQ ((double) macroNode (root, 1)["min"], -1.0);
    EXPECT_EQ ((double) macroNode (root, 1)["max"], 1.0);
    EXPECT_EQ ((double) macroNode (root, 2)["min"], 0.25);
    EXPECT_EQ ((double) macroNode (root, 2)["max"], 0.75);
    EXPECT_EQ (macroNode (root, 3)["target"].toString(), "DEVICE:THRESHOLD") << "an unknown target is refused";
    EXPECT_EQ (macroNode (root, 3)["label"].toString(), "Device Threshold");
    EXPECT_EQ (macroNode (root, 4)["target"].toString(), "mute:impact") << "targets compare ignoring case";
    EXPECT_EQ (macroNode (root, 4)["label"].toString(), "Mute Impact");
    EXPECT_EQ (macroNode (root, 5)["target"].toString(), "") << "an empty target stays empty";
    EXPECT_EQ (macroNode (root, 5)["label"].toString(), "");
    EXPECT_EQ (macroNode (root, 9)["target"].toString(), "OCTAVE:ROTATION");
    EXPECT_EQ (macroNode (root, 9)["label"].toString(), "Octave Rotation");
}

TEST_F (MacroSettingsTest, AChangedMacroStoresOnlyItselfSnapped)
{
    EXPECT_TRUE (macros.storeChangedMacro (&settings, root, "MACRO:3", 0.123456f));

    // 0.123456 rounds to 0.12346, which the parameter's hundredths snap to 0.12.
    EXPECT_NEAR (settings.getDoubleValue ("macro:3/value", 99.0), 0.12, 1e-6);
    EXPECT_EQ (settings.getDoubleValue ("macro:3/min"), -1.0);
    EXPECT_EQ (settings.getDoubleValue ("macro:3/max"), 1.0);
    EXPECT_EQ (settings.getValue ("macro:3/target"), "DEVICE:THRESHOLD");
    EXPECT_EQ (settings.getValue ("macro:3/label"), "Device Threshold");
    EXPECT_TRUE (settings.needsToBeSaved());

    for (int n = 1; n <= ostrel::numMacros; ++n)
        if (n != 3)
            for (const auto* suffix : { "/value", "/min", "/max", "/target", "/label" })
                EXPECT_FALSE (settings.containsKey ("macro:" + juce::String (n) + suffix)) << n << suffix;

    EXPECT_FALSE (macros.storeChangedMacro (&settings, root, "PATTERN", 0.5f));
    EXPECT_FALSE (macros.storeChangedMacro (&settings, root, "MACRO:17", 0.5f));
}

TEST_F (MacroSettingsTest, AStoredLabelIsNeverReadAndIsReplacedOnTheNextWrite)
{
    settings.setValue ("macro:1/target", "MUTE:THRESHOLD");
    settings.setValue ("macro:1/label", "Bogus");

    macros.storeGlobalMacros (&settings, root, false, 1, 0.0f);
    EXPECT_EQ (macroNode (root, 1)["label"].toString(), "Mute Threshold");

    macros.storeGlobalMacros (&settings, root, true, 1, 0.5f);
    EXPECT_EQ (settings.getValue ("macro:1/label"), "Mute Threshold");
    EXPECT_EQ (settings.getValue ("macro:1/target"), "MUTE:THRESHOLD");
    EXPECT_EQ (settings.getDoubleValue ("macro:1/value"), 0.5);
}

TEST_F (MacroSettingsTest, WritingAllMacrosAndReadingThemBackIntoAnotherState)
{
    auto node = macroNode (root, 6);
    node.setProperty ("value", -0.4, nullptr);
    node.setProperty ("min", 0.1, nullptr);
    node.setProperty ("max", "0.9", nullptr);
    node.setProperty ("target", "RATCHET:PULSES", nullptr);
    macroNode (root, 7).setProperty ("min", std::numeric_limits<double>::quiet_NaN(), nullptr);
    macroNode (root, 7).setProperty ("max", 40.0, nullptr);
    macroNode (root, 12).getParent().removeChild (macroNode (root, 12), nullptr);

    macros.storeGlobalMacros (&settings, root, true, 0, 0.77f);

    EXPECT_FALSE (settings.containsKey ("macro:12/value")) << "a macro without a node is skipped";
    EXPECT_EQ (settings.getDoubleValue ("macro:7/min"), -1.0);
    EXPECT_EQ (settings.getDoubleValue ("macro:7/max"), 1.0);
    EXPECT_NEAR (settings.getDoubleValue ("macro:6/value"), -0.4, 1e-6) << "the node's value, not the argument, when all are stored";
    EXPECT_EQ (settings.getValue ("macro:6/min"), "0.1");
    EXPECT_EQ (settings.getValue ("macro:6/max"), "0.9");

    auto other = stateWithMacros();
    macros.storeGlobalMacros (&settings, other, false, 0, 0.0f);
    const auto copy = macroNode (other, 6);
    EXPECT_NEAR ((double) copy["value"], -0.4, 1e-6);
    EXPECT_EQ ((float) (double) copy["min"], 0.1f);
    EXPECT_EQ ((float) (double) copy["max"], 0.9f);
    EXPECT_EQ (copy["target"].toString(), "RATCHET:PULSES");
    EXPECT_EQ (copy["label"].toString(), "Ratchet Pulses");
}

TEST_F (MacroSettingsTest, WithoutTheParameterValuesAreKeptInRangeAndWrittenToHundredths)
{
    ostrel::MacroSettings unsnapped (layout.defs, [] (const juce::String&) { return nullptr; });

    struct ReadCase { const char* stored; double expected; };
    for (const auto& c : { ReadCase { "0.123", 0.123 }, ReadCase { "5", 1.0 }, ReadCase { "-5", -1.0 }, ReadCase { "nan", 0.0 } })
    {
        settings.setValue ("macro:1/value", juce::String (c.stored));
        unsnapped.storeGlobalMacros (&settings, root, false, 1, 0.0f);
        EXPECT_NEAR ((double) macroNode (root, 1)["value"], c.expected, 1e-6) << c.stored;
    }

    // Ties go to the even hundredth: 12.5 hundredths to 12, 37.5 to 38.
    struct WriteCase { float value; const char* stored; };
    for (const auto& c : { WriteCase { 0.125f, "0.12" }, WriteCase { 0.375f, "0.38" }, WriteCase { -0.125f, "-0.12" },
                           WriteCase { 0.126f, "0.13" }, WriteCase { 3.0f, "1" } })
    {
        unsnapped.storeGlobalMacros (&settings, root, true, 1, c.value);
        EXPECT_EQ (settings.getValue ("macro:1/value"), c.stored) << c.value;
    }
}

TEST_F (MacroSettingsTest, WithoutSettingsNothingHappens)
{
    const auto before = root.createCopy();
    macros.storeGlobalMacros (nullptr, root, false, 0, 0.0f);
    macros.storeGlobalMacros (nullptr, root, true, 0, 0.0f);
    EXPECT_TRUE (root.isEquivalentTo (before));
}

TEST (MacroHelpers, ParameterIdsDefaultTargetsAndRounding)
{
    struct Case { const char* id; int number; };
    for (const auto& c : { Case { "MACRO:1", 1 }, Case { "MACRO:16", 16 }, Case { "MACRO:9", 9 }, Case { "MACRO:17", 0 },
                           Case { "MACRO:0", 0 }, Case { "MACRO:", 0 }, Case { "MACRO:-1", 0 }, Case { "PATTERN", 0 },
                           Case { "macro:3", 0 }, Case { "MACRO:123", 12 } })
        EXPECT_EQ (ostrel::macroNumberOfParameterId (c.id), c.number) << c.id;

    EXPECT_EQ (ostrel::macroParameterId (7), "MACRO:7");
    EXPECT_EQ (ostrel::macroDefaultTargets().size(), 16);
    EXPECT_EQ (ostrel::macroDefaultTarget (0), "PATTERN:THRESHOLD");
    EXPECT_EQ (ostrel::macroDefaultTarget (7), "ENTROPY:THRESHOLD");
    EXPECT_EQ (ostrel::macroDefaultTarget (8), "");
    EXPECT_EQ (ostrel::macroDefaultTarget (16), "");
    EXPECT_EQ (ostrel::macroDefaultTarget (-1), "");

    EXPECT_EQ (ostrel::macroValueRoundedToFiveDecimals (0.123456f), 0.12346f);
    EXPECT_EQ (ostrel::macroValueRoundedToFiveDecimals (-0.123456f), -0.12346f);
    EXPECT_EQ (ostrel::macroValueRoundedToFiveDecimals (1.0f), 1.0f);
}

//==============================================================================
TEST (BuildLine, NamesTheVersionTheWrapperAndThePlatform)
{
   #if defined (__x86_64__)
    const juce::String platform = " (Linux x86_64)";
   #elif defined (__aarch64__)
    const juce::String platform = " (Linux aarch64)";
   #else
    GTEST_SKIP() << "no expected architecture name for this build";
   #endif

    using P = juce::AudioProcessor;
    struct Case { P::WrapperType type; const char* start; };
    const Case cases[] = {
        { P::wrapperType_Undefined, "v2.0.0 CLAP" },
        { P::wrapperType_Standalone, "v2.0.0 APP" },
        { P::wrapperType_VST, "v2.0.0 VST" },
        { P::wrapperType_VST3, "v2.0.0 VST3" },
        { P::wrapperType_AudioUnit, "v2.0.0 AU" },
        { P::wrapperType_AudioUnitv3, "v2.0.0 AUv3" },
        { P::wrapperType_AAX, "v2.0.0 AAX" },
        { P::wrapperType_Unity, "v2.0.0 Unity" },
        { P::wrapperType_LV2, "v2.0.0 LV2" },
        { (P::WrapperType) 15, "v2.0.0 " }, // outside the table: an empty word, two blanks
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (ostrel::versionLine (c.type), c.start + platform) << (int) c.type;
        EXPECT_EQ (ostrel::publicBuildLine (c.type), ostrel::versionLine (c.type));
    }
}
