// The melodic, rhythm and chord views of the real editor on the densest state (128 steps, every
// lane firing, all three parts): a whole repaint of the editor in each view, the melodic cursor's
// two-cell repaint, the melodic hover text, the main menu's paste sections for a one-pattern and
// for the fullest clipboard (128 stored patterns with every voice, lane and macro), and each
// freeze into a rhythm voice with its undo. One 60 Hz frame is 16.7 ms.

#include "DenseEngine.h"

#include "Gui/Panels/Melodic/PasteSpecial.h"
#include "Gui/Panels/Rhythm/RhythmFreeze.h"
#include "Gui/Panels/Steps/StepsPanel.h"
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

    /** deviationRows false closes the dense state's deviation rows, which otherwise leave the
        rhythm lane one row: the lane then shows all 21 voices. */
    explicit DenseEditor (benchmark::State& state, int view = 0, bool deviationRows = true)
        : engine (densebench::denseAllParts().engine)
    {
        if (! densebench::denseAllParts().usable (state))
            return;
        engine.state.removeProperty ("virgin", nullptr);
        engine.state.setProperty ("windowWidth", 1140, nullptr);
        engine.state.setProperty ("windowHeight", 520, nullptr);
        editor = std::make_unique<OstrelEditor> (engine);
        editor->setSize (1140, 520);
        // The editor follows the shown part in the state; the flags alone do not hold.
        engine.state.setProperty ("showRhythm", view == 1 ? 1 : 0, nullptr);
        engine.state.setProperty ("showChord", view == 2 ? 1 : 0, nullptr);
        engine.state.setProperty ("showDeviation", deviationRows ? 1 : 0, nullptr);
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

void repaintWholeEditor (benchmark::State& state, int view, bool deviationRows = true)
{
    DenseEditor d (state, view, deviationRows);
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
void rhythmViewFullRepaintAllRows (benchmark::State& state) { repaintWholeEditor (state, 1, false); }
BENCHMARK (rhythmViewFullRepaintAllRows)->Unit (benchmark::kMillisecond)->MinTime (1.0);

void panelOnlyPaint (benchmark::State& state, int view, bool deviationRows = true)
{
    DenseEditor d (state, view, deviationRows);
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
void rhythmPanelPaintAllRows (benchmark::State& state) { panelOnlyPaint (state, 1, false); }
BENCHMARK (rhythmPanelPaintAllRows)->Unit (benchmark::kMillisecond)->MinTime (1.0);

/** The refresh repaints the rhythm lane's playing column: the panel painted through one column,
    with the tails seen so far, and once a wrapped tail makes every paint draw the whole page. */
void rhythmPlayingColumn (benchmark::State& state, bool wrapped, bool deviationRows = true)
{
    DenseEditor d (state, 1, deviationRows);
    if (d.editor == nullptr)
        return;
    auto& panel = d.steps().rhythmPanel;
    const auto* grid = panel.getGrid();
    if (grid == nullptr || ! grid->valid || panel.getHeight() <= 0)
    {
        state.SkipWithError ("no rhythm lane");
        return;
    }
    panel.tailWraps = wrapped;
    juce::Image image (juce::Image::ARGB, std::max (1, panel.getWidth()), std::max (1, panel.getHeight()), true);
    const int x = (int) (panel.gridLeft() + 5.0f * grid->columnWidth);
    const juce::Rectangle<int> column (x, 0, (int) std::ceil (grid->columnWidth) + 1, panel.getHeight());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (column);
        panel.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (x + 2, 5));
    }
    state.counters["tailOverhang"] = panel.tailOverhang;
    state.counters["rows"] = (double) panel.rowLayout().voices.size();
}

void rhythmPlayingColumnRepaint (benchmark::State& state) { rhythmPlayingColumn (state, false); }
void rhythmPlayingColumnRepaintWrapped (benchmark::State& state) { rhythmPlayingColumn (state, true); }
BENCHMARK (rhythmPlayingColumnRepaint)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (rhythmPlayingColumnRepaintWrapped)->Unit (benchmark::kMillisecond)->MinTime (1.0);
void rhythmPlayingColumnRepaintAllRows (benchmark::State& state) { rhythmPlayingColumn (state, false, false); }
void rhythmPlayingColumnRepaintWrappedAllRows (benchmark::State& state) { rhythmPlayingColumn (state, true, false); }
BENCHMARK (rhythmPlayingColumnRepaintAllRows)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (rhythmPlayingColumnRepaintWrappedAllRows)->Unit (benchmark::kMillisecond)->MinTime (1.0);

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

/** A stored pattern that offers every source the main Paste menu lists (each of the 21 voices a
    trig, 32 automation lanes with a target, the 11 melodic and 6 chord lanes a step, 16 macros),
    and nothing else: the menu's worst case, without 128 copies of a dense state in memory. */
juce::String everySourcePatternXml (const juce::String& label)
{
    juce::String xml;
    xml << "<variant:" << label << "><rhythm>";
    for (int v = 0; v < 21; ++v)
        xml << "<voice index=\"" << v << "\"><pattern><step trig=\"1\"/></pattern></voice>";
    xml << "</rhythm><melodic><pattern><step/></pattern><antiPattern><step/></antiPattern>";
    for (const auto* lane : { "mute", "device", "accent", "slide", "ratchet", "length", "octave", "pattern", "key", "velocity", "entropy" })
        xml << "<deviation:" << lane << "><step/></deviation:" << lane << ">";
    xml << "</melodic><chord><pattern><step/></pattern>";
    for (const auto* lane : { "bright", "add7", "drop5", "invert", "octave", "retrig" })
        xml << "<deviation:" << lane << "><step/></deviation:" << lane << ">";
    xml << "</chord><automations>";
    for (int n = 1; n <= 32; ++n)
        xml << "<automation:automat" << n << " sequencer=\"0\" name=\"Lane name " << n << "\"/>";
    xml << "</automations>";
    for (int n = 1; n <= 16; ++n)
        xml << "<PARAM id=\"MACRO:" << n << "\" value=\"0\" label=\"Macro label " << n << "\"/>";
    xml << "</variant:" << label << ">";
    return xml;
}

/** The clipboard of a copied dense state; with `stored`, every other slot holds a pattern that
    offers every source. */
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
    auto text = root.createXml()->toString();
    if (stored)
    {
        juce::String patterns;
        for (int slot = 0; slot < ostrel::variantSlotCount; ++slot)
            if (ostrel::patternLabel (slot) != Service::CopyPasteManager::currentVariantLabel (root))
                patterns << everySourcePatternXml (ostrel::patternLabel (slot));
        const auto at = text.indexOf ("<variants");
        const auto close = text.indexOf (at, ">");
        const bool selfClosing = text[close - 1] == '/';
        text = selfClosing ? text.substring (0, close - 1) + ">" + patterns + "</variants>" + text.substring (close + 1)
                           : text.substring (0, close + 1) + patterns + text.substring (close + 1);
    }
    return text;
}

struct PasteMenuBench
{
    DenseEditor d;
    Service::MemoryClipboard* memory = nullptr;

    PasteMenuBench (benchmark::State& state, bool stored) : d (state, 0)
    {
        if (d.editor == nullptr)
            return;
        memory = dynamic_cast<Service::MemoryClipboard*> (d.engine.clipboard.get());
        if (memory == nullptr)
        {
            d.engine.clipboard = std::make_unique<Service::MemoryClipboard>();
            d.engine.copyPaste = std::make_unique<Service::CopyPasteManager> (d.engine.copyPasteHooks, *d.engine.clipboard);
            memory = static_cast<Service::MemoryClipboard*> (d.engine.clipboard.get());
        }
        memory->text = denseClipboardText (d.engine, stored);
        juce::PopupMenu warm; // the parse, cached
        Gui::PasteSpecial::appendToPasteMenu (warm, d.engine, d.steps().melodicPanel);
        if (stored && warm.getNumItems() == 0)
            state.SkipWithError ("the clipboard did not parse");
    }

    ~PasteMenuBench()
    {
        if (memory != nullptr)
            memory->text = {};
    }
};

void mainPasteMenu (benchmark::State& state, bool stored)
{
    PasteMenuBench b (state, stored);
    if (b.d.editor == nullptr)
        return;
    for (auto _ : state)
    {
        juce::PopupMenu menu;
        Gui::PasteSpecial::appendToPasteMenu (menu, b.d.engine, b.d.steps().melodicPanel);
        benchmark::DoNotOptimize (menu.getNumItems());
    }
}

/** The widest window of the fullest clipboard opening: a section's rows with the submenus each of
    them builds when the window shows it ("Automation Lane": 32 sources and 127 stored patterns of
    32 sources each). */
void mainPasteMenuWidestWindow (benchmark::State& state)
{
    PasteMenuBench b (state, true);
    if (b.d.editor == nullptr)
        return;
    juce::PopupMenu host;
    Gui::PasteSpecial::appendToPasteMenu (host, b.d.engine, b.d.steps().melodicPanel);
    const juce::PopupMenu::Item* lanes = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (host); it.next();)
        if (it.getItem().text == "Automation Lane")
            lanes = &it.getItem();
    if (lanes == nullptr || lanes->subMenu == nullptr)
    {
        state.SkipWithError ("no automation lane section");
        return;
    }
    for (auto _ : state)
    {
        int rows = 0;
        for (juce::PopupMenu::MenuItemIterator it (*lanes->subMenu); it.next();)
            rows += Gui::PasteSpecial::builtSubMenu (it.getItem()).getNumItems();
        benchmark::DoNotOptimize (rows);
    }
}
BENCHMARK (mainPasteMenuWidestWindow)->Unit (benchmark::kMillisecond)->MinTime (1.0);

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
