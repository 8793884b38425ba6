#include "Gui/Panels/Side/GeneratorPanel.h"

#include "Gui/AlertWindow.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"
#include "Gui/Toolbars/Bottom/GeneratorSliderItems.h"
#include "Gui/Toolbars/Bottom/TrainingToolbarButton.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/Generation/CharacterModel.h"
#include "Service/Grammar/RhythmGrammar.h"
#include "Service/State/ChordPattern.h"
#include "Service/Style/StyleLoader.h"
#include "Style/Icons.h"
#include "Style/Menus.h"
#include "Utility/Log.h"
#include "Utility/ParameterLayout.h"

#include <cmath>

namespace Gui
{
namespace generatorpanel
{
const std::array<std::array<const char*, 8>, 3> dialCaptions { {
    { "flow", "surprise", "richness", "sparseness", "suspension", "smoothness", "natural", "register" },
    { "density", "syncopation", "surface", "accent", "looseness", "polymeter", "mutation", "fill" },
    { "density", "syncopation", "range", "motion", "repetition", "surprise", "coupling", "glide" },
} };

const char* const dialPrefixes[3] { "CHORD:GEN", "RHYTHM:GEN", "MELODIC:GEN" };
const char* const sourceParameters[3] { "CHORD:SOURCE", "RHYTHM:SOURCE", "MELODIC:SOURCE" };
const char* const userStylesHeader = "User styles and patches";

/** Nearest integer, halves to the even neighbour. */
int roundHalfEven (double value)
{
    if (! std::isfinite (value))
        return 0;
    return (int) std::nearbyint (juce::jlimit (-2.0e9, 2.0e9, value));
}

juce::String patchMark (int scope)
{
    if (scope == 1)
        return " (User Patch)";
    if (scope == 2)
        return " (User Style)";
    return {};
}

juce::Rectangle<int> unionOfBounds (juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a.getUnion (b);
}
} // namespace generatorpanel

//==============================================================================
AlgorithmicGeneratorPanel::DieButton::DieButton (const juce::String& name)
    : juce::DrawableButton (name, juce::DrawableButton::ImageOnButtonBackground)
{
}

AlgorithmicGeneratorPanel::DieButton::~DieButton() = default;

void AlgorithmicGeneratorPanel::DieButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && onPopupMenu)
    {
        onPopupMenu();
        return;
    }
    juce::DrawableButton::mouseDown (e);
}

//==============================================================================
AlgorithmicGeneratorPanel::KnobsContent::KnobsContent (AlgorithmicGeneratorPanel& owner, int k)
    : panel (&owner), kind (k)
{
    for (int row = 0; row < 8; ++row)
    {
        auto knob = std::make_unique<MacroTarget> (owner.engine, generatorpanel::dialPrefixes[kind],
                                                   generatorpanel::dialCaptions[(size_t) kind][(size_t) row]);
        knob->setSliderStyle (juce::Slider::LinearHorizontal);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob->setTitle (caption (kind, row));
        knob->setTooltip (juce::String (caption (kind, row)));
        knob->setColour (juce::Slider::trackColourId, ostrel::palette::accent);
        addAndMakeVisible (*knob);
        if (owner.engine.apvts.getParameter (knob->getName()) != nullptr)
            attachments[(size_t) row] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                owner.engine.apvts, knob->getName(), *knob);
        knobs[(size_t) row] = std::move (knob);
    }
}

AlgorithmicGeneratorPanel::KnobsContent::~KnobsContent()
{
    for (auto& attachment : attachments)
        attachment.reset();
}

void AlgorithmicGeneratorPanel::KnobsContent::paint (juce::Graphics& g)
{
    panel->paintKnobRows (g, kind);
}

void AlgorithmicGeneratorPanel::KnobsContent::resized()
{
    const auto w = (float) getWidth();
    const auto left = juce::roundToInt (captionWidth (w)) + 3;
    for (int row = 0; row < 8; ++row)
        knobs[(size_t) row]->setBounds (left, row * rowHeight + 3, juce::jmax (1, getWidth() - left - 2), rowHeight - 6);
}

//==============================================================================
AlgorithmicGeneratorPanel::AlgorithmicGeneratorPanel (OstrelEngine& e)
    : fingerprintView (e), engine (e)
{
    setTitle ("Generator");

    dieButton.setTooltip ("Generate\nRoll the shown sequencer again");
    gateDieButton.setTooltip ("Roll the gate\nRoll the automation lanes in use again");
    for (auto* die : { &dieButton, &gateDieButton })
        if (auto icon = Gui::loadIcon ("generate-die-00", {}))
            die->setImages (icon.get());
    dieButton.onClick = [this] { throwDie(); };
    dieButton.onPopupMenu = [this]
    {
        if (auto* editor = dynamic_cast<Gui::EditorServices*> (editorComponent()))
            editor->bottomToolbarItems().showGenerateContextMenu (&dieButton);
    };
    gateDieButton.onClick = [this] { rollGates(); };

    trainingButton.setButtonText ("Training");
    trainingButton.setTooltip ("Training\nWhat the trained brain learned from");
    trainingButton.onClick = [this] { openTrainingMenu(); };

    temperatureSlider.setName ("panel temperature");
    temperatureSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    temperatureSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    temperatureSlider.setRange (1.0, 5.0, 0.1);
    temperatureSlider.setValue (engine.generatorTemperature, juce::dontSendNotification);
    temperatureSlider.setTooltip ("Temperature\nHow far a roll strays from the likeliest choices");
    temperatureSlider.setColour (juce::Slider::trackColourId, ostrel::palette::accent);
    temperatureSlider.onValueChange = [this] { temperatureChanged(); };

    trainedSourceButton.setTooltip ("Trained\nThe shown sequencer rolls from what was learned from music");
    algorithmicSourceButton.setTooltip ("Algorithmic\nThe shown sequencer rolls from a style's written rules");
    trainedSourceButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    algorithmicSourceButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    trainedSourceButton.onClick = [this] { setShownSource (true); };
    algorithmicSourceButton.onClick = [this] { setShownSource (false); };
    for (auto* button : { &trainedSourceButton, &algorithmicSourceButton })
    {
        button->setColour (juce::TextButton::buttonOnColourId, ostrel::palette::accent);
        button->setColour (juce::TextButton::textColourOnId, ostrel::palette::highlightedText);
    }

    styleButton.setTooltip ("Style\nThe style the shown sequencer rolls in");
    flavourButton.setTooltip ("Flavour\nA variant of the style");
    sectionButton.setTooltip ("Section\nThe part of the style's arrangement to roll");
    styleButton.onClick = [this] { showStyleMenu(); };
    flavourButton.onClick = [this] { showFlavourMenu(); };
    sectionButton.onClick = [this] { showSectionMenu(); };

    styleActionButton (resetButton, "menu-restore");
    styleActionButton (reloadButton, "menu-rescan");
    styleActionButton (saveStyleButton, "menu-save");
    styleActionButton (deleteStyleButton, "menu-remove");
    resetButton.setTooltip ("Reset to factory\nForget your changes to this style");
    reloadButton.setTooltip ("Reload\nRead every style file again");
    saveStyleButton.setTooltip ("Save as user style\nKeep this style with its flavour and dials as your own");
    deleteStyleButton.setTooltip ("Delete user style\nRemove your own style from disk");
    resetButton.onClick = [this] { resetToFactory(); };
    reloadButton.onClick = [this] { reloadStyles(); };
    saveStyleButton.onClick = [this] { saveAsUserStyle(); };
    deleteStyleButton.onClick = [this] { deleteUserStyle(); };

    for (int kind = 0; kind < 3; ++kind)
    {
        knobAreas[(size_t) kind] = std::make_unique<KnobsContent> (*this, kind);
        body.addChildComponent (*knobAreas[(size_t) kind]);
    }

    for (juce::Component* c : { (juce::Component*) &trainedSourceButton, (juce::Component*) &algorithmicSourceButton,
                                (juce::Component*) &styleButton, (juce::Component*) &resetButton,
                                (juce::Component*) &reloadButton, (juce::Component*) &saveStyleButton,
                                (juce::Component*) &deleteStyleButton, (juce::Component*) &flavourButton,
                                (juce::Component*) &sectionButton, (juce::Component*) &dieButton,
                                (juce::Component*) &trainingButton, (juce::Component*) &temperatureSlider,
                                (juce::Component*) &fingerprintView })
        body.addAndMakeVisible (c);
    body.addChildComponent (gateDieButton);
    body.addChildComponent (passLaneBody);
    scroller.setViewedComponent (&body, false);
    scroller.setScrollBarsShown (true, false);
    scroller.setScrollBarThickness (6);
    addAndMakeVisible (scroller);

    startTimerHz (20);
}

AlgorithmicGeneratorPanel::~AlgorithmicGeneratorPanel()
{
    stopTimer();
}

juce::String AlgorithmicGeneratorPanel::caption (int kind, int row)
{
    if (kind < 0 || kind > 2 || row < 0 || row > 7)
        return {};
    return generatorpanel::dialCaptions[(size_t) kind][(size_t) row];
}

juce::String AlgorithmicGeneratorPanel::dialParameterId (int kind, int row)
{
    if (kind < 0 || kind > 2 || row < 0 || row > 7)
        return {};
    return juce::String (generatorpanel::dialPrefixes[kind]) + ":" + caption (kind, row).toUpperCase();
}

float AlgorithmicGeneratorPanel::captionWidth (float w)
{
    return w - juce::jmax (0.4f * w, 38.0f) - 3.0f;
}

int AlgorithmicGeneratorPanel::shownKind() const
{
    if (engine.chordViewShown)
        return 0;
    if (engine.rhythmViewShown)
        return 1;
    return 2;
}

juce::Component* AlgorithmicGeneratorPanel::editorComponent() const
{
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<Gui::EditorServices*> (c) != nullptr)
            return c;
    return nullptr;
}

int AlgorithmicGeneratorPanel::readDial (const juce::String& parameterId) const
{
    auto* parameter = engine.apvts.getParameter (parameterId);
    if (parameter == nullptr)
        return 0;
    const auto plain = parameter->convertFrom0to1 (parameter->getValue());
    return juce::roundToInt (engine.effectiveParameter (parameterId.toRawUTF8(), plain));
}

//==============================================================================
// The tick

void AlgorithmicGeneratorPanel::tick()
{
    if (engine.regenerationCount.load() != seenRegenerations || engine.bulkWriteCount != seenBulkWrites)
        rebaselineKnobs();

    const auto kind = shownKind();
    const bool chord = kind == 0, rhythm = kind == 1, melodic = kind == 2;
    if (chord != showsChord || rhythm != showsRhythm || melodic != showsMelodic)
    {
        showsChord = chord;
        showsRhythm = rhythm;
        showsMelodic = melodic;
        storySignature = {};
        captionSignature = {};
        resized();
        repaint();
    }

    refreshSourceSwitch();
    refreshDeviationBody();

    if (rhythm || melodic)
    {
        if (storyNeedsRefresh())
            rhythm ? refreshRhythmStory() : refreshMelodicStory();
        fingerprintView.refreshFromEngine();
        tickGrammarKnobs (rhythm ? 1 : 2);
        return;
    }

    refreshChordSource();
    if (storyNeedsRefresh())
        refreshChordLabels();
    fingerprintView.refreshFromEngine();

    std::array<int, 8> values {};
    for (int row = 0; row < 8; ++row)
        values[(size_t) row] = readDial (dialParameterId (0, row));
    restCheck (0, values);
}

void AlgorithmicGeneratorPanel::restCheck (int kind, const std::array<int, 8>& values)
{
    const auto k = (size_t) kind;
    const bool changed = values != baselines[k];
    baselines[k] = values;
    if (! primed[k])
    {
        primed[k] = true;
        return;
    }
    if (engine.bulkChangeDepth.load() > 0)
    {
        pending[k] = false;
        quietTicks[k] = 0;
        return;
    }
    if (changed)
    {
        pending[k] = true;
        quietTicks[k] = 0;
        return;
    }
    if (! pending[k])
        return;
    if (quietTicks[k]++ < 6)
        return;
    pending[k] = false;
    quietTicks[k] = 0;
    ++restRegenerations;

    if (kind == 0)
    {
        if (engine.chordTrainedAvailable())
            return;
        const auto steps = ostrel::chordStepCount (engine.state);
        if (steps < 1)
            return;
        engine.generateChordProgression (engine.chordGenreIndex, 0, juce::jmin (steps, 128), -1);
        return;
    }

    // The rhythm and melodic dials re-roll their part from its own seed, as the style's own roll.
    const bool trained = kind == 1 ? engine.rhythmSourceIsTrained() : engine.melodicSourceIsTrained();
    if (trained)
        return;
    engine.regenerateGrammarParts();
}

void AlgorithmicGeneratorPanel::tickGrammarKnobs (int part)
{
    if (part != 1 && part != 2)
        return;
    std::array<int, 8> values {};
    for (int row = 0; row < 8; ++row)
        values[(size_t) row] = readDial (dialParameterId (part, row));
    if (values != baselines[(size_t) part])
        knobAreas[(size_t) part]->repaint();
    restCheck (part, values);
}

void AlgorithmicGeneratorPanel::rebaselineKnobs()
{
    seenRegenerations = engine.regenerationCount.load();
    seenBulkWrites = engine.bulkWriteCount;
    for (int kind = 0; kind < 3; ++kind)
    {
        for (int row = 0; row < 8; ++row)
            baselines[(size_t) kind][(size_t) row] = readDial (dialParameterId (kind, row));
        pending[(size_t) kind] = false;
        quietTicks[(size_t) kind] = 0;
    }
}

bool AlgorithmicGeneratorPanel::storyNeedsRefresh()
{
    juce::StringArray parts;
    parts.add (engine.rhythmStyleId());
    parts.add (engine.melodicStyleId());
    parts.add (engine.rhythmSection());
    parts.add (engine.melodicSection());
    parts.add (engine.chordSection());
    for (auto* id : { "rhythmFlavour", "melodicFlavour", "chordFlavour" })
        parts.add (engine.state.getProperty (id).toString());
    if (engine.styleLoader != nullptr)
        parts.add (juce::String (engine.styleLoader->getRevision()));
    parts.add (juce::String (engine.chordGenreIndex));
    parts.add (juce::String (engine.regenerationCount.load()));
    parts.add (juce::String (engine.bulkWriteCount));
    parts.add (showsChord ? "c" : "-");
    parts.add (showsRhythm ? "r" : "-");
    parts.add (showsMelodic ? "m" : "-");
    parts.add (engine.chordTrainedAvailable() ? "t" : "-");
    parts.add (engine.rhythmSourceIsTrained() ? "t" : "-");
    parts.add (engine.melodicSourceIsTrained() ? "t" : "-");
    const auto signature = parts.joinIntoString ("|");
    if (signature != storySignature)
    {
        storySignature = signature;
        storyCalls = 0;
        return true;
    }
    if (++storyCalls >= 20)
    {
        storyCalls = 0;
        return true;
    }
    return false;
}

//==============================================================================
// Refreshes

void AlgorithmicGeneratorPanel::syncFromEngine()
{
    const auto kind = shownKind();
    showsChord = kind == 0;
    showsRhythm = kind == 1;
    showsMelodic = kind == 2;
    captionSignature = {};
    refreshSourceSwitch();
    refreshDeviationBody();
    if (showsRhythm)
        refreshRhythmStory();
    else if (showsMelodic)
        refreshMelodicStory();
    else
    {
        refreshChordSource();
        refreshChordLabels();
    }
    resized();
    repaint();
}

void AlgorithmicGeneratorPanel::refreshDeviationBody()
{
    // The pass-lane body belongs with the lanes; the panel keeps what its gate die needs.
    bool inUse = false;
    if (auto* editor = dynamic_cast<Gui::EditorServices*> (editorComponent()))
        if (const auto& steps = editor->bottomToolbarItems().hooks.automationLaneSteps)
            for (int lane = 1; lane <= ostrel::numAutomationLanes && ! inUse; ++lane)
                inUse = steps (lane) > 0;
    automationInUse = inUse;
    bool relayout = false;
    if (gateDieButton.isVisible() != inUse)
    {
        gateDieButton.setVisible (inUse);
        relayout = true;
    }

    juce::String title;
    int lane = -1;
    const auto prefix = shownLanePrefix (title, lane);
    shownLane = lane;
    if (prefix != passLaneBody.prefix || title != passLaneBody.title)
    {
        passLaneBody.rebuild (engine, prefix, title);
        registerPassLaneHelp();
        relayout = true;
    }
    if (relayout)
    {
        layoutControls();
        body.repaint();
    }
}

juce::String AlgorithmicGeneratorPanel::shownLanePrefix (juce::String& title, int& lane) const
{
    title = {};
    lane = -1;
    if (engine.stateBindings == nullptr)
        return {};
    const auto& b = *engine.stateBindings;
    const bool deviation = ostrel::loadCached (b.showDeviation_) != 0;
    // The lane the deviation editor under the steps shows, by the same rule.
    if (engine.chordViewShown)
    {
        if (! deviation)
            return {};
        const int chordLane = juce::jlimit (0, 5, (int) ostrel::loadCached (b.currentChordDeviation_));
        title = OstrelEngine::chordDeviationLaneTitle (chordLane);
        return "CHORD:" + title.toUpperCase();
    }
    if (engine.rhythmViewShown)
    {
        const int rhythmLane = ostrel::loadCached (b.currentRhythmDeviation_);
        const int voice = juce::jlimit (0, ostrel::rhythmVoiceCount - 1, (int) ostrel::loadCached (b.currentRhythmVoice_));
        if (rhythmLane < 0 || rhythmLane > 3)
            return {};
        static constexpr const char* rhythmLanes[] { "trigger", "accent", "ratchet", "humanize" };
        const juce::String name (rhythmLanes[rhythmLane]);
        title = "L" + juce::String (voice + 1) + " " + name.substring (0, 1).toUpperCase() + name.substring (1);
        return "RHYTHM:L" + juce::String (voice + 1) + ":" + name.toUpperCase();
    }
    const int focus = ostrel::loadCached (b.focusLane_);
    if (! deviation || focus < 0 || focus >= ostrel::passLaneCount)
        return {};
    lane = focus;
    const auto& names = engine.passLaneNames.displayNames;
    title = juce::isPositiveAndBelow (focus, names.size()) ? names[focus] : juce::String();
    return engine.passLaneNames.prefixes[(size_t) focus];
}

//==============================================================================
const std::array<const char*, 5> AlgorithmicGeneratorPanel::PassLaneBody::controls { "iterations", "repeats", "threshold",
                                                                                      "pulses", "rotation" };

AlgorithmicGeneratorPanel::PassLaneBody::~PassLaneBody()
{
    impact.endStroke();
    impactAttachment.reset();
    attachments.clear();
}

void AlgorithmicGeneratorPanel::PassLaneBody::rebuild (OstrelEngine& engine, const juce::String& lanePrefix,
                                                       const juce::String& laneTitle)
{
    impact.endStroke();
    impactAttachment.reset();
    attachments.clear();
    knobs.clear();
    removeAllChildren();
    prefix = lanePrefix;
    title = laneTitle;
    if (prefix.isEmpty())
        return;
    for (const auto* control : controls)
    {
        auto knob = std::make_unique<MacroTarget> (engine, prefix, control);
        knob->setSliderStyle (juce::Slider::LinearHorizontal);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob->setColour (juce::Slider::trackColourId, ostrel::palette::accent);
        addAndMakeVisible (*knob);
        if (engine.apvts.getParameter (knob->getName()) != nullptr)
            attachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                engine.apvts, knob->getName(), *knob));
        knobs.push_back (std::move (knob));
    }
    addAndMakeVisible (impact);
    const auto impactId = (prefix + ":IMPACT").toUpperCase();
    if (engine.apvts.getParameter (impactId) != nullptr)
        impactAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (engine.apvts, impactId,
                                                                                                    impact.slider);
    // Quarters set where nothing stores them would only look changed.
    impact.setEnabled (impactAttachment != nullptr);
    resized();
    repaint();
}

void AlgorithmicGeneratorPanel::PassLaneBody::resized()
{
    const auto left = juce::roundToInt (captionWidth ((float) getWidth())) + 3;
    const int w = juce::jmax (1, getWidth() - left - 2);
    for (size_t row = 0; row < knobs.size(); ++row)
        knobs[row]->setBounds (left, (int) (row + 1) * rowHeight + 2, w, rowHeight - 4);
    impact.setBounds (left, (int) (controls.size() + 1) * rowHeight + 4, w, rowHeight - 8);
}

void AlgorithmicGeneratorPanel::PassLaneBody::paint (juce::Graphics& g)
{
    if (prefix.isEmpty())
        return;
    const auto c = juce::roundToInt (captionWidth ((float) getWidth()));
    g.setColour (ostrel::palette::panelText);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    ostrel::drawFittedText (g, title + " lane", 0, 0, getWidth(), rowHeight, juce::Justification::centredLeft);
    g.setFont (juce::Font (13.0f));
    for (size_t row = 0; row <= controls.size(); ++row)
    {
        const int y = (int) (row + 1) * rowHeight;
        if (row % 2 == 1)
        {
            g.setColour (ostrel::palette::faintWhite);
            g.fillRect (0, y, getWidth(), rowHeight);
        }
        g.setColour (ostrel::palette::panelText);
        ostrel::drawFittedText (g, row < controls.size() ? juce::String (controls[row]) : juce::String ("impact"), 0, y, c,
                                rowHeight, juce::Justification::centredLeft);
    }
}

void AlgorithmicGeneratorPanel::refreshSourceSwitch()
{
    const auto kind = shownKind();
    int source = 0;
    if (auto* parameter = engine.apvts.getParameter (generatorpanel::sourceParameters[kind]))
        source = juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue())) >= 1 ? 1 : 0;
    const auto shown = kind * 2 + source;
    if (shown == shownSource)
        return;
    shownSource = shown;
    trainedSourceButton.setToggleState (source == 1, juce::dontSendNotification);
    algorithmicSourceButton.setToggleState (source == 0, juce::dontSendNotification);
    trainedSourceButton.repaint();
    algorithmicSourceButton.repaint();
}

void AlgorithmicGeneratorPanel::refreshPickerTexts()
{
    auto& loader = *engine.styleLoader;
    const auto kind = shownKind();
    juce::String style, flavour, section;
    if (kind == 0)
    {
        const auto row = loader.chordGenre (engine.chordGenreIndex);
        style = row.label;
        flavour = row.flavour.isEmpty() ? juce::String ("Plain") : loader.flavourDisplayName (row.id, row.flavour);
        section = engine.chordSection();
    }
    else
    {
        const auto id = kind == 1 ? engine.rhythmStyleId() : engine.melodicStyleId();
        {
            const juce::ScopedReadLock lock (loader.getLock());
            if (const auto* entry = loader.find (id))
                style = Service::StyleLoader::displayName (entry->document.getProperty ("name", {}).toString());
        }
        if (style.isEmpty())
            style = id.isEmpty() ? juce::String ("No style") : Service::StyleLoader::displayName (id);
        const auto chosen = loader.flavourFor (id);
        flavour = chosen.isEmpty() ? juce::String ("Plain") : loader.flavourDisplayName (id, chosen);
        section = kind == 1 ? engine.rhythmSection() : engine.melodicSection();
    }
    if (section.isEmpty() || section.equalsIgnoreCase ("auto"))
        section = "Auto";
    else
        section = Service::StyleLoader::displayName (section);
    styleButton.setButtonText (style);
    flavourButton.setButtonText (flavour);
    sectionButton.setButtonText (section);
}

void AlgorithmicGeneratorPanel::refreshRhythmStory()
{
    refreshPickerTexts();
    storyText = engine.rhythmTree().getProperty ("grammarStory").toString();
    body.repaint (storyArea);
}

void AlgorithmicGeneratorPanel::refreshMelodicStory()
{
    refreshPickerTexts();
    const auto pattern = engine.state.getChildWithName ("melodic").getChildWithName ("pattern");
    storyText = pattern.getProperty ("grammarStory").toString();
    body.repaint (storyArea);
}

void AlgorithmicGeneratorPanel::refreshChordSource()
{
    refreshSourceSwitch();
}

void AlgorithmicGeneratorPanel::refreshChordLabels()
{
    const auto kind = shownKind();
    if (kind == 1)
        return refreshRhythmStory();
    if (kind == 2)
        return refreshMelodicStory();
    refreshPickerTexts();
    const auto row = engine.styleLoader->chordGenre (engine.chordGenreIndex);
    storyText = engine.chordTrainedAvailable() ? juce::String ("Trained chords of " + row.label)
                                               : row.description;
    body.repaint (storyArea);
}

//==============================================================================
// Layout and painting

int AlgorithmicGeneratorPanel::contentHeight()
{
    return 6 + 3 * (22 + 4) + 28 + 4 + 8 * rowHeight + 4 + PassLaneBody::fullHeight + 4 + (3 * 14 + 4) + 4
           + leastPictureHeight + 6;
}

void AlgorithmicGeneratorPanel::resized()
{
    scroller.setBounds (getLocalBounds());
    const bool scrolls = getHeight() < contentHeight();
    const auto width = juce::jmax (1, getWidth() - (scrolls ? scroller.getScrollBarThickness() : 0));
    body.setSize (width, juce::jmax (getHeight(), contentHeight()));
    layoutControls();
}

void AlgorithmicGeneratorPanel::layoutControls()
{
    auto area = body.getLocalBounds().reduced (6, 6);
    if (area.isEmpty())
        return;
    const int rowGap = 4;

    auto sourceRow = area.removeFromTop (22);
    trainedSourceButton.setBounds (sourceRow.removeFromLeft (sourceRow.getWidth() / 2));
    algorithmicSourceButton.setBounds (sourceRow);
    area.removeFromTop (rowGap);

    auto styleRow = area.removeFromTop (22);
    for (auto* icon : { &deleteStyleButton, &saveStyleButton, &reloadButton, &resetButton })
    {
        icon->setBounds (styleRow.removeFromRight (22).reduced (2));
    }
    styleRow.removeFromRight (2);
    styleButton.setBounds (styleRow);
    area.removeFromTop (rowGap);

    auto flavourRow = area.removeFromTop (22);
    flavourButton.setBounds (flavourRow.removeFromLeft (flavourRow.getWidth() / 2 - 2));
    flavourRow.removeFromLeft (4);
    sectionButton.setBounds (flavourRow);
    area.removeFromTop (rowGap);

    auto dieRow = area.removeFromTop (28);
    dieButton.setBounds (dieRow.removeFromLeft (28));
    if (gateDieButton.isVisible())
    {
        dieRow.removeFromLeft (4);
        gateDieButton.setBounds (dieRow.removeFromLeft (28));
    }
    dieRow.removeFromLeft (4);
    // The training label keeps its whole word; the temperature takes the rest of the row.
    trainingButton.setBounds (dieRow.removeFromLeft (juce::jmin (dieRow.getWidth() / 2, 72)).reduced (0, 3));
    dieRow.removeFromLeft (4);
    temperatureSlider.setBounds (dieRow);
    area.removeFromTop (rowGap);

    const auto kind = shownKind();
    for (int k = 0; k < 3; ++k)
        knobAreas[(size_t) k]->setVisible (k == kind);
    knobAreas[(size_t) kind]->setBounds (area.removeFromTop (8 * rowHeight));
    area.removeFromTop (rowGap);

    // The shown deviation lane's pass controls, only while the steps panel's editor shows one.
    const bool laneShown = passLaneBody.prefix.isNotEmpty() && area.getHeight() >= PassLaneBody::fullHeight;
    passLaneBody.setVisible (laneShown);
    if (laneShown)
    {
        passLaneBody.setBounds (area.removeFromTop (PassLaneBody::fullHeight));
        area.removeFromTop (rowGap);
    }

    // The story keeps three lines; the picture takes what is left below it.
    storyArea = area.removeFromTop (juce::jmin (area.getHeight(), 3 * 14 + 4));
    area.removeFromTop (rowGap);
    fingerprintView.setBounds (area.getHeight() >= 24 ? area : juce::Rectangle<int>());
}

void AlgorithmicGeneratorPanel::paint (juce::Graphics& g)
{
    g.fillAll (ostrel::palette::dockBackground);
}

void AlgorithmicGeneratorPanel::paintBody (juce::Graphics& g)
{
    g.fillAll (ostrel::palette::dockBackground);
    if (storyText.isNotEmpty() && ! storyArea.isEmpty())
    {
        g.setColour (ostrel::palette::panelTextDim);
        g.setFont (juce::Font (12.0f));
        g.drawFittedText (storyText, storyArea, juce::Justification::topLeft, juce::jmax (1, storyArea.getHeight() / 14),
                          1.0f);
    }
}

void AlgorithmicGeneratorPanel::paintKnobRows (juce::Graphics& g, int kind)
{
    auto* area = knobAreas[(size_t) juce::jlimit (0, 2, kind)].get();
    const auto w = (float) area->getWidth();
    const auto c = juce::roundToInt (captionWidth (w));
    const juce::Font font (14.0f);
    g.setFont (font);
    for (int row = 0; row < 8; ++row)
    {
        const auto y = row * rowHeight;
        if (row % 2 == 1)
        {
            g.setColour (ostrel::palette::faintWhite);
            g.fillRect (0, y, area->getWidth(), rowHeight);
        }
        const auto text = ostrel::abbreviateToWidthCached (captionCache, font, caption (kind, row), (float) c,
                                                           ostrel::wordByWord);
        g.setColour (ostrel::palette::panelText);
        ostrel::drawFittedText (g, text, 0, y, c, rowHeight, juce::Justification::centredLeft);
    }
}

//==============================================================================
// Controls

void AlgorithmicGeneratorPanel::throwDie()
{
    if (auto* editor = dynamic_cast<Gui::EditorServices*> (editorComponent()))
        editor->bottomToolbarItems().throwDie (true);
    refreshDeviationBody();
}

void AlgorithmicGeneratorPanel::rollGates()
{
    if (automationInUse)
    {
        engine.undoManager.beginNamedTransaction ("automation-generate-gates", {});
        auto* editor = dynamic_cast<Gui::EditorServices*> (editorComponent());
        const auto& steps = editor != nullptr ? editor->bottomToolbarItems().hooks.automationLaneSteps
                                              : std::function<int (int)>();
        bool rolled = false;
        for (int lane = 1; lane <= ostrel::numAutomationLanes; ++lane)
            if (steps && steps (lane) > 0)
                rolled = engine.reseedLaneSteps (ostrel::passLaneIds[(size_t) (ostrel::numMelodicPassLanes + lane - 1)], 0)
                         || rolled;
        if (rolled)
            engine.connectValues();
    }
    else if (shownLane >= ostrel::numMelodicPassLanes && shownLane < ostrel::numPassLanes)
    {
        engine.diceMelodicLane (shownLane);
    }
    refreshDeviationBody();
}

void AlgorithmicGeneratorPanel::temperatureChanged()
{
    const auto value = temperatureSlider.getValue();
    if (auto* editor = dynamic_cast<Gui::EditorServices*> (editorComponent()))
        if (auto* item = dynamic_cast<TemperatureToolbarSlider*> (editor->bottomToolbarItems().temperatureSlider))
        {
            item->slider.setValue (value, juce::sendNotificationSync);
            return;
        }
    engine.generatorTemperature = (float) value;
}

void AlgorithmicGeneratorPanel::openTrainingMenu()
{
    const bool popup = juce::ModifierKeys::getCurrentModifiers().isPopupMenu();
    if (auto* editor = dynamic_cast<Gui::EditorServices*> (editorComponent()))
        if (auto* button = dynamic_cast<TrainingToolbarButton*> (editor->bottomToolbarItems().trainingButton))
            button->showMenu (&trainingButton, popup ? ostrel::menu::Trigger::contextClick : ostrel::menu::Trigger::click);
}

void AlgorithmicGeneratorPanel::setShownSource (bool trained)
{
    engine.setParameterValue (generatorpanel::sourceParameters[shownKind()], trained ? 1.0f : 0.0f);
    engine.viewsChanged.store (1);
    shownSource = -1;
    syncFromEngine();
}

//==============================================================================
// The pickers

AlgorithmicGeneratorPanel::Picker AlgorithmicGeneratorPanel::buildStyleMenu() const
{
    Picker picker;
    picker.part = shownKind();
    auto& loader = *engine.styleLoader;
    bool userListed = false;
    const auto addUserHeader = [&picker, &userListed]
    {
        if (picker.menu.getNumItems() > 0)
            picker.menu.addSeparator();
        picker.menu.addSectionHeader (generatorpanel::userStylesHeader);
        userListed = true;
    };

    if (picker.part == 0)
    {
        const bool trained = engine.chordTrainedAvailable();
        const juce::ScopedReadLock lock (loader.getLock());
        const auto& rows = loader.getChordGenres();
        const auto current = juce::jlimit (0, juce::jmax (0, (int) rows.size() - 1), engine.chordGenreIndex);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& row = rows[i];
            // A row without a trained model of its own has nothing to roll from while the model is in use.
            if (trained && ! Service::chordModelFile (row.genreIndex).existsAsFile())
                continue;
            auto text = row.label;
            if (row.user)
            {
                if (! userListed)
                    addUserHeader();
                text << generatorpanel::patchMark (loader.patchScope (row.id));
            }
            ostrel::menu::addRadioItem (picker.menu, (int) i + 1, text, true, (int) i == current, {}, 0);
        }
        return picker;
    }

    const bool rhythm = picker.part == 1;
    picker.items = rhythm ? loader.rhythmStyleIds() : loader.melodicStyleIds();
    const auto current = rhythm ? engine.rhythmStyleId() : engine.melodicStyleId();
    for (int i = 0; i < picker.items.size(); ++i)
    {
        const auto& id = picker.items[i];
        juce::String name;
        bool user = false;
        {
            const juce::ScopedReadLock lock (loader.getLock());
            if (const auto* entry = loader.find (id))
            {
                name = entry->document.getProperty ("name", {}).toString();
                user = entry->user;
            }
        }
        auto text = Service::StyleLoader::displayName (name);
        if (user)
        {
            if (! userListed)
                addUserHeader();
            text << generatorpanel::patchMark (loader.patchScope (id));
        }
        if (loader.isAiWritten (id))
            text << " (AI)";
        ostrel::menu::addRadioItem (picker.menu, i + 1, text, true, id == current, {}, 0);
    }
    return picker;
}

AlgorithmicGeneratorPanel::Picker AlgorithmicGeneratorPanel::buildFlavourMenu() const
{
    Picker picker;
    picker.part = shownKind();
    auto& loader = *engine.styleLoader;
    juce::String styleId, current;
    if (picker.part == 0)
    {
        const auto row = loader.chordGenre (engine.chordGenreIndex);
        styleId = row.id;
        picker.items = row.flavourNames;
        current = row.flavour;
    }
    else
    {
        styleId = picker.part == 1 ? engine.rhythmStyleId() : engine.melodicStyleId();
        picker.items = Service::StyleLoader::flavourNames (loader.document (styleId));
        current = loader.flavourFor (styleId);
    }
    ostrel::menu::addRadioItem (picker.menu, 1, "Plain", true, current.isEmpty(), {}, 0);
    for (int i = 0; i < picker.items.size(); ++i)
        ostrel::menu::addRadioItem (picker.menu, i + 2, loader.flavourDisplayName (styleId, picker.items[i]), true,
                                    picker.items[i] == current, {}, 0);
    return picker;
}

AlgorithmicGeneratorPanel::Picker AlgorithmicGeneratorPanel::buildSectionMenu() const
{
    Picker picker;
    picker.part = shownKind();
    auto& loader = *engine.styleLoader;
    const auto styleId = picker.part == 0 ? loader.chordGenre (engine.chordGenreIndex).id
                                          : (picker.part == 1 ? engine.rhythmStyleId() : engine.melodicStyleId());
    const auto document = loader.document (styleId);
    const auto* form = Service::RhythmGrammar::formRule (document);
    if (form != nullptr)
        picker.items = Service::RhythmGrammar::formStates (*form);
    if (form == nullptr || picker.items.isEmpty())
    {
        picker.items.clear();
        picker.opens = false;
        return picker;
    }
    const auto home = Service::RhythmGrammar::homeState (document);
    const auto current = picker.part == 0 ? engine.chordSection()
                                          : (picker.part == 1 ? engine.rhythmSection() : engine.melodicSection());
    const bool automatic = current.equalsIgnoreCase ("auto");
    const auto ticked = automatic ? juce::String() : (picker.items.contains (current) ? current : home);
    for (int i = 0; i < picker.items.size(); ++i)
    {
        const auto& state = picker.items[i];
        auto text = Service::StyleLoader::displayName (state);
        if (state == home)
            text << " (home)";
        ostrel::menu::addRadioItem (picker.menu, i + 2, text, true, ! automatic && state == ticked, {}, 0);
    }
    picker.menu.addSeparator();
    ostrel::menu::addRadioItem (picker.menu, 1, "Auto", true, automatic, {}, 0);
    return picker;
}

void AlgorithmicGeneratorPanel::showPicker (Picker picker, juce::TextButton& button, int which)
{
    if (! picker.opens)
        return;
    auto options = juce::PopupMenu::Options().withTargetComponent (&button);
    ostrel::menu::show (picker.menu, options, ostrel::menu::Trigger::click,
                        [safe = juce::WeakReference<AlgorithmicGeneratorPanel> (this), items = picker.items,
                         part = picker.part, which] (int result)
                        {
                            auto* panel = safe.get();
                            if (panel == nullptr || result <= 0)
                                return;
                            if (which == 0)
                                panel->styleChosen (part, result, items);
                            else if (which == 1)
                                panel->flavourChosen (part, result, items);
                            else
                                panel->sectionChosen (part, result, items);
                        });
}

void AlgorithmicGeneratorPanel::showStyleMenu()
{
    showPicker (buildStyleMenu(), styleButton, 0);
}

void AlgorithmicGeneratorPanel::showFlavourMenu()
{
    showPicker (buildFlavourMenu(), flavourButton, 1);
}

void AlgorithmicGeneratorPanel::showSectionMenu()
{
    showPicker (buildSectionMenu(), sectionButton, 2);
}

void AlgorithmicGeneratorPanel::styleChosen (int part, int itemId, const juce::StringArray& ids)
{
    if (itemId <= 0)
        return;
    if (part == 0)
    {
        engine.setChordGenre (itemId - 1);
        refreshChordLabels();
    }
    else
    {
        if (itemId > ids.size())
            return;
        if (part == 1)
        {
            engine.pickRhythmStyle (ids[itemId - 1]);
            refreshRhythmStory();
        }
        else
        {
            engine.pickMelodicStyle (ids[itemId - 1]);
            refreshMelodicStory();
        }
    }
    engine.regenerateGrammarParts();
    rebaselineKnobs();
}

void AlgorithmicGeneratorPanel::flavourChosen (int part, int itemId, const juce::StringArray& flavours)
{
    if (itemId <= 0)
        return;
    const auto flavour = itemId == 1 ? juce::String() : flavours[itemId - 2];
    auto& loader = *engine.styleLoader;
    static const char* const prefixes[3] { "setChordFlavour: ", "setRhythmFlavour: ", "setMelodicFlavour: " };
    static const char* const transactions[3] { "chord-flavour", "rhythm-flavour", "melodic-flavour" };
    static const char* const stateProperties[3] { "chordFlavour", "rhythmFlavour", "melodicFlavour" };
    const auto p = (size_t) juce::jlimit (0, 2, part);
    const auto styleId = part == 0 ? loader.chordGenre (engine.chordGenreIndex).id
                                   : (part == 1 ? engine.rhythmStyleId() : engine.melodicStyleId());
    if (styleId.isNotEmpty())
    {
        const auto result = loader.setFlavour (styleId, flavour);
        if (result.failed())
        {
            Utility::log ("%s", (juce::String (prefixes[p]) + result.getErrorMessage()).toRawUTF8());
        }
        else
        {
            engine.undoManager.beginNamedTransaction (transactions[p], flavour);
            engine.state.setProperty (stateProperties[p], flavour, &engine.undoManager);
            if (part == 0)
                engine.applyChordGenreDials();
            else if (part == 1)
                engine.applyRhythmStyleMacros();
            else
                engine.applyMelodicStyleMacros();
            engine.viewsChanged.store (1);
        }
    }
    if (part == 0)
        refreshChordLabels();
    else if (part == 1)
        refreshRhythmStory();
    else
        refreshMelodicStory();
    engine.regenerateGrammarParts();
    rebaselineKnobs();
}

void AlgorithmicGeneratorPanel::sectionChosen (int part, int itemId, const juce::StringArray& sections)
{
    if (itemId <= 0)
        return;
    const auto chosen = (itemId == 1 ? juce::String ("auto") : sections[itemId - 2]).trim();
    static const char* const transactions[3] { "chord-section", "rhythm-section", "melodic-section" };
    static const char* const stateProperties[3] { "chordSection", "rhythmSection", "melodicSection" };
    const auto p = (size_t) juce::jlimit (0, 2, part);
    const auto current = part == 0 ? engine.chordSection() : (part == 1 ? engine.rhythmSection() : engine.melodicSection());
    if (chosen != current)
    {
        engine.undoManager.beginNamedTransaction (transactions[p], chosen);
        if (chosen.isNotEmpty())
            engine.state.setProperty (stateProperties[p], chosen, &engine.undoManager);
        else
            engine.state.removeProperty (stateProperties[p], &engine.undoManager);
        engine.viewsChanged.store (1);
    }
    engine.regenerateGrammarParts();
    rebaselineKnobs();
    if (part == 2)
        refreshMelodicStory();
    else if (part == 1)
        refreshRhythmStory();
    else
        refreshChordLabels();
}

void AlgorithmicGeneratorPanel::resetToFactory()
{
    auto& loader = *engine.styleLoader;
    const auto kind = shownKind();
    const auto styleId = kind == 0 ? loader.chordGenre (engine.chordGenreIndex).id
                                   : (kind == 1 ? engine.rhythmStyleId() : engine.melodicStyleId());
    if (kind == 0 && styleId.isEmpty())
        return;
    const auto result = loader.resetUserPatch (styleId);
    if (result.failed())
    {
        const auto text = "reset failed: " + result.getErrorMessage();
        Utility::log ("%s", ("AlgorithmicGeneratorPanel: " + text).toRawUTF8());
        // The user asked for it: a refusal is shown, not only logged.
        engine.postToast (3, "Reset to factory", result.getErrorMessage());
    }
    engine.viewsChanged.store (1);
    if (kind == 0)
        return refreshChordLabels();
    storySignature = {};
    fingerprintView.forgetCookedKey();
    kind == 1 ? refreshRhythmStory() : refreshMelodicStory();
}

void AlgorithmicGeneratorPanel::reloadStyles()
{
    auto& loader = *engine.styleLoader;
    loader.reload();
    Utility::log ("%s", ("AlgorithmicGeneratorPanel: " + loader.getStatus()).toRawUTF8());
    engine.viewsChanged.store (1);
    fingerprintView.forgetCookedKey();
    refreshChordLabels();
}

//==============================================================================
// User styles

juce::var AlgorithmicGeneratorPanel::userStyleDials (int part) const
{
    auto* values = new juce::DynamicObject();
    const auto kind = juce::jlimit (0, 2, part);
    // The register is the player's, not the style's: a saved chord style keeps seven dials.
    const int rows = kind == 0 ? 7 : 8;
    for (int row = 0; row < rows; ++row)
        if (auto* parameter = engine.apvts.getParameter (dialParameterId (kind, row)))
        {
            const auto plain = parameter->convertFrom0to1 (parameter->getValue());
            values->setProperty (juce::Identifier (caption (kind, row)),
                                 juce::jlimit (0, 100, generatorpanel::roundHalfEven (plain)));
        }
    return juce::var (values);
}

void AlgorithmicGeneratorPanel::showAlert (const juce::String& title, const juce::String& message)
{
    auto* alert = new ostrel::AlertWindow (title, message, juce::MessageBoxIconType::WarningIcon, getTopLevelComponent());
    alert->addSpacer (10);
    alert->addDefaultButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->enterModalState (true, nullptr, true);
}

void AlgorithmicGeneratorPanel::saveAsUserStyle()
{
    auto& loader = *engine.styleLoader;
    const auto part = shownKind();
    juce::String styleId, name, flavour;
    if (part == 0)
    {
        const auto row = loader.chordGenre (juce::jmax (0, engine.chordGenreIndex));
        styleId = row.id;
        name = row.label;
        flavour = row.flavour;
    }
    else
    {
        styleId = part == 1 ? engine.rhythmStyleId() : engine.melodicStyleId();
        {
            const juce::ScopedReadLock lock (loader.getLock());
            if (const auto* entry = loader.find (styleId))
                name = Service::StyleLoader::displayName (entry->document.getProperty ("name", {}).toString());
        }
        flavour = loader.flavourFor (styleId);
    }
    const bool styleWord = loader.patchScope (styleId) == 2 || flavour.isNotEmpty();
    const juce::String kindWord = styleWord ? "user style" : "user patch";
    const juce::String message = styleWord
        ? "The current style, its flavour, its changed rules and the live knobs become a new style of your own."
        : "The current style with the live knobs as its defaults becomes a user patch of your own: the same rules, your settings.";

    auto offered = name;
    if (flavour.isNotEmpty())
        offered << " " << loader.flavourDisplayName (styleId, flavour);
    offered << " (mine)";

    auto* alert = new ostrel::AlertWindow ("Save as " + kindWord, message, juce::MessageBoxIconType::NoIcon,
                                           getTopLevelComponent());
    alert->addTextEditor ("name", offered, "Name");
    alert->addSpacer (10);
    alert->addDefaultButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addDefaultButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    alert->enterModalState (true,
                            juce::ModalCallbackFunction::create (
                                [safe = juce::WeakReference<AlgorithmicGeneratorPanel> (this),
                                 window = juce::Component::SafePointer<ostrel::AlertWindow> (alert), part,
                                 kindWord] (int result)
                                {
                                    auto* panel = safe.get();
                                    if (result != 1 || panel == nullptr)
                                        return;
                                    juce::String typed;
                                    if (window != nullptr)
                                        if (auto* editor = window->getTextEditor ("name"))
                                            typed = editor->getText();
                                    panel->saveUserStyleNamed (part, typed.trim(), kindWord);
                                }),
                            true);
}

juce::String AlgorithmicGeneratorPanel::saveUserStyleNamed (int part, const juce::String& name, const juce::String& kindWord)
{
    auto& loader = *engine.styleLoader;
    juce::String error, newId;
    if (part == 1 || part == 2)
    {
        const auto base = part == 1 ? engine.rhythmStyleId() : engine.melodicStyleId();
        if (base.isEmpty())
            error = part == 1 ? "no rhythm style to save; install the style files first"
                              : "no melodic style to save; install the style files first";
        else
        {
            const auto result = loader.createUserStyle (name, base, userStyleDials (part), newId,
                                                        part == 1 ? "rhythm" : "melodic");
            if (result.failed())
                error = result.getErrorMessage();
            else if (part == 1)
                engine.pickRhythmStyle (newId);
            else
                engine.pickMelodicStyle (newId);
        }
    }
    else
    {
        const auto base = loader.chordGenre (engine.chordGenreIndex).id;
        if (base.isEmpty())
            error = "the built-in table cannot be saved as a style; install the style files first";
        else
        {
            const auto result = loader.createUserStyle (name, base, userStyleDials (0), newId, "chord");
            if (result.failed())
                error = result.getErrorMessage();
            else
            {
                int found = -1;
                {
                    const juce::ScopedReadLock lock (loader.getLock());
                    const auto& rows = loader.getChordGenres();
                    for (size_t i = 0; i < rows.size() && found < 0; ++i)
                        if (rows[i].id == newId)
                            found = (int) i;
                }
                if (found >= 0)
                    engine.setChordGenre (found);
            }
        }
    }

    if (error.isNotEmpty())
    {
        Utility::log ("%s", ("save as " + kindWord + ": " + error).toRawUTF8());
        showAlert ("Save as " + kindWord, error);
        return error;
    }
    storySignature = {};
    refreshChordLabels();
    return {};
}

void AlgorithmicGeneratorPanel::deleteUserStyle()
{
    auto& loader = *engine.styleLoader;
    const auto part = shownKind();
    juce::String styleId, name;
    if (part == 0)
    {
        const auto row = loader.chordGenre (juce::jmax (0, engine.chordGenreIndex));
        styleId = row.id;
        name = row.label;
    }
    else
        styleId = part == 1 ? engine.rhythmStyleId() : engine.melodicStyleId();
    if (styleId.isEmpty())
        return;
    {
        const juce::ScopedReadLock lock (loader.getLock());
        const Service::StyleLoader::Loaded* exact = nullptr;
        for (const auto& entry : loader.getStyles())
            if (entry.id == styleId)
                exact = &entry;
        if (exact == nullptr || ! exact->user)
            return;
        if (part != 0)
            name = Service::StyleLoader::displayName (exact->document.getProperty ("name", {}).toString());
    }
    const juce::String kindWord = loader.patchScope (styleId) == 2 ? "user style" : "user patch";
    auto* alert = new ostrel::AlertWindow ("Delete " + kindWord,
                                           "Delete the " + kindWord + " '" + name
                                               + "' from disk? The style it was based on stays.",
                                           juce::MessageBoxIconType::QuestionIcon, getTopLevelComponent());
    alert->addSpacer (10);
    alert->addDefaultButton ("Delete", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addDefaultButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    alert->enterModalState (true,
                            juce::ModalCallbackFunction::create (
                                [safe = juce::WeakReference<AlgorithmicGeneratorPanel> (this), styleId, part] (int result)
                                {
                                    if (auto* panel = safe.get(); panel != nullptr && result == 1)
                                        panel->deleteUserStyleWithId (part, styleId);
                                }),
                            true);
}

juce::String AlgorithmicGeneratorPanel::deleteUserStyleWithId (int part, const juce::String& id)
{
    auto& loader = *engine.styleLoader;
    juce::String error;
    if (part == 1 || part == 2)
    {
        bool known = false;
        juce::String base;
        {
            const juce::ScopedReadLock lock (loader.getLock());
            known = loader.find (id) != nullptr;
        }
        if (! known)
            error = "unknown style '" + id + "'";
        else
        {
            const bool current = (part == 1 ? engine.rhythmStyleId() : engine.melodicStyleId()) == id;
            base = loader.basedOn (id);
            const auto result = loader.deleteUserStyle (id);
            if (result.failed())
                error = result.getErrorMessage();
            else
            {
                if (current)
                {
                    bool baseKnown = false;
                    if (base.isNotEmpty())
                    {
                        const juce::ScopedReadLock lock (loader.getLock());
                        baseKnown = loader.find (base) != nullptr;
                    }
                    const auto ids = part == 1 ? loader.rhythmStyleIds() : loader.melodicStyleIds();
                    const auto replacement = baseKnown ? base : ids[0];
                    if (replacement.isNotEmpty())
                        part == 1 ? engine.pickRhythmStyle (replacement) : engine.pickMelodicStyle (replacement);
                }
                engine.viewsChanged.store (1);
            }
        }
    }
    else
    {
        int index = -1, model = -1;
        {
            const juce::ScopedReadLock lock (loader.getLock());
            const auto& rows = loader.getChordGenres();
            for (size_t i = 0; i < rows.size() && index < 0; ++i)
                if (rows[i].id == id)
                {
                    index = (int) i;
                    model = rows[i].genreIndex;
                }
        }
        if (index < 0)
            error = "unknown style '" + id + "'";
        else
        {
            const auto current = engine.chordGenreIndex;
            const auto result = loader.deleteUserStyle (id);
            if (result.failed())
                error = result.getErrorMessage();
            else
            {
                int remaining = 0;
                {
                    const juce::ScopedReadLock lock (loader.getLock());
                    remaining = (int) loader.getChordGenres().size();
                }
                const auto fallBack = [this, model] { engine.setChordGenre (juce::jmax (0, model)); };
                if (index == current)
                    fallBack();
                else
                {
                    const bool lowered = index < current;
                    const auto kept = lowered ? current - 1 : current;
                    if (kept >= remaining)
                        fallBack();
                    else if (lowered)
                    {
                        engine.chordGenreIndex = kept;
                        engine.reflectChordStyle();
                    }
                }
                engine.viewsChanged.store (1);
            }
        }
    }
    if (error.isNotEmpty())
    {
        Utility::log ("%s", ("delete user style: " + error).toRawUTF8());
        // The user asked for the delete: a refusal is shown, not only logged.
        engine.postToast (3, "Delete user style", error);
    }
    storySignature = {};
    refreshChordLabels();
    return error;
}

//==============================================================================
// Hover help and the tour

AlgorithmicGeneratorPanel::HelpInfo AlgorithmicGeneratorPanel::dialCaptionHelp (int kind, juce::Point<int> point)
{
    HelpInfo info;
    auto* area = knobAreas[(size_t) juce::jlimit (0, 2, kind)].get();
    const auto c = captionWidth ((float) area->getWidth());
    if ((float) point.x > c)
    {
        auto* child = area->getComponentAt (point);
        if (child != nullptr && child != area)
            if (auto* client = dynamic_cast<juce::TooltipClient*> (child))
                info.title = client->getTooltip();
        return info;
    }
    if (point.y < 0)
        return info;
    const auto row = point.y / rowHeight;
    if (row < 0 || row > 7)
        return info;
    const auto full = caption (kind, row);
    const auto shown = ostrel::abbreviateToWidthCached (captionCache, juce::Font (14.0f), full,
                                                        (float) juce::roundToInt (c), ostrel::wordByWord);
    if (shown != full)
    {
        info.lines.add (full);
        info.anchor = { 0, row * rowHeight, juce::roundToInt (c), rowHeight };
    }
    return info;
}

juce::StringArray AlgorithmicGeneratorPanel::knobValueHelp (juce::Slider& knob)
{
    if (knob.getName() == "CHORD:GEN:REGISTER")
        return { knob.getTextFromValue (knob.getValue()).trim() };
    return { juce::String (generatorpanel::roundHalfEven (knob.getValue())) + "%" };
}

juce::StringArray AlgorithmicGeneratorPanel::temperatureHelp (const juce::Slider& slider)
{
    return { juce::String (slider.getValue(), 1) };
}

juce::StringArray AlgorithmicGeneratorPanel::buttonTextHelp (const juce::Button& button)
{
    if (button.getButtonText().isEmpty())
        return {};
    return { button.getButtonText() };
}

juce::StringArray AlgorithmicGeneratorPanel::passKnobHelp (const juce::String& control, double value)
{
    const auto n = generatorpanel::roundHalfEven (value);
    if (control == "iterations")
        return { n == 1 ? juce::String ("1 pass") : juce::String (n) + " passes" };
    if (control == "repeats")
        return { n < 2 ? juce::String ("each pass plays once") : "each pass plays " + juce::String (n) + " times" };
    return { juce::String (n) + "%" };
}

juce::StringArray AlgorithmicGeneratorPanel::impactHelp (const ImpactCanvas& canvas)
{
    // A mask out of 0..15 keeps only its four quarter bits, as the lane reads it.
    return { describeImpactQuarters (generatorpanel::roundHalfEven (canvas.slider.getValue()) & 15) };
}

void AlgorithmicGeneratorPanel::registerPassLaneHelp()
{
    auto* editor = dynamic_cast<Gui::EditorServices*> (editorComponent());
    if (editor == nullptr || passLaneBody.prefix.isEmpty())
        return;
    auto& bubbles = editor->hoverBubbles();
    for (size_t row = 0; row < passLaneBody.knobs.size(); ++row)
    {
        auto& knob = *passLaneBody.knobs[row];
        bubbles.registerValue (knob, [safe = juce::Component::SafePointer<MacroTarget> (&knob), control = juce::String (PassLaneBody::controls[row])]
        { return safe != nullptr ? passKnobHelp (control, safe->getValue()) : juce::StringArray(); });
    }
    bubbles.registerValue (passLaneBody.impact, [safe = juce::Component::SafePointer<ImpactCanvas> (&passLaneBody.impact)]
    { return safe != nullptr ? impactHelp (*safe) : juce::StringArray(); });
}

void AlgorithmicGeneratorPanel::parentHierarchyChanged()
{
    auto* editor = dynamic_cast<Gui::EditorServices*> (editorComponent());
    if (editor == nullptr)
        return;
    auto& bubbles = editor->hoverBubbles();
    for (int kind = 0; kind < 3; ++kind)
    {
        auto& area = *knobAreas[(size_t) kind];
        bubbles.registerInfo (area, [safe = juce::WeakReference<AlgorithmicGeneratorPanel> (this), kind] (juce::Point<int> p)
        {
            HoverBubbleManager::Info info;
            if (auto* panel = safe.get())
            {
                const auto help = panel->dialCaptionHelp (kind, p);
                info.title = help.title;
                info.anchor = help.anchor;
                info.holds = help.lines;
            }
            return info;
        });
        for (auto& knob : area.knobs)
            bubbles.registerValue (*knob, [knob = juce::Component::SafePointer<MacroTarget> (knob.get())]
            { return knob != nullptr ? knobValueHelp (*knob) : juce::StringArray(); });
    }
    bubbles.registerValue (temperatureSlider, [slider = juce::Component::SafePointer<juce::Slider> (&temperatureSlider)]
    { return slider != nullptr ? temperatureHelp (*slider) : juce::StringArray(); });
    for (auto* button : { &trainingButton, &flavourButton, &sectionButton })
        bubbles.registerValue (*button, [b = juce::Component::SafePointer<juce::Button> (button)]
        { return b != nullptr ? buttonTextHelp (*b) : juce::StringArray(); });
    registerPassLaneHelp();
}

std::vector<TutorialStep> AlgorithmicGeneratorPanel::tutorialSteps (std::function<void (View)> showView)
{
    std::vector<TutorialStep> steps;
    const auto viewAction = [this, showView] (View view)
    {
        return [safe = juce::WeakReference<AlgorithmicGeneratorPanel> (this), showView, view]
        {
            if (showView)
                showView (view);
            if (auto* panel = safe.get())
                panel->syncFromEngine();
        };
    };
    const auto componentAnchor = [] (juce::Component& c)
    {
        return [safe = juce::Component::SafePointer<juce::Component> (&c)]
        { return safe != nullptr && safe->isVisible() ? safe->getBounds() : juce::Rectangle<int>(); };
    };
    const auto add = [&steps] (juce::Component* target, const juce::String& title, const juce::String& body,
                               std::function<void()> onEnter, std::function<juce::Rectangle<int>()> area)
    {
        TutorialStep step;
        step.target = target;
        step.title = title;
        step.body = body;
        step.onEnter = std::move (onEnter);
        step.area = std::move (area);
        steps.push_back (std::move (step));
    };

    add (&trainedSourceButton, "Which brain",
         "Trained rolls from what was learned from music; Algorithmic follows a style's written rules. "
         "The switch holds for the sequencer you are looking at.",
         viewAction (View::melodic),
         [safe = juce::WeakReference<AlgorithmicGeneratorPanel> (this)]
         {
             auto* panel = safe.get();
             if (panel == nullptr || ! panel->algorithmicSourceButton.isVisible())
                 return juce::Rectangle<int>();
             return generatorpanel::unionOfBounds (panel->trainedSourceButton.getBounds(),
                                                   panel->algorithmicSourceButton.getBounds());
         });
    add (&styleButton, "Style, flavour and section",
         "Pick a style, then a flavour of it; the section chooses the part of the style's arrangement.",
         viewAction (View::rhythm), componentAnchor (styleButton));
    add (&saveStyleButton, "Your own styles",
         "Reset to factory, reload the style files, keep the style with your dials as your own, or delete one of yours.",
         viewAction (View::rhythm),
         [safe = juce::WeakReference<AlgorithmicGeneratorPanel> (this)]
         {
             auto* panel = safe.get();
             return panel == nullptr ? juce::Rectangle<int>()
                                     : generatorpanel::unionOfBounds (panel->reloadButton.getBounds(),
                                                                      panel->saveStyleButton.getBounds());
         });
    add (&dieButton, "Roll",
         "The die rolls the shown sequencer again; the temperature sets how far a trained roll strays.",
         viewAction (View::chord), componentAnchor (dieButton));
    add (knobAreas[0].get(), "The dials",
         "The dials bend the style's own rules; let go and the part rolls again from the same seed.",
         viewAction (View::chord), componentAnchor (*knobAreas[0]));
    add (&fingerprintView, "The Abstract Impression",
         "In grey, the roll says what it just did; below, the Abstract Impression draws what the style does.",
         viewAction (View::melodic), componentAnchor (fingerprintView));
    return steps;
}

void AlgorithmicGeneratorPanel::styleActionButton (juce::DrawableButton& button, const juce::String& iconName)
{
    const Gui::IconLogger logger = [] (const juce::String& message) { Utility::log ("%s", message.toRawUTF8()); };
    auto normal = Gui::loadTintedIcon (iconName, ostrel::palette::panelTextDim, logger);
    auto over = Gui::loadTintedIcon (iconName, ostrel::palette::panelText, logger);
    auto down = Gui::loadTintedIcon (iconName, ostrel::palette::accent, logger);
    auto disabled = Gui::loadTintedIcon (iconName, ostrel::palette::controlGrey, logger);
    button.setImages (normal.get(), over.get(), down.get(), disabled.get());
}
} // namespace Gui
