#include "Gui/Panels/Lanes/LaneParamsIoPanel.h"

#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/StateBindings.h"
#include "Style/LookAndFeel.h"

#include <cmath>

namespace
{
const char* const melodicLaneTitles[] = { "Mute",   "Device", "Accent", "Slide", "Ratchet", "Length",
                                          "Octave", "Phrase", "Key",    "Velocity", "Entropy" };
const char* const suffixes[] = { "threshold", "pulses", "rotation" };
const char* const suffixTitles[] = { " Threshold", " Pulses", " Rotation" };

int roundHalfEven (double v)
{
    return (int) std::nearbyint (v);
}

/** Three cells of at most a third of `third` each, splitting w. */
std::array<int, 3> cells (int w, int third)
{
    const int c1 = std::min (w, third), c2 = std::min (w - c1, third), c3 = std::min (w - c1 - c2, third);
    return { c1, c2, c3 };
}
} // namespace

LaneParamsIoPanel::LaneParamsIoPanel (OstrelEngine& e, ostrel::SliderLookAndFeel_V4& look)
    : engine (e), sliderLook (look), variantsPanel (e)
{
    for (auto [label, name, text] : { std::tuple { &thresholdLabel, "threshold", "threshold" },
                                      std::tuple { &pulsesLabel, "pulses", "pulses" },
                                      std::tuple { &rotateLabel, "rotate", "rotate" },
                                      std::tuple { &patternsLabel, "variants", "patterns" },
                                      std::tuple { &pagesLabel, "pages", "pages" } })
    {
        label->setName (name);
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::horizontallyCentred);
        addAndMakeVisible (label);
    }
    addAndMakeVisible (variantsPanel);
    addAndMakeVisible (pageLeds);

    const auto& names = engine.passLaneNames;
    for (int n = 0; n < 43; ++n)
    {
        const juce::String lower (names.laneIds[(size_t) n]), id (names.prefixes[(size_t) n]);
        const juce::String title = n <= 10 ? juce::String (melodicLaneTitles[n]) : "Automation " + juce::String (n - 10);
        for (int k = 0; k < 3; ++k)
        {
            auto& slider = laneRows[(size_t) n].sliders[(size_t) k];
            slider = std::make_unique<MacroTarget> (engine, lower, suffixes[k]);
            setUpSlider (*slider, id + ":" + juce::String (suffixes[k]).toUpperCase(), title + suffixTitles[k]);
            addAndMakeVisible (*slider);
            laneRows[(size_t) n].attach (engine.apvts, k);
        }
    }

    for (int r = 0; r < 4; ++r)
    {
        const juce::String lane (rhythmLaneNames[r]);
        for (int k = 0; k < 3; ++k)
        {
            auto& slider = rhythmRows[(size_t) r].sliders[(size_t) k];
            slider = std::make_unique<MacroTarget> (engine, lane, suffixes[k]);
            setUpSlider (*slider, lane.toUpperCase() + ":RHYTHM:" + juce::String (suffixes[k]).toUpperCase(),
                         lane + suffixTitles[k]);
            addAndMakeVisible (*slider);
            slider->setRange (k == 2 ? -100.0 : 0.0, 100.0, 1.0);
            slider->onValueChange = [this, lane, k, s = slider.get()]
            {
                engine.setRhythmLaneParam (ostrel::loadCached (engine.stateBindings->currentRhythmVoice_), lane,
                                           juce::Identifier (suffixes[k]), (int) s->getValue());
            };
        }
    }

    for (int c = 0; c < 6; ++c)
    {
        const juce::String lane (chordLaneNames[c]);
        for (int k = 0; k < 3; ++k)
        {
            auto& slider = chordRows[(size_t) c].sliders[(size_t) k];
            slider = std::make_unique<MacroTarget> (engine, "CHORD:" + lane, suffixes[k]);
            setUpSlider (*slider, "CHORD:" + lane.toUpperCase() + ":" + juce::String (suffixes[k]).toUpperCase(),
                         lane + suffixTitles[k]);
            addChildComponent (*slider);
            chordRows[(size_t) c].attach (engine.apvts, k);
        }
    }
}

LaneParamsIoPanel::~LaneParamsIoPanel()
{
    for (auto* rows : { &laneRows })
        for (auto& row : *rows)
            for (auto& a : row.attachments)
                a.reset();
    for (auto& row : chordRows)
        for (auto& a : row.attachments)
            a.reset();
}

void LaneParamsIoPanel::setUpSlider (MacroTarget& slider, const juce::String& name, const juce::String& title)
{
    slider.setLookAndFeel (&sliderLook);
    slider.setTooltip (title);
    slider.setTitle (title);
    slider.setName (name);
    slider.setSliderStyle (juce::Slider::LinearBarVertical);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff808080).brighter());
    slider.setTextValueSuffix (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x89")) + "%");
}

void LaneParamsIoPanel::refreshFromState()
{
    const int v = ostrel::loadCached (engine.stateBindings->currentRhythmVoice_);
    const juce::String stem = v >= 0 && v <= 20 ? "RHYTHM:L" + juce::String (v + 1) + ":" : juce::String();
    for (int r = 0; r < 4; ++r)
    {
        const juce::String lane (rhythmLaneNames[r]);
        for (int k = 0; k < 3; ++k)
        {
            auto& slider = *rhythmRows[(size_t) r].sliders[(size_t) k];
            slider.setPrefix (stem.isEmpty() ? juce::String() : stem + lane.toUpperCase());
            slider.setName (slider.parameterId());
            slider.setValue (engine.rhythmLaneParam (v, lane, juce::Identifier (suffixes[k])), juce::dontSendNotification);
        }
    }
    if (ostrel::loadCached (engine.stateBindings->showRhythm_) == 1)
        resized();
}

std::vector<LaneParamsIoPanel::Span> LaneParamsIoPanel::rowSpans (int y, int h, double rowHeight, int rows)
{
    std::vector<Span> spans;
    double yf = y;
    for (int i = 0; i < rows; ++i)
    {
        const double next = yf + (float) rowHeight;
        const int r = std::max (0, std::min (h, roundHalfEven (next) - roundHalfEven (yf)));
        spans.push_back ({ y, r });
        y += r;
        h -= r;
        yf = next;
    }
    return spans;
}

LaneParamsIoPanel::BottomBlock LaneParamsIoPanel::bottomBlock (int width, int available, int ledCount)
{
    BottomBlock b;
    const int q = (width - 2) / 4;
    const int largest = 6 * q + 2, smallest = std::min (2 * q, largest);
    const int avail = std::max (available, 0);
    const int columns = std::min (std::max (ledCount, 1), 4);
    const int ledRows = (ledCount + columns - 1) / columns;
    const int ledLargest = ledRows >= 2 ? 40 : 20;
    const int ledPreferred = std::min (15 * std::max (ledRows, 1), ledLargest);
    b.captions = smallest + ledLargest + 51 <= avail;
    const int c = b.captions ? 35 : 0;
    b.variantsHeight = avail - ledLargest - c < 16 ? 0 : std::min (avail - ledLargest - c - 16, largest);
    b.ledHeight = ledLargest;
    if (b.variantsHeight < smallest)
    {
        const int room = std::max (avail - smallest - c - 16, 0);
        if (room >= ledPreferred)
        {
            b.variantsHeight = smallest;
            b.ledHeight = room;
        }
        else
        {
            const int s = std::max (avail - c - 16, 0);
            b.ledHeight = std::min (s / 2, ledPreferred);
            b.variantsHeight = std::max (s - b.ledHeight, 0);
        }
    }
    return b;
}

void LaneParamsIoPanel::placeRow (std::array<std::unique_ptr<MacroTarget>, 3>& sliders, const Span& span, int width)
{
    const auto c = cells (width, width / 3);
    int x = 0;
    for (int k = 0; k < 3; ++k)
    {
        sliders[(size_t) k]->setBounds (x + 2, span.y + 2, std::max (c[(size_t) k] - 4, 0), std::max (span.height - 4, 0));
        sliders[(size_t) k]->setVisible (true);
        x += c[(size_t) k];
    }
}

void LaneParamsIoPanel::resized()
{
    const int W = getWidth(), H = getHeight(), third = W / 3;
    auto& b = *engine.stateBindings;
    const bool rhythm = ostrel::loadCached (b.showRhythm_) == 1, chord = ostrel::loadCached (b.showChord_) == 1;

    const int h0 = std::min (H, 20);
    {
        const auto c = cells (W, third);
        int x = 0;
        for (int k = 0; k < 3; ++k)
        {
            juce::Label* label = k == 0 ? &thresholdLabel : k == 1 ? &pulsesLabel : &rotateLabel;
            label->setBounds (x + 2, 2, std::max (c[(size_t) k] - 4, 0), std::max (h0 - 4, 0));
            x += c[(size_t) k];
        }
    }
    for (auto& row : rhythmRows)
        for (auto& s : row.sliders)
            s->setVisible (rhythm);
    for (auto& row : chordRows)
        for (auto& s : row.sliders)
            s->setVisible (false);
    for (auto& row : laneRows)
        for (auto& s : row.sliders)
            s->setVisible (false);

    int y = h0 + std::min (H - h0, 4);
    int h = H - y;
    const auto place = [&] (const juce::Array<int>& lanes, int limit, auto&& slidersOf)
    {
        juce::Array<int> kept;
        for (const int lane : lanes)
            if (lane >= 0 && lane <= limit)
                kept.add (lane);
        const auto spans = rowSpans (y, h, laneRowHeight, kept.size());
        for (int i = 0; i < kept.size(); ++i)
            placeRow (slidersOf (kept[i]), spans[(size_t) i], W);
        for (const auto& s : spans)
        {
            y += s.height;
            h -= s.height;
        }
    };
    if (chord)
        place (engine.visibleChordDeviationLanes(), 5, [this] (int i) -> auto& { return chordRows[(size_t) i].sliders; });
    else if (rhythm)
    {
        for (auto& row : rhythmRows)
            for (auto& s : row.sliders)
                s->setVisible (false);
        place (engine.visibleRhythmDeviationLanes(), 3, [this] (int i) -> auto& { return rhythmRows[(size_t) i].sliders; });
    }
    else if (ostrel::loadCached (b.showEditor_) == 1)
        place (engine.visibleMelodicDeviationLanes(), 42, [this] (int i) -> auto& { return laneRows[(size_t) i].sliders; });

    const int gap = std::min (h, 8);
    y += gap;
    h -= gap;

    if (ostrel::loadCached (b.showAutomation_) == 1)
    {
        const int a = std::min (h, roundHalfEven (laneRowHeight));
        h -= a;
        const int m = ostrel::loadCached (b.shownAutomationLane_);
        if (m >= 11 && m <= 42)
        {
            const int w = std::max (W - 4, 0);
            const auto c = cells (w, third);
            int x = 0;
            for (int k = 0; k < 3; ++k)
            {
                auto& s = *laneRows[(size_t) m].sliders[(size_t) k];
                s.setBounds (4 + x, y + h + 4, std::max (c[(size_t) k] - 4, 0), std::max (a - 8, 0));
                s.setVisible (true);
                x += c[(size_t) k];
            }
        }
        h -= std::min (h, 8);
    }

    h -= std::min (h, 6);
    const auto block = bottomBlock (W, h, pageLeds.ledCount);
    const int variantsHeight = std::min (block.variantsHeight, h);
    h -= variantsHeight;
    variantsPanel.setBounds (0, y + h, W, variantsHeight);
    if (block.captions)
    {
        h -= std::min (h, 3);
        const int t = std::min (h, 14);
        h -= t;
        patternsLabel.setBounds (0, y + h, W, t);
        patternsLabel.setVisible (true);
        h -= std::min (h, 8);
        const int leds = std::min (block.ledHeight, h);
        h -= leds;
        pageLeds.setBounds (0, y + h, W, leds);
        h -= std::min (h, 2);
        const int p = std::min (h, 16);
        pagesLabel.setBounds (0, y + h - p, W, p);
        pageLeds.setVisible (leds > 0);
        pagesLabel.setVisible (leds > 0);
    }
    else
    {
        patternsLabel.setVisible (false);
        h -= std::min (h, 8);
        const int e = std::min (block.ledHeight, h);
        pageLeds.setBounds (0, y + h - e, W, e);
        pageLeds.setVisible (e > 0);
        pagesLabel.setVisible (false);
    }
}

juce::String LaneParamsIoPanel::sliderStepsLine (double value, int steps, double effective, bool pulses)
{
    const int s = std::max (1, steps);
    const double p = effective / 100.0;
    const int k = pulses ? (int) std::ceil ((double) s * p) : roundHalfEven ((double) s * p);
    return juce::String (roundHalfEven (value)) + " % = " + juce::String (k) + " of " + juce::String (s)
           + (pulses ? " pulses" : " steps");
}

int LaneParamsIoPanel::partSteps (int sequencer)
{
    int steps = 0;
    if (sequencer == 2)
    {
        const auto context = engine.messageThreadLaneContext_();
        steps = context.snapshot != nullptr ? (int) context.snapshot->chordStepCount : 0;
    }
    else if (sequencer == 1)
    {
        steps = RhythmTree::numSteps (engine.rhythmTree());
        if (steps <= 0)
            steps = engine.generatorSteps;
    }
    else
        steps = engine.melodicStepCountNow_();
    return std::max (1, steps);
}

void LaneParamsIoPanel::parentHierarchyChanged()
{
    auto* editor = Gui::EditorServices::of (*this);
    if (editor == nullptr)
        return;
    auto& bubbles = editor->hoverBubbles();
    bubbles.registerInfo (pageLeds, [this] (juce::Point<int> p) { return pageLeds.hoverInfo (p); });

    const auto registerRow = [this, &bubbles] (std::array<std::unique_ptr<MacroTarget>, 3>& sliders, int sequencer)
    {
        if (auto* threshold = sliders[0].get())
            bubbles.registerValue (*threshold, [threshold]
            { return juce::StringArray (juce::String (roundHalfEven (threshold->getValue())) + "%"); });
        for (int k = 1; k < 3; ++k)
            if (auto* slider = sliders[(size_t) k].get())
                bubbles.registerInfo (*slider, [this, slider, sequencer, pulses = k == 1] (juce::Point<int>)
                {
                    Gui::HoverBubbleManager::Info info;
                    info.title = slider->getTitle();
                    const double effective = engine.effectiveParameter (slider->getName().toRawUTF8(),
                                                                        (float) slider->getValue());
                    info.holds.add (sliderStepsLine (slider->getValue(), partSteps (sequencer), effective, pulses));
                    return info;
                });
    };
    for (auto& row : laneRows)
        registerRow (row.sliders, 0);
    for (auto& row : rhythmRows)
        registerRow (row.sliders, 1);
    for (auto& row : chordRows)
        registerRow (row.sliders, 2);
}
