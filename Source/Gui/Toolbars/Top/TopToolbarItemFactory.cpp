#include "Gui/Toolbars/Top/TopToolbarItemFactory.h"

#include "BinaryData.h"
#include "Gui/ComponentProperties.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "OstrelProcessor.h"
#include "Service/State/WrapperProfile.h"
#include "Style/Icons.h"
#include "Style/Menus.h"
#include "Style/SvgDrawable.h"
#include "Utility/Log.h"
#include "Utility/MacroSettings.h"

namespace Gui
{
const char* const TopToolbarItemFactory::noPartNote = "In this bond this Ostrel plays no part, so it has no demo sound.";

namespace
{
constexpr juce::uint32 switchAmber = 0xffffb000;

void logIcon (const juce::String& message)
{
    Utility::log ("%s", message.toRawUTF8());
}
} // namespace

TopToolbarItemFactory::TopToolbarItemFactory (OstrelEngine& engineToUse, juce::Component* owner)
    : engine (engineToUse), editor (owner)
{
}

TopToolbarItemFactory::~TopToolbarItemFactory()
{
    if (presetBrowser != nullptr)
        presetBrowser->removeListener (this);
    presetBrowser.reset();
    presetFileFilter.reset();
}

bool TopToolbarItemFactory::hasOwnTransport() const
{
    return engine.processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone
           && ! wrapperProfileFor ((int) juce::AudioProcessor::wrapperType_Standalone).externalTransport;
}

bool TopToolbarItemFactory::demoSoundAvailable() const
{
    return engine.processor.getTotalNumOutputChannels() > 0;
}

void TopToolbarItemFactory::getAllToolbarItemIds (juce::Array<int>& ids)
{
    for (int id : { 1, 28, 2, 5, 6, 7, 8, 9, 10, 11, 12, 24, 26, 27 })
        ids.add (id);
    if (hasOwnTransport())
        for (int id : { 13, 14, 15, 19, 18 })
            ids.add (id);
    if (demoSoundAvailable())
        ids.add (33);
    for (int id : { 16, 17, 30, -1, 29, 32, -2, -3 })
        ids.add (id);
}

void TopToolbarItemFactory::getDefaultItemSet (juce::Array<int>& ids)
{
    for (int id : { 1, 28, 16, -3, 29, 9, 11, 12, -3, 29, 6, 7, 8, 32, 17, 30, 32 })
        ids.add (id);

    const bool own = hasOwnTransport(), demo = demoSoundAvailable();
    if (own)
    {
        ids.add (13);
        ids.add (14);
        if (demo)
            ids.add (33);
        for (int id : { 18, 15, 19 })
            ids.add (id);
    }
    ids.add (24);
    if (! own)
    {
        if (demo)
            ids.add (33);
        for (int id : { -2, 27, 26 })
            ids.add (id);
    }
    for (int id : { -3, 29, -2 })
        ids.add (id);
}

void TopToolbarItemFactory::announce (const juce::String& action)
{
    lastAction = action;
    sendChangeMessage();
}

void TopToolbarItemFactory::invokeEditorCommand (int commandId)
{
    if (auto* ostrelEditor = dynamic_cast<Gui::EditorServices*> (editor))
        ostrelEditor->editorCommands().invokeDirectly (commandId, false);
}

BarIconButton* TopToolbarItemFactory::createBarButton (int itemId, const juce::String& label,
                                                       const juce::String& iconName, const juce::String& title,
                                                       const juce::String& tooltip, int shedLevel)
{
    auto* button = new BarIconButton (itemId, label, false, iconName, logIcon);
    button->setTitle (title);
    button->setTooltip (tooltip);
    button->shedLevel = shedLevel;
    button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    return button;
}

ToggleSwitch* TopToolbarItemFactory::createSwitch (int itemId, const juce::String& label,
                                                   const juce::String& iconName, const juce::String& help)
{
    auto* toggle = new ToggleSwitch (itemId, label, loadToolbarIcon (iconName, juce::Colour (switchAmber), logIcon));
    toggle->setDescription (help);
    return toggle;
}

bool TopToolbarItemFactory::playsNoPart() const
{
    // Outside a bond every part plays; the engine's mask only counts inside one.
    return isInBond (engine) && engine.bondEmitMask() == 0;
}

juce::String TopToolbarItemFactory::directorNote() const
{
    if (engine.brainSyncService == nullptr || ! engine.brainSyncService->isConnected())
        return "join a bond first";

    const auto lead = engine.findBondLead();
    if (lead.found && lead.standaloneLead && ! lead.self)
    {
        const auto name = lead.instanceName.isNotEmpty() ? lead.instanceName : juce::String ("Ostrel App");
        return name + " directs this bond";
    }
    if (engine.leadsBond())
        return "this track directs the bond - direct from another track to move it";
    return {};
}

juce::ToolbarItemComponent* TopToolbarItemFactory::createItem (int itemId)
{
    auto* ostrelEditor = dynamic_cast<Gui::EditorServices*> (editor);

    switch (itemId)
    {
        case 1:
            return logoButton = new LogoToolbarButton (engine, *this);
        case 2:
        {
            auto* button = createBarButton (2, "copy", "menu-copy", "Copy preset", "Copy", -1);
            button->onClick = [this] { announce ("copy"); };
            return copyButton = button;
        }
        case 5:
        {
            auto* button = createBarButton (5, "new", "menu-new", "New preset", "New Init", -1);
            button->onClick = [this] { announce ("new"); };
            return newButton = button;
        }
        case 6:
        case 8:
        {
            const bool previous = itemId == 6;
            auto* button = createBarButton (itemId, previous ? "previous" : "next",
                                            previous ? "toolbar-previous" : "toolbar-next",
                                            previous ? "Previous preset" : "Next preset",
                                            previous ? "Previous Preset" : "Next Preset", 4);
            button->nudge = previous ? 2 : 1; // towards the preset list between them
            button->onClick = [this, previous] { stepPreset (! previous); };
            (previous ? previousButton : nextButton) = button;
            return button;
        }
        case 7:
            return presetList = new PresetListToolbarComboBox (engine, *this);
        case 9:
        {
            auto* button = createBarButton (9, "save", "menu-save", "Save preset", "Save Preset", 3);
            button->onClick = [this]
            {
                if (juce::Component::getCurrentlyModalComponent() != nullptr)
                    return;
                if (juce::ModifierKeys::currentModifiers.isShiftDown())
                    quickSave();
                else
                    showSavePresetDialog();
            };
            return button;
        }
        case 10:
        {
            auto* button = createBarButton (10, "delete", "menu-remove", "Delete preset", "Delete Preset", -1);
            button->onClick = [this] { deletePreset (! juce::ModifierKeys::currentModifiers.isShiftDown()); };
            return button;
        }
        case 11:
        case 12:
        {
            const bool undo = itemId == 11;
            auto* button = createBarButton (itemId, undo ? "undo" : "redo", undo ? "menu-undo" : "menu-redo",
                                            undo ? "Undo" : "Redo", undo ? "Undo" : "Redo", undo ? 2 : 0);
            button->setEnabled (undo ? engine.undoManager.canUndo() : engine.undoManager.canRedo());
            button->onClick = [this, undo]
            {
                if (undo)
                    engine.undo();
                else
                    engine.redo();
            };
            (undo ? undoButton : redoButton) = button;
            return button;
        }
        case 13:
        case 14:
        {
            const bool play = itemId == 13;
            auto* button = createBarButton (itemId, play ? "play" : "stop", play ? "toolbar-play" : "toolbar-stop",
                                            play ? "Play" : "Stop", play ? "Play" : "Stop", -1);
            button->onClick = [this, play]
            {
                if (play)
                    engine.requestPlay();
                else
                    engine.requestStop();
            };
            (play ? playButton : stopButton) = button;
            return button;
        }
        case 15:
        {
            auto* chip = new SyncChip (15, engine);
            syncChip = chip;
            if (ostrelEditor != nullptr)
                ostrelEditor->hoverBubbles().registerValue (chip->tempoSlider, [safe = juce::WeakReference<SyncChip> (chip)]
                {
                    return safe != nullptr ? safe->tempoHoverLines() : juce::StringArray();
                });
            return chip;
        }
        case 16:
        {
            auto* button = createBarButton (16, "menu", "toolbar-menu", "Menu", "Menu", -1);
            button->onClick = [this] { showMainMenu(); };
            button->ownContextHandler = [button] (const juce::MouseEvent&) { button->triggerClick(); };
            return menuButton = button;
        }
        case 17:
            return viewModeItem = new ViewModeToolbarItem (engine, [this] (int command) { invokeEditorCommand (command); });
        case 18:
        {
            auto* spacer = new ostrel::toolbar::HideableToolbarSpacer (18);
            return transportSpacer = spacer;
        }
        case 19:
            return timeSignatureItem = new TimeSignatureToolbarItem (19, engine);
        case 24:
        {
            auto* toggle = createSwitch (24, "Fill", "toolbar-fill",
                                         "While on, steps with a Fill trig condition play and Not Fill steps rest.");
            toggle->setTitle ("Fill");
            toggle->isOn = [this] { return engine.trigConditions.fill.load(); };
            // Only the message thread writes the flag; the audio thread reads it.
            toggle->onToggle = [this] { engine.trigConditions.fill.store (! engine.trigConditions.fill.load()); };
            toggle->refresh();
            return fillSwitch = toggle;
        }
        case 26:
            return bondChip = new BondChip (26, engine);
        case 27:
        {
            auto* toggle = createSwitch (27, "Director", "toolbar-director",
                                         "While on, this Ostrel leads the bond: you edit here, and the other Ostrels "
                                         "each play their own part.");
            toggle->isOn = [this]
            { return engine.brainSyncService != nullptr && engine.brainSyncService->isConnected() && engine.leadsBond(); };
            toggle->lockedReason = [this] { return directorNote(); };
            toggle->onToggle = [this] { engine.claimBondPrimary(); };
            toggle->refresh();
            return directorSwitch = toggle;
        }
        case 28:
            return new FixedToolbarSpacer();
        case 29:
            return new ostrel::toolbar::ShedSeparator (29);
        case 30:
        {
            auto* item = new ViewLanesToolbarItem (engine, [this] (int command) { invokeEditorCommand (command); });
            item->shedLevel = 5;
            return viewLanesItem = item;
        }
        case 32:
            return new ostrel::toolbar::CentringSpacer (32, 17);
        case 33:
        {
            auto* toggle = createSwitch (33, "Demo", "toolbar-demo-sound",
                                         "Plays what Ostrel writes through a built-in sound. Switch it off when your "
                                         "own synths play.");
            toggle->setTitle ("Demo sound");
            toggle->isOn = [this] { return engine.demoSoundOn.load(); };
            toggle->onToggle = [this] { engine.setSoundDemo (! engine.demoSoundOn.load()); };
            toggle->onContextMenu = [this] { showDemoSoundMenu(); };
            toggle->lockedReason = [this] { return playsNoPart() ? juce::String (noPartNote) : juce::String(); };
            toggle->refresh();
            return demoSwitch = toggle;
        }
        default:
            return nullptr;
    }
}

bool TopToolbarItemFactory::FixedToolbarSpacer::getToolbarItemSizes (int depth, bool vertical, int& preferred,
                                                                     int& minimum, int& maximum)
{
    if (vertical)
        return false;
    preferred = minimum = maximum = juce::jmax (0, ostrel::toolbar::nearestEvenInt (depth / 6.0));
    return true;
}

void TopToolbarItemFactory::refreshTransportTexts()
{
    if (syncChip != nullptr)
    {
        syncChip->refresh();
        setHolds (syncChip->tempoSlider, {});
    }
    for (auto* button : { playButton, stopButton })
        if (button != nullptr)
            setHolds (*button, {});
    if (syncChip != nullptr)
        syncChip->tempoSlider.setTooltip ("BPM\nSet speed");
    if (playButton != nullptr)
        playButton->setTooltip ("Play");
    if (stopButton != nullptr)
        stopButton->setTooltip ("Stop");
}

//==============================================================================
juce::PopupMenu TopToolbarItemFactory::buildDemoSoundMenu()
{
    const bool plays = ! playsNoPart();
    const bool on = engine.demoSoundOn.load();
    juce::PopupMenu menu;
    ostrel::menu::addRadioItem (menu, 1, "On", plays, on, {}, 0);
    ostrel::menu::addRadioItem (menu, 2, "Off", plays, ! on, {}, 0);
    if (! plays)
        ostrel::menu::addNote (menu, noPartNote);
    return menu;
}

void TopToolbarItemFactory::handleDemoSoundResult (int result)
{
    if (result != 1 && result != 2)
        return;
    engine.setSoundDemo (result == 1);
    if (demoSwitch != nullptr)
        demoSwitch->refresh();
}

void TopToolbarItemFactory::showDemoSoundMenu()
{
    if (demoSwitch == nullptr)
        return;

    auto menu = buildDemoSoundMenu();
    juce::WeakReference<ToggleSwitch> target (demoSwitch);
    juce::WeakReference<TopToolbarItemFactory> self (this);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (demoSwitch),
                        ostrel::menu::Trigger::contextClick,
                        [self, target] (int result)
                        {
                            if (self != nullptr && target != nullptr)
                                self->handleDemoSoundResult (result);
                        });
}

void TopToolbarItemFactory::forgetItems()
{
    logoButton = nullptr;
    presetList = nullptr;
    newButton = copyButton = undoButton = redoButton = nullptr;
    bondChip = nullptr;
    directorSwitch = fillSwitch = demoSwitch = nullptr;
    transportSpacer = nullptr;
    syncChip = nullptr;
    playButton = stopButton = nextButton = previousButton = menuButton = nullptr;
    timeSignatureItem = nullptr;
    viewModeItem = nullptr;
    viewLanesItem = nullptr;
}

//==============================================================================
TopToolbarItemFactory::LogoToolbarButton::LogoToolbarButton (OstrelEngine& engine, TopToolbarItemFactory& factory)
    : juce::ToolbarButton (1, ostrel::publicBuildLine (engine.processor.wrapperType), [] {
          auto mark = ostrel::drawableFromSvg (BinaryData::ostrel_svg);
          if (mark == nullptr)
              return std::unique_ptr<juce::Drawable> (std::make_unique<juce::DrawableComposite>());
          mark->replaceColour (juce::Colours::black, juce::Colours::white);
          forEachDrawablePath (*mark, [] (juce::DrawablePath& path)
          {
              path.setFill (juce::Colours::black.withAlpha (0.1f));
              path.setStrokeFill (juce::Colour (switchAmber));
          });
          return mark;
      }(), nullptr),
      buildLine (ostrel::publicBuildLine (engine.processor.wrapperType)),
      jobs (engine.activities),
      wrapperType ((int) engine.processor.wrapperType)
{
    jobProgressBar.setPercentageDisplay (false);
    jobProgressBar.setInterceptsMouseClicks (false, false);
    jobProgressBar.setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0x2effb000u));
    jobProgressBar.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (switchAmber));
    addChildComponent (jobProgressBar);

    jobLabel.setJustificationType (juce::Justification::centred);
    jobLabel.setInterceptsMouseClicks (false, false);
    jobLabel.setColour (juce::Label::textColourId, juce::Colour (switchAmber));
    jobLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    jobLabel.setFont (juce::Font (11.0f));
    jobLabel.setMinimumHorizontalScale (1.0f);
    addChildComponent (jobLabel);

    onClick = [&factory] { factory.announce ("about"); };
    setTitle ("About");
    setTooltip ("Show About");
    isBondFollower = [&engine]
    {
        return engine.brainSyncService != nullptr && engine.brainSyncService->isConnected() && ! engine.leadsBond();
    };
}
} // namespace Gui
