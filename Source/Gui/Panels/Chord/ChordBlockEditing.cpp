// Changing the chord pattern from its lane: drawing, moving and resizing blocks, input-chord
// drops, and the block and pattern menus. Every change is one named undo step written through
// the chord pattern operations.

#include "Gui/Panels/Chord/ChordPanel.h"

#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Melodic/PasteSpecial.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Gui/Widgets/InputChordChip.h"
#include "Ostrel.h"
#include "Sequencer/ChordTones.h"
#include "Style/Menus.h"
#include "Utility/SettingsKeys.h"

#include <algorithm>
#include <cmath>

namespace Gui
{
namespace
{
constexpr int chordEditTable = 128;

const char* const chordKeyNames[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

const char* const couplingNames[] { "Follow Scale Source", "Strict (Chord Tones)", "Loose (Chord + Scale)", "Hold Previous",
                                    "Local (Uncoupled)", "Transpose Only (Root)", "Auto (Progression Scale)" };

juce::String inversionText (int j)
{
    const char* suffix = j == 1 ? "st" : j == 2 ? "nd" : j == 3 ? "rd" : "th";
    return juce::String (j) + suffix + " Inversion";
}

/** A flag property: set to 1, or removed when cleared. */
void flipFlag (juce::ValueTree step, const juce::Identifier& name, juce::UndoManager& undo)
{
    if ((int) step[name] == 0)
        step.setProperty (name, 1, &undo);
    else
        step.removeProperty (name, &undo);
}
} // namespace

//==============================================================================
int ChordPanel::stripStepAt (float x, float y) const
{
    const auto g = laneGeometry();
    if (g.stepCount <= 0 || y < g.top || y > g.top + g.stripHeight)
        return -1;
    const int m = (int) std::floor ((x - g.left) / std::max (g.columnWidth, 1.0f));
    if (m < 0 || m >= g.visibleSteps)
        return -1;
    const int s = g.firstStep + m;
    return s < g.stepCount ? s : -1;
}

int ChordPanel::stepAtPoint (juce::Point<int> point) const
{
    if (laneGeometry().columnWidth <= 0.0f)
        return -1;
    return stripStepAt ((float) point.x, (float) (point.y + getY()));
}

int ChordPanel::creationLimit() const
{
    const int n = ostrel::chordStepCount (engine.state);
    return n <= 0 ? 16 : std::min (n, chordEditTable);
}

int ChordPanel::blockEdgeAt (const Block& block, float x) const
{
    const auto g = laneGeometry();
    const float e = std::max (g.columnWidth / 3.0f, 5.0f);
    const float l = g.left + (float) (block.start - g.firstStep) * g.columnWidth;
    const float r = l + (float) block.length * g.columnWidth;
    if (x - l < e)
        return -1;
    if (r - x < e)
        return 1;
    return 0;
}

ostrel::ChordStep ChordPanel::templateChordAt (int step) const
{
    const auto blocks = buildBlocks();
    const Block* from = nullptr;
    for (const auto& b : blocks)
        if (b.anchor >= 0 && b.anchor <= step)
            from = &b;
    if (from == nullptr && ! blocks.empty())
        from = &blocks.back();
    const auto pattern = ostrel::chordPattern (engine.state);
    if (from != nullptr && from->anchor >= 0 && from->anchor < pattern.getNumChildren())
    {
        auto chord = ostrel::readChordStep (pattern.getChild (from->anchor));
        chord.accent = chord.slide = 0;
        return chord;
    }
    ostrel::ChordStep chord;
    chord.key = pattern.isValid() ? std::clamp ((int) pattern["rootKey"], 0, 11) : 0;
    chord.octave = 2;
    chord.intervals = ostrel::parseIntervals ("4,7");
    return chord;
}

//==============================================================================
void ChordPanel::mouseMove (const juce::MouseEvent& e)
{
    auto cursor = juce::MouseCursor::NormalCursor;
    const float x = (float) e.x;
    if (const int s = stripStepAt (x, (float) (e.y + getY())); s >= 0)
    {
        const auto blocks = buildBlocks();
        const auto on = std::find_if (blocks.begin(), blocks.end(), [s] (const Block& b) { return s >= b.start && s < b.start + b.length; });
        if (on == blocks.end())
            cursor = s < creationLimit() ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor;
        else if (on->anchor >= 0)
        {
            const int edge = blockEdgeAt (*on, x);
            cursor = edge < 0 ? juce::MouseCursor::LeftEdgeResizeCursor
                   : edge > 0 ? juce::MouseCursor::RightEdgeResizeCursor
                              : juce::MouseCursor::DraggingHandCursor;
        }
    }
    setMouseCursor (cursor);
}

void ChordPanel::mouseDown (const juce::MouseEvent& e)
{
    dragMode = DragMode::none;
    const float x = (float) e.x, y = (float) (e.y + getY());
    const auto g = laneGeometry();
    if (g.stepCount <= 0 || y < g.top || y > g.top + g.stripHeight)
        return;
    const int s = stripStepAt (x, y);
    const auto blocks = buildBlocks();
    const Block* on = nullptr;
    if (s >= 0)
        for (const auto& b : blocks)
            if (s >= b.start && s < b.start + b.length)
                on = &b;

    if (e.mods.isPopupMenu())
    {
        if (on != nullptr && on->anchor >= 0)
            showBlockMenu (on->anchor, e.getScreenPosition());
        else
            showPatternMenu (e.getScreenPosition());
        return;
    }
    if (sketchMode)
    {
        sketchMode = false;
        sketchDegrees.clear();
    }
    if (on != nullptr && on->anchor >= 0)
    {
        selectedAnchor = on->anchor;
        const int edge = blockEdgeAt (*on, x);
        dragMode = edge < 0 ? DragMode::resizeStart : edge > 0 ? DragMode::resizeEnd : DragMode::move;
        dragStart = previewStart = on->start;
        dragLength = previewLength = on->length;
        grabOffset = s - on->start;
        dragChord = ostrel::readChordStep (ostrel::chordPattern (engine.state).getChild (on->anchor));
    }
    else if (on != nullptr)
    {
        selectedAnchor = -1;
    }
    else if (s >= 0)
    {
        selectedAnchor = -1;
        const int limit = creationLimit();
        if (s < limit)
        {
            dragMode = DragMode::create;
            createAnchor = s;
            createLimit = limit;
            createDragged = false;
            previewStart = s;
            previewLength = 1;
            dragChord = templateChordAt (s);
        }
    }
    repaint();
}

void ChordPanel::mouseDrag (const juce::MouseEvent& e)
{
    const auto g = laneGeometry();
    if (dragMode == DragMode::none || g.stepCount <= 0 || g.columnWidth <= 0.0f)
        return;
    const int S = g.stepCount;
    int s = std::clamp ((int) std::floor (((float) e.x - g.left) / g.columnWidth) + g.firstStep, 0, S - 1);
    switch (dragMode)
    {
        case DragMode::move:
        {
            const int t = s - grabOffset;
            previewStart = t < 0 ? 0 : std::min (t, S - dragLength);
            previewLength = dragLength;
            break;
        }
        case DragMode::resizeStart:
        {
            const int end = dragStart + dragLength;
            previewStart = std::min (s, end - 1);
            previewLength = end - previewStart;
            break;
        }
        case DragMode::resizeEnd:
        {
            previewStart = dragStart;
            const int d = s - dragStart;
            previewLength = d < 0 ? 1 : std::min (S - dragStart, d + 1);
            break;
        }
        case DragMode::create:
            s = createLimit < 2 ? 0 : std::min (s, createLimit - 1);
            previewStart = std::min (s, createAnchor);
            previewLength = std::abs (s - createAnchor) + 1;
            createDragged = createDragged || e.mouseWasDraggedSinceMouseDown();
            break;
        case DragMode::none: break;
    }
    repaint();
}

void ChordPanel::mouseUp (const juce::MouseEvent& e)
{
    if (dragMode == DragMode::none)
        return;
    const auto mode = std::exchange (dragMode, DragMode::none);
    if (mode == DragMode::create)
    {
        if (! e.mouseWasDraggedSinceMouseDown())
        {
            repaint();
            return;
        }
        engine.undoManager.beginNamedTransaction ("chord-block-create", {});
        auto pattern = ostrel::getOrCreateChordPattern (engine.state, &engine.undoManager);
        const bool grew = ostrel::padChordPattern (pattern, std::min (createLimit, chordEditTable), &engine.undoManager);
        ostrel::writeChordStep (pattern, previewStart, previewLength, dragChord, &engine.undoManager);
        if (grew)
        {
            engine.connectChord();
            engine.snapshotDirty.store (true);
            engine.repaintRequested.exchange (true);
        }
        selectedAnchor = previewStart;
        repaint();
        return;
    }
    if (previewStart == dragStart && previewLength == dragLength)
    {
        repaint();
        return;
    }
    auto pattern = ostrel::chordPattern (engine.state);
    if (! pattern.isValid())
    {
        repaint();
        return;
    }
    engine.undoManager.beginNamedTransaction ("chord-block-edit", {});
    if (dragStart < previewStart)
        ostrel::clearChordSteps (pattern, dragStart, previewStart - dragStart, &engine.undoManager);
    if (previewStart + previewLength < dragStart + dragLength)
        ostrel::clearChordSteps (pattern, previewStart + previewLength, dragStart + dragLength - previewStart - previewLength,
                                 &engine.undoManager);
    ostrel::writeChordStep (pattern, previewStart, previewLength, dragChord, &engine.undoManager);
    selectedAnchor = previewStart;
    repaint();
}

//==============================================================================
bool ChordPanel::isInterestedInDragSource (const SourceDetails& details)
{
    ostrel::ChordStep chord;
    return InputChordChip::parseDragDescription (details, chord);
}

void ChordPanel::itemDragEnter (const SourceDetails& details)
{
    itemDragMove (details);
}

void ChordPanel::itemDragMove (const SourceDetails& details)
{
    if (const int s = stepAtPoint (details.localPosition); s != dropHoverStep)
    {
        dropHoverStep = s;
        repaint();
    }
}

void ChordPanel::itemDragExit (const SourceDetails&)
{
    if (dropHoverStep != -1)
    {
        dropHoverStep = -1;
        repaint();
    }
}

void ChordPanel::itemDropped (const SourceDetails& details)
{
    const int s = stepAtPoint (details.localPosition);
    dropHoverStep = -1;
    ostrel::ChordStep chord;
    if (s < 0 || ! InputChordChip::parseDragDescription (details, chord))
    {
        repaint();
        return;
    }
    engine.undoManager.beginNamedTransaction ("chord-chip-drop", {});
    auto pattern = ostrel::getOrCreateChordPattern (engine.state, &engine.undoManager);
    const bool grew = ostrel::padChordPattern (pattern, creationLimit(), &engine.undoManager);
    const auto [start, length] = ostrel::chordBlockBounds (pattern, s);
    if (start < 0)
    {
        ostrel::writeChordStep (pattern, s, 1, chord, &engine.undoManager);
        selectedAnchor = s;
    }
    else
    {
        const auto anchor = ostrel::readChordStep (pattern.getChild (start));
        chord.accent = anchor.accent;
        chord.slide = anchor.slide;
        ostrel::writeChordStep (pattern, start, length, chord, &engine.undoManager);
        selectedAnchor = start;
    }
    if (grew)
    {
        engine.connectChord();
        engine.snapshotDirty.store (true);
        engine.repaintRequested.exchange (true);
    }
    repaint();
}

//==============================================================================
void ChordPanel::runPatternAction (int id)
{
    const int n = ostrel::chordStepCount (engine.state);
    const int m = std::clamp (n, 0, chordEditTable);
    if (id == 10)
    {
        auto pattern = ostrel::chordPattern (engine.state);
        if (pattern.isValid() && n > 0)
        {
            engine.undoManager.beginNamedTransaction ("chord-clear-all", {});
            ostrel::clearChordSteps (pattern, 0, m, &engine.undoManager);
            selectedAnchor = -1;
        }
    }
    else if (id == 11 || id == 12)
    {
        const std::int64_t seed = id == 11 ? 0 : (std::int64_t) juce::Random::getSystemRandom().nextInt (1073741823) + 1;
        engine.generateChordProgression (engine.chordGenreIndex, seed, n <= 0 ? 16 : m, -1);
    }
}

namespace
{
void addChordPatternActions (juce::PopupMenu& menu)
{
    namespace marks = ostrel::menu::markIds;
    ostrel::menu::addItem (menu, 10, "Clear All", marks::clear);
    ostrel::menu::addItem (menu, 11, "Re-generate", marks::dice);
    ostrel::menu::addItem (menu, 12, "Re-generate, New Seed", marks::dice);
}

void addChordPasteItems (juce::PopupMenu& menu, OstrelEngine& engine, juce::Component& panel)
{
    auto paste = PasteSpecial::chordMenu (engine, panel);
    if (PasteSpecial::countRealItems (paste) == 0)
        return;
    menu.addSeparator();
    ostrel::menu::addSubMenu (menu, "Paste chord", std::move (paste), ostrel::menu::markIds::paste);
}
} // namespace

void ChordPanel::showPatternMenu (juce::Point<int> screenPoint)
{
    juce::PopupMenu menu;
    addChordPatternActions (menu);
    addChordPasteItems (menu, engine, *this);
    addTutorialItem (menu, *this, screenPoint);
    juce::Component::SafePointer<ChordPanel> panel (this);
    ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPoint), ostrel::menu::Trigger::contextClick, [panel] (int id) {
        if (panel == nullptr || id == 0)
            return;
        panel->runPatternAction (id);
        panel->repaint();
    });
}

juce::PopupMenu ChordPanel::buildBlockMenu (int anchor, juce::Point<int> screenPoint)
{
    namespace marks = ostrel::menu::markIds;
    juce::PopupMenu menu;
    const auto a = ostrel::chordPatternStep (engine.state, anchor);
    if (! a.isValid())
        return menu;
    const int k = (int) a["key"], v = (int) a["inversion"], m = (int) a["couple"];
    const auto shape = ostrel::parseIntervals (a["intervals"].toString());
    const auto blocks = buildBlocks();
    int last = anchor;
    for (const auto& b : blocks)
        if (b.anchor == anchor)
            last = b.start + b.length - 1;
    const auto lastStep = ostrel::chordPatternStep (engine.state, last);
    const bool slide = lastStep.isValid() && (int) lastStep["slide"] != 0;

    int current = -1;
    for (int i = 0; i < (int) ostrel::chordQualities.size() && current < 0; ++i)
    {
        const auto& row = ostrel::chordQualities[(size_t) i];
        bool same = shape.count > 0 && row.count == shape.count;
        for (int j = 0; same && j < row.count; ++j)
            same = row.intervals[(size_t) j] == shape.intervals[(size_t) j];
        if (same)
            current = i;
    }

    juce::PopupMenu chords, keys, inversions, coupling;
    for (int i = 0; i < (int) ostrel::chordQualities.size(); ++i)
        ostrel::menu::addRadioItem (chords, 300 + i, ostrel::chordQualities[(size_t) i].name, true, i == current, {}, marks::none);
    for (int i = 0; i < 12; ++i)
        ostrel::menu::addRadioItem (keys, 100 + i, chordKeyNames[i], true, i == 0 ? k <= 0 : i == 11 ? k >= 11 : k == i, {}, marks::none);
    ostrel::menu::addRadioItem (inversions, 200, "Root Position", true, v == 0, {}, marks::none);
    for (int j = 1; j <= shape.count; ++j)
        ostrel::menu::addRadioItem (inversions, 200 + j, inversionText (j), true, v == j, {}, marks::none);
    for (int i = 0; i < 7; ++i)
        ostrel::menu::addRadioItem (coupling, 500 + i, couplingNames[i], true, i == 0 ? m <= 0 : i == 6 ? m >= 6 : m == i, {}, marks::none);

    menu.addSubMenu ("Chord", chords);
    ostrel::menu::addSubMenu (menu, "Key", keys, marks::aspect);
    ostrel::menu::addSubMenu (menu, "Inversion", inversions, marks::transpose, shape.count > 0);
    menu.addSubMenu ("Melody Coupling", coupling);
    ostrel::menu::addItem (menu, 5, "Octave Up", marks::transpose);
    ostrel::menu::addItem (menu, 6, "Octave Down", marks::transpose);
    menu.addSeparator();
    ostrel::menu::addItem (menu, 1, "Mutate", marks::mutate);
    ostrel::menu::addToggleItem (menu, 7, "Lock Chord", true, (int) a["lock"] != 0, marks::none);
    ostrel::menu::addToggleItem (menu, 3, "Accent", true, (int) a["accent"] != 0, marks::none);
    ostrel::menu::addToggleItem (menu, 4, "Slide Into Next", true, slide, marks::none);
    ostrel::menu::addItem (menu, 2, "Clear Block", marks::clear);
    menu.addSeparator();
    addChordPatternActions (menu);
    addChordPasteItems (menu, engine, *this);
    addTutorialItem (menu, *this, screenPoint);
    return menu;
}

void ChordPanel::showBlockMenu (int anchor, juce::Point<int> screenPoint)
{
    auto menu = buildBlockMenu (anchor, screenPoint);
    if (menu.getNumItems() == 0)
        return;
    int start = anchor, length = 1;
    for (const auto& b : buildBlocks())
        if (b.anchor == anchor)
            start = b.start, length = b.length;
    juce::Component::SafePointer<ChordPanel> panel (this);
    ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPoint), ostrel::menu::Trigger::contextClick,
                        [panel, anchor, start, length] (int id) {
                            if (panel != nullptr)
                                panel->blockMenuResult (id, anchor, start, length);
                        });
}

void ChordPanel::blockMenuResult (int r, int anchor, int start, int length)
{
    if (r == 0)
        return;
    auto a = ostrel::chordPatternStep (engine.state, anchor);
    if (! a.isValid())
        return;
    auto& undo = engine.undoManager;
    const auto begin = [&undo] (const char* name, const juce::String& description) { undo.beginNamedTransaction (name, description); };
    if (r >= 300 && r <= 329)
    {
        const auto& row = ostrel::chordQualities[(size_t) (r - 300)];
        begin ("chord-block-shape", row.name);
        ostrel::ChordIntervals shape;
        shape.count = row.count;
        for (int j = 0; j < row.count; ++j)
            shape.intervals[(size_t) j] = (std::int8_t) row.intervals[(size_t) j];
        ostrel::writeStepIntervals (a, shape, &undo);
        if ((int) a["inversion"] > row.count)
            a.removeProperty ("inversion", &undo);
    }
    else if (r == 200)
    {
        begin ("chord-block-inversion", "root");
        a.removeProperty ("inversion", &undo);
    }
    else if (r >= 201 && r <= 207)
    {
        begin ("chord-block-inversion", juce::String (r - 200));
        a.setProperty ("inversion", r - 200, &undo);
    }
    else if (r >= 500 && r <= 506)
    {
        const int n = r - 500;
        begin ("chord-block-couple", n == 0 ? juce::String ("follow") : juce::String (n));
        if (n == 0)
            a.removeProperty ("couple", &undo);
        else
            a.setProperty ("couple", n, &undo);
        engine.chordCouple = n;
        if (auto* settings = engine.globalSettings.getUserSettings())
            settings->setValue (ostrel::settings::generatorChordCouple.name, n);
    }
    else if (r >= 100 && r <= 111)
    {
        begin ("chord-block-key", chordKeyNames[r - 100]);
        a.setProperty ("key", r - 100, &undo);
    }
    else if (r == 5 || r == 6)
    {
        begin ("chord-block-octave", r == 5 ? "up" : "down");
        a.setProperty ("octave", std::clamp ((int) a["octave"] + (r == 5 ? 1 : -1), -2, 7), &undo);
    }
    else if (r >= 8)
    {
        runPatternAction (r);
    }
    else if (r == 1)
    {
        engine.mutateChordBlock (anchor);
    }
    else if (r == 2)
    {
        begin ("chord-block-clear", {});
        auto pattern = ostrel::chordPattern (engine.state);
        ostrel::clearChordSteps (pattern, start, length, &undo);
        selectedAnchor = -1;
    }
    else if (r == 3 || r == 7)
    {
        const juce::Identifier name (r == 3 ? "accent" : "lock");
        begin (r == 3 ? "chord-block-accent" : "chord-block-lock", (int) a[name] == 0 ? "on" : "off");
        flipFlag (a, name, undo);
    }
    else if (r == 4)
    {
        auto lastStep = ostrel::chordPatternStep (engine.state, start + length - 1);
        if (lastStep.isValid())
        {
            begin ("chord-block-slide", (int) lastStep["slide"] == 0 ? "on" : "off");
            flipFlag (lastStep, "slide", undo);
        }
    }
    repaint();
}
} // namespace Gui
