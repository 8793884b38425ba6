#pragma once

// The strip of the three parts' signal flow: for each player (melodic, rhythm, chord) the stages
// its notes pass through, from the style that writes them to where they are sent.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

class OstrelEngine;

namespace Gui
{
class FlowStrip : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    enum Row : int
    {
        melodic = 0,
        rhythm = 1,
        chord = 2
    };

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

    explicit FlowStrip (OstrelEngine& engine);
    ~FlowStrip() override;

    /** Recomputes the rows' texts from the engine. */
    void refresh();
    /** The width of all shown stage columns with their gaps. */
    int contentWidth() const;
    /** Whether a cell lies under the point, and which. */
    bool cellAt (juce::Point<int> point, Row& row, Stage& stage) const;

    /** A click released on a SEND cell (popup: a popup-menu click); true when handled. */
    std::function<bool (Row, bool popup)> onSendClick;
    /** The same for the RECEIVE cell. */
    std::function<bool (bool popup)> onReceiveClick;
    /** A plain click on a cell that the two above did not handle. */
    std::function<void (Row, Stage)> onStageClick;
    /** A popup-menu click on a cell that the two above did not handle. */
    std::function<void (juce::Point<int> screenPosition, Row, Stage)> onStageMenu;

    OstrelEngine& engine;
    std::uint8_t bondRole = 0;
    std::uint64_t emitMask = ~std::uint64_t (0);
    bool compact = false;
    bool layoutStale = true;
};
} // namespace Gui
