// The guided tour as the editor builds it: the seventeen chapter steps with their sub-steps,
// the actions that show what a step talks about (and write a small example into an empty part,
// taken back when the tour moves on), the texts that speak about the user's own material, the
// launch that makes room for the tour, and the host side of "Explain this".

#include "Gui/Widgets/MacroTarget.h"
#include "OstrelEditor.h"
#include "OstrelProcessor.h"
#include "Platform/TerminationNotices.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/Generation/CharacterModel.h"
#include "Utility/Log.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
/** A demonstration the tour wrote: whether it did, and the named-transaction count right after
    it, so that its leave hook takes back only that very transaction. */
struct TourDemo
{
    bool shown = false;
    std::int64_t serialAfter = -1;
};

/** A seed drawn as the generators draw theirs: 1 to 1,073,741,823 from this thread's own
    generator. */
int tourSeed()
{
    return Service::threadRandom().nextInt (1073741823) + 1;
}

/** The first showing toolbar item with the id that is at least 3 by 3 px. */
juce::Component* tourToolbarItem (juce::Toolbar& bar, int itemId)
{
    for (auto* child : bar.getChildren())
        if (auto* item = dynamic_cast<juce::ToolbarItemComponent*> (child))
            if (item->getItemId() == itemId && item->isShowing() && item->getWidth() >= 3 && item->getHeight() > 2)
                return item;
    return nullptr;
}

int tourPatternChildren (const juce::ValueTree& state, const char* part)
{
    return state.getChildWithName (part).getChildWithName ("pattern").getNumChildren();
}

int tourRhythmHits (const juce::ValueTree& rhythm)
{
    int voices = 0;
    for (const auto& child : rhythm)
        voices += child.hasType ("voice") ? 1 : 0;
    const int steps = RhythmTree::numSteps (rhythm);
    if (voices == 0 || steps <= 0)
        return 0;
    int hits = 0;
    for (int v = 0; v < voices; ++v)
        for (int s = 0; s < steps; ++s)
            hits += RhythmTree::stepTrig (rhythm, v, s) ? 1 : 0;
    return hits;
}

juce::String tourCurrentPatternLabel (const juce::ValueTree& state)
{
    const auto variants = state.getChildWithName ("variants");
    if (! variants.isValid() || ! variants.hasProperty ("current"))
        return ostrel::patternLabel (0);
    return variants.getProperty ("current").toString();
}

/** True when the settings key is one that the tour's own actions may write: the layout, the
    view flags, the sections of the settings column and the steps panel's view values. */
bool tourTouchesSettingsKey (const juce::String& key)
{
    return key.startsWithIgnoreCase ("layout/") || key.startsWithIgnoreCase ("show/")
        || key.startsWithIgnoreCase ("stepsPanel/") || key.endsWithIgnoreCase ("/section/expanded");
}

const char* const tourTopTitles[][3] = {
    { "1", "About", "The version, the licence and the credits live behind the logo." },
    { "2", "Copy", "Copy the whole preset to the clipboard - paste it into another Ostrel." },
    { "5", "New", "Start a fresh, empty preset." },
    { "6", "Previous", "Load the previous preset in the list." },
    { "7", "Presets", "The current preset's name, and the browser - opens the preset menu." },
    { "8", "Next", "Load the next preset in the list." },
    { "9", "Save", "Save the current preset." },
    { "10", "Delete", "Delete the current preset." },
    { "11", "Undo", "Undo the last change." },
    { "12", "Redo", "Redo the last undone change." },
    { "13", "Play / Stop", "Start and stop the sequencer. Inside a DAW, it follows the DAW's transport." },
    { "14", "Play / Stop", "Start and stop the sequencer. Inside a DAW, it follows the DAW's transport." },
    { "16", "Menu", "Presets, edit and options - and this tutorial. Your customisation lives here." },
    { "17", "Sequencer", "Switch between the Chord, Melodic and Rhythm sequencers. Use the context menu to mute one - a muted sequencer goes grey here and its grid dims." },
    { "19", "Time signature", "The bar length used for the beat and bar markers." },
    { "21", "Volume", "The master output level of the standalone app." },
    { "23", "Pellion", "Enter Pellion mode - a connected Ostrel Pellion follows this sequencer." },
    { "24", "Fill", "Force every trig-condition step to fire while it is on - an instant fill." },
    { "25", "Library", "Flip the whole window to the Library workspace: the project's history and files, and the rig's devices. The same button brings the sequencer back." },
    { "30", "View", "What the grid shows under the notes: the aspect LED rows, the deviation lanes, the automation lanes." },
};

const char* const tourBottomTitles[][3] = {
    { "2", "Steps", "The length of the shown sequencer, in steps." },
    { "3", "Temperature", "How adventurous the trained generator is: low stays close to the training, high gets wild. The algorithmic engine does not read it - its character lives in the Generator panel's dials - so it greys out when that engine is on." },
    { "4", "The generate die", "The star of the show. Roll it for a brand-new phrase (or groove, or progression - it rolls the sequencer you are looking at), shaped by the key, scale and temperature you set. Don't like it? Roll again. And again. No phrase police here. Its context menu is where you choose how it writes, per sequencer: Trained draws from a model that learned from music, Algorithmic follows a style's written rules - and on the chord and melodic sequencers the die changes colour to show which is on. It generates on your machine, so it works with the internet off." },
    { "6", "Scale", "The scale the generator snaps its notes to." },
    { "7", "Key", "The key the generated phrase is built around." },
    { "8", "Transpose", "Shift everything - melody and chords together - up or down in semitones. One control for both, live from any view, and playable from a MIDI keyboard." },
    { "9", "Root key", "The root note everything is transposed around." },
    { "10", "Speed", "This sequencer's step rate - its clock division." },
    { "11", "Pattern", "The current pattern slot - eight banks (A-H) of sixteen (A01-H16), each an independent snapshot you switch between." },
    { "14", "Nudge left", "Rotate the sequencer you are looking at one step to the left: melodic, rhythm or chord." },
    { "15", "Nudge right", "Rotate the sequencer you are looking at one step to the right: melodic, rhythm or chord." },
    { "16", "Clips", "Show or hide the Clips panel: every sounding source as a MIDI clip, each one dragged into your DAW on its own, or all at once." },
    { "21", "Keyboard", "Show or hide the on-screen keyboard." },
    { "22", "Target", "Which phrase, A or B, the generator writes into." },
    { "23", "Phrases", "The saved-phrase list for this preset." },
    { "24", "Previous phrase", "Load the previous saved phrase." },
    { "25", "Next phrase", "Load the next saved phrase." },
    { "26", "Favourite", "Mark the current phrase as a favourite." },
    { "27", "Favourites", "Browse your favourite phrases." },
    { "28", "The generate die", nullptr },
    { "29", "Swing", "Shuffle the off-beats for a looser, human feel." },
};

const char* const tourBondText = "Bonded Ostrels play one shared pattern, each only its own part. Start bond begins a new bond, named after this track, with this Ostrel leading it. Join bond lists the bonds that are running, how many Ostrels each has and which hosts they run in.";

const char* tourRowFor (const char* const (*rows)[3], size_t count, int itemId, const char** body)
{
    for (size_t i = 0; i < count; ++i)
        if (juce::String (rows[i][0]).getIntValue() == itemId)
        {
            *body = rows[i][2];
            return rows[i][1];
        }
    return nullptr;
}
} // namespace

//==============================================================================
std::vector<Gui::TutorialStep> OstrelEditor::toolbarTourSteps (bool top)
{
    std::vector<Gui::TutorialStep> steps;
    auto& bar = top ? topToolbar : bottomToolbar;
    const bool standalone = isStandalone();
    for (int i = 0; i < bar.getNumItems(); ++i)
    {
        const int id = bar.getItemId (i);
        auto* item = tourToolbarItem (bar, id);
        if (item == nullptr)
            continue;
        const char* body = nullptr;
        const char* title = nullptr;
        if (top)
        {
            title = tourRowFor (tourTopTitles, std::size (tourTopTitles), id, &body);
            if (id == 15)
            {
                Gui::appendTutorialStep (steps, item, "Tempo & sync",
                                         standalone ? "The tempo, and the clock: this app's own, or the bond's."
                                                    : "The tempo, and the clock source: the internal clock, Ableton Link, or the DAW.");
                if (standalone)
                    Gui::appendTutorialStep (steps, item, "Bond",
                                             juce::String ("The sync chip's menu holds the Bond row. ") + tourBondText);
                continue;
            }
            if (id == 26)
            {
                Gui::appendTutorialStep (steps, item, "Bond", juce::String ("The Bond chip's menu. ") + tourBondText);
                continue;
            }
        }
        else
        {
            if (id == 1)
            {
                juce::String heading, text;
                if (flagValue (views().showChord_) != 0)
                {
                    if (engine.chordTrainedAvailable())
                        heading = "Genre", text = "Which genre the trained chord generator draws from - Psy, House, Jazz and so on. Each has its own trained chord model. Switch the die to Algorithmic and this same button lists the chord styles instead.";
                    else
                        heading = "Chord style", text = "The style whose rules the algorithmic chord generator follows. Picking one preloads its character dials; flavours, the dials and the Abstract Impression live in the Generator panel, and the last item of this menu opens it.";
                }
                else if (flagValue (views().showRhythm_) != 0)
                {
                    if (engine.rhythmSourceIsTrained())
                        heading = "Training set", text = "Which trained drum style the generator draws from, such as 808. Switch the die to Algorithmic (style) and this same button lists the rhythm styles instead.";
                    else
                        heading = "Rhythm style", text = "The style whose rules the algorithmic rhythm generator plays - the same pick the Generator panel makes, where the flavour, the section and the dials are. The last item of this menu opens the panel.";
                }
                else if (engine.melodicSourceIsTrained())
                    heading = "Training set", text = "Which trained style the generator draws from. Switch the die to Algorithmic (style) and this same button lists the melodic styles instead.";
                else
                    heading = "Melodic style", text = "The bass grammar the algorithmic melodic generator plays - the same pick the Generator panel makes, where the flavour and the dials are. The last item of this menu opens the panel.";
                Gui::appendTutorialStep (steps, item, heading, text);
                continue;
            }
            title = tourRowFor (tourBottomTitles, std::size (tourBottomTitles), id, &body);
            if (id == 28)
                tourRowFor (tourBottomTitles, std::size (tourBottomTitles), 4, &body);
        }
        if (title != nullptr)
            Gui::appendTutorialStep (steps, item, title, body);
    }
    return steps;
}

//==============================================================================
OstrelEditor::TutorialPlan OstrelEditor::buildTutorialPlan()
{
    TutorialPlan plan;
    if (engine.stateBindings == nullptr)
        return plan;

    auto& values = views();
    auto& main = rightDock.mainPanel;
    auto& stepsPanel = main.laneChips.stepsPanel;
    auto& column = main.deviceControls;
    auto* editor = this;
    auto* steps = &stepsPanel;
    auto* settingsColumn = &column;

    // 1. What the end of the tour puts back.
    struct ViewSnapshot
    {
        bool showEditor = false, showDeviation = false;
        int showAutomation = 0, showRhythm = 0, showChord = 0, focusLane = -1, monoLane = -1;
        bool showMacros = false;
        int macroHeight = 130;
        bool deviceSection = false, ioSection = false, showKeyboard = false, showGenerator = false,
             showHistory = false, showClips = false, showManual = false;
        int shownAutomationLane = -1, rhythmVoice = 0, chordSelection = -1;
        juce::StringPairArray settings { true };
        bool hadSettings = false;
        juce::String dockLayout;
    } snapshot;
    snapshot.showEditor = flagValue (values.showEditor_) != 0;
    snapshot.showDeviation = flagValue (values.showDeviation_) != 0;
    snapshot.showAutomation = flagValue (values.showAutomation_);
    snapshot.showRhythm = flagValue (values.showRhythm_);
    snapshot.showChord = flagValue (values.showChord_);
    snapshot.focusLane = flagValue (values.focusLane_);
    snapshot.monoLane = flagValue (values.monoLane_);
    snapshot.showMacros = flagValue (values.showMacros_) != 0;
    snapshot.macroHeight = macroPanelHeight;
    snapshot.deviceSection = column.deviceSectionExpanded;
    snapshot.ioSection = column.ioSectionExpanded;
    snapshot.showKeyboard = flagValue (values.showKeyboard_) != 0;
    snapshot.showGenerator = flagValue (values.showAlgorithmicGenerator_) != 0;
    snapshot.showHistory = flagValue (values.showHistory_) != 0;
    snapshot.showClips = flagValue (values.showClips_) != 0;
    snapshot.showManual = flagValue (values.showManual_) != 0;
    snapshot.shownAutomationLane = flagValue (values.shownAutomationLane_);
    snapshot.rhythmVoice = flagValue (values.currentRhythmVoice_);
    snapshot.chordSelection = stepsPanel.chordPanel.selectedAnchor;
    snapshot.dockLayout = rightDock.dock.heightsToString();
    if (auto* file = settings())
    {
        snapshot.hadSettings = true;
        snapshot.settings = file->getAllProperties();
    }

    // 2. The toolbars' walks.
    auto topSteps = toolbarTourSteps (true);
    auto bottomSteps = toolbarTourSteps (false);

    // 3. Shared values of the steps' hooks.
    const juce::String livePrefix = "Live: ", demoPrefix = " Demo: ", undoneNote = " It is undone when the tour moves on.";
    auto melodicDemo = std::make_shared<TourDemo>();
    auto rhythmDemo = std::make_shared<TourDemo>();
    auto chordDemo = std::make_shared<TourDemo>();
    auto automationDemo = std::make_shared<TourDemo>();
    auto keptTake = std::make_shared<TourDemo>();
    auto keptTakeLabel = std::make_shared<juce::String>();
    auto filledSlotCount = std::make_shared<int>(0);

    // Shared operations.
    const auto melodicView = [editor, steps]
    {
        steps->setShowDeviation (false, false);
        steps->setShowAutomation (false, false);
        steps->setShowRhythm (false, false);
        steps->setShowChord (false, false);
        editor->refreshAllViews();
    };
    const auto editorPanelsOn = [editor]
    {
        if (flagValue (editor->views().showEditor_) == 0)
        {
            editor->views().showEditor_.setValue (1, nullptr);
            editor->refreshAllViews();
        }
    };
    const auto markDemo = [editor] (TourDemo& demo, bool wrote)
    {
        demo.shown = wrote;
        demo.serialAfter = wrote ? editor->engine.undoManager.transactionSerial.load() : -1;
    };
    // Takes back the step's own demonstration: only when it wrote one, nothing was named since,
    // and the newest transaction still carries the demonstration's name. What the tour showed
    // and took back is no step of the user's: redo never brings it back.
    const auto undoDemo = [editor] (std::shared_ptr<TourDemo> demo, juce::String name)
    {
        return [editor, demo, name]
        {
            auto& undo = editor->engine.undoManager;
            const bool ours = demo->shown && undo.transactionSerial.load() == demo->serialAfter;
            demo->shown = false;
            if (! ours)
                return;
            const auto newest = undo.getUndoDescription().upToFirstOccurrenceOf ("|", false, false);
            if (newest.startsWith (name))
            {
                editor->engine.undo();
                undo.withdrawUndone();
            }
        };
    };
    const auto rollMelodicDemoIfEmpty = [editor, markDemo] (TourDemo& demo)
    {
        demo.shown = false;
        auto& e = editor->engine;
        if (tourPatternChildren (e.state, "melodic") > 0)
            return;
        e.generateMelodic (e.trainingIndex, e.generatorSteps, "pattern", e.generatorTemperature);
        markDemo (demo, tourPatternChildren (e.state, "melodic") > 0);
    };
    const auto showMacroPanel = [editor]
    {
        auto& v = editor->views();
        if (flagValue (v.showEditor_) == 0)
            v.showEditor_.setValue (1, nullptr);
        v.showMacros_.setValue (1, nullptr);
        editor->refreshAllViews();
        const int live = editor->macroPanel.liveMacroSlots();
        int need = 0;
        if (live > 0)
            need = std::min (std::max (editor->macroPanel.getWidth(), 1) / std::max (live, 1), 100) + 22
                 + (flagValue (v.showEditor_) != 0 ? 32 : 0);
        if (editor->macroPanelHeight < need)
        {
            editor->macroPanelHeight = need;
            editor->refreshAllViews();
        }
    };
    const auto melodicTag = [melodicDemo] { return juce::String (melodicDemo->shown ? "DEMO" : "LIVE"); };
    // The deep melodic steps: the melodic view with the editor panels, and a roll when it is empty.
    const auto withMelodicDemo = [=] (Gui::TutorialStep& step)
    {
        step.onEnter = [melodicView, editorPanelsOn, rollMelodicDemoIfEmpty, melodicDemo]
        {
            melodicView();
            editorPanelsOn();
            rollMelodicDemoIfEmpty (*melodicDemo);
        };
        step.onLeave = undoDemo (melodicDemo, "melodic-generate");
        step.tag = melodicTag;
    };

    auto& top = topToolbar;
    auto& bottom = bottomToolbar;
    const auto itemOr = [] (juce::Toolbar& bar, std::initializer_list<int> ids) -> juce::Component*
    {
        for (int id : ids)
            if (auto* item = tourToolbarItem (bar, id))
                return item;
        return &bar;
    };
    const auto chapter = [&plan] (juce::Component* target, const char* id, const char* title, const juce::String& heading,
                                  const juce::String& body) -> Gui::TutorialStep&
    {
        Gui::TutorialStep step;
        step.target = target;
        step.chapterId = id;
        step.chapterTitle = title;
        step.title = heading;
        step.body = body;
        plan.steps.push_back (std::move (step));
        return plan.steps.back();
    };

    // 4. The chapter steps.
    {
        auto& step = chapter (&column, "output-routing", "Output Routing", "Where the sound comes from", {});
        step.onEnter = [melodicView, editorPanelsOn, settingsColumn]
        {
            melodicView();
            editorPanelsOn();
            bool changed = false;
            for (auto* section : { &settingsColumn->deviceSectionExpanded, &settingsColumn->ioSectionExpanded })
                if (! *section)
                    *section = changed = true;
            if (changed)
                settingsColumn->resized();
        };
        step.tag = [] { return juce::String ("LIVE"); };
        step.liveBody = [editor]
        {
            // The melodic row's route, as the flow strip tells it: only what plays the notes.
            juce::String middle;
            switch (Gui::FlowStrip::routeOf (editor->engine, Gui::FlowStrip::melodic).kind)
            {
                case Gui::SoundSituation::bondPlays:
                    middle = "Ostrel in your DAW plays these notes in the bond.";
                    break;
                case Gui::SoundSituation::demoSound:
                    middle = "The demo sound plays these notes. This app sends no MIDI.";
                    break;
                case Gui::SoundSituation::nothingPlays:
                    middle = "Nothing plays these notes here. Switch the demo on to hear them, or bond this app with Ostrel in your DAW.";
                    break;
                default:
                    middle = "Ostrel plays instruments and makes no sound of its own. Put a synth after it on this track: Ostrel sends the notes, the synth is the sound.";
                    break;
            }
            return middle + " Some steps of this tour put a demo on screen - marked DEMO, and undone as the tour moves on; everything marked LIVE is your own session. Press Explore to see where each part plugs into the world.";
        };
        step.subSteps = column.tutorialSteps();
    }
    {
        auto& step = chapter (itemOr (bottom, { 4, 28 }), "generating-phrases", "Generating Phrases", "Roll the die", {});
        step.onEnter = [melodicView, rollMelodicDemoIfEmpty, melodicDemo]
        {
            melodicView();
            rollMelodicDemoIfEmpty (*melodicDemo);
        };
        step.onLeave = undoDemo (melodicDemo, "melodic-generate");
        step.tag = melodicTag;
        step.liveBody = [editor, melodicDemo, livePrefix, demoPrefix, undoneNote]
        {
            juce::String text = "Roll it and Ostrel writes the part - a bassline, a beat or a chord progression, in the key, scale and style you picked. Roll until you like it; every roll is a fresh proposal, and none of them is final. Press Explore to meet the rest of the bottom toolbar. ";
            if (melodicDemo->shown)
                return text + livePrefix + "the melodic part was empty." + demoPrefix
                     + "the die was just rolled once for you, so the grid shows what a roll writes." + undoneNote;
            return text + livePrefix + "the melodic part on the grid is yours, "
                 + juce::String (tourPatternChildren (editor->engine.state, "melodic")) + " steps of it.";
        };
        step.subSteps = std::move (bottomSteps);
    }
    {
        auto& step = chapter (&stepsPanel, "deviation-lanes", "Deviation Lanes", "It keeps changing", {});
        withMelodicDemo (step);
        step.liveBody = [editor, melodicDemo, livePrefix, demoPrefix, undoneNote]
        {
            juce::String text = "Ostrel does not loop what it wrote. Every bar it can change the part a little - drop a step, push a note up an octave, add a slide - inside the style, so the loop never goes stale. How much is yours to set: the lanes riding above the grid each hold one kind of change and one amount. ";
            text << livePrefix
                 << (editor->transportPlaying()
                         ? "the transport is running, so this is your part changing as you watch - a lit LED under a step is a change landing there."
                         : "the transport is stopped, so nothing changes yet - press play and a lit LED under a step is a change landing there.");
            if (melodicDemo->shown)
                text << demoPrefix << "the melodic part was empty, so one roll is on the grid for this step." << undoneNote;
            return text + " Press Explore to meet the lanes.";
        };
        auto& subs = step.subSteps;
        if (flagValue (values.showChord_) != 0)
        {
            Gui::appendTutorialStep (subs, &stepsPanel.chordPanel, "The chord lane", "Each block is a chord and each column a step. Drag a block's edge to hold it longer, drop the chord you are playing onto it from the input chip, or let the dice write the whole progression and take it from there.");
            Gui::appendTutorialStep (subs, &stepsPanel.chordDeviationRows, "The chord lanes", "The same trick the other two sequencers pull, on harmony. Brightness, added 7ths, dropped 5ths, inversions, octave and retrig each ride their own generative lane above the blocks, so a four-chord loop keeps re-voicing itself instead of playing the same four chords at you.");
        }
        else if (flagValue (values.showRhythm_) != 0)
        {
            Gui::appendTutorialStep (subs, &stepsPanel.rhythmPanel, "The voice grid", "Each row is a drum voice, each column a step. Click to drop a hit, drag to paint a whole groove across the row. Go on, make a mess.");
            Gui::appendTutorialStep (subs, &stepsPanel.rhythmDeviationRows, "The deviation lanes", "Here is the good part. Every voice aspect - trigger, accent, ratchet, humanise - gets its OWN generative lane that keeps quietly re-shuffling the beat as it loops. It is why a Ostrel groove breathes instead of looping like a metronome with a grudge.");
        }
        else
        {
            Gui::appendTutorialStep (subs, &stepsPanel.melodicPanel, "The note grid", "Each row is a pitch, each column a step. Click to place a note, drag to paint a melody; ties and slides join notes together. Nothing is precious here - undo is right where you left it.");
            Gui::appendTutorialStep (subs, &stepsPanel.deviationLeds, "The deviation lanes", "This is Ostrel's beating heart. Every aspect - accent, slide, octave, ratchet, entropy, the A/B phrase - rides its OWN generative lane above the grid, shifting and evolving as the pattern loops. Eight bars in and it still surprises you. That is the whole trick: a short sequence that refuses to play the same way twice.");
        }
        Gui::appendTutorialStep (subs, &stepsPanel.scrollBar, "Pages", "A grid longer than one page shows a page at a time, the way a box does. This slider walks the pages: while playing it follows the playing page; grab it and you take over. The label beside it reads the pass - which cycle of the deviation lanes you are looking at. A page is 16 steps by default; the context menu here sets it to 32, 64 or 128, so a wide window can hold a whole phrase at once.");
    }
    {
        auto& step = chapter (itemOr (top, { 11 }), "top-toolbar", "Top Toolbar", "There is always a way back",
                              "Rolled over something you liked? Undo takes you back one roll, and the History panel (next) lists every step of this session and jumps to any of them. Rolling costs nothing. Press Explore to meet the rest of the top toolbar: presets, transport, tempo.");
        step.onEnter = melodicView;
        step.subSteps = std::move (topSteps);
    }
    {
        auto& history = rightDock.historyPanel;
        auto& step = chapter (&history, "", "", "Every step, listed",
                              "The History panel is the undo stack as a list: every roll, every edit, newest on top, where you are now marked. Click a row and the session jumps there - back to the take you liked, or forward again. Nothing you did is ever out of reach. Press Explore for the filter and the list.");
        step.onEnter = [editor, melodicView]
        {
            melodicView();
            editor->showSidepanel (editor->views().showHistory_, "history", nullptr, true);
        };
        step.subSteps = history.tutorialSteps();
    }
    {
        juce::Component* target = flowStrip.isVisible() ? static_cast<juce::Component*> (&flowStrip) : itemOr (top, { 17 });
        auto& step = chapter (target, "the-three-views", "The Three Views", "Three players, all playing",
                              "Melodic, rhythm and chord are three players inside one Ostrel, each writing its own part, all running at once. This switch picks who you are looking at, not who is playing - the other two carry on. The next two steps introduce them.");
        step.onEnter = melodicView;
    }
    {
        auto& step = chapter (&stepsPanel, "the-rhythm-sequencer", "The Rhythm Sequencer", "The rhythm player", {});
        step.onEnter = [editor, steps, editorPanelsOn, rhythmDemo, markDemo]
        {
            editorPanelsOn();
            steps->setShowDeviation (false, false);
            steps->setShowAutomation (false, false);
            steps->setShowRhythm (true, false);
            editor->refreshAllViews();

            rhythmDemo->shown = false;
            auto& e = editor->engine;
            if (tourRhythmHits (e.rhythmTree()) > 0)
                return;
            int length = RhythmTree::numSteps (e.rhythmTree());
            if (length < 2)
                length = 16;
            if (e.rhythmSourceIsTrained())
            {
                auto tree = e.state;
                e.generateRhythmTrained (tree, length, {}, e.generatorTemperature);
            }
            else
                e.generateRhythmGrammar ((std::uint64_t) tourSeed(), length, {});
            markDemo (*rhythmDemo, tourRhythmHits (e.rhythmTree()) > 0);
        };
        step.onLeave = undoDemo (rhythmDemo, "rhythm-generate");
        step.tag = [rhythmDemo] { return juce::String (rhythmDemo->shown ? "DEMO" : "LIVE"); };
        step.liveBody = [editor, rhythmDemo, livePrefix, demoPrefix, undoneNote]
        {
            juce::String text = "Drums. In the rhythm view the grid is a voice-per-row drum machine, and every voice aspect (trigger, accent, ratchet, humanise) gets its own lane of change, exactly like the melodic side. Press Explore to walk a single voice. ";
            if (rhythmDemo->shown)
                return text + livePrefix + "no rhythm voice had a hit." + demoPrefix + "the rhythm die was just rolled once, so the grid shows a beat." + undoneNote;
            return text + livePrefix + "the beat on the grid is yours, " + juce::String (tourRhythmHits (editor->engine.rhythmTree())) + " hits of it.";
        };
        step.subSteps = stepsPanel.rhythmPanel.tutorialSteps();
    }
    {
        auto& chordPanel = stepsPanel.chordPanel;
        auto* chords = &chordPanel;
        auto& step = chapter (&chordPanel, "the-chord-sequencer", "The Chord Sequencer", "The chord player", {});
        step.onEnter = [editor, steps, chords, editorPanelsOn, chordDemo, markDemo]
        {
            editorPanelsOn();
            steps->setShowDeviation (false, false);
            steps->setShowAutomation (false, false);
            steps->setShowChord (true, false);
            editor->refreshAllViews();

            chordDemo->shown = false;
            auto& e = editor->engine;
            if (tourPatternChildren (e.state, "chord") > 0)
                return;
            e.generateChordProgression (e.chordGenreIndex, tourSeed(), 8, -1);
            markDemo (*chordDemo, tourPatternChildren (e.state, "chord") > 0);
            if (chordDemo->shown)
                chords->selectBlockAt (-1);
        };
        step.onLeave = undoDemo (chordDemo, "chord-generate");
        step.tag = [chordDemo] { return juce::String (chordDemo->shown ? "DEMO" : "LIVE"); };
        step.liveBody = [editor, chordDemo, livePrefix, demoPrefix, undoneNote]
        {
            juce::String text = "In the chord view the grid is a chord timeline: blocks you drag, resize and draw, with a progression the die is happy to write for you. The wheel on the left is the key itself - every chord the scale offers, coloured by how much tension it carries. Click one and the block becomes that chord, voice-led so it never jumps registers. Do it while the transport runs and it writes the NEXT block, which is how you compose with the music playing instead of stopping to think. Click the wheel's middle and it flips to sketching: click degrees in order - one, six, four, five - and Ostrel writes the whole progression and voices it for you. Love a chord? Lock it from its context menu and every later throw keeps it, regenerating around it. What the die writes is shaped next door, in the Generator panel - part of the deep layer, later in this tour. Press Explore for the wheel and the blocks. ";
            const auto blocks = juce::String (tourPatternChildren (editor->engine.state, "chord"));
            if (chordDemo->shown)
                return text + livePrefix + "the chord player held no chords." + demoPrefix + "the die just wrote a progression of " + blocks
                     + " blocks so the timeline has something to show." + undoneNote;
            return text + livePrefix + "the chord player holds " + blocks + " blocks; what you see is yours.";
        };
        Gui::appendTutorialStep (step.subSteps, &chordPanel.wheel, "The chord wheel", "The key as a ring: every chord the scale offers, coloured by how much tension it carries. Click a degree and the selected block becomes that chord, voice-led from the block before it; while the transport runs it writes the NEXT block instead. Click the hub and the wheel flips to sketching: click degrees in order and the whole progression is written and voiced for you.");
        Gui::appendTutorialStep (step.subSteps, &chordPanel, "The blocks", "One block per chord: draw one on empty space, drag it to move, drag its edge to resize, and drop the input chord chip on it to replace it. A block's context menu locks it so every later throw keeps it and regenerates around it.");
    }
    {
        auto& laneParams = main.laneParams;
        auto& step = chapter (&laneParams, "patterns-and-banks", "Patterns and Banks", "Keep the takes", {});
        step.onEnter = [editor, melodicView, editorPanelsOn, keptTake, keptTakeLabel, filledSlotCount, markDemo]
        {
            melodicView();
            editorPanelsOn();
            keptTake->shown = false;
            keptTakeLabel->clear();
            auto& e = editor->engine;
            const auto variants = e.state.getChildWithName ("variants");
            const auto current = tourCurrentPatternLabel (e.state);
            int filled = 0;
            for (int i = 0; i < 128; ++i)
                filled += Service::VariantManager::slotHolds (variants, i) || ostrel::patternLabel (i) == current ? 1 : 0;
            *filledSlotCount = filled;

            const int first = std::max (ostrel::patternIndexForLabel (current), 0) / 16 * 16;
            const int end = std::min (first + 16, 128);
            for (int j = first; j < end; ++j)
            {
                const auto label = ostrel::patternLabel (j);
                if (label == current || Service::VariantManager::slotHolds (variants, j))
                    continue;
                if (e.variants == nullptr)
                    return;
                e.variants->copyVariant (current, label);
                *keptTakeLabel = label;
                markDemo (*keptTake, true);
                return;
            }
        };
        step.onLeave = undoDemo (keptTake, "variant-copy");
        step.tag = [keptTakeLabel] { return juce::String (keptTakeLabel->isNotEmpty() ? "DEMO" : "LIVE"); };
        step.liveBody = [editor, keptTakeLabel, filledSlotCount, livePrefix, demoPrefix, undoneNote]
        {
            juce::String text = "Like this one? Mark it a favourite in the bottom toolbar, or keep it in a pattern slot: eight banks of sixteen, A01 to H16, each a complete snapshot you can come back to from the toolbar or over MIDI. ";
            text << livePrefix << juce::String (*filledSlotCount) << " of 128 slots hold a pattern; you are on "
                 << tourCurrentPatternLabel (editor->engine.state) << ".";
            if (keptTakeLabel->isNotEmpty())
                text << demoPrefix << "this take was just kept in " << *keptTakeLabel << " - its marble lit." << undoneNote;
            return text + " Press Explore to see the pattern banks and the page LEDs.";
        };
        const int lane = juce::jlimit (0, 10, flagValue (values.focusLane_));
        auto& row = laneParams.laneRows[(size_t) lane];
        Gui::appendTutorialStep (step.subSteps, row.sliders[0].get(), "Threshold", "How eagerly this lane deviates. Low and it is constantly shaking things up; high and it stays rare and special.");
        Gui::appendTutorialStep (step.subSteps, row.sliders[1].get(), "Pulses", "How many hits the lane spreads across the steps, Euclidean-style - evenly, the way drummers actually do it.");
        Gui::appendTutorialStep (step.subSteps, row.sliders[2].get(), "Rotate", "Slide the whole lane around the loop, left or right, without changing what it plays.");
        Gui::appendTutorialStep (step.subSteps, &laneParams.pageLeds, "Pages", "One LED per page of the phrase, like a box's page LEDs: the lit one is the page you are looking at, the flashing one is playing. Click an LED to jump there - while playing that takes over from follow until the next start. A page is 16 steps by default; widen it on the pager under the grid and the block shrinks with it (32 steps a page leaves four LEDs).");
        Gui::appendTutorialStep (step.subSteps, &laneParams.variantsPanel, "Patterns", "Eight banks (A to H) of sixteen patterns, A01 to H16 - each an independent snapshot of the whole preset. The top row picks the bank to show; click a pattern to switch, or drag a marble onto another to copy. A switch while playing politely queues to the next pass.");
    }
    {
        auto& step = chapter (itemOr (bottom, { 16 }), "clips", "Clips", "The MIDI is yours", {});
        step.onEnter = melodicView;
        step.liveBody = []
        {
            return juce::String ("Everything Ostrel writes leaves as ordinary MIDI. The Clips panel holds each part as a clip - drag one straight into your track and it stays yours, with Ostrel gone from that track. Nothing is stored anywhere but on your machine.");
        };
    }
    {
        auto& step = chapter (&rightDock.clipsPanel, "clips", "Clips", "Take it with you: clips",
                              "The Clips panel renders every player to a MIDI clip, one row each, re-rendered as you edit. Drag a row into your DAW and the part lands on a track; Drag all takes them all at once; Save all writes the files. Import is the way back in: a MIDI file becomes a live phrase on the grid. Press Explore for the controls.");
        step.onEnter = [editor, melodicView]
        {
            melodicView();
            editor->showSidepanel (editor->views().showClips_, "clips", nullptr, true);
        };
        step.subSteps = rightDock.clipsPanel.tutorialSteps();
    }
    {
        auto& step = chapter (&stepsPanel, "the-melodic-sequencer", "The Melodic Sequencer", "Underneath, when you want it", {});
        withMelodicDemo (step);
        step.liveBody = [melodicDemo, livePrefix, demoPrefix, undoneNote]
        {
            juce::String text = "That is the whole loop: roll, listen, keep, send. Under it sits a sequencer as deep as the hardware - the deviation editor, per-step conditions, micro timing, ratchets, automation lanes, macros - and none of it is required. ";
            if (melodicDemo->shown)
                text << livePrefix << "the melodic part was empty." << demoPrefix
                     << "one roll on the grid, so the deep layer has a part to work on." << undoneNote << " ";
            return text + "Close the tour here if you have what you need; press Next and it walks the deep layer, panel by panel. Any step comes back later from the context menu of what it explains: Explain this.";
        };
    }
    {
        auto& step = chapter (&stepsPanel.deviationEditor, "editing-deviations", "Editing Deviations", "Shape one change, step by step",
                              "One lane of change, opened up: each bar is how likely that step is to change, the dashed line is the cut - steps above it change, steps below it stay. Drag either. Nothing here is permanent and there are no wrong answers; undo has every move.");
        step.onEnter = [editor, steps, editorPanelsOn]
        {
            editorPanelsOn();
            steps->setShowRhythm (false, false);
            steps->setShowChord (false, false);
            steps->setShowAutomation (false, false);
            if (flagValue (editor->views().focusLane_) < 0)
            {
                steps->setFocusLane (7, false);
                steps->setMonoLane (7, false);
            }
            steps->setShowDeviation (true, false);
            editor->refreshAllViews();
        };
    }
    {
        auto& step = chapter (&rightDock.generatorPanel, "the-algorithmic-generator", "The Algorithmic Generator", "What the die writes",
                              "The die has two brains. Trained learned from music. Algorithmic was told how a genre works - a style, written down as rules - and follows them. The switch at the top picks the brain for the sequencer you are looking at (the die's context menu is the same choice); the rest of the panel is the algorithmic brain's home and follows that sequencer: bass grammars and their dials here, and in the other two views the chord styles and the rhythm styles with an arrangement section. Pick a style, then a flavour; the dials bend the style's own rules and the part re-rolls from the same seed the moment you let go. In grey, the roll says what it just did; at the foot, the Abstract Impression draws what the style does. Both brains write the same six things on a step: note, octave, mute, accent, slide and its placement. Only the algorithmic one also writes the trig conditions, because probability and conditions are part of a style's phrase. Neither touches a deviation lane, an automation lane or a macro: each of those has its own die. Press Explore to walk it on all three sequencers.");
        using GeneratorView = Gui::AlgorithmicGeneratorPanel::View;
        // Shows the sequencer the generator step explains and opens the panel (not quietly, so
        // the layout may make room for it).
        const std::function<void (GeneratorView)> showGeneratorView = [editor, steps, editorPanelsOn] (GeneratorView view)
        {
            editorPanelsOn();
            steps->setShowDeviation (false, false);
            steps->setShowAutomation (false, false);
            if (view == GeneratorView::melodic)
            {
                steps->setShowRhythm (false, false);
                steps->setShowChord (false, false);
            }
            else if (view == GeneratorView::rhythm)
                steps->setShowRhythm (true, false);
            else if (view == GeneratorView::chord)
                steps->setShowChord (true, false);
            editor->showSidepanel (editor->views().showAlgorithmicGenerator_, "algorithmic-generator", nullptr, false);
            editor->rightDock.generatorPanel.syncFromEngine();
        };
        step.onEnter = [showGeneratorView] { showGeneratorView (GeneratorView::melodic); };
        step.subSteps = rightDock.generatorPanel.tutorialSteps (showGeneratorView);
    }
    {
        auto& step = chapter (&stepsPanel.automationPanel, "automation-lanes", "Automation Lanes", "Automation", {});
        step.onEnter = [editor, steps, editorPanelsOn, automationDemo, markDemo]
        {
            editorPanelsOn();
            steps->setShowRhythm (false, false);
            steps->setShowChord (false, false);
            steps->setShowDeviation (false, false);
            steps->setShowAutomation (true, false);
            editor->refreshAllViews();

            automationDemo->shown = false;
            auto& e = editor->engine;
            if (flagValue (editor->views().shownAutomationLane_) > 10)
                return;
            const int lane = e.assignAutomationLane (0);
            if (lane < 11)
                return;
            steps->setShownAutomationLane (lane, false);
            const juce::String laneId (e.passLaneNames.laneIds[(size_t) lane]);
            for (int s = 0; s < 16; ++s)
                ostrel::laneEdit::writeLaneStepValue (e.state, laneId, s, (float) (s + 1) * 100.0f * 0.0625f, &e.undoManager);
            if (auto* bindings = e.stateBindings.get())
                bindings->connectAutomationTarget_ (bindings->automationTargets_[(size_t) (lane - ostrel::firstAutomationLane)],
                                                    laneId);
            e.reflectPatternSetup();
            // Every one of the sixteen steps plays, so the whole curve is heard.
            for (int s = 0; s < 16; ++s)
                e.setLaneStepValue (s, lane, 1, false);
            for (int p = 0; p < 4; ++p)
                for (int s = 0; s < 16; ++s)
                    e.setAutomationStepValue (lane, p, s, 100, &e.undoManager);
            markDemo (*automationDemo, true);
            steps->resized();
        };
        step.onLeave = undoDemo (automationDemo, "automation-assign");
        step.tag = [automationDemo] { return juce::String (automationDemo->shown ? "DEMO" : "LIVE"); };
        step.liveBody = [editor, automationDemo, livePrefix, demoPrefix, undoneNote]
        {
            juce::String text = "Want the filter to open over eight bars, or the mod wheel to wander? Automation lanes draw CC, NRPN or plugin-parameter moves per step, one row of values per lane. ";
            if (automationDemo->shown)
                text << livePrefix << "this sequencer owned no automation lane." << demoPrefix
                     << "one was just assigned and a rising curve drawn in it, so you can see the shape." << undoneNote;
            else if (flagValue (editor->views().shownAutomationLane_) < 11)
                text << livePrefix << "this sequencer owns no automation lane and the pool has none free.";
            else
                text << livePrefix << "this sequencer owns an automation lane; the curve you see is yours.";
            return text + " Press Explore to meet the lane chips, the + and the rest.";
        };
        Gui::appendTutorialStep (step.subSteps, stepsPanel.automationChipStrip.get(), "The lane chips", "One chip per automation lane this sequencer owns - click a chip to show that lane. A chip's context menu disconnects that lane and frees it up again.");
        Gui::appendTutorialStep (step.subSteps, &stepsPanel.addLaneButton, "Add automation", "Hands this sequencer a free automation lane and shows it. When a plugin plays this sequencer, the lane starts out as a plugin parameter lane.");
        for (auto& help : stepsPanel.automationControls.helpTexts())
            step.subSteps.push_back (std::move (help));
        const int shown = flagValue (values.shownAutomationLane_);
        if (shown >= 11 && shown - 11 < stepsPanel.rangeStrip.getNumChildComponents())
            if (auto* control = stepsPanel.rangeStrip.getChildComponent (shown - 11); control != nullptr && control->isVisible())
                Gui::appendTutorialStep (step.subSteps, control, "Baseline and range", "The middle pointer is the baseline, the value this lane rests at. The two outer pointers set the lowest and highest values it sends: pull them together and the same values play closer together, without rolling the die again. The baseline always stays between them.");
    }
    {
        auto& step = chapter (&macroPanel, "macros", "Macros", "Play it: macros",
                              "One dial, many destinations. Drag a macro's handle onto any control and the dial sweeps it live - a filter opening, a build-up, more change and less - from a knob on your controller as much as from here. Press Explore to see a macro's dial, its target and its range.");
        step.onEnter = [melodicView, showMacroPanel]
        {
            melodicView();
            showMacroPanel();
        };
        for (size_t m = 0; m < macroPanel.knobs.size(); ++m)
        {
            if (! macroPanel.knobs[m].isVisible())
                continue;
            const auto targetId = Gui::macroTarget (engine, (int) m);
            juce::String name = "a parameter";
            for (auto* parameter : engine.processor.getParameters())
                if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
                    withId != nullptr && targetId.isNotEmpty() && withId->paramID.equalsIgnoreCase (targetId))
                    name = withId->getName (64);
            Gui::appendTutorialStep (step.subSteps, &macroPanel.knobs[m], "The macro knob",
                                     "Turn this to sweep " + name + " live. One knob can ride any parameter - ideal for a build-up or a filter sweep while you play.");
            Gui::appendTutorialStep (step.subSteps, &macroPanel.dragHandles[m], "Assign a target", "Drag this handle onto any control in the app to make the macro drive it. Drop it on a different control at any time to re-assign.");
            Gui::appendTutorialStep (step.subSteps, &macroPanel.ranges[m], "The range", "The two handles set how far the knob pushes the control it is assigned to, at each end. Narrow them for subtle moves, widen them for dramatic ones.");
            for (auto& sub : step.subSteps)
                if (sub.title != "The macro knob")
                    sub.onEnter = showMacroPanel;
            break;
        }
    }
    {
        auto& step = chapter (&keyboardPanel, "the-keyboard", "The Keyboard", "The keyboard",
                              "A playable keyboard, right here. Tap it to hear the instrument, or play a line into Ostrel: incoming notes transpose the part or reshape it as it plays.");
        step.onEnter = [editor, melodicView]
        {
            melodicView();
            if (flagValue (editor->views().showKeyboard_) == 0)
            {
                editor->views().showKeyboard_.setValue (1, nullptr);
                editor->refreshAllViews();
            }
        };
    }

    // 5. Start and finish.
    plan.onStart = editorPanelsOn;
    plan.onFinish = [editor, steps, settingsColumn, snapshot]
    {
        steps->setShowRhythm (snapshot.showRhythm != 0, false);
        steps->setShowChord (snapshot.showChord != 0, false);
        steps->setShowAutomation (snapshot.showAutomation != 0, false);
        steps->setShowDeviation (snapshot.showDeviation, false);
        steps->setFocusLane (snapshot.focusLane, false);
        steps->setMonoLane (snapshot.monoLane, false);

        auto& v = editor->views();
        const auto put = [] (ostrel::CachedInt& flag, bool value)
        {
            if ((flagValue (flag) != 0) != value)
                flag.setValue (value ? 1 : 0, nullptr);
        };
        put (v.showEditor_, snapshot.showEditor);
        put (v.showMacros_, snapshot.showMacros);
        put (v.showKeyboard_, snapshot.showKeyboard);
        put (v.showAlgorithmicGenerator_, snapshot.showGenerator);
        put (v.showHistory_, snapshot.showHistory);
        put (v.showClips_, snapshot.showClips);
        put (v.showManual_, snapshot.showManual);
        editor->macroPanelHeight = snapshot.macroHeight;

        if (settingsColumn->deviceSectionExpanded != snapshot.deviceSection
            || settingsColumn->ioSectionExpanded != snapshot.ioSection)
        {
            settingsColumn->deviceSectionExpanded = snapshot.deviceSection;
            settingsColumn->ioSectionExpanded = snapshot.ioSection;
            settingsColumn->resized();
        }
        if (flagValue (v.shownAutomationLane_) != snapshot.shownAutomationLane)
            v.shownAutomationLane_.setValue (snapshot.shownAutomationLane, nullptr);
        if (flagValue (v.currentRhythmVoice_) != snapshot.rhythmVoice)
            v.currentRhythmVoice_.setValue (snapshot.rhythmVoice, nullptr);

        auto& chords = steps->chordPanel;
        if (snapshot.chordSelection < 0)
        {
            chords.selectedAnchor = -1;
            chords.repaint();
        }
        else
            chords.selectBlockAt (snapshot.chordSelection);

        // Only the keys the tour's own actions write are put back, and only where they differ:
        // a setting that another instance or the user changed elsewhere is left alone.
        if (auto* file = editor->settings(); file != nullptr && snapshot.hadSettings)
            editor->restoreTourSettings (*file, snapshot.settings);

        editor->refreshAllViews();
        // The side panels the tour opened are gone again; those left get back their heights.
        editor->rightDock.dock.applyHeights (snapshot.dockLayout);
    };
    return plan;
}

void OstrelEditor::restoreTourSettings (juce::PropertySet& file, const juce::StringPairArray& saved)
{
    const auto now = file.getAllProperties();
    for (const auto& key : now.getAllKeys())
        if (tourTouchesSettingsKey (key) && ! saved.containsKey (key))
            file.removeValue (key);
    for (const auto& key : saved.getAllKeys())
        if (tourTouchesSettingsKey (key) && (! now.containsKey (key) || now[key] != saved[key]))
            file.setValue (key, saved[key]);
}

//==============================================================================
juce::Point<int> OstrelEditor::tutorialGrowth()
{
    auto& main = rightDock.mainPanel;
    auto& stepsPanel = main.laneChips.stepsPanel;

    const int settingsColumn = ! main.deviceControls.isVisible() || main.deviceControls.getWidth() <= 0 ? 355 : 0;
    const bool onlyMain = rightDock.dock.getEntries().empty() || rightDock.sidePanelsHidden;
    const int sidePanels = onlyMain ? rightDock.sidePanelsWidthFor (rightDock.getWidth()) + 5 : 0;
    int grid = 0;
    if (stepsPanel.getWidth() > 0)
    {
        const int pageSteps = stepsPanel.getGrid().pageSize;
        const int pageWidth = pageSteps < 32 ? 240 : pageSteps < 64 ? 480 : pageSteps < 128 ? 960 : 1920;
        int needed = (int) std::ceil ((float) pageWidth + stepsPanel.labelColumnWidth());
        for (const auto* row : { main.laneChips.deviationChips.get(), main.laneChips.rhythmChips.get(),
                                 main.laneChips.chordChips.get() })
            if (row != nullptr)
                needed = std::max (needed, std::max (0, row->minimumWidth()));
        grid = needed - stepsPanel.getWidth();
    }
    const int w = settingsColumn + sidePanels <= 0 ? 0 : std::max (0, settingsColumn + sidePanels + grid + 8);

    const int live = macroPanel.liveMacroSlots();
    int wanted = live > 0 ? std::min (std::max (macroPanel.getWidth(), 1) / std::max (live, 1), 100) + 22
                                + (flagValue (views().showEditor_) != 0 ? 32 : 0)
                          : 0;
    wanted = std::max ({ wanted, macroPanelHeight, 1 });
    const int macroTerm = macroPanel.isVisible() && macroPanel.getHeight() > 0 ? std::max (0, wanted - macroPanel.getHeight())
                                                                                : wanted + 5;
    const int keyboard = ! keyboardPanel.isVisible() || keyboardPanel.getHeight() <= 0 ? 80 : 0;
    int gridHeight = 0;
    if (stepsPanel.getHeight() > 0)
    {
        const bool alone = flagValue (views().monoLane_) >= 0 && flagValue (views().showAspects_) != 2;
        gridHeight = (alone ? 211 : 361) - stepsPanel.getHeight();
    }
    const int h = macroTerm + keyboard == 0 ? 0 : std::max (0, macroTerm + keyboard + gridHeight + 8);
    return { w, h };
}

void OstrelEditor::launchTutorial (TutorialPlan plan, Gui::TutorialOverlay::Anchor anchor)
{
    // An anchor past the plan starts nothing, so nothing is run or grown that no tour's end
    // would put back.
    const int count = (int) plan.steps.size();
    if (count == 0 || anchor.step >= count)
        return;

    // A tour on screen ends first, so its owed leave hook and its restore both run.
    if (tutorialOverlay.showsTour())
        tutorialOverlay.finish();

    if (plan.onStart)
        plan.onStart();

    const auto kept = getBounds();
    const auto growth = tutorialGrowth();
    if (growth.x != 0 || growth.y != 0)
    {
        ++settleDepth;
        juce::Rectangle<int> wanted (kept.getX(), kept.getY(), std::max (0, kept.getWidth() + growth.x),
                                     std::max (0, kept.getHeight() + growth.y));
        if (auto* limits = getConstrainer())
            limits->checkBounds (wanted, kept, {}, false, false, growth.y != 0, growth.x != 0);
        setBounds (kept.withSize (wanted.getWidth(), wanted.getHeight()));
        --settleDepth;
    }

    tutorialOverlay.manualAddress = Gui::ManualPanel::manualAddress();
    tutorialOverlay.logLine = [] (const juce::String& line) { Utility::log ("%s", line.toRawUTF8()); };
    tutorialOverlay.refreshButtons();
    // The manual panel shows the chapter when it can; otherwise the link goes to the browser.
    tutorialOverlay.openManualAt = [weak = juce::Component::SafePointer<OstrelEditor> (this)] (const juce::String& heading)
    {
        return weak != nullptr && weak->rightDock.manualPanel.showHeading (heading);
    };
    tutorialOverlay.onFinished = [weak = juce::Component::SafePointer<OstrelEditor> (this), finish = std::move (plan.onFinish), kept]
    {
        if (finish)
            finish();
        if (weak == nullptr)
            return;
        ++weak->settleDepth;
        weak->setBounds (kept);
        --weak->settleDepth;
        weak->saveWindowSize();
    };

    if (anchor.step < 0)
        tutorialOverlay.start (std::move (plan.steps), { -1, -1 }, false);
    else
        tutorialOverlay.start (std::move (plan.steps), anchor, true);
}

void OstrelEditor::startTutorial()
{
    launchTutorial (buildTutorialPlan(), {});
}

Gui::TutorialOverlay::Anchor OstrelEditor::findAnchorFor (juce::Component* component, juce::Point<int> screenPoint,
                                                          const TutorialPlan& plan)
{
    const auto found = Gui::TutorialOverlay::findAnchor (plan.steps, component, screenPoint);
    if (found.step >= 0)
        return found;
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        for (int i = 0; i < (int) plan.steps.size(); ++i)
        {
            const auto& step = plan.steps[(size_t) i];
            auto* target = step.target.get();
            if (target == nullptr && step.findTarget)
                target = step.findTarget();
            if (target == c && c->isShowing())
                return { i, -1 };
        }
    return { 0, -1 };
}

void OstrelEditor::endTourBeforeSaving()
{
    // With the display server gone, putting the view back would resize the window, and the first
    // request on the dead connection ends the process before anything is saved. The window size
    // kept from before the tour is saved as it was; the state is saved with the tour's view.
    if (ostrel::platform::displayServerLost())
        return;
    if (tutorialOverlay.showsTour())
        tutorialOverlay.finish();
}

bool OstrelEditor::tourShowing() const
{
    return tutorialOverlay.showsTour();
}

bool OstrelEditor::hasTutorialStepFor (juce::Component* component, juce::Point<int>)
{
    if (tourShowing())
        return false;
    const auto plan = buildTutorialPlan();
    return component != nullptr && ! plan.steps.empty();
}

void OstrelEditor::explainComponent (juce::Component* component, juce::Point<int> screenPoint)
{
    if (tourShowing())
        return;
    auto plan = buildTutorialPlan();
    if (plan.steps.empty())
    {
        Utility::log ("%s", "Explain this: the tour has no steps");
        return;
    }
    const auto anchor = findAnchorFor (component, screenPoint, plan);
    launchTutorial (std::move (plan), anchor);
}
