#pragma once

// The flow strip: per part (row), the stages its notes pass through (columns), with the
// geometry that owners use to place menus and hover bubbles on its cells.
//
// Each stage lights for a moment when something happens in it (a generation, a style change, a
// pattern change, notes sent or received); the lights fade on the strip's own 30 Hz timer, which
// repaints only the cells whose light moved.
//
// Threads: message thread only; the engine's note counters are atomics the audio thread raises.

#include "Gui/SoundSituation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class OstrelEngine;
namespace Service
{
class BrainSync;
}
namespace ostrel
{
struct PassLaneContext;
}

namespace Gui
{
class FlowStrip : public juce::Component,
                  public juce::SettableTooltipClient,
                  private juce::Timer
{
public:
    /** The players; drawn top to bottom as chord, melodic, rhythm. */
    enum Row : int
    {
        melodic = 0,
        rhythm = 1,
        chord = 2
    };

    /** The columns, left to right. */
    enum Stage : int
    {
        player = 0,
        style = 1,
        receive = 2,
        write = 3,
        vary = 4,
        keep = 5,
        send = 6
    };

    static constexpr int rowCount = 3, stageCount = 7;
    static constexpr int headerHeight = 14, rowHeight = 15, columnGap = 8;
    /** The height the normal layout needs: the header band and three row bands. */
    static constexpr int normalHeight = headerHeight + rowCount * rowHeight;

    explicit FlowStrip (OstrelEngine& engineToShow);
    ~FlowStrip() override;

    /** A released click on a SEND cell (popup: right button or control key); true when handled. */
    std::function<bool (Row, bool popup)> onSendClick;
    /** The same for the RECEIVE cell. */
    std::function<bool (bool popup)> onReceiveClick;
    /** A plain click that the two above did not handle. */
    std::function<void (Row, Stage)> onStageClick;
    /** A popup-menu click that the two above did not handle, at a screen position. */
    std::function<void (juce::Point<int>, Row, Stage)> onStageMenu;

    std::array<int, stageCount> columnWidth {};
    /** The column widths must be measured again. */
    bool layoutStale = true;
    OstrelEngine& engine;
    /** Written by the owner: the parts this bond member plays (1 chord, 2 melodic, 4 rhythm). */
    std::uint8_t bondRole = 0;
    /** Written by the owner: the bond emit mask (all ones outside a bond). */
    std::uint64_t emitMask = ~std::uint64_t (0);
    /** The row of the sequencer the editor shows; the compact layout shows it alone. */
    int currentRow = melodic;
    /** Written by the owner: one band for all rows. */
    bool compact = false;

    /** What the strip shows of one row, and its activity lights (0 dark to 1 just lit). */
    struct RowState
    {
        juce::String styleText, routeText;
        float styleGlow = 0.0f, writeGlow = 0.0f, varyGlow = 0.0f, sendGlow = 0.0f;
        /** The playing step last looked at for VARY; -2 while the transport stands. */
        int lastStep = -2;
        int lastSentCount = 0;
        bool sentCountSeen = false;
        bool muted = false;
        /** The bond's emit mask blocks every channel the part would send on. */
        bool sendsNothing = false;
        /** With sendsNothing: no other live member of the bond sends the part there either. */
        bool nobodyPlays = false;
    };
    std::array<RowState, rowCount> rows;

    /** How one melodic destination (device A or B) is routed, as the SEND cell spells it. */
    struct DeviceRoute
    {
        bool shown = false;
        /** The channel label without its closing channel; "None" when the device has none. */
        juce::String prefix;
        bool hasChannel = true;
        int channel = 1;
        int firstChannel = 1;
        /** 0 or less one channel; 1-15 round robin, 16-30 random any, 31 and up random other. */
        int distribute = 0;
        /** Bit c - 1: this instance may send channel c of the device. */
        std::uint16_t emittedChannels = 0xffff;

        bool operator== (const DeviceRoute& other) const noexcept
        {
            return shown == other.shown && prefix == other.prefix && hasChannel == other.hasChannel && channel == other.channel
                   && firstChannel == other.firstChannel && distribute == other.distribute
                   && emittedChannels == other.emittedChannels;
        }
        bool operator!= (const DeviceRoute& other) const noexcept { return ! operator== (other); }
    };

    /** One word of the drawn melodic route. */
    struct RouteChip
    {
        juce::String text;
        /** 0 device A, 1 device B, -1 a joiner or a label. */
        int device = -1;
        /** The single channel the chip names, 0 for none. */
        int channel = 0;
    };

    /** Which melodic devices the pattern uses, and which of their channels a mask lets out. */
    struct DeviceUse
    {
        bool usesA = false, usesB = false, aEmits = false, bEmits = false;
        std::uint16_t aChannels = 0, bChannels = 0;
    };

    /** The melodic part reaches the bond only through device B (its row is drawn in B's blue). */
    bool deviceBOnly = false;
    DeviceRoute deviceA, deviceB;
    /** The chip line drawn in the melodic SEND cell, picked when the layout is measured. */
    std::vector<RouteChip> melodicChips;
    /** Nothing plays the row's notes here (the app with neither demo sound nor bond). */
    std::array<bool, rowCount> silentRoute {};
    float keepGlow = 0.0f, receiveGlow = 0.0f, strayGlow = 0.0f;
    /** Notes arriving at this bond member, which does not lead and so cannot use them. */
    float memberStrayGlow = 0.0f;
    int lastAcceptedCount = 0, lastStrayCount = 0;
    bool inputCountsSeen = false;
    /** In a bond led by another member: the Director's published counts, and this member's own
        stray count. */
    int lastDirectorAccepted = 0, lastDirectorStray = 0, lastMemberStrayCount = 0;
    bool directorCountsSeen = false, memberStrayCountSeen = false;
    juce::String keepText;
    bool favourite = false;
    std::int64_t lastTransactionSerial = 0;
    bool transactionSeen = false;
    int tickCount = 0;
    bool repaintAll = false;
    int hoverRow = -1, hoverStage = -1;

    static constexpr float styleFade = 0.94f, writeFade = 0.94f, varyFade = 0.82f, sendFade = 0.6f, keepFade = 0.94f,
                           receiveFade = 0.6f, memberStrayFade = 0.9769f, darkBelow = 0.03f;
    static constexpr int ticksPerRefresh = 30;

    /** Recomputes the rows' style and route texts, the mute flags, the KEEP text and the shown
        row from the engine. */
    void refresh();
    /** One tick of the activity timer (tests drive it). */
    void tick() { timerCallback(); }
    /** Lights the cells a newly named transaction concerns (WRITE for a generation, STYLE for a
        style or flavour, KEEP for a pattern, variant or favourite). */
    void lightForTransaction (const juce::String& name);
    /** Measures the columns when the layout is stale. */
    void ensureLayout();
    /** The width of the shown columns with their gaps. */
    int contentWidth();
    /** A column's rectangle in strip coordinates (empty for an unknown or empty column). */
    juce::Rectangle<int> stageX (int stage);
    /** A cell's rectangle: RECEIVE and KEEP span the three row bands; compact cells are whole
        columns; empty when nothing is left. */
    juce::Rectangle<int> cellArea (int row, int stage);
    /** The cell under a point; false on a miss. */
    bool cellAt (juce::Point<int> point, int& row, int& stage);
    /** The hover title of a cell; lines and held-line positions are appended. */
    juce::String routeDescription (int row, int stage, juce::StringArray& lines, juce::Array<int>& heldLines);

    /** The band position of a row: chord 0, melodic 1, rhythm 2. */
    static int displayPosition (int row) noexcept;
    /** The engine's part of a row: melodic 1, rhythm 2, chord 0. */
    static int enginePart (int row) noexcept;

    /** Bit 0: phrase A is heard (melodic pass lane 1 gives 0 at some step); bit 8: phrase B is
        heard; bit 16: device A has a channel in the mask's melodic field; bit 24: the same for
        device B; bits 32-47 and 48-63: those channel sets (bit c - 1 for channel c). */
    static std::uint64_t melodicBondStatus (const OstrelEngine& engine, std::uint64_t mask);
    /** The same, unpacked. */
    static DeviceUse melodicDeviceUse (const OstrelEngine& engine, std::uint64_t mask);

    /** Splits a label ending in "Ch " and a channel 1-16 into the part before it and the
        channel; any other label is all prefix, with no channel. */
    static void splitChannelLabel (const juce::String& label, juce::String& prefix, bool& hasChannel, int& channel);
    /** The channels a device sends on, from its first channel and distribution setting,
        wrapping from 16 to 1. */
    static std::vector<int> deviceChannelList (int firstChannel, int distribute);
    /** The melodic route three ways, widest first: every channel spelled out, channel numbers,
        one chip per device. */
    static std::array<std::vector<RouteChip>, 3> buildRouteChipLines (const DeviceRoute& a, const DeviceRoute& b);
    /** The route record of melodic device 0 (A) or 1 (B). */
    static DeviceRoute deviceRoute (OstrelEngine& engine, int device, bool shown, std::uint16_t emittedChannels);

    /** What the SEND cell shows in place of a route ("None", "nothing yet", or the bond's
        block); empty when it shows the route. */
    juce::String sendStatusText (int row) const;
    /** Every row shows a status: nothing is sent from here. */
    bool noRowSends() const;
    /** The width of what a row's SEND cell shows. */
    int sendTextWidth (const juce::Font& font, int row);
    /** Paints the melodic chips left to right from the area's left edge. */
    void drawRouteChips (juce::Graphics& g, const juce::Font& font, juce::Rectangle<int> area, float alpha);

    /** The wording of a row's situation: the main sentence, a trailing note (possibly empty)
        and both joined by a space. */
    struct RouteText
    {
        juce::String full, main, note;
    };
    static RouteText routeSentence (const OstrelEngine& engine, int row);
    /** What a stage does for a row; only SEND depends on the row. Empty outside the stages. */
    juce::String stageHelp (int row, int stage) const;
    /** The melodic step playing (0..length-1) and its pass, from the bond's transport when the
        transport follows it, else from the engine's step counter (the pass then from the
        counter while playing, else the stored pass); -1 when no step plays. */
    static int melodicPlayingStep (bool followsBond, bool bondPlaying, std::int64_t bondPosition, bool playing,
                                   std::int64_t stepCounter, int storedPass, int length, int& pass) noexcept;

    /** The rhythm row's VARY test at a playing step of a pattern of the given length: some
        voice fires at that step of the steps macro's window, and so does one of the shown lanes
        other than the trigger. */
    static bool rhythmVaryFires (const ostrel::PassLaneContext& context, int length, int step, int voiceCount,
                                 const juce::Array<int>& shownLanes);

    /** The help of the hovered cell; in the compact layout, or over a shared cell, of the row
        the editor shows. */
    juce::String getTooltip() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    /** Where a row's notes go, with the bond's reasons for keeping them here: a bond that lets
        nothing of the part out (cause 4, sendsNothing, nobodyPlays when no other member plays
        it) or a melodic pattern on the device this instance does not send (cause 4, deviceSplit). */
    static SoundSituation routeOf (const OstrelEngine& engine, int row);
    /** A live member of the bond (this instance included) sends the engine part on one of the
        channels (1..16; others are skipped). */
    static bool anyMemberEmits (const Service::BrainSync* sync, int enginePartIndex, const juce::Array<int>& channels);

    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void watchInputCounts();
    void watchVaryLights();
    /** How a row is drawn: its colour, whether it is faded (muted, or blocked by the bond in a
        role it plays) or out of the bond role, its label alpha and ring floor, its SEND status. */
    struct RowLook
    {
        juce::Colour colour;
        bool outOfRole = false, faded = false, dimmed = false;
        float labelAlpha = 1.0f, ringFloor = 0.3f;
        juce::String status;
    };
    RowLook rowLook (int row) const;
    void paintNormal (juce::Graphics& g);
    void paintCompact (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlowStrip)
};
} // namespace Gui
