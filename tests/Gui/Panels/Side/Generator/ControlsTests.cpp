// The generator panel's controls in the real editor: the source switch, the section menu, a refused
// flavour, and the save and delete dialogs of user styles with the style each leaves chosen.

#include "Editor/EditorFixture.h"
#include "Gui/Panels/Side/GeneratorPanel.h"
#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"
#include "Gui/Toolbars/Bottom/GeneratorSliderItems.h"
#include "LogCapture.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/Style/StyleLoader.h"
#include "UniqueTempFolder.h"

#include <algorithm>
#include <cstdlib>

namespace
{
struct GeneratorControlsTest : editortest::EditorTest
{
    Gui::AlgorithmicGeneratorPanel& panel() { return editor->rightDock.generatorPanel; }

    void showPart (bool chord, bool rhythm)
    {
        engine.chordViewShown = chord;
        engine.rhythmViewShown = rhythm;
        // The editor keeps the engine's view flags in step with the state, so the state says it too.
        engine.state.setProperty ("showChord", (chord) ? 1 : 0, nullptr);
        engine.state.setProperty ("showRhythm", (rhythm) ? 1 : 0, nullptr);
    }

    float source (const char* id)
    {
        auto* parameter = engine.apvts.getParameter (id);
        return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : -1.0f;
    }

    struct MenuLine
    {
        int id;
        juce::String text;
        bool ticked;
        bool operator== (const MenuLine& other) const
        {
            return id == other.id && text == other.text && ticked == other.ticked;
        }
    };

    /** The menu's items in order; a separator reads as id 0 with no text. */
    static std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuLine> lines;
        juce::PopupMenu::MenuItemIterator items (menu);
        while (items.next())
        {
            const auto& item = items.getItem();
            lines.push_back ({ item.itemID, item.isSeparator ? juce::String() : item.text, item.isTicked });
        }
        return lines;
    }

    static juce::AlertWindow* openAlert()
    {
        auto& modals = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modals.getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modals.getModalComponent (i)))
                return alert;
        return nullptr;
    }

    static void dismissAlerts()
    {
        while (auto* alert = openAlert())
        {
            alert->exitModalState (0);
            editortest::pumpAll();
        }
    }

    void TearDown() override
    {
        dismissAlerts();
        // The user styles written here go again, so the next test starts from the factory styles.
        if (engine.styleLoader != nullptr)
            for (const auto& file : engine.styleLoader->getUserFolder().findChildFiles (juce::File::findFiles, true, "*"))
                file.deleteFile();
        editortest::EditorTest::TearDown();
    }
};
} // namespace

TEST_F (GeneratorControlsTest, TheSourceSwitchWritesOnlyTheShownPartAndRedrawsEvenWhenUnchanged)
{
    open();
    for (auto* id : { "CHORD:SOURCE", "RHYTHM:SOURCE", "MELODIC:SOURCE" })
        engine.setParameterValue (id, 0.0f);
    showPart (true, false);
    auto& p = panel();
    p.tick();
    engine.viewsChanged.store (0);

    p.trainedSourceButton.onClick();
    EXPECT_EQ (source ("CHORD:SOURCE"), 1.0f);
    EXPECT_EQ (source ("RHYTHM:SOURCE"), 0.0f);
    EXPECT_EQ (source ("MELODIC:SOURCE"), 0.0f);
    EXPECT_EQ (engine.viewsChanged.load(), 1);
    EXPECT_TRUE (p.trainedSourceButton.getToggleState());
    EXPECT_FALSE (p.algorithmicSourceButton.getToggleState());

    // A second click changes no value, yet the switch is drawn again from the engine.
    p.trainedSourceButton.setToggleState (false, juce::dontSendNotification);
    p.trainedSourceButton.onClick();
    EXPECT_TRUE (p.trainedSourceButton.getToggleState());

    showPart (false, true);
    p.algorithmicSourceButton.onClick();
    EXPECT_EQ (source ("RHYTHM:SOURCE"), 0.0f);
    EXPECT_EQ (source ("CHORD:SOURCE"), 1.0f);
    EXPECT_TRUE (p.algorithmicSourceButton.getToggleState());
}

TEST_F (GeneratorControlsTest, TheSectionMenuListsTheFormWithItsHomeAndAutoLast)
{
    open();
    showPart (false, true);
    engine.pickRhythmStyle ("dub-techno");
    ASSERT_EQ (engine.rhythmStyleId(), "dub-techno");
    auto& p = panel();

    // The form's states in their order, the longest dwell marked home, then a separator and "Auto".
    const auto menuFor = [&] (const juce::String& section)
    {
        engine.state.setProperty ("rhythmSection", section, nullptr);
        const auto picker = p.buildSectionMenu();
        EXPECT_TRUE (picker.opens);
        EXPECT_EQ (picker.items, juce::StringArray ({ "intro", "groove", "breakdown" }));
        return linesOf (picker.menu);
    };
    using Lines = std::vector<MenuLine>;
    EXPECT_EQ (menuFor ("auto"), (Lines { { 2, "Intro", false }, { 3, "Groove (home)", false },
                                          { 4, "Breakdown", false }, { 0, "", false }, { 1, "Auto", true } }));
    EXPECT_EQ (menuFor ("AUTO"), menuFor ("auto")) << "auto is told apart without regard to case";
    EXPECT_EQ (menuFor ("breakdown"), (Lines { { 2, "Intro", false }, { 3, "Groove (home)", false },
                                               { 4, "Breakdown", true }, { 0, "", false }, { 1, "Auto", false } }));
    // A section the form does not know ticks the home state.
    EXPECT_EQ (menuFor ("bridge"), (Lines { { 2, "Intro", false }, { 3, "Groove (home)", true },
                                            { 4, "Breakdown", false }, { 0, "", false }, { 1, "Auto", false } }));

    // A chord style has no form: no menu opens.
    showPart (true, false);
    EXPECT_FALSE (p.buildSectionMenu().opens);

    // A position beyond the captured list removes the section, as one named step.
    showPart (false, true);
    engine.state.setProperty ("rhythmSection", "groove", nullptr);
    const auto regenerations = engine.regenerationCount.load();
    p.sectionChosen (1, 9, { "intro", "groove", "breakdown" });
    EXPECT_FALSE (engine.state.hasProperty ("rhythmSection"));
    EXPECT_EQ (newestTransaction(), named ("rhythm-section", ""));
    EXPECT_GT (engine.regenerationCount.load(), regenerations);
}

TEST_F (GeneratorControlsTest, ARefusedFlavourIsLoggedAndWritesNothingYetTheRollHappens)
{
    open();
    showPart (false, true);
    engine.pickRhythmStyle ("dub-techno");
    engine.state.setProperty ("rhythmFlavour", "deep", nullptr);
    const auto regenerations = engine.regenerationCount.load();
    {
        logcapture::LogCapture capture;
        panel().flavourChosen (1, 2, { "acid" });
        const auto& lines = logcapture::logLines();
        EXPECT_NE (std::find (lines.begin(), lines.end(), "setRhythmFlavour: style 'dub-techno' has no flavour 'acid'"),
                   lines.end());
    }
    EXPECT_EQ (engine.state["rhythmFlavour"].toString(), "deep");
    EXPECT_GT (engine.regenerationCount.load(), regenerations);
}

TEST_F (GeneratorControlsTest, TheSaveDialogNamesItsKindAndOffersTheStyleNameMine)
{
    open();
    showPart (false, true);
    engine.pickRhythmStyle ("dub-techno");
    auto& loader = *engine.styleLoader;
    ASSERT_TRUE (loader.setFlavour ("dub-techno", {}).wasOk());

    const auto dialog = [&]
    {
        panel().saveAsUserStyle();
        auto* alert = openAlert();
        EXPECT_NE (alert, nullptr);
        std::pair<juce::String, juce::String> shown;
        if (alert != nullptr)
        {
            shown.first = alert->getName();
            if (auto* name = alert->getTextEditor ("name"))
                shown.second = name->getText();
        }
        dismissAlerts();
        return shown;
    };
    EXPECT_EQ (dialog(), std::make_pair (juce::String ("Save as user patch"), juce::String ("Dub Techno (mine)")));

    // A chosen flavour makes it a style even with the rules unchanged.
    ASSERT_TRUE (loader.setFlavour ("dub-techno", "deep").wasOk());
    EXPECT_EQ (dialog(), std::make_pair (juce::String ("Save as user style"), juce::String ("Dub Techno Deep (mine)")));
    loader.setFlavour ("dub-techno", {});
}

TEST_F (GeneratorControlsTest, DeletingAUserStyleFallsBackToItsBaseAndKeepsOtherChoices)
{
    open();
    showPart (false, true);
    auto& p = panel();
    engine.pickRhythmStyle ("house");

    // The delete icon asks nothing for a factory style.
    p.deleteUserStyle();
    EXPECT_EQ (openAlert(), nullptr);

    ASSERT_TRUE (p.saveUserStyleNamed (1, "Night House", "user patch").isEmpty());
    const auto mine = engine.rhythmStyleId();
    ASSERT_NE (mine, "house");
    p.deleteUserStyle();
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete user patch");
    dismissAlerts();
    EXPECT_EQ (engine.rhythmStyleId(), mine) << "cancel deletes nothing";

    // Deleting one that is not chosen leaves the choice alone but still tells the views.
    engine.pickRhythmStyle ("trap");
    engine.viewsChanged.store (0);
    EXPECT_TRUE (p.deleteUserStyleWithId (1, mine).isEmpty());
    EXPECT_EQ (engine.rhythmStyleId(), "trap");
    EXPECT_EQ (engine.viewsChanged.load(), 1);

    // Deleting the chosen one goes back to the style it was based on.
    ASSERT_TRUE (p.saveUserStyleNamed (1, "Night Trap", "user patch").isEmpty());
    const auto second = engine.rhythmStyleId();
    EXPECT_TRUE (p.deleteUserStyleWithId (1, second).isEmpty());
    EXPECT_EQ (engine.rhythmStyleId(), "trap");

    // A factory style is the library's to refuse; the choice stays.
    EXPECT_TRUE (p.deleteUserStyleWithId (1, "trap").isNotEmpty());
    EXPECT_EQ (engine.rhythmStyleId(), "trap");
    EXPECT_EQ (p.deleteUserStyleWithId (1, "no-such-style"), "unknown style 'no-such-style'");
}

TEST_F (GeneratorControlsTest, DeletingAChordRowBeforeTheChosenOneKeepsThatGenre)
{
    open();
    showPart (true, false);
    auto& p = panel();
    engine.setChordGenre (0);
    ASSERT_TRUE (p.saveUserStyleNamed (0, "First Mine", "user patch").isEmpty());
    const auto first = engine.styleLoader->chordGenre (engine.chordGenreIndex).id;
    ASSERT_TRUE (p.saveUserStyleNamed (0, "Second Mine", "user patch").isEmpty());
    const auto second = engine.styleLoader->chordGenre (engine.chordGenreIndex).id;
    ASSERT_NE (first, second);
    const auto chosenBefore = engine.chordGenreIndex;

    EXPECT_TRUE (p.deleteUserStyleWithId (0, first).isEmpty());
    EXPECT_EQ (engine.chordGenreIndex, chosenBefore - 1);
    EXPECT_EQ (engine.styleLoader->chordGenre (engine.chordGenreIndex).id, second);

    // Deleting the chosen row falls back to the genre of its trained model, here the first.
    EXPECT_TRUE (p.deleteUserStyleWithId (0, second).isEmpty());
    EXPECT_EQ (engine.chordGenreIndex, 0);
}

TEST_F (GeneratorControlsTest, WithTheTrainedChordModelOnlyGenresWithAModelFileAreListedUnderTheirOwnIds)
{
    open();
    showPart (true, false);
    const auto resources = testfolders::uniqueTempFolder ("ostrel-models-");
    ASSERT_TRUE (resources.createDirectory());
    // Models 0 and 2 only; a folder in the place of model 1 does not count as its file.
    ASSERT_TRUE (resources.getChildFile ("Chord-Psy.bin").replaceWithText ("x"));
    ASSERT_TRUE (resources.getChildFile ("Chord-Psybient.bin").createDirectory());
    ASSERT_TRUE (resources.getChildFile ("Chord-Pop.bin").replaceWithText ("x"));
    const auto previous = juce::SystemStats::getEnvironmentVariable ("OSTREL_RESOURCES_DIR", {});
    ::setenv ("OSTREL_RESOURCES_DIR", resources.getFullPathName().toRawUTF8(), 1);
    engine.setChordGenre (0);
    engine.setParameterValue ("CHORD:SOURCE", 1.0f);
    ASSERT_TRUE (engine.chordTrainedAvailable());

    std::vector<int> ids;
    for (const auto& line : linesOf (panel().buildStyleMenu().menu))
        ids.push_back (line.id);
    EXPECT_EQ (ids, (std::vector<int> { 1, 3 }));

    ::setenv ("OSTREL_RESOURCES_DIR", previous.toRawUTF8(), 1);
    engine.setParameterValue ("CHORD:SOURCE", 0.0f);
    resources.deleteRecursively();
}

TEST_F (GeneratorControlsTest, RollingTheGatesOfThreeLanesInUseIsOneNamedStep)
{
    open();
    for (auto lane : { 2, 5, 9 })
    {
        auto tree = ostrel::laneEdit::findAutomationLane (engine.state, "automat" + juce::String (lane));
        ASSERT_TRUE (tree.isValid()) << lane;
        tree.setProperty ("sequencer", 0, nullptr);
    }
    editor->openAlgorithmicGeneratorPanel();
    editortest::pumpAll();
    auto& p = panel();
    p.refreshDeviationBody();
    ASSERT_TRUE (p.automationInUse);
    EXPECT_TRUE (p.gateDieButton.isVisible());

    engine.undoManager.beginNewTransaction();
    p.gateDieButton.onClick();
    EXPECT_EQ (newestTransaction().first, "automation-generate-gates");
}

TEST_F (GeneratorControlsTest, ThePanelTemperatureMovesTheToolbarsOrElseTheEngines)
{
    open();
    editor->openAlgorithmicGeneratorPanel();
    editortest::pumpAll();
    auto* item = dynamic_cast<Gui::TemperatureToolbarSlider*> (editor->bottomToolbarFactory.temperatureSlider);
    ASSERT_NE (item, nullptr);
    panel().temperatureSlider.setValue (3.3, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (item->slider.getValue(), 3.3);
    EXPECT_FLOAT_EQ (engine.generatorTemperature, 3.3f);

    // A panel outside any editor reaches the engine alone.
    Gui::AlgorithmicGeneratorPanel lone (engine);
    lone.temperatureSlider.setValue (2.2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine.generatorTemperature, 2.2f);
    EXPECT_DOUBLE_EQ (item->slider.getValue(), 3.3);
}

TEST_F (GeneratorControlsTest, UserStylesStandUnderOneHeaderBeforeTheFirstOfThem)
{
    open();
    showPart (false, true);
    auto& p = panel();
    engine.pickRhythmStyle ("house");
    ASSERT_TRUE (p.saveUserStyleNamed (1, "Night House", "user patch").isEmpty());
    engine.pickRhythmStyle ("trap");
    ASSERT_TRUE (p.saveUserStyleNamed (1, "Night Trap", "user patch").isEmpty());

    const auto picker = p.buildStyleMenu();
    std::vector<juce::String> texts;
    int headers = 0, headerAt = -1, firstUser = -1;
    juce::PopupMenu::MenuItemIterator items (picker.menu);
    while (items.next())
    {
        const auto& item = items.getItem();
        if (item.isSectionHeader)
        {
            ++headers;
            headerAt = (int) texts.size();
            EXPECT_EQ (item.text, "User styles and patches");
        }
        if (item.itemID > 0 && firstUser < 0 && item.text.startsWith ("Night"))
            firstUser = (int) texts.size();
        texts.push_back (item.text);
    }
    EXPECT_EQ (headers, 1);
    EXPECT_EQ (headerAt, firstUser - 1) << "the header stands right before the first user style";
    // The dials alone changed, the rules are the base's: each is a user patch.
    for (auto* name : { "Night House (User Patch)", "Night Trap (User Patch)" })
        EXPECT_NE (std::find (texts.begin(), texts.end(), juce::String (name)), texts.end()) << name;
}

TEST_F (GeneratorControlsTest, ResetAndReloadForgetThePictureAndTellTheViews)
{
    open();
    showPart (false, true);
    engine.pickRhythmStyle ("dub-techno");
    auto& p = panel();
    p.tick();
    auto& view = p.fingerprintView;
    const auto dirty = [&]
    {
        view.cookedKey = "cooked";
        view.pendingKey = "pending";
        view.settleTicks = 5;
        p.storySignature = "signature";
        engine.viewsChanged.store (0);
    };

    dirty();
    p.resetButton.onClick();
    EXPECT_EQ (engine.viewsChanged.load(), 1);
    EXPECT_EQ (view.cookedKey, "");
    EXPECT_EQ (view.pendingKey, "");
    EXPECT_EQ (view.settleTicks, 0);
    EXPECT_EQ (p.storySignature, "");

    dirty();
    {
        logcapture::LogCapture capture;
        p.reloadButton.onClick();
        const auto& lines = logcapture::logLines();
        EXPECT_TRUE (std::any_of (lines.begin(), lines.end(), [] (const std::string& line)
                                  { return line.rfind ("AlgorithmicGeneratorPanel: ", 0) == 0; }));
    }
    EXPECT_EQ (engine.viewsChanged.load(), 1);
    EXPECT_EQ (view.cookedKey, "");
    EXPECT_EQ (view.pendingKey, "");
    EXPECT_EQ (view.settleTicks, 0);

    // In the chord view the reset leaves the panel's caches as they are.
    showPart (true, false);
    p.tick();
    dirty();
    p.resetButton.onClick();
    EXPECT_EQ (engine.viewsChanged.load(), 1);
    EXPECT_EQ (view.cookedKey, "cooked");
    EXPECT_EQ (p.storySignature, "signature");
}

TEST_F (GeneratorControlsTest, TourAnchorsFollowTheirControls)
{
    open();
    editor->openAlgorithmicGeneratorPanel();
    editortest::pumpAll();
    auto& p = panel();
    const auto steps = p.tutorialSteps ({});
    ASSERT_GE (steps.size(), 3u);
    ASSERT_FALSE (p.trainedSourceButton.getBounds().isEmpty());
    ASSERT_FALSE (p.reloadButton.getBounds().isEmpty());

    // The source switch: both halves together, nothing while its button is hidden.
    EXPECT_EQ (steps[0].area(), p.trainedSourceButton.getBounds().getUnion (p.algorithmicSourceButton.getBounds()));
    p.algorithmicSourceButton.setVisible (false);
    EXPECT_TRUE (steps[0].area().isEmpty());
    p.algorithmicSourceButton.setVisible (true);

    // The action icons: from the reload icon to the save icon, shown or not.
    EXPECT_EQ (steps[2].area(), p.reloadButton.getBounds().getUnion (p.saveStyleButton.getBounds()));
    p.saveStyleButton.setVisible (false);
    EXPECT_EQ (steps[2].area(), p.reloadButton.getBounds().getUnion (p.saveStyleButton.getBounds()));
    p.saveStyleButton.setVisible (true);
}
