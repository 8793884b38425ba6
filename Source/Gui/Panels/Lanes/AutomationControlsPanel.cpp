#include "Gui/Panels/Lanes/AutomationPanels.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Sequencer/LaneFiring.h"
#include "Sequencer/PassLanes.h"
#include "Service/State/StateTree.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Sequencer/EngineSnapshot.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/Bindings/StateBindings.h"
#include "Style/Icons.h"
#include "Style/Menus.h"
#include "Style/TextFitting.h"
#include "Utility/Log.h"

#include <cmath>

namespace Gui
{
namespace
{
constexpr int firstLane = ostrel::firstAutomationLane, lastLane = 42;
constexpr const char* changeStepName = MidiLibrary::targetChangeStep;
constexpr juce::uint32 dieColour = 0xff9c27b0, dieOver = 0xffffffff, dieDown = 0xff555555;

/** The height of a row of the form at panel width w: a sixth of the width, 22 at least. */
int formRowHeight (int w) noexcept
{
    return w / 6 >= 23 ? w / 6 : 22;
}

/** The leading decimal integer of a property value (text or number); fallback when there is
    none. Values beyond int are clamped rather than wrapped. */
int leadingInt (const juce::var& value, int fallback)
{
    if (value.isVoid())
        return fallback;
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        const double d = (double) value;
        if (std::isnan (d))
            return fallback;
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
    }
    const auto text = value.toString().trimStart();
    if (text.isEmpty() || ! (juce::CharacterFunctions::isDigit (text[0]) || (text[0] == '-' && juce::CharacterFunctions::isDigit (text[1]))))
        return fallback;
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(),
                               text.getLargeIntValue());
}

void logIconMessage (const juce::String& message)
{
    Utility::log ("%s", message.toRawUTF8());
}

void holdOneLine (juce::Component& component, const juce::String& line)
{
    setHolds (component, { line });
}

void setupLabel (juce::Label& label, const juce::String& name, const juce::String& text)
{
    label.setName (name);
    label.setText (text, juce::dontSendNotification);
    label.getProperties().set ("abbreviate", true);
}

void setupField (TextField& field, const juce::String& name, const juce::String& title, const juce::String& tip)
{
    field.setName (name);
    field.setTitle (title);
    field.setTooltip (title + "\n" + tip);
    field.setJustification (juce::Justification::centred);
}

void setupButton (juce::Button& button, const juce::String& name, const juce::String& title, const juce::String& tip)
{
    button.setName (name);
    button.setTitle (title);
    button.setTooltip (title + "\n" + tip);
}

/** Only digits, at most five of them: the number field's own filter in place of the default. */
class DigitsFilter : public juce::TextEditor::LengthAndCharacterRestriction
{
public:
    DigitsFilter() : LengthAndCharacterRestriction (5, "0123456789") {}
};
} // namespace

const std::array<const char*, 7> AutomationControlsPanel::typeNames { "None",           "CC",         "CC high-res", "NRPN",
                                                                       "Program Change", "Aftertouch", "Pitchbend" };

int AutomationControlsPanel::numberLimit (int type) noexcept
{
    return type == 2 || type == 3 ? 16383 : 127;
}

AutomationControlsPanel::AutomationControlsPanel (OstrelEngine& e) : engine (e)
{
    header.setName ("automation header");
    header.setText ("automation lane", juce::dontSendNotification);
    header.setJustificationType (juce::Justification::centredLeft);
    header.setBorderSize ({ 0, 4, 0, 0 });
    header.setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    header.setInterceptsMouseClicks (false, false);
    addChildComponent (header);

    setupLabel (paramLabel, "presets", "param");
    addChildComponent (paramLabel);
    setupLabel (nameLabel, "name", "name");
    addChildComponent (nameLabel);
    setupLabel (typeLabel, "type", "type");
    addChildComponent (typeLabel);
    setupLabel (numberLabel, "number", "number");
    addChildComponent (numberLabel);
    setupLabel (channelLabel, "channel", "channel");
    addChildComponent (channelLabel);

    // Built and measured so the labels keep their widths, but a lane drives no plug-in parameter.
    setupButton (paramButton, "Presets", "Plugin parameter", "Pick the plugin parameter this automation lane drives");
    addChildComponent (paramButton);

    setupField (nameField, "Name", "Automation name", "Shown on the lane and in menus");
    addChildComponent (nameField);
    setupButton (typeButton, "Type", "Automation type", "CC, NRPN, pitch bend, aftertouch or a plugin parameter");
    addChildComponent (typeButton);
    setupField (numberField, "Number", "CC or NRPN number", "The number this lane sends");
    numberField.setInputFilter (new DigitsFilter(), true);
    addChildComponent (numberField);
    setupButton (channelButton, "Channel", "Automation MIDI channel", "The MIDI channel this automation sends on");
    addChildComponent (channelButton);

    libraryButton.setTitle ("Automation library");
    libraryButton.setTooltip ("Automation Library");
    {
        const auto normal = loadTintedIcon ("menu-library", juce::Colour (0xffffb000), logIconMessage);
        const auto over = loadTintedIcon ("menu-library", juce::Colour (0xffffffff), logIconMessage);
        const auto down = loadTintedIcon ("menu-library", juce::Colour (0xff808080), logIconMessage);
        libraryButton.setImages (normal.get(), over.get(), down.get());
    }
    addChildComponent (libraryButton);

    dieButton.setTitle ("Randomise automation");
    dieButton.setTooltip ("Randomise automation");
    syncDieFace (0);
    addChildComponent (dieButton);

    summaryField.setMultiLine (true, true);
    summaryField.setEnabled (false);
    summaryField.setFont (juce::Font ("Arial", "Regular", 11.0f));
    summaryField.setJustification (juce::Justification::right);
    summaryField.setColour (juce::TextEditor::textColourId, juce::Colour (0xff696969));
    summaryField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff171717));
    summaryField.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    addChildComponent (summaryField);

    // Menus answer later: each callback holds the panel weakly, so a panel closed meanwhile is
    // simply left alone.
    juce::WeakReference<AutomationControlsPanel> weak (this);
    nameField.onTextChange = [weak]
    {
        if (weak != nullptr)
            weak->handleNameEdit();
    };
    numberField.onTextChange = [weak]
    {
        if (weak != nullptr)
            weak->handleNumberEdit();
    };
    // The type and channel menus: built from the shown lane, answered on the same panel if it
    // still exists.
    const auto menuOnClick = [weak] (juce::Button& button, juce::PopupMenu (AutomationControlsPanel::*build)() const,
                                     void (AutomationControlsPanel::*handle) (int))
    {
        button.onClick = [weak, &button, build, handle]
        {
            if (weak == nullptr || ! weak->active())
                return;
            auto menu = (weak.get()->*build)();
            ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&button), ostrel::menu::Trigger::click,
                                [weak, handle] (int chosen)
                                {
                                    if (weak != nullptr)
                                        (weak.get()->*handle) (chosen);
                                });
        };
    };
    menuOnClick (typeButton, &AutomationControlsPanel::buildTypeMenu, &AutomationControlsPanel::handleTypeChoice);
    menuOnClick (channelButton, &AutomationControlsPanel::buildChannelMenu, &AutomationControlsPanel::handleChannelChoice);
    libraryButton.onClick = [weak]
    {
        if (weak == nullptr || ! weak->active())
            return;
        const auto tree = weak->laneTree();
        const auto text = [&tree] (const char* column)
        { return tree.getProperty (MidiLibrary::definitionProperty (column)).toString(); };
        const auto database = MidiLibrary::databaseFile();
        auto menu = MidiLibrary::buildMenu (database, { text ("manufacturer"), text ("device"), text ("section"), text ("name") });
        ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&weak->libraryButton),
                            ostrel::menu::Trigger::click, [weak, database] (int chosen)
                            {
                                if (weak != nullptr)
                                    weak->handleLibraryChoice (chosen, database);
                            });
    };
    dieButton.onClick = [weak]
    {
        if (weak != nullptr)
            weak->rollDie();
    };

    refresh();
}

AutomationControlsPanel::~AutomationControlsPanel() = default;

//==============================================================================
int AutomationControlsPanel::shownLane() const
{
    return ostrel::loadCached (engine.stateBindings->shownAutomationLane_);
}

bool AutomationControlsPanel::automationShown() const
{
    return ostrel::loadCached (engine.stateBindings->showAutomation_) == 1;
}

bool AutomationControlsPanel::active() const
{
    const int lane = shownLane();
    return lane >= firstLane && lane <= lastLane && automationShown();
}

juce::String AutomationControlsPanel::laneId() const
{
    return "automat" + juce::String (shownLane() - 10);
}

juce::ValueTree AutomationControlsPanel::laneTree() const
{
    const int lane = shownLane();
    if (lane < firstLane || lane > lastLane)
        return {};
    return ostrel::laneEdit::findAutomationLane (engine.state, laneId());
}

int AutomationControlsPanel::laneInt (const juce::Identifier& property, int fallback) const
{
    return leadingInt (laneTree().getProperty (property), fallback);
}

void AutomationControlsPanel::setButtonText (juce::TextButton& button, const juce::String& text)
{
    if (button.getButtonText() != text)
        button.setButtonText (text); // repaints only on a change
}

//==============================================================================
void AutomationControlsPanel::channelText (int passLane)
{
    if (passLane < firstLane || passLane > lastLane || ! automationShown())
        return;
    const auto tree = ostrel::laneEdit::findAutomationLane (engine.state, "automat" + juce::String (passLane - 10));
    const int type = leadingInt (tree.getProperty ("type"), 0);
    const int number = leadingInt (tree.getProperty ("number"), -1);
    const int channel = leadingInt (tree.getProperty ("channel"), -1);
    const juce::String typeName = type >= 1 && type <= 6 ? typeNames[(size_t) type] : typeNames[0];

    // Loading shows what the lane holds; it must not write it back (nor, through the edit
    // handlers, turn a hostile number into an undo step), so the fields are set silently.
    nameField.setText (tree.getProperty ("name").toString(), false);
    setButtonText (typeButton, typeName);
    numberField.setText (number < 0 ? juce::String() : juce::String (number), false);
    setButtonText (channelButton, channel < 1 ? juce::String ("Device") : juce::String (channel));

    holdOneLine (typeButton, typeName);
    holdOneLine (numberField, number < 0 ? juce::String ("no number set") : "number " + juce::String (number));
    holdOneLine (channelButton, channel < 1 ? juce::String ("the device's own channel") : "channel " + juce::String (channel));
}

void AutomationControlsPanel::refresh()
{
    const auto tree = laneTree();
    MidiLibrary::LaneTarget target;
    target.type = leadingInt (tree.getProperty ("type"), 0);
    const auto number = [&tree] (const char* column) { return leadingInt (tree.getProperty (MidiLibrary::definitionProperty (column)), -1); };
    const auto text = [&tree] (const char* column) { return tree.getProperty (MidiLibrary::definitionProperty (column)).toString(); };
    target.ccMsb = number ("cc_msb");
    target.ccLsb = number ("cc_lsb");
    target.ccMin = number ("cc_min_value");
    target.ccMax = number ("cc_max_value");
    target.ccDefault = number ("cc_default_value");
    target.nrpnMsb = number ("nrpn_msb");
    target.nrpnLsb = number ("nrpn_lsb");
    target.nrpnMin = number ("nrpn_min_value");
    target.nrpnMax = number ("nrpn_max_value");
    target.nrpnDefault = number ("nrpn_default_value");
    target.manufacturer = text ("manufacturer");
    target.device = text ("device");
    target.section = text ("section");
    target.name = text ("name");
    target.usage = text ("usage");
    target.orientation = text ("orientation");

    const auto summary = MidiLibrary::summariseTarget (target);
    valueMin = summary.valueMin;
    valueMax = summary.valueMax;
    valueCentre = summary.valueCentre;
    valueLabels = summary.valueLabels;

    // The number follows the definition; it joins whatever step is open (a pick's), so undoing
    // the pick takes it back too. Writing the number the lane holds changes nothing.
    if (tree.isValid() && summary.number >= 0 && leadingInt (tree.getProperty ("number"), -1) != summary.number)
        engine.setLaneProperty (laneId(), "number", summary.number);

    summaryField.setText (summary.summary, false);
    if (onLayoutChanged)
        onLayoutChanged();
}

//==============================================================================
void AutomationControlsPanel::beginChangeStep (const char* field)
{
    // One step per edit of the form. Typing into a field is one edit until something else
    // opens a step, so a name typed letter by letter undoes as a whole.
    auto& undo = engine.undoManager;
    const juce::String session = juce::String (changeStepName) + "/" + field;
    if (field[0] != 0 && undo.coalesceName == session && undo.hasOpenTransaction()
        && undo.lastTransactionName == changeStepName)
        return;
    undo.beginNamedTransaction (changeStepName, {});
    if (field[0] != 0)
        undo.coalesceName = session;
}

void AutomationControlsPanel::handleNameEdit()
{
    if (! active())
        return;
    const auto text = nameField.getText();
    if (laneTree().getProperty ("name").toString() != text)
    {
        beginChangeStep ("name");
        engine.setLaneProperty (laneId(), "name", text);
    }
    refresh();
    channelText (shownLane());
}

void AutomationControlsPanel::handleNumberEdit()
{
    if (! active())
        return;
    const auto text = numberField.getText().trim();
    // Five digits reach 99999: the number is kept within what the lane's type can send.
    const int limit = numberLimit (laneInt ("type", 0));
    const int value = text.isEmpty() ? -1 : juce::jlimit (0, limit, leadingInt (text, 0));
    if (laneInt ("number", -1) == value && laneTree().hasProperty ("number"))
        return;
    beginChangeStep ("number");
    engine.setLaneProperty (laneId(), "number", value);
}

juce::PopupMenu AutomationControlsPanel::buildTypeMenu() const
{
    juce::PopupMenu menu;
    if (! active())
        return menu;
    const auto tree = laneTree();
    const int type = leadingInt (tree.getProperty ("type"), 0);
    const auto ticked = [type] (int id) { return type == id - 1; };
    if (tree.getProperty (MidiLibrary::definitionProperty ("name")).toString().isEmpty())
    {
        ostrel::menu::addRadioItem (menu, 1, typeNames[0], true, type < 1 || type > 7 || ticked (1), {}, 0);
        for (int t = 1; t <= 6; ++t)
            ostrel::menu::addRadioItem (menu, t + 1, typeNames[(size_t) t], true, ticked (t + 1), {}, 0);
        return menu;
    }
    const auto number = [&tree] (const char* column) { return leadingInt (tree.getProperty (MidiLibrary::definitionProperty (column)), -1); };
    if (number ("cc_msb") >= 0)
        ostrel::menu::addRadioItem (menu, 2, typeNames[1], true, ticked (2), {}, 0);
    if (number ("cc_msb") >= 0 && number ("cc_lsb") >= 0)
        ostrel::menu::addRadioItem (menu, 3, typeNames[2], true, ticked (3), {}, 0);
    if (number ("nrpn_msb") >= 0 && number ("nrpn_lsb") >= 0)
        ostrel::menu::addRadioItem (menu, 4, typeNames[3], true, ticked (4), {}, 0);
    return menu;
}

void AutomationControlsPanel::handleTypeChoice (int chosen)
{
    if (chosen < 1 || chosen > 8 || ! active())
        return;
    const int type = chosen == 8 ? 0 : chosen - 1;
    const auto id = laneId();
    beginChangeStep ("");
    if (type >= 4 && nameField.isEmpty())
    {
        nameField.setText (typeNames[(size_t) type], false);
        engine.setLaneProperty (id, "name", juce::String (typeNames[(size_t) type]));
    }
    setButtonText (typeButton, typeNames[(size_t) type]);
    engine.setLaneProperty (id, "type", type);
    engine.setLaneProperty (id, "min", 0);
    engine.setLaneProperty (id, "max", type == 2 || type == 3 || type == 6 ? 16383 : 127);
    engine.setLaneProperty (id, "default", 0);
    reloadAfterTargetChange();
}

void AutomationControlsPanel::reloadAfterTargetChange()
{
    refresh();
    channelText (shownLane());
    if (onLayoutChanged)
        onLayoutChanged();
    else
        resized();
}

juce::PopupMenu AutomationControlsPanel::buildChannelMenu() const
{
    juce::PopupMenu menu;
    if (! active())
        return menu;
    const int channel = laneInt ("channel", -1);
    ostrel::menu::addRadioItem (menu, 17, "Device Channel", true, channel < 1, {}, 0);
    for (int c = 1; c <= 16; ++c)
        ostrel::menu::addRadioItem (menu, c, "Channel " + juce::String (c), true, channel == c, {}, 0);
    return menu;
}

void AutomationControlsPanel::handleChannelChoice (int chosen)
{
    if (chosen < 1 || chosen > 17 || ! active())
        return;
    setButtonText (channelButton, chosen == 17 ? juce::String ("Device") : juce::String (chosen));
    beginChangeStep ("");
    engine.setLaneProperty (laneId(), "channel", chosen == 17 ? juce::String ("0") : juce::String (chosen));
}

void AutomationControlsPanel::handleLibraryChoice (int chosen, const juce::File& database)
{
    if (chosen == 0 || ! active())
        return;
    MidiLibrary::applyChoice (engine, shownLane() - 10, chosen, database);
    reloadAfterTargetChange();
}

void AutomationControlsPanel::rollDie()
{
    if (shownLane() <= 10)
        return;
    engine.randomiseAutomationLane (shownLane() - 10);
    if (auto* editor = Gui::EditorServices::of (*this))
        editor->bottomToolbarItems().rollDieFace();
    syncDieFace();
}

void AutomationControlsPanel::syncDieFace()
{
    if (auto* editor = Gui::EditorServices::of (*this))
        syncDieFace (editor->bottomToolbarItems().shownDieFace());
}

void AutomationControlsPanel::syncDieFace (int face)
{
    face = juce::jmax (0, face) % 24;
    if (face == dieFace)
        return;
    dieFace = face;
    const auto picture = [face] (juce::uint32 colour)
    { return BottomToolbarItemFactory::dieFacePicture (face, colour, juce::Colour (colour).darker (0.6f).getARGB()); };
    const auto normal = picture (dieColour), over = picture (dieOver), down = picture (dieDown);
    dieButton.setImages (normal.get(), over.get(), down.get());
}

//==============================================================================
int AutomationControlsPanel::dieHeight() const
{
    if (auto* editor = Gui::EditorServices::of (*this))
        if (auto* die = editor->bottomToolbarItems().generateDie; die != nullptr && die->isVisible())
            if (const int h = editor->editorComponent().getLocalArea (die, die->getLocalBounds()).getHeight(); h > 0)
                return h;
    return 34;
}

int AutomationControlsPanel::controlColumnWidth (int w) const
{
    const int rowH = formRowHeight (w);
    const int ruled = w * 7 / 15 >= 45 ? w * 7 / 15 : 44;
    // A control sits 4 px narrower than its column and as high as a row less 4 px. Measuring
    // the button changes nothing of it.
    auto& button = const_cast<juce::TextButton&> (typeButton);
    int widest = 0;
    for (const auto* name : typeNames)
        widest = juce::jmax (widest, ostrel::toolbar::textButtonWidthFor (button.getLookAndFeel(), button, name, rowH - 4));
    return juce::jmax (ruled, widest + 4);
}

bool AutomationControlsPanel::labelsFitBeside (int w) const
{
    if (w < 1)
        return false;
    const int rowH = formRowHeight (w);
    const int ctrlW = controlColumnWidth (w);
    const juce::Font font ((float) (rowH - 4) * 0.7f);
    const int column = w - ctrlW - 8;
    for (const auto* label : { &nameLabel, &typeLabel, &paramLabel, &numberLabel, &channelLabel })
        if (font.getStringWidthFloat (label->getText()) + 10.0f > (float) column)
            return false;
    return true;
}

int AutomationControlsPanel::preferredHeight (int width) const
{
    if (! active())
        return 0;
    int rowH = juce::jmax (0, width) / 6;
    if (rowH < 23)
        rowH = 22;
    const int die = dieHeight();
    const int base = die != 34 ? die + 34 : 68;
    int height = base + 4 * rowH + 94;
    if (! labelsFitBeside (width))
        height += 72;
    if (laneTree().getProperty (MidiLibrary::definitionProperty ("name")).toString().isEmpty())
        height -= 88;
    return height;
}

void AutomationControlsPanel::resized()
{
    const int w = getWidth();
    if (w <= 0)
        return;
    const bool isActive = active();
    const auto tree = laneTree();
    const bool defined = isActive && tree.getProperty (MidiLibrary::definitionProperty ("name")).toString().isNotEmpty();
    const int type = leadingInt (tree.getProperty ("type"), 0);
    const bool numbered = type != 4 && type != 5 && type != 6;
    const bool deviation = ostrel::loadCached (engine.stateBindings->showDeviation_) == 1;

    for (auto* c : std::initializer_list<juce::Component*> { &header, &libraryButton, &nameLabel, &nameField, &typeLabel,
                                                             &typeButton, &channelLabel, &channelButton })
        c->setVisible (isActive);
    dieButton.setVisible (isActive && ! deviation);
    numberLabel.setVisible (isActive && numbered && ! defined);
    numberField.setVisible (isActive && numbered && ! defined);
    paramLabel.setVisible (false);
    paramButton.setVisible (false);
    summaryField.setVisible (defined);

    if (! isActive)
        return;
    const int rowH = formRowHeight (w);
    const int ctrlW = controlColumnWidth (w);
    auto area = getLocalBounds();
    area.removeFromTop (juce::jmin (area.getHeight(), 6));
    header.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 20)));

    const int dieH = dieHeight();
    auto row = area.removeFromTop (juce::jmin (area.getHeight(), dieH == 34 ? 42 : dieH + 8));
    int m = juce::jmin ((w - 16) / 2, dieH);
    if (m < 1)
        m = 0;
    const int dieX = (w - (2 * m + 8)) / 2, buttonY = row.getY() + (row.getHeight() - m) / 2;
    dieButton.setBounds (dieX, buttonY, m, m);
    libraryButton.setBounds (dieX + m + 8, buttonY, m, m);

    const bool beside = labelsFitBeside (w);
    const auto placeRow = [&] (juce::Label& label, juce::Component& control)
    {
        label.setJustificationType (beside ? juce::Justification::centredRight : juce::Justification::centredLeft);
        const int x = area.getX(), y = area.getY(), aw = area.getWidth(), ah = area.getHeight();
        if (beside)
        {
            const int rh = juce::jmin (ah, rowH);
            const int inner = juce::jmax (0, aw - 8);
            const int cw = juce::jmin (ctrlW, inner);
            control.setBounds (x + inner - cw + 6, y + 4, juce::jmax (0, cw - 4), juce::jmax (rh, 4) - 4);
            label.setBounds (x + 4, y + 2, inner - cw, juce::jmax (0, rh - 4));
            area.removeFromTop (rh);
            return;
        }
        const int lh = juce::jmin (ah, 16);
        label.setBounds (x + 6, y, juce::jmax (0, aw - 12), lh);
        area.removeFromTop (lh);
        const int ch = juce::jmin (area.getHeight(), rowH);
        control.setBounds (x + 4, area.getY() + 2, juce::jmax (0, aw - 8), juce::jmax (0, ch - 4));
        area.removeFromTop (ch);
        area.removeFromTop (juce::jmin (area.getHeight(), 2));
    };
    placeRow (nameLabel, nameField);
    placeRow (typeLabel, typeButton);
    placeRow (numberLabel, numberField);
    placeRow (channelLabel, channelButton);

    if (defined)
    {
        area.removeFromTop (juce::jmin (area.getHeight(), 4));
        summaryField.setBounds (area.getX() + 4, area.getY(), juce::jmax (0, area.getWidth() - 8),
                                juce::jmin (area.getHeight(), 84));
    }
}

std::vector<TutorialStep> AutomationControlsPanel::helpTexts()
{
    const auto step = [] (juce::Component& target, const char* title, const char* text)
    {
        TutorialStep s;
        s.target = &target;
        s.title = title;
        s.body = text;
        return s;
    };
    return { step (dieButton, "Re-roll", "Roll the die for new values on this lane."),
             step (libraryButton, "Lane menu",
                   "Pick what this lane drives from the MIDI definitions: maker, device, then the parameter. Remove Selection clears it."),
             step (nameField, "Name", "A label for the lane, so you remember what it does at a glance."),
             step (typeButton, "Type",
                   "What the lane sends: a MIDI CC, an NRPN, pitch bend, aftertouch, or a plugin's parameter."),
             step (numberField, "Number", "The CC or NRPN number this lane drives."),
             step (paramButton, "Parameter",
                   "For a plugin-parameter lane, this replaces the number: pick which of the plugin's parameters to automate."),
             step (channelButton, "Channel", "The MIDI channel the lane sends on.") };
}
} // namespace Gui

//==============================================================================
// The shown automation lane on the grid

namespace Gui
{
namespace
{
constexpr juce::uint32 automationNoTarget = 0xff555555;
constexpr int automationFirstLane = 11, automationLastLane = 42;
} // namespace

AutomationPanel::AutomationPanel (OstrelEngine& e, StepsPanel& owner) : GridLanePanel (e, owner)
{
    setInterceptsMouseClicks (true, false);
}

void AutomationPanel::setControls (AutomationControlsPanel* form)
{
    controls = form;
}

int AutomationPanel::shownLane() const
{
    const int lane = stepsPanel.viewValue (StateTree::ids::shownAutomationLane);
    return lane >= automationFirstLane && lane <= automationLastLane ? lane : -1;
}

int AutomationPanel::valueAtY (float y, float H) noexcept
{
    return deviationValueAtY (y, H);
}

int AutomationPanel::sentValue (int percent, int valueMin, int valueMax, int valueCentre) noexcept
{
    const double v = (double) valueMin + ((double) valueMax - (double) valueMin) * (double) percent / 100.0;
    return (int) std::nearbyint (v) - valueCentre;
}

juce::String AutomationPanel::laneTitle (int lane) const
{
    if (lane < 0)
        return {};
    // The lane's own name, as its chip shows it; else its place in the lane list.
    if (lane >= automationFirstLane && lane <= automationLastLane && engine.stateBindings != nullptr)
        if (const auto name = engine.stateBindings->automationTargets_[(size_t) (lane - automationFirstLane)].name.get();
            name.isNotEmpty())
            return name;
    const auto& names = engine.passLaneNames.displayNames;
    return juce::isPositiveAndBelow (lane, names.size()) ? names[lane] : juce::String();
}

int AutomationPanel::threshold (int lane) const
{
    // The lane's own threshold, moved by the macros on it, as the lane evaluation reads it.
    const auto* id = engine.passLaneNames.parameterId (lane, ostrel::thresholdParameter);
    const auto context = engine.messageThreadLaneContext_();
    const float base = context.snapshot != nullptr && lane >= 0 && lane < ostrel::passLaneCount
                           ? (float) context.snapshot->laneParams[(size_t) lane].pass.threshold
                           : 0.0f;
    const float t = id != nullptr ? engine.effectiveParameter (id, base) : base;
    return std::isfinite (t) ? (int) std::nearbyint (t) : 0;
}

int AutomationPanel::stepValue (int lane, int column) const
{
    // The entry of the lane's value table that this step plays in this pass: the pass's page
    // (where the step's quarter of the lane is switched on), then the lane's rotation.
    const auto context = engine.messageThreadLaneContext_();
    if (context.snapshot == nullptr || lane < 0 || lane >= ostrel::passLaneCount)
        return 0;
    const int C = std::max (1, engine.melodicStepCountNow_());
    const int pass = std::max (0, ostrel::currentMelodicPass (context));
    const int index = melodicLaneTableIndex (engine, context, lane, column + grid->windowStart, C, pass);
    const int value = context.snapshot->laneSteps[(size_t) lane].values[(size_t) index];
    return juce::jlimit (0, 100, value);
}

int AutomationPanel::playingIndex() const
{
    if (grid == nullptr || ! grid->valid || shownLane() < 0)
        return -1;
    return stepsPanel.playingStep (grid->stepCount);
}

void AutomationPanel::paint (juce::Graphics& g)
{
    stepsPanel.updateGridGeometry();
    const int lane = shownLane();
    if (grid == nullptr || ! grid->valid || lane < 0)
        return;
    const float x0 = grid->gridLeft(), W = grid->columnWidth;
    const float H = (float) std::max (1, getHeight() - 8);
    const auto y = [H] (float v) { return (100.0f - v) / 100.0f * H + 4.0f; };
    const int F = grid->firstVisible, V = grid->visibleStepCount, N = grid->stepCount;

    if (const int playing = playingIndex(); playing >= F && playing < F + V)
    {
        g.setColour (juce::Colour (0x09ffffffu));
        g.fillRect (x0 + (float) (playing - F) * W, 4.0f, W, H);
    }

    // The threshold: a dashed line after its label.
    const float yT = y ((float) juce::jlimit (0, 100, threshold (lane)));
    const auto caption = laneTitle (lane) + " Threshold";
    paintDeviationThreshold (g, caption, x0, yT, getWidth(), getHeight(), labelCache);
    const auto captionArea = deviationCaptionArea (caption, x0, yT, getWidth(), getHeight());

    // Column lines, faint beyond the pattern's last step.
    paintDeviationColumnLines (g, x0, W, H, grid->pageCount <= 1 ? N : grid->pageSize, F, N);

    // The bars: a head at the value and a stem fading toward the threshold line.
    const auto& target = engine.stateBindings->automationTargets_[(size_t) (lane - automationFirstLane)];
    const bool hasTarget = automationLaneHasTarget (ostrel::loadCached (target.type), ostrel::loadCached (target.number));
    const auto context = engine.messageThreadLaneContext_();
    const int pass = ostrel::currentMelodicPass (context);
    const int shown = std::min (F + V, N) - F;
    for (int i = 0; i < shown; ++i)
    {
        const int column = F + i;
        const int v = stepValue (lane, column);
        const bool fires = ostrel::laneValue (context, lane, pass, grid->windowStart + column, grid->windowStart,
                                              std::max (N, 1), nullptr, 2, nullptr, (std::int64_t) pass * N + column)
                           != 0;
        const auto colour = ! hasTarget ? juce::Colour (automationNoTarget)
                            : fires     ? laneColour (lane)
                                        : laneColour (lane).interpolatedWith (juce::Colour (0xff333333), 0.25f);
        const float h = y ((float) v) - 1.5f, x = x0 + (float) i * W + 4.0f, w = W - 8.0f;
        if (w <= 0.0f)
            continue;
        paintDeviationHead (g, colour, x, w, h);
        if (fires)
        {
            // The step applies the lane's change: said above a head below the line, else under
            // it, unless that would write over the threshold's caption.
            const auto box = deviationStateTextBox (x, w, h, yT);
            if (box.getWidth() >= 1 && box.getHeight() >= 1 && ! box.intersects (captionArea))
            {
                const auto font = deviationLabelFont();
                g.setFont (font);
                ostrel::drawFittedText (g, ostrel::abbreviateToWidthCached (labelCache, font, "Deviate", (float) box.getWidth(), 0),
                                        box.getX(), box.getY(), box.getWidth(), box.getHeight(), juce::Justification::centred);
            }
        }
        paintDeviationStem (g, colour, x, w, h, yT);
    }

    stepsPanel.drawBeatLines (g, N, x0, W, 4.0f, 4.0f + H, (float) 0x4c / 255.0f, (float) 0x26 / 255.0f);
}

bool AutomationPanel::stepAndValueAt (juce::Point<int> point, int& step, int& value) const
{
    if (grid == nullptr || ! grid->valid || shownLane() < 0)
        return false;
    const float dx = (float) point.x - grid->gridLeft();
    if (dx < 0.0f)
        return false;
    const int k = (int) std::floor (dx / std::max (grid->columnWidth, 1.0f));
    if (k < 0 || k >= grid->visibleStepCount)
        return false;
    const int l = k + grid->firstVisible;
    if (l < 0 || l >= grid->stepCount)
        return false;
    step = l;
    value = valueAtY ((float) point.y, (float) std::max (1, getHeight() - 8));
    return true;
}

void AutomationPanel::write (int step, int value)
{
    const int lane = shownLane();
    if (lane < 0 || grid == nullptr || ! grid->valid)
        return;
    engine.setAutomationStepValue (lane, -1, (step + grid->windowStart) % 256, juce::jlimit (0, 100, value),
                                   &engine.undoManager);
    repaint();
}

void AutomationPanel::mouseDown (const juce::MouseEvent& e)
{
    // Automation lanes keep their menu on their chips.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        return;
    int step = 0, value = 0;
    if (! stepAndValueAt (e.getPosition(), step, value))
        return;
    const int lane = shownLane();
    const auto& names = engine.passLaneNames.displayNames;
    engine.undoManager.beginNamedTransaction ("melodic-deviation-value", juce::isPositiveAndBelow (lane, names.size())
                                                                              ? names[lane]
                                                                              : "lane " + juce::String (lane));
    heldValue = value;
    write (step, value);
}

void AutomationPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        return;
    int step = 0, value = 0;
    if (! stepAndValueAt (e.getPosition(), step, value))
        return;
    if (e.mods.isShiftDown())
        value = heldValue;
    else
        heldValue = value;
    write (step, value);
}

void AutomationPanel::parentHierarchyChanged()
{
    for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (auto* editor = dynamic_cast<Gui::EditorServices*> (p))
        {
            juce::Component::SafePointer<AutomationPanel> self (this);
            editor->hoverBubbles().registerInfo (*this, [self] (juce::Point<int> point)
                                                     { return self != nullptr ? self->hoverInfo (point) : HoverBubbleManager::Info {}; });
            return;
        }
}

HoverBubbleManager::Info AutomationPanel::hoverInfo (juce::Point<int> point)
{
    HoverBubbleManager::Info info;
    const int lane = shownLane();
    if (grid == nullptr || ! grid->valid || lane < 0)
        return info;

    // The threshold line, along its whole length, as the deviation editor's.
    const float H = (float) std::max (1, getHeight() - 8);
    const int thresholdValue = juce::jlimit (0, 100, threshold (lane));
    const float yT = deviationValueY ((float) thresholdValue, H);
    const auto title = laneTitle (lane);
    const auto labelArea = deviationCaptionArea (title + " Threshold", grid->gridLeft(), yT, getWidth(), getHeight());
    if (deviationThresholdHovered (point, labelArea, grid->gridLeft(), yT))
    {
        const auto* id = engine.passLaneNames.parameterId (lane, ostrel::thresholdParameter);
        auto body = macroInfluenceText (engine, id != nullptr ? juce::String (id) : juce::String(), {});
        if (body.isEmpty())
            body = juce::String (thresholdValue) + "%";
        info.title = title + deviationThresholdHelp + "\n" + body;
        info.anchor = labelArea;
        return info;
    }

    int step = 0, value = 0;
    if (! stepAndValueAt (point, step, value))
        return info;
    const int percent = stepValue (lane, step);
    // Without the form the lane counts as a plain 7-bit controller.
    const int low = controls != nullptr ? controls->valueMin : 0;
    const int high = controls != nullptr ? controls->valueMax : 127;
    const int centre = controls != nullptr ? controls->valueCentre : 0;
    info.title = title + " step " + juce::String (step + 1) + "\n" + juce::String (percent) + "%: "
                 + juce::String (sentValue (percent, low, high, centre));
    info.gestures.add ("shift-drag: hold the last value");
    const float W = std::max (grid->columnWidth, 1.0f);
    info.anchor = { juce::roundToInt (grid->gridLeft() + (float) (step - grid->firstVisible) * W),
                    juce::roundToInt ((100.0f - (float) percent) / 100.0f * H + 4.0f - 4.0f), juce::roundToInt (W), 8 };
    return info;
}
} // namespace Gui
