// The steps panel's ties to the editor: what the page LEDs' clicks do, the variants panel's change
// messages, and the part of each refresh tick that serves the step grid (the view flags the panels
// raise, the page LEDs, the playhead and the variant marks).

#include "OstrelEditor.h"

#include "Service/Bindings/StateBindings.h"
#include "Service/State/VariantManager.h"
#include "Sequencer/LaneFiring.h"
#include "Sequencer/PassLanes.h"

#include <cmath>
#include <limits>

void OstrelEditor::wireStepsPanel()
{
    auto& main = rightDock.mainPanel;
    auto& steps = main.laneChips.stepsPanel;
    auto& leds = main.laneParams.pageLeds;

    leds.onPageClick = [&steps] (int page) { steps.setShownPage (page); };
    leds.onPageShiftClick = [&steps] (int page)
    {
        if (page >= 0)
            steps.setPatternSteps ((page + 1) * Gui::StepsPanel::pageSizeFor (steps.pageSizeSetting));
    };
    leds.onPageMenu = [&steps] (int page)
    { steps.showPagerMenu (juce::Desktop::getMousePosition(), page); };

    main.laneParams.variantsPanel.addChangeListener (this);
}

void OstrelEditor::unwireStepsPanel()
{
    rightDock.mainPanel.laneParams.variantsPanel.removeChangeListener (this);
}

void OstrelEditor::feedPageLeds()
{
    auto& main = rightDock.mainPanel;
    auto& steps = main.laneChips.stepsPanel;
    const auto& grid = steps.getGrid();
    const int playing = steps.playingStep (grid.valid ? grid.stepCount : 0);

    auto& leds = main.laneParams.pageLeds;
    const int rowsBefore = (leds.ledCount + std::min (std::max (leds.ledCount, 1), 4) - 1)
                           / std::min (std::max (leds.ledCount, 1), 4);
    const auto feed = Gui::PageLeds::feedFor (grid.valid, grid.pageCount, grid.shownPage, playing,
                                              steps.pageSizeSetting, juce::Time::getMillisecondCounter());
    if (leds.feed (feed))
    {
        const int columns = std::min (std::max (leds.ledCount, 1), 4);
        if (std::max (1, (leds.ledCount + columns - 1) / columns) != std::max (1, rowsBefore))
            main.laneParams.resized();
    }
}

//==============================================================================
namespace
{
/** 32-bit FNV-1a over one 32-bit word, byte by byte from the low end. */
juce::uint32 gridFrameHashWord (juce::uint32 hash, juce::uint32 word)
{
    for (int i = 0; i < 4; ++i)
    {
        hash ^= (word >> (8 * i)) & 0xFFu;
        hash *= 16777619u;
    }
    return hash;
}

constexpr juce::uint32 gridFrameHashBasis = 0x811C9DC5u;
} // namespace

OstrelEditor::GridFrame OstrelEditor::currentGridFrame()
{
    if (! gridWatchBuilt)
    {
        gridWatchBuilt = true;
        juce::StringArray ids { "SCALE:MODE", "SCALE:KEY", "SCALE:SOURCE", "NOTE:TRANSPOSE", "NOTE:ROOTKEY",
                                "NOTE:LENGTH", "PATTERN:ZOOM", "MELODIC:MUTE", "RHYTHM:MUTE", "CHORD:SOURCE" };
        for (int voice = 1; voice <= 21; ++voice)
            for (auto* lane : { "TRIGGER", "ACCENT", "RATCHET", "HUMANIZE" })
                for (auto* suffix : { "ITERATIONS", "REPEATS", "IMPACT", "THRESHOLD", "PULSES", "ROTATION" })
                    ids.add ("RHYTHM:L" + juce::String (voice) + ":" + lane + ":" + suffix);
        for (const auto& lane : engine.passLaneNames.parameterIds)
            for (const auto& id : lane)
                ids.add (juce::String (id.data()));
        for (const auto& id : ids)
            if (auto* value = engine.apvts.getRawParameterValue (id))
                gridWatchedParameters.push_back (value);
    }

    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    const auto& grid = steps.getGrid();
    const auto part = shownPart();
    const auto context = engine.messageThreadLaneContext_();
    const auto* snapshot = context.snapshot;

    GridFrame frame;
    frame.playing = transportPlaying();
    frame.changeCount = engine.changeSerial.load();
    frame.viewBits = (part.rhythm ? 1 : 0) + (part.chord ? 2 : 0)
                     + (engine.stateBindings != nullptr && flagValue (views().showDeviation_) != 0 ? 4 : 0)
                     + (part.automation ? 8 : 0);
    frame.shownPage = grid.valid ? grid.shownPage : 0;
    frame.width = steps.getWidth();
    frame.height = steps.getHeight();
    frame.pageSize = grid.pageSize;
    frame.stepCursor = engine.keyStepCursor.load();
    frame.fill = engine.trigConditions.fill.load();
    frame.variantQueued = engine.variants != nullptr
                          && engine.variants->pendingSlot.load() != Service::VariantManager::noSlot;
    frame.snapshot = engine.snapshots.getSequence();

    auto macros = gridFrameHashBasis;
    for (const auto& macro : engine.macroValues)
        for (const auto* value : { &macro.value, &macro.min, &macro.max })
            macros = gridFrameHashWord (macros, (juce::uint32) (std::int32_t) std::lround (ostrel::loadCached (*value) * 10000.0f));
    frame.macroHash = macros;

    auto hash = gridFrameHashBasis;
    for (auto* value : gridWatchedParameters)
        hash = gridFrameHashWord (hash, (juce::uint32) (std::int32_t) std::lround (value->load() * 10000.0f));
    frame.parameterHash = hash;

    const int rule = engine.chordRuleActive.load() != 0 ? engine.chordRuleKind.load() : 0;
    const int transpose = engine.chordTranspose.load();
    const bool applied = engine.chordTransposeApplied.load() != 0;
    if (rule != 0 || applied || transpose != 0)
    {
        auto ruleHash = gridFrameHashWord (gridFrameHashBasis, (juce::uint32) transpose);
        ruleHash = gridFrameHashWord (ruleHash, (juce::uint32) rule);
        ruleHash = gridFrameHashWord (ruleHash, applied ? 1u : 0u);
        frame.chordRuleHash = gridFrameHashWord (ruleHash, engine.chordRuleScaleHash.load());
    }

    auto trainset = gridFrameHashBasis;
    // Held for the loop: the characters belong to the string, which must outlive them.
    const auto trainsetName = engine.rhythmTrainset();
    for (auto c = trainsetName.getCharPointer(); ! c.isEmpty(); ++c)
        trainset = gridFrameHashWord (trainset, (juce::uint32) *c);
    frame.trainsetHash = trainset;

    // The parts' positions count steps from the transport's start; the panels wrap them.
    constexpr int unwrapped = std::numeric_limits<int>::max();
    const auto rhythmPosition = (std::int64_t) Gui::rhythmPlayingStep (engine, unwrapped);
    const auto chordPosition = (std::int64_t) Gui::chordPlayingStep (engine, unwrapped);
    if (frame.playing)
    {
        const int melodicLength = juce::jmax (1, ostrel::melodicStepWindow (context, true));
        bool bondPlaying = false;
        std::int64_t position = -1;
        const bool followsBond = engine.followBondTransport (bondPlaying, position);
        if (! followsBond)
            position = context.stepCounter;
        if (position >= 0 && (! followsBond || bondPlaying))
        {
            frame.melodicStep = (int) (position % melodicLength);
            frame.melodicPass = followsBond ? position / melodicLength : juce::jmax (0, engine.stepClock.pass());
        }
        else if (! followsBond)
            frame.melodicPass = juce::jmax (0, engine.stepClock.pass());

        frame.rhythmPosition = rhythmPosition;
        frame.chordPosition = chordPosition;
        const int rhythmLength = snapshot != nullptr ? juce::jmax (1, (int) snapshot->rhythmStepCount) : 1;
        const int chordLength = snapshot != nullptr ? juce::jmax (1, (int) snapshot->chordStepCount) : 1;
        frame.rhythmPass = rhythmPosition >= 0 ? rhythmPosition / rhythmLength : -1;
        frame.chordPass = chordPosition >= 0 ? chordPosition / chordLength : -1;
        frame.gridStep = grid.valid ? steps.playingStep (juce::jmax (1, grid.stepCount)) : -1;
    }

    // Automation lanes that follow a rhythm voice or the chord part start a new pass with it.
    auto lanePasses = gridFrameHashBasis;
    if (snapshot != nullptr)
        for (int lane = ostrel::firstAutomationLane; lane < ostrel::passLaneCount; ++lane)
        {
            const int binding = steps.automationBinding (lane);
            if (binding < 16 || binding > 47)
                continue;
            const auto position = juce::jmax ((std::int64_t) 0, binding < 32 ? rhythmPosition : chordPosition);
            lanePasses = gridFrameHashWord (lanePasses, (juce::uint32) lane);
            lanePasses = gridFrameHashWord (lanePasses, (juce::uint32) (position / juce::jmax (1, ostrel::laneLength (*snapshot, lane))));
        }
    frame.lanePassHash = lanePasses;
    return frame;
}

//==============================================================================
OstrelEditor::PanelPlayheadRepaint OstrelEditor::panelPlayheadRepaint (int before, int now, bool panelWhenBack) noexcept
{
    if (before == now)
        return PanelPlayheadRepaint::none;
    if (before < 0 || now < 0)
        return PanelPlayheadRepaint::grid;
    if (now < before)
        return panelWhenBack ? PanelPlayheadRepaint::panel : PanelPlayheadRepaint::grid;
    return PanelPlayheadRepaint::range;
}

namespace
{
/** Follows one lane panel's playing step; false where only a full repaint of the grid is right. */
bool followLanePanelPlayhead (const Gui::StepsPanel& steps, juce::Component& panel, int before, int now,
                              bool panelWhenBack)
{
    if (! panel.isVisible())
        return true;
    switch (OstrelEditor::panelPlayheadRepaint (before, now, panelWhenBack))
    {
        case OstrelEditor::PanelPlayheadRepaint::none:
            return true;
        case OstrelEditor::PanelPlayheadRepaint::range:
            steps.repaintStepRange (panel, before, now);
            return true;
        case OstrelEditor::PanelPlayheadRepaint::panel:
            panel.repaint();
            return true;
        case OstrelEditor::PanelPlayheadRepaint::grid:
            break;
    }
    return false;
}

/** The deviation rows, the deviation editor and the automation panel after their playing steps.
    A step back starts a new pass, whose values the whole grid shows again; in the rhythm view the
    deviation editor and the automation panel count their own passes, so only they are redrawn. */
bool followLanePanelPlayheads (Gui::StepsPanel& steps, juce::Component& deviationRows,
                               const OstrelEditor::GridFrame& before, const OstrelEditor::GridFrame& now, bool rhythm)
{
    return followLanePanelPlayhead (steps, deviationRows, before.deviationRowsStep, now.deviationRowsStep, false)
           && followLanePanelPlayhead (steps, steps.deviationEditor, before.deviationEditorStep,
                                       now.deviationEditorStep, rhythm)
           && followLanePanelPlayhead (steps, steps.automationPanel, before.automationStep, now.automationStep, rhythm);
}
} // namespace

void OstrelEditor::recordPanelPlayheads (GridFrame& frame)
{
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    const bool chord = (frame.viewBits & 2) != 0;
    frame.chordColumn = chord ? steps.chordPanel.playingStep() : -1;
    frame.deviationRowsStep = chord ? steps.chordDeviationRows.playingStep() : steps.rhythmDeviationRows.playingStep();
    frame.deviationEditorStep = steps.deviationEditor.playingStep();
    frame.automationStep = steps.automationPanel.playingIndex();
}

void OstrelEditor::refreshStepGrid (bool gridDirty)
{
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    auto frame = currentGridFrame();
    const auto before = shownGridFrame;
    frame.takePanelPlayheads (before);

    // Host automation, a new view, page, pass or snapshot, an edit: anything but the playhead
    // repaints in full.
    bool full = (gridDirty && ! frame.playing) || ! frame.sameApartFromPlayhead (before);
    if (full || ! frame.samePlayhead (before))
        full = full || ! repaintGridPlayhead (before, frame);
    if (full)
    {
        ++fullGridRepaints;
        steps.repaint();
        recordPanelPlayheads (frame);
    }
    shownGridFrame = frame;
}

bool OstrelEditor::repaintGridPlayhead (const GridFrame& before, GridFrame& now)
{
    const auto& grid = rightDock.mainPanel.laneChips.stepsPanel.getGrid();
    const int first = grid.firstVisible, end = grid.firstVisible + grid.visibleStepCount;
    const auto onPage = [first, end] (int s) { return s >= first && s < end; };
    if (! grid.valid || ! now.playing || before.gridStep < 0 || now.gridStep < 0 || ! onPage (before.gridStep)
        || ! onPage (now.gridStep))
        return false;

    if ((now.viewBits & 2) != 0)
        return repaintChordPlayhead (before, now);
    if ((now.viewBits & 1) != 0)
        return repaintRhythmPlayhead (before, now);
    repaintMelodicPlayhead (before, now);
    return true;
}

bool OstrelEditor::repaintChordPlayhead (const GridFrame& before, GridFrame& now)
{
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    auto& chord = steps.chordPanel;
    recordPanelPlayheads (now);
    if (before.chordColumn != now.chordColumn)
    {
        if (before.chordColumn < 0 || now.chordColumn < before.chordColumn)
            return false;
        if (chord.isVisible())
        {
            // The playing block is outlined over its whole span: entering another one redraws
            // the panel.
            const int from = chord.blockStartAt (before.chordColumn);
            if (from >= 0 && from == chord.blockStartAt (now.chordColumn))
            {
                steps.repaintStepRange (chord, before.chordColumn, now.chordColumn);
                // The readout names what the playing step sounds: lanes that shape some steps of
                // the block differently change it within the block.
                if (chord.readoutDiffers (before.chordColumn, now.chordColumn))
                    chord.repaint (chord.readoutBounds());
            }
            else
            {
                ++chord.blockRepaints;
                chord.repaint();
            }
        }
    }
    return followLanePanelPlayheads (steps, steps.chordDeviationRows, before, now, false);
}

bool OstrelEditor::repaintRhythmPlayhead (const GridFrame& before, GridFrame& now)
{
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    auto& rhythm = steps.rhythmPanel;
    const auto& grid = steps.getGrid();
    if (before.rhythmPosition != now.rhythmPosition)
    {
        if (before.rhythmPosition < 0 || now.rhythmPosition < 0 || rhythm.paintVoice >= 0 || rhythm.lengthVoice >= 0)
            return false;
        if (rhythm.isVisible() && ! rhythm.getBounds().isEmpty())
        {
            const auto layout = rhythm.rowLayout();
            if (! layout.valid || layout.rowHeight <= 0.0f)
                return false;
            const auto context = engine.messageThreadLaneContext_();
            const int rows = (int) layout.voices.size();
            // The panel shows a voice's playing cell at the position within 128 steps, wrapped
            // into the voice's own length.
            const auto shownPosition = [] (std::int64_t position) { return (int) (position % 128); };
            std::vector<Gui::RhythmPanel::StepSpan> spans;
            for (int i = 0; i < rows; ++i)
            {
                const int voice = layout.voices[(size_t) i];
                const int length = juce::jmax (1, ostrel::rhythmVoiceStepWindow (context, voice));
                const int oldCell = shownPosition (before.rhythmPosition) % length;
                const int newCell = shownPosition (now.rhythmPosition) % length;
                // The layout's top is in the steps panel's coordinates.
                const float top = layout.top - (float) rhythm.getY() + (float) (rows - 1 - i) * layout.rowHeight;
                if (oldCell == newCell)
                    continue;
                if (before.rhythmPosition / length != now.rhythmPosition / length || newCell < oldCell)
                {
                    const int y = (int) std::floor (top);
                    const int x = (int) std::floor (grid.gridLeft());
                    rhythm.repaint (x, y, rhythm.getWidth() - x, (int) std::ceil (top + layout.rowHeight) - y);
                    continue;
                }
                for (const auto& r : Gui::StepsPanel::playheadRepaintRanges (oldCell, newCell, 0, grid.firstVisible,
                                                                              grid.visibleStepCount, 0))
                    spans.push_back ({ r.from, r.to - 1, top, top + layout.rowHeight });
            }
            for (const auto& span : Gui::RhythmPanel::mergeStepSpans (spans))
            {
                const float left = grid.gridLeft() + grid.columnWidth * (float) (span.first - grid.firstVisible) - 2.0f;
                const float right = grid.gridLeft() + grid.columnWidth * (float) (span.last + 1 - grid.firstVisible) + 4.0f;
                const int x0 = juce::jmax (0, (int) std::floor (left));
                const int x1 = juce::jmin (rhythm.getWidth(), (int) std::ceil (right));
                const int y0 = (int) std::floor (span.top), y1 = (int) std::ceil (span.bottom);
                if (x1 > x0 && y1 > y0)
                    rhythm.repaint (x0, y0, x1 - x0, y1 - y0);
            }
        }
    }
    recordPanelPlayheads (now);
    return followLanePanelPlayheads (steps, steps.rhythmDeviationRows, before, now, true);
}

void OstrelEditor::repaintMelodicPlayhead (const GridFrame& before, GridFrame& now)
{
    if (before.gridStep == now.gridStep)
        return;
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    // The melodic lane panels all play the grid's step; the record follows it.
    recordPanelPlayheads (now);
    for (auto* panel : { static_cast<juce::Component*> (&steps.deviationLeds),
                         static_cast<juce::Component*> (&steps.melodicPanel),
                         static_cast<juce::Component*> (&steps.deviationEditor),
                         static_cast<juce::Component*> (&steps.automationPanel) })
        if (panel->isVisible() && ! panel->getBounds().isEmpty())
            steps.repaintPlayhead (*panel, before.gridStep, now.gridStep);
    // The LED rows' labels light with the playing step.
    auto& leds = steps.deviationLeds;
    if (leds.isVisible() && ! leds.getBounds().isEmpty())
        leds.repaint (0, 0, juce::roundToInt (steps.getGrid().gridLeft()), leds.getHeight());
}
