#pragma once

// The top toolbar's view items: the sequencer switch (which part the steps panel shows, muting a
// part with alt-click, flashing a part as it plays) and the three lane buttons (aspect rows,
// deviation lanes, automation lanes). Both read the engine's view values and mute parameters and
// act through the editor's commands.
//
// Threads: message thread only. The activity counters they compare are written by the audio
// thread; they are only read here.

#include "Gui/Toolbars/ToolbarShedding.h"
#include "Style/Abbreviation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>

class OstrelEngine;

namespace Gui
{
/** The notes the audio thread has sent for an engine sequencer (0 melodic, 1 rhythm, 2 chord),
    only ever raised; 0 for any other index. The switch compares it for change, never resets it. */
std::uint32_t partActivity (const OstrelEngine& engine, int sequencer) noexcept;

/** The item id 17 "sequencer": a three-segment switch, chord, melodic and rhythm. */
class ViewModeToolbarItem final : public juce::ToolbarItemComponent
{
public:
    class SequencerSwitch final : public juce::Component,
                                  public juce::SettableTooltipClient,
                                  private juce::Timer
    {
    public:
        SequencerSwitch();
        ~SequencerSwitch() override;

        /** Per segment: full widths (icon, gap and label) or icon-only widths for a switch of
            the width; `labels` says which. */
        std::array<float, 3> segmentWidths (float width, bool* labels = nullptr) const;
        /** The segment under x, -1 beside the segments. */
        int segmentAt (float x) const;
        void updateTooltip();

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void timerCallback() override;

        static float iconWidthAt (int segment, float height);
        static float fullWidth (int segment);
        static float iconOnlyWidth (int segment);
        static float sumOfFullWidths();

        ostrel::AbbreviationCache labelAbbreviations;
        std::function<void (int)> onSelect, onContextMenu, onAltClick;
        std::function<std::uint32_t (int)> activitySource;
        std::map<std::pair<int, juce::uint32>, std::unique_ptr<juce::Drawable>> iconCache;
        int shownSegment = 1;
        std::array<bool, 3> segmentMuted {};
        int hoveredSegment = -1;
        bool initialised = false;
        std::array<float, 3> lit { 0.0f, 1.0f, 0.0f };
        std::array<float, 3> flash {};
        std::array<std::uint32_t, 3> lastActivity {};
        bool activityPrimed = false;

    private:
        void repaintSegment (int segment);
    };

    struct Segment
    {
        const char* label;
        const char* icon;
        juce::uint32 colour;
        int engineSequencer;
        const char* muteParameter;
        const char* partWord;
        int showCommand;
        const char* hoverTitle;
        const char* hoverText;
    };
    static const Segment segments[3];
    static constexpr juce::uint32 mutedColour = 0xff808080, groundColour = 0xff181818;

    /** invokeCommand runs one of the editor's commands synchronously (nothing without an editor). */
    ViewModeToolbarItem (OstrelEngine& engine, std::function<void (int)> invokeCommand);

    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& area) override;

    /** Reads the shown part and the three mutes. */
    void refresh();
    void toggleSequencerMute (int segment);
    juce::PopupMenu buildContextMenu (int segment) const;
    void handleContextChoice (int choice);

    OstrelEngine& engine;
    std::function<void (int)> invokeCommand;
    SequencerSwitch sequencerSwitch;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ViewModeToolbarItem)
};

/** The item id 30 "view": aspect rows, deviation lanes and automation lanes. */
class ViewLanesToolbarItem final : public juce::ToolbarItemComponent,
                                   public ostrel::toolbar::Sheddable
{
public:
    ViewLanesToolbarItem (OstrelEngine& engine, std::function<void (int)> invokeCommand);

    bool shedItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    /** The amber glow behind the deviation and automation icons while their lanes show. */
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override;
    void contentAreaChanged (const juce::Rectangle<int>& area) override;

    /** 0..2 the rows mode with the aspect editor off; 3 or 4 with it on (4: every lane). */
    int aspectState() const;
    void refresh();

    /** Icon colour and hover colour of an aspect state. */
    static juce::uint32 aspectIconColour (int state);
    static juce::uint32 aspectHoverColour (int state);

    OstrelEngine& engine;
    std::function<void (int)> invokeCommand;
    juce::DrawableButton aspectsButton { "Aspects", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton deviationButton { "Deviation", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton automationButton { "Automation", juce::DrawableButton::ImageOnButtonBackground };
    bool deviationShown = false, automationShown = false;
    int iconsDrawnFor = -1; // the aspect state and the two lane flags the icons were drawn for
};
} // namespace Gui
