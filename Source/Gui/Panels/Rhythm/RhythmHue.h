#pragma once

// Colours of rhythm voices and single hits: the named presets, the hue menu the voice and step
// menus include (the default item, the presets and a hue ring inside the menu), and the voice
// colour picker the settings column shows in a call-out box. The amber band of the accent
// (hues 30 to 55) is drawn grey on both rings and cannot be picked.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class OstrelEngine;

namespace Gui
{
struct HuePreset
{
    juce::String name;
    int hue = 0;
};

/** The fourteen named hues, in menu order, built afresh on each call. */
std::vector<HuePreset> huePresets();

/** The HSV hue of a colour's 8-bit channels in whole degrees 0..359; 0 for a grey. */
int hueOfColour (juce::uint32 argb) noexcept;

/** Whether a hue lies in the accent's amber band, 30 to 55. */
constexpr bool isAmberHue (int hue) noexcept { return hue >= 30 && hue <= 55; }

/** The hue a point at (dx, dy) from a ring's centre points at, clockwise from twelve o'clock. */
int hueAtOffset (float dx, float dy) noexcept;

/** The caption of a voice's colour: "Family", a preset's name or "Hue " and the number. */
juce::String voiceColourLabel (OstrelEngine& engine, int voice);

/** apply performs a change and answers whether it took effect, filling the message on refusal;
    after runs after every choice. */
using HueApply = std::function<bool (int hue, juce::String* message)>;

/** The default item (hue -1), the presets and the hue ring. */
juce::PopupMenu buildHueMenu (OstrelEngine& engine, const juce::String& firstItemText, int currentHue, bool hasOwnHue,
                              HueApply apply, std::function<void()> after);

/** The ring inside the hue menu: a release on its band picks the hue and closes the menu. */
class HueRing : public juce::PopupMenu::CustomComponent
{
public:
    HueRing (int currentHue, bool ownHue, std::function<void (int)> onPick);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** The hue a release at a point in the ring picks; -1 off the band or on the amber. */
    int hueAt (juce::Point<float> point) const noexcept;
    /** What a release at the point does: picks its hue and closes the menu the ring sits in;
        false, doing nothing, where the point picks no hue. */
    bool pickAt (juce::Point<float> point);

    int currentHue;
    bool ownHue;
    std::function<void (int)> onPick;
};

/** A square of a preset's colour; hue -1 is the voice family's own. */
class PresetSwatch : public juce::Button
{
public:
    PresetSwatch (const juce::String& name, int hue);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    const int hue;
};

/** Swatches of the presets, a large hue ring and a preview strip with the colour's caption, for
    one rhythm voice. It keeps no copy of the hue, so an undo shows at the next paint. */
class VoiceColourPicker : public juce::Component
{
public:
    VoiceColourPicker (OstrelEngine& engine, int voice, std::function<void()> onChange);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    /** Writes a hue for the voice: a press opens an undo step, a drag joins it. */
    void applyHue (int hue, bool named);

    OstrelEngine& engine;
    const int voice;
    std::function<void()> onChange;
    juce::OwnedArray<PresetSwatch> swatches;
    juce::Rectangle<int> textArea;
    bool dragging = false;
};
} // namespace Gui
