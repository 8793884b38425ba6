#pragma once

// The look of the whole editor: black fields, white text, an amber accent, thin grey outlines,
// small corner radii, and texts that are shortened or split instead of being cut off. Panels take
// the process-wide instance from sharedLookAndFeel(); panels whose sliders show a value with a
// unit use SliderLookAndFeel_V4, vertical sliders with a pointer thumb PointerThumbLookAndFeel.
//
// Threads: message thread only (JUCE paints there); the caches have no lock.

#include <juce_gui_basics/juce_gui_basics.h>

#include "Style/Abbreviation.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace ostrel
{
class LookAndFeel_V4 : public juce::LookAndFeel_V4
{
public:
    LookAndFeel_V4();
    ~LookAndFeel_V4() override;

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool highlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName,
                                                const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuUpDownArrowWithOptions (juce::Graphics&, int width, int height, bool isScrollUpArrow,
                                              const juce::PopupMenu::Options&) override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options&) override;
    /** The size of a section header row (JUCE 7 asks for it through the row-size hook and then
        enlarges it; the row-size hook compensates). */
    void getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int standardItemHeight,
                                                        int& idealWidth, int& idealHeight,
                                                        const juce::PopupMenu::Options&);
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;
    /** The 1 px outline of a bar slider. */
    virtual void drawLinearSliderOutline (juce::Graphics&, int x, int y, int width, int height,
                                          juce::Slider::SliderStyle, juce::Slider&);
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    void drawStretchableLayoutResizerBar (juce::Graphics&, int width, int height, bool isVerticalBar,
                                          bool isMouseOver, bool isMouseDragging) override;
    juce::Button* createToolbarMissingItemsButton (juce::Toolbar&) override;
    void paintToolbarButtonLabel (juce::Graphics&, int x, int y, int width, int height,
                                  const juce::String& text, juce::ToolbarItemComponent&) override;

    //==============================================================================
    /** The menu icon of a mark recoloured to the colour (state 1: the second tone keeps the
        colour's alpha; state 0: half of it). Owned by the cache; null for no mark or a missing
        icon (reported once per mark). */
    juce::Drawable* markIcon (int markId, juce::Colour colour, int state);

    /** The label drawing shared by the subclasses. */
    void drawPlainLabel (juce::Graphics&, juce::Label&);

    std::set<int> reportedMarkIcons;
    juce::StringArray iconErrors;
    std::function<void (const juce::String&)> iconErrorSink;
    /** Who installed the sink; its owner clears it when it goes. */
    const void* iconErrorSinkOwner = nullptr;
    std::map<std::pair<int, juce::uint32>, std::unique_ptr<juce::Drawable>> markIconCache;
    AbbreviationCache menuTextCache;
    std::unique_ptr<juce::Drawable> alertLogo;
    AbbreviationCache toolbarLabelCache;
    AbbreviationCache buttonTextCache;

private:
    bool alertLogoMade = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_V4)
};

/** Panels whose sliders show a value with a unit: the unit dimmer than the number, the number's
    font shrunk to fit. */
class SliderLookAndFeel_V4 : public LookAndFeel_V4
{
public:
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    /** A fixed font height for slider labels; 0 or less: 0.7 of the label's height. */
    float labelFontHeight = 0.0f;
};

/** Vertical sliders with a pointer beside the track instead of a round thumb. */
class PointerThumbLookAndFeel : public LookAndFeel_V4
{
public:
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;
};

/** The process-wide look-and-feel, made on the first request and kept while anyone holds it. */
std::shared_ptr<LookAndFeel_V4> sharedLookAndFeel();

/** nearest() of the colour arithmetic: each channel × factor, truncated. */
juce::Colour scaledChannels (juce::Colour colour, double factor);

/** Each channel c → 255 − (255 − c) × keep, truncated; alpha kept. */
juce::Colour whitened (juce::Colour colour, double keep);

/** The colour with its alpha × factor, rounded to nearest (halves to even), capped at 255. */
juce::Colour withAlphaScaled (juce::Colour colour, double factor);
} // namespace ostrel

namespace Gui
{
/** A disc with a plus sign cut out, on a 100 by 100 box. */
std::unique_ptr<juce::Drawable> plusDiscIcon (juce::Colour colour);

/** An open arrow head pointing right at angle 0, centred in the box. */
void drawChevron (juce::Graphics&, juce::Colour colour, juce::Rectangle<float> box, float angle);

/** A glossy square mark. */
void paintGlossySquare (juce::Graphics&, juce::Colour colour, juce::Rectangle<float> box);
} // namespace Gui
