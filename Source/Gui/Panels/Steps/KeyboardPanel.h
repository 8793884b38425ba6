#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <functional>
#include <optional>

/** The on-screen keyboard: shows which keys sound and on which MIDI channels, each held key
    tinted with the colours of the channels that hold it; clicked keys play on channel 16.

    Threads: message thread only; the keyboard state guards itself with its lock. */
class ChannelColorMidiKeyboard : public juce::MidiKeyboardComponent
{
public:
    explicit ChannelColorMidiKeyboard (juce::MidiKeyboardState& keyboardState);

    /** The colour of a rhythm key for channel 13, or none to use the channel's own. */
    std::function<std::optional<juce::Colour> (int note)> channel13Colour;

    /** The colour a key shows for the channels that held it when it was last drawn. */
    juce::Colour keyColour (int note) const;
    /** Re-reads which channels hold the note. */
    void refreshShownMask (int note);

    std::array<juce::Colour, 16> channelColours;

    static constexpr int mouseChannel = 16;

protected:
    void drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

public:
    bool mouseDownOnKey (int note, const juce::MouseEvent& event) override;
    bool mouseDraggedToKey (int note, const juce::MouseEvent& event) override;
    void mouseUpOnKey (int note, const juce::MouseEvent& event) override;

private:
    bool heldOnMouseChannel (int note) const;
    void playFromMouse (int note);

    int lastMouseNote = -1;
    juce::MidiKeyboardState& shownState;
    std::array<juce::uint16, 128> shownMasks {};
};

/** Centres the keyboard along the editor's bottom edge, at most 1,200 pixels wide. */
class KeyboardPanel : public juce::Component
{
public:
    explicit KeyboardPanel (juce::MidiKeyboardState& state);

    void paint (juce::Graphics&) override {}
    void resized() override;

    ChannelColorMidiKeyboard keyboard;

    static constexpr int maximumKeyboardWidth = 1200;
};
