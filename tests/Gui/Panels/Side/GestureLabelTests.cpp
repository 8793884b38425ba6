// Gesture labels: the readable text of a transaction name and detail, with the origin suffixes
// of pasted and outside changes.

#include "Gui/GestureLabel.h"

#include <gtest/gtest.h>

#include <iterator>
#include <utility>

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
// Every row of the two label tables, as the history and the undo controls show them.
TEST (GestureLabel, EveryKnownNameAndEveryPartWordReadsAsItsRow)
{
    const LabelCase known[] = {
        { "melodic-edit", "", "Melodic: edit note" },
        { "melodic-dice", "", "Melodic: roll the dice" },
        { "melodic-led-on", "", "Melodic: LED on" },
        { "melodic-led-off", "", "Melodic: LED off" },
        { "melodic-led-set", "", "Melodic: LED set" },
        { "melodic-generate-trained", "", "Melodic: generate (trained)" },
        { "melodic-generate-algorithmic", "", "Melodic: generate (algorithmic)" },
        { "melodic-generate-midi", "", "Melodic: generate (MIDI)" },
        { "melodic-generate-lane", "", "Melodic: generate lane" },
        { "melodic-shift", "", "Melodic: shift pattern" },
        { "rhythm-shift", "", "Rhythm: shift pattern" },
        { "rhythm-shift-voice", "", "Rhythm: shift voice" },
        { "melodic-reseed", "", "Melodic: re-seed distribution" },
        { "rhythm-map", "", "Rhythm: map" },
        { "import-midi", "", "Import MIDI" },
        { "melodic-length", "", "Melodic: pattern length" },
        { "melodic-micro", "", "Melodic: micro timing" },
        { "melodic-micro-clear", "", "Melodic: clear micro timing" },
        { "melodic-lane-reorder", "", "Melodic: reorder lanes" },
        { "melodic-deviation-value", "", "Melodic: {} deviation value" },
        { "melodic-deviation-mutate", "", "Melodic: {} deviation mutate" },
        { "rhythm-deviation-edit", "", "Rhythm: {} deviation edit" },
        { "rhythm-deviation-value", "", "Rhythm: {} deviation value" },
        { "rhythm-deviation-mutate", "", "Rhythm: {} deviation mutate" },
        { "rhythm-deviation-roll", "", "Rhythm: {} deviation roll" },
        { "rhythm-deviation-param", "", "Rhythm: {} change" },
        { "chord-deviation-value", "", "Chord: {} deviation value" },
        { "chord-deviation-mutate", "", "Chord: {} deviation mutate" },
        { "chord-deviation-roll", "", "Chord: {} deviation roll" },
        { "melodic-label-clicked", "", "Melodic: lane label" },
        { "melodic-step-menu-aspect", "", "Melodic: step aspect" },
        { "melodic-impact", "", "Melodic: aspect impact" },
        { "melodic-trig-spice", "", "Melodic: spice trigs" },
        { "melodic-trig-clear", "", "Melodic: clear trigs" },
        { "melodic-trig-reroll", "", "Melodic: reroll trigs" },
        { "rhythm-edit", "", "Rhythm: edit trig" },
        { "rhythm-generate-trained", "", "Rhythm: generate (trained)" },
        { "rhythm-generate-algorithmic", "", "Rhythm: generate (algorithmic)" },
        { "rhythm-micro-clear", "", "Rhythm: clear micro timing" },
        { "rhythm-step-menu-aspect", "", "Rhythm: step aspect" },
        { "rhythm-step-menu-micro", "", "Rhythm: step micro timing" },
        { "rhythm-trig-spice", "", "Rhythm: spice trigs" },
        { "rhythm-trig-clear", "", "Rhythm: clear trigs" },
        { "rhythm-label-clicked", "", "Rhythm: lane label" },
        { "rhythm-auto-assign", "", "Rhythm: auto-assign voices" },
        { "chord-generate", "", "Chord: generate" },
        { "chord-clear-all", "", "Chord: clear all" },
        { "automation-generate-midi", "", "Automation: generate (MIDI)" },
        { "tempo-set", "", "Tempo: set" },
        { "variant-switch", "", "Pattern: switch to" },
        { "variant-new", "", "Pattern: new" },
        { "melodic-style", "", "Melodic: style" },
        { "rhythm-style", "", "Rhythm: style" },
        { "chord-genre-preset", "", "Chord: style" },
        { "melodic-flavour", "", "Melodic: flavour" },
        { "rhythm-flavour", "", "Rhythm: flavour" },
        { "chord-flavour", "", "Chord: flavour" },
        { "melodic-section", "", "Melodic: section" },
        { "rhythm-section", "", "Rhythm: section" },
        { "chord-section", "", "Chord: section" },
        { "rhythm-length", "", "Rhythm: length" },
        { "melodic-trig-condition", "", "Melodic: trig condition" },
        { "rhythm-trig-condition", "", "Rhythm: trig condition" },
        { "rhythm-lane-instrument", "", "Rhythm: instrument" },
        { "rhythm-lane-label", "", "Rhythm: voice label" },
        { "rhythm-voice-clear", "", "Rhythm: clear voice" },
        { "rhythm-voice-steps", "", "Rhythm: voice steps" },
        { "rhythm-voice-swing", "", "Rhythm: voice swing" },
        { "rhythm-voice-nudge", "", "Rhythm: voice nudge" },
        { "midi-direct-channel", "", "MIDI: direct channel" },
        { "melodic-change-param", "", "Melodic: change" },
        { "rhythm-change-param", "", "Rhythm: change" },
        { "chord-change-param", "", "Chord: change" },
        { "macro-change-param", "", "Macro: change" },
        { "automation-change-param", "", "Automation: change" },
        { "master-change-param", "", "Master: change" },
        { "generator-change-param", "", "Generator: change" },
        { "global-change-param", "", "Global: change" },
        { "global-edit", "", "Global: edit" },
        { "mcp-activate-style", "", "Style: activate" },
        { "mcp-assign-macro-target", "", "Macro: assign target" },
        { "mcp-clear-chord", "", "Chord: clear" },
        { "mcp-erase-chord-range", "", "Chord: erase range" },
        { "mcp-generate-deviation", "", "Melodic: generate lane" },
        { "mcp-paint-chord-block", "", "Chord: paint block" },
        { "mcp-sketch-chord-progression", "", "Chord: sketch progression" },
        { "mcp-set-notes", "", "Melodic: notes" },
        { "mcp-set-parameter", "", "Parameter: set" },
        { "mcp-set-pattern", "", "Melodic: phrase" },
        { "mcp-set-root-key", "", "Melodic: root key" },
        { "mcp-set-scale", "", "Melodic: scale" },
        { "mcp-set-speed", "", "Melodic: speed" },
        { "mcp-set-step", "", "Melodic: step" },
        { "mcp-set-swing", "", "Melodic: swing" },
        { "mcp-set-velocity", "", "Melodic: velocity" },
        { "mcp-set-zoom", "", "View: zoom" },
        { "paste-voice", "", "Rhythm: voice" },
        { "preset-load", "", "Preset: load" },
        { "melodic-load", "", "Phrase: load" },
        { "view-toggle-editor", "", "View: edit mode" },
        { "view-toggle-aspects", "", "View: aspects" },
        { "view-toggle-macros", "", "View: macros" },
        { "view-toggle-gutter", "", "View: gutter" },
        { "view-toggle-keyboard", "", "View: keyboard" },
        { "view-toggle-flow-strip", "", "View: Flow" },
        { "view-toggle-flow-strip-compact", "", "View: Flow" },
        { "view-toggle-plugins-panel", "", "View: Plugins panel" },
        { "view-toggle-hardware-panel", "", "View: Hardware panel" },
        { "view-toggle-algorithmic-generator-panel", "", "View: Generator panel" },
        { "view-toggle-clips-panel", "", "View: Clips panel" },
        { "view-toggle-history-panel", "", "View: History panel" },
        { "view-toggle-manual-panel", "", "View: Manual panel" },
        { "view-toggle-origin-panel", "", "View: Credits panel" },
        { "view-toggle-debug-panel", "", "View: Debug panel" },
        { "sync-set-type", "", "Sync: source" },
        { "sync-set-ableton-link", "", "Sync: Ableton Link" },
        { "chord-led", "", "Chord: LED" },
        { "rhythm-drum-map", "", "Rhythm: drum map" },
        { "plugin-bind-param", "", "Automation: bind plugin parameter" },
        { "preset-new", "", "Preset: new" },
        { "sound-pick", "", "Sound: pick" },
        { "roto-gesture", "", "ROTO-CONTROL: gesture" },
    };
    ASSERT_EQ (std::size (known), 122u);
    for (const auto& c : known)
    {
        const juce::String name (c.name), label (c.label);
        const juce::String suffix = name.startsWith ("mcp-") ? " (MCP)" : name.startsWith ("paste-") ? " (paste)" : "";
        // Without a detail "{}" reads "lane"; a detail fills it, or follows the label after a blank.
        EXPECT_EQ (Gui::gestureLabel (name, {}), label.replace ("{}", "lane") + suffix) << c.name;
        EXPECT_EQ (Gui::gestureLabel (name, "Kick"),
                   (label.contains ("{}") ? label.replace ("{}", "Kick") : label + " Kick") + suffix)
            << c.name;
    }

    const std::pair<const char*, const char*> partWords[] = {
        { "melodic", "Melodic" },
        { "rhythm", "Rhythm" },
        { "chord", "Chord" },
        { "automation", "Automation" },
        { "variant", "Variant" },
        { "preset", "Preset" },
        { "tempo", "Tempo" },
        { "macro", "Macro" },
        { "sound", "Sound" },
        { "plugin", "Plugin" },
        { "midi", "MIDI" },
        { "sync", "Sync" },
        { "view", "View" },
        { "roto", "ROTO-CONTROL" },
        { "rig", "Rig" },
        { "master", "Master" },
        { "generator", "Generator" },
        { "global", "Global" },
    };
    ASSERT_EQ (std::size (partWords), 18u);
    for (const auto& [word, part] : partWords)
    {
        const juce::String w (word), p (part);
        EXPECT_EQ (Gui::gestureLabel (w + "-odd-thing", {}), p + ": odd thing") << word;
        EXPECT_EQ (Gui::gestureLabel ("paste-" + w + "-odd", "x"), p + ": odd x (paste)") << word;
    }
}
} // namespace
