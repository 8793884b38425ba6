#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/** What differs per plug-in wrapper. Two process-wide profiles exist, one for the standalone
    wrapper and one shared by every other wrapper; nothing assigns their fields, so every
    behaviour keyed on them takes its default path. Any thread may read them. */
struct WrapperProfile
{
    std::array<std::uint8_t, 14> leadingFlags {};
    std::int64_t number = 0;
    juce::String firstText, secondText;
    /** The second of these keeps the editor from bringing the application to the front. */
    std::array<bool, 4> flags {};
    juce::String trackName;
    juce::String instanceName;
    std::uint32_t colour = 0;
    bool hasColour = false;
    std::array<std::uint8_t, 16> trailing {};
    /** A shell that runs the transport outside the editor (the DAW's, or its own window's)
        sets this before the editor is built; the editor then shows the plug-in's items. */
    bool externalTransport = false;
    /** Keeps the logo button on the build line while background jobs run. */
    bool hidesJobProgress = false;

    bool keepsEditorInBackground() const noexcept { return flags[1]; }
    bool turnsOffAutomaticTour() const noexcept { return flags[3]; }
    /** The profile's own transport stands over a bond's: its switch is on and it names
        something or asks for it explicitly. */
    bool overridesBondTransport() const noexcept
    {
        return flags[0] && (firstText.isNotEmpty() || secondText.isNotEmpty() || flags[2]);
    }
};

/** The standalone profile for wrapper type 6, the shared profile for every other value. */
const WrapperProfile& wrapperProfileFor (int wrapperType) noexcept;
