// The deviation editor: the values of one deviation lane as bars under the lane rows, with the
// lane's threshold as a dashed line, drawn with the mouse. It also holds what the automation lane
// draws the same way: the threshold, the column lines, the bars and the value table index.

#include "Gui/Panels/Lanes/DeviationPanels.h"

#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "Gui/Panels/Melodic/PasteSpecial.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "Sequencer/LaneFiring.h"
#include "Service/Bindings/ChordBindings.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/ChordPattern.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Style/Menus.h"
#include "Utility/Log.h"
#include "Utility/TextCase.h"

#include <cmath>

namespace Gui
{
namespace
{
namespace deIds = StateTree::ids;
constexpr juce::uint32 deGrey = 0xff808080;
constexpr juce::uint32 deDimTarget = 0xff333333;
constexpr juce::uint32 deNoTarget = 0xff555555;
constexpr int deOctaveLane = 6, deKeyLane = 8, deEntropyLane = 10;

int deNearest (double v) noexcept
{
    return std::isfinite (v) ? (int) std::nearbyint (juce::jlimit (-1.0e9, 1.0e9, v)) : 0;
}

juce::String deChordLaneId (int lane)
{
    return Service::ChordBindings::laneNames[(size_t) juce::jlimit (0, 5, lane)];
}

juce::String deRhythmLaneId (int lane)
{
    return RhythmDeviationPanel::laneNames[(size_t) juce::jlimit (0, 3, lane)];
}
} // namespace

//==============================================================================
int laneTreeInt (const juce::ValueTree& tree, const char* property, int fallback)
{
    const auto value = tree.getProperty (property);
    if (value.isVoid())
        return fallback;
    if (value.isString())
    {
        const auto text = value.toString().trim();
        return text.isEmpty() ? fallback : text.getIntValue();
    }
    const auto d = (double) value;
    return std::isfinite (d) ? (int) juce::jlimit (-1.0e9, 1.0e9, d) : fallback;
}

float deviationValueY (float value, float H) noexcept
{
    return (100.0f - value) / 100.0f * H + 4.0f;
}

int deviationValueAtY (float y, float H) noexcept
{
    H = std::max (1.0f, H);
    const float yy = juce::jlimit (0.0f, H, y - 4.0f);
    if (yy >= H - 4.0f)
        return 0;
    return (int) std::nearbyint ((1.0 - (double) yy / (double) H) * 100.0);
}

juce::Font deviationLabelFont()
{
    return juce::Font (14.0f, juce::Font::bold);
}

int deviationLabelTop (float yT, int height) noexcept
{
    return juce::jlimit (0, std::max (0, height - 20), (int) std::floor (yT) - 12);
}

void paintDeviationThreshold (juce::Graphics& g, const juce::String& label, float x0, float yT, int width, int height,
                              ostrel::AbbreviationCache& cache)
{
    const auto font = deviationLabelFont();
    g.setFont (font);
    g.setColour (juce::Colour (deGrey));
    const float lineFrom = x0 + font.getStringWidthFloat (label) + 20.0f;
    if ((float) width - lineFrom >= 0.1f)
    {
        const float dashes[] { 5.0f, 5.0f };
        g.drawDashedLine ({ lineFrom, yT, (float) width, yT }, dashes, 2, 1.0f);
    }
    if (const int A = width - (int) std::floor (x0) - 10; A > 0)
        ostrel::drawFittedText (g, ostrel::abbreviateToWidthCached (cache, font, label, (float) A, 0), (int) std::floor (x0) + 10,
                                deviationLabelTop (yT, height), A, 20, juce::Justification::centredLeft);
}

juce::Rectangle<int> deviationCaptionArea (const juce::String& label, float x0, float yT, int width, int height)
{
    const int left = (int) std::floor (x0) + 10;
    const int textWidth = (int) std::ceil (deviationLabelFont().getStringWidthFloat (label));
    return { left, deviationLabelTop (yT, height), std::min (textWidth, std::max (0, width - left)), 20 };
}

const char* const deviationThresholdHelp =
    " threshold\nSteps whose bar stays at or below this line get the change. Raise the line and more steps get it.";

bool deviationThresholdHovered (juce::Point<int> point, juce::Rectangle<int> labelArea, float x0, float yT) noexcept
{
    return ! labelArea.isEmpty()
           && (labelArea.contains (point) || ((float) point.x >= x0 && std::abs ((float) point.y - yT) <= 4.0f));
}

juce::Rectangle<int> deviationStateTextBox (float x, float w, float headTop, float yT) noexcept
{
    return juce::Rectangle<float> (x, yT < headTop ? headTop - 30.0f : headTop + 8.0f, w, 22.0f).toNearestInt();
}

void paintDeviationColumnLines (juce::Graphics& g, float x0, float W, float H, int K, int firstVisible, int N)
{
    if (H <= 0.0f)
        return;
    for (int i = 0; i <= K; ++i)
    {
        g.setColour (juce::Colour (0xff000000).withAlpha ((juce::uint8) (firstVisible + i > N ? 0x59 : 0xff)));
        g.fillRect (std::floor (x0 + (float) i * W), 4.0f, 1.0f, H);
    }
}

void paintDeviationHead (juce::Graphics& g, juce::Colour colour, float x, float w, float headTop)
{
    if (w <= 0.0f)
        return;
    g.setColour (colour);
    g.fillRect (x, headTop, w, 3.0f);
}

void paintDeviationStem (juce::Graphics& g, juce::Colour colour, float x, float w, float headTop, float yT)
{
    // A head exactly 16 px from the line gets no stem: it would be empty after the two gaps.
    juce::Rectangle<float> stem;
    if (yT > headTop + 16.0f)
        stem = { x - 2.0f, headTop + 8.0f, w + 4.0f, yT - headTop - 16.0f };
    else if (headTop - 16.0f > yT)
        stem = { x - 2.0f, yT + 8.0f, w + 4.0f, headTop - yT - 13.5f };
    if (! (stem.getWidth() > 0.0f && stem.getHeight() > 0.0f))
        return;
    const auto scale = [] (juce::uint8 c) { return (juce::uint8) (int) (c * 0.714286); };
    const juce::Colour head (scale (colour.getRed()), scale (colour.getGreen()), scale (colour.getBlue()), (juce::uint8) 0x66);
    const bool above = yT > headTop;
    const juce::Point<float> from (stem.getCentreX(), above ? stem.getY() : stem.getBottom());
    const juce::Point<float> to (stem.getCentreX(), above ? stem.getBottom() : stem.getY());
    juce::ColourGradient fade (head, from, juce::Colour (0x001a1a1au), to, false);
    fade.addColour (0.7, juce::Colour (0x001a1a1au));
    g.setGradientFill (fade);
    g.fillRoundedRectangle (stem, 5.0f);
}

int melodicLaneTableIndex (OstrelEngine& engine, const ostrel::PassLaneContext& context, int lane, int storedStep, int C,
                           int pass)
{
    C = std::max (1, C);
    const auto parameter = [&] (ostrel::PassLaneParameter p, float fallback)
    {
        const auto* id = engine.passLaneNames.parameterId (lane, p);
        const float v = id != nullptr ? engine.effectiveParameter (id, fallback) : fallback;
        return std::isfinite (v) ? v : fallback;
    };
    const auto* cached = context.snapshot != nullptr && lane >= 0 && lane < ostrel::passLaneCount
                             ? &context.snapshot->laneParams[(size_t) lane].pass
                             : nullptr;
    const int I = juce::jlimit (1, 16, deNearest (parameter (ostrel::iterationsParameter, cached != nullptr ? (float) cached->iterations : 4.0f)));
    const int R = juce::jlimit (1, 16, deNearest (parameter (ostrel::repeatsParameter, cached != nullptr ? (float) cached->repeats : 1.0f)));
    const auto mask = (std::uint32_t) (cached != nullptr ? cached->impact : 15);
    const long long r = deNearest (parameter (ostrel::rotationParameter, cached != nullptr ? (float) cached->rotation : 0.0f) / 100.0 * C);
    const long long s = storedStep;
    // floor (s x 4 / C): a stored step never lies below 0, so integer division floors.
    const long long q = std::max (0LL, s) * 4 / C;
    const long long c = q > 3 || ((mask >> q) & 1u) != 0 ? (long long) C * ((std::max (0, pass) / R) % I) : 0;
    const long long index = ((((s % C) - r) % C + C) % C + c) % (long long) ostrel::laneTableSize;
    return (int) index;
}

//==============================================================================
DeviationEditor::DeviationEditor (OstrelEngine& e, StepsPanel& owner) : GridLanePanel (e, owner)
{
    setInterceptsMouseClicks (true, false);
}

DeviationEditor::~DeviationEditor() = default;

DeviationEditor::Shown DeviationEditor::shown() const
{
    Shown s;
    if (grid == nullptr || ! grid->valid)
        return s;
    const bool chord = stepsPanel.viewValue (deIds::showChord) != 0;
    const bool rhythm = ! chord && stepsPanel.viewValue (deIds::showRhythm) != 0;
    const bool deviation = stepsPanel.viewValue (deIds::showDeviation) != 0;
    s.view = chord ? View::chord : rhythm ? View::rhythm : View::melodic;
    s.x0 = grid->gridLeft();
    s.F = grid->firstVisible;
    s.V = grid->visibleStepCount;
    s.L = grid->stepCount;
    s.W = grid->columnWidth;
    s.N = s.L;
    s.H = (float) std::max (1, getHeight() - 8);

    if (chord)
    {
        s.lane = juce::jlimit (0, 5, stepsPanel.viewValue (deIds::currentChordDeviation));
        s.visible = deviation;
    }
    else if (rhythm)
    {
        s.lane = stepsPanel.viewValue (deIds::currentRhythmDeviation);
        s.voice = stepsPanel.viewValue (deIds::currentRhythmVoice);
        // The rhythm editor shows its bars whether or not the deviation rows are open.
        s.visible = s.lane >= 0 && s.lane <= 3;
        const auto context = engine.messageThreadLaneContext_();
        int n = context.snapshot != nullptr && context.snapshot->rhythmStepCount > 0 ? (int) context.snapshot->rhythmStepCount : 0;
        if (n <= 0)
            n = RhythmTree::numSteps (engine.rhythmTree());
        if (n <= 0)
            n = engine.rhythmSteps();
        n = std::max (1, n);
        s.n = n;
        int skipped = 0;
        s.N = std::max (1, ostrel::applyStepsMacro (context, n, &skipped));
        s.S = skipped;
        s.W = (float) s.L * grid->columnWidth / (float) s.N;
    }
    else
    {
        s.lane = stepsPanel.viewValue (deIds::focusLane);
        s.visible = deviation && s.lane >= 0;
    }
    return s;
}

juce::String DeviationEditor::laneTitle() const
{
    const auto s = shown();
    switch (s.view)
    {
        case View::chord: return OstrelEngine::chordDeviationLaneTitle (s.lane);
        case View::rhythm:
        {
            auto code = s.voice >= 0 && s.voice < ostrel::rhythmVoiceCount ? engine.rhythmVoiceInstrument (s.voice) : juce::String();
            if (code.isEmpty())
                code = "L" + juce::String (s.voice + 1);
            return code + " " + Utility::capitaliseFirst (deRhythmLaneId (s.lane));
        }
        case View::melodic:
        default:
            if (s.lane >= 0 && s.lane < ostrel::numMelodicPassLanes)
                return juce::isPositiveAndBelow (s.lane, engine.passLaneNames.displayNames.size()) ? engine.passLaneNames.displayNames[s.lane]
                                                                                                    : juce::String();
            if (s.lane >= ostrel::numMelodicPassLanes && s.lane < ostrel::passLaneCount)
                return Service::StateBindings::laneTreeFor (engine.state, engine.passLaneNames.laneIds[(size_t) s.lane])
                    .getProperty ("name")
                    .toString();
            return {};
    }
}

DeviationEditor::TableIndex DeviationEditor::laneTableIndex (int step) const
{
    TableIndex t;
    const auto s = shown();
    if (grid == nullptr || s.view != View::melodic || s.lane < 0 || s.lane >= ostrel::passLaneCount)
        return t;
    const auto context = engine.messageThreadLaneContext_();
    t.lane = s.lane;
    t.offset = grid->windowStart;
    t.length = s.L;
    const int C = std::max (1, engine.melodicStepCountNow_());
    const int pass = std::max (0, ostrel::currentMelodicPass (context));
    t.absoluteStep = (std::int64_t) step + (std::int64_t) s.L * pass;
    t.index = melodicLaneTableIndex (engine, context, s.lane, step + t.offset, C, pass);
    return t;
}

int DeviationEditor::stepValue (int step) const
{
    const auto s = shown();
    if (grid == nullptr || ! grid->valid)
        return 0;
    const auto context = engine.messageThreadLaneContext_();
    int value = 0;
    switch (s.view)
    {
        case View::chord:
        {
            if (engine.chordBindings == nullptr)
                return 0;
            const int idx = ostrel::chordDeviationIndex (context, s.lane, step);
            const auto& values = engine.chordBindings->chordLanes_[(size_t) s.lane].values;
            value = idx >= 0 && idx < (int) values.size() ? (int) ostrel::loadCached (values[(size_t) idx]) : 0;
            break;
        }
        case View::rhythm:
        {
            if (engine.rhythmBindings == nullptr || s.voice < 0 || s.voice >= ostrel::rhythmVoiceCount || s.lane < 0 || s.lane > 3)
                return 0;
            const int idx = ostrel::rhythmDeviationIndex (context, s.voice, s.lane, step);
            const auto& values = engine.rhythmBindings->rhythmVoices_[(size_t) s.voice].lanes[(size_t) s.lane].values;
            value = idx >= 0 && idx < (int) values.size() ? (int) values.load ((size_t) idx) : 0;
            break;
        }
        case View::melodic:
        default:
        {
            if (s.lane < 0 || s.lane >= ostrel::passLaneCount || context.snapshot == nullptr)
                return 0;
            value = context.snapshot->laneSteps[(size_t) s.lane].values[(size_t) laneTableIndex (step).index];
            break;
        }
    }
    return juce::jlimit (0, 100, value);
}

juce::String DeviationEditor::melodicStateText (int lane, int result)
{
    const bool fires = result != 0;
    const auto signedText = [result] { return (result > 0 ? "+" : "") + juce::String (result); };
    switch (lane)
    {
        case 0: return fires ? "Muted" : "";
        case 1: return fires ? "B" : "A";
        case 2: return fires ? "Accent" : "";
        case 3: return fires ? "Slide" : "";
        case 4: return fires ? "Ratchet" : "";
        case 5: return fires ? "Length" : "";
        case deOctaveLane: return result == 0 ? juce::String() : juce::String (result);
        case 7: return fires ? "B" : "A";
        case deKeyLane: return result == 0 ? juce::String ("0") : signedText();
        case 9: return fires ? "Velocity" : "";
        case deEntropyLane: return result == 0 ? juce::String() : signedText();
        default: return lane > deEntropyLane && lane < ostrel::passLaneCount && fires ? "Deviate" : "";
    }
}

juce::String DeviationEditor::laneStateText (int step) const
{
    const auto s = shown();
    if (grid == nullptr || ! grid->valid)
        return {};
    const auto context = engine.messageThreadLaneContext_();
    switch (s.view)
    {
        case View::chord:
            return ostrel::chordLaneFiresNow (context, s.lane, step) ? deChordLaneId (s.lane).toUpperCase() : juce::String();
        case View::rhythm:
        {
            if (s.voice < 0 || s.voice >= ostrel::rhythmVoiceCount)
                return {};
            const int length = s.n;
            const bool fires = length > 0
                               && ostrel::rhythmLaneFires (context, s.voice, s.lane, step, length, ostrel::currentRhythmPass (context),
                                                           nullptr, -1, false, step - s.S)
                                      != 0;
            return fires ? deRhythmLaneId (s.lane).toUpperCase() : juce::String();
        }
        case View::melodic:
        default:
        {
            if (s.lane < 0 || s.lane >= ostrel::passLaneCount)
            {
                Utility::log ("Unknown laneState lane: %d", s.lane);
                return {};
            }
            if (s.lane == 0 && s.L < 1)
                return {};
            const int L = std::max (1, s.L);
            const int O = grid->windowStart;
            const int pass = std::max (0, ostrel::currentMelodicPass (context));
            const std::int64_t absolute = (std::int64_t) pass * L + step;
            const int levels = s.lane == deOctaveLane ? 4 : s.lane == deKeyLane ? 12 : 2;
            const int result = s.lane >= ostrel::numMelodicPassLanes
                                   ? ostrel::laneValue (context, s.lane, pass, step + O, O, L, nullptr, 2, nullptr, absolute)
                                   : ostrel::evaluatePassLane (context, s.lane, pass, step + O, O, L, nullptr, levels, nullptr, absolute);
            return melodicStateText (s.lane, result);
        }
    }
}

juce::Colour DeviationEditor::barColour (int step) const
{
    const auto s = shown();
    const auto context = engine.messageThreadLaneContext_();
    switch (s.view)
    {
        case View::chord:
        {
            const juce::Colour c (chordDeviationLaneColours[(size_t) s.lane]);
            return ostrel::chordLaneFiresNow (context, s.lane, step) ? c : c.interpolatedWith (juce::Colour (deDimTarget), 0.25f);
        }
        case View::rhythm:
        {
            const juce::Colour c (RhythmDeviationPanel::laneColours[(size_t) juce::jlimit (0, 3, s.lane)]);
            const int length = s.n;
            float m = 0.25f;
            if (length > 0 && s.voice >= 0 && s.voice < ostrel::rhythmVoiceCount)
            {
                bool quarter = true;
                const bool fires = ostrel::rhythmLaneFires (context, s.voice, s.lane, step, length, ostrel::currentRhythmPass (context),
                                                            &quarter, -1, false, step - s.S)
                                   != 0;
                m = std::min (0.45f, (fires ? 0.0f : 0.25f) + (quarter ? 0.0f : 0.25f));
            }
            return c.interpolatedWith (juce::Colour (deDimTarget), m);
        }
        case View::melodic:
        default:
        {
            if (s.lane < 0 || s.lane >= ostrel::passLaneCount)
                return juce::Colour (deGrey);
            if (s.lane >= ostrel::numMelodicPassLanes)
            {
                const auto tree = Service::StateBindings::laneTreeFor (engine.state, engine.passLaneNames.laneIds[(size_t) s.lane]);
                if (! StepsPanel::automationTargetSetUp (laneTreeInt (tree, "type", 0), laneTreeInt (tree, "number", -1)))
                    return juce::Colour (deNoTarget);
            }
            const int L = std::max (1, s.L);
            const int O = grid != nullptr ? grid->windowStart : 0;
            const int pass = std::max (0, ostrel::currentMelodicPass (context));
            // The same cell colour the LED rows give this step, so the bar matches its LED.
            bool fires = false, quarter = true;
            float value = 0.0f;
            return StepsPanel::laneCellColour (s.lane, step + O, O, pass, fires, value,
                                               { context, L, (std::int64_t) pass * L + step, &quarter });
        }
    }
}

juce::String DeviationEditor::thresholdParameterId (const Shown& s) const
{
    switch (s.view)
    {
        case View::chord: return "CHORD:" + deChordLaneId (s.lane).toUpperCase() + ":THRESHOLD";
        case View::rhythm:
            return "RHYTHM:L" + juce::String (juce::jlimit (0, ostrel::rhythmVoiceCount - 1, s.voice) + 1) + ":"
                   + deRhythmLaneId (s.lane).toUpperCase() + ":THRESHOLD";
        case View::melodic:
        default:
        {
            const auto* id = s.lane >= 0 && s.lane < ostrel::passLaneCount ? engine.passLaneNames.parameterId (s.lane, ostrel::thresholdParameter)
                                                                          : nullptr;
            return id != nullptr ? juce::String (id) : juce::String();
        }
    }
}

int DeviationEditor::thresholdValue() const
{
    const auto s = shown();
    const auto id = thresholdParameterId (s);
    float fallback = 0.0f;
    switch (s.view)
    {
        case View::chord:
            if (engine.chordBindings != nullptr)
                fallback = (float) ostrel::loadCached (engine.chordBindings->chordLanes_[(size_t) s.lane].threshold);
            break;
        case View::rhythm:
            fallback = (float) engine.rhythmLaneParam (juce::jlimit (0, ostrel::rhythmVoiceCount - 1, s.voice), deRhythmLaneId (s.lane), "threshold");
            break;
        case View::melodic:
        default:
        {
            if (s.lane < 0 || id.isEmpty())
                return 0;
            const auto context = engine.messageThreadLaneContext_();
            if (context.snapshot != nullptr)
                fallback = (float) context.snapshot->laneParams[(size_t) s.lane].pass.threshold;
            break;
        }
    }
    return deNearest (id.isNotEmpty() ? engine.effectiveParameter (id.toRawUTF8(), fallback) : fallback);
}

juce::Rectangle<int> DeviationEditor::thresholdLabelArea() const
{
    const auto s = shown();
    const auto title = laneTitle();
    if (! s.visible || title.isEmpty())
        return {};
    const float yT = deviationValueY ((float) juce::jlimit (0, 100, thresholdValue()), s.H);
    return deviationCaptionArea (title + " Threshold", s.x0, yT, getWidth(), getHeight());
}

int DeviationEditor::playingStep() const
{
    const auto s = shown();
    if (! s.visible)
        return -1;
    const int step = stepsPanel.playingStep (s.view == View::rhythm ? s.N : s.L);
    return step >= 0 ? step : -1;
}

DeviationEditor::Hit DeviationEditor::stepAndValueAt (juce::Point<int> point) const
{
    Hit h;
    const auto s = shown();
    if (! s.visible)
        return h;
    const float dx = (float) point.x - s.x0;
    if (dx < 0.0f)
        return h;
    const int k = (int) std::floor (dx / std::max (s.W, 1.0f));
    if (k < 0 || k >= s.V)
        return h;
    const int l = k + s.F;
    if (l < 0 || l >= s.N)
        return h;
    h.hit = true;
    h.step = s.S + l;
    h.value = deviationValueAtY ((float) point.y, s.H);
    return h;
}

void DeviationEditor::setStepValue (int step, int value)
{
    value = juce::jlimit (0, 100, value);
    const auto s = shown();
    if (grid == nullptr || ! grid->valid)
        return;
    const auto context = engine.messageThreadLaneContext_();
    switch (s.view)
    {
        case View::chord:
        {
            const int idx = ostrel::chordDeviationIndex (context, s.lane, step);
            auto lane = ostrel::findChordDeviationLane (engine.state, deChordLaneId (s.lane));
            if (idx < 0 || ! lane.isValid() || idx >= lane.getNumChildren())
                return;
            auto child = lane.getChild (idx);
            if ((int) child.getProperty ("value", -1) != value)
                child.setProperty ("value", value, &engine.undoManager);
            break;
        }
        case View::rhythm:
        {
            if (s.voice < 0 || s.voice >= ostrel::rhythmVoiceCount || s.lane < 0 || s.lane > 3)
                return;
            const int idx = ostrel::rhythmDeviationIndex (context, s.voice, s.lane, step);
            auto laneStep = RhythmTree::deviationStep (engine.ensureRhythmVoices(), s.voice, deRhythmLaneId (s.lane), idx);
            if (! laneStep.isValid())
                return;
            if ((int) laneStep.getProperty ("value", -1) != value)
                laneStep.setProperty ("value", value, &engine.undoManager);
            break;
        }
        case View::melodic:
        default:
            if (s.lane < 0)
                return;
            engine.setAutomationStepValue (s.lane, -1, (step + grid->windowStart) % 256, value, &engine.undoManager);
            break;
    }
    engine.snapshotDirty.store (true);
}

//==============================================================================
void DeviationEditor::paint (juce::Graphics& g)
{
    stepsPanel.updateGridGeometry();
    const auto s = shown();
    if (! s.visible)
        return;
    const float H = s.H;

    // 1. The playing column.
    if (const int p = playingStep(); p >= s.F && p < s.F + s.V)
    {
        g.setColour (juce::Colour (0x09ffffffu));
        g.fillRect (s.x0 + (float) (p - s.F) * s.W, 4.0f, s.W, H);
    }

    // 2 to 4. The threshold line and its label.
    const float yT = deviationValueY ((float) juce::jlimit (0, 100, thresholdValue()), H);
    const auto caption = laneTitle() + " Threshold";
    paintDeviationThreshold (g, caption, s.x0, yT, getWidth(), getHeight(), labelCache);
    const auto captionArea = deviationCaptionArea (caption, s.x0, yT, getWidth(), getHeight());

    // 5. The step column lines.
    paintDeviationColumnLines (g, s.x0, s.W, H, grid->pageCount <= 1 ? s.N : grid->pageSize, s.F, s.N);

    // 6. The bars: head, state text, stem.
    const auto font = deviationLabelFont();
    const int columns = std::min (s.F + s.V, s.N) - s.F;
    for (int i = 0; i < columns; ++i)
    {
        const int step = s.S + s.F + i;
        const int v = stepValue (step);
        const auto c = barColour (step);
        const float h = deviationValueY ((float) v, H) - 1.5f;
        const float x = s.x0 + (float) i * s.W + 4.0f, w = s.W - 8.0f;
        if (w <= 0.0f)
            continue;
        paintDeviationHead (g, c, x, w, h);
        if (const auto text = laneStateText (step); text.isNotEmpty())
        {
            // The caption keeps its place; a state text that would cross it is left out.
            const auto box = deviationStateTextBox (x, w, h, yT);
            if (box.getWidth() >= 1 && box.getHeight() >= 1 && ! box.intersects (captionArea))
            {
                g.setFont (font);
                g.setColour (c);
                ostrel::drawFittedText (g, ostrel::abbreviateToWidthCached (labelCache, font, text, (float) box.getWidth(), 0), box,
                                        juce::Justification::centred);
            }
        }
        paintDeviationStem (g, c, x, w, h, yT);
    }

    // 7. Beat and bar lines.
    stepsPanel.drawBeatLines (g, s.N, s.x0, s.W, 4.0f, 4.0f + H, (float) 0x4c / 255.0f, (float) 0x26 / 255.0f);
}

//==============================================================================
bool DeviationEditor::laneHidden (const Shown& s)
{
    switch (s.view)
    {
        case View::chord:
            engine.rebuildChordDeviationOrder();
            return engine.chordDeviationHiddenCache[(size_t) s.lane];
        case View::rhythm:
            engine.rebuildRhythmDeviationOrder();
            return s.lane >= 0 && s.lane <= 3 && engine.rhythmDeviationHiddenCache[(size_t) s.lane];
        case View::melodic:
        default:
            engine.rebuildMelodicDeviationOrder();
            return s.lane >= 0 && s.lane < ostrel::numMelodicPassLanes && engine.melodicDeviationHiddenCache[(size_t) s.lane];
    }
}

void DeviationEditor::showLaneMenu (juce::Point<int> screenPosition)
{
    const auto s = shown();
    if (! s.visible || (s.view == View::melodic && s.lane >= ostrel::numMelodicPassLanes))
        return;
    juce::PopupMenu menu;
    addDeviationLaneItems (menu, laneHidden (s));
    switch (s.view)
    {
        case View::chord: addPasteLaneSubmenu (menu, PasteSpecial::chordLaneMenu (engine, *this, deChordLaneId (s.lane))); break;
        case View::rhythm:
            addPasteLaneSubmenu (menu, PasteSpecial::rhythmLaneMenu (engine, *this, s.voice, deRhythmLaneId (s.lane)));
            break;
        case View::melodic:
        default:
            addPasteLaneSubmenu (menu, PasteSpecial::melodicLaneMenu (engine, *this, engine.passLaneNames.laneIds[(size_t) s.lane]));
            break;
    }
    addTutorialItem (menu, *this, screenPosition);
    juce::WeakReference<DeviationEditor> self (this);
    ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPosition), ostrel::menu::Trigger::contextClick,
                        [self] (int result)
                        {
                            if (self != nullptr)
                                self->laneMenuChosen (result);
                        });
}

void DeviationEditor::laneMenuChosen (int result)
{
    const auto s = shown();
    if (result < 1 || result > 3 || ! s.visible)
        return;
    const bool hidden = laneHidden (s);
    switch (s.view)
    {
        case View::chord:
            if (result == 1)
                engine.rollChordDeviationLane ((std::uint32_t) s.lane);
            else if (result == 2)
                engine.mutateChordDeviationLane (s.lane, false);
            else
                engine.setChordDeviationHidden (s.lane, ! hidden);
            break;
        case View::rhythm:
            if (result == 1)
                engine.rollRhythmDeviationLane (s.voice, deRhythmLaneId (s.lane));
            else if (result == 2)
                engine.mutateRhythmDeviation (s.voice, deRhythmLaneId (s.lane), false);
            else
                engine.setRhythmDeviationHidden (s.lane, ! hidden);
            break;
        case View::melodic:
        default:
            if (s.lane >= ostrel::numMelodicPassLanes)
                return;
            if (result == 1)
                engine.diceMelodicLane (s.lane);
            else if (result == 2)
                engine.mutateMelodicDeviationLane (s.lane, false);
            else
                engine.setMelodicDeviationHidden (s.lane, ! hidden);
            break;
    }
    if (result == 3)
        stepsPanel.resized();
    stepsPanel.repaint();
    repaint();
}

void DeviationEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! shown().visible)
        return;
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        showLaneMenu (e.getScreenPosition());
        return;
    }
    const auto hit = stepAndValueAt (e.getPosition());
    if (! hit.hit)
        return;
    const auto s = shown();
    juce::String name, description;
    switch (s.view)
    {
        case View::chord:
            name = "chord-deviation-value";
            description = OstrelEngine::chordDeviationLaneTitle (s.lane);
            break;
        case View::rhythm:
            name = "rhythm-deviation-value";
            description = s.lane >= 0 && s.lane <= 3 ? Utility::capitaliseFirst (deRhythmLaneId (s.lane)) : "lane " + juce::String (s.lane);
            break;
        case View::melodic:
        default:
        {
            name = "melodic-deviation-value";
            const auto& names = engine.passLaneNames.displayNames;
            description = juce::isPositiveAndBelow (s.lane, names.size()) ? names[s.lane] : "lane " + juce::String (s.lane);
            break;
        }
    }
    engine.undoManager.beginNamedTransaction (name, description);
    heldValue = hit.value;
    setStepValue (hit.step, hit.value);
    repaint();
}

void DeviationEditor::mouseDrag (const juce::MouseEvent& e)
{
    const auto s = shown();
    if (! s.visible || e.mods.isPopupMenu() || e.mods.isCtrlDown())
        return;
    const auto hit = stepAndValueAt (e.getPosition());
    if (! hit.hit)
        return;
    // Only the melodic view holds a value along a shift-drag.
    int value = hit.value;
    if (s.view == View::melodic && e.mods.isShiftDown())
        value = heldValue;
    else
        heldValue = value;
    setStepValue (hit.step, value);
    repaint();
}

void DeviationEditor::parentHierarchyChanged()
{
    juce::Component::SafePointer<DeviationEditor> self (this);
    registerLaneHover (*this, [self] (juce::Point<int> point) { return self != nullptr ? self->hoverInfo (point) : HoverBubbleManager::Info {}; });
}

void DeviationEditor::resized()
{
    labelCache.clear();
}

void DeviationEditor::lookAndFeelChanged()
{
    labelCache.clear();
}

HoverBubbleManager::Info DeviationEditor::hoverInfo (juce::Point<int> point)
{
    HoverBubbleManager::Info info;
    const auto s = shown();
    if (! s.visible)
        return info;
    const auto title = laneTitle();
    const int threshold = juce::jlimit (0, 100, thresholdValue());
    const float yT = deviationValueY ((float) threshold, s.H);
    const auto area = thresholdLabelArea();
    if (deviationThresholdHovered (point, area, s.x0, yT))
    {
        auto body = macroInfluenceText (engine, thresholdParameterId (s), {});
        if (body.isEmpty())
            body = juce::String (threshold) + "%";
        info.title = title + deviationThresholdHelp + "\n" + body;
        info.anchor = area;
        return info;
    }

    const auto hit = stepAndValueAt (point);
    if (! hit.hit)
        return info;
    const int v = stepValue (hit.step);
    const auto state = laneStateText (hit.step);
    info.title = title + " step " + juce::String (hit.step + 1) + "\n" + juce::String (v) + "%";
    if (state.isNotEmpty())
        info.title << ", " << state;
    if (s.view == View::melodic)
    {
        if (s.lane == 1 && state.isNotEmpty())
            info.title << "\n" << (state == "B" ? "Device B (blue)" : "Device A (red)");
        info.gestures.add ("shift-drag: hold the last value");
    }
    float W = std::max (grid->columnWidth, 1.0f);
    if (s.view == View::rhythm)
        W = (float) s.L * W / (float) std::max (1, s.N);
    info.anchor = { deNearest (s.x0 + (float) (hit.step - s.S - s.F) * W), deNearest (deviationValueY ((float) v, s.H) - 4.0f),
                    deNearest (W), 8 };
    return info;
}
} // namespace Gui
