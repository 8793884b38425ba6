#include "Gui/Toolbars/Top/ViewToolbarItems.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Melodic/MelodicPanel.h"
#include "Gui/Toolbars/ToolbarIconButtons.h"
#include "Ostrel.h"
#include "Service/Bindings/StateBindings.h"
#include "Style/Icons.h"
#include "Style/Menus.h"
#include "Style/TextMeasure.h"
#include "Utility/Log.h"

#include <cmath>
#include <utility>

namespace Gui
{
namespace
{
constexpr int viewSwitchTimerHz = 30;
constexpr juce::uint32 viewLanesAmber = 0xffffb000;

void viewItemsLogIcon (const juce::String& message)
{
    Utility::log ("%s", message.toRawUTF8());
}

juce::Font viewSwitchFont()
{
    return juce::Font (12.0f, juce::Font::bold);
}

int viewNearest (double x)
{
    return ostrel::toolbar::nearestEvenInt (x);
}

juce::uint32 viewScaled (juce::uint32 c, double k)
{
    const auto ch = [&] (int shift) { return (juce::uint32) (int) (((c >> shift) & 0xff) * k) << shift; };
    return (c & 0xff000000u) | ch (16) | ch (8) | ch (0);
}

juce::uint32 viewLighten (juce::uint32 c, double k)
{
    const auto ch = [&] (int shift)
    { return (juce::uint32) (int) (255.0 - (255.0 - (double) ((c >> shift) & 0xff)) * k) << shift; };
    return (c & 0xff000000u) | ch (16) | ch (8) | ch (0);
}

float viewParameter (OstrelEngine& engine, const char* id)
{
    if (auto* value = engine.apvts.getRawParameterValue (id))
        return value->load();
    return 0.0f;
}

int viewFlag (OstrelEngine& engine, ostrel::CachedInt Service::StateBindings::*member)
{
    return engine.stateBindings != nullptr ? ostrel::loadCached (engine.stateBindings.get()->*member) : 0;
}

struct ViewSwitchMeasures
{
    std::array<float, 3> labelWidths {}, iconRatios {};
};

const ViewSwitchMeasures& viewSwitchMeasures()
{
    static const ViewSwitchMeasures measures = []
    {
        ViewSwitchMeasures m;
        for (int i = 0; i < 3; ++i)
        {
            const auto& segment = ViewModeToolbarItem::segments[i];
            m.labelWidths[(size_t) i] = ostrel::textWidth (viewSwitchFont(), segment.label);
            const auto icon = loadToolbarIcon (segment.icon, juce::Colour (0xffffffffu), {});
            const auto bounds = icon->getDrawableBounds();
            m.iconRatios[(size_t) i] = bounds.getHeight() > 0.0f && bounds.getWidth() > 0.0f
                                           ? bounds.getWidth() / bounds.getHeight()
                                           : 1.0f;
        }
        return m;
    }();
    return measures;
}

float viewIconHeight (float h)
{
    return std::max (0.0f, h - 2.0f * (float) std::max (viewNearest (h / 5.0) - 1, 1));
}
} // namespace

const ViewModeToolbarItem::Segment ViewModeToolbarItem::segments[3] = {
    { "Chord", "menu-chord", 0xffa563f0, 2, "CHORD:MUTE", "chord", 8296, "Chord sequencer",
      "Show the chord progression the melody follows." },
    { "Melodic", "menu-note", 0xffff0000, 0, "MELODIC:MUTE", "melodic", 8297, "Melodic sequencer", "Show the melody." },
    { "Rhythm", "menu-rhythm", 0xff0f931a, 1, "RHYTHM:MUTE", "rhythm", 8298, "Rhythm sequencer",
      "Show the drum voices." },
};

//==============================================================================
ViewModeToolbarItem::SequencerSwitch::SequencerSwitch()
{
    startTimerHz (viewSwitchTimerHz);
}

ViewModeToolbarItem::SequencerSwitch::~SequencerSwitch()
{
    stopTimer();
}

float ViewModeToolbarItem::SequencerSwitch::iconWidthAt (int segment, float height)
{
    return viewIconHeight (height) * viewSwitchMeasures().iconRatios[(size_t) segment];
}

float ViewModeToolbarItem::SequencerSwitch::fullWidth (int segment)
{
    return iconWidthAt (segment, 18.0f) + 19.0f + 3.0f + viewSwitchMeasures().labelWidths[(size_t) segment];
}

float ViewModeToolbarItem::SequencerSwitch::iconOnlyWidth (int segment)
{
    return iconWidthAt (segment, 18.0f) + 19.0f;
}

float ViewModeToolbarItem::SequencerSwitch::sumOfFullWidths()
{
    return fullWidth (0) + fullWidth (1) + fullWidth (2);
}

std::array<float, 3> ViewModeToolbarItem::SequencerSwitch::segmentWidths (float width, bool* labels) const
{
    const auto full = width >= std::ceil (sumOfFullWidths() + 4.0f) + 2.0f;
    if (labels != nullptr)
        *labels = full;
    if (full)
        return { fullWidth (0), fullWidth (1), fullWidth (2) };
    return { iconOnlyWidth (0), iconOnlyWidth (1), iconOnlyWidth (2) };
}

int ViewModeToolbarItem::SequencerSwitch::segmentAt (float x) const
{
    const auto widths = segmentWidths ((float) getWidth());
    auto start = ((float) getWidth() - (widths[0] + widths[1] + widths[2] + 4.0f)) / 2.0f;

    for (int i = 0; i < 3; ++i)
    {
        if (x >= start && x < start + widths[(size_t) i])
            return i;
        start += widths[(size_t) i] + 2.0f;
    }
    return -1;
}

void ViewModeToolbarItem::SequencerSwitch::updateTooltip()
{
    if (hoveredSegment < 0 || hoveredSegment > 2)
    {
        setTooltip ("Sequencer\nPick which one you see: chord, melody or rhythm.");
        setGestures (*this, {});
        setHolds (*this, {});
        return;
    }

    const auto& segment = segments[hoveredSegment];
    const auto shown = hoveredSegment == shownSegment;
    setTooltip (shown ? juce::String (segment.hoverTitle)
                      : juce::String (segment.hoverTitle) + "\n" + segment.hoverText);
    setGestures (*this, { "alt-click: mute this sequencer instead of showing it" });

    juce::String lines[2];
    int count = 0;
    if (shown)
        lines[count++] = "shown";
    if (segmentMuted[(size_t) hoveredSegment])
        lines[count++] = "muted";
    setHolds (*this, juce::StringArray (lines, count));
}

void ViewModeToolbarItem::SequencerSwitch::mouseMove (const juce::MouseEvent& event)
{
    const auto segment = segmentAt ((float) event.x);
    if (segment == hoveredSegment)
        return;
    hoveredSegment = segment;
    updateTooltip();
    repaint();
}

void ViewModeToolbarItem::SequencerSwitch::mouseExit (const juce::MouseEvent&)
{
    hoveredSegment = -1;
    repaint();
}

void ViewModeToolbarItem::SequencerSwitch::mouseDown (const juce::MouseEvent& event)
{
    const auto segment = segmentAt ((float) event.x);

    if (isToolbarPopupClick (event))
    {
        if (onContextMenu)
            onContextMenu (segment);
        return;
    }

    if (segment < 0)
        return;

    if (event.mods.isAltDown())
    {
        if (onAltClick)
            onAltClick (segment);
    }
    else if (segment != shownSegment && onSelect)
    {
        onSelect (segment);
    }
}

void ViewModeToolbarItem::SequencerSwitch::repaintSegment (int segment)
{
    const auto widths = segmentWidths ((float) getWidth());
    auto x = ((float) getWidth() - (widths[0] + widths[1] + widths[2] + 4.0f)) / 2.0f;
    for (int i = 0; i < segment; ++i)
        x += widths[(size_t) i] + 2.0f;

    const auto left = (int) std::floor (x) - 1;
    const auto right = (int) std::ceil (x + widths[(size_t) segment]) + 1;
    repaint (left, 0, right - left, getHeight());
}

void ViewModeToolbarItem::SequencerSwitch::timerCallback()
{
    std::array<bool, 3> dirty {};

    for (size_t i = 0; i < 3; ++i)
    {
        const auto target = (int) i == shownSegment ? 1.0f : 0.0f;
        const auto before = lit[i];
        auto level = before + (target - before) * 0.5f;
        if (std::abs (level - target) < 0.01f)
            level = target;
        lit[i] = level;
        dirty[i] = std::abs (level - before) > 0.000001f;
    }

    std::array<int, 3> flashSteps {};
    for (size_t i = 0; i < 3; ++i)
        flashSteps[i] = (int) std::lround (std::min (flash[i], 1.0f) * 64.0f);

    if (activitySource)
    {
        for (size_t i = 0; i < 3; ++i)
        {
            const auto counter = activitySource (segments[i].engineSequencer);
            if (activityPrimed && counter != lastActivity[i] && ! segmentMuted[i])
            {
                dirty[i] = dirty[i] || flash[i] < 1.0f;
                flash[i] = 1.0f;
            }
            lastActivity[i] = counter;
        }
        activityPrimed = true;
    }

    for (size_t i = 0; i < 3; ++i)
    {
        if (flash[i] <= 0.0f)
            continue;
        flash[i] = flash[i] < 0.04f ? 0.0f : flash[i] * 0.82f;
        if ((int) std::lround (std::min (flash[i], 1.0f) * 64.0f) != flashSteps[i])
            dirty[i] = true;
    }

    for (int i = 0; i < 3; ++i)
        if (dirty[(size_t) i])
            repaintSegment (i);
}

void ViewModeToolbarItem::SequencerSwitch::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth(), height = (float) getHeight();
    bool labels = false;
    const auto widths = segmentWidths (width, &labels);
    const auto total = widths[0] + widths[1] + widths[2] + 4.0f;
    const auto x0 = (width - total) / 2.0f;

    if (total + 2.0f > 0.0f && height > 0.0f)
    {
        const juce::Rectangle<float> ground (x0 - 1.0f, 0.0f, total + 2.0f, height);
        g.setColour (juce::Colour (groundColour));
        g.fillRoundedRectangle (ground, 4.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.drawRoundedRectangle (ground, 4.0f, 1.0f);
    }

    const auto ih = std::max (height - 4.0f, 0.0f);
    const auto iconHeight = viewIconHeight (ih);
    const auto font = viewSwitchFont();
    auto x = x0;

    for (size_t i = 0; i < 3; ++i)
    {
        const juce::Rectangle<float> cell (x + 1.5f, 2.0f, std::max (widths[i] - 3.0f, 0.0f), ih);
        x += widths[i] + 2.0f;
        const auto muted = segmentMuted[i];
        const auto c = muted ? mutedColour : segments[i].colour;
        const auto level = lit[i], f = flash[i];

        if (level > 0.01f && ! cell.isEmpty())
        {
            auto fill = viewScaled (c, 1.0 / 1.1);
            fill = viewLighten (fill, 1.0 / (1.0 + 0.45 * f));
            const auto alpha = level >= 1.0f ? 255 : viewNearest (level * 255.0);
            g.setColour (juce::Colour (fill).withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha)));
            g.fillRoundedRectangle (cell, 3.0f);
            paintCellGloss (g, juce::Colour (c), cell.getPosition(), { cell.getWidth(), cell.getHeight() }, level);
        }

        if (level < 0.99f && f > 0.0f && ! cell.isEmpty())
        {
            g.setColour (juce::Colour (c).withAlpha ((1.0f - level) * f * 0.45f));
            g.fillRoundedRectangle (cell, 3.0f);
        }

        const auto a = std::max (0.0f, std::min (1.0f, f * 0.38f + ((int) i == hoveredSegment ? 0.95f : 0.62f)));
        const auto ink = level >= 0.5f ? juce::Colour (muted ? 0xff101010u : 0xffffffffu)
                                             .withAlpha (std::max (a, (level - 0.5f) * 2.0f))
                                       : juce::Colour (c).withAlpha (a);

        const auto iconWidth = iconWidthAt ((int) i, ih);
        const auto labelWidth = viewSwitchMeasures().labelWidths[i];
        const auto group = iconWidth + (labels ? 3.0f + labelWidth : 0.0f);
        const juce::Rectangle<float> iconBox (cell.getX() + (cell.getWidth() - group) / 2.0f,
                                              cell.getY() + (cell.getHeight() - iconHeight) / 2.0f, iconWidth,
                                              iconHeight);

        const auto key = std::make_pair ((int) i, ink.withAlpha ((juce::uint8) 255).getARGB());
        auto& icon = iconCache[key];
        if (icon == nullptr)
            icon = loadToolbarIcon (segments[i].icon, ink.withAlpha ((juce::uint8) 255), {});
        if (! iconBox.isEmpty())
            icon->drawWithin (g, iconBox, juce::RectanglePlacement::centred, ink.getFloatAlpha());

        if (labels)
        {
            const auto labelBox = juce::Rectangle<float>::leftTopRightBottom (iconBox.getRight() + 3.0f, 2.0f,
                                                                              cell.getRight(), 2.0f + ih)
                                      .toNearestInt();
            if (! labelBox.isEmpty())
            {
                g.setFont (font);
                g.setColour (ink);
                const auto text = ostrel::abbreviateToWidthCached (labelAbbreviations, font, segments[i].label,
                                                                   (float) labelBox.getWidth(), 0);
                ostrel::drawFittedText (g, text, labelBox, juce::Justification::left);
            }
        }
    }
}

//==============================================================================
std::uint32_t partActivity (const OstrelEngine& engine, int sequencer) noexcept
{
    // The stages raise these as they send notes; the chord stage counts its own note-ons.
    switch (sequencer)
    {
        case 0: return (std::uint32_t) engine.melodicNoteCount.load (std::memory_order_relaxed);
        case 1: return (std::uint32_t) engine.rhythmNoteCount.load (std::memory_order_relaxed);
        case 2: return (std::uint32_t) engine.chordStage.activityCount();
        default: return 0;
    }
}

ViewModeToolbarItem::ViewModeToolbarItem (OstrelEngine& e, std::function<void (int)> invoke)
    : juce::ToolbarItemComponent (17, "sequencer", false), engine (e), invokeCommand (std::move (invoke))
{
    sequencerSwitch.setTitle ("Sequencer");
    sequencerSwitch.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    sequencerSwitch.onSelect = [this] (int segment)
    {
        if (invokeCommand && segment >= 0 && segment <= 2)
            invokeCommand (segments[segment].showCommand);
    };
    sequencerSwitch.onAltClick = [this] (int segment) { toggleSequencerMute (segment); };
    sequencerSwitch.activitySource = [this] (int sequencer) { return partActivity (engine, sequencer); };
    sequencerSwitch.onContextMenu = [this] (int segment)
    {
        auto menu = buildContextMenu (segment);
        addTutorialItem (menu, sequencerSwitch, sequencerSwitch.getScreenBounds().getCentre());
        juce::WeakReference<ViewModeToolbarItem> self (this);
        ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&sequencerSwitch),
                            ostrel::menu::Trigger::contextClick,
                            [self] (int choice)
                            {
                                if (self != nullptr)
                                    self->handleContextChoice (choice);
                            });
    };
    addAndMakeVisible (sequencerSwitch);
    sequencerSwitch.updateTooltip();
    refresh();
}

juce::PopupMenu ViewModeToolbarItem::buildContextMenu (int segment) const
{
    juce::PopupMenu menu;
    if (segment >= 0 && segment <= 2)
    {
        ostrel::menu::addItem (menu, 10 + segment, juce::String ("Show ") + segments[segment].label, 0,
                               segment != sequencerSwitch.shownSegment);
        menu.addSeparator();
    }

    for (int i = 0; i < 3; ++i)
        ostrel::menu::addToggleItem (menu, i + 1, juce::String ("Mute ") + segments[i].label, true,
                                     viewParameter (engine, segments[i].muteParameter) >= 0.5f, 0);
    return menu;
}

void ViewModeToolbarItem::handleContextChoice (int choice)
{
    if (choice >= 1 && choice <= 3)
        toggleSequencerMute (choice - 1);
    else if (choice >= 10 && choice <= 12 && sequencerSwitch.onSelect)
        sequencerSwitch.onSelect (choice - 10);
}

void ViewModeToolbarItem::toggleSequencerMute (int segment)
{
    if (segment < 0 || segment > 2 || engine.apvts.getParameter (segments[segment].muteParameter) == nullptr)
        return;

    const auto muted = viewParameter (engine, segments[segment].muteParameter) >= 0.5f;
    engine.undoManager.beginNamedTransaction (juce::String (segments[segment].partWord) + (muted ? "-unmute" : "-mute"),
                                              {});
    engine.setParameterValue (segments[segment].muteParameter, muted ? 0.0f : 1.0f);
}

void ViewModeToolbarItem::refresh()
{
    auto& s = sequencerSwitch;
    using SB = Service::StateBindings;
    const auto shown = viewFlag (engine, &SB::showChord_) != 0 ? 0 : (viewFlag (engine, &SB::showRhythm_) != 0 ? 2 : 1);

    if (! s.initialised)
    {
        s.shownSegment = shown;
        s.initialised = true;
        for (int i = 0; i < 3; ++i)
            s.lit[(size_t) i] = i == shown ? 1.0f : 0.0f;
        s.updateTooltip();
        s.repaint();
    }
    else if (shown != s.shownSegment)
    {
        s.shownSegment = shown;
        s.updateTooltip();
        s.repaint();
    }

    for (size_t i = 0; i < 3; ++i)
    {
        const auto muted = viewParameter (engine, segments[i].muteParameter) >= 0.5f;
        if (muted != s.segmentMuted[i])
        {
            s.segmentMuted[i] = muted;
            s.updateTooltip();
            s.repaint();
        }
    }
}

bool ViewModeToolbarItem::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    if (vertical)
        return false;

    using Switch = SequencerSwitch;
    const auto pad = 2 * viewNearest (std::max (depth, 0) * 0.08);
    const auto iconOnly = Switch::iconOnlyWidth (0) + Switch::iconOnlyWidth (1) + Switch::iconOnlyWidth (2);
    preferred = pad + (int) std::ceil (Switch::sumOfFullWidths() + 4.0f) + 4;
    minimum = pad + (int) std::ceil (iconOnly + 4.0f) + 4;
    maximum = preferred + 20;
    ostrel::toolbar::applyLabelFloor (*this, depth, vertical, preferred, maximum, minimum);
    return true;
}

void ViewModeToolbarItem::contentAreaChanged (const juce::Rectangle<int>& area)
{
    const auto w = std::max (60, std::min (area.getWidth() - 2,
                                           (int) std::ceil (SequencerSwitch::sumOfFullWidths() + 4.0f) + 2));
    const auto h = area.getHeight() < 26 ? area.getHeight() - 2 : 24;
    sequencerSwitch.setBounds (area.getX() + area.getWidth() / 2 - w / 2, area.getY() + area.getHeight() / 2 - h / 2,
                               w, h);
}

//==============================================================================
ViewLanesToolbarItem::ViewLanesToolbarItem (OstrelEngine& e, std::function<void (int)> invoke)
    : juce::ToolbarItemComponent (30, "view", false), engine (e), invokeCommand (std::move (invoke))
{
    const std::pair<juce::DrawableButton*, int> buttons[] = { { &aspectsButton, 8225 },
                                                              { &deviationButton, 8228 },
                                                              { &automationButton, 8226 } };
    for (auto [button, command] : buttons)
    {
        button->onClick = [this, command = command]
        {
            if (invokeCommand)
                invokeCommand (command);
        };
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*button);
    }
    refresh();
}

int ViewLanesToolbarItem::aspectState() const
{
    using SB = Service::StateBindings;
    const auto rows = juce::jlimit (0, 2, viewFlag (engine, &SB::showAspects_));
    if (viewFlag (engine, &SB::showEditor_) == 0)
        return rows;
    return rows == 2 ? 4 : 3;
}

juce::uint32 ViewLanesToolbarItem::aspectIconColour (int state)
{
    switch (state)
    {
        case 0: return viewScaled (0xff808080, 0.7142857);
        case 1: return viewScaled (viewLanesAmber, 0.7692308);
        case 2: return viewLanesAmber;
        case 3: return viewLighten (viewLanesAmber, 0.7692308);
        default: return viewLighten (viewLanesAmber, 0.625);
    }
}

juce::uint32 ViewLanesToolbarItem::aspectHoverColour (int state)
{
    return state == 0 ? 0xff808080 : viewLighten (aspectIconColour (state), 0.8333333);
}

void ViewLanesToolbarItem::refresh()
{
    using SB = Service::StateBindings;
    static const char* const secondLines[] = { "Show the aspect LED rows, one lane", "Show the aspect LED rows, every lane",
                                               "Hide the aspect LED rows", "Show every aspect lane",
                                               "Hide the aspect LED rows" };
    static const char* const aspectHolds[] = { "off", "shown for one lane", "shown for every lane",
                                               "edit mode, shown for one lane", "edit mode, shown for every lane" };

    const auto state = aspectState();
    deviationShown = viewFlag (engine, &SB::showDeviation_) != 0;
    automationShown = viewFlag (engine, &SB::showAutomation_) != 0;

    // Parsing six icons costs a millisecond, and a whole new state refreshes every toolbar item:
    // the icons are drawn again only when what they show changed.
    const int iconsFor = state * 4 + (deviationShown ? 2 : 0) + (automationShown ? 1 : 0);
    const bool drawIcons = std::exchange (iconsDrawnFor, iconsFor) != iconsFor;

    if (drawIcons)
    {
        const auto normal = loadToolbarIcon ("toolbar-aspects", juce::Colour (aspectIconColour (state)), viewItemsLogIcon);
        const auto over = loadToolbarIcon ("toolbar-aspects", juce::Colour (aspectHoverColour (state)), viewItemsLogIcon);
        aspectsButton.setImages (normal.get(), over.get());
    }

    const std::tuple<juce::DrawableButton*, bool, const char*, const char*> lanes[] = {
        { &deviationButton, deviationShown, "toolbar-deviation", "Deviation lanes" },
        { &automationButton, automationShown, "toolbar-automation", "Automation lanes" },
    };

    for (auto [button, shown, icon, title] : lanes)
    {
        if (drawIcons)
        {
            const auto lit = juce::Colour (viewLighten (viewLanesAmber, 0.8333333));
            const auto normal = loadToolbarIcon (icon, shown ? lit : juce::Colour (0xff444444u), viewItemsLogIcon);
            const auto over = loadToolbarIcon (icon, shown ? lit : juce::Colour (0xff808080u), viewItemsLogIcon);
            button->setImages (normal.get(), over.get());
        }
        const auto name = juce::String (title);
        button->setTooltip (name + "\n" + (shown ? "Hide the " : "Show the ") + name.toLowerCase());
        const juce::String hold (shown ? "shown" : "hidden");
        setHolds (*button, { hold });
    }

    repaint();
    aspectsButton.setTooltip (juce::String ("Aspect LED rows\n") + secondLines[state]);
    const juce::String hold (aspectHolds[state]);
    setHolds (aspectsButton, { hold });
}

bool ViewLanesToolbarItem::shedItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    if (vertical)
        return false;
    preferred = minimum = maximum = 2 * viewNearest (std::max (depth, 0) * 0.08) + 82;
    ostrel::toolbar::applyLabelFloor (*this, depth, vertical, preferred, maximum, minimum);
    return true;
}

bool ViewLanesToolbarItem::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    return ostrel::toolbar::sheddableItemSizes (*this, *this, depth, vertical, preferred, minimum, maximum);
}

void ViewLanesToolbarItem::paintButtonArea (juce::Graphics& g, int, int, bool, bool)
{
    const auto content = getContentArea();
    const std::tuple<juce::DrawableButton*, bool, const char*> glows[] = {
        { &deviationButton, deviationShown, "toolbar-deviation" },
        { &automationButton, automationShown, "toolbar-automation" },
    };

    for (auto [button, shown, icon] : glows)
        if (shown && button->isVisible())
            drawToolbarIconGlow (g, icon, juce::Colour (viewLanesAmber), viewItemsLogIcon,
                                 button->getImageBounds().translated ((float) (button->getX() - content.getX()),
                                                                      (float) (button->getY() - content.getY())));
}

void ViewLanesToolbarItem::contentAreaChanged (const juce::Rectangle<int>& area)
{
    const auto s = std::min (area.getHeight(), 26);
    const auto x = area.getX() + area.getWidth() / 2 - (3 * s - 4) / 2;
    const auto y = area.getY() + area.getHeight() / 2 - (s - 4) / 2;
    aspectsButton.setBounds (x, y, s - 4, s - 4);
    deviationButton.setBounds (x + s, y, s - 4, s - 4);
    automationButton.setBounds (x + 2 * s, y, s - 4, s - 4);
}
} // namespace Gui
