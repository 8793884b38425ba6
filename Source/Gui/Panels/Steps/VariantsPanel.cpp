#include "Gui/Panels/Steps/VariantsPanel.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Melodic/MelodicPanel.h"
#include "Gui/Panels/Melodic/PasteSpecial.h"
#include "Ostrel.h"
#include "Service/State/StateTree.h"
#include "Style/Menus.h"
#include "Utility/VariantLabels.h"

namespace Gui
{
namespace
{
namespace ids = StateTree::ids;

constexpr int bankCount = 8;
constexpr juce::uint8 emptyAlphaLimit = 0x0B;

juce::Colour argb (juce::uint32 c) { return juce::Colour (c); }

juce::String bankLetter (int bank) { return juce::String::charToString ((juce::juce_wchar) ('A' + bank)); }

juce::ValueTree variantsOf (OstrelEngine& engine, bool create)
{
    auto variants = engine.state.getChildWithName (ids::variants);
    if (! variants.isValid() && create && engine.state.isValid())
    {
        variants = juce::ValueTree (ids::variants);
        engine.state.appendChild (variants, nullptr);
    }
    return variants;
}

/** The square a button draws in, and its inset by k (empty when nothing is left of it). */
struct ButtonSquare
{
    float x0 = 0, y0 = 0, d = 0;

    bool inset (float k, juce::Rectangle<float>& r) const
    {
        if (d - 2.0f * k <= 0.0f)
            return false;
        r = { x0 + k, y0 + k, d - 2.0f * k, d - 2.0f * k };
        return true;
    }
    juce::Rectangle<float> whole() const { return { x0, y0, d, d }; }
};

void outlineRounded (juce::Graphics& g, const ButtonSquare& s, float inset, float corner, float thickness)
{
    juce::Rectangle<float> r;
    if (s.inset (inset, r))
        g.drawRoundedRectangle (r, std::max (corner, 0.0f), thickness);
}

void fillRounded (juce::Graphics& g, const ButtonSquare& s, float inset, float corner)
{
    juce::Rectangle<float> r;
    if (s.inset (inset, r))
        g.fillRoundedRectangle (r, std::max (corner, 0.0f));
}

void outlineCircle (juce::Graphics& g, const ButtonSquare& s, float inset, float thickness)
{
    juce::Rectangle<float> r;
    if (s.inset (inset, r))
        g.drawEllipse (r, thickness);
}

void fillCircle (juce::Graphics& g, const ButtonSquare& s, float inset)
{
    juce::Rectangle<float> r;
    if (s.inset (inset, r))
        g.fillEllipse (r);
}

juce::Colour withAlphaByte (juce::Colour c, int alpha) { return c.withAlpha ((juce::uint8) alpha); }
} // namespace

//==============================================================================
VariantsPanel::VariantButton::VariantButton (VariantsPanel& o, const juce::String& text, bool bank)
    : juce::TextButton (text), isBank (bank), owner (&o)
{
}

bool VariantsPanel::VariantButton::hasContent() const
{
    return findColour (juce::TextButton::buttonColourId).getAlpha() >= emptyAlphaLimit;
}

void VariantsPanel::VariantButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w < 1.0f || h < 1.0f)
        return;
    ButtonSquare s;
    s.d = std::min (w, h);
    if (s.d < 1.0f)
        return;
    s.x0 = w / 2.0f - s.d / 2.0f;
    s.y0 = h / 2.0f - s.d / 2.0f;
    const float d = s.d;
    const bool hover = isMouseOver (false);
    const bool phase = owner != nullptr ? blinkPhase (juce::Time::getMillisecondCounter()) : true;
    const auto amberColour = argb (amber);

    if (isBank)
    {
        const float c = std::max (0.18f * d, 2.0f);
        juce::Colour outline;
        float thickness;
        if (shown)
        {
            g.setColour (amberColour);
            g.fillRoundedRectangle (s.whole(), c);
            paintCellGloss (g, amberColour, { s.x0, s.y0 }, { d, d }, 1.0f);
            outline = amberColour.darker (0.5f);
            thickness = 1.5f;
        }
        else
        {
            g.setColour (juce::Colours::black.brighter (0.08f));
            g.fillRoundedRectangle (s.whole(), c);
            outline = withAlphaByte (juce::Colours::black, 0x99);
            thickness = 1.2f;
        }
        g.setColour (outline);
        g.drawRoundedRectangle (s.whole(), c, thickness);

        if (isCurrent && ! shown)
        {
            g.setColour (withAlphaByte (amberColour, 0xD9));
            outlineRounded (g, s, 1.0f, c - 1.0f, 1.5f);
        }
        if (hover && ! shown)
        {
            g.setColour (withAlphaByte (juce::Colours::white, 0x33));
            outlineRounded (g, s, 1.0f, c - 1.0f, 1.2f);
        }
        if (queued)
        {
            juce::Colour ring;
            if (shown)
            {
                if (! phase)
                {
                    g.setColour (withAlphaByte (juce::Colours::black, 0x66));
                    g.fillRoundedRectangle (s.whole(), c);
                }
                ring = withAlphaByte (juce::Colours::black, phase ? 0xD9 : 0x59);
            }
            else
            {
                if (phase)
                {
                    g.setColour (withAlphaByte (amberColour, 0x73));
                    fillRounded (g, s, 1.0f, c - 1.0f);
                }
                ring = phase ? amberColour : withAlphaByte (amberColour, 0x73);
            }
            g.setColour (ring);
            outlineRounded (g, s, 1.5f, c - 1.5f, 2.0f);
        }

        g.setFont (shown ? juce::Font (0.5f * d, juce::Font::bold) : juce::Font (0.5f * d));
        g.setColour (shown ? juce::Colours::black
                           : hasPatterns ? withAlphaByte (juce::Colours::white, 0xB2)
                                         : withAlphaByte (argb (labelGrey), 0x99));
        g.drawText (getButtonText(), s.whole(), juce::Justification::centred, false);
        return;
    }

    const auto base = findColour (juce::TextButton::buttonColourId);
    const auto fill = isCurrent ? base.brighter (0.5f)
                                : base.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (base.getAlpha() * 0.4f)));
    g.setColour (fill);
    g.fillEllipse (s.whole());

    if (fill.getAlpha() < emptyAlphaLimit)
    {
        g.setColour (argb (ringGrey));
        outlineCircle (g, s, 1.0f, 1.2f);
    }
    else
    {
        const auto rgb = fill.withAlpha ((juce::uint8) 255);
        const auto gloss = [&] (float fx, float fy, float fw, float fh, float by, int alpha)
        {
            g.setColour (withAlphaByte (rgb.brighter (by), alpha));
            g.fillEllipse (s.x0 + fx * d, s.y0 + fy * d, fw * d, fh * d);
        };
        gloss (0.15f, 0.10f, 0.45f, 0.40f, isCurrent ? 0.8f : 0.6f, isCurrent ? 0x99 : 0x80);
        gloss (0.55f, 0.55f, 0.30f, 0.30f, isCurrent ? 0.6f : 0.4f, isCurrent ? 0x66 : 0x4C);
        gloss (0.20f, 0.55f, 0.60f, 0.30f, isCurrent ? 0.4f : 0.25f, isCurrent ? 0x4C : 0x33);
        g.setColour (withAlphaByte (juce::Colours::black, 0x66));
        g.drawEllipse (s.whole(), isCurrent ? 2.0f : 1.5f);
        if (isCurrent)
        {
            g.setColour (withAlphaByte (juce::Colours::white, 0xB2));
            g.fillEllipse (s.x0 + 0.20f * d, s.y0 + 0.12f * d, 0.25f * d, 0.20f * d);
        }
    }

    if (hover && ! dropHighlight)
    {
        g.setColour (withAlphaByte (juce::Colours::white, 0x40));
        outlineCircle (g, s, 1.0f, 1.5f);
    }

    if (queued)
    {
        if (phase)
        {
            g.setColour (withAlphaByte (amberColour, 0x59));
            fillCircle (g, s, 1.0f);
        }
        g.setColour (phase ? amberColour : withAlphaByte (amberColour, 0x73));
        outlineCircle (g, s, 1.25f, 2.5f);
    }

    if (isCurrent)
    {
        auto font = juce::Font (0.58f * 0.72f * d, juce::Font::bold).withExtraKerningFactor (-0.05f);
        g.setFont (font);
        g.setColour (amberColour.darker (0.6f));
    }
    else
    {
        g.setFont (getLookAndFeel().getTextButtonFont (*this, (int) d).withHeight (0.45f * 0.72f * d));
        g.setColour (withAlphaByte (juce::Colours::white, 0xA6));
    }
    g.drawText (getButtonText(), s.whole(), juce::Justification::centred, false);

    if (dropHighlight)
    {
        g.setColour (amberColour);
        outlineCircle (g, s, 2.0f, 4.0f);
    }
}

void VariantsPanel::VariantButton::mouseDown (const juce::MouseEvent& e)
{
    if (owner == nullptr)
        return;
    const auto screenPoint = e.getScreenPosition();
    if (e.mods.isPopupMenu())
    {
        if (isBank)
            owner->showBankMenu (bankIndex (getButtonText()), screenPoint);
        else
            owner->showVariantContextMenu (getButtonText(), isCurrent, hasContent(), screenPoint);
        return;
    }
    if (isBank)
    {
        owner->showBank (bankIndex (getButtonText()));
        return;
    }
    owner->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    owner->startDragging ("variant", this, juce::ScaledImage(), false);
}

bool VariantsPanel::VariantButton::isInterestedInDragSource (const SourceDetails&)
{
    return owner != nullptr && owner->dragging && ! isBank;
}

void VariantsPanel::VariantButton::itemDragEnter (const SourceDetails& details)
{
    if (owner == nullptr || ! owner->dragging)
        return;
    auto* source = dynamic_cast<VariantButton*> (details.sourceComponent.get());
    if (source == nullptr || source->getButtonText() == getButtonText())
        return;
    if (! source->hasContent() && (source->isCurrent || isCurrent))
        return;
    dropHighlight = true;
    repaint();
}

void VariantsPanel::VariantButton::itemDragExit (const SourceDetails&)
{
    if (owner == nullptr || ! owner->dragging)
        return;
    dropHighlight = false;
    repaint();
}

void VariantsPanel::VariantButton::itemDropped (const SourceDetails& details)
{
    if (owner == nullptr || ! owner->dragging)
        return;
    // The owner's actions refresh the pads, which may relabel this one: act on the labels as
    // they were at the drop.
    const auto label = getButtonText();
    if (auto* source = dynamic_cast<VariantButton*> (details.sourceComponent.get()))
    {
        const auto sourceLabel = source->getButtonText();
        if (sourceLabel == label)
            owner->queuePattern (label);
        else if (! source->hasContent())
        {
            if (! source->isCurrent && ! isCurrent)
                owner->clearVariant (label);
        }
        else
        {
            owner->copyVariant (sourceLabel, label);
            owner->queuePattern (label);
        }
    }
    dropHighlight = false;
    repaint();
}

//==============================================================================
VariantsPanel::VariantsPanel (OstrelEngine& e) : engine (e)
{
    setName ("VariantsPanel");
    for (int b = 0; b < bankCount; ++b)
        bankButtons.add (new VariantButton (*this, bankLetter (b), true));
    for (int i = 0; i < ostrel::variantSlotsPerBank; ++i)
        patternButtons.add (new VariantButton (*this, ostrel::patternLabel (i), false));

    for (auto* list : { &bankButtons, &patternButtons })
        for (auto* button : *list)
        {
            styleButton (*button);
            addAndMakeVisible (button);
        }
    refresh();
}

void VariantsPanel::styleButton (VariantButton& button)
{
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00FFFFFFu));
}

VariantsPanel::~VariantsPanel()
{
    stopTimer();
}

int VariantsPanel::bankIndex (const juce::String& text)
{
    const auto t = text.trim().toUpperCase();
    if (t.length() != 1 || t[0] < 'A' || t[0] > 'H')
        return -1;
    return (int) (t[0] - 'A');
}

int VariantsPanel::shownBank() const
{
    if (engine.variants == nullptr)
        return 0;
    const int viewed = engine.variants->viewedBank.load();
    if (viewed >= 0 && viewed < bankCount)
        return viewed;
    const int current = engine.variants->currentSlot.load();
    return current < 0 ? 0 : current / ostrel::variantSlotsPerBank;
}

bool VariantsPanel::slotHasContent (int slot) const
{
    return Service::VariantManager::slotHolds (engine.state.getChildWithName (ids::variants), slot);
}

void VariantsPanel::refresh()
{
    const auto variants = variantsOf (engine, true);
    const auto current = variants.getProperty (ids::current, "A01").toString();
    const auto future = variants.getProperty (ids::future, juce::String()).toString();

    const int ci = std::max (0, ostrel::patternIndexForLabel (current));
    const int fi = ostrel::patternIndexForLabel (future);
    const int currentBank = ci / ostrel::variantSlotsPerBank;
    const int futureBank = fi >= 0 && fi < ostrel::variantSlotCount ? fi / ostrel::variantSlotsPerBank : -1;
    const bool futureValid = fi != -1 && fi != ci;
    const int shown = shownBank();
    bool anyQueued = false;

    for (int b = 0; b < bankCount; ++b)
    {
        auto& button = *bankButtons[b];
        bool has = false;
        for (int i = 0; i < ostrel::variantSlotsPerBank && ! has; ++i)
            has = slotHasContent (b * ostrel::variantSlotsPerBank + i);
        const auto letter = bankLetter (b);
        button.hasPatterns = has;
        button.isCurrent = b == currentBank;
        button.shown = b == shown;
        button.queued = b == futureBank && futureValid && futureBank != currentBank;
        anyQueued = anyQueued || button.queued;

        button.setTitle ("Bank " + letter);
        button.setDescription (button.shown ? "Shown bank" : has ? "Bank with patterns" : "Empty bank");
        button.setTooltip ("Bank " + letter + (button.shown ? juce::String() : juce::String ("\nShow its patterns")));
        const juce::String holds[] { button.isCurrent ? "the current pattern's bank" : has ? "has patterns" : "empty",
                                     button.shown ? "shown below" : "" };
        Gui::setHolds (button, juce::StringArray (holds, 2));
        button.repaint();
    }

    for (int i = 0; i < ostrel::variantSlotsPerBank; ++i)
    {
        auto& pad = *patternButtons[i];
        const int slot = shown * ostrel::variantSlotsPerBank + i;
        const auto label = ostrel::patternLabel (slot);
        pad.setButtonText (label);
        pad.setEnabled (true);
        const bool content = slotHasContent (slot);
        pad.setColour (juce::TextButton::buttonColourId, juce::Colour (content ? amber : 0x00FFFFFFu));
        pad.isCurrent = label == current;
        pad.queued = future.isNotEmpty() && future != current && label == future;
        anyQueued = anyQueued || pad.queued;

        pad.setTitle ("Pattern " + label);
        pad.setDescription (pad.isCurrent ? "Current pattern" : content ? "Pattern with content" : "Empty pattern");
        pad.setTooltip ("Pattern " + label);
        const juce::String hold = pad.isCurrent ? "current"
                                  : pad.queued  ? "queued - switches at the next pass"
                                  : content     ? "has content"
                                                : "empty";
        Gui::setHolds (pad, { hold });
        pad.repaint();
    }

    if (anyQueued)
    {
        if (! isTimerRunning())
        {
            blinkOn = blinkPhase (juce::Time::getMillisecondCounter());
            startTimerHz (20);
        }
    }
    else
        stopTimer();
}

void VariantsPanel::timerCallback()
{
    const bool phase = blinkPhase (juce::Time::getMillisecondCounter());
    if (phase == blinkOn)
        return;
    blinkOn = phase;
    for (auto* list : { &bankButtons, &patternButtons })
        for (auto* button : *list)
            button->repaint();
}

void VariantsPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int cw = std::max (w - 2, 0) / 4;
    const int rh = std::min (std::max (h - 2, 0) / 6, cw);

    juce::Grid grid;
    using Track = juce::Grid::TrackInfo;
    for (int c = 0; c < 4; ++c)
        grid.templateColumns.add (Track (juce::Grid::Px (cw)));
    for (int r = 0; r < 6; ++r)
        grid.templateRows.add (Track (juce::Grid::Px (rh)));
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    grid.justifyContent = juce::Grid::JustifyContent::start;
    grid.alignContent = juce::Grid::AlignContent::start;
    grid.autoFlow = juce::Grid::AutoFlow::row;
    for (auto* button : bankButtons)
        grid.items.add (juce::GridItem (*button).withMargin (juce::GridItem::Margin (6.0f)));
    for (auto* pad : patternButtons)
        grid.items.add (juce::GridItem (*pad).withMargin (juce::GridItem::Margin (3.0f)));
    grid.performLayout ({ 0, 0, std::max (w - 2, 0), std::max (h - 2, 0) });
}

void VariantsPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w - 1 > 0 && h - 1 > 0)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x26));
        g.drawRoundedRectangle (0.5f, 0.5f, (float) (w - 1), (float) (h - 1), 4.0f, 1.0f);
    }
}

void VariantsPanel::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&)
{
    dragging = true;
}

void VariantsPanel::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    dragging = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

//==============================================================================
// Actions

void VariantsPanel::changed()
{
    refresh();
    sendChangeMessage();
}

void VariantsPanel::showBank (int bank)
{
    if (bank < 0 || bank >= bankCount || engine.variants == nullptr)
        return;
    const int current = engine.variants->currentSlot.load();
    const bool followsCurrent = current >= 0 && current < ostrel::variantSlotCount
                                && bank == current / ostrel::variantSlotsPerBank;
    const auto next = (std::int8_t) (followsCurrent ? Service::VariantManager::noSlot : bank);
    if (engine.variants->viewedBank.exchange (next) != next)
        engine.viewsDirty_.exchange (1);
    refresh();
}

void VariantsPanel::queuePattern (const juce::String& label)
{
    if (engine.variants != nullptr && label.isNotEmpty())
        engine.variants->queueVariant (label);
    changed();
}

void VariantsPanel::clearVariant (const juce::String& label)
{
    {
        const OstrelEngine::ScopedEditLocks locks (engine);
        auto* undo = &engine.undoManager;
        undo->beginNamedTransaction ("variant-clear", {});

        auto variants = engine.state.getChildWithName (ids::variants);
        if (! variants.isValid() && engine.state.isValid())
        {
            variants = juce::ValueTree (ids::variants);
            engine.state.appendChild (variants, undo);
        }
        const int index = ostrel::patternIndexForLabel (label);
        const auto canonical = index >= 0 && index < ostrel::variantSlotCount ? ostrel::patternLabel (index)
                                                                               : juce::String();
        if (canonical.isNotEmpty())
        {
            auto slot = variants.getChildWithName (ostrel::storedVariantPrefix + canonical);
            if (slot.isValid())
            {
                for (int i = slot.getNumChildren(); --i >= 0;)
                    slot.removeChild (i, undo);
                slot.removeAllProperties (undo);
            }
        }
    }
    if (engine.variants != nullptr)
        engine.variants->refreshSlots();
    changed();
}

void VariantsPanel::copyVariant (const juce::String& source, const juce::String& target)
{
    if (engine.variants != nullptr)
    {
        engine.variants->copyVariant (source, target);
        engine.variants->refreshSlots();
    }
    changed();
}

void VariantsPanel::showBankMenu (int bank, juce::Point<int> screenPoint)
{
    if (bank < 0 || bank >= bankCount)
        return;
    juce::PopupMenu menu;
    ostrel::menu::addAction (menu, "Show bank " + bankLetter (bank), ostrel::menu::markIds::none,
                             [safe = juce::WeakReference<VariantsPanel> (this), bank]
                             {
                                 if (safe != nullptr && bank < bankCount)
                                     safe->showBank (bank);
                             });
    ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPoint), ostrel::menu::Trigger::contextClick, {});
}

juce::PopupMenu VariantsPanel::buildVariantMenu (const juce::String& label, bool isCurrent, bool hasContent,
                                                 juce::Point<int> screenPoint)
{
    namespace marks = ostrel::menu::markIds;
    juce::PopupMenu menu;
    const juce::WeakReference<VariantsPanel> safe (this);
    const auto act = [safe] (std::function<void (VariantsPanel&)> f)
    {
        return [safe, f]
        {
            if (auto* panel = safe.get())
                f (*panel);
        };
    };

    if (! isCurrent)
    {
        ostrel::menu::addAction (menu, "Switch to " + label + (hasContent ? "" : " (creates it)"), marks::select,
                                 act ([label] (VariantsPanel& p) { p.queuePattern (label); }));
        menu.addSeparator();
    }
    ostrel::menu::addAction (menu, "Clear", marks::clear, act ([label] (VariantsPanel& p) { p.clearVariant (label); }),
                             hasContent);

    for (const bool move : { false, true })
    {
        juce::PopupMenu targets;
        for (int b = 0; b < bankCount; ++b)
        {
            juce::PopupMenu bank;
            for (int i = 0; i < ostrel::variantSlotsPerBank; ++i)
            {
                const auto target = ostrel::patternLabel (b * ostrel::variantSlotsPerBank + i);
                ostrel::menu::addAction (bank, target, marks::none,
                                         act ([label, target, move] (VariantsPanel& p)
                                              {
                                                  p.copyVariant (label, target);
                                                  if (move)
                                                      p.clearVariant (label);
                                                  p.queuePattern (target);
                                              }),
                                         target != label);
            }
            ostrel::menu::addSubMenu (targets, "Bank " + bankLetter (b), bank, marks::none);
        }
        ostrel::menu::addSubMenu (menu, move ? "Move to" : "Copy to", targets, move ? marks::moveTo : marks::copy,
                                  hasContent);
    }

    // Patterns from a copied state, only when the clipboard holds one with something to offer.
    if (auto paste = Gui::PasteSpecial::variantMenu (engine, *this, label); Gui::PasteSpecial::countRealItems (paste) > 0)
    {
        menu.addSeparator();
        ostrel::menu::addSubMenu (menu, "Paste from", paste, marks::pasteFrom);
    }

    Gui::addTutorialItem (menu, *this, screenPoint);
    return menu;
}

void VariantsPanel::showVariantContextMenu (const juce::String& label, bool isCurrent, bool hasContent,
                                            juce::Point<int> screenPoint)
{
    auto menu = buildVariantMenu (label, isCurrent, hasContent, screenPoint);
    ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPoint), ostrel::menu::Trigger::contextClick, {});
}
} // namespace Gui
