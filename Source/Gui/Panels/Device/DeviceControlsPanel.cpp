#include "Gui/Panels/Device/DeviceControlsPanel.h"

#include "Gui/Panels/Lanes/AutomationPanels.h"
#include "Gui/Panels/Rhythm/RhythmHue.h"
#include "Ostrel.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/OutputRouting.h"
#include "Service/State/StateTree.h"
#include "Style/TextFitting.h"
#include "Utility/SettingsKeys.h"

#include <cmath>

namespace
{
/** The combo boxes' item ids: the stored value + 1 for the modes; for the input channel, None
    is -1, Any 0 and channels 1 to 16, each stored value + 2. */
constexpr int modeIdOffset = 1, inputChannelIdOffset = 2;
constexpr int defaultRowHeight = 22, smallestRowHeight = 18, largestRowHeight = 28;

const juce::StringArray inputModeNames { "Ignore", "Transpose", "Add Start", "Add End" };
const juce::StringArray outputModeNames { "Independent", "w/ Input" };

int boundValue (const ostrel::CachedInt* value, int fallback)
{
    return value != nullptr ? ostrel::loadCached (*value) : fallback;
}

/** A section's saved flag: a value that is no boolean reads as the section's default. */
bool sectionSetting (const juce::PropertySet& settings, const ostrel::settings::BoolKey& key)
{
    const auto text = settings.getValue (key.name).trim().toLowerCase();
    if (text == "1" || text == "true")
        return true;
    if (text == "0" || text == "false")
        return false;
    return key.defaultValue;
}

void setUpLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (13.0f));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, juce::Colour (ostrel::palette::panelTextDim));
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

//==============================================================================
DeviceControlsPanel::SectionHeader::SectionHeader (const juce::String& text, const juce::String& hoverTitle)
    : juce::Button (text)
{
    setTitle (hoverTitle);
    setTooltip (hoverTitle);
    getProperties().set (ostrel::props::ostrelContextRoute, 0);
}

void DeviceControlsPanel::SectionHeader::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto box = getLocalBounds().toFloat();
    g.setColour (juce::Colour (ostrel::palette::borderGrey));
    g.drawHorizontalLine (getHeight() - 1, box.getX(), box.getRight());

    // A triangle that points down while the section is open.
    const float side = 7.0f, cx = box.getX() + 6.0f, cy = box.getCentreY();
    juce::Path arrow;
    if (expanded)
        arrow.addTriangle (cx - side / 2, cy - side / 3, cx + side / 2, cy - side / 3, cx, cy + side / 2);
    else
        arrow.addTriangle (cx - side / 3, cy - side / 2, cx - side / 3, cy + side / 2, cx + side / 2, cy);
    const auto text = highlighted ? juce::Colour (ostrel::palette::panelText) : juce::Colour (ostrel::palette::lightGrey);
    g.setColour (text);
    g.fillPath (arrow);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    Gui::drawTextShrunkToFit (g, getButtonText(), juce::Justification::centredLeft, box.getX() + 14.0f, box.getY(),
                              box.getWidth() - 16.0f, box.getHeight(), 13.0f);
}

//==============================================================================
DeviceControlsPanel::DeviceControlsPanel (OstrelEngine& e, ostrel::SliderLookAndFeel_V4&)
    : deviceAButton (e, TargetButton::Role::deviceA),
      deviceBButton (e, TargetButton::Role::deviceB),
      voiceButton (e, TargetButton::Role::rhythmVoice, 0),
      rhythmButton (e, TargetButton::Role::rhythmVoice, -1),
      chordButton (e, TargetButton::Role::chordPart),
      engine (e)
{
    getProperties().set (ostrel::props::ostrelContextRoute, 0);
    addAndMakeVisible (middle);

    // A settings file that holds something odd for a section reads as its default.
    if (auto* settings = engine.globalSettings.getUserSettings())
    {
        noteSectionExpanded = sectionSetting (*settings, ostrel::settings::noteSectionExpanded);
        deviceSectionExpanded = sectionSetting (*settings, ostrel::settings::deviceSectionExpanded);
        ioSectionExpanded = sectionSetting (*settings, ostrel::settings::ioSectionExpanded);
    }
    else
    {
        noteSectionExpanded = ostrel::settings::noteSectionExpanded.defaultValue;
        deviceSectionExpanded = ostrel::settings::deviceSectionExpanded.defaultValue;
        ioSectionExpanded = ostrel::settings::ioSectionExpanded.defaultValue;
    }

    noteHeader.onClick = [this] { toggleSection (Section::notes); };
    deviceHeader.onClick = [this] { toggleSection (Section::device); };
    ioHeader.onClick = [this] { toggleSection (Section::io); };

    setUpLabel (accentLabel, "Accent");
    setUpLabel (deviceALabel, "Device A");
    setUpLabel (deviceBLabel, "Device B");
    setUpLabel (voiceLabel, "Voice");
    setUpLabel (voiceColourLabel, "Colour");
    setUpLabel (rhythmLabel, "Rhythm");
    setUpLabel (chordLabel, "Chord");
    setUpLabel (inputChannelLabel, "Input");
    setUpLabel (inputModeLabel, "In mode");
    setUpLabel (outputModeLabel, "Out mode");

    deviceAButton.setTitle ("Device A channel");
    deviceBButton.setTitle ("Device B channel");
    voiceButton.setTitle ("Voice channel");
    voiceColourButton.setTitle ("Voice colour");
    voiceColourButton.onClick = [this] { showVoiceColourPicker(); };
    rhythmButton.setTitle ("Rhythm channel");
    chordButton.setTitle ("Chord channel");

    inputChannel.addItem ("None", -1 + inputChannelIdOffset);
    inputChannel.addItem ("Any", 0 + inputChannelIdOffset);
    for (int c = 1; c <= 16; ++c)
        inputChannel.addItem ("Ch " + juce::String (c), c + inputChannelIdOffset);
    inputChannel.setTitle ("Input notes channel");
    inputChannel.onChange = [this]
    {
        writeRootValue (StateTree::ids::channelInputNotes, inputChannel.getSelectedId() - inputChannelIdOffset,
                        "midi-input-channel");
    };

    inputMode.addItemList (inputModeNames, modeIdOffset);
    inputMode.setTitle ("Input mode");
    inputMode.onChange = [this]
    { writeRootValue (StateTree::ids::inputMode, inputMode.getSelectedId() - modeIdOffset, "midi-input-mode"); };

    outputMode.addItemList (outputModeNames, modeIdOffset);
    outputMode.setTitle ("Output mode");
    outputMode.onChange = [this]
    { writeRootValue (StateTree::ids::outputMode, outputMode.getSelectedId() - modeIdOffset, "midi-output-mode"); };

    accentVelocity.setSliderStyle (juce::Slider::LinearBar);
    accentVelocity.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 0, 0);
    accentVelocity.setRange (ostrel::settings::accentVelocity.minimum, ostrel::settings::accentVelocity.maximum, 1.0);
    accentVelocity.setTitle ("Accent velocity");
    accentVelocity.setTooltip ("Accent velocity\nhow hard accented notes play, 1 to 127");
    accentVelocity.setColour (juce::Slider::trackColourId, juce::Colour (ostrel::palette::borderGrey));
    // One step per gesture: the value is written when the drag or the typed entry ends.
    accentVelocity.onDragEnd = [this] { writeAccentVelocity ((int) accentVelocity.getValue()); };
    accentVelocity.onValueChange = [this]
    {
        if (accentVelocity.getThumbBeingDragged() < 0)
            writeAccentVelocity ((int) accentVelocity.getValue());
    };

    for (auto* control : std::initializer_list<juce::Component*> { &inputChannel, &inputMode, &outputMode, &accentVelocity })
        control->getProperties().set (ostrel::props::ostrelContextRoute, 0);

    inputChord.onRelease = [this] { releaseInputChord(); };

    for (auto* child : settingControls())
        addChildComponent (child);
}

DeviceControlsPanel::~DeviceControlsPanel()
{
    *alive = false;
    if (auto* panel = automationConfig.get())
        panel->onLayoutChanged = nullptr;
}

void DeviceControlsPanel::setAutomationConfig (Gui::AutomationControlsPanel* panel)
{
    automationConfig = panel;
    if (panel == nullptr)
        return;
    panel->onLayoutChanged = [this, alive = std::weak_ptr<bool> (alive)]
    {
        if (auto living = alive.lock(); living != nullptr && *living)
            resized();
    };
}

void DeviceControlsPanel::adoptControls()
{
    for (auto* child : settingControls())
        middle.addChildComponent (child);
    if (auto* panel = automationConfig.get())
        middle.addChildComponent (panel);
}

std::vector<juce::Component*> DeviceControlsPanel::settingControls()
{
    return { &noteHeader, &accentVelocity, &accentLabel, &deviceHeader, &ioHeader, &deviceAButton, &deviceBButton, &voiceButton, &rhythmButton, &chordButton,
             &deviceALabel, &deviceBLabel, &voiceLabel, &rhythmLabel, &chordLabel, &voiceColourButton, &voiceColourLabel, &inputChannel, &inputMode,
             &outputMode, &inputChannelLabel, &inputModeLabel, &outputModeLabel, &inputChord };
}

//==============================================================================
DeviceControlsPanel::Sequencer DeviceControlsPanel::shownSequencer() const
{
    auto* views = engine.stateBindings.get();
    if (boundValue (views != nullptr ? &views->showChord_ : nullptr, 0) != 0)
        return Sequencer::chord;
    if (boundValue (views != nullptr ? &views->showRhythm_ : nullptr, 0) != 0)
        return Sequencer::rhythm;
    return Sequencer::melodic;
}

bool DeviceControlsPanel::showsAutomationForm() const
{
    auto* views = engine.stateBindings.get();
    return automationConfig != nullptr && views != nullptr && ostrel::loadCached (views->showAutomation_) != 0
           && ostrel::loadCached (views->showDeviation_) == 0;
}

int DeviceControlsPanel::currentVoice() const
{
    auto* views = engine.stateBindings.get();
    return juce::jlimit (0, Service::OutputRouting::voiceCount - 1,
                         boundValue (views != nullptr ? &views->currentRhythmVoice_ : nullptr, 0));
}

void DeviceControlsPanel::refreshVoiceColourButton()
{
    const auto caption = Gui::voiceColourLabel (engine, currentVoice());
    if (voiceColourButton.getButtonText() != caption)
        voiceColourButton.setButtonText (caption);
}

void DeviceControlsPanel::showVoiceColourPicker()
{
    auto* top = getTopLevelComponent();
    if (top == nullptr || top == this)
        return;
    // The call-out box owns the picker and deletes it when dismissed; the button may be gone by
    // then, so the picker reaches it only through a safe pointer.
    juce::Component::SafePointer<DeviceControlsPanel> self (this);
    auto picker = std::make_unique<Gui::VoiceColourPicker> (engine, currentVoice(), [self]
    {
        if (self != nullptr)
            self->refreshVoiceColourButton();
    });
    juce::CallOutBox::launchAsynchronously (std::move (picker),
                                            top->getLocalArea (&voiceColourButton, voiceColourButton.getLocalBounds()),
                                            top);
}

void DeviceControlsPanel::refreshFromState()
{
    auto* views = engine.stateBindings.get();
    const int voice = currentVoice();
    voiceButton.setVoice (voice);
    refreshVoiceColourButton();
    voiceLabel.setText ("Voice " + juce::String (voice + 1), juce::dontSendNotification);
    for (auto* button : { &deviceAButton, &deviceBButton, &rhythmButton, &chordButton })
        button->refreshFromState();

    // Values from outside their lists show as no selection rather than a wrong one.
    const int channel = boundValue (views != nullptr ? &views->channelInputNotes_ : nullptr, 0);
    inputChannel.setSelectedId (channel >= -1 && channel <= 16 ? channel + inputChannelIdOffset : 0,
                                juce::dontSendNotification);
    const int in = boundValue (views != nullptr ? &views->inputMode_ : nullptr, 0);
    inputMode.setSelectedId (in >= 0 && in < inputModeNames.size() ? in + modeIdOffset : 0, juce::dontSendNotification);
    const int out = boundValue (views != nullptr ? &views->outputMode_ : nullptr, 0);
    outputMode.setSelectedId (out >= 0 && out < outputModeNames.size() ? out + modeIdOffset : 0,
                              juce::dontSendNotification);

    const int accent = boundValue (views != nullptr ? &views->baseAccent_ : nullptr,
                                   ostrel::settings::accentVelocity.defaultValue);
    accentVelocity.setValue (juce::jlimit (ostrel::settings::accentVelocity.minimum,
                                           ostrel::settings::accentVelocity.maximum, accent),
                             juce::dontSendNotification);

    refreshInputChord();
}

void DeviceControlsPanel::refreshInputChord()
{
    // A read that keeps meeting a write in progress comes back empty; the next tick shows it.
    const auto chord = engine.readInputChord();
    inputChord.setHeldNotes (chord.notes.data(), chord.count);
    inputChord.setLatched (chord.latched && chord.count > 0);
}

void DeviceControlsPanel::releaseInputChord()
{
    const auto chord = engine.readInputChord();
    engine.inputChordBlock.releaseRequest.store (true);
    for (int i = 0; i < chord.count; ++i)
        if (chord.notes[(size_t) i] >= 0 && chord.notes[(size_t) i] <= 127)
            engine.visualKeyboard.post (Service::VisualKeyEvent::channelNote, 16,
                                        juce::MidiMessage::noteOff (16, chord.notes[(size_t) i]),
                                        Service::VisualKeyFrom::messageThread, 0);
    inputChord.setLatched (false);
}

//==============================================================================
void DeviceControlsPanel::toggleSection (Section section)
{
    auto& flag = section == Section::notes ? noteSectionExpanded : section == Section::device ? deviceSectionExpanded : ioSectionExpanded;
    const auto& key = section == Section::notes    ? ostrel::settings::noteSectionExpanded
                      : section == Section::device ? ostrel::settings::deviceSectionExpanded
                                                   : ostrel::settings::ioSectionExpanded;
    flag = ! flag;
    if (auto* settings = engine.globalSettings.getUserSettings())
        settings->setValue (key.name, flag);
    resized();
    repaint();
}

void DeviceControlsPanel::writeAccentVelocity (int velocity)
{
    const int value = juce::jlimit (ostrel::settings::accentVelocity.minimum, ostrel::settings::accentVelocity.maximum, velocity);
    writeRootValue (StateTree::ids::baseAccent, value, "accent-velocity");
    if (auto* settings = engine.globalSettings.getUserSettings())
        settings->setValue (ostrel::settings::accentVelocity.name, value);
}

void DeviceControlsPanel::writeRootValue (const juce::Identifier& property, int value, const juce::String& transaction)
{
    if (engine.state[property] == juce::var (value))
        return;
    engine.undoManager.beginNamedTransaction (transaction, {});
    engine.state.setProperty (property, value, &engine.undoManager);
}

int DeviceControlsPanel::rowHeight() const
{
    const double row = metrics.rowHeight;
    if (! std::isfinite (row) || row <= 0.0)
        return defaultRowHeight;
    return juce::jlimit (smallestRowHeight, largestRowHeight, juce::roundToInt (row));
}

std::vector<std::pair<juce::Label*, juce::Component*>> DeviceControlsPanel::deviceRows (Sequencer sequencer)
{
    switch (sequencer)
    {
        case Sequencer::rhythm:
            return { { &voiceLabel, &voiceButton }, { &voiceColourLabel, &voiceColourButton }, { &rhythmLabel, &rhythmButton } };
        case Sequencer::chord: return { { &chordLabel, &chordButton } };
        case Sequencer::melodic: break;
    }
    return { { &deviceALabel, &deviceAButton }, { &deviceBLabel, &deviceBButton } };
}

std::vector<std::pair<juce::Label*, juce::Component*>> DeviceControlsPanel::ioRows()
{
    return { { &inputChannelLabel, &inputChannel }, { &inputModeLabel, &inputMode }, { &outputModeLabel, &outputMode } };
}

int DeviceControlsPanel::preferredHeight (int width) const
{
    if (showsAutomationForm())
        return automationConfig->preferredHeight (width);

    auto* self = const_cast<DeviceControlsPanel*> (this);
    const auto sequencer = shownSequencer();
    const int row = rowHeight() + rowGap;
    int height = 3 * headerHeight + (sequencer == Sequencer::chord ? row : 0);
    if (noteSectionExpanded)
        height += row;
    if (deviceSectionExpanded)
        height += (int) self->deviceRows (sequencer).size() * row;
    if (ioSectionExpanded)
        height += (int) self->ioRows().size() * row;
    return height;
}

void DeviceControlsPanel::resized()
{
    middle.setBounds (getLocalBounds());
    for (auto* child : middle.getChildren())
        child->setVisible (false);

    if (showsAutomationForm())
    {
        auto* panel = automationConfig.get();
        panel->setBounds (0, 0, getWidth(), juce::jmin (getHeight(), panel->preferredHeight (getWidth())));
        panel->setVisible (true);
        return;
    }

    const int row = rowHeight();
    const double margin = std::isfinite (metrics.margin) ? metrics.margin : 0.0;
    int y = juce::jlimit (0, 40, juce::roundToInt (margin));
    const int width = juce::jmax (0, getWidth() - 2 * sidePadding);
    const auto place = [&] (juce::Component& component, int height)
    {
        component.setBounds (sidePadding, y, width, height);
        component.setVisible (true);
        y += height + rowGap;
    };
    const auto placeRows = [&] (const std::vector<std::pair<juce::Label*, juce::Component*>>& rows)
    {
        for (const auto& [label, control] : rows)
        {
            const int labelSide = juce::jmin (labelWidth, width / 2);
            label->setBounds (sidePadding, y, labelSide, row);
            label->setVisible (true);
            control->setBounds (sidePadding + labelSide, y, width - labelSide, row);
            control->setVisible (true);
            y += row + rowGap;
        }
    };

    const auto sequencer = shownSequencer();
    if (sequencer == Sequencer::chord)
        place (inputChord, row);

    noteHeader.expanded = noteSectionExpanded;
    place (noteHeader, headerHeight);
    if (noteSectionExpanded)
        placeRows ({ { &accentLabel, &accentVelocity } });

    deviceHeader.expanded = deviceSectionExpanded;
    place (deviceHeader, headerHeight);
    if (deviceSectionExpanded)
        placeRows (deviceRows (sequencer));

    ioHeader.expanded = ioSectionExpanded;
    place (ioHeader, headerHeight);
    if (ioSectionExpanded)
        placeRows (ioRows());
}

void DeviceControlsPanel::paint (juce::Graphics& g)
{
    g.fillAll (ostrel::palette::dockBackground);
}

//==============================================================================
std::vector<Gui::TutorialStep> DeviceControlsPanel::tutorialSteps()
{
    std::vector<Gui::TutorialStep> steps;
    if (showsAutomationForm())
    {
        return automationConfig->helpTexts();
    }

    // Every control the column can show, in its order from the top. The steps are built before
    // the tour opens the column's sections and switches the view, so each control gets its step
    // whether it is on screen now or not; the tour walks only those that are showing when their
    // step comes up, which are the controls of the sequencer then shown.
    const struct
    {
        juce::Component* control;
        const char* title;
        const char* help;
    } controls[] = {
        { &inputChord, "Input chord", "The chord you hold on the input. Drag it onto the chord lane to write it there." },
        { &accentVelocity, "Accent", "How hard accented notes play, from 1 to 127." },
        { &deviceAButton, "Device A", "The MIDI channel device A plays its notes on. None silences it." },
        { &deviceBButton, "Device B", "The MIDI channel of device B, the second part the melodic lanes can send to." },
        { &voiceButton, "Voice channel", "Where the current voice plays: its own channel, or the rhythm channel." },
        { &voiceColourButton, "Voice colour", "The current voice's colour in the grid. Click to pick a preset or any hue." },
        { &rhythmButton, "Rhythm channel", "The channel every voice without one of its own plays on." },
        { &chordButton, "Chord channel", "The MIDI channel the chord part plays on." },
        { &inputChannel, "Input notes", "The channel incoming notes are taken from: any, one channel, or none." },
        { &inputMode, "Input mode", "What an incoming note does: nothing, transpose, or enter a step at the start or end." },
        { &outputMode, "Output mode", "Independent plays all the time; with input plays only while you hold notes." },
    };
    for (const auto& c : controls)
        Gui::appendTutorialStep (steps, c.control, c.title, c.help);
    return steps;
}
