// The melodic, rhythm and chord views of the real editor on the densest state (128 steps, every
// lane firing, all three parts): a whole repaint of the editor in each view, the melodic cursor's
// two-cell repaint, the melodic hover text, the main menu's paste sections for a one-pattern and
// for the fullest clipboard (128 stored patterns with every voice, lane and macro), and each
// freeze into a rhythm voice with its undo. One 60 Hz frame is 16.7 ms.

#include "DenseEngine.h"

#include "Gui/Panels/PasteSpecial.h"
#include "Gui/Panels/RhythmFreeze.h"
#include "Gui/Panels/StepsPanel.h"
#include "OstrelEditor.h"
#include "Service/State/CopyPaste.h"
#include "Utility/VariantLabels.h"

#include <benchmark/benchmark.h>

namespace sequencer_panels_bench
{
using densebench::pumpMessages;

struct DenseEditor
{
    OstrelEngine& engine;
    std::unique_ptr<OstrelEditor> editor;

    explicit DenseEditor (benchmark::State& state, int view = 0) : engine (densebench::denseAllParts().engine)
    {
        if (! densebench::denseAllParts().usable (state))
            return;
        engine.state.removeProperty ("virgin", nullptr);
        engine.state.setProperty ("windowWidth", 1140, nullptr);
        engine.state.setProperty ("windowHeight", 520, nullptr);
        editor = std::make_unique<OstrelEditor> (engine);
        editor->setSize (1140, 520);
        steps().setShowRhythm (view == 1, false);
        steps().setShowChord (view == 2, false);
        pumpMessages();
        engine.publishEngineSnapshot_ (false);
    }

    ~DenseEditor()
    {
        editor.reset();
        engine.undoManager.clearHistory();
        pumpMessages();
    }

    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }
};

void repaintWholeEditor (benchmark::State& state, int view)
{
    DenseEditor d (state, view);
    if (d.editor == nullptr)
        return;
    juce::Image image (juce::Image::ARGB, 1140, 520, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        d.editor->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (600, 300));
    }
}

void melodicViewFullRepaint (benchmark::State& state) { repaintWholeEditor (state, 0); }
void rhythmViewFullRepaint (benchmark::State& state) { repaintWholeEditor (state, 1); }
void chordViewFullRepaint (benchmark::State& state) { repaintWholeEditor (state, 2); }
BENCHMARK (melodicViewFullRepaint)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (rhythmViewFullRepaint)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (chordViewFullRepaint)->Unit (benchmark::kMillisecond)->MinTime (1.0);

void panelOnlyPaint (benchmark::State& state, int view)
{
    DenseEditor d (state, view);
    if (d.editor == nullptr)
        return;
    auto& steps = d.steps();
    juce::Component* panel = view == 1 ? static_cast<juce::Component*> (&steps.rhythmPanel)
                           : view == 2 ? static_cast<juce::Component*> (&steps.chordPanel)
                                       : static_cast<juce::Component*> (&steps.melodicPanel);
    juce::Image image (juce::Image::ARGB, std::max (1, panel->getWidth()), std::max (1, panel->getHeight()), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        panel->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (5, 5));
    }
}

void melodicPanelPaint (benchmark::State& state) { panelOnlyPaint (state, 0); }
void rhythmPanelPaint (benchmark::State& state) { panelOnlyPaint (state, 1); }
void chordPanelPaint (benchmark::State& state) { panelOnlyPaint (state, 2); }
BENCHMARK (melodicPanelPaint)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (rhythmPanelPaint)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (chordPanelPaint)->Unit (benchmark::kMillisecond)->MinTime (1.0);

/** A drag move repaints the cursor's old and new cells: the editor painted through two cells. */
void melodicCursorCellsRepaint (benchmark::State& state)
{
    DenseEditor d (state, 0);
    if (d.editor == nullptr)
        return;
    auto& panel = d.steps().melodicPanel;
    panel.cursorStep = 3;
    panel.cursorRow = 5;
    juce::Rectangle<int> a, b;
    panel.cursorCellBounds (a);
    panel.cursorStep = 4;
    panel.cursorCellBounds (b);
    const auto area = d.editor->getLocalArea (&d.steps(), a.getUnion (b).expanded (3));
    juce::Image image (juce::Image::ARGB, 1140, 520, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        d.editor->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (area.getX(), area.getY()));
    }
}
BENCHMARK (melodicCursorCellsRepaint)->Unit (benchmark::kMillisecond)->MinTime (1.0);

void melodicHoverText (benchmark::State& state)
{
    DenseEditor d (state, 0);
    if (d.editor == nullptr)
        return;
    auto& panel = d.steps().melodicPanel;
    // The first point on the line that answers, found once; the cache is warm after it.
    juce::Point<int> point;
    for (int y = 0; y < panel.getHeight() && point.isOrigin(); y += 2)
        for (int x = 60; x < panel.getWidth() && point.isOrigin(); x += 3)
            if (panel.hoverInfo ({ x, y }).title.isNotEmpty())
                point = { x, y };
    if (point.isOrigin())
    {
        state.SkipWithError ("no note answers the hover");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (panel.hoverInfo (point).title.length());
}
BENCHMARK (melodicHoverText)->Unit (benchmark::kMicrosecond)->MinTime (0.5);

/** The clipboard of a copied dense state; with `stored`, every slot holds it as a stored pattern. */
juce::String denseClipboardText (OstrelEngine& engine, bool stored)
{
    auto root = engine.state.createCopy();
    auto variants = root.getOrCreateChildWithName ("variants", nullptr);
    variants.removeAllChildren (nullptr);
    for (auto child : root)
        if (child.hasType ("automations"))
            for (int n = 1; n <= 32; ++n)
            {
                auto lane = child.getOrCreateChildWithName ("automation:automat" + juce::String (n), nullptr);
                lane.setProperty ("name", "Lane name " + juce::String (n), nullptr);
            }
    if (stored)
    {
        juce::ValueTree pattern ("pattern-copy");
        for (const auto& child : root)
            if (! child.hasType ("variants"))
                pattern.appendChild (child.createCopy(), nullptr);
        for (int slot = 1; slot < ostrel::variantSlotCount; ++slot)
        {
            juce::ValueTree variant ("variant:" + ostrel::patternLabel (slot));
            for (const auto& child : pattern)
                variant.appendChild (child.createCopy(), nullptr);
            variants.appendChild (variant, nullptr);
        }
    }
    return root.createXml()->toString();
}

void mainPasteMenu (benchmark::State& state, bool stored)
{
    DenseEditor d (state, 0);
    if (d.editor == nullptr)
        return;
    auto* memory = dynamic_cast<Service::MemoryClipboard*> (d.engine.clipboard.get());
    std::unique_ptr<Service::Clipboard> previous;
    if (memory == nullptr)
    {
        previous = std::move (d.engine.clipboard);
        d.engine.clipboard = std::make_unique<Service::MemoryClipboard>();
        d.engine.copyPaste = std::make_unique<Service::CopyPasteManager> (d.engine.copyPasteHooks, *d.engine.clipboard);
        memory = static_cast<Service::MemoryClipboard*> (d.engine.clipboard.get());
    }
    memory->text = denseClipboardText (d.engine, stored);
    auto& component = d.steps().melodicPanel;
    { juce::PopupMenu warm; Gui::PasteSpecial::appendToPasteMenu (warm, d.engine, component); } // the parse, cached
    for (auto _ : state)
    {
        juce::PopupMenu menu;
        Gui::PasteSpecial::appendToPasteMenu (menu, d.engine, component);
        benchmark::DoNotOptimize (menu.getNumItems());
    }
    memory->text = {};
}

void mainPasteMenuOnePattern (benchmark::State& state) { mainPasteMenu (state, false); }
void mainPasteMenuAllPatterns (benchmark::State& state) { mainPasteMenu (state, true); }
BENCHMARK (mainPasteMenuOnePattern)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (mainPasteMenuAllPatterns)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void freezeIntoVoice (benchmark::State& state, bool chord)
{
    auto& engine = densebench::denseAllParts().engine;
    if (! densebench::denseAllParts().usable (state))
        return;
    for (auto _ : state)
    {
        const auto outcome = chord ? Gui::freezeChordIntoVoice (engine, 5) : Gui::freezeMelodicIntoVoice (engine, 5, 0);
        benchmark::DoNotOptimize (outcome.kind);
        state.PauseTiming();
        engine.undoManager.undo();
        pumpMessages();
        state.ResumeTiming();
    }
    engine.undoManager.clearHistory();
}

void melodicFreezeIntoVoice (benchmark::State& state) { freezeIntoVoice (state, false); }
void chordFreezeIntoVoice (benchmark::State& state) { freezeIntoVoice (state, true); }
BENCHMARK (melodicFreezeIntoVoice)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (chordFreezeIntoVoice)->Unit (benchmark::kMillisecond)->MinTime (2.0);
} // namespace sequencer_panels_bench
