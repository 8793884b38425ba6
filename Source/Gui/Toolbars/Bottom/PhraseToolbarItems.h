#pragma once

// The bottom toolbar's phrase items: the phrase list (names the current phrase, lists every saved
// phrase, favourites first, and reveals the current one's file) and the phrase target toggle
// (A, B or both melodic sides).
//
// Threads: message thread only.

#include "Gui/Toolbars/ToolbarShedding.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

namespace Gui
{
class BottomToolbarItemFactory;

/** Short display form of a phrase name: the date and time of a default name, else the name
    without the "Ostrel - " prefix. */
juce::String phraseDisplayName (const juce::String& name);

class PatternListToolbarComboBox final : public juce::ToolbarItemComponent,
                                         public ostrel::toolbar::Sheddable
{
public:
    PatternListToolbarComboBox (int itemId, OstrelEngine& engine, BottomToolbarItemFactory& factory);

    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    bool shedItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& area) override;

    void reloadList();
    void refresh();
    void showMenu (int trigger);
    juce::PopupMenu buildMenu();
    void handleResult (int result, const juce::StringArray& listed);

    juce::TextButton button;
    OstrelEngine& engine;
    BottomToolbarItemFactory& factory;
    juce::StringArray names;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (PatternListToolbarComboBox)
};

class PatternTargetToolbarToggle final : public juce::ToolbarItemComponent
{
public:
    PatternTargetToolbarToggle (int itemId, OstrelEngine& engine, BottomToolbarItemFactory& factory);

    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& area) override;

    void refresh();
    void setTarget (int target);
    void addTargetRadio (juce::PopupMenu& menu);

    juce::TextButton button;
    OstrelEngine& engine;
    BottomToolbarItemFactory& factory;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (PatternTargetToolbarToggle)
};
} // namespace Gui
