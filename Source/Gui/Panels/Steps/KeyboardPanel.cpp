#include "Gui/Panels/Steps/KeyboardPanel.h"

#include "Ostrel.h"

namespace keyboardpanel
{
constexpr double towardWhite = 0.71428573; // 5/7, as the table's colours were made

juce::Colour movedTwoSeventhsToWhite (juce::Colour c)
{
    auto channel = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0 - (255 - v) * towardWhite); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

juce::Colour timesFiveSevenths (juce::Colour c)
{
    auto channel = [] (juce::uint8 v) { return (juce::uint8) (int) (v * towardWhite); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}
} // namespace keyboardpanel

ChannelColorMidiKeyboard::ChannelColorMidiKeyboard (juce::MidiKeyboardState& keyboardState)
    : juce::MidiKeyboardComponent (keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard), shownState (keyboardState)
{
    const auto otherChannels = keyboardpanel::timesFiveSevenths (ostrel::palette::grey);
    channelColours.fill (otherChannels);
    channelColours[0] = keyboardpanel::movedTwoSeventhsToWhite (ostrel::palette::red);
    channelColours[1] = keyboardpanel::movedTwoSeventhsToWhite (ostrel::palette::blue);
    channelColours[12] = ostrel::palette::deepGreen;
    channelColours[13] = ostrel::palette::chordPurple;
    channelColours[15] = ostrel::palette::flowAccent;

    setColour (keySeparatorLineColourId, ostrel::palette::grey);
    setColour (textLabelColourId, ostrel::palette::black);
    setColour (mouseOverKeyOverlayColourId,
               ostrel::palette::accent.interpolatedWith (ostrel::palette::white, 0.3f).withAlpha ((juce::uint8) 0x99));
    // The key colour is drawn by the overrides below; the base's own overlay stays clear so
    // that drawing never has to change a colour id (which would repaint the keyboard again).
    setColour (keyDownOverlayColourId, ostrel::palette::transparentWhite);
}

void ChannelColorMidiKeyboard::refreshShownMask (int note)
{
    if (note < 0 || note > 127)
        return;
    juce::uint16 mask = 0;
    for (int channel = 1; channel <= 16; ++channel)
        if (shownState.isNoteOn (channel, note))
            mask = (juce::uint16) (mask | (1u << (channel - 1)));
    shownMasks[(size_t) note] = mask;
}

juce::Colour ChannelColorMidiKeyboard::keyColour (int note) const
{
    if (note < 0 || note > 127)
        return ostrel::palette::transparentWhite;
    const auto mask = shownMasks[(size_t) note];

    auto colourOf = [this, note] (int channel)
    {
        if (channel == 13 && channel13Colour)
            if (auto given = channel13Colour (note))
                return *given;
        return channelColours[(size_t) channel - 1];
    };

    juce::Colour mixed;
    int count = 0;
    for (int channel = 1; channel <= 15; ++channel)
    {
        if ((mask & (1u << (channel - 1))) == 0)
            continue;
        ++count;
        mixed = count == 1 ? colourOf (channel) : mixed.interpolatedWith (colourOf (channel), 1.0f / (float) count);
    }
    if (count > 0)
        return mixed;
    if ((mask & (1u << 15)) != 0)
        return colourOf (16);
    return ostrel::palette::transparentWhite;
}

void ChannelColorMidiKeyboard::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                              bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    refreshShownMask (note);
    auto fill = isDown ? ostrel::palette::transparentWhite.overlaidWith (keyColour (note))
                       : ostrel::palette::transparentWhite;
    if (isOver)
        fill = fill.overlaidWith (findColour (mouseOverKeyOverlayColourId));
    g.setColour (fill);
    g.fillRect (area);
    juce::MidiKeyboardComponent::drawWhiteNote (note, g, area, false, false, lineColour, textColour);
}

void ChannelColorMidiKeyboard::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                              bool isOver, juce::Colour noteFillColour)
{
    refreshShownMask (note);
    const auto fill = noteFillColour.overlaidWith (keyColour (note));
    juce::MidiKeyboardComponent::drawBlackNote (note, g, area, isDown, isOver, fill);
}

bool ChannelColorMidiKeyboard::heldOnMouseChannel (int note) const
{
    return note >= 0 && note <= 127 && shownState.isNoteOn (mouseChannel, note);
}

void ChannelColorMidiKeyboard::playFromMouse (int note)
{
    if (heldOnMouseChannel (lastMouseNote))
        shownState.noteOff (mouseChannel, lastMouseNote, 1.0f);
    if (note >= 0 && note <= 127 && ! heldOnMouseChannel (note))
        shownState.noteOn (mouseChannel, note, 1.0f);
    lastMouseNote = note;
}

bool ChannelColorMidiKeyboard::mouseDownOnKey (int note, const juce::MouseEvent&)
{
    playFromMouse (note);
    return true;
}

bool ChannelColorMidiKeyboard::mouseDraggedToKey (int note, const juce::MouseEvent&)
{
    playFromMouse (note);
    return true;
}

void ChannelColorMidiKeyboard::mouseUpOnKey (int note, const juce::MouseEvent&)
{
    if (heldOnMouseChannel (lastMouseNote))
        shownState.noteOff (mouseChannel, lastMouseNote, 1.0f);
    if (heldOnMouseChannel (note))
        shownState.noteOff (mouseChannel, note, 1.0f);
    lastMouseNote = -1;
}

KeyboardPanel::KeyboardPanel (juce::MidiKeyboardState& state) : keyboard (state)
{
    addAndMakeVisible (keyboard);
}

void KeyboardPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w <= maximumKeyboardWidth)
        keyboard.setBounds (0, 0, w, h);
    else
        keyboard.setBounds ((w - maximumKeyboardWidth) / 2, 0, maximumKeyboardWidth, h);
}
