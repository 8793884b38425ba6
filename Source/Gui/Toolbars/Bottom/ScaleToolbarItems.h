#pragma once

// The bottom toolbar's harmony combos (the scale and key of the shown sequencer, bound to the
// melodic or the chord parameters) and what every combo item of the bar shares: the combo whose
// popup the toolbar builds itself, the generic popup, and the melodic genre presets that set key
// and scale in one undo step.
//
// Threads: message thread only.

#include "Style/Menus.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

class OstrelEngine;

namespace Gui
{
/** A combo whose popup is opened by a menu opener (the toolbar's own menus). */
class ScaleComboBox : public juce::ComboBox
{
public:
    void mouseDown (const juce::MouseEvent& event) override;
    void showPopup() override;
    juce::String getTooltip() override;

    std::function<void (ostrel::menu::Trigger)> menuOpener;
};

struct GenrePreset
{
    const char* label;
    int key;   // index into the melodic key choices ("B" .. "C")
    int scale; // index into the shared scale names (0 "Chromatic")
};

struct GenrePresetGroup
{
    const char* name;
    std::vector<GenrePreset> presets;
};

const std::vector<GenrePresetGroup>& genrePresets();

/** The "Genre Presets" submenu, ids counting from firstId across all genres; returns the
    (key, scale) pairs in item order. */
std::vector<std::pair<int, int>> buildGenrePresetMenu (juce::PopupMenu& menu, int firstId, int keyIndex,
                                                       int scaleIndex);

/** Sets melodic key then scale as one "melodic-genre-preset" step; nothing unless both exist. */
void applyGenrePreset (OstrelEngine& engine, int keyIndex, int scaleIndex);

/** The scale (keyPopup false) or key popup of a bound combo. */
void showScalePopup (OstrelEngine& engine, juce::ComboBox* combo, bool withGenrePresets, bool keyPopup,
                     ostrel::menu::Trigger trigger);

/** Copies a combo menu as radio items ticking selectedId; true when anything was ticked. */
bool copyComboMenu (const juce::PopupMenu& source, juce::PopupMenu& target, int selectedId);

/** The popup of the bar's other combo items. */
void showHouseComboMenu (juce::ComboBox& combo, ostrel::menu::Trigger trigger);

/** The widest text of the combo's items (its shown text when it has none) at 16 points. */
int widestComboText (juce::ComboBox& combo);

class ScaleToolbarComboBox : public juce::ToolbarItemComponent
{
public:
    ScaleToolbarComboBox (int id, const juce::String& label, OstrelEngine& engine, bool keyItem);
    ~ScaleToolbarComboBox() override;

    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& area) override;

    /** Binds the item to a choice parameter; the same id again does nothing. */
    void refresh (const juce::String& parameterId);

    ScaleComboBox combo;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
    juce::String parameterId;
    OstrelEngine& engine;
    const bool keyItem;
    bool ruled = false; // key item: a chord row rules the scale

private:
    JUCE_DECLARE_NON_COPYABLE (ScaleToolbarComboBox)
};

/** The scale item (id 6) and the key item (id 7). */
class ScaleModeToolbarComboBox final : public ScaleToolbarComboBox
{
public:
    ScaleModeToolbarComboBox (int id, OstrelEngine& e) : ScaleToolbarComboBox (id, "scale", e, false) {}
};

class ScaleKeyToolbarComboBox final : public ScaleToolbarComboBox
{
public:
    ScaleKeyToolbarComboBox (int id, OstrelEngine& e) : ScaleToolbarComboBox (id, "key", e, true) {}
};
} // namespace Gui

namespace Gui
{
/** The pattern item (id 11): the 128 variant slots in eight banks, the playing one selected, the
    empty ones greyed; choosing one queues it for the next step boundary. */
class VariantToolbarComboBox final : public juce::ToolbarItemComponent,
                                     private juce::ComboBox::Listener
{
public:
    VariantToolbarComboBox (int id, OstrelEngine& engine);
    ~VariantToolbarComboBox() override;

    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& area) override;
    void comboBoxChanged (juce::ComboBox*) override;

    void refresh();

    ScaleComboBox combo;
    OstrelEngine& engine;

private:
    JUCE_DECLARE_NON_COPYABLE (VariantToolbarComboBox)
};

/** The text-fitting size rule of the bar's combo items. */
void fittedComboSizes (juce::ComboBox& combo, int depth, int basePreferred, int extra, int& preferred,
                       int& minimum, int& maximum);
} // namespace Gui
