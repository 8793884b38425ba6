// The sound status over the step grid: the situation of each part as the checks see it, the
// sentence the veil shows for it, the confirmation after a fixed route, dismissal, and the fixes
// a click on the sentence runs.

#include "EditorFixture.h"
#include "EditorRenders.h"

#include "Editor/EditorCommandIds.h"
#include "Gui/Bond/ReceivingVeil.h"
#include "ProcessorKinds.h"
#include "Service/State/MelodicEditing.h"
#include "Utility/SettingsKeys.h"

using namespace editortest;

namespace
{
/** A situation of a route kind, numbered as the veil's sentences read them, and a cause. */
Gui::SoundSituation situation (int kind, int cause)
{
    Gui::SoundSituation s;
    s.kind = (Gui::SoundSituation::Kind) kind;
    s.cause = cause;
    return s;
}

TEST (SoundStatusText, EachSituationReadsItsOwnSentence)
{
    auto named = [] (int kind, const char* plugin, const char* device)
    {
        auto s = situation (kind, 0);
        s.pluginName = plugin;
        s.deviceName = device;
        return s;
    };
    auto bond = [] (bool cast, bool nobody, int split)
    {
        auto s = situation (0, 4);
        s.sendsNothing = cast;
        s.nobodyPlays = nobody;
        s.deviceSplit = split;
        return s;
    };

    const struct
    {
        Gui::SoundSituation s;
        int part;
        const char* text;
        bool clickable;
    } cases[] = {
        { situation (0, 1), 0, "Ostrel follows your DAW's transport - press play there to hear it.", false },
        { situation (10, 1), 1, "Press play to hear it - the parts run with the transport.", false },
        { situation (0, 2), 0, "The melodic part is muted.", true },
        { situation (8, 2), 2, "The chord part is muted.", true },
        { situation (0, 3), 1, "The rhythm part has nothing written yet - throw the die.", false },
        { bond (true, true, 0), 1, "Nobody in the bond plays the rhythm part.", true },
        { bond (true, false, 0), 2, "This track is cast as no part of the bond, so none of its notes leave here.", true },
        { bond (false, false, 1), 0, "The melodic part has no step on device B, and this track only sends device B's channels.", true },
        { bond (false, false, 2), 0, "The melodic part has every step on device B, and this track only sends device A's channels.", true },
        // A device split only speaks for the melodic part.
        { bond (false, false, 1), 1, "The rhythm part has sent nothing for two bars - look at its mute lane.", true },
        { bond (false, false, 0), 0, "The melodic part has sent nothing for two bars - look at its mute lane.", true },
        { named (2, "Dexed", ""), 0, "The melodic part goes to Dexed, which is not loaded. Load it or pick another target.", true },
        { named (2, "", ""), 1, "The rhythm part goes to a plugin, which is not loaded. Load it or pick another target.", true },
        { named (4, "", "Volca"), 2, "The chord part goes to Volca, which has no MIDI port yet. Give it one in the rig.", true },
        { named (4, "", ""), 0, "The melodic part goes to a device, which has no MIDI port yet. Give it one in the rig.", true },
        { situation (7, 0), 0, "Nothing is receiving Ostrel's notes yet. Pick a MIDI output or add a plugin.", true },
        { situation (10, 0), 2,
          "Nothing plays these notes here. Switch the demo on to hear them, or bond this app with Ostrel in your DAW.", true },
        { situation (0, 0), 0, "", false },
        { situation (8, 0), 0, "", false },
    };

    for (const auto& c : cases)
    {
        const auto text = OstrelEditor::soundStatusText (c.s, c.part);
        EXPECT_EQ (text, juce::String (c.text)) << "kind " << (int) c.s.kind << " cause " << c.s.cause;
        EXPECT_EQ (OstrelEditor::soundStatusClickable (c.s, text), c.clickable) << c.text;
    }
}

struct SoundStatus : EditorTest
{
    OstrelEditor& openStill (bool onScreen = false)
    {
        open();
        editor->stopTimer();
        if (onScreen)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
            pumpAll();
        }
        return *editor;
    }

    Gui::ReceivingVeil& veil() { return *dynamic_cast<Gui::ReceivingVeil*> (editor->receivingVeil.get()); }

    void setParameter (const char* id, float value) { engine.setParameterValue (id, value); }

    /** A melodic pattern of one sounding step, so the part has something to play. */
    void writeMelodicStep()
    {
        auto pattern = ostrel::getOrCreateMelodicPattern (engine.state, nullptr);
        pattern.removeAllChildren (nullptr);
        juce::ValueTree step ("step");
        step.setProperty ("note", 60, nullptr);
        pattern.appendChild (step, nullptr);
    }

    /** The melodic part written, muted, after the transport ran: its sentence shows. */
    void showMutedMelodicPart()
    {
        openStill (true);
        writeMelodicStep();
        engine.playing.store (true);
        setParameter ("MELODIC:MUTE", 1.0f);
        editor->checkSoundStatus();
    }

    void clearMelodicSteps() { ostrel::getOrCreateMelodicPattern (engine.state, nullptr).removeAllChildren (nullptr); }

    /** What the audio thread publishes after a block: the audio ran and the transport moved. */
    void audioRan (int samples = 4410) { engine.publishedSampleCounter.fetch_add (samples); }

    /** One check of the melodic part after the audio ran in between. */
    int playedCheck()
    {
        audioRan();
        return editor->soundSituationOf (0).cause;
    }

    ~SoundStatus() override
    {
        engine.playing.store (false);
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();
    }
};

TEST_F (SoundStatus, ATransportNeverStartedIsStageOneAndAfterItRanAMutedPartIsStageTwo)
{
    openStill();
    writeMelodicStep();
    setParameter ("MELODIC:MUTE", 1.0f);
    for (int part = 0; part < 3; ++part)
        EXPECT_EQ (editor->soundSituationOf (part).cause, 1) << part;
    // A plug-in's notes go to the instrument after it.
    EXPECT_EQ (editor->soundSituationOf (0).kind, 0);

    engine.playing.store (true);
    EXPECT_EQ (editor->soundSituationOf (0).cause, 2);
    engine.playing.store (false);
    EXPECT_EQ (editor->soundSituationOf (0).cause, 2) << "a stopped transport is no problem once it ran";

    setParameter ("MELODIC:MUTE", 0.0f);
    clearMelodicSteps();
    EXPECT_EQ (editor->soundSituationOf (0).cause, 3);
    writeMelodicStep();
    EXPECT_EQ (editor->soundSituationOf (0).cause, 0);
}

TEST_F (SoundStatus, APlayingPartThatSendsNothingIsStageFourAfterTwoBarsOfChecks)
{
    // Two bars of 4/4 in tenths of a second: ceil (480 / tempo * 10), the tempo at least 20.
    const struct
    {
        double tempo;
        int limit;
    } cases[] = { { 120.0, 40 }, { 10.0, 240 }, { 20.0, 240 }, { 7000.0 / 60.0, 42 } };

    openStill();
    writeMelodicStep();
    setParameter ("MELODIC:MUTE", 0.0f);
    engine.playing.store (true);

    for (const auto& c : cases)
    {
        engine.currentTempo.store (c.tempo);
        // A note sent resets the count: the next checks start from silence.
        engine.melodicNoteCount.fetch_add (1);
        EXPECT_EQ (playedCheck(), 0);
        for (int check = 1; check <= c.limit; ++check)
            ASSERT_EQ (playedCheck(), 0) << "tempo " << c.tempo << " check " << check;
        EXPECT_EQ (playedCheck(), 4) << "tempo " << c.tempo << ": check " << c.limit + 1;
        EXPECT_EQ (playedCheck(), 4);
    }

    // A stopped transport counts nothing.
    engine.playing.store (false);
    EXPECT_EQ (editor->soundSituationOf (0).cause, 0);
}

TEST_F (SoundStatus, ATransportThatSaysItPlaysWhileNoAudioRunsPlaysNoBar)
{
    // The app without an audio device: its transport is started, but no block is ever played.
    openStill (true);
    writeMelodicStep();
    setParameter ("MELODIC:MUTE", 0.0f);
    engine.currentTempo.store (120.0); // two bars: 40 checks
    engine.playing.store (true);
    auto& v = veil();
    for (int check = 0; check < 400; ++check)
    {
        editor->checkSoundStatus();
        ASSERT_FALSE (v.caption.contains ("sent nothing")) << "check " << check;
    }
    EXPECT_EQ (editor->soundSituationOf (0).cause, 0);

    // Once the audio runs, two bars of silence are counted from the first played check, and the
    // sentence shows.
    for (int check = 1; check <= 40; ++check)
    {
        audioRan();
        editor->checkSoundStatus();
        ASSERT_FALSE (v.caption.contains ("sent nothing")) << "played check " << check;
    }
    audioRan();
    editor->checkSoundStatus();
    EXPECT_TRUE (v.isVisible());
    EXPECT_EQ (v.caption, "The melodic part has sent nothing for two bars - look at its mute lane.");

    // The audio stops again: nothing is said of the part, and the count starts over.
    editor->checkSoundStatus();
    EXPECT_FALSE (v.isVisible());
    EXPECT_EQ (playedCheck(), 0);
}

TEST_F (SoundStatus, MutingShowsTheSentenceAndUnmutingHidesItWithoutAConfirmation)
{
    showMutedMelodicPart();
    auto& v = veil();
    ASSERT_TRUE (v.isVisible());
    EXPECT_EQ (v.caption, "The melodic part is muted.");
    EXPECT_EQ (v.getTooltip(), "Sound status\nOpen the panel that fixes it");
    EXPECT_EQ (v.getProperties()["ostrelHolds"].toString(), "The melodic part is muted.");
    auto& steps = editor->rightDock.mainPanel.laneChips.stepsPanel;
    EXPECT_EQ (v.getBounds(), editor->getLocalArea (&steps, steps.getLocalBounds().withTrimmedLeft ((int) steps.labelColumnWidth())));

    // The dim step climbs one per check to 26 and stays.
    for (int i = 0; i < 40; ++i)
        editor->checkSoundStatus();
    EXPECT_EQ (v.age, 26);

    setParameter ("MELODIC:MUTE", 0.0f);
    editor->checkSoundStatus();
    EXPECT_FALSE (v.isVisible());
    EXPECT_EQ (v.countdown, 0);
    EXPECT_TRUE (v.caption.isEmpty());
}

TEST_F (SoundStatus, AtTheSmallestSizeTheCaptionStaysInsideTheWindow)
{
    showMutedMelodicPart();
    // The smallest window the editor allows; its panels may then be wider than the window.
    editor->setSize (342, 332);
    editor->checkSoundStatus();
    auto& v = veil();
    ASSERT_TRUE (v.isVisible());
    const auto window = editor->getLocalBounds();
    EXPECT_TRUE (window.contains (v.getBounds())) << v.getBounds().toString();
    const auto pill = v.labelBounds() + v.getPosition();
    EXPECT_FALSE (pill.isEmpty());
    EXPECT_TRUE (window.contains (pill)) << pill.toString();
    writeRender (*editor, "sound-veil-smallest");
}

TEST_F (SoundStatus, TheSilenceSentenceReadsWholeAndLeavesTheChordBlocksClear)
{
    openStill (true);
    auto& steps = editor->rightDock.mainPanel.laneChips.stepsPanel;
    steps.setShowChord (true, false);
    editor->refreshAllViews();
    engine.generateChordProgression (engine.chordGenreIndex, 424242, 16, 0);
    setParameter ("CHORD:MUTE", 0.0f);
    engine.currentTempo.store (120.0);
    engine.playing.store (true);
    engine.chordViewShown = true; // what the editor's tick reads from the view
    pumpAll();
    auto& v = veil();

    for (const auto& size : { juce::Point<int> (1140, 660), juce::Point<int> (342, 332) })
    {
        SCOPED_TRACE (size.toString());
        editor->setSize (size.x, size.y);
        pumpAll();
        for (int check = 0; check < 42; ++check)
        {
            audioRan();
            editor->checkSoundStatus();
        }
        ASSERT_TRUE (v.isVisible());
        ASSERT_EQ (v.caption, "The chord part has sent nothing for two bars - look at its mute lane.");
        writeRender (*editor, "sound-veil-chord-" + juce::String (size.x));

        // Inside the window, below the strip of chord blocks, and tall enough for every line
        // the caption wraps onto.
        const auto pill = editor->getLocalArea (&v, v.labelBounds());
        EXPECT_TRUE (editor->getLocalBounds().contains (pill)) << pill.toString();
        const auto lane = steps.chordPanel.laneGeometry();
        const auto strip = editor->getLocalArea (steps.chordPanel.getParentComponent(),
                                                 juce::Rectangle<float> (lane.left, lane.top, 1.0f, lane.stripHeight))
                               .getSmallestIntegerContainer();
        EXPECT_GE (pill.getY(), strip.getBottom()) << "pill " << pill.toString() << ", blocks " << strip.toString();
        const float textRoom = (float) (pill.getWidth() - 2 * Gui::ReceivingVeil::textInset);
        juce::AttributedString text;
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (v.caption, juce::Font (Gui::ReceivingVeil::fontHeight).boldened());
        juce::TextLayout layout;
        layout.createLayout (text, textRoom);
        EXPECT_LE (layout.getHeight(), (float) pill.getHeight()) << "every line of the caption lies inside the pill";
    }
    engine.chordViewShown = false;
}

TEST_F (SoundStatus, AClickOnAMutedPartUnmutesItAsOneNamedStep)
{
    openStill();
    setParameter ("MELODIC:MUTE", 1.0f);
    engine.undoManager.sealPendingTransaction();
    editor->fixSoundSituation (situation (0, 2));
    EXPECT_FLOAT_EQ (engine.apvts.getRawParameterValue ("MELODIC:MUTE")->load(), 0.0f);
    EXPECT_EQ (newestTransaction().first, "melodic-unmute");
}

TEST_F (SoundStatus, AClickOnSilenceForTwoBarsShowsTheLanesOnce)
{
    openStill();
    views().showDeviation_.setValue (0, nullptr);
    editor->fixSoundSituation (situation (0, 4));
    EXPECT_EQ (value (views().showDeviation_), 1);
    editor->fixSoundSituation (situation (0, 4));
    EXPECT_EQ (value (views().showDeviation_), 1) << "a second click must not hide them again";
}

TEST_F (SoundStatus, AClickOnADismissableTextHidesItUntilAnotherSituationCame)
{
    openStill (true);
    engine.playing.store (true);
    editor->checkSoundStatus();
    engine.rhythmViewShown = true;
    // A rhythm part with no trig anywhere.
    auto rhythm = engine.rhythmTree();
    for (auto voice : rhythm)
        for (auto pattern : voice)
            for (auto step : pattern)
                step.removeProperty ("trig", nullptr);
    editor->checkSoundStatus();
    auto& v = veil();
    ASSERT_TRUE (v.isVisible());
    ASSERT_EQ (v.caption, "The rhythm part has nothing written yet - throw the die.");
    EXPECT_EQ (v.getTooltip(), "");
    EXPECT_FALSE (v.getProperties().contains ("ostrelHolds"));

    const auto box = v.labelBounds();
    v.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), box.getCentre().toFloat(),
                                   juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &v, &v,
                                   juce::Time::getCurrentTime(), box.getCentre().toFloat(), juce::Time::getCurrentTime(), 1,
                                   false));
    EXPECT_FALSE (v.isVisible());
    for (int i = 0; i < 5; ++i)
        editor->checkSoundStatus();
    EXPECT_FALSE (v.isVisible()) << "the dismissed situation lasts";

    // The rhythm part muted: another situation comes between, then the empty part shows again.
    setParameter ("RHYTHM:MUTE", 1.0f);
    editor->checkSoundStatus();
    EXPECT_EQ (v.caption, "The rhythm part is muted.");
    setParameter ("RHYTHM:MUTE", 0.0f);
    editor->checkSoundStatus();
    EXPECT_TRUE (v.isVisible());
    EXPECT_EQ (v.caption, "The rhythm part has nothing written yet - throw the die.");
    engine.rhythmViewShown = false;
}

struct SoundStatusStandalone : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = processorkinds::makeStandaloneProcessor();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<OstrelEditor> editor;

    SoundStatusStandalone()
    {
        engine.state.removeProperty ("virgin", nullptr);
        engine.globalSettings.getUserSettings()->setValue (ostrel::settings::showTutorial.name, true);
        editor = std::make_unique<OstrelEditor> (engine);
        editor->stopTimer();
        editor->addToDesktop (0);
        editor->setVisible (true);
        guitest::pumpAll();
    }

    ~SoundStatusStandalone() override
    {
        engine.playing.store (false);
        editor->removeFromDesktop();
        editor.reset();
        guitest::pumpAll();
    }

    Gui::ReceivingVeil& veil() { return *dynamic_cast<Gui::ReceivingVeil*> (editor->receivingVeil.get()); }
};

TEST_F (SoundStatusStandalone, AFixedRouteIsConfirmedForSixtyChecksAndASwitchOfViewEndsIt)
{
    // A melodic part with a sounding step, not muted, and a transport that ran once: only the
    // route is left to say anything about.
    auto pattern = ostrel::getOrCreateMelodicPattern (engine.state, nullptr);
    pattern.removeAllChildren (nullptr);
    pattern.appendChild (juce::ValueTree ("step"), nullptr);
    engine.setParameterValue ("MELODIC:MUTE", 0.0f);
    engine.demoSoundOn.store (false);
    engine.playing.store (true);
    EXPECT_EQ (editor->soundSituationOf (1).kind, Gui::SoundSituation::nothingPlays);
    engine.playing.store (false);

    editor->checkSoundStatus();
    auto& v = veil();
    ASSERT_TRUE (v.isVisible());
    EXPECT_EQ (v.caption,
               "Nothing plays these notes here. Switch the demo on to hear them, or bond this app with Ostrel in your DAW.");

    // The check that finds the route fixed starts the count at 60 and counts itself; the
    // sixtieth check of the confirmation hides it.
    engine.demoSoundOn.store (true);
    editor->checkSoundStatus();
    EXPECT_EQ (v.countdown, 59);
    EXPECT_EQ (v.caption, "The melodic part is receiving.");
    EXPECT_EQ (v.getTooltip(), "");
    for (int check = 2; check <= 59; ++check)
    {
        editor->checkSoundStatus();
        ASSERT_TRUE (v.isVisible()) << "check " << check;
        ASSERT_EQ (v.caption, "The melodic part is receiving.");
    }
    editor->checkSoundStatus();
    EXPECT_FALSE (v.isVisible());
    EXPECT_TRUE (v.caption.isEmpty());

    // Again, and this time the chord view comes while the confirmation counts.
    engine.demoSoundOn.store (false);
    editor->checkSoundStatus();
    engine.demoSoundOn.store (true);
    editor->checkSoundStatus();
    ASSERT_EQ (v.countdown, 59);
    // The chord part has a step and is heard, so nothing else is to be said about it.
    engine.state.getOrCreateChildWithName ("chord", nullptr).getOrCreateChildWithName ("pattern", nullptr)
        .appendChild (juce::ValueTree ("step"), nullptr);
    engine.setParameterValue ("CHORD:MUTE", 0.0f);
    engine.chordViewShown = true;
    editor->checkSoundStatus();
    EXPECT_FALSE (v.isVisible());
    EXPECT_EQ (v.countdown, 0);
    engine.chordViewShown = false;
}

TEST_F (SoundStatusStandalone, ARoutingFixOpensTheSettingsColumnOnceAndItsTwoSections)
{
    auto& views = *engine.stateBindings;
    auto& column = editor->rightDock.mainPanel.deviceControls;
    views.showEditor_.setValue (0, nullptr);
    column.deviceSectionExpanded = false;
    column.ioSectionExpanded = false;

    editor->fixSoundSituation (situation (10, 0));
    EXPECT_EQ (ostrel::loadCached (views.showEditor_), 1);
    EXPECT_TRUE (column.deviceSectionExpanded);
    EXPECT_TRUE (column.ioSectionExpanded);

    // Stages 1 and 3 offer nothing to fix.
    views.showEditor_.setValue (0, nullptr);
    editor->fixSoundSituation (situation (10, 1));
    editor->fixSoundSituation (situation (10, 3));
    EXPECT_EQ (ostrel::loadCached (views.showEditor_), 0);
}
} // namespace

TEST_F (SoundStatus, WhileTheTourRunsTheVeilIsHiddenAndNoSituationIsAsked)
{
    showMutedMelodicPart();
    auto& v = veil();
    ASSERT_TRUE (v.isVisible());

    int asked = 0;
    auto provider = v.situationOf;
    v.situationOf = [&asked, provider] (int part)
    {
        ++asked;
        return provider (part);
    };
    editor->startTutorial();
    ASSERT_TRUE (editor->tourShowing());
    editor->checkSoundStatus();
    EXPECT_FALSE (v.isVisible());
    EXPECT_EQ (asked, 0);
    EXPECT_TRUE (v.noticeKey.isEmpty());
    EXPECT_EQ (v.age, 0);

    // The tour over, the next check asks again and shows the same sentence.
    editor->tutorialOverlay.setVisible (false);
    editor->checkSoundStatus();
    EXPECT_EQ (asked, 1);
    EXPECT_TRUE (v.isVisible());
    EXPECT_EQ (v.caption, "The melodic part is muted.");
    setParameter ("MELODIC:MUTE", 0.0f);
}
