// Gesture labels: the readable text of a transaction name and detail, with the origin suffixes
// of pasted and outside changes.

#include "Gui/GestureLabel.h"

#include <gtest/gtest.h>

namespace
{
struct LabelCase
{
    const char* name;
    const char* detail;
    const char* label;
};

TEST (GestureLabel, NamesDetailsAndSuffixes)
{
    const LabelCase cases[] = {
        { "", "voice 3", "Global: edit" },
        { "   ", "", "Global: edit" },
        { "global-edit", "", "Global: edit" },
        { "rhythm-edit", "", "Rhythm: edit trig" },
        { "rhythm-edit", "Kick step 5", "Rhythm: edit trig Kick step 5" },
        { "rhythm-deviation-value", "", "Rhythm: lane deviation value" },
        { "rhythm-deviation-value", "velocity", "Rhythm: velocity deviation value" },
        { "paste-voice", "Snare", "Rhythm: voice Snare (paste)" },
        { "paste-automation-lane", "", "Automation: lane (paste)" },
        { "paste-preset", "", "Preset (paste)" },
        { "mcp-set-view", "", "View (MCP)" },
        { "mcp-set-zoom", "", "View: zoom (MCP)" },
        { "mcp-generate-deviation", "", "Melodic: generate lane (MCP)" },
        { "mcp-paste-voice", "", "Rhythm: voice (MCP)" },
        { "mcp-melodic-dice", "", "Melodic: roll the dice (MCP)" },
        { "mcp-set-swing", "60%", "Melodic: swing 60% (MCP)" },
        { "Rhythm-edit", "", "Global: Rhythm edit" },
        { "  tempo-set  ", "", "Tempo: set" },
        { "view-toggle-flow-strip", "", "View: Flow" },
        { "view-toggle-flow-strip-compact", "", "View: Flow" },
        { "roto-gesture", "", "ROTO-CONTROL: gesture" },
        { "roto-other-thing", "", "ROTO-CONTROL: other thing" },
        { "rig", "", "Rig" },
        { "banana-split-x", "", "Global: banana split x" },
        { "chord-deviation-roll", "", "Chord: lane deviation roll" },
        { "melodic-edit", " step 2 ", "Melodic: edit note  step 2 " },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::gestureLabel (c.name, c.detail), c.label) << "'" << c.name << "' / '" << c.detail << "'";
}

TEST (GestureLabel, MarkupAndLongTextStayPlain)
{
    const juce::String detail = "<b>bold</b> & " + juce::String::repeatedString ("x", 100000);
    const auto label = Gui::gestureLabel ("mcp-set-notes", detail);
    EXPECT_EQ (label, "Melodic: notes " + detail + " (MCP)");
}
} // namespace
