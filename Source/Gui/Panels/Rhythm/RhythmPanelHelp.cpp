// The rhythm panel explains itself: the hover bubble over a label icon or a hit, and the tour's
// steps through one voice's row.

#include "Gui/Panels/Rhythm/RhythmPanel.h"

#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Melodic/MelodicPanel.h"
#include "Gui/Panels/Rhythm/RhythmFreeze.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Gui/Widgets/InputChordChip.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Sequencer/LaneFiring.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/InstrumentCodes.h"
#include "Service/State/RhythmTree.h"

#include <algorithm>
#include <cmath>

namespace Gui
{
namespace
{
constexpr int helpStepTable = 128;

juce::Rectangle<int> wholePixels (float x, float y, float w, float h)
{
    return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) };
}
} // namespace

void RhythmPanel::parentHierarchyChanged()
{
    for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (auto* editor = dynamic_cast<Gui::EditorServices*> (p))
        {
            juce::Component::SafePointer<RhythmPanel> self (this);
            editor->hoverBubbles().registerInfo (
                *this, [self] (juce::Point<int> point) { return self != nullptr ? self->hoverInfo (point) : HoverBubbleManager::Info {}; }, 0);
            return;
        }
}

HoverBubbleManager::Info RhythmPanel::hoverInfo (juce::Point<int> point)
{
    HoverBubbleManager::Info info;
    if (grid == nullptr || ! grid->valid || grid->stepCount <= 0 || engine.rhythmBindings == nullptr)
        return info;
    const auto layout = rowLayout();
    if (! layout.valid || layout.voices.empty())
        return info;

    const float x = (float) point.x, ys = (float) point.y + (float) getY();
    const float R = layout.rowHeight;
    const int n = std::max ((int) layout.voices.size(), 1);
    const int r = (int) std::floor ((ys - layout.top) / std::max (R, 1.0f));
    if (r < 0 || r >= n)
        return info;
    const int v = layout.voices[(size_t) (n - 1 - r)];
    const float rowTop = layout.top + (float) r * R;
    const auto name = rhythmVoiceDisplayName (engine, v);
    const float colW = grid->columnWidth;
    const int c = (int) std::floor ((x - gridLeft()) / std::max (colW, 1.0f));

    if (c < 0)
    {
        const float labelX = labelLeft();
        const float dx = x - labelX;
        // The slots as the row draws them.
        const auto label = rowLabelLayout (R);
        const float I = label.iconSize, S = label.slotWidth;
        const auto area = [&] (float ax, float aw) { return wholePixels (ax, rowTop - (float) getY(), aw, R); };
        if (dx < 0.0f)
            return info;
        if (dx < I)
        {
            info.title = "Regenerate " + name + " voice (Trained)";
            info.anchor = area (labelX, I);
        }
        else if (dx < I + S)
        {
            info.title = "Continue " + name + " groove";
            info.anchor = area (labelX + I, S);
        }
        else if (dx < I + 2.0f * S)
        {
            info.title = "Mutate " + name + " voice";
            info.gestures.add ("shift-click: mutate more - 5 per cent of the steps");
            info.anchor = area (labelX + I + S, S);
        }
        else if (dx < I + 3.0f * S)
        {
            const bool muted = engine.rhythmBindings->rhythmVoices_[(size_t) v].muted.load() != 0;
            info.title = (muted ? "Unmute " : "Mute ") + name + " voice";
            info.anchor = area (labelX + I + 2.0f * S, S);
        }
        else if (dx < I + 4.0f * S)
        {
            info.title = "Clear " + name + " voice";
            info.anchor = area (labelX + I + 3.0f * S, S);
        }
        else
        {
            // The full name of one the row drew shortened, and what a melodic lane holds.
            if (const auto full = labelSpots.textFor (v); full.isNotEmpty())
                info.holds.add (full);
            if (const auto caption = laneKindCaption (engine.rhythmVoiceLabel (v)); caption.isNotEmpty())
                info.holds.add (caption);
            if (! info.holds.isEmpty())
                info.anchor = area (label.nameX, label.nameWidth);
        }
        return info;
    }

    if (c >= grid->visibleStepCount || grid->firstVisible + c >= grid->stepCount)
        return info;
    const int s = grid->firstVisible + c;
    const auto context = engine.messageThreadLaneContext_();
    int O = 0;
    const int W = std::max (1, ostrel::rhythmVoiceStepWindow (context, v, &O));
    const int a = std::clamp (s + O, 0, helpStepTable - 1);
    const auto& cell = engine.rhythmBindings->rhythmVoices_[(size_t) v].steps[(size_t) a];
    const bool stored = cell.trig.load() != 0;
    const int kind = s < W ? ostrel::rhythmStepKindInPass (context, v, s) : (stored ? 1 : 0);
    if (kind == 0)
        return info;
    const float x0 = gridLeft() + (float) c * colW;
    const float cellW = std::max (colW, 1.0f) - 8.0f;
    if (! (x >= x0 + 4.0f && x < x0 + 4.0f + cellW && ys >= rowTop + 4.0f && ys < rowTop + 4.0f + R - 8.0f))
        return info;

    info.title = "Step " + juce::String (s + 1) + " " + name;
    juce::String line;
    int prob = 100, cnd = 0, ratA = 1, ratB = 1;
    bool ratNot = false;
    engine.rhythmStepCondition (v, a, prob, cnd, ratA, ratB, ratNot);
    if (s >= W)
        line = "  parked";
    else
    {
        line << (kind == 1 ? "  hit" : "  accented hit") << (stored ? "  placed" : "  generated");
        const int m = std::min (W, helpStepTable);
        if (engine.playing.load() && engine.trigConditions.voices[(size_t) v].preview.isSet (((s % m) + m) % m))
            line << "  skipped this loop";
        if (ostrel::rhythmLaneFiresAtStep (context, v, 2, s) != 0)
            line << "  ratchet";
        if (ostrel::rhythmLaneFiresAtStep (context, v, 3, s) != 0)
            line << "  humanise";
        if (const int note = cell.note.load(); note >= 0 && note <= 127)
        {
            line << "  note " << juce::MidiMessage::getMidiNoteName (note, true, true, 3);
            const auto intervals = RhythmTree::unpackIntervals (cell.intervals.load());
            if (intervals.count > 0)
            {
                juce::StringArray numbers;
                for (int i = 0; i < intervals.count; ++i)
                    numbers.add (juce::String ((int) intervals.values[(size_t) i]));
                const auto rhythm = engine.rhythmTree();
                auto chord = rhythm.isValid() ? RhythmTree::stepChord (rhythm, v, a) : juce::String();
                if (chord.isEmpty())
                    chord = RhythmTree::chordLabel ((unsigned int) note, intervals, &InputChordChip::chordNameForNotes);
                line << " + " << numbers.joinIntoString (",") << " (" << chord << ")";
            }
        }
        if (const auto label = trigConditionLabel ({ prob, cnd, ratA, ratB, ratNot }); label.isNotEmpty())
            line << "  [" << label << "]";
        const double tempo = engine.currentTempo.load();
        const auto* snapshot = engine.readersSnapshot_();
        const double factor = ostrel::speedFactor (snapshot != nullptr ? (int) snapshot->rhythmSpeed : 4);
        if (const auto micro = microTimingLabel (cell.micro.load(), tempo > 0.0 ? 15000.0 / (tempo * factor) : 0.0); micro.isNotEmpty())
            line << "  " << micro;
    }
    info.holds.add (line.trim());
    if (s < W)
        if (const auto explanation = trigConditionExplanation (cnd); explanation.isNotEmpty())
            info.holds.add (explanation);

    float top = rowTop + 4.0f - (float) getY(), height = R - 8.0f;
    if (s < W && ostrel::rhythmLaneFiresAtStep (context, v, 1, s) != 0)
    {
        top -= 6.0f;
        height += 6.0f;
    }
    info.anchor = wholePixels (x0 + 4.0f, top, cellW, std::max (height, 0.0f));
    return info;
}

RhythmPanel::RhythmBand RhythmPanel::band()
{
    RhythmBand b;
    const auto layout = rowLayout();
    if (! layout.valid)
        return b;
    // Taken from the rows paint lays out rather than worked again from the steps panel's strips,
    // whose pager row and deviation rows sit above the panel: so a drag or a tour ring lands
    // on the row that is drawn there.
    b.valid = true;
    b.top = layout.top;
    b.height = layout.compact ? layout.rowHeight : layout.height;
    b.rowHeight = std::max (layout.rowHeight, 1.0f);
    b.rows = std::max ((int) layout.voices.size(), 1);
    b.voices = layout.voices;
    b.labelLeft = labelLeft();
    b.gridLeft = gridLeft();
    const auto label = rowLabelLayout (b.rowHeight);
    b.iconSize = label.iconSize;
    b.slotWidth = label.slotWidth;
    return b;
}

std::vector<TutorialStep> RhythmPanel::tutorialSteps()
{
    struct Row
    {
        const char* title;
        const char* text;
        int slot; // 0 the die, 1..3 the slots, 4 the hits
    };
    static constexpr Row rows[] {
        { "Roll a voice", "Every voice has its own die. Click it to regenerate just that voice and leave the rest of the kit alone. A voice die always rolls the trained model, whatever the Generate source says - the algorithmic style only rolls the whole kit from the toolbar dice.", 0 },
        { "Continue the groove", "The arrow rolls a continuation that carries on in the same feel, instead of a whole new pattern - keep the vibe, change the detail.", 1 },
        { "Mutate it", "The mutate icon nudges the voice - one hit moves, the groove shifts a touch. Perfect for small, tasteful variations.", 2 },
        { "Mute a voice", "The speaker silences this voice while leaving its row - and its pattern - right where they are. Hiding a lane removes it; muting just shuts it up.", 3 },
        { "The hits", "This voice's row of steps. Click to drop a hit, drag to paint - go on, lay down a groove.", 4 },
    };
    std::vector<TutorialStep> steps;
    juce::Component::SafePointer<RhythmPanel> panel (this);
    for (const auto& row : rows)
    {
        TutorialStep step;
        step.target = &stepsPanel;
        step.title = row.title;
        step.body = row.text;
        step.area = [panel, slot = row.slot]() -> juce::Rectangle<int> {
            if (panel == nullptr || ! panel->isVisible())
                return {};
            const auto b = panel->band();
            if (! b.valid || b.rows <= 0)
                return {};
            const int current = panel->currentVoice();
            const auto found = std::find (b.voices.begin(), b.voices.end(), current);
            const int k = found != b.voices.end() ? (int) (found - b.voices.begin()) : 0;
            const float y = b.top + (float) (b.rows - 1 - k) * b.rowHeight;
            const auto* g = panel->grid;
            if (g == nullptr)
                return {};
            // The slots as the row draws them.
            const float L = b.labelLeft, G = b.gridLeft, H = b.rowHeight, I = b.iconSize, S = b.slotWidth;
            switch (slot)
            {
                case 0: return wholePixels (L, y + (H - I) / 2.0f, I, I);
                case 1: return wholePixels (L + I, y, S, H);
                case 2: return wholePixels (L + I + S, y, S, H);
                case 3: return wholePixels (L + I + 2.0f * S, y, S, H);
                default:
                    return wholePixels (G, y, (float) g->visibleStepCount * g->columnWidth, H);
            }
        };
        steps.push_back (std::move (step));
    }
    return steps;
}
} // namespace Gui
