#include "Gui/Toolbars/Bottom/PlaybackToolbarItems.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Toolbars/Bottom/GeneratorSliderItems.h"
#include "Gui/Toolbars/ToolbarIconButtons.h"
#include "Gui/Toolbars/ToolbarShedding.h"
#include "Ostrel.h"
#include "Style/Menus.h"

#include <cmath>

namespace Gui
{
namespace
{
void holdOneLine (juce::Component& component, const juce::String& line)
{
    setHolds (component, { line });
}

// JUCE's whole-number reader takes a leading "-" but not a leading "+".
int playbackItemsWholeNumber (juce::String text)
{
    text = text.trim();
    if (text.startsWithChar ('+'))
        text = text.substring (1);
    return text.getIntValue();
}
} // namespace

juce::String semitonesText (const juce::String& text)
{
    if (text.trim().isEmpty())
        return {};

    const auto v = playbackItemsWholeNumber (text);
    return (v > 0 ? "+" : "") + juce::String (v) + (v == 1 || v == -1 ? " semitone" : " semitones");
}

juce::String speedLine (const juce::String& t)
{
    const auto n = t.upToFirstOccurrenceOf ("/", false, false).getIntValue();
    const auto d = t.fromFirstOccurrenceOf ("/", false, false).getIntValue();

    if (n <= 0 || d <= 0)
        return t;

    if (n == 1)
    {
        static const char* const names[] = { "whole", "half", "quarter", "eighth", "sixteenth", "thirty-second",
                                             "sixty-fourth" };
        for (int i = 0; i < 7; ++i)
            if (d == (1 << i))
                return t + ": one step per " + names[i] + " note";

        return t + ": one step per 1/" + juce::String (d) + " note";
    }

    return d == 1 ? t + ": one step per " + juce::String (n) + " whole notes" : t;
}

//==============================================================================
ChoiceToolbarComboBox::ChoiceToolbarComboBox (int itemId, const juce::String& label, OstrelEngine& e, int extra,
                                              std::function<juce::String (const juce::String&)> line)
    : juce::ToolbarItemComponent (itemId, label, false), engine (e), extraWidth (extra), holdLine (std::move (line))
{
    combo.setJustificationType (juce::Justification::centred);
    combo.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    combo.menuOpener = [this] (ostrel::menu::Trigger trigger) { showHouseComboMenu (combo, trigger); };
    combo.onChange = [this] { holdOneLine (combo, holdLine (combo.getText())); };
    addAndMakeVisible (combo);
}

ChoiceToolbarComboBox::~ChoiceToolbarComboBox()
{
    attachment.reset();
}

void ChoiceToolbarComboBox::bind (const juce::String& id)
{
    attachment.reset();
    combo.clear (juce::dontSendNotification);

    if (const auto* definition = engine.findParameterDef (id))
        for (int i = 0; i < definition->choices.size(); ++i)
            if (definition->choices[i].isNotEmpty())
                combo.addItem (definition->choices[i], i + 1);

    parameterId = id;

    if (engine.apvts.getParameter (id) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (engine.apvts, id, combo);

    holdOneLine (combo, holdLine (combo.getText()));
}

bool ChoiceToolbarComboBox::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum,
                                                 int& maximum)
{
    if (vertical)
        return false;
    fittedComboSizes (combo, depth, 50, extraWidth, preferred, minimum, maximum);
    ostrel::toolbar::applyLabelFloor (*this, depth, vertical, preferred, maximum, minimum);
    return true;
}

void ChoiceToolbarComboBox::contentAreaChanged (const juce::Rectangle<int>& area)
{
    ostrel::toolbar::placeInContentArea (combo, area);
}

TransposeToolbarComboBox::TransposeToolbarComboBox (int itemId, OstrelEngine& e)
    : ChoiceToolbarComboBox (itemId, "transpose", e, 10, [] (const juce::String& t) { return semitonesText (t); })
{
    combo.setTextWhenNothingSelected ("No Transpose");
    combo.setTitle ("Transpose");
    combo.setTooltip ("Transpose\nShift the notes up or down in semitones. Notes played on a MIDI keyboard (all but "
                      "the lowest octave) set it too.");
    bind ("NOTE:TRANSPOSE");
}

RootKeyToolbarComboBox::RootKeyToolbarComboBox (int itemId, OstrelEngine& e)
    : ChoiceToolbarComboBox (itemId, "root key", e, 10,
                             [] (const juce::String& t) { return t.isEmpty() ? juce::String() : "root key " + t; })
{
    combo.setTextWhenNothingSelected ("No Root Key");
    combo.setTitle ("Root key");
    combo.setTooltip ("Root Key\nThe root key the phrase is transposed to.");
    bind ("NOTE:ROOTKEY");
}

SpeedToolbarComboBox::SpeedToolbarComboBox (int itemId, OstrelEngine& e)
    : ChoiceToolbarComboBox (itemId, "speed", e, 0, [] (const juce::String& t) { return speedLine (t); })
{
    combo.setTextWhenNothingSelected ("No Speed");
    combo.setTitle ("Speed");
    combo.setTooltip ("Speed\nSelect the playback speed.");
    bind ("SPEED");
}

//==============================================================================
void SwingToolbarSlider::RightClickSlider::mouseDown (const juce::MouseEvent& event)
{
    if (isToolbarPopupClick (event))
    {
        if (onRightClick)
            onRightClick();
        return;
    }

    juce::Slider::mouseDown (event);
}

SwingToolbarSlider::SwingToolbarSlider (int itemId, OstrelEngine& e)
    : juce::ToolbarItemComponent (itemId, "swing", false), engine (e)
{
    slider.setName ("swing slider");
    slider.getProperties().set ("ostrelContextRoute", 0);
    slider.setRange (25.0, 75.0, 0.1);
    slider.setNumDecimalPlacesToDisplay (1);
    slider.setTextValueSuffix (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x89")) + "%");
    slider.setDoubleClickReturnValue (true, 50.0, juce::ModifierKeys::altModifier);
    applyBarSliderSettings (slider);
    // A double-click or an alt-click returns the swing to 50; its text is shown, never edited.
    slider.setTextBoxIsEditable (false);
    slider.setLookAndFeel (&sliderLook);
    slider.setTooltip ("Melodic swing\n50% straight, 66.7% triplet, below 50% pushes ahead. Context menu for the "
                       "swing grid.");
    slider.onRightClick = [this] { showSwingGridMenu(); };
    slider.onValueChange = [this] { refresh(); };
    addAndMakeVisible (slider);
    bind (false);
}

SwingToolbarSlider::~SwingToolbarSlider()
{
    slider.setLookAndFeel (nullptr);
    attachment.reset();
}

void SwingToolbarSlider::bind (bool rhythm)
{
    if (attachment != nullptr && rhythm == rhythmFlag)
        return;

    attachment.reset();
    rhythmFlag = rhythm;
    const auto id = rhythm ? "RHYTHM:SWING" : "SWING";

    if (engine.apvts.getParameter (id) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (engine.apvts, id, slider);

    // The attachment puts the parameter's own value text in place (two decimals); the bar shows
    // one, followed by its unit.
    slider.textFromValueFunction = [] (double value) { return juce::String (value, 1); };
    slider.updateText();
    refresh();
}

void SwingToolbarSlider::refresh (juce::Slider& slider, OstrelEngine& engine, bool rhythm)
{
    if (! rhythm && engine.chordViewShown)
    {
        holdOneLine (slider, "no chord swing");
        return;
    }

    const auto v = slider.getValue();
    const auto whole = std::abs (v - std::round (v)) < 0.05;
    juce::String lines[2] = { (whole ? juce::String ((int) std::round (v)) : juce::String (v, 1)) + "%", {} };
    int count = 1;

    if (dynamic_cast<juce::AudioParameterChoice*> (engine.apvts.getParameter (rhythm ? "RHYTHM:SWING:GRID"
                                                                                    : "SWING:GRID"))
        != nullptr)
    {
        lines[1] = engine.choiceIndex (rhythm ? "RHYTHM:SWING:GRID" : "SWING:GRID") == 1 ? "grid 1/16" : "grid 1/8";
        count = 2;
    }

    setHolds (slider, juce::StringArray (lines, count));
}

void SwingToolbarSlider::mouseDown (const juce::MouseEvent& event)
{
    if (isToolbarPopupClick (event))
    {
        showSwingGridMenu();
        return;
    }

    juce::ToolbarItemComponent::mouseDown (event);
}

juce::PopupMenu SwingToolbarSlider::buildSwingGridMenu() const
{
    juce::PopupMenu menu;
    const auto index = engine.choiceIndex (gridParameter());
    menu.addSectionHeader (rhythmFlag ? "Rhythm Swing Grid" : "Melodic Swing Grid");
    ostrel::menu::addRadioItem (menu, 1, "1/16 - swings the off-beat 16ths (Elektron, OXI, MPC)", true, index == 1,
                                {}, 0);
    ostrel::menu::addRadioItem (menu, 2, "1/8 - shuffle, swings only the \"&\" of each beat", true, index == 0, {},
                                0);
    return menu;
}

void SwingToolbarSlider::applySwingGridChoice (int result)
{
    if (result <= 0 || dynamic_cast<juce::AudioParameterChoice*> (engine.apvts.getParameter (gridParameter())) == nullptr)
        return;

    engine.undoManager.beginNamedTransaction (rhythmFlag ? "rhythm-swing-grid" : "melodic-swing-grid",
                                              result == 1 ? "1/16" : "1/8");
    engine.setParameterValue (gridParameter(), result == 1 ? 1.0f : 0.0f);
    refresh();
}

void SwingToolbarSlider::showSwingGridMenu()
{
    if (dynamic_cast<juce::AudioParameterChoice*> (engine.apvts.getParameter (gridParameter())) == nullptr)
        return;

    auto menu = buildSwingGridMenu();
    addTutorialItem (menu, slider, slider.getScreenBounds().getCentre());
    juce::WeakReference<SwingToolbarSlider> self (this);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&slider),
                        ostrel::menu::Trigger::contextClick,
                        [self] (int result)
                        {
                            if (self != nullptr)
                                self->applySwingGridChoice (result);
                        });
}

bool SwingToolbarSlider::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    return generatorSliderSizes (*this, slider, depth, vertical, 0, preferred, minimum, maximum, 70);
}

void SwingToolbarSlider::contentAreaChanged (const juce::Rectangle<int>& area)
{
    ostrel::toolbar::placeInContentArea (slider, area);
}
} // namespace Gui
