#include "Gui/Panels/Rhythm/RhythmHue.h"

#include "Ostrel.h"
#include "Service/State/InstrumentCodes.h"
#include "Service/State/RhythmTree.h"
#include "Style/Menus.h"

#include <algorithm>
#include <cmath>

namespace Gui
{
namespace
{
constexpr juce::uint32 hueRingGrey = 0x40808080;

juce::Colour colourOfHue (float hue)
{
    const float wrapped = std::fmod (std::fmod (hue, 360.0f) + 360.0f, 360.0f);
    return juce::Colour::fromHSL (wrapped / 360.0f, 1.0f, 0.5f, 1.0f);
}

/** Sectors of `step` degrees around a ring on the square `box`; the two whose hues touch the
    amber band are grey. */
void paintHueSectors (juce::Graphics& g, juce::Rectangle<float> box, float innerProportion, int step)
{
    for (int start = 0; start < 360; start += step)
    {
        const int middle = start + step / 2;
        juce::Path sector;
        sector.addPieSegment (box, juce::degreesToRadians ((float) start), juce::degreesToRadians ((float) (start + step)),
                              innerProportion);
        g.setColour (isAmberHue (middle) || isAmberHue (start) ? juce::Colour (hueRingGrey) : colourOfHue ((float) middle));
        g.fillPath (sector);
    }
}

void paintHueMarker (juce::Graphics& g, juce::Point<float> centre, float radius, int hue, float side, bool filled)
{
    const float angle = juce::degreesToRadians ((float) hue);
    const juce::Point<float> p (centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle));
    const auto box = juce::Rectangle<float> (side, side).withCentre (p);
    g.setColour (juce::Colours::white);
    if (filled)
        g.fillEllipse (box);
    else
        g.drawEllipse (box, 1.5f);
}

void applyHueChoice (OstrelEngine& engine, const HueApply& apply, const std::function<void()>& after, int hue)
{
    if (apply)
    {
        juce::String message;
        if (! apply (hue, &message) && message.isNotEmpty())
            engine.postToast (2, "Colour not changed", message);
    }
    if (after)
        after();
}
} // namespace

int hueOfColour (juce::uint32 argb) noexcept
{
    const juce::Colour c (argb);
    const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
    const int high = std::max ({ r, g, b }), low = std::min ({ r, g, b });
    if (high == 0 || high == low)
        return 0;
    const double d = high - low;
    double h;
    if (high == r)
        h = 60.0 * std::fmod ((g - b) / d, 6.0);
    else if (high == g)
        h = 60.0 * ((b - r) / d + 2.0);
    else
        h = 60.0 * ((r - g) / d + 4.0);
    return ((int) std::lround (h) % 360 + 360) % 360;
}

int hueAtOffset (float dx, float dy) noexcept
{
    const int hue = juce::roundToInt (juce::radiansToDegrees (std::atan2 (dx, -dy)));
    return ((hue % 360) + 360) % 360;
}

std::vector<HuePreset> huePresets()
{
    return {
        { "Kicks", RhythmTree::instrumentHue ("BD") },
        { "Snares", RhythmTree::instrumentHue ("SD") },
        { "Toms", RhythmTree::instrumentHue ("LT") },
        { "Percussion", RhythmTree::instrumentHue ("LC") },
        { "Hats", RhythmTree::instrumentHue ("CH") },
        { "Cymbals", RhythmTree::instrumentHue ("CY") },
        { "Rhythm green", 125 },
        { "Rhythm, algorithmic", hueOfColour (OstrelEngine::harmonisedColour (0xff00ff15, false)) },
        { "Melodic A red", 0 },
        { "Melodic A, algorithmic", hueOfColour (OstrelEngine::harmonisedColour (0xffff0000, false)) },
        { "Melodic B blue", 240 },
        { "Melodic B, algorithmic", hueOfColour (OstrelEngine::harmonisedColour (0xff1414ff, false)) },
        { "Chord violet", hueOfColour (0xffa563f0) },
        { "Chord, algorithmic", OstrelEngine::familyHue (4) },
    };
}

juce::String voiceColourLabel (OstrelEngine& engine, int voice)
{
    const auto rhythm = engine.rhythmTree();
    if (! rhythm.isValid() || RhythmTree::voiceHue (rhythm, voice) < 0)
        return "Family";
    const int hue = engine.rhythmVoiceHue (voice);
    for (const auto& preset : huePresets())
        if (preset.hue == hue)
            return preset.name;
    return "Hue " + juce::String (hue);
}

juce::PopupMenu buildHueMenu (OstrelEngine& engine, const juce::String& firstItemText, int currentHue, bool hasOwnHue,
                              HueApply apply, std::function<void()> after)
{
    juce::PopupMenu menu;
    const auto choose = [&engine, apply, after] (int hue) {
        return [&engine, apply, after, hue] { applyHueChoice (engine, apply, after, hue); };
    };
    juce::PopupMenu::Item family (firstItemText);
    family.setTicked (! hasOwnHue).setAction (choose (-1));
    menu.addItem (std::move (family));
    menu.addSeparator();
    for (const auto& preset : huePresets())
    {
        juce::PopupMenu::Item item (preset.name);
        item.setTicked (hasOwnHue && currentHue == preset.hue).setAction (choose (preset.hue));
        menu.addItem (std::move (item));
    }
    menu.addSeparator();
    menu.addCustomItem (-1,
                        std::make_unique<HueRing> (currentHue, hasOwnHue,
                                                   [&engine, apply, after] (int hue) { applyHueChoice (engine, apply, after, hue); }),
                        nullptr, "Hue ring");
    return menu;
}

//==============================================================================
HueRing::HueRing (int hue, bool own, std::function<void (int)> pick)
    : juce::PopupMenu::CustomComponent (false), currentHue (hue), ownHue (own), onPick (std::move (pick))
{
    setName ("Hue ring");
}

void HueRing::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 170;
    idealHeight = 170;
}

void HueRing::paint (juce::Graphics& g)
{
    const juce::Point<float> c ((float) getWidth() / 2.0f, (float) getHeight() / 2.0f);
    const float r = (float) std::min (getWidth(), getHeight()) / 2.0f - 6.0f;
    if (r <= 0.0f)
        return;
    paintHueSectors (g, juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c), 0.58f, 15);
    paintHueMarker (g, c, (r + 0.58f * r) / 2.0f, currentHue, 9.0f, ownHue);
}

int HueRing::hueAt (juce::Point<float> point) const noexcept
{
    const float r = (float) std::min (getWidth(), getHeight()) / 2.0f - 6.0f;
    const float dx = point.x - (float) getWidth() / 2.0f, dy = point.y - (float) getHeight() / 2.0f;
    const float d = std::hypot (dx, dy);
    if (d > r || d < 0.58f * r)
        return -1;
    const int hue = hueAtOffset (dx, dy);
    return isAmberHue (hue) ? -1 : hue;
}

void HueRing::mouseUp (const juce::MouseEvent& e)
{
    pickAt (e.position);
}

bool HueRing::pickAt (juce::Point<float> point)
{
    const int hue = hueAt (point);
    if (hue < 0)
        return false;
    if (onPick)
        onPick (hue);
    // The item has no id of its own and no action: dismissing the menu with it runs nothing more.
    // Outside a menu (a ring shown alone) there is nothing to close.
    if (getParentComponent() != nullptr)
        triggerMenuItem();
    return true;
}

//==============================================================================
PresetSwatch::PresetSwatch (const juce::String& name, int h) : juce::Button (name), hue (h)
{
    setTooltip (name);
}

void PresetSwatch::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto box = getLocalBounds().toFloat().reduced (2.0f);
    if (box.isEmpty())
        return;
    auto colour = colourOfHue ((float) (hue < 0 ? 125 : hue));
    if (down)
        colour = juce::Colour ((juce::uint8) (colour.getRed() * 0.8333f), (juce::uint8) (colour.getGreen() * 0.8333f),
                               (juce::uint8) (colour.getBlue() * 0.8333f), colour.getAlpha());
    g.setColour (colour);
    g.fillRoundedRectangle (box, 3.0f);
    if (highlighted || hue < 0)
    {
        g.setColour (juce::Colours::white);
        g.drawRoundedRectangle (box, 3.0f, hue < 0 ? 1.5f : 1.0f);
    }
}

//==============================================================================
namespace
{
constexpr float pickerRingY = 138.0f, pickerOuter = 100.0f, pickerInner = 45.0f;
constexpr int swatchSide = 22;
} // namespace

VoiceColourPicker::VoiceColourPicker (OstrelEngine& e, int v, std::function<void()> changed)
    : engine (e), voice (std::clamp (v, 0, 20)), onChange (std::move (changed))
{
    setName ("Voice colour");
    getProperties().set ("ostrelContextRoute", 1);
    auto* family = swatches.add (new PresetSwatch ("Family", -1));
    family->onClick = [this] {
        engine.setRhythmVoiceHue (voice, -1, nullptr, true);
        repaint();
        if (onChange)
            onChange();
    };
    for (const auto& preset : huePresets())
    {
        auto* swatch = swatches.add (new PresetSwatch (preset.name, preset.hue));
        swatch->onClick = [this, hue = preset.hue] { applyHue (hue, true); };
    }
    for (auto* swatch : swatches)
        addAndMakeVisible (swatch);
    const int row = swatchSide * swatches.size();
    setSize (row <= 200 ? 216 : row + 16, 280);
}

void VoiceColourPicker::resized()
{
    const int x0 = getWidth() / 2 - (swatchSide / 2) * swatches.size();
    for (int i = 0; i < swatches.size(); ++i)
        swatches[i]->setBounds (x0 + i * swatchSide, 8, swatchSide, swatchSide);
    textArea = { 8, getHeight() - 34, getWidth() - 16, 26 };
}

void VoiceColourPicker::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const juce::Point<float> c ((float) (getWidth() / 2), pickerRingY);
    paintHueSectors (g, { c.x - pickerOuter, pickerRingY - pickerOuter, 2.0f * pickerOuter, 2.0f * pickerOuter },
                     pickerInner / pickerOuter, 5);
    const auto rhythm = engine.rhythmTree();
    const bool own = rhythm.isValid() && RhythmTree::voiceHue (rhythm, voice) >= 0;
    const int hue = engine.rhythmVoiceHue (voice);
    paintHueMarker (g, c, (pickerOuter + pickerInner) / 2.0f, hue, 11.0f, own);

    const auto preview = colourOfHue ((float) hue);
    g.setColour (preview);
    g.fillRoundedRectangle (textArea.toFloat(), 3.0f);
    const float r = preview.getFloatRed(), gr = preview.getFloatGreen(), b = preview.getFloatBlue();
    const bool light = std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b) > 0.55f;
    g.setColour (light ? juce::Colours::black : juce::Colours::white);
    g.setFont (juce::Font (13.0f));
    g.drawFittedText (voiceColourLabel (engine, voice),
                      { textArea.getX() + 4, textArea.getY(), std::max (0, textArea.getWidth() - 8), std::max (0, textArea.getHeight()) },
                      juce::Justification::centred, 1);
}

void VoiceColourPicker::applyHue (int hue, bool named)
{
    juce::String message;
    const bool taken = engine.setRhythmVoiceHue (voice, hue, &message, named);
    if (! taken && named && message.isNotEmpty())
        engine.postToast (2, "Colour not changed", message);
    repaint();
    if (taken && onChange)
        onChange();
}

void VoiceColourPicker::mouseDown (const juce::MouseEvent& e)
{
    const float dx = e.position.x - (float) (getWidth() / 2), dy = e.position.y - pickerRingY;
    const float d = std::hypot (dx, dy);
    dragging = d >= pickerInner && d <= pickerOuter;
    if (! dragging)
        return;
    if (const int hue = hueAtOffset (dx, dy); ! isAmberHue (hue))
        applyHue (hue, true);
}

void VoiceColourPicker::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    const int hue = hueAtOffset (e.position.x - (float) (getWidth() / 2), e.position.y - pickerRingY);
    if (! isAmberHue (hue))
        applyHue (hue, false);
}
} // namespace Gui
