#include "Gui/Toolbars/Top/SyncChip.h"

#include "Gui/Bond/BondChip.h"
#include "Gui/ComponentProperties.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Service/State/StateTree.h"
#include "Style/Menus.h"
#include "Style/TextMeasure.h"
#include "Utility/TransactionLabels.h"

#include <cmath>

namespace Gui
{
namespace
{
constexpr juce::uint32 chipAmber = 0xFFFFB000, dimWhite = 0x8CFFFFFF;
constexpr float labelFontHeight = 11.0f;
constexpr int outsideLabelWidth = 38, bondLabelTextWidth = 104;

const char* syncTypeName (int type)
{
    return type == 2 ? "Ostrel port" : (type == 1 ? "Ableton Link" : "Internal");
}

/** Opens the named tempo step, or renames the one a drag's earlier values opened: a drag's
    successive values stay one step, labelled with the latest value. */
void openTempoStep (ostrel::GestureUndoManager& undo, double value)
{
    const auto detail = juce::String (value, 1);
    const auto now = ostrel::wallClockMs();
    const bool merge = undo.coalesceName == "tempo-set" && now - undo.coalesceTimeMs < SyncChip::tempoMergeMs
                       && undo.hasOpenTransaction() && undo.lastTransactionName == "tempo-set";
    if (merge)
    {
        const auto label = ostrel::decodeTransactionName (undo.getCurrentTransactionName());
        if (label.name == "tempo-set" && label.values.isEmpty())
            undo.setCurrentTransactionName (ostrel::encodeTransactionName (&undo.currentVariantName, "tempo-set", detail));
    }
    else
    {
        undo.beginNamedTransaction ("tempo-set", detail);
    }
    undo.coalesceName = "tempo-set";
    undo.coalesceTimeMs = now;
}
} // namespace

SyncChip::SyncChip (int toolbarItemId, OstrelEngine& engineToShow)
    : juce::ToolbarItemComponent (toolbarItemId, "sync", false), engine (engineToShow)
{
    sourceLabel.setJustificationType (juce::Justification::centred);
    sourceLabel.setFont (monoFont (labelFontHeight));
    sourceLabel.setBorderSize ({});
    sourceLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (sourceLabel);

    if (standalone())
        setMouseCursor (juce::MouseCursor::PointingHandCursor);

    tempoSlider.setRange (10.0, 400.0, 0.1);
    tempoSlider.setSliderStyle (juce::Slider::LinearBarVertical);
    tempoSlider.setVelocityBasedMode (true);
    tempoSlider.setVelocityModeParameters (0.4, 1, 0.09, false);
    tempoSlider.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    tempoSlider.setTitle ("BPM");
    tempoSlider.setTooltip ("BPM\nSet speed of playback.");
    tempoSlider.setValue (engine.currentTempo.load(), juce::dontSendNotification);
    tempoSlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    tempoSlider.onValueChange = [this] { tempoChanged (tempoSlider.getValue()); };
    tempoSlider.setLookAndFeel (&sliderLook);
    addAndMakeVisible (tempoSlider);

    if (standalone())
    {
        bondMenu = std::make_unique<BondMenu> (engine, *this);
        bondMenu->onChanged = [this] { refresh(); };
        startTimer (refreshIntervalMs);
    }

    refresh();

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SyncChip> (this)]
                                     {
                                         if (safe != nullptr)
                                             safe->takeStartTempo();
                                     });
}

void SyncChip::takeStartTempo()
{
    // Showing the tempo is no edit of the user's: no undo step, and no transaction left open for
    // the user's next edit to fall into.
    const auto value = tempoSlider.getValue();
    if (auto* settings = engine.globalSettings.getUserSettings())
        settings->setValue ("playback/bpm", value);
    if (! engine.state.hasProperty (StateTree::ids::bpm))
        engine.state.setProperty (StateTree::ids::bpm, value, nullptr);
    engine.currentTempo.exchange (value);
    engine.updateBpm (value);
}

SyncChip::~SyncChip()
{
    tempoSlider.setLookAndFeel (nullptr);
}

bool SyncChip::standalone() const
{
    return engine.processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

int SyncChip::syncType() const
{
    return (int) engine.state.getProperty (StateTree::ids::syncType, 0);
}

SyncChip::Shown SyncChip::currentlyShown() const
{
    Shown shown;

    if (engine.transportFollowsBond())
    {
        const auto* sync = engine.brainSyncService.get();
        const auto name = sync != nullptr ? sync->connection().view().groupName() : juce::String();
        shown.text = bondChipLabel (monoFont (labelFontHeight), name, liveBondMemberCount (sync),
                                    (float) bondLabelTextWidth);
        shown.tooltip = "Sync source\nTempo follows " + bondTempoSource() + ".";
        return shown;
    }

    if (! standalone())
    {
        shown.text = "DAW";
        shown.tooltip = "Sync source\nTempo follows the DAW.";
        return shown;
    }

    const int type = syncType();
    shown.highlight = true;
    shown.tooltip = "Sync source\nThe clock source and forwarding.";
    shown.text = type == 2 ? "Ext" : (type == 1 ? "Link" : "Int");
    shown.longForm = type == 2 ? "Ostrel port" : (type == 1 ? "Ableton Link" : (type == 3 ? "Pellion" : "Internal"));
    return shown;
}

int SyncChip::labelWidthFor (const juce::String& text, bool inBond)
{
    if (! inBond)
        return outsideLabelWidth;

    const auto c = (int) std::ceil (ostrel::textWidth (monoFont (labelFontHeight), text));
    if (c < 20)
        return outsideLabelWidth;
    return c < bondLabelTextWidth ? c + 18 : 122;
}

void SyncChip::refresh()
{
    const auto shown = currentlyShown();

    if (lastValid && shown.text == lastText && shown.highlight == lastHighlight && shown.tooltip == getTooltip())
        return;

    ++changes;
    lastText = shown.text;
    lastHighlight = shown.highlight;
    lastValid = true;
    lastInBond = engine.transportFollowsBond();

    sourceLabel.setText (shown.text, juce::dontSendNotification);
    sourceLabel.setColour (juce::Label::textColourId, juce::Colour (shown.highlight ? chipAmber : dimWhite));
    setTooltip (shown.tooltip);

    juce::StringArray lines;
    if (lastInBond)
    {
        const auto* sync = engine.brainSyncService.get();
        const auto name = sync != nullptr ? sync->connection().view().groupName().trim() : juce::String();
        if (name.isNotEmpty())
            lines.add (name);
        const int members = liveBondMemberCount (sync);
        lines.add (juce::String (members) + (members == 1 ? " Ostrel in this bond" : " Ostrels in this bond"));
    }
    setHolds (sourceLabel, lines);
    setLongForm (sourceLabel, shown.longForm);

    const int width = labelWidthFor (shown.text, lastInBond);
    if (width != lastWidth)
    {
        lastWidth = width;
        if (auto* bar = findParentComponentOfClass<juce::Toolbar>())
            bar->resized();
    }
    repaint();
}

bool SyncChip::getToolbarItemSizes (int, bool vertical, int& preferred, int& minimum, int& maximum)
{
    if (hidden)
    {
        preferred = minimum = maximum = 0;
        return true;
    }
    if (vertical)
        return false;

    const int w = labelWidthFor (lastText, lastInBond);
    preferred = maximum = w + 80;
    minimum = w + 74;
    return true;
}

void SyncChip::contentAreaChanged (const juce::Rectangle<int>& area)
{
    const int w = labelWidthFor (lastText, lastInBond);
    const int b = area.getWidth() - 2;
    const int p = juce::jmin (b, 4);
    const int lw = juce::jmin (w, b - p);
    const int h = area.getHeight();
    const int e = h < 24 ? h - 2 : 22;
    const int top = area.getY() + (h - e) / 2;

    // The label leaves room at its right end for the drop-down mark.
    sourceLabel.setBounds (area.getX() + p + 1, top, lw - juce::jmin (lw, 10), e);
    const int r = b - p - lw;
    const int q = juce::jmin (r, 2);
    tempoSlider.setBounds (area.getX() + p + 1 + lw + q, top, (r - q) - juce::jmin (r - q, 4), e);
}

void SyncChip::paintButtonArea (juce::Graphics& g, int width, int height, bool, bool)
{
    const int m = juce::jmin (height, 24);
    const float t = (float) (height - (m - 2)) / 2.0f;

    if (width - 3 > 0 && m - 3 > 0)
    {
        g.setColour (juce::Colour (0x40FFFFFFu));
        g.drawRoundedRectangle (1.5f, t + 0.5f, (float) (width - 3), (float) (m - 3), 3.0f, 1.0f);
    }

    if (! standalone())
        return;

    const int w = labelWidthFor (lastText, lastInBond);
    const int gap = juce::jmin (width - 2, 4);
    const int lh = juce::jmax (m - 8, 0);
    const int pw = juce::jmax (juce::jmin (width - 2 - gap, w), 0);

    if (m - 8 > 0 && juce::jmin (width - 2 - gap, w) > 0)
    {
        g.setColour (juce::Colour (chipAmber).withAlpha ((juce::uint8) 0x29));
        g.fillRoundedRectangle ((float) (gap + 1), t + 3.0f, (float) pw, (float) lh, 3.0f);
    }

    const float o = (float) (pw + gap - 7);
    const float ty = t + (float) lh / 2.0f + 3.0f;
    juce::Path mark;
    mark.addTriangle (o, ty - 1.5f, o + 5.0f, ty - 1.5f, o + 2.5f, ty + 2.0f);
    g.setColour (juce::Colour (chipAmber));
    g.fillPath (mark);
}

void SyncChip::mouseDown (const juce::MouseEvent&)
{
    showPopover();
}

juce::PopupMenu SyncChip::buildPopover()
{
    juce::PopupMenu menu;
    if (! standalone())
        return menu;

    const bool follows = engine.transportFollowsBond();
    menu.addSectionHeader ("Sync");
    ostrel::menu::addRadioItem (menu, internalItemId, "Internal", ! follows, syncType() == 0 && ! follows, {},
                                ostrel::menu::markIds::clock);
    menu.addSeparator();

    if (bondMenu != nullptr)
    {
        const auto* sync = engine.brainSyncService.get();
        juce::PopupMenu bond;
        juce::String title ("Bond");

        if (sync == nullptr || ! isInBond (engine))
        {
            ostrel::menu::addItem (bond, BondMenu::startItem, "Start bond", ostrel::menu::markIds::bond);
            ostrel::menu::addItem (bond, BondMenu::joinItem, "Join bond", ostrel::menu::markIds::bond);
        }
        else
        {
            bondMenu->addItems (bond, false);
            const auto name = sync->connection().view().groupName();
            if (name.isNotEmpty())
                title = name;
        }
        ostrel::menu::addSubMenu (menu, title, bond, ostrel::menu::markIds::bond, true, follows);
        menu.addSeparator();
    }
    return menu;
}

void SyncChip::handlePopoverResult (int result)
{
    if (result == 0)
        return;
    if (bondMenu != nullptr && bondMenu->handleResult (result))
        return;
    if (result == internalItemId)
        setSyncType (0);
}

void SyncChip::showPopover()
{
    if (! standalone())
        return;

    auto menu = buildPopover();
    juce::WeakReference<SyncChip> self (this);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()),
                        ostrel::menu::Trigger::click,
                        [self] (int result)
                        {
                            if (self != nullptr)
                                self->handlePopoverResult (result);
                        });
}

void SyncChip::setSyncType (int type)
{
    if (type == syncType())
        return;

    engine.undoManager.beginNamedTransaction ("sync-set-type", syncTypeName (type));
    engine.state.setProperty (StateTree::ids::syncType, type, &engine.undoManager);
    lastValid = false;
    refresh();
}

void SyncChip::tempoChanged (double value)
{
    if (! std::isfinite (value))
        return;
    value = juce::jlimit (10.0, 400.0, value);

    if (auto* settings = engine.globalSettings.getUserSettings())
        settings->setValue ("playback/bpm", value);

    auto& undo = engine.undoManager;
    // While a knob is held, the tempo joins the knob's step.
    if (engine.knobGestureDepth == 0)
        openTempoStep (undo, value);

    const bool hasBpm = engine.state.hasProperty (StateTree::ids::bpm);
    if (engine.currentTempo.load() != value || ! hasBpm)
    {
        engine.currentTempo.exchange (value);
        engine.state.setProperty (StateTree::ids::bpm, value, &undo);
    }
    engine.updateBpm (value);
}

juce::String SyncChip::bondTempoSource() const
{
    // A free-running app that leads the bond keeps its time: the tempo is that app's, not a DAW's.
    const auto lead = engine.findBondLead();
    if (lead.found && lead.standaloneLead)
        return lead.instanceName.isNotEmpty() ? lead.instanceName : juce::String ("Ostrel App");
    return "the bond's DAW";
}

juce::StringArray SyncChip::tempoHoverLines() const
{
    const auto v = tempoSlider.getValue();
    const auto whole = std::round (v);
    juce::StringArray lines;
    lines.add ((std::abs (v - whole) <= 0.05 ? juce::String ((int) whole) : juce::String (v, 1)) + " BPM");

    if (engine.transportFollowsBond())
        lines.add ("set by " + bondTempoSource());
    else if (! standalone())
        lines.add ("set by the DAW");
    else if (syncType() == 3)
        lines.add ("set by the Ostrel Pellion");
    return lines;
}
} // namespace Gui
