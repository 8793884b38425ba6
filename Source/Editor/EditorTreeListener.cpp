// What the editor does when the state tree changes: it raises the flags the refresh tick serves,
// repaints only the step that changed, keeps a few toolbar items in step with root properties
// and marks the loaded preset as modified.

#include "OstrelEditor.h"

#include "Gui/Toolbars/Bottom/PhraseToolbarItems.h"
#include "Gui/Toolbars/Top/SyncChip.h"
#include "Service/Presets/PresetManager.h"
#include "Gui/Toolbars/ToolbarShedding.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Repaints the row of one rhythm voice, when the rhythm panel shows it. */
void repaintRhythmVoiceRow (Gui::RhythmPanel& rhythm, int voice)
{
    if (voice < 0 || ! rhythm.isShowing())
        return;
    const auto layout = rhythm.rowLayout();
    if (! layout.valid || layout.rowHeight <= 0.0f)
        return;
    // The layout lists the rows bottom first; rows are drawn down from the band's top, which the
    // layout gives in the steps panel's coordinates.
    const auto found = std::find (layout.voices.begin(), layout.voices.end(), voice);
    if (found == layout.voices.end())
        return;
    const int rowFromTop = (int) layout.voices.size() - 1 - (int) (found - layout.voices.begin());
    const float y = layout.top - (float) rhythm.getY() + (float) rowFromTop * layout.rowHeight;
    const int top = (int) std::floor (y), bottom = (int) std::ceil (y + layout.rowHeight);
    rhythm.repaint (0, top, rhythm.getWidth(), bottom - top);
}

void refreshPatternListItem (Gui::BottomToolbarItemFactory& items)
{
    if (auto* list = dynamic_cast<Gui::PatternListToolbarComboBox*> (items.phraseList))
        list->refresh();
}
} // namespace

bool OstrelEditor::isVariantsTree (const juce::Identifier& type)
{
    return type.toString() == "variants" || type.toString().startsWith ("variant:");
}

void OstrelEditor::repaintChangedStep (const juce::ValueTree& parent, int index)
{
    if (index < 0 || ! parent.isValid())
        return;

    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    const auto& grid = steps.getGrid();
    const bool chord = engine.chordViewShown, rhythm = engine.rhythmViewShown;
    const auto type = parent.getType().toString();
    const auto owner = parent.getParent();

    const bool melodicStep = (type == "pattern" || type == "antiPattern") && owner.hasType ("melodic")
                             && owner.getParent() == engine.state;
    const bool rhythmStep = type == "pattern" && owner.hasType ("voice") && owner.getParent() == engine.rhythmTree();
    if (! grid.valid || ! (melodicStep ? (! chord && ! rhythm) : (rhythmStep && rhythm && ! chord)))
        return;

    if (rhythmStep)
    {
        const int voice = (int) owner.getProperty ("index", -1);
        if (voice >= 0)
            steps.changedVoice = voice;
        repaintRhythmVoiceRow (steps.rhythmPanel, voice);
        return;
    }

    const int column = index - grid.firstVisible;
    if (column < 0 || column >= grid.visibleStepCount)
        return;
    // Only the changed step's columns, in the rows that draw the melodic steps.
    for (auto* panel : { static_cast<juce::Component*> (&steps.melodicPanel),
                         static_cast<juce::Component*> (&steps.deviationLeds) })
        if (panel->isVisible() && ! panel->getBounds().isEmpty())
            steps.repaintPlayhead (*panel, index, index);
}

void OstrelEditor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const bool param = tree.hasType ("PARAM");
    const auto parameterId = param ? tree.getProperty ("id").toString() : juce::String();

    engine.repaintRequested.store (true);

    if (tree.hasType ("step"))
    {
        const auto parent = tree.getParent();
        repaintChangedStep (parent, parent.isValid() ? parent.indexOf (tree) : -1);
    }

    const bool root = tree == engine.state;
    if (root)
    {
        if (property.toString() == "bpm")
        {
            if (auto* chip = topToolbarFactory.syncChip; chip != nullptr && ! chip->tempoSlider.isMouseButtonDown())
            {
                const double bpm = (double) tree.getProperty (property, 110.0);
                if (std::abs (bpm - chip->tempoSlider.getValue()) > 0.05)
                    chip->tempoSlider.setValue (bpm, juce::dontSendNotification);
            }
        }
        else if (property.toString() == "syncType")
            refreshTransportControls();
        else if (property.toString() == "patternName")
            refreshPatternListItem (bottomToolbarFactory);
        else if (property.toString() == "presetName")
        {
            // A load or a save names the preset anew: the next edit marks it again.
            presetMarkedModified = false;
            if (topToolbarFactory.presetList != nullptr)
                topToolbarFactory.presetList->reloadList();
        }
    }

    if ((property.toString() == "current" || property.toString() == "future") && tree.hasType ("variants"))
        engine.panelsDirty.store (true);

    if (tree.hasType ("unifiedLocal") || root)
        return;
    const auto name = property.toString();
    if (name == "presetName" || name == "iteration" || name == "seed" || name == "impact" || name == "userScaleKey")
        return;
    if (tree.hasType ("step") && name == "value")
        return;
    if (tree.hasType ("variants") && name == "current")
        return;
    if (param && parameterId.startsWithIgnoreCase ("MACRO:") && engine.globalMacros.load())
        return;
    markPresetModified();
}

void OstrelEditor::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (isVariantsTree (parent.getType()))
        engine.panelsDirty.store (true);
    if (child.hasType ("step"))
        repaintChangedStep (parent, parent.indexOf (child));
}

void OstrelEditor::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    if (isVariantsTree (parent.getType()))
        engine.panelsDirty.store (true);
    if (child.hasType ("step"))
        repaintChangedStep (parent, index);
}

void OstrelEditor::valueTreeRedirected (juce::ValueTree&)
{
    presetMarkedModified = false;
    if (topToolbarFactory.presetList != nullptr)
        topToolbarFactory.presetList->refresh();
    refreshPatternListItem (bottomToolbarFactory);
    refreshAllViews();
    engine.repaintRequested.store (true);
}
