#pragma once

// The two process-wide caches of the icon drawing: drawables loaded by icon name, and glow
// images keyed by name, colour and size. Each is created empty on first use and lives until the
// process exits; the engine empties both when the host application quits, while the toolkit
// still runs.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <tuple>

namespace Gui
{
struct GlowKey
{
    juce::String name;
    juce::uint32 colour = 0;
    int size = 0;

    bool operator< (const GlowKey& other) const
    {
        return std::tie (name, colour, size) < std::tie (other.name, other.colour, other.size);
    }
};

std::map<juce::String, std::shared_ptr<juce::Drawable>>& iconDrawableCache();
std::map<GlowKey, juce::Image>& iconGlowCache();

/** Empties both caches (creating them when they do not exist yet). */
void clearIconCaches();
} // namespace Gui
