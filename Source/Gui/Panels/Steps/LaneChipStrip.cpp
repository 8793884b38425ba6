#include "Gui/Panels/Steps/LaneChipStrip.h"

#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Service/Bindings/StateBindings.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
const char* const melodicLaneLabels[] = { "Mute",   "Device", "Accent", "Slide", "Ratchet", "Length",
                                          "Octave", "Phrase", "Key",    "Velocity", "Entropy" };
const juce::uint32 melodicAccents[] = { 0xff4ade5f, 0xff5b7cff, 0xffff4fd8, 0xffff7a1f, 0xff22d39a, 0xff3ee8ff,
                                        0xffb85cff, 0xffffb000, 0xffffe83d, 0xffa6f53d, 0xffff3b5c };
const char* const chordLaneLabels[] = { "Bright", "Add7", "Drop5", "Invert", "Octave", "Retrig" };
const juce::uint32 chordColours[] = { 0xffd07be0, 0xff4fc3a1, 0xffe0a04f, 0xff5f9de0, 0xff7ddc6a, 0xffe06a6a };
const char* const rhythmDeviationLabels[] = { "Trigger", "Accent", "Ratchet", "Humanise" };
const juce::uint32 rhythmDeviationColours[] = { 0xff008000, 0xffffff00, 0xff00ffff, 0xffee82ee };
constexpr int rhythmDeviationBase = 1000;

constexpr juce::uint32 gradeDark = 0xff333333, gradeLight = 0xffffffff;

juce::Colour fullHue (float hue, juce::uint8 alpha)
{
    return juce::Colour::fromHSV (hue, 1.0f, 1.0f, 1.0f).withAlpha (alpha);
}

float hueDistance (float x, float y)
{
    const float d = std::abs (x - y);
    return std::min (d, 1.0f - d);
}

/** The low and high end of a lane graded between two hues: the lane's own hue is one end, and
    the pair's member farther from it (b) or the other one (a) is the other end. */
std::pair<juce::Colour, juce::Colour> pairedGradeEnds (juce::Colour reference, juce::Colour a, juce::Colour b)
{
    const float r = reference.getHue();
    if (hueDistance (r, b.getHue()) >= hueDistance (r, a.getHue()))
        return { fullHue (b.getHue(), b.getAlpha()), fullHue (r, reference.getAlpha()) };
    return { fullHue (r, reference.getAlpha()), fullHue (a.getHue(), a.getAlpha()) };
}

int view (const OstrelEngine& engine, ostrel::CachedInt Service::StateBindings::*value)
{
    return ostrel::loadCached ((*engine.stateBindings).*value);
}
} // namespace

juce::Colour Gui::laneColour (int lane)
{
    static const juce::uint32 colours[] = { 0xff32cd32, 0xff4848ff, 0xffff00ff, 0xffffa500, 0xff00b600, 0xff00ffff,
                                            0xffa448a4, 0xffff7a48, 0xffffff00, 0xff00ff00, 0xffff0000 };
    if (lane >= 0 && lane <= 10)
        return juce::Colour (colours[lane]);
    if (lane >= 11 && lane <= 42)
        return juce::Colour::fromHSV ((float) ((lane + 2) % 8) / 8.0f, 1.0f, 1.0f, 1.0f);
    return juce::Colour (0xff808080);
}

juce::Colour Gui::laneColourVariant (int lane, int variant)
{
    if (lane < 0 || lane > 10)
        return laneColour (lane);
    variant = juce::jlimit (0, 2, variant);
    const juce::Colour reference (melodicAccents[lane]), dark (gradeDark), light (gradeLight);
    const auto ofPair = [variant] (std::pair<juce::Colour, juce::Colour> ends)
    {
        return variant == 0 ? ends.first : variant == 2 ? ends.second : ends.first.interpolatedWith (ends.second, 0.5f);
    };
    switch (lane)
    {
        case 0:
        {
            const auto high = fullHue (reference.getHue(), reference.getAlpha());
            return variant == 0 ? high : variant == 2 ? dark : high.interpolatedWith (dark, 0.5f);
        }
        case 1:
            return ofPair (pairedGradeEnds (reference, juce::Colour (0xff0000ffu), juce::Colour (0xffff0000u)));
        case 7:
            return ofPair (pairedGradeEnds (reference, juce::Colour (0xff9400d3u), juce::Colour (0xffff4500u)));
        case 6:
        case 8:
            return reference;
        default:
            return variant == 0 ? dark : variant == 1 ? light : fullHue (reference.getHue(), reference.getAlpha());
    }
}

LaneChipStrip::LaneChipStrip (OstrelEngine& e) : engine (e), stepsPanel (e)
{
    deviationChips = std::make_unique<Gui::ChipStrip> (makeDeviationChipModel());
    rhythmChips = std::make_unique<Gui::ChipStrip> (makeRhythmChipModel());
    chordChips = std::make_unique<Gui::ChipStrip> (makeChordChipModel());
    for (auto* row : { deviationChips.get(), rhythmChips.get(), chordChips.get() })
        addChildComponent (row);
    stepsPanel.setWantsKeyboardFocus (true);
    addAndMakeVisible (stepsPanel);
}

LaneChipStrip::~LaneChipStrip()
{
    chordChips.reset();
    rhythmChips.reset();
    deviationChips.reset();
}

Gui::ChipModel LaneChipStrip::makeDeviationChipModel()
{
    using B = Service::StateBindings;
    Gui::ChipModel m;
    auto& e = engine;
    const auto order = [&e]
    {
        if (e.melodicDeviationCacheDirty.load())
            e.rebuildMelodicDeviationOrder();
        return e.melodicDeviationOrderCache;
    };
    const auto hidden = [&e, order] (int lane)
    {
        order();
        return lane >= 0 && lane <= 10 && e.melodicDeviationHiddenCache[(size_t) lane];
    };
    m.ids = order;
    m.label = [] (int lane) { return lane >= 0 && lane <= 10 ? juce::String (melodicLaneLabels[lane]) : juce::String(); };
    m.isSelected = [&e] (int lane) { return lane == view (e, &B::focusLane_); };
    m.isHidden = hidden;
    m.colour = [] (int lane) { return Gui::laneColour (lane); };
    m.accentColour = [] (int lane) { return lane >= 0 && lane <= 10 ? juce::Colour (melodicAccents[lane]) : Gui::laneColour (lane); };
    m.onClick = [this] (int lane)
    {
        if (lane == view (engine, &B::focusLane_))
            stepsPanel.setShowDeviation (view (engine, &B::showDeviation_) == 0, true);
        else
        {
            stepsPanel.setFocusLane (lane, true);
            stepsPanel.setMonoLane (lane, true);
        }
        engine.laneViewChanged.store (1);
    };
    m.selectedActionText = [&e] (int)
    {
        return juce::String (view (e, &B::showDeviation_) != 0 ? "Hide the deviation editor" : "Show the deviation editor");
    };
    m.setShown = [&e] (int lane, bool shown)
    {
        e.setMelodicDeviationHidden (lane, ! shown);
        e.laneViewChanged.store (1);
    };
    m.signature = [&e, order, hidden]
    {
        juce::String s;
        s << view (e, &B::focusLane_) << (view (e, &B::showDeviation_) != 0 ? "D" : "-");
        for (const int lane : order())
            if (! hidden (lane))
                s << ":" << lane;
        return s;
    };
    m.isOpen = [&e] (int) { return view (e, &B::showDeviation_) != 0; };
    return m;
}

Gui::ChipModel LaneChipStrip::makeRhythmChipModel()
{
    using B = Service::StateBindings;
    Gui::ChipModel m;
    auto& e = engine;
    m.ids = [&e]
    {
        auto ids = e.rhythmLaneOrder();
        for (const int lane : e.rhythmDeviationOrder())
            ids.add (rhythmDeviationBase + lane);
        return ids;
    };
    m.label = [&e] (int id)
    {
        if (id >= rhythmDeviationBase)
            return juce::String (rhythmDeviationLabels[juce::jlimit (0, 3, id - rhythmDeviationBase)]);
        auto label = e.rhythmVoiceLabel (id);
        if (label.isEmpty())
            return juce::String ("None");
        if (label.length() == 4 && label.startsWith ("AUX") && juce::CharacterFunctions::isDigit (label[3]))
            return "A" + label.substring (3);
        return label;
    };
    m.group = [] (int id) { return id >= rhythmDeviationBase ? 1 : 0; };
    m.isSelected = [&e] (int id)
    {
        return id >= rhythmDeviationBase ? id - rhythmDeviationBase == view (e, &B::currentRhythmDeviation_)
                                         : id == view (e, &B::currentRhythmVoice_);
    };
    m.isHidden = [&e] (int id)
    {
        if (id >= rhythmDeviationBase)
            return id - rhythmDeviationBase <= 3 && e.rhythmDeviationHiddenCache[(size_t) (id - rhythmDeviationBase)];
        return id >= 0 && id <= 20 && e.rhythmVoiceHiddenCache[(size_t) id];
    };
    m.isUnavailable = [&e] (int id) { return id < rhythmDeviationBase && ! e.trainedModelCovers (e.rhythmVoiceInstrument (id)); };
    m.colour = [&e] (int id)
    {
        if (id >= rhythmDeviationBase)
            return juce::Colour (rhythmDeviationColours[juce::jlimit (0, 3, id - rhythmDeviationBase)]);
        const double hue = std::fmod (std::fmod ((double) e.rhythmVoiceHue (id), 360.0) + 360.0, 360.0);
        return juce::Colour::fromHSL ((float) (hue / 360.0), 1.0f, 0.5f, 1.0f);
    };
    m.onClick = [this] (int id)
    {
        if (id >= rhythmDeviationBase)
        {
            if (id - rhythmDeviationBase == view (engine, &B::currentRhythmDeviation_))
                stepsPanel.setShowDeviation (view (engine, &B::showDeviation_) == 0, true);
            else
                stepsPanel.setCurrentRhythmDeviation (id - rhythmDeviationBase);
        }
        else if (id == view (engine, &B::currentRhythmVoice_))
            stepsPanel.setShowAutomation (view (engine, &B::showAutomation_) == 0, true);
        else
            stepsPanel.setCurrentRhythmVoice (id);
        engine.laneViewChanged.store (1);
    };
    m.selectedActionText = [&e] (int id)
    {
        if (id >= rhythmDeviationBase)
            return juce::String (view (e, &B::showDeviation_) == 0 ? "Show the deviation editor" : "Hide the deviation editor");
        return juce::String (view (e, &B::showAutomation_) == 0 ? "Show the automation lanes" : "Hide the automation lanes");
    };
    m.setShown = [&e] (int id, bool shown)
    {
        if (id >= rhythmDeviationBase)
            e.setRhythmDeviationHidden (id - rhythmDeviationBase, ! shown);
        else
            e.setRhythmLaneHidden (id, ! shown);
        e.laneViewChanged.store (1);
    };
    m.signature = [&e]
    {
        juce::String s;
        s << view (e, &B::currentRhythmVoice_) << "/" << view (e, &B::currentRhythmDeviation_) << "|" << e.rhythmTrainset()
          << (view (e, &B::showDeviation_) != 0 ? "D" : "-") << (view (e, &B::showAutomation_) != 0 ? "A" : "-");
        for (const int voice : e.rhythmLaneOrder())
            s << ":" << voice << (e.rhythmVoiceHiddenCache[(size_t) juce::jlimit (0, 20, voice)] ? "h" : "v")
              << e.rhythmVoiceInstrument (voice);
        for (const int lane : e.rhythmDeviationOrder())
            s << ";" << lane << (e.rhythmDeviationHiddenCache[(size_t) juce::jlimit (0, 3, lane)] ? "h" : "v");
        return s;
    };
    m.isOpen = [&e] (int id)
    {
        return id >= rhythmDeviationBase ? view (e, &B::showDeviation_) != 0 : view (e, &B::showAutomation_) != 0;
    };
    return m;
}

Gui::ChipModel LaneChipStrip::makeChordChipModel()
{
    using B = Service::StateBindings;
    Gui::ChipModel m;
    auto& e = engine;
    const auto order = [&e]
    {
        if (e.chordDeviationCacheDirty.load())
            e.rebuildChordDeviationOrder();
        return e.chordDeviationOrderCache;
    };
    const auto hidden = [&e, order] (int lane)
    {
        order();
        return lane >= 0 && lane <= 5 && e.chordDeviationHiddenCache[(size_t) lane];
    };
    m.ids = order;
    m.label = [] (int lane) { return lane >= 0 && lane <= 5 ? juce::String (chordLaneLabels[lane]) : juce::String(); };
    m.isSelected = [&e] (int lane) { return lane == view (e, &B::currentChordDeviation_); };
    m.isHidden = hidden;
    m.colour = [] (int lane) { return juce::Colour (chordColours[juce::jlimit (0, 5, lane)]); };
    m.onClick = [this] (int lane) { stepsPanel.setCurrentChordDeviation (lane); };
    m.setShown = [this] (int lane, bool shown)
    {
        engine.setChordDeviationHidden (lane, ! shown);
        engine.laneViewChanged.store (1);
        stepsPanel.resized();
    };
    m.signature = [&e, order, hidden]
    {
        juce::String s;
        s << view (e, &B::currentChordDeviation_);
        for (const int lane : order())
            if (! hidden (lane))
                s << ":" << lane;
        return s;
    };
    return m;
}

bool LaneChipStrip::chipsApply() const
{
    using B = Service::StateBindings;
    if (view (engine, &B::showEditor_) != 0)
        return true;
    const int aspects = view (engine, &B::showAspects_);
    return aspects != 0 && (aspects == 2 || view (engine, &B::monoLane_) >= 0);
}

void LaneChipStrip::resized()
{
    using B = Service::StateBindings;
    const bool apply = chipsApply();
    const bool rhythm = view (engine, &B::showRhythm_) != 0, chord = view (engine, &B::showChord_) != 0;
    deviationChips->setVisible (apply && ! rhythm && ! chord);
    rhythmChips->setVisible (apply && rhythm);
    chordChips->setVisible (apply && chord);
    const int row = apply ? std::min (getHeight(), chipRowHeight) : 0;
    if (apply)
        for (auto* strip : { deviationChips.get(), rhythmChips.get(), chordChips.get() })
            strip->setBounds (0, 0, getWidth(), row);
    stepsPanel.setBounds (0, row, getWidth(), getHeight() - row);
    stepsPanel.resized();
}

void LaneChipStrip::parentHierarchyChanged()
{
    auto* editor = Gui::EditorServices::of (*this);
    if (editor == nullptr || deviationChips == nullptr || rhythmChips == nullptr || chordChips == nullptr)
        return;
    for (auto* row : { chordChips.get(), deviationChips.get(), rhythmChips.get() })
        editor->hoverBubbles().registerInfo (*row, [this, row] (juce::Point<int> p) { return chipHoverInfo (*row, p); });
}

Gui::HoverBubbleManager::Info LaneChipStrip::chipHoverInfo (Gui::ChipStrip& row, juce::Point<int> point)
{
    using B = Service::StateBindings;
    Gui::HoverBubbleManager::Info info;
    if (! row.model.ids)
        return info;
    const auto ids = row.model.ids();
    const int index = row.chipIndexAt ((float) point.x);
    if (index < 0)
        return info;
    const int id = ids[index];
    const auto area = row.layoutChips (ids)[index].toNearestInt();
    auto& e = engine;
    const auto hidden = [&row] (int chip) { return row.model.isHidden && row.model.isHidden (chip); };
    // A deviation lane's chip: hidden, or selected with the editor perhaps open.
    const auto addSelectionLines = [&] (int chip, bool selected)
    {
        if (hidden (chip))
            info.holds.add ("hidden");
        else if (selected)
        {
            info.holds.add ("selected");
            if (view (e, &B::showDeviation_) != 0)
                info.holds.add ("editor open");
        }
    };

    if (&row == chordChips.get())
    {
        if (id < 0 || id > 5)
            return info;
        const juce::String name (chordLaneLabels[id]);
        info.title = name + " lane";
        if (name.equalsIgnoreCase ("add7"))
            info.holds.add ("Add seventh");
        else if (name.equalsIgnoreCase ("drop5"))
            info.holds.add ("Drop fifth");
        else if (name.equalsIgnoreCase ("retrig"))
            info.holds.add ("Retrigger");
        if (hidden (id))
            info.holds.add ("hidden");
        else if (id == view (e, &B::currentChordDeviation_))
            info.holds.add ("selected");
    }
    else if (&row == deviationChips.get())
    {
        if (id < 0 || id > 10)
            return info;
        info.title = juce::String (melodicLaneLabels[id]) + " lane";
        addSelectionLines (id, id == view (e, &B::focusLane_));
    }
    else if (&row == rhythmChips.get())
    {
        if (id >= rhythmDeviationBase)
        {
            const int lane = id - rhythmDeviationBase;
            if (lane > 3)
                return info;
            info.title = juce::String (rhythmDeviationLabels[lane]) + " deviation";
            addSelectionLines (id, lane == view (e, &B::currentRhythmDeviation_));
        }
        else
        {
            const auto label = e.rhythmVoiceLabel (id);
            info.title = (label.isEmpty() ? juce::String ("None") : label) + " voice";
            if (label == "MONO")
                info.holds.add ("Mono part (one note per step)");
            else if (label == "POLY")
                info.holds.add ("Poly part (a chord per step)");
            if (hidden (id))
                info.holds.add ("hidden");
            else if (id == view (e, &B::currentRhythmVoice_))
            {
                info.holds.add ("selected");
                if (view (e, &B::showAutomation_) != 0)
                    info.holds.add ("automation open");
            }
            const auto instrument = e.rhythmVoiceInstrument (id);
            if (instrument.isNotEmpty() && ! e.trainedModelCovers (instrument))
                info.holds.add ("instrument unavailable");
        }
    }
    else
        return info;

    info.anchor = area;
    return info;
}
