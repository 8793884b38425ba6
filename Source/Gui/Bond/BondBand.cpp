#include "Gui/Bond/BondBand.h"

#include "Gui/Bond/BondMenu.h"
#include "Gui/Bond/ChannelMenus.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Style/Menus.h"
#include "Style/TextMeasure.h"

#include <cmath>

namespace Gui
{
//==============================================================================
BondTrackBand::BondTrackBand (OstrelEngine& engineToShow) : engine (engineToShow)
{
    setInterceptsMouseClicks (false, false);
    refresh();
}

BondTrackBand::~BondTrackBand() = default;

juce::Colour BondTrackBand::textColourOn (juce::Colour trackColour)
{
    const auto r = trackColour.getFloatRed(), g = trackColour.getFloatGreen(), b = trackColour.getFloatBlue();
    const auto brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    return brightness > 0.5f ? juce::Colour (ostrel::palette::black) : juce::Colour (ostrel::palette::white);
}

void BondTrackBand::refresh()
{
    const auto lead = engine.findBondLead();
    juce::String director;
    if (! lead.found)
        director = "No Director in this bond";
    else if (lead.self)
        director = "Director: me";
    else if (lead.standaloneLead)
        director = "Director: " + (lead.instanceName.isNotEmpty() ? lead.instanceName : juce::String ("Ostrel App"));
    else
        director = "Director: "
                   + (lead.trackName.isNotEmpty() ? lead.trackName
                                                  : (lead.instanceName.isNotEmpty() ? lead.instanceName : juce::String ("another track")));

    // The host's name for the track may carry anything; it is shown printable.
    const auto hostName = engine.trackName.load();
    const auto track = BondMenu::printableName (hostName != nullptr ? *hostName : juce::String());

    if (track != trackName || director != directorText)
    {
        trackName = track;
        directorText = director;
        repaint();
    }
}

void BondTrackBand::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    juce::Colour text = ostrel::palette::panelTextDim;

    if (engine.trackColourSet.load())
    {
        const juce::Colour track (engine.trackColour.load());
        g.setColour (track);
        g.fillRect (getLocalBounds());
        text = textColourOn (track);
    }
    else
    {
        g.setColour (ostrel::palette::panelBlack);
        g.fillRect (getLocalBounds());
    }

    const juce::Font font (12.0f);
    g.setFont (font);
    g.setColour (text);
    const int room = std::max (w - 12, 0);
    g.drawText (directorText, 6, 0, room, h, juce::Justification::centredRight, true);

    if (trackName.isNotEmpty())
    {
        const int directorWidth = (int) std::ceil (ostrel::textWidth (font, directorText));
        const int nameRoom = room - std::min (directorWidth + 6, room);
        g.drawText (trackName, 6, 0, std::max (nameRoom, 0), h, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
BondBand::BondBand (OstrelEngine& engineToShow) : engine (engineToShow), trackBand (engineToShow), strip (engineToShow)
{
    addAndMakeVisible (trackBand);
    addAndMakeVisible (strip);

    cachedRole = (std::uint8_t) engine.bondRole();
    strip.bondRole = cachedRole;
    if (cachedRole != 0)
        strip.repaint();

    strip.onReceiveClick = [this] (bool) { return receiveClicked(); };
    strip.onSendClick = [this] (FlowStrip::Row row, bool) { return sendClicked (row); };

    update();
    startTimer (refreshIntervalMs);
}

BondBand::~BondBand()
{
    stopTimer();
}

void BondBand::parentHierarchyChanged()
{
    if (hoverRegistered)
        return;
    if (auto* editor = Gui::EditorServices::of (*this))
    {
        editor->hoverBubbles().registerInfo (strip, [this] (juce::Point<int> point) { return hoverInfoAt (point); }, 0);
        hoverRegistered = true;
    }
}

void BondBand::update()
{
    if (const auto role = (std::uint8_t) engine.bondRole(); role != cachedRole)
    {
        cachedRole = role;
        strip.bondRole = role;
        strip.repaint();
    }

    if (const auto mask = engine.bondEmitMask(); mask != cachedEmit)
    {
        cachedEmit = mask;
        strip.emitMask = mask;
        strip.refresh();
        strip.repaint();
    }

    const auto [m1, m2] = bondBandMetrics();
    const juce::Point<int> size (m1 + strip.contentWidth() + 12, m2 + 82);
    if (size != preferred)
    {
        preferred = size;
        if (onPreferredSizeChanged)
            onPreferredSizeChanged();
    }

    trackBand.refresh();
}

HoverBubbleManager::Info BondBand::hoverInfoAt (juce::Point<int> point)
{
    HoverBubbleManager::Info info;
    int row = 0, stage = 0;
    if (strip.cellAt (point, row, stage))
    {
        info.title = strip.routeDescription (row, stage, info.holds, info.holdSeverities);
        info.anchor = strip.cellArea (row, stage);
    }
    return info;
}

void BondBand::paint (juce::Graphics& g)
{
    g.setColour (ostrel::palette::panelBlack);
    g.fillRect (getLocalBounds());
}

void BondBand::resized()
{
    const int w = getWidth(), h = std::max (getHeight(), 0);
    const auto [m1, m2] = bondBandMetrics();

    trackBand.setBounds (0, 0, w, std::min (h, trackBandHeight));
    const int top = std::min (h, trackBandHeight);
    int rest = h - top;

    int gap = rest >= compactStripHeight + 1 ? rest - compactStripHeight : 0;
    gap = std::min ({ gap, m2 / 2, rest });
    rest -= gap;

    const bool compact = rest < normalStripHeight;
    if (compact != strip.compact)
    {
        strip.compact = compact;
        strip.layoutStale = true;
        strip.repaint();
    }

    int stripHeight = std::min (rest, compact ? compactStripHeight : normalStripHeight);
    if (stripHeight < compactStripHeight + 1)
        stripHeight = compactStripHeight;
    stripHeight = std::min (rest, stripHeight);

    strip.setBounds (m1 / 2 + 6, top + gap, std::max (w - m1 - 12, 0), stripHeight);
}

void BondBand::showAtCell (juce::PopupMenu& menu, juce::Rectangle<int> cell, std::function<void (BondBand&, int)> handler)
{
    menu.setLookAndFeel (&getLookAndFeel());
    const auto area = cell.translated (strip.getScreenX(), strip.getScreenY());
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&strip).withTargetScreenArea (area),
                        ostrel::menu::Trigger::click,
                        [safeBand = juce::Component::SafePointer<BondBand> (this), handler = std::move (handler)] (int result)
                        {
                            if (safeBand != nullptr)
                                handler (*safeBand, result);
                        });
}

bool BondBand::receiveClicked()
{
    juce::PopupMenu menu;
    buildInputChannelMenu (engine, menu);
    showAtCell (menu, strip.cellArea (FlowStrip::melodic, FlowStrip::receive), [] (BondBand& band, int result)
                {
                    if (result != 0)
                        applyInputChannelChoice (band.engine, result);
                });
    return true;
}

bool BondBand::sendClicked (FlowStrip::Row row)
{
    if (! isInBond (engine))
        return false;

    juce::PopupMenu menu;
    if (addBondChannelItems (engine, menu, FlowStrip::enginePart (row)))
        showAtCell (menu, strip.cellArea (row, FlowStrip::send), [] (BondBand& band, int result)
                    {
                        if (result >= firstBondChannelItemId && result <= lastBondChannelItemId)
                            band.engine.setBondEmit (band.engine.bondEmitMask() ^ (std::uint64_t (1) << (result - firstBondChannelItemId)));
                    });
    return true;
}
} // namespace Gui
