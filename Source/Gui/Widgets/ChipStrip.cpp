#include "Gui/Widgets/ChipStrip.h"

#include "Gui/Chip.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Style/Abbreviation.h"
#include "Style/Menus.h"
#include "Style/TextMeasure.h"

#include <cmath>

namespace Gui
{
ChipStrip::ChipStrip (ChipModel&& m) : model (std::move (m))
{
    setTitle ("Lane chips");
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    startTimer (100);
}

ChipStrip::~ChipStrip()
{
    stopTimer();
}

juce::Array<int> ChipStrip::currentIds() const
{
    return model.ids ? model.ids() : juce::Array<int>();
}

juce::String ChipStrip::labelOf (int id) const
{
    return model.label ? model.label (id) : juce::String (id);
}

int ChipStrip::groupOf (int id) const
{
    return model.group ? model.group (id) : 0;
}

bool ChipStrip::selected (int id) const
{
    return model.isSelected && model.isSelected (id);
}

int ChipStrip::minimumWidth() const
{
    const auto ids = currentIds();
    if (ids.isEmpty())
        return 0;
    int groups = 0;
    if (model.group)
        for (int i = 1; i < ids.size(); ++i)
            groups += groupOf (ids[i]) != groupOf (ids[i - 1]) ? 1 : 0;
    return (int) std::ceil (14.0 * ids.size() + 12.0 * groups) + 4;
}

juce::Array<juce::Rectangle<float>> ChipStrip::layoutChips (const juce::Array<int>& ids)
{
    const int W = getWidth(), H = getHeight(), n = ids.size();
    juce::String key;
    key << W << "," << H << "," << (packed ? 1 : 0) << "," << maxChipWidth;
    juce::StringArray labels;
    juce::Array<int> groups;
    juce::Array<float> weights;
    for (const int id : ids)
    {
        labels.add (labelOf (id));
        groups.add (groupOf (id));
        const float w = model.weight ? model.weight (id) : 1.0f;
        weights.add (w > 0.0f ? w : 1.0f);
        key << "\n" << id << "," << groups.getLast() << "," << weights.getLast() << "," << labels[labels.size() - 1];
    }
    if (key == layoutKey)
        return layoutRects;
    layoutKey = key;
    fittedLabels.clear();

    const float innerH = (float) std::max (H - 4, 0), innerW = W >= 5 ? (float) (W - 4) : 0.0f;
    int groupBreaks = 0;
    if (model.group && n >= 2)
        for (int i = 1; i < n; ++i)
            groupBreaks += groups[i] != groups[i - 1] ? 1 : 0;
    const float A = std::max (innerW - 12.0f * (float) groupBreaks, 1.0f);
    const float B = std::max (packed ? A - 4.0f * (float) std::max (n - 1, 0) : A, 1.0f);

    std::vector<juce::StringArray> ladders;
    int deepest = 0;
    for (const auto& label : labels)
    {
        ladders.push_back (ostrel::abbreviationLadder (label, ostrel::wordByWord));
        deepest = std::max (deepest, ladders.back().size() - 1);
    }
    const float D = chipDotSize (H);
    const auto font = chipFont (H);
    std::vector<float> widths ((size_t) n, 0.0f);
    float total = 0.0f;
    for (int level = 0;; ++level)
    {
        total = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const auto& ladder = ladders[(size_t) i];
            const juce::String text = ladder.isEmpty() ? juce::String() : ladder[std::min (level, ladder.size() - 1)];
            const float t = ostrel::textWidth (font, text);
            const float f = weights[i] > 1.0f ? weights[i] : 1.0f;
            float w = std::max (24.0f, f * ((D > 0.0f ? D + 8.0f : 0.0f) + t + 18.0f));
            if (packed)
                w = std::max (w, 84.0f);
            if (maxChipWidth > 0.0f)
                w = std::min (w, std::max (maxChipWidth, packed ? 84.0f : 0.0f));
            widths[(size_t) i] = w;
            total += w;
        }
        if (total <= B || level >= deepest)
            break;
    }
    const float s = total > B ? B / total : 1.0f;
    float gap = 0.0f, x = 2.0f;
    if (packed)
        gap = 4.0f;
    else if (A > total)
    {
        gap = (A - total) / (float) (n + 1);
        x = 2.0f + gap;
    }
    layoutRects.clearQuick();
    for (int i = 0; i < n; ++i)
    {
        if (i > 0)
        {
            const auto& previous = layoutRects.getReference (i - 1);
            x = previous.getRight() + gap + (groups[i] != groups[i - 1] && model.group ? 12.0f : 0.0f);
        }
        layoutRects.add ({ x, 2.0f, std::max (widths[(size_t) i] * s, 1.0f), innerH });
    }
    return layoutRects;
}

int ChipStrip::chipIndexAt (float x)
{
    const auto ids = currentIds();
    const auto rects = layoutChips (ids);
    for (int i = 0; i < rects.size(); ++i)
        if (rects[i].getX() <= x && x < rects[i].getRight())
            return ids.indexOf (ids[i]);
    return -1;
}

juce::String ChipStrip::fittedLabel (const juce::String& label, float width)
{
    const juce::String key = label + "\n" + juce::String (width);
    if (const auto found = fittedLabels.find (key); found != fittedLabels.end())
        return found->second;
    if (fittedLabels.size() >= 256)
        fittedLabels.clear();
    const auto font = chipFont (getHeight());
    const auto text = ostrel::abbreviateToFit (
        label, [&] (const juce::String& s) { return ostrel::textWidth (font, s) + 18.0f <= width + 0.5f; },
        ostrel::wordByWord);
    fittedLabels[key] = text;
    return text;
}

void ChipStrip::paint (juce::Graphics& g)
{
    const auto ids = currentIds();
    if (ids.isEmpty())
        return;
    const auto rects = layoutChips (ids);
    g.setFont (chipFont (getHeight()));
    for (int i = 0; i < ids.size(); ++i)
    {
        const int id = ids[i];
        const auto r = rects[i];
        if (i > 0 && model.group && groupOf (id) != groupOf (ids[i - 1]))
        {
            const int x = (int) ((rects[i - 1].getRight() + r.getX()) / 2.0f);
            if (r.getHeight() - 2.0f > 0.0f)
            {
                g.setColour (juce::Colour (0x80808080));
                g.fillRect (juce::Rectangle<float> ((float) x, r.getY() + 1.0f, 1.0f, r.getHeight() - 2.0f));
            }
        }
        if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
            continue;
        const bool isSel = selected (id);
        const bool hidden = model.isHidden && model.isHidden (id);
        const bool unavailable = model.isUnavailable && model.isUnavailable (id);
        const bool open = isSel && model.isOpen && model.isOpen (id);
        const auto colour = model.colour ? model.colour (id) : juce::Colour (0xffffb000);
        const auto accent = model.accentColour ? model.accentColour (id) : colour;
        const auto textArea = paintChip (g, getHeight(), colour, accent, isSel, i == hoverIndex, r, hidden, open);
        const float alpha = hidden ? 0.45f : unavailable ? 0.35f : 1.0f;
        g.setColour ((isSel ? juce::Colour (0xffffffff) : juce::Colour (0xffffb000)).withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f)));
        const auto text = fittedLabel (labelOf (id), textArea.getWidth());
        const auto area = textArea.toNearestInt();
        g.drawText (text, area, juce::Justification::centred, true);
        if (hidden)
        {
            const float length = std::min (ostrel::textWidth (g.getCurrentFont(), text), textArea.getWidth() - 4.0f);
            if (length > 0.0f)
                g.fillRect (juce::Rectangle<float> (textArea.getCentreX() - length / 2.0f, textArea.getCentreY(), length, 1.0f));
        }
    }
    if (hasKeyboardFocus (false))
    {
        const int target = keyboardTarget (ids);
        const auto r = rects[target];
        if (r.getWidth() > 2.0f && r.getHeight() > 2.0f)
        {
            const float p = g.getInternalContext().getPhysicalPixelScaleFactor();
            const float thickness = p > 0.0f ? (float) std::max (1, (int) (1.2f * p + 0.5f)) / p : 1.2f;
            g.setColour (juce::Colour (0xffffb000));
            g.drawRoundedRectangle (r.reduced (1.0f), 2.0f, thickness);
        }
    }
}

int ChipStrip::keyboardTarget (const juce::Array<int>& ids) const
{
    if (keyboardIndex >= 0 && keyboardIndex < ids.size())
        return keyboardIndex;
    for (int i = 0; i < ids.size(); ++i)
        if (selected (ids[i]))
            return i;
    return 0;
}

void ChipStrip::click (int id)
{
    if (model.onClick)
        model.onClick (id);
    repaint();
}

void ChipStrip::mouseMove (const juce::MouseEvent& e)
{
    if (const int index = chipIndexAt (e.position.x); index != hoverIndex)
    {
        hoverIndex = index;
        repaint();
    }
}

void ChipStrip::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void ChipStrip::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void ChipStrip::buildChipMenu (juce::PopupMenu& menu, int id)
{
    const bool hiddenAtOpen = model.isHidden && model.isHidden (id);
    if (model.onClick)
    {
        const auto action = model.selectedActionText ? model.selectedActionText (id) : juce::String();
        namespace marks = ostrel::menu::markIds;
        if (selected (id) && action.isNotEmpty())
            ostrel::menu::addItem (menu, 2, action, marks::editor, true);
        else
            ostrel::menu::addItem (menu, 2, "Select " + (model.label ? model.label (id) : juce::String ("lane")),
                                   marks::select, ! selected (id));
        menu.addSeparator();
    }
    ostrel::menu::addItem (menu, 1, hiddenAtOpen ? "Unhide lane" : "Hide lane",
                           hiddenAtOpen ? ostrel::menu::markIds::show : ostrel::menu::markIds::hide, true);
}

void ChipStrip::mouseDown (const juce::MouseEvent& e)
{
    const auto ids = currentIds();
    const int index = chipIndexAt (e.position.x);
    if (index < 0)
        return;
    const int id = ids[index];
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        if (model.onContextClick)
        {
            model.onContextClick (id);
            return;
        }
        if (model.setShown)
        {
            juce::PopupMenu menu;
            buildChipMenu (menu, id);
            addTutorialItem (menu, *this, e.getScreenPosition());
            const bool hiddenAtOpen = model.isHidden && model.isHidden (id);
            ostrel::menu::show (menu, juce::PopupMenu::Options(), ostrel::menu::Trigger::contextClick,
                                [safe = juce::Component::SafePointer<ChipStrip> (this), id, hiddenAtOpen] (int result)
                                {
                                    if (safe == nullptr)
                                        return;
                                    if (result == 2 && safe->model.onClick)
                                        safe->model.onClick (id);
                                    else if (result == 1 && safe->model.setShown)
                                        safe->model.setShown (id, hiddenAtOpen);
                                    if (result == 1 || result == 2)
                                        safe->repaint();
                                });
            return;
        }
    }
    click (id);
}

bool ChipStrip::keyPressed (const juce::KeyPress& key)
{
    const auto ids = currentIds();
    const auto mods = key.getModifiers();
    if (ids.isEmpty() || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;
    const int n = ids.size();
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
    {
        click (ids[keyboardTarget (ids)]);
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        giveAwayKeyboardFocus();
        return true;
    }
    if (key == juce::KeyPress::leftKey || key == juce::KeyPress::rightKey)
    {
        const int start = keyboardTarget (ids);
        keyboardIndex = (start + (key == juce::KeyPress::leftKey ? n - 1 : 1)) % n;
        repaint();
        return true;
    }
    return false;
}

void ChipStrip::focusGained (FocusChangeType)
{
    keyboardIndex = -1;
    repaint();
}

void ChipStrip::focusLost (FocusChangeType)
{
    repaint();
}

void ChipStrip::lookAndFeelChanged()
{
    layoutKey.clear();
    fittedLabels.clear();
}

void ChipStrip::timerCallback()
{
    const auto signature = model.signature ? model.signature() : juce::String();
    if (signature == lastSignature)
        return;
    lastSignature = signature;
    ++pollRepaints;
    repaint();
    if (model.onSignatureChanged)
        model.onSignatureChanged();
}
} // namespace Gui

namespace Gui
{
float ChipActionButton::plusSize (int height) noexcept
{
    const float p = (float) std::min (height - 12, 8);
    return p >= 4.0f ? p : 0.0f;
}

void ChipActionButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const int w = getWidth(), h = getHeight();
    const juce::Rectangle<float> chip (3.0f, 3.0f, (float) (w - 6), (float) (h - 6));
    if (chip.getWidth() <= 0.0f || chip.getHeight() <= 0.0f)
        return;
    const bool enabled = isEnabled(); // false inside a disabled parent too
    const float factor = enabled ? 1.0f : 0.35f;
    const auto faded = [factor] (juce::Colour c)
    {
        return c.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (c.getAlpha() * factor)));
    };
    auto fill = findColour (juce::TextButton::buttonColourId);
    if (enabled && (highlighted || down))
        fill = juce::Colour (0xff262626).brighter (down ? 0.1f : 0.3f);
    g.setColour (faded (fill));
    g.fillRoundedRectangle (chip, 3.0f);
    g.setColour (faded (juce::Colour (0xff444444)));
    g.drawRoundedRectangle (chip, 3.0f, 1.0f);
    const auto content = faded (findColour (juce::TextButton::textColourOffId));
    g.setColour (content);
    const float p = plusSize (h);
    if (p > 0.0f)
    {
        const float cx = 7.0f + p / 2.0f, cy = 3.0f + (float) (h - 6) / 2.0f;
        g.drawLine (7.0f, cy, 7.0f + p, cy, 1.5f);
        g.drawLine (cx, cy - p / 2.0f, cx, cy + p / 2.0f, 1.5f);
    }
    g.setFont (chipFont (h));
    g.drawText (shownText(), textArea().toNearestInt(), juce::Justification::centred, true);
}

juce::Rectangle<float> ChipActionButton::textArea() const
{
    const int w = getWidth(), h = getHeight();
    if (const float p = plusSize (h); p > 0.0f)
        return { p + 10.0f, 2.0f, std::max (0.0f, (float) w - 12.0f - p), (float) (h - 4) };
    return { 2.0f, 2.0f, (float) (w - 4), (float) (h - 4) };
}

juce::String ChipActionButton::shownText() const
{
    // The area already leaves the chip's edges and the plus sign out; a chip's label padding on
    // top of that would shorten a caption that fits whole ("Add automatin").
    const auto font = chipFont (getHeight());
    const float room = textArea().getWidth();
    return ostrel::abbreviateToFit (
        getButtonText(), [&] (const juce::String& s) { return ostrel::textWidth (font, s) <= room + 0.5f; },
        ostrel::wordByWord);
}
} // namespace Gui
