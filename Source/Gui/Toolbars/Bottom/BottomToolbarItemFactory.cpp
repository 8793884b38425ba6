#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"

#include "BinaryData.h"
#include "Gui/ComponentProperties.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Toolbars/Bottom/GeneratorSliderItems.h"
#include "Gui/Toolbars/Bottom/PhraseToolbarItems.h"
#include "Gui/Toolbars/Bottom/PlaybackToolbarItems.h"
#include "Gui/Toolbars/Bottom/ScaleToolbarItems.h"
#include "Gui/Toolbars/Bottom/TrainingToolbarButton.h"
#include "Ostrel.h"
#include "Sequencer/PassLanes.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/Generation/CharacterModel.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/ChordPattern.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Service/Bindings/LaneValues.h"
#include "Style/Icons.h"
#include "Style/Menus.h"
#include "Style/SvgDrawable.h"
#include "Utility/Log.h"
#include "Utility/SettingsKeys.h"

#include <cstdlib>

namespace Gui
{
namespace
{
constexpr int dieFaceCount = 24;
constexpr int maxSeed = 1073741823; // fresh seeds run 1 .. 2^30 - 1
constexpr int automationLaneCount = 32;
constexpr int firstAutomationPassLane = 11;
constexpr int maxRhythmVoice = 20;

const char* const rhythmDeviationLanes[] = { "trigger", "accent", "ratchet", "humanize" };
const char* const chordDeviationLanes[] = { "bright", "add7", "drop5", "invert", "octave", "retrig" };

const char* dieFaceSvg (int face)
{
    int size = 0;
    const auto name = "generatedie" + juce::String (face).paddedLeft ('0', 2) + "_svg";
    return BinaryData::getNamedResource (name.toRawUTF8(), size);
}

int stateInt (const juce::ValueTree& state, const juce::Identifier& key, int fallback)
{
    const auto value = state.getProperty (key);
    return value.isVoid() ? fallback : (int) value;
}

juce::uint32 seedColour (std::int64_t seed)
{
    const auto a = (std::uint64_t) std::llabs (seed == INT64_MIN ? INT64_MAX : seed);
    const auto hue = (float) (a % 10000000u) / 10000000.0f;
    const auto saturation = (float) (a % 400u) / 1000.0f + 0.6f;
    const auto brightness = (float) (a % 300u) / 1000.0f + 0.7f;
    return juce::Colour (hue, saturation, brightness, (juce::uint8) 255).getARGB();
}
} // namespace

const int BottomToolbarItemFactory::dieFaceTable[24][3] = {
    { 1, 4, 2 }, { 1, 2, 3 }, { 1, 5, 4 }, { 1, 3, 5 }, { 2, 3, 1 }, { 2, 6, 3 }, { 2, 1, 4 }, { 2, 4, 6 },
    { 3, 5, 1 }, { 3, 1, 2 }, { 3, 6, 5 }, { 3, 2, 6 }, { 4, 2, 1 }, { 4, 6, 2 }, { 4, 1, 5 }, { 4, 5, 6 },
    { 5, 4, 1 }, { 5, 1, 3 }, { 5, 6, 4 }, { 5, 3, 6 }, { 6, 3, 2 }, { 6, 5, 3 }, { 6, 2, 4 }, { 6, 4, 5 },
};

BottomToolbarItemFactory::BottomToolbarItemFactory (OstrelEngine& e, juce::Component* owner)
    : engine (e), editor (owner)
{
}

BottomToolbarItemFactory::~BottomToolbarItemFactory() = default;

void BottomToolbarItemFactory::getAllToolbarItemIds (juce::Array<int>& ids)
{
    for (int id : { 1, 2, 3, 4, 22, 24, 23, 25, 26, 27, 7, 6, 11, 8, 9, 10, 29, 14, 15, 16, 21, 30, 31, -1, -2, -3 })
        ids.add (id);
}

void BottomToolbarItemFactory::getDefaultItemSet (juce::Array<int>& ids)
{
    for (int id : { -2, 1, 2, 3, -2, 4, -2, 22, 24, 23, 25, 26, 27, -3, 31, 11, -3, 31, 7, 6, 9, 8, -3, 31, 10, 29,
                    -3, 31, 14, 15, -3, 31, 16, 21, 30, -2 })
        ids.add (id);
}

void BottomToolbarItemFactory::announce (const juce::String& action)
{
    lastAction = action;
    sendChangeMessage();
}

BarIconButton* BottomToolbarItemFactory::createBarButton (int itemId, const juce::String& label,
                                                          const juce::String& iconName)
{
    return new BarIconButton (itemId, label, true, iconName,
                              [] (const juce::String& message) { Utility::log ("%s", message.toRawUTF8()); });
}

juce::String BottomToolbarItemFactory::sidePanelTooltip() const
{
    const auto state = editor != nullptr && hooks.sidePanelState ? hooks.sidePanelState() : 0;

    if (state == 0)
        return "Choose a panel to open";

    return state == 1 ? "Show the sidepanel" : "Close the sidepanel";
}

void BottomToolbarItemFactory::phraseStep (bool forward)
{
    if (engine.patternManager == nullptr)
        return;

    if (forward)
        engine.patternManager->loadNext();
    else
        engine.patternManager->loadPrevious();

    juce::WeakReference<BottomToolbarItemFactory> self (this);
    juce::MessageManager::callAsync ([self]
                                     {
                                         if (self == nullptr || self->editor == nullptr)
                                             return;
                                         if (self->hooks.markPresetModified)
                                             self->hooks.markPresetModified();
                                         if (self->hooks.refreshToolbarFromDisk)
                                             self->hooks.refreshToolbarFromDisk();
                                     });
}

juce::ToolbarItemComponent* BottomToolbarItemFactory::createItem (int itemId)
{
    const auto refreshNow = [this]
    {
        if (editor != nullptr && hooks.refreshToolbarFromDisk)
            hooks.refreshToolbarFromDisk();
    };

    const auto shift = [this] (int direction)
    {
        const auto oneVoice = juce::ModifierKeys::currentModifiers.isAltDown();
        engine.shiftRhythm (direction, oneVoice);
    };

    switch (itemId)
    {
        case 4:
        {
            dieFace = (dieFace + 1) % dieFaceCount;
            auto* die = new HideableToolbarButton (4, "generate", std::make_unique<juce::DrawableComposite>(), nullptr);
            generateDie = die;
            die->setTitle ("Generate");
            die->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            die->onClick = [this] { throwDie (true); };
            die->contextHandler = [this, die] (const juce::MouseEvent&) { showGenerateContextMenu (die); };
            ostrel::detail::attachContextOpener (*die, [this, die] { showGenerateContextMenu (die); });
            const auto [colour, shade] = dieColours();
            die->setOverlay (dieFacePicture (shownDieFace(), colour, shade));
            describeDie (*die, *die);
            return die;
        }
        case 14:
        case 15:
        {
            const auto left = itemId == 14;
            auto* button = createBarButton (itemId, left ? "left" : "right",
                                            left ? "toolbar-shift-left" : "toolbar-shift-right");
            button->setTitle (left ? "Shift left" : "Shift right");
            button->setTooltip (left ? "Shift Left\nrotate the shown sequencer one step left"
                                     : "Shift Right\nrotate the shown sequencer one step right");
            Gui::setGestures (*button, { "alt-click: only the current rhythm voice" });
            button->onClick = [shift, left] { shift (left ? -1 : 1); };
            button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            return button;
        }
        case 16:
        {
            auto* button = createBarButton (16, "clips", "toolbar-clips");
            button->setTitle ("Clips");
            button->setTooltip ("Clips\nevery sounding source as a MIDI clip, dragged into your DAW");
            button->onClick = [this] { announce ("clips"); };
            button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            return button;
        }
        case 21:
        {
            auto* button = createBarButton (21, "keyboard", "toolbar-keyboard");
            button->setTooltip ("Keyboard\nShow or hide the on-screen keyboard");
            button->onClick = [this] { announce ("keyboard"); };
            button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            keyboardButton = button;
            return button;
        }
        case 24:
        case 25:
        {
            const auto previous = itemId == 24;
            auto* button = createBarButton (itemId, {}, previous ? "toolbar-previous" : "toolbar-next");
            button->iconScale = 0.85f;
            button->nudge = previous ? 2 : 1; // towards the phrase list between them
            button->shedGroup = 1;
            button->setTitle (previous ? "Previous phrase" : "Next phrase");
            button->setTooltip (previous ? "Previous Phrase" : "Next Phrase");
            button->onClick = [this, previous] { phraseStep (! previous); };
            button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            (previous ? previousPhraseButton : nextPhraseButton) = button;
            return button;
        }
        case 26:
        case 27:
        {
            const auto favourite = itemId == 26;
            auto* button = createBarButton (itemId, favourite ? "favourite" : "favourites", "menu-favourite");
            button->iconTone = favourite ? 1 : 2;
            button->setTooltip (favourite ? "Favourite" : "Unfavourite");
            button->onClick = [this, favourite, refreshNow]
            {
                if (engine.patternManager != nullptr)
                    engine.patternManager->setCurrentFavourite (favourite);
                refreshNow();
            };
            button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            (favourite ? favouriteButton : unfavouriteButton) = button;
            return button;
        }
        case 30:
        {
            auto* button = createBarButton (30, "sidepanel", "menu-sidepanel");
            button->onClick = [this] { announce ("sidepanel"); };
            button->ownContextHandler = [this] (const juce::MouseEvent&) { announce ("sidepanel-menu"); };
            button->tooltipProvider = [this] { return sidePanelTooltip(); };
            button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            sidepanelButton = button;
            return button;
        }
        case 1:
        {
            auto* item = new TrainingToolbarButton (1, engine);
            trainingButton = item;
            return item;
        }
        case 6:
        {
            auto* item = new ScaleModeToolbarComboBox (6, engine);
            item->combo.setTitle ("Scale");
            scaleCombo = item;
            chordRuleKey = -1;
            return item;
        }
        case 7:
        {
            auto* item = new ScaleKeyToolbarComboBox (7, engine);
            item->combo.setTitle ("Key");
            keyCombo = item;
            chordRuleKey = -1;
            return item;
        }
        case 11:
        {
            auto* item = new VariantToolbarComboBox (11, engine);
            variantCombo = item;
            return item;
        }
        case 2:
        {
            auto* item = new StepsToolbarSlider (2, engine);
            stepsSlider = item;
            juce::Component::SafePointer<juce::Slider> slider (&item->slider);
            // In the melodic view every slider change sets the engine's count, which stays right
            // while the slider still shows another view's length.
            stepsValue = [this, slider]
            {
                const auto melodic = ! engine.rhythmViewShown && ! engine.chordViewShown;
                return slider != nullptr && ! melodic ? (int) slider->getValue() : engine.generatorSteps;
            };
            setStepsValue = [slider] (int n)
            {
                if (slider != nullptr)
                    slider->setValue (n, juce::sendNotificationAsync);
            };
            return item;
        }
        case 3:
        {
            auto* item = new TemperatureToolbarSlider (3, engine);
            temperatureSlider = item;
            juce::Component::SafePointer<juce::Slider> slider (&item->slider);
            temperatureValue = [this, slider]
            { return slider != nullptr ? (float) slider->getValue() : engine.generatorTemperature; };
            setTemperatureValue = [slider] (float t)
            {
                if (slider != nullptr)
                    slider->setValue (t, juce::sendNotificationAsync);
            };
            return item;
        }
        case 22:
        {
            auto* toggle = new PatternTargetToolbarToggle (22, engine, *this);
            phraseTargetToggle = toggle;
            return toggle;
        }
        case 23:
        {
            auto* list = new PatternListToolbarComboBox (23, engine, *this);
            phraseList = list;
            return list;
        }
        case 8:
            return transposeCombo = new TransposeToolbarComboBox (8, engine);
        case 9:
            return rootKeyCombo = new RootKeyToolbarComboBox (9, engine);
        case 10:
            return speedCombo = new SpeedToolbarComboBox (10, engine);
        case 29:
            return swingSlider = new SwingToolbarSlider (29, engine);
        case 31:
            return new ostrel::toolbar::ShedSeparator (31);
        default:
            return nullptr;
    }
}

void BottomToolbarItemFactory::refreshStepsSlider()
{
    if (auto* item = dynamic_cast<StepsToolbarSlider*> (stepsSlider))
        item->refresh();
}

//==============================================================================
BottomToolbarItemFactory::DieTarget BottomToolbarItemFactory::dieTarget() const
{
    // The view values live in the state under their own ids (the settings file keeps its keys).
    namespace ids = StateTree::ids;
    const auto& state = engine.state;
    DieTarget target;
    target.view = engine.chordViewShown ? 2 : (engine.rhythmViewShown ? 1 : 0);

    if (stateInt (state, ids::showDeviation, 0) != 0)
    {
        if (target.view == 1)
        {
            const auto voice = stateInt (state, ids::currentRhythmVoice, -1);
            const auto lane = stateInt (state, ids::currentRhythmDeviation, -1);

            if (voice >= 0 && voice <= maxRhythmVoice && lane >= 0 && lane < (int) std::size (rhythmDeviationLanes))
                return { 2, 1, lane, voice };
        }
        else if (target.view == 2)
        {
            const auto lane = stateInt (state, ids::currentChordDeviation, -1);

            if (lane >= 0 && lane < (int) std::size (chordDeviationLanes))
                return { 2, 2, lane, -1 };
        }
        else
        {
            const auto lane = stateInt (state, ids::focusLane, -1);

            if (lane >= 0 && lane < firstAutomationPassLane + automationLaneCount)
                return { 2, 0, lane, -1 };
        }
    }

    target.kind = stateInt (state, ids::showAutomation, 0) != 0 ? 1 : 0;
    return target;
}

std::pair<juce::uint32, juce::uint32> BottomToolbarItemFactory::dieColours() const
{
    const auto target = dieTarget();
    juce::uint32 colour = neutralColour;

    if (target.kind == 2)
    {
        std::int64_t seed = 0;
        bool seeded = true;

        if (target.view == 1)
        {
            const auto rhythm = engine.rhythmTree();
            seed = rhythm.isValid() ? RhythmTree::deviationParam (rhythm, target.voice,
                                                                  rhythmDeviationLanes[target.lane], "seed")
                                    : 0;
        }
        else if (target.view == 2)
        {
            const auto lane = ostrel::findChordDeviationLane (engine.state, chordDeviationLanes[target.lane]);
            seed = lane.isValid() ? (std::int64_t) (juce::int64) lane.getProperty ("seed", 0) : 0;
        }
        else if (target.lane < firstAutomationPassLane)
        {
            const auto lane = Service::StateBindings::laneTreeFor (
                engine.state, juce::String (ostrel::passLaneNames[(size_t) target.lane]));
            seed = lane.isValid() ? (std::int64_t) (juce::int64) lane.getProperty ("seed", 0) : 0;
        }
        else
        {
            seeded = false;
        }

        if (seeded)
            colour = seedColour (seed);
    }
    else if (target.kind == 0)
    {
        if (target.view == 2)
            colour = OstrelEngine::harmonisedColour (chordColour, engine.chordTrainedAvailable());
        else if (target.view == 1)
            colour = OstrelEngine::harmonisedColour (rhythmColour, engine.rhythmSourceIsTrained());
        else
            colour = engine.melodicSourceIsTrained() ? melodicColour
                                                     : OstrelEngine::harmonisedColour (melodicColour, false);
    }

    return { colour, Gui::contrastShade (juce::Colour (colour)).getARGB() };
}

std::unique_ptr<juce::Drawable> BottomToolbarItemFactory::dieFacePicture (int face, juce::uint32 colour,
                                                                          juce::uint32 shade)
{
    const auto parsed = ostrel::drawableFromSvg (dieFaceSvg (((face % dieFaceCount) + dieFaceCount) % dieFaceCount));
    auto copy = parsed->createCopy();
    copy->replaceColour (juce::Colour (0xFF000000u), juce::Colour (colour));

    if (shade != 0)
        copy->replaceColour (juce::Colour (0xFF808080u), juce::Colour (shade));

    return copy;
}

std::pair<juce::String, juce::String> BottomToolbarItemFactory::dieTexts() const
{
    const auto target = dieTarget();
    juce::String title, holds, body;

    if (target.kind == 2)
    {
        OstrelEngine::DieTarget engineTarget;
        engineTarget.kind = target.kind;
        engineTarget.part = target.view;
        engineTarget.lane = target.lane;
        engineTarget.voice = target.voice;
        title = "Re-roll " + engine.describeDieTarget (engineTarget);
        body = "Replaces that lane's curve; nothing else moves.";
    }
    else if (target.kind == 1)
    {
        title = "Generate Automation values";
        holds = "the active lanes";
        body = "Rewrites the values of every active lane; inactive lanes keep theirs.";
    }
    else if (target.view == 2)
    {
        title = "Generate Chord progression";
        holds = juce::String ("engine: ") + (engine.chordTrainedAvailable() ? "Trained" : "Algorithmic");
        body = "Replaces the whole chord part - chords, lengths and every step edit.";
    }
    else if (target.view == 1)
    {
        title = "Generate Rhythm";

        if (engine.rhythmSourceIsTrained())
        {
            holds = "engine: Trained";
            body = "Rewrites the hits on every shown voice; conditions, ratchets and micro survive. Hidden voices "
                   "keep what they have.";
        }
        else
        {
            holds = "engine: Algorithmic";
            body = "Rewrites every shown voice in full - hits, accents, ratchets, conditions, notes and micro. "
                   "Hidden voices keep what they have.";
        }
    }
    else
    {
        title = "Generate the melodic line";
        const auto phraseLine = engine.patternTarget == 0   ? "phrase A"
                                : engine.patternTarget == 1 ? "phrase B"
                                                            : "phrases A and B";

        if (engine.melodicSourceIsTrained())
        {
            holds = juce::String ("engine: Trained\n") + phraseLine;
            body = "Rewrites note, octave, mute, accent, slide and micro on every step; trig conditions, gate, "
                   "ratchets and the deviation lanes survive.";
        }
        else
        {
            holds = juce::String ("engine: Algorithmic (the melodic style)\n") + phraseLine;
            body = "Rewrites note, octave, mute, accent, slide, micro and the trig conditions on every step; gate, "
                   "ratchets and the deviation lanes survive.";
        }
    }

    return { title + "\n" + body + " Undo or the History panel takes it back.", holds };
}

void BottomToolbarItemFactory::describeDie (juce::SettableTooltipClient& tooltipClient, juce::Component& component)
{
    const auto [tooltip, holds] = dieTexts();
    tooltipClient.setTooltip (tooltip);
    juce::StringArray lines;

    if (holds.isNotEmpty())
        lines.addLines (holds);

    Gui::setHolds (component, lines);
}

void BottomToolbarItemFactory::refreshDie()
{
    if (generateDie != nullptr)
    {
        const auto [colour, shade] = dieColours();
        generateDie->setOverlay (dieFacePicture (shownDieFace(), colour, shade));
        describeDie (*generateDie, *generateDie);
    }

    // The grid shows the die's source in its lanes: the step grid is redrawn, not the window.
    engine.stepsViewDirty.exchange (true);
}

void BottomToolbarItemFactory::rollDieFace()
{
    dieFace = (dieFace + 1) % dieFaceCount;

    if (generateDie != nullptr)
    {
        const auto [colour, shade] = dieColours();
        generateDie->setOverlay (dieFacePicture (shownDieFace(), colour, shade));
        describeDie (*generateDie, *generateDie);
    }

    if (editor != nullptr && hooks.syncDieFace)
        hooks.syncDieFace (shownDieFace());
}

void BottomToolbarItemFactory::markDieThrown()
{
    if (dieThrown && dieThrownRead)
        return;

    dieThrown = dieThrownRead = true;

    if (auto* settings = engine.globalSettings.getUserSettings())
        if (! settings->get (ostrel::settings::showDieThrown))
            settings->setValue (ostrel::settings::showDieThrown.name, true);

    if (generateDie != nullptr)
        generateDie->repaint();
}

void BottomToolbarItemFactory::throwDie (bool modifierKeepsSeed)
{
    markDieThrown();
    const auto target = dieTarget();
    auto& random = Service::threadRandom();

    if (target.kind == 2)
    {
        if (target.view == 1)
            engine.rollRhythmDeviationLane (target.voice, rhythmDeviationLanes[target.lane]);
        else if (target.view == 2)
            engine.rollChordDeviationLane ((std::uint32_t) target.lane);
        else if (target.lane < firstAutomationPassLane)
            engine.diceMelodicLane (target.lane);
        else
            engine.randomiseAutomationLane (target.lane - 10);

        refreshDie();
        return;
    }

    if (target.kind == 1)
    {
        engine.undoManager.beginNamedTransaction ("automation-generate", {});

        for (int lane = 1; lane <= automationLaneCount; ++lane)
        {
            const auto steps = hooks.automationLaneSteps ? hooks.automationLaneSteps (lane) : 0;

            for (int step = 0; step < steps; ++step)
                ostrel::laneEdit::writeLaneStepValue (engine.state, "automat" + juce::String (lane), step,
                                             100.0f * random.nextFloat(), &engine.undoManager);
        }

        rollDieFace();
        return;
    }

    rollDieFace();
    const auto* source = dynamic_cast<TrainingToolbarButton*> (trainingButton);
    const auto training = source != nullptr ? source->chosenIndex : engine.trainingIndex;
    const auto steps = stepsValue ? stepsValue() : engine.generatorSteps;
    const auto temperature = temperatureValue ? temperatureValue() : engine.generatorTemperature;

    if (target.view == 0)
    {
        engine.trainingIndex = training;
        engine.generatorSteps = steps;
    }

    engine.generatorTemperature = temperature;

    if (target.view == 2)
    {
        const auto keep = modifierKeepsSeed && juce::ModifierKeys::currentModifiers.isAnyModifierKeyDown();
        const std::int64_t seed = keep ? 0 : random.nextInt (maxSeed) + 1;
        engine.generateChordProgression (engine.chordGenreIndex, seed, steps, -1);
        return;
    }

    if (target.view == 1)
    {
        if (engine.rhythmSourceIsTrained())
        {
            auto tree = engine.state;
            engine.generateRhythmTrained (tree, steps, {}, temperature);
        }
        else
        {
            engine.generateRhythmGrammar ((std::uint64_t) (random.nextInt (maxSeed) + 1), steps, {});
        }
    }
    else
    {
        const auto side = engine.patternTarget == 0 ? "pattern" : (engine.patternTarget == 1 ? "antiPattern" : "");
        engine.generateMelodic (training, steps, side, temperature);
    }

    if (editor != nullptr && hooks.refreshToolbarFromDisk)
        hooks.refreshToolbarFromDisk();
}

//==============================================================================
juce::PopupMenu BottomToolbarItemFactory::buildGenerateMenu()
{
    constexpr int diceMark = 10, stepsMark = 42;
    const auto view = dieTarget().view;
    juce::PopupMenu menu;

    ostrel::menu::addAction (menu, "Generate", diceMark, [this] { throwDie (true); });
    menu.addSeparator();

    if (view == 0)
    {
        const auto target = engine.patternTarget;
        ostrel::menu::addRadioItem (menu, 10, "Generate A", true, target == 0, juce::Colour (0xFFFF0000u), diceMark);
        ostrel::menu::addRadioItem (menu, 11, "Generate B", true, target == 1, juce::Colour (0xFF6C6CFFu), diceMark);
        ostrel::menu::addRadioItem (menu, 12, "Generate A+B", true, target == 2, juce::Colour (0xFFFFB000u), diceMark);
    }
    else if (view == 2)
    {
        ostrel::menu::addItem (menu, 60, "Re-generate, New Seed", diceMark);
    }

    menu.addSeparator();

    const auto steps = stepsValue ? stepsValue() : engine.generatorSteps;
    juce::PopupMenu stepsMenu;
    for (int i = 0; i < 5; ++i)
    {
        const auto n = 8 << i;
        ostrel::menu::addRadioItem (stepsMenu, 20 + i, juce::String (n) + " steps", true, steps == n, {}, 0);
    }
    ostrel::menu::addSubMenu (menu, "Steps", stepsMenu, stepsMark);

    if (view != 1)
    {
        const auto t = temperatureValue ? temperatureValue() : engine.generatorTemperature;
        juce::PopupMenu temperatureMenu;
        ostrel::menu::addRadioItem (temperatureMenu, 30, "1.0 - Conservative", true, t >= 1.0f && t < 1.5f, {}, 0);
        ostrel::menu::addRadioItem (temperatureMenu, 31, "2.0 - Moderate", true, t >= 1.5f && t < 2.5f, {}, 0);
        ostrel::menu::addRadioItem (temperatureMenu, 32, "3.0 - Adventurous", true, t >= 2.5f && t < 4.0f, {}, 0);
        ostrel::menu::addRadioItem (temperatureMenu, 33, "5.0 - Chaos", true, t >= 4.0f, {}, 0);
        menu.addSubMenu ("Temperature", temperatureMenu);
    }

    menu.addSeparator();

    if (view == 2)
    {
        const auto source = engine.choiceIndex ("CHORD:SOURCE");
        ostrel::menu::addRadioItem (menu, 70, "Algorithmic", true, source <= 0, {}, 0);
        ostrel::menu::addRadioItem (menu, 71, "Trained", true, source == 1, {}, 0);
    }
    else if (view == 1)
    {
        const auto trained = engine.rhythmSourceIsTrained();
        auto* settings = engine.globalSettings.getUserSettings();
        const auto fills = settings != nullptr && settings->get (ostrel::settings::generatorRhythmFillCondition);
        ostrel::menu::addRadioItem (menu, 72, "Algorithmic (style)", true, ! trained, {}, 0);
        ostrel::menu::addRadioItem (menu, 73, "Trained", true, trained, {}, 0);
        ostrel::menu::addToggleItem (menu, 74, "Fills as FILL condition", ! trained, fills, 0);
    }
    else
    {
        const auto trained = engine.melodicSourceIsTrained();
        ostrel::menu::addRadioItem (menu, 75, "Algorithmic (style)", true, ! trained, {}, 0);
        ostrel::menu::addRadioItem (menu, 76, "Trained", true, trained, {}, 0);
    }

    return menu;
}

void BottomToolbarItemFactory::showGenerateContextMenu (juce::Component* target)
{
    if (juce::Component::getCurrentlyModalComponent() != nullptr)
        return;

    auto menu = buildGenerateMenu();

    if (target != nullptr)
        Gui::addTutorialItem (menu, *target, target->getScreenBounds().getCentre());

    juce::WeakReference<BottomToolbarItemFactory> self (this);
    ostrel::menu::show (menu, juce::PopupMenu::Options(), ostrel::menu::Trigger::contextClick,
                        [self] (int result)
                        {
                            if (self != nullptr)
                                self->handleGenerateResult (result);
                        });
}

void BottomToolbarItemFactory::handleGenerateResult (int result)
{
    if (result == 0)
        return;

    auto* settings = engine.globalSettings.getUserSettings();
    const auto view = dieTarget().view;
    const auto openPanel = [this]
    {
        if (editor != nullptr && hooks.openAlgorithmicGeneratorPanel)
            hooks.openAlgorithmicGeneratorPanel();
    };

    if (result >= 10 && result <= 12)
    {
        if (editor != nullptr && hooks.setPatternTarget)
            hooks.setPatternTarget (result - 10);
    }
    else if (result >= 20 && result <= 24)
    {
        const auto n = 8 << (result - 20);

        // The engine's value changes with or without a settings file; only the file write
        // depends on it.
        if (view == 0)
        {
            engine.generatorSteps = n;
            if (settings != nullptr)
                settings->setValue (ostrel::settings::generatorSteps.name, n);
        }

        if (setStepsValue)
            setStepsValue (n);
    }
    else if (result >= 30 && result <= 33)
    {
        const float temperatures[] = { 1.0f, 2.0f, 3.0f, 5.0f };
        const auto t = temperatures[result - 30];
        engine.generatorTemperature = t;
        if (settings != nullptr)
            settings->setValue (ostrel::settings::generatorTemperature.name, (double) t);
        if (setTemperatureValue)
            setTemperatureValue (t);
    }
    else if (result == 60)
    {
        const auto steps = stepsValue ? stepsValue() : 16;
        engine.generateChordProgression (engine.chordGenreIndex, Service::threadRandom().nextInt (maxSeed) + 1, steps,
                                         -1);
    }
    else if (result == 70 || result == 71)
    {
        engine.setParameterValue ("CHORD:SOURCE", (float) (result - 70));
        if (result == 70)
            openPanel();
        refreshDie();
    }
    else if (result == 72 || result == 73 || result == 75 || result == 76)
    {
        const auto rhythm = result <= 73;
        engine.setParameterValue (rhythm ? "RHYTHM:SOURCE" : "MELODIC:SOURCE", (float) (result - (rhythm ? 72 : 75)));
        if (result == 72 || result == 75)
            openPanel();
        engine.panelsDirty.store (true);
        refreshDie();
    }
    else if (result == 74)
    {
        if (settings != nullptr)
            settings->setValue (ostrel::settings::generatorRhythmFillCondition.name,
                                ! settings->get (ostrel::settings::generatorRhythmFillCondition));
        engine.panelsDirty.store (true);
    }
}
} // namespace Gui
