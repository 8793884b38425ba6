#include "Gui/Panels/Rhythm/RhythmPanel.h"

#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "Sequencer/LaneFiring.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/Bindings/StateBindings.h"
#include "Gui/Panels/Lanes/DeviationPanels.h"
#include "Gui/Panels/Melodic/PasteSpecial.h"
#include "Gui/Panels/Rhythm/RhythmHue.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Melodic/MelodicPanel.h"
#include "Gui/TextSpotCache.h"
#include "Gui/Widgets/InputChordChip.h"
#include "Gui/EditorServices.h"
#include "Gui/Panels/Rhythm/RhythmFreeze.h"
#include "Gui/Panels/Rhythm/RhythmSwing.h"
#include "Service/State/InstrumentCodes.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/TrigSpice.h"
#include "Style/Abbreviation.h"
#include "Style/Icons.h"
#include "Style/Menus.h"
#include "Style/TextFitting.h"
#include "Style/TextMeasure.h"
#include "Utility/Log.h"

#include <algorithm>
#include <cmath>

namespace Gui
{
namespace
{
constexpr juce::uint32 amber = 0xffffb000;
constexpr juce::uint32 lightGrey = 0xffd3d3d3;
constexpr juce::uint32 skippedGrey = 0xff808080;
constexpr juce::uint32 selectedRow = 0xff2a2a2a;
constexpr juce::uint32 oddRow = 0xff141414, evenRow = 0xff1c1c1c;
constexpr juce::uint32 monoColour = 0xffff0000, polyColour = 0xffa563f0;
constexpr int rhythmStepTable = 128;

std::unique_ptr<juce::Drawable> tinted (const juce::Drawable* icon, juce::Colour tint, juce::Colour grey)
{
    if (icon == nullptr)
        return {};
    auto copy = icon->createCopy();
    copy->replaceColour (juce::Colours::black, tint);
    copy->replaceColour (juce::Colour (0xff808080), grey);
    return copy;
}

void drawIcon (juce::Graphics& g, const juce::Drawable* icon, juce::Colour tint, juce::Rectangle<float> box)
{
    if (icon == nullptr || box.isEmpty())
        return;
    const auto grey = tint.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (tint.getAlpha() / 2.0)));
    if (auto copy = tinted (icon, tint, grey))
        copy->drawWithin (g, box, juce::RectanglePlacement::centred, 1.0f);
}

Service::RhythmBindings::RhythmVoiceRecord* liveVoice (OstrelEngine& engine, int voice)
{
    if (engine.rhythmBindings == nullptr || voice < 0 || voice >= ostrel::rhythmVoiceCount)
        return nullptr;
    return &engine.rhythmBindings->rhythmVoices_[(size_t) voice];
}
} // namespace

RhythmPanel::RhythmPanel (OstrelEngine& e, StepsPanel& owner) : GridLanePanel (e, owner)
{
    setInterceptsMouseClicks (true, false);
    const IconLogger logger = [] (const juce::String& message) { Utility::log ("%s", message.toRawUTF8()); };
    for (size_t i = 0; i < dieFaces.size(); ++i)
        dieFaces[i] = loadIcon ("die" + juce::String ((int) i + 1) + "a", logger);
    continueIcon = loadIcon ("panel-continue", logger);
    clearIcon = loadIcon ("panel-clear", logger);
    soundIcon = loadIcon ("panel-sound", logger);
    muteIcon = loadIcon ("panel-mute", logger);
    mutateIcon = loadIcon ("menu-mutate", logger);
}

RhythmPanel::~RhythmPanel() = default;

//==============================================================================
RhythmPanel::RowLayout RhythmPanel::rowLayoutFor (float top, float height, bool gridValid, float gridRowHeight,
                                                  const std::vector<int>& visible, int currentVoice)
{
    RowLayout layout;
    height = std::max (height, 1.0f);
    // A panel one grid row high (plus its two-pixel gap) starts its row below that gap.
    if (gridValid && (int) height == std::max (1, (int) gridRowHeight) + 2)
    {
        top += 2.0f;
        height = std::max (height - 2.0f, 1.0f);
    }
    layout.top = top;
    layout.height = height;
    layout.compact = height < 1.5f * gridRowHeight;
    if (layout.compact)
        layout.voices = { currentVoice };
    else
        layout.voices = visible;
    if (layout.voices.empty())
        return layout;
    layout.rowHeight = layout.compact ? gridRowHeight : height / (float) layout.voices.size();
    layout.valid = layout.rowHeight > 0.0f && std::isfinite (top) && std::isfinite (layout.rowHeight);
    return layout;
}

RhythmPanel::LabelLayout RhythmPanel::labelLayout (float rowHeight, float gridRowUnit, float left, float width,
                                                   float textWidth) noexcept
{
    LabelLayout layout;
    const float h = gridRowUnit > 0.0f ? std::min (gridRowUnit, rowHeight) : rowHeight;
    const float i = std::max (0.0f, std::min (0.4f * width, h));
    layout.iconSize = rowHeight > 0.0f && width > 0.0f ? std::max (i, 6.0f) : i;
    if (width <= 0.0f)
    {
        layout.nameX = left;
        return layout;
    }
    const float nameReserve = textWidth < 0.0f ? 0.0f : std::min (0.45f * width, textWidth);
    layout.slotWidth = std::min (std::max (0.0f, width - nameReserve - layout.iconSize) / 5.0f,
                                 std::min (0.18f * width, rowHeight) * 2.0f / 3.0f);
    layout.nameX = left + layout.iconSize + 5.0f * layout.slotWidth;
    layout.nameWidth = std::max (0.0f, left + width - layout.nameX);
    return layout;
}

std::vector<int> RhythmPanel::visibleVoices()
{
    engine.rebuildRhythmLaneOrder();
    std::vector<int> voices;
    for (auto v : engine.rhythmLaneVisibleCache)
        if (v >= 0 && v < ostrel::rhythmVoiceCount)
            voices.push_back (v);
    return voices;
}

int RhythmPanel::currentVoice() const
{
    return std::clamp ((int) ostrel::loadCached (engine.stateBindings->currentRhythmVoice_), 0, ostrel::rhythmVoiceCount - 1);
}

RhythmPanel::RowLayout RhythmPanel::rowLayout()
{
    if (grid == nullptr || ! grid->valid)
        return {};
    return rowLayoutFor ((float) getY(), (float) getHeight(), true, grid->rowHeight, visibleVoices(), currentVoice());
}

float RhythmPanel::labelLeft() const noexcept
{
    return grid != nullptr ? (float) grid->inset + grid->leftMargin : 0.0f;
}

float RhythmPanel::gridLeft() const noexcept
{
    return grid != nullptr ? grid->gridLeft() : 0.0f;
}

int RhythmPanel::voiceAt (const RowLayout& layout, float y) const noexcept
{
    if (! layout.valid || layout.voices.empty())
        return -1;
    const float bandHeight = layout.compact ? layout.rowHeight : layout.height;
    if (y < layout.top || y >= layout.top + bandHeight)
        return -1;
    const int n = (int) layout.voices.size();
    const int r = (int) std::floor ((y - layout.top) / layout.rowHeight);
    return layout.voices[(size_t) (n - 1 - std::clamp (r, 0, n - 1))];
}

int RhythmPanel::stepAtX (float x) const noexcept
{
    if (grid == nullptr || ! grid->valid || grid->columnWidth <= 0.0f || x < gridLeft())
        return -1;
    const int step = grid->firstVisible + (int) std::floor ((x - gridLeft()) / grid->columnWidth);
    return step < grid->stepCount && step < rhythmStepTable ? step : -1;
}

juce::Colour RhythmPanel::hueColour (int hue) const
{
    return juce::Colour::fromHSL ((float) (((hue % 360) + 360) % 360) / 360.0f, 1.0f, 0.5f, 1.0f);
}

//==============================================================================
void RhythmPanel::paint (juce::Graphics& g)
{
    stepsPanel.countPaint (g, getWidth());
    stepsPanel.updateGridGeometry();
    if (grid == nullptr || ! grid->valid)
        return;
    g.addTransform (juce::AffineTransform::translation (0.0f, (float) -getY()));
    const auto layout = rowLayout();
    const float colW = grid->columnWidth;
    const float left = gridLeft();
    if (grid->stepCount <= 0 || ! std::isfinite (colW) || colW <= 0.0f || ! layout.valid || layout.voices.empty())
        return;

    const float R = layout.rowHeight;
    const float top = layout.top;
    const float bottom = layout.compact ? top + R : top + layout.height;
    const int columns = grid->pageCount >= 2 ? grid->pageSize : grid->stepCount;
    const float gridWidth = (float) columns * colW;
    const int n = (int) layout.voices.size();
    const float labelX = labelLeft();
    const bool partMuted = engine.rhythmMuteValue != nullptr && engine.rhythmMuteValue->load() >= 0.5f;
    const int current = currentVoice();
    const bool playing = sequencerTransportRunning (engine) && rhythmPlayingStep (engine, grid->stepCount) >= 0;
    // The label column is laid out once per paint, and drawn only when the clip reaches it (a
    // playing column's repaint does not).
    const auto clipArea = g.getClipBounds().toFloat();
    const bool drawLabels = left - labelX > 8.0f && clipArea.getX() < left && clipArea.getRight() > labelX;
    const auto label = drawLabels ? rowLabelLayout (R) : LabelLayout {};

    for (int i = 0; i < n; ++i)
    {
        const int v = layout.voices[(size_t) i];
        const float y = top + (float) (n - 1 - i) * R;
        const juce::Rectangle<float> rowArea (left, y, gridWidth, R);
        g.setColour (juce::Colour ((v & 1) != 0 ? oddRow : evenRow));
        g.fillRect (rowArea);
        if (auto* live = liveVoice (engine, v); live != nullptr && ! partMuted)
        {
            if (live->muted.load() != 0)
                g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
            else if (live->deviceOwned.load() != 0)
                g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
            if (live->muted.load() != 0 || live->deviceOwned.load() != 0)
                g.fillRect (rowArea);
        }
        if (v == current && ! layout.compact)
        {
            g.setColour (juce::Colour (selectedRow));
            g.fillRect (labelX, y, left - labelX + gridWidth, R);
        }
        g.setColour (juce::Colours::black.brighter (0.06f));
        g.fillRect (left, std::floor (y), gridWidth, 1.0f);
        if (drawLabels)
            paintLabel (g, label, v, y, R, v == current, layout.compact);
    }

    const int lines = std::max (1, grid->pageCount >= 2 ? grid->pageSize : grid->visibleStepCount);
    for (int j = 0; j <= lines; ++j)
    {
        g.setColour (grid->firstVisible + j > grid->stepCount ? juce::Colours::black.withAlpha ((juce::uint8) 0x59)
                                                               : juce::Colours::black);
        if (bottom > top)
            g.fillRect (std::floor (left + (float) j * colW), top, 1.0f, bottom - top);
    }
    stepsPanel.drawBeatLines (g, grid->stepCount, left, colW, top, bottom, 0.35f, 0.2f);

    for (int i = 0; i < n; ++i)
        paintLength (g, layout.voices[(size_t) i], top + (float) (n - 1 - i) * R, R, playing);

    // Which hits fail their condition in this pass, each voice with the row below it as its
    // neighbour; stopped, the previews are cleared.
    for (int i = 0; i < n; ++i)
    {
        const int v = layout.voices[(size_t) i];
        const auto* live = liveVoice (engine, v);
        const int own = live != nullptr ? live->ownStepCount.load() : 0;
        const int length = std::max (1, own > 0 ? std::min (own, grid->stepCount) : grid->stepCount);
        engine.refreshRhythmTrigPreview (v, length, i == 0 ? -1 : layout.voices[(size_t) i - 1]);
    }

    // The lanes' answers for this pass, kept from the last paint while the record and pass hold.
    firings.follow (engine.messageThreadLaneContext_());

    // The hits: every column of the page once a tail has wrapped, else the columns of the clip
    // widened by the widest tail seen, so a tail from a column left of the clip is drawn again.
    const auto& clip = clipArea;
    const auto columnsToDraw = tailWraps ? StepRange { grid->firstVisible, std::max (grid->firstVisible + grid->visibleStepCount, grid->firstVisible) }
                                         : visibleStepRange (tailOverhang, clip.getX(), clip.getRight());
    for (int i = 0; i < n; ++i)
    {
        const float y = top + (float) (n - 1 - i) * R;
        if (y > clip.getBottom() + 4.0f || y + R < clip.getY() - 4.0f)
            continue;
        paintCells (g, layout.voices[(size_t) i], y, R, playing, columnsToDraw);
    }

    // Where a picked-up row would land.
    if (reorderVoice >= 0 && reorderMoved && reorderTarget >= 0 && reorderTarget < n)
    {
        g.setColour (juce::Colour (amber).withAlpha ((juce::uint8) 0xd9));
        g.drawRect (juce::Rectangle<float> (labelX, top + (float) (n - 1 - reorderTarget) * R, left - labelX + gridWidth, R), 2.0f);
    }
}

RhythmPanel::LabelLayout RhythmPanel::rowLabelLayout (float R)
{
    const float labelX = labelLeft();
    const float width = gridLeft() - labelX;
    const float unit = grid->laneRowScale * grid->rowHeight;
    if (width <= 0.0f)
        return labelLayout (R, unit, labelX, width, -1.0f);
    // The name's reserve is the widest of the names' shortest forms, so that every name can
    // still be read in some form.
    const float h = unit > 0.0f ? std::min (unit, R) : R;
    const auto font = StepsPanel::laneLabelFont (h);
    float widest = 0.0f;
    for (auto v : visibleVoices())
    {
        const auto name = rhythmVoiceDisplayName (engine, v);
        const auto ladder = Gui::abbreviationLadder (name);
        widest = std::max (widest, ostrel::textWidth (font, ladder.isEmpty() ? name : ladder[ladder.size() - 1]));
    }
    return labelLayout (R, unit, labelX, width, widest + 3.0f);
}

juce::String RhythmPanel::distinctVoiceLabel (ostrel::AbbreviationCache& cache, const juce::Font& font,
                                              const juce::StringArray& names, int index, float room)
{
    const auto name = names[index];
    const auto shown = ostrel::abbreviateToWidthCached (cache, font, name, room, ostrel::wordByWord);
    if (shown == name)
        return shown;
    juce::StringArray others;
    for (int i = 0; i < names.size(); ++i)
        if (i != index && names[i] != name)
            others.add (ostrel::abbreviateToWidthCached (cache, font, names[i], room, ostrel::wordByWord));
    if (! others.contains (shown))
        return shown;
    // Two buttons reading alike would not say which voice is which; a longer form is squeezed
    // into the box when it is drawn.
    const auto ladder = ostrel::abbreviationLadder (name, ostrel::wordByWord);
    for (int rung = ladder.indexOf (shown); --rung >= 0;)
        if (! others.contains (ladder[rung]))
            return ladder[rung];
    return name;
}

void RhythmPanel::drawDieFace (juce::Graphics& g, const juce::Drawable* face, juce::Colour tint, juce::Rectangle<float> box)
{
    if (box.isEmpty())
        return;
    if (auto die = tinted (face, tint, contrastShade (tint)))
        die->drawWithin (g, box, juce::RectanglePlacement::centred, 1.0f);
}

void RhythmPanel::paintLabel (juce::Graphics& g, const LabelLayout& label, int voice, float y, float R, bool current,
                              bool compact)
{
    const float labelX = labelLeft();
    const float unit = grid->laneRowScale * grid->rowHeight;
    const float I = label.iconSize, S = label.slotWidth;

    const auto rhythm = engine.rhythmTree();
    const auto seed = rhythm.isValid() ? (std::uint64_t) RhythmTree::voiceGenSeed (rhythm, voice) : 0u;
    const auto instrument = engine.rhythmVoiceInstrument (voice);
    const bool trained = engine.trainedModelCovers (instrument);
    auto* live = liveVoice (engine, voice);
    const int pattern = grid->stepCount;
    const int own = live != nullptr ? live->ownStepCount.load() : 0;
    const int hitsEnd = std::min (own > 0 ? std::min (own, pattern) : pattern, rhythmStepTable);
    bool hasHits = false;
    for (int s = 0; live != nullptr && s < hitsEnd && ! hasHits; ++s)
        hasHits = live->steps[(size_t) s].trig.load() != 0;
    const bool muted = live != nullptr && live->muted.load() != 0;
    const int frozen = live != nullptr ? live->frozen.load() : 0;

    const juce::Colour voiceColour = instrument == "MONO" ? juce::Colour (monoColour)
                                     : instrument == "POLY" ? juce::Colour (polyColour)
                                     : frozen >= 1 && frozen <= 3 ? hueColour (RhythmTree::instrumentHue (instrument))
                                                                  : hueColour (engine.rhythmVoiceHue (voice));
    const auto faded = [] (juce::Colour c, bool on) { return on ? c : c.withAlpha ((juce::uint8) 0x40); };
    const auto dieTint = faded (voiceColour, trained);
    const auto continueTint = faded (juce::Colour (lightGrey), trained);
    const auto hitTint = faded (juce::Colour (lightGrey), hasHits);
    const auto soundTint = faded (juce::Colours::white, hasHits);

    const float pad = std::min (0.15f * I, 3.0f);
    const float dieSide = std::max (0.0f, I - 2.0f * pad);
    drawDieFace (g, dieFaces[(size_t) (seed % 6)].get(), dieTint, { labelX + pad, y + (R - I) / 2.0f + pad, dieSide, dieSide });

    const auto slotBox = [&] (int k, float scale) {
        const float w = std::max (0.0f, 1.5f * S - 6.0f) * scale, hh = std::max (0.0f, R - 6.0f) * scale;
        return juce::Rectangle<float> (w, hh).withCentre ({ labelX + I + ((float) k - 0.5f) * S, y + R / 2.0f });
    };
    drawIcon (g, continueIcon.get(), continueTint, slotBox (1, 2.0f / 3.0f));
    drawIcon (g, mutateIcon.get(), hitTint, slotBox (2, 2.0f / 3.0f));
    if (muted)
    {
        const float B = std::min (0.86f * S, 0.72f * R);
        const juce::Rectangle<float> box (labelX + I + 2.0f * S + 0.07f * S, y + (R - B) / 2.0f, 0.86f * S, B);
        if (! box.isEmpty())
        {
            g.setColour (soundTint);
            g.fillRoundedRectangle (box, 2.0f);
            drawIcon (g, muteIcon.get(), juce::Colours::black, box.reduced (0.14f * B));
        }
    }
    else
    {
        drawIcon (g, soundIcon.get(), soundTint, slotBox (3, 2.0f / 3.0f));
    }
    drawIcon (g, clearIcon.get(), hitTint, slotBox (4, 0.5f));

    // The name shortened word by word to its box; the hover shows the full name of one drawn
    // shortened. A row with no room for its name keeps no stale spot either.
    labelSpots.clearKey (voice);
    const auto nameBox = juce::Rectangle<float> (label.nameX, y, label.nameWidth, R).toNearestInt();
    const int room = std::max (0, nameBox.getWidth() - 3);
    if (room <= 0 || nameBox.getHeight() <= 0)
        return;
    const float nameHeight = unit > 0.0f && unit < R ? unit : R;
    const auto font = StepsPanel::laneLabelFont (nameHeight);
    juce::StringArray names;
    int index = -1;
    for (const auto v : visibleVoices())
    {
        index = v == voice ? names.size() : index;
        names.add (rhythmVoiceDisplayName (engine, v));
    }
    if (index < 0)
    {
        index = names.size();
        names.add (rhythmVoiceDisplayName (engine, voice));
    }
    const auto& name = names[index];
    const auto shown = distinctVoiceLabel (labelCache, font, names, index, (float) room);
    g.setFont (font);
    g.setColour (current && ! compact ? juce::Colours::white : hueColour (engine.rhythmVoiceHue (voice)));
    ostrel::drawFittedText (g, shown, nameBox.withTrimmedRight (3), juce::Justification::centredRight);
    if (shown != name)
        labelSpots.add (nameBox, name, voice);
}

void RhythmPanel::paintLength (juce::Graphics& g, int voice, float y, float R, bool playing)
{
    auto* live = liveVoice (engine, voice);
    if (live == nullptr)
        return;
    const auto context = engine.messageThreadLaneContext_();
    const int W = std::max (1, ostrel::rhythmVoiceStepWindow (context, voice));
    const float colW = grid->columnWidth;
    const float left = gridLeft();
    const int first = grid->firstVisible;
    const int shown = std::max (0, grid->visibleStepCount);
    const int P = grid->stepCount;
    const int columns = grid->pageCount >= 2 ? grid->pageSize : grid->stepCount;

    // The voice's own length: the columns past it darkened, its end marked in amber.
    const int L = voice == lengthVoice ? (lengthSteps > 0 ? std::min (lengthSteps, P) : 1) : W;
    const int shadeFrom = std::max (L, first);
    if (first + columns > shadeFrom)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
        g.fillRect (left + (float) (shadeFrom - first) * colW, y, (float) (first + columns - shadeFrom) * colW, R);
    }
    if ((voice == lengthVoice || live->ownStepCount.load() > 0) && first <= L && L <= first + shown)
    {
        const bool dragging = voice == lengthVoice;
        g.setColour (dragging ? juce::Colour (amber).brighter (0.4f) : juce::Colour (amber));
        g.fillRect (left + (float) (L - first) * colW - 1.0f, y, dragging ? 3.0f : 2.0f, R);
    }
    // The playing column wraps at the voice's own length, counted from the part's running step
    // (not from a step already wrapped at the table's 128, which a length of 12 does not divide).
    if (playing)
    {
        const int cell = rhythmPlayingStep (engine, L);
        if (cell >= first && cell < first + shown)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
            g.fillRect (left + (float) (cell - first) * colW, y, colW, R);
        }
    }
}

RhythmPanel::StepRange RhythmPanel::visibleStepRangeFor (int firstStep, int visibleSteps, float left, float columnWidth,
                                                         int overhang, float clipLeft, float clipRight) noexcept
{
    const float d = std::max (columnWidth, 1.0f);
    const int raw = firstStep + (int) std::floor ((clipLeft - left) / d) - std::max (overhang, 0);
    StepRange range;
    range.first = std::max (firstStep, raw);
    const int last = std::max (raw, firstStep + (int) std::floor ((std::max (clipRight - 1.0f, clipLeft) - left) / d) + 1);
    const int pageEnd = visibleSteps > 0 ? firstStep + visibleSteps : firstStep;
    range.end = std::max (range.first, std::min (pageEnd, last));
    return range;
}

RhythmPanel::StepRange RhythmPanel::visibleStepRange (int overhang, float clipLeft, float clipRight) const noexcept
{
    if (grid == nullptr || ! grid->valid)
        return {};
    return visibleStepRangeFor (grid->firstVisible, grid->visibleStepCount, gridLeft(), grid->columnWidth, overhang,
                                clipLeft, clipRight);
}

RhythmPanel::HitShape RhythmPanel::hitShape (float x0, float y, float R, float colW, float patternRight, Tail tail,
                                             int length, bool ratchet) noexcept
{
    HitShape shape;
    const float tailW = tail.cut >= 0 ? (float) tail.columns * colW : length > 0 ? (float) length * colW / 100.0f : colW;
    shape.overhang = std::max ((int) std::ceil (tailW / colW - 0.001f) - 1, tail.columns);
    shape.width = std::min (tailW, patternRight - x0) - 8.0f;
    shape.height = R - 8.0f;
    const float h = std::max (shape.height, 0.0f);
    if (ratchet)
    {
        // A narrow first strike, then the rest of the body.
        shape.split = true;
        shape.first = { x0 + 4.0f, y + 4.0f, std::max (colW / 8.0f - 4.0f, 0.0f), h };
        shape.second = { x0 + 4.0f + colW / 8.0f, y + 4.0f, std::max (0.0f, shape.width - colW / 8.0f), h };
    }
    else
    {
        shape.first = { x0 + 4.0f, y + 4.0f, std::max (shape.width, 0.0f), h };
    }
    return shape;
}

void RhythmPanel::paintCells (juce::Graphics& g, int voice, float y, float R, bool playing, StepRange columns)
{
    auto* live = liveVoice (engine, voice);
    if (live == nullptr || columns.first >= columns.end)
        return;
    const auto context = engine.messageThreadLaneContext_();
    int offset = 0;
    const int W = std::max (1, ostrel::rhythmVoiceStepWindow (context, voice, &offset));
    const float colW = grid->columnWidth;
    const float left = gridLeft();
    const int firstStep = grid->firstVisible;
    const int P = grid->stepCount;
    const float patternRight = left + (float) (P - firstStep) * colW;
    const bool running = sequencerTransportRunning (engine);
    // The step of the part's running position in the voice's window, as the playing column has it.
    const int playAt = playing ? rhythmPlayingStep (engine, W) : -1;

    const auto rhythm = engine.rhythmTree();
    const bool ownVoice = voice <= 20;
    const int lo = rhythm.isValid() && ownVoice ? RhythmTree::voiceVelocityLow (rhythm, voice) : engine.rhythmVoiceVelocityLow (voice);
    const int hi = rhythm.isValid() && ownVoice ? RhythmTree::voiceVelocityHigh (rhythm, voice) : engine.rhythmVoiceVelocityHigh (voice);
    const float alphaLow = (float) lo / 127.0f > 1.0f ? 0.75f : 0.25f + 0.5f * (float) lo / 127.0f;
    const float alphaHigh = (float) hi / 127.0f > 1.0f ? 1.0f : 0.75f + 0.25f * (float) hi / 127.0f;
    const int baseAccent = std::max (engine.baseAccent.load(), 1);
    const int frozen = live->frozen.load();

    // A frozen chord voice's range of notes, for its mini roll: read once per row.
    int lowest = 127, highest = 0;
    if (frozen == 3)
        for (int s = 0; s < std::min (P, rhythmStepTable); ++s)
        {
            const auto& cell = live->steps[(size_t) s];
            const int note = cell.note.load();
            if (note < 0)
                continue;
            lowest = std::min (lowest, note);
            highest = std::max (highest, note);
            const auto intervals = RhythmTree::unpackIntervals (cell.intervals.load());
            for (int i = 0; i < intervals.count; ++i)
            {
                lowest = std::min (lowest, note + intervals.values[(size_t) i]);
                highest = std::max (highest, note + intervals.values[(size_t) i]);
            }
        }
    const int span = frozen == 3 && highest - lowest >= 2 ? highest - lowest : 1;

    // Per-step hues and the step nodes (for their chord names), read once per row.
    std::array<int, rhythmStepTable> hues;
    std::array<juce::ValueTree, rhythmStepTable> stepNodes;
    hues.fill (-1);
    {
        int k = 0;
        // Identifiers made once: one made from text on each of 128 steps of 21 rows took a
        // lock and a string-pool search each, most of a playing column's repaint.
        const auto pattern = RhythmTree::findVoice (rhythm, voice).getChildWithName (RhythmTree::ids::pattern);
        for (int c = 0; c < pattern.getNumChildren() && k < rhythmStepTable; ++c)
        {
            const auto step = pattern.getChild (c);
            if (! step.hasType (RhythmTree::ids::step))
                continue;
            if (const auto* hue = step.getPropertyPointer (RhythmTree::ids::hue))
                hues[(size_t) k] = (((int) *hue % 360) + 360) % 360;
            stepNodes[(size_t) k] = step;
            ++k;
        }
    }
    const int voiceHue = engine.rhythmVoiceHue (voice);

    const float h = R - 8.0f;
    const float textBand = std::min (std::max (R - 16.0f, 0.0f), 12.0f);
    const float rollHeight = std::max (R - 16.0f, 0.0f) - textBand;
    const float barHeight = rollHeight / (float) span >= 2.0f ? 2.0f : 1.0f;

    // Kinds in this pass, worked out once per record and pass: a tail looks ahead along the window.
    const auto kindAt = [&] (int s) { return firings.kind (voice, s); };

    // The preview holds this pass only while the audio plays; stopped, it says nothing.
    const bool audioPlaying = engine.playing.load();
    const auto clipBounds = g.getClipBounds().toFloat();
    const float clipLeft = clipBounds.getX(), clipRight = clipBounds.getRight();
    const auto& trigs = engine.trigConditions.voices[(size_t) voice];
    for (int s = columns.first; s < columns.end; ++s)
    {
        const int a = ((offset + s) % rhythmStepTable + rhythmStepTable) % rhythmStepTable;
        const auto& cell = live->steps[(size_t) a];
        const bool trig = cell.trig.load() != 0;
        bool unaccented = true, skippedInPass = false;
        float k = 1.0f;
        if (s < W)
        {
            const int kind = kindAt (s);
            if (kind == 0)
                continue;
            const int m = std::min (W, rhythmStepTable);
            skippedInPass = audioPlaying && ownVoice && trigs.preview.isSet (((s % m) + m) % m);
            unaccented = kind == 1;
        }
        else if (ownVoice && trig)
            k = 0.18f; // parked past the voice's window by the steps macro
        else
            continue;
        const bool inWindow = s < W;
        const bool isPlay = inWindow && playing && running && s == playAt;
        const bool accent = inWindow && P > 0 && firings.fires (voice, 1, s);
        const bool ratchet = inWindow && P > 0 && firings.fires (voice, 2, s);
        const bool humanise = inWindow && P > 0 && firings.fires (voice, 3, s);
        const bool stored = ownVoice && trig;
        const int note = cell.note.load();
        const int len = cell.length.load();

        // Colours: the body c, its fill sh and the marks' hl.
        const auto hue = hues[(size_t) a] >= 0 ? hueColour (hues[(size_t) a]) : hueColour (voiceHue);
        const int vel = cell.velocity.load() > 0 ? cell.velocity.load() : unaccented ? lo : hi;
        const int velPct = std::clamp (vel * 100 / baseAccent, 0, 100);
        juce::Colour c;
        if (skippedInPass)
            c = juce::Colour (skippedGrey);
        else if (isPlay)
            c = juce::Colours::white;
        else if (note >= 0)
            c = unaccented ? hue.withAlpha (std::min (1.0f, (float) velPct / 150.0f + 0.55f)) : hue;
        else
            c = hue.withAlpha (unaccented ? alphaLow : alphaHigh);
        const auto unbrightened = c;
        juce::Colour sh;
        if (frozen == 3 && note >= 0)
        {
            sh = c;
            c = c.brighter (0.4f);
        }
        else
            sh = isPlay ? juce::Colours::white
                        : juce::Colour ((juce::uint8) (c.getRed() / 2), (juce::uint8) (c.getGreen() / 2),
                                        (juce::uint8) (c.getBlue() / 2), c.getAlpha());
        const auto hl = skippedInPass || isPlay || note < 0 ? c.brighter (0.6f)
                                                            : unbrightened.interpolatedWith (juce::Colours::white, 0.5f);
        const auto faded = [k] (juce::Colour colour) { return colour.withMultipliedAlpha (k); };

        // A long note's tail reaches to the next hit of the window, which cuts it.
        const auto tail = inWindow ? noteTail (s, len, W, kindAt) : Tail {};
        const float x0 = left + (float) (s - firstStep) * colW;
        const auto shape = hitShape (x0, y, R, colW, patternRight, tail, len, ratchet);
        tailOverhang = std::max (tailOverhang, shape.overhang);
        if (tail.cut >= 0 && tail.cut < s)
            tailWraps = true;

        // A hit that draws nothing inside the clip is passed over: once a tail has wrapped, a
        // playing column's repaint walks the whole page, and a hit reaches at most from its cut
        // mark to its body's end (with a few pixels of line width and badge either side).
        {
            const float cutX = tail.cut >= 0 ? left + (float) (tail.cut - firstStep) * colW : x0;
            const float from = std::min (x0, cutX) - 8.0f;
            const float to = std::max ({ x0 + colW, x0 + 4.0f + shape.width, cutX }) + 8.0f;
            if (to < clipLeft || from > clipRight)
                continue;
        }

        // Body.
        const juce::Rectangle<float> parts[] { shape.first, shape.second };
        const int partCount = shape.split ? 2 : 1;
        for (int p = 0; p < partCount; ++p)
        {
            const auto& r = parts[p];
            if (! (r.getWidth() > 0.0f && r.getHeight() > 0.0f))
                continue;
            if (stored)
            {
                g.setColour (faded (sh));
                g.fillRoundedRectangle (r, 2.0f);
            }
            g.setColour (faded (c));
            g.drawRoundedRectangle (r, 2.0f, 2.1f);
            if (stored)
                paintCellGloss (g, sh, r.getPosition(), { r.getWidth(), r.getHeight() }, k);
        }
        if (! (shape.first.getWidth() > 0.0f && shape.first.getHeight() > 0.0f))
        {
            // Too short or too low for a body: a stroke, so that no hit goes unseen.
            g.setColour (faded (c));
            g.drawLine (x0 + 4.0f, y + 4.0f, x0 + 4.0f, y + 4.0f + std::max (h, 1.0f), 2.0f);
        }

        // Text.
        const float w = shape.width;
        if (h > 5.0f)
        {
            const auto intervals = RhythmTree::unpackIntervals (note >= 0 ? cell.intervals.load() : 0);
            juce::String text;
            if (note >= 0 && intervals.count == 0)
                text = juce::MidiMessage::getMidiNoteName (note, true, true, 3);
            else if (note >= 0)
            {
                text = stepNodes[(size_t) a].isValid() ? stepNodes[(size_t) a][RhythmTree::ids::chord].toString().trim() : juce::String();
                if (text.isEmpty())
                    text = RhythmTree::chordLabel ((unsigned int) note, intervals, &InputChordChip::chordNameForNotes);
            }
            else
                text = rhythmVoiceDisplayName (engine, voice);

            if (frozen == 3 && note >= 0 && w > 0.0f && rollHeight >= 4.0f)
            {
                // A frozen chord voice: its tones as bars over the voice's range, its name above.
                const float barLeft = x0 + 8.0f, barRight = x0 + w;
                if (barRight > barLeft)
                {
                    const auto bar = isPlay ? juce::Colours::white
                                            : juce::Colour ((juce::uint8) (hue.getRed() * 5 / 9), (juce::uint8) (hue.getGreen() * 5 / 9),
                                                            (juce::uint8) (hue.getBlue() * 5 / 9), hue.getAlpha());
                    g.setColour (faded (bar));
                    for (int i = -1; i < intervals.count; ++i)
                    {
                        const int n = note + (i < 0 ? 0 : intervals.values[(size_t) i]);
                        const int d = std::clamp (n - lowest, 0, span);
                        const float barTop = std::round (y + 8.0f + std::max (R - 16.0f, 0.0f)
                                                         - (float) d / (float) span * rollHeight - barHeight / 2.0f);
                        g.fillRect (barLeft, barTop, barRight - barLeft, barHeight);
                    }
                }
                g.setColour (faded (juce::Colours::white));
                g.setFont (juce::Font (11.0f, juce::Font::bold));
                const juce::Rectangle<float> box (x0 + 8.0f, y + 6.0f, std::max (w - 8.0f, 0.0f),
                                                  std::min (std::max (R - 12.0f, 0.0f), 12.0f));
                if (intervals.count == 0)
                    drawTextShrunkToFit (g, text, juce::Justification::topLeft, box.getX(), box.getY(), box.getWidth(),
                                         box.getHeight(), 11.0f);
                else
                    drawTextAbbreviated (g, text, box.toNearestInt(), juce::Justification::topLeft);
            }
            else
            {
                g.setColour (faded (isPlay ? juce::Colour (lightGrey) : c.brighter (0.8f)));
                const juce::Rectangle<float> box (x0 + 7.0f, y + 4.0f, std::max (w - 6.0f, 0.0f), h);
                if (note >= 0 && intervals.count == 0)
                {
                    g.setFont (juce::Font (16.0f));
                    drawTextShrunkToFit (g, text, juce::Justification::centred, box.getX(), box.getY(), box.getWidth(),
                                         box.getHeight(), 16.0f);
                }
                else
                {
                    g.setFont (juce::Font (std::min (16.0f, h)));
                    drawTextAbbreviated (g, text, box.toNearestInt(), juce::Justification::centred);
                }
            }
        }

        // Marks: accent, micro timing, humanise and the cut.
        const auto mark = isPlay ? juce::Colours::white : hl;
        if (accent)
        {
            g.setColour (mark);
            for (int p = 0; p < partCount; ++p)
                if (parts[p].getWidth() > 0.0f && parts[p].getHeight() > 0.0f)
                    g.drawLine (parts[p].getX(), y, parts[p].getRight(), y, 3.0f);
        }
        if (const int micro = cell.micro.load(); micro != 0)
            drawMicroTimingMark (g, micro, faded (mark).getARGB(),
                                 { x0 + 4.0f, y + 4.0f, shape.first.getWidth(), h });
        if (humanise)
        {
            g.setColour (mark);
            g.drawLine (x0, y + 4.0f, x0, y + 4.0f + h, 3.0f);
        }
        if (tail.cut >= 0)
        {
            g.setColour (running && playing && tail.cut == playAt ? juce::Colours::white : hl);
            const float cx = left + (float) (tail.cut - firstStep) * colW;
            g.drawLine (cx, y + 4.0f, cx, y + 4.0f + h, 3.0f);
        }

        // The condition's badge: white while it lets the hit play in the running pass.
        if (shape.first.getWidth() > 0.0f && shape.first.getHeight() > 0.0f)
        {
            const int prob = cell.probability.load(), cnd = cell.condition.load();
            const int ratA = cell.ratioA.load(), ratB = cell.ratioB.load();
            const bool conditional = prob < 100 || cnd != 0 || ratB >= 2;
            const auto badge = conditional && ! skippedInPass && running ? juce::Colours::white
                               : isPlay                                  ? juce::Colour (lightGrey)
                                                                         : c.brighter (0.8f);
            drawConditionBadge (g, prob, cnd, ratA, ratB, cell.ratioInverted.load() != 0,
                                { x0 + 4.0f, y + 4.0f, w, h }, faded (badge).getARGB());
        }
    }
}

//==============================================================================
int RhythmPanel::hitAtOrBefore (int voice, int b)
{
    if (voice < 0 || voice >= ostrel::rhythmVoiceCount || b < 0)
        return -1;
    const auto context = engine.messageThreadLaneContext_();
    int e = 0;
    const int g = std::max (1, ostrel::rhythmVoiceStepWindow (context, voice, &e));
    const auto owns = [&] (int position) {
        return (position < g && ostrel::rhythmStepKindInPass (context, voice, position) != 0)
               || engine.rhythmStepFlag (voice, "trigger", e + position);
    };
    if (e + b < rhythmStepTable && owns (b))
        return std::clamp (e + b, 0, rhythmStepTable - 1);
    for (int i = b - 1, looked = 0; i >= 0 && looked < rhythmStepTable - 1; --i, ++looked)
        if (e + i <= rhythmStepTable - 1 && owns (i))
            return std::clamp (e + i, 0, rhythmStepTable - 1);
    return -1;
}

std::vector<RhythmPanel::StepSpan> RhythmPanel::mergeStepSpans (const std::vector<StepSpan>& spans)
{
    std::vector<StepSpan> merged;
    for (const auto& span : spans)
    {
        auto same = std::find_if (merged.begin(), merged.end(),
                                  [&] (const StepSpan& m) { return m.first == span.first && m.last == span.last; });
        if (same == merged.end())
        {
            merged.push_back (span);
            continue;
        }
        same->top = std::min (same->top, span.top);
        same->bottom = std::max ({ same->bottom, span.bottom, same->top });
    }
    return merged;
}

void RhythmPanel::addVoicePrimaryItems (juce::PopupMenu& m, int voice)
{
    namespace menu = ostrel::menu;
    namespace marks = ostrel::menu::markIds;
    const auto name = rhythmVoiceDisplayName (engine, voice);
    juce::Component::SafePointer<RhythmPanel> panel (this);
    // Each action runs only while the panel lives, on the voice made current first.
    const auto guarded = [panel, voice] (std::function<void (RhythmPanel&)> action) {
        return [panel, voice, action] {
            if (panel == nullptr)
                return;
            panel->stepsPanel.setCurrentRhythmVoice (voice);
            action (*panel);
            panel->repaint();
        };
    };
    auto* live = liveVoice (engine, voice);
    const bool muted = live != nullptr && live->muted.load() != 0;

    menu::addAction (m, "Select " + name, marks::select, guarded ([] (RhythmPanel&) {}));
    menu::addAction (m, "Regenerate " + name, marks::dice, guarded ([voice] (RhythmPanel& p) { p.engine.regenerateRhythmVoice (voice, false); }));
    menu::addAction (m, "Continue " + name + " groove", marks::dice, guarded ([voice] (RhythmPanel& p) { p.engine.regenerateRhythmVoice (voice, true); }));
    menu::addAction (m, "Mutate " + name, marks::mutate, guarded ([voice] (RhythmPanel& p) { p.engine.mutateRhythmVoice (voice, false); }));
    menu::addAction (m, (muted ? "Unmute " : "Mute ") + name, marks::hide, guarded ([voice] (RhythmPanel& p) {
                         // The flag is read again when chosen: the menu may have stood open a while.
                         if (auto* v = liveVoice (p.engine, voice))
                             p.engine.setRhythmLaneMuted (voice, v->muted.load() == 0);
                     }));
    menu::addAction (m, "Clear " + name, marks::clear, guarded ([voice] (RhythmPanel& p) { p.engine.clearRhythmVoice (voice); }));
}

juce::PopupMenu RhythmPanel::buildVoiceMenu (int voice)
{
    namespace menu = ostrel::menu;
    namespace marks = ostrel::menu::markIds;
    juce::Component::SafePointer<RhythmPanel> panel (this);
    juce::PopupMenu m;
    addVoicePrimaryItems (m, voice);
    m.addSeparator();

    menu::addSubMenu (m, "Colour", buildColourMenu (voice, [panel] {
                          if (panel != nullptr)
                              panel->repaint();
                      }),
                      marks::colour);
    m.addSeparator();

    buildSpiceMenu (m, true);
    addVoicePasteItems (m, voice);
    m.addSeparator();

    juce::PopupMenu melodic;
    const char* const sides[] { "Phrase A", "Phrase B", "Phrase A + B" };
    for (int side = 0; side < 3; ++side)
        melodic.addItem (sides[side], [panel, voice, side] {
            if (panel != nullptr)
                freezeMelodicIntoVoice (panel->engine, voice, side);
        });
    menu::addSubMenu (m, "Freeze melodic here", melodic, marks::freeze);
    menu::addAction (m, "Freeze chord here", marks::freeze, [panel, voice] {
        if (panel != nullptr)
            freezeChordIntoVoice (panel->engine, voice);
    });
    m.addSeparator();

    juce::PopupMenu micro;
    const auto timing = [panel] (std::function<void (RhythmPanel&)> action) {
        return [panel, action] {
            if (panel == nullptr)
                return;
            action (*panel);
            panel->repaint();
        };
    };
    menu::addAction (micro, "Freeze swing into micro (all voices)", marks::freeze,
                     timing ([] (RhythmPanel& p) { RhythmSwing::freezeSwingIntoMicro (p.engine); }));
    menu::addAction (micro, "Thaw micro back to swing (all voices)", marks::restore,
                     timing ([] (RhythmPanel& p) { RhythmSwing::thawMicroIntoSwing (p.engine); }));
    micro.addSeparator();
    menu::addAction (micro, "Straighten this voice", marks::straighten,
                     timing ([voice] (RhythmPanel& p) { RhythmSwing::straightenVoice (p.engine, voice); }));
    menu::addSubMenu (m, "Micro timing", micro, marks::microTiming);
    return m;
}

juce::PopupMenu RhythmPanel::buildColourMenu (int voice, std::function<void()> after)
{
    juce::Component::SafePointer<RhythmPanel> panel (this);
    const auto rhythm = engine.rhythmTree();
    const bool own = rhythm.isValid() && RhythmTree::voiceHue (rhythm, voice) >= 0;
    return buildHueMenu (engine, "Family", engine.rhythmVoiceHue (voice), own,
                         [panel, voice] (int hue, juce::String* message) {
                             return panel != nullptr && panel->engine.setRhythmVoiceHue (voice, hue, message, true);
                         },
                         std::move (after));
}

void RhythmPanel::addVoicePasteItems (juce::PopupMenu& m, int voice)
{
    namespace marks = ostrel::menu::markIds;
    auto voicePaste = PasteSpecial::voiceMenu (engine, *this, voice);
    juce::PopupMenu lanePaste;
    for (const auto* lane : RhythmTree::voiceLaneNames)
    {
        const juce::String laneName (lane);
        auto sub = PasteSpecial::rhythmLaneMenu (engine, *this, voice, laneName);
        if (PasteSpecial::countRealItems (sub) > 0)
            ostrel::menu::addSubMenu (lanePaste, laneName.substring (0, 1).toUpperCase() + laneName.substring (1) + " lane",
                                      std::move (sub), marks::paste);
    }

    const bool voices = PasteSpecial::countRealItems (voicePaste) > 0;
    const bool lanes = PasteSpecial::countRealItems (lanePaste) > 0;
    if (! voices && ! lanes)
        return;
    m.addSeparator();
    if (voices)
        ostrel::menu::addSubMenu (m, "Paste voice", std::move (voicePaste), marks::paste);
    if (lanes)
        ostrel::menu::addSubMenu (m, "Paste deviation lane", std::move (lanePaste), marks::paste);
}

bool sequencerTransportRunning (const OstrelEngine& engine)
{
    bool bondPlaying = false;
    std::int64_t position = -1;
    if (engine.followBondTransport (bondPlaying, position))
        return bondPlaying;
    return engine.running.load() && engine.playing.load();
}

juce::String laneKindCaption (const juce::String& kind)
{
    if (kind == "MONO")
        return "Mono part (one note per step)";
    if (kind == "POLY")
        return "Poly part (a chord per step)";
    return {};
}

bool runSpiceChoice (OstrelEngine& engine, int voice, int id)
{
    using Flavour = Utility::Trig::Flavour;
    const bool phrase = voice < 0;
    const auto spice = [&engine] (int v, bool few, Flavour flavour)
    {
        if (v < 0)
            engine.spiceMelodicPattern (few, flavour);
        else
            engine.spiceRhythmVoice (v, few, flavour);
    };

    if (id == 2304 || id == 2305)
        spice (voice, id == 2305, Flavour (0));
    else if (id >= 2320 && id <= 2324)
        spice (voice, false, Flavour (id - 2320));
    else if (id == 2306)
        engine.rerollMelodicTrigs();
    else if (id == 2307 && phrase)
        engine.clearMelodicConditions();
    else if (id == 2307)
        engine.clearRhythmVoiceConditions (voice);
    else if (id == 2308)
    {
        for (int v = 0; v < engine.rhythmVoiceCount(); ++v)
            engine.spiceRhythmVoice (v, false, Flavour (0));
        engine.spiceMelodicPattern (false, Flavour (0));
    }
    else if (id == 2309)
    {
        for (int v = 0; v < engine.rhythmVoiceCount(); ++v)
            engine.clearRhythmVoiceConditions (v);
        engine.clearMelodicConditions();
    }
    else
        return false;
    return true;
}

void RhythmPanel::voiceSpiceResult (int voice, int id)
{
    if (runSpiceChoice (engine, voice, id))
        repaint();
}

void RhythmPanel::showVoiceMenu (int voice, juce::Point<int> screenPoint)
{
    auto m = buildVoiceMenu (voice);
    addTutorialItem (m, *this, screenPoint);
    // Held weakly: a host may close the editor while the menu stands open.
    juce::Component::SafePointer<RhythmPanel> panel (this);
    ostrel::menu::show (m, ostrel::menu::optionsAt (screenPoint), ostrel::menu::Trigger::contextClick, [panel, voice] (int id)
    {
        if (panel != nullptr)
            panel->voiceSpiceResult (voice, id);
    });
}

void RhythmPanel::mouseDown (const juce::MouseEvent& e)
{
    if (grid == nullptr || ! grid->valid)
        return;
    const auto layout = rowLayout();
    if (! layout.valid || layout.voices.empty())
        return;
    const float x = (float) e.x, y = (float) (e.y + getY());
    const int n = (int) layout.voices.size();
    const float bandHeight = layout.compact ? layout.rowHeight : layout.height;
    const int r = (int) std::floor ((y - layout.top) / layout.rowHeight);
    const int idx = n - 1 - std::clamp (r, 0, n - 1);
    const int voice = std::clamp (layout.voices[(size_t) idx], 0, ostrel::rhythmVoiceCount - 1);

    if (e.mods.isPopupMenu())
    {
        const int c = (int) std::floor ((x - gridLeft()) / std::max (grid->columnWidth, 1.0f));
        if (c < 0)
            showVoiceMenu (voice, e.getScreenPosition());
        else if (c < grid->visibleStepCount && grid->firstVisible + c < grid->stepCount && y >= layout.top
                 && y < layout.top + layout.height)
            if (const int owner = hitAtOrBefore (voice, grid->firstVisible + c); owner >= 0)
                showStepMenu (voice, owner, e.getScreenPosition());
        return;
    }

    // A press right after a press on any lane of the grid is the second half of a double click.
    const int now = (int) juce::Time::getMillisecondCounter();
    if (stepsPanel.lastGridClickMs != 0 && now - stepsPanel.lastGridClickMs <= 100)
        return;
    dragPoint = { x, y };
    const float labelX = labelLeft();
    const auto whole = [] (float v) { return (float) juce::roundToInt (v); };

    if (x >= labelX && x < gridLeft() && y >= whole (layout.top)
        && y < whole (layout.top) + whole (bandHeight))
    {
        stepsPanel.lastGridClickMs = now;
        stepsPanel.setCurrentRhythmVoice (voice);
        const auto label = rowLabelLayout (layout.rowHeight);
        const float dx = x - labelX;
        auto* live = liveVoice (engine, voice);
        if (dx < label.iconSize)
            engine.regenerateRhythmVoice (voice, false);
        else if (dx < label.iconSize + label.slotWidth)
            engine.regenerateRhythmVoice (voice, true);
        else if (dx < label.iconSize + 2.0f * label.slotWidth)
            engine.mutateRhythmVoice (voice, e.mods.isShiftDown());
        else if (dx < label.iconSize + 3.0f * label.slotWidth)
            engine.setRhythmLaneMuted (voice, live == nullptr || live->muted.load() == 0);
        else if (dx < label.iconSize + 4.0f * label.slotWidth)
            engine.clearRhythmVoice (voice);
        else
        {
            // The fifth slot and the name pick the row up.
            reorderVoice = voice;
            reorderTarget = std::max (idx, 0);
            reorderMoved = false;
        }
        repaint();
        return;
    }

    if (! layout.compact)
        if (const int v = lengthHandleAt (dragPoint); v >= 0)
        {
            stepsPanel.lastGridClickMs = now;
            lengthVoice = v;
            lengthSteps = std::max (1, ostrel::rhythmVoiceStepWindow (engine.messageThreadLaneContext_(), v));
            lengthStarted = false;
            stepsPanel.setCurrentRhythmVoice (v);
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            repaint();
            return;
        }

    if (grid->visibleStepCount <= 0 || y < whole (layout.top) || y >= whole (layout.top) + whole (bandHeight))
        return;
    for (int s = grid->firstVisible; s < grid->firstVisible + grid->visibleStepCount; ++s)
    {
        const float cellLeft = whole (gridLeft() + (float) (s - grid->firstVisible) * grid->columnWidth);
        if (x < cellLeft || x >= cellLeft + whole (grid->columnWidth))
            continue;
        stepsPanel.lastGridClickMs = now;
        paintState = 5;
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        stepsPanel.setCurrentRhythmVoice (voice);
        // The column shows the stored step the steps macro's skipped start moves it to.
        int offset = 0;
        ostrel::rhythmVoiceStepWindow (engine.messageThreadLaneContext_(), voice, &offset);
        const int a = s + offset;
        // The toggle opens the stroke's one "rhythm-edit" undo step and every painted step joins
        // it; a step the pattern cannot hold opens none, so nothing may paint into whatever undo
        // step came before.
        paintVoice = engine.toggleRhythmStep (voice, a) ? voice : -1;
        paintValue = engine.rhythmStepKind (voice, a);
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        {
            juce::Image image (juce::Image::ARGB, 1, 1, true);
            container->startDragging ("rhythm-step", this, juce::ScaledImage (image, 1.0), false);
        }
        repaint();
        return;
    }
}

int RhythmPanel::lengthHandleAt (juce::Point<float> point)
{
    if (grid == nullptr || ! grid->valid)
        return -1;
    // While the steps amount (the user's or a macro's) moves the step count, lengths are not the
    // marker's to set.
    const auto context = engine.messageThreadLaneContext_();
    if (ostrel::effectiveStepsZoom (context) != 0)
        return -1;
    const auto b = rowLayout();
    const int rows = std::max (1, (int) b.voices.size());
    if (! b.valid || ! (grid->columnWidth > 0.0f) || grid->stepCount <= 0 || point.y < b.top || point.y >= b.top + b.height)
        return -1;
    const int r = (int) std::floor ((point.y - b.top) / b.rowHeight);
    const int idx = r < 0 ? rows - 1 : rows - 1 - std::min (r, rows - 1);
    const auto order = engine.rhythmLaneOrder();
    if (idx < 0 || order.isEmpty())
        return -1;
    const int voice = idx < order.size() ? order[idx] : idx;
    if (voice < 0 || voice > 20)
        return -1;
    const int L = std::max (1, ostrel::rhythmVoiceStepWindow (context, voice));
    if (L < grid->firstVisible || L > grid->firstVisible + grid->visibleStepCount)
        return -1;
    const float edge = gridLeft() + (float) (L - grid->firstVisible) * grid->columnWidth;
    return point.x >= edge - 4.0f && point.x <= edge + std::clamp (0.6f * grid->columnWidth, 10.0f, 16.0f) ? voice : -1;
}

void RhythmPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (grid == nullptr || ! grid->valid)
        return;
    const float x = (float) e.x, y = (float) (e.y + getY());
    if (lengthVoice >= 0)
    {
        const int N = grid->stepCount;
        if (! (grid->columnWidth > 0.0f) || N <= 0)
            return;
        const int c = std::clamp (juce::roundToInt ((x - gridLeft()) / grid->columnWidth) + grid->firstVisible, 1, N);
        if (c == lengthSteps)
            return;
        lengthSteps = c;
        // The pattern's own length is stored as 0; the first write names the drag's undo step and
        // the later ones join it.
        engine.setRhythmVoiceSteps (lengthVoice, c < N ? c : 0, ! lengthStarted);
        lengthStarted = true;
        engine.viewsDirty_.exchange (1);
        repaint();
        return;
    }
    if (reorderVoice >= 0)
    {
        if (! reorderMoved && juce::roundToInt (dragPoint.getDistanceFrom ({ x, y })) <= 2)
            return;
        reorderMoved = true;
        const auto b = rowLayout();
        const int rows = std::max (1, (int) b.voices.size());
        const int r = (int) std::floor ((y - b.top) / std::max (b.rowHeight, 1.0f));
        const int target = r < 0 ? rows - 1 : rows - 1 - std::min (r, rows - 1);
        if (target != reorderTarget)
        {
            reorderTarget = target;
            repaint();
        }
        return;
    }
}

void RhythmPanel::itemDragMove (const SourceDetails& details)
{
    if (grid == nullptr || ! grid->valid || paintState != 5)
        return;
    const float x = (float) details.localPosition.x;
    dragPoint = { x, (float) (details.localPosition.y + getY()) };
    if (paintVoice < 0 || ! (grid->columnWidth > 0.0f))
        return;
    const int c = (int) std::floor ((x - gridLeft()) / std::max (grid->columnWidth, 1.0f));
    if (c < 0 || c >= grid->visibleStepCount || grid->firstVisible + c < 0 || grid->firstVisible + c >= grid->stepCount)
        return;
    int offset = 0;
    ostrel::rhythmVoiceStepWindow (engine.messageThreadLaneContext_(), paintVoice, &offset);
    const int a = grid->firstVisible + c + offset;
    // Only a change is written, so a drag that passes a step twice adds nothing to its undo step.
    if (engine.rhythmStepFlag (paintVoice, "trigger", a) != (paintValue != 0))
    {
        engine.setRhythmStepTrig (paintVoice, a, paintValue != 0);
        repaint();
    }
}

void RhythmPanel::mouseUp (const juce::MouseEvent&)
{
    if (lengthVoice >= 0)
    {
        lengthVoice = -1;
        lengthSteps = 0;
        lengthStarted = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaint();
        return;
    }
    if (reorderVoice >= 0)
    {
        const int voice = reorderVoice, target = reorderTarget;
        const bool moved = reorderMoved;
        reorderVoice = reorderTarget = -1;
        reorderMoved = false;
        if (target >= 0 && moved)
            moveVoiceRow (voice, target);
        repaint();
        return;
    }
    // The stroke ends with the steps panel's drag; only a press whose drag never started (no
    // drag container above the panel) ends it here.
    if (paintState != 0)
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
            container == nullptr || ! container->isDragAndDropActive())
        {
            endPainting();
            setMouseCursor (juce::MouseCursor::NormalCursor);
            repaint();
        }
}

void RhythmPanel::moveVoiceRow (int voice, int target)
{
    const auto visible = engine.rhythmLaneOrder();
    const int from = visible.indexOf (voice);
    if (from < 0 || from == target || voice > 20 || visible.isEmpty())
        return;
    {
        const OstrelEngine::ScopedEditLocks locks (engine);
        auto rhythm = engine.ensureRhythmVoices();
        engine.undoManager.beginNamedTransaction ("rhythm-lane-reorder", {});
        auto ordered = RhythmTree::orderedVoices (rhythm);
        const int targetVoice = visible[std::min (target, visible.size() - 1)];
        int targetPos = ordered.indexOf (targetVoice);
        if (targetPos < 0)
            targetPos = target;
        const int fromPos = ordered.indexOf (voice);
        if (fromPos >= 0 && ordered.size() > 0)
            ordered.move (fromPos, std::min (targetPos, ordered.size() - 1));
        for (int i = 0; i < ordered.size(); ++i)
            RhythmTree::setVoiceOrder (rhythm, ordered[i], i, &engine.undoManager);
        engine.rhythmLaneCacheDirty.store (true);
        engine.rebuildRhythmLaneOrder();
    }
}

void RhythmPanel::mouseMove (const juce::MouseEvent& e)
{
    if (lengthVoice >= 0)
        return;
    const bool onMarker = lengthHandleAt ({ (float) e.x, (float) (e.y + getY()) }) >= 0;
    setMouseCursor (onMarker ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}
} // namespace Gui
