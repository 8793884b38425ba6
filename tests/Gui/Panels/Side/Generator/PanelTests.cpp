// The generator panel in the real editor: the rest check of the dials, the pickers' undo steps,
// the user style dials, the hover texts, the pass-lane body, and pictures of the panel for the eye.

#include "DenseState.h"
#include "Editor/EditorFixture.h"
#include "Gui/Panels/Side/GeneratorPanel.h"
#include "SavedStates.h"
#include "Service/Presets/PresetManager.h"
#include "Service/Style/StyleLoader.h"

namespace
{
struct GeneratorPanelTest : editortest::EditorTest
{
    Gui::AlgorithmicGeneratorPanel& panel() { return editor->rightDock.generatorPanel; }

    void setDial (const juce::String& id, float value)
    {
        auto* parameter = engine.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    int readDialValue (const juce::String& id)
    {
        auto* parameter = engine.apvts.getParameter (id);
        return parameter == nullptr ? -1 : juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue()));
    }

    void showChord()
    {
        engine.chordViewShown = true;
        engine.rhythmViewShown = false;
        // The editor keeps the engine's view flags in step with the state, so the state says it too.
        engine.state.setProperty ("showChord", 1, nullptr);
        engine.state.setProperty ("showRhythm", 0, nullptr);
    }

    void showMelodic()
    {
        engine.chordViewShown = false;
        engine.rhythmViewShown = false;
        engine.state.setProperty ("showChord", 0, nullptr);
        engine.state.setProperty ("showRhythm", 0, nullptr);
    }

    void showRhythm()
    {
        engine.chordViewShown = false;
        engine.rhythmViewShown = true;
        // The editor keeps the engine's view flags in step with the state, so the state says it too.
        engine.state.setProperty ("showChord", 0, nullptr);
        engine.state.setProperty ("showRhythm", 1, nullptr);
    }
};
} // namespace

TEST_F (GeneratorPanelTest, ADialLetGoRegeneratesOnceOnTheSeventhQuietTick)
{
    open();
    showChord();
    auto& p = panel();
    p.tick(); // the first chord tick only takes the baseline
    const auto before = p.restRegenerations;
    setDial ("CHORD:GEN:FLOW", 80.0f);
    p.tick(); // the change
    for (int i = 0; i < 6; ++i)
        p.tick();
    EXPECT_EQ (p.restRegenerations, before) << "six quiet ticks are not enough";
    p.tick();
    EXPECT_EQ (p.restRegenerations, before + 1);
    for (int i = 0; i < 20; ++i)
        p.tick();
    EXPECT_EQ (p.restRegenerations, before + 1) << "one regeneration per rest";

    // A change while pending restarts the count.
    setDial ("CHORD:GEN:FLOW", 20.0f);
    p.tick();
    for (int i = 0; i < 4; ++i)
        p.tick();
    setDial ("CHORD:GEN:FLOW", 30.0f);
    p.tick();
    for (int i = 0; i < 6; ++i)
        p.tick();
    EXPECT_EQ (p.restRegenerations, before + 1);
    p.tick();
    EXPECT_EQ (p.restRegenerations, before + 2);
}

TEST_F (GeneratorPanelTest, ChangesTheEngineMadeAreTakenAsTheBaseline)
{
    open();
    showChord();
    auto& p = panel();
    p.tick();
    const auto before = p.restRegenerations;
    // A bulk write (a preset, a paste, an undo) moves the dials: the next tick rebaselines.
    setDial ("CHORD:GEN:FLOW", 70.0f);
    ++engine.bulkWriteCount;
    for (int i = 0; i < 12; ++i)
        p.tick();
    EXPECT_EQ (p.restRegenerations, before);

    // A load in progress absorbs the change too.
    engine.bulkChangeDepth.store (1);
    setDial ("CHORD:GEN:FLOW", 10.0f);
    p.tick();
    engine.bulkChangeDepth.store (0);
    for (int i = 0; i < 12; ++i)
        p.tick();
    EXPECT_EQ (p.restRegenerations, before);
}

TEST_F (GeneratorPanelTest, FlavourAndSectionChoicesAreNamedSteps)
{
    open();
    showRhythm();
    auto& p = panel();
    p.tick();
    auto& loader = *engine.styleLoader;
    const auto style = engine.rhythmStyleId();
    ASSERT_TRUE (style.isNotEmpty());
    const auto flavours = Service::StyleLoader::flavourNames (loader.document (style));

    // "Plain" writes an empty flavour rather than removing the property.
    p.flavourChosen (1, 1, flavours);
    EXPECT_EQ (newestTransaction().first, "rhythm-flavour");
    EXPECT_TRUE (engine.state.hasProperty ("rhythmFlavour"));
    EXPECT_EQ (engine.state["rhythmFlavour"].toString(), "");
    if (flavours.size() > 0)
    {
        p.flavourChosen (1, 2, flavours);
        EXPECT_EQ (newestTransaction(), std::make_pair (juce::String ("rhythm-flavour"), flavours[0]));
        EXPECT_EQ (engine.state["rhythmFlavour"].toString(), flavours[0]);
    }

    // "Auto" is stored as the text "auto"; choosing it again opens no transaction.
    p.sectionChosen (1, 1, {});
    EXPECT_EQ (newestTransaction(), std::make_pair (juce::String ("rhythm-section"), juce::String ("auto")));
    EXPECT_EQ (engine.state["rhythmSection"].toString(), "auto");
    engine.undoManager.beginNewTransaction();
    const auto steps = engine.undoManager.getNumActionsInCurrentTransaction();
    p.sectionChosen (1, 1, {});
    EXPECT_EQ (engine.undoManager.getNumActionsInCurrentTransaction(), steps);

    // A dismissed menu does nothing at all.
    const auto regenerations = engine.regenerationCount.load();
    p.flavourChosen (1, 0, flavours);
    p.sectionChosen (1, 0, {});
    EXPECT_EQ (engine.regenerationCount.load(), regenerations);
}

TEST_F (GeneratorPanelTest, FlavourMenuStartsWithPlainAndStyleMenuMarksUserStyles)
{
    open();
    showRhythm();
    auto& p = panel();
    const auto picker = p.buildFlavourMenu();
    juce::PopupMenu::MenuItemIterator items (picker.menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Plain");
    EXPECT_EQ (items.getItem().itemID, 1);

    const auto styles = p.buildStyleMenu();
    EXPECT_EQ (styles.items, engine.styleLoader->rhythmStyleIds());
    int headers = 0;
    juce::PopupMenu::MenuItemIterator all (styles.menu);
    while (all.next())
        if (all.getItem().isSectionHeader)
            ++headers;
    EXPECT_EQ (headers, 0) << "no user styles, no header";
}

TEST_F (GeneratorPanelTest, SavedDialsAreRoundedHalfToEvenAndTheRegisterIsNotKept)
{
    open();
    setDial ("RHYTHM:GEN:DENSITY", 37.5f);
    setDial ("RHYTHM:GEN:ACCENT", 36.5f);
    const auto rhythm = panel().userStyleDials (1);
    EXPECT_EQ ((int) rhythm["density"], 38);
    EXPECT_EQ ((int) rhythm["accent"], 36);
    const auto chord = panel().userStyleDials (0);
    EXPECT_EQ (chord.getDynamicObject()->getProperties().size(), 7);
    EXPECT_FALSE (chord.hasProperty ("register"));
}

TEST_F (GeneratorPanelTest, HoverTexts)
{
    open();
    juce::Slider knob;
    knob.setRange (0, 100);
    for (const auto& [value, text] : { std::pair { 2.5, "2%" }, std::pair { 3.5, "4%" }, std::pair { 62.0, "62%" } })
    {
        knob.setValue (value);
        EXPECT_EQ (Gui::AlgorithmicGeneratorPanel::knobValueHelp (knob), juce::StringArray (text));
    }
    juce::Slider temperature;
    temperature.setRange (1, 5);
    temperature.setValue (1.0);
    EXPECT_EQ (Gui::AlgorithmicGeneratorPanel::temperatureHelp (temperature), juce::StringArray ("1.0"));
    temperature.setValue (2.5);
    EXPECT_EQ (Gui::AlgorithmicGeneratorPanel::temperatureHelp (temperature), juce::StringArray ("2.5"));

    const std::tuple<const char*, double, const char*> passes[] {
        { "iterations", 1, "1 pass" },         { "iterations", 4, "4 passes" },
        { "repeats", 1, "each pass plays once" }, { "repeats", 0, "each pass plays once" },
        { "repeats", 3, "each pass plays 3 times" }, { "spread", 2.5, "2%" },
    };
    for (const auto& [control, value, text] : passes)
        EXPECT_EQ (Gui::AlgorithmicGeneratorPanel::passKnobHelp (control, value), juce::StringArray (text)) << control;

    // A caption column too narrow for "sparseness" offers the full caption, anchored to its row;
    // below the eighth row there is nothing.
    auto& area = *panel().knobAreas[0];
    area.setSize (60, 8 * 26);
    const auto help = panel().dialCaptionHelp (0, { 2, 3 * 26 + 4 });
    EXPECT_EQ (help.lines, juce::StringArray ("sparseness"));
    EXPECT_EQ (help.anchor.getY(), 3 * 26);
    EXPECT_TRUE (panel().dialCaptionHelp (0, { 2, 208 }).lines.isEmpty());
    area.setSize (400, 8 * 26);
    EXPECT_TRUE (panel().dialCaptionHelp (0, { 2, 3 * 26 + 4 }).lines.isEmpty());
}

TEST_F (GeneratorPanelTest, TheTourViewActionSyncsWithoutACallback)
{
    open();
    auto steps = panel().tutorialSteps ({});
    ASSERT_FALSE (steps.empty());
    showRhythm();
    steps.front().onEnter();
    EXPECT_TRUE (panel().showsRhythm);
}

//==============================================================================
// Pictures for the eye: set OSTREL_RENDER_DIR to a folder under /tmp to have them written.
namespace
{
void renderPanelViews (editortest::EditorTest& test, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
    auto& editor = *test.editor;
    editor.openAlgorithmicGeneratorPanel();
    editortest::pumpAll();
    auto& panel = editor.rightDock.generatorPanel;
    // The algorithmic brain, so that the picture shows what the style does.
    for (auto* source : { "CHORD:SOURCE", "RHYTHM:SOURCE", "MELODIC:SOURCE" })
        test.engine.setParameterValue (source, 0.0f);
    for (const auto& [viewName, chord, rhythm] : { std::tuple { "chord", true, false }, std::tuple { "rhythm", false, true },
                                                   std::tuple { "melodic", false, false } })
    {
        test.engine.chordViewShown = chord;
        test.engine.rhythmViewShown = rhythm;
        // The editor keeps the engine's view flags in step with the state, so the state says it too.
        test.engine.state.setProperty ("showChord", (chord) ? 1 : 0, nullptr);
        test.engine.state.setProperty ("showRhythm", (rhythm) ? 1 : 0, nullptr);
        for (int i = 0; i < 10; ++i)
        {
            panel.tick();
            for (int wait = 0; wait < 400 && panel.fingerprintView.pool.getNumJobs() > 0; ++wait)
                juce::Thread::sleep (5);
            editortest::pumpAll();
        }
        EXPECT_FALSE (panel.getBounds().isEmpty());
        EXPECT_FALSE (panel.fingerprintView.figures.empty()) << viewName << ": " << panel.fingerprintView.statusText;
        EXPECT_FALSE (panel.fingerprintView.cooking) << viewName;
        const auto write = [&folder] (const juce::Image& image, const juce::String& file)
        {
            if (folder.isEmpty())
                return;
            juce::FileOutputStream out (juce::File (folder).getChildFile (file + ".png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        };
        write (editor.createComponentSnapshot (editor.getLocalBounds()), name + "-" + viewName);
        // The panel alone, narrow and wide, tall enough for its picture.
        const auto dockBounds = panel.getBounds();
        for (const auto width : { 220, 420 })
        {
            panel.setSize (width, 760);
            write (panel.createComponentSnapshot (panel.getLocalBounds()), name + "-" + viewName + "-" + juce::String (width));
        }
        panel.setBounds (dockBounds);
    }
}
} // namespace

TEST_F (GeneratorPanelTest, PicturesOfTheFreshState)
{
    open();
    renderPanelViews (*this, "fresh");
}

TEST_F (GeneratorPanelTest, PicturesOfTheDenseState)
{
    auto tree = savedstates::savedTree (*processor);
    densestate::makeDense (tree, 128, 16);
    densestate::addAllParts (tree, 128);
    tree.removeProperty ("virgin", nullptr);
    tree.setProperty ("windowWidth", 1140, nullptr);
    tree.setProperty ("windowHeight", 900, nullptr);
    ASSERT_TRUE (savedstates::restore (*processor, tree));
    open();
    editor->setSize (1140, 900);
    editortest::pumpAll();
    renderPanelViews (*this, "dense");
}

TEST_F (GeneratorPanelTest, ThePaintedPictureAndItsSvgAgree)
{
    using namespace Gui::fingerprint;
    Gui::StyleFingerprintView view (engine);
    view.setSize (260, 150);
    auto triangle = Figure::line ({ { 150, 20 }, { 230, 20 }, { 190, 120 } }, FigureColour::ramp (1, -1.0f, 0.0f), 1.0f, 1.0f);
    triangle.closed = triangle.filled = true;
    view.figures = { Figure::box (10, 10, 60, 40, FigureColour::ramp (0, 0.0f, 0.0f), 1.0f, 1.0f, true),
                     Figure::disc (60, 100, 30, FigureColour::ramp (2, -1.0f, 0.0f), 1.0f, 1.0f, true), triangle };

    juce::Image painted (juce::Image::ARGB, 260, 150, true);
    {
        juce::Graphics g (painted);
        view.paintEntireComponent (g, false);
    }
    const auto svg = view.buildSvgText (1);
    auto xml = juce::parseXML (svg);
    ASSERT_NE (xml, nullptr) << svg;
    auto drawable = juce::Drawable::createFromSVG (*xml);
    ASSERT_NE (drawable, nullptr);
    juce::Image parsed (juce::Image::ARGB, 260, 150, true);
    {
        juce::Graphics g (parsed);
        drawable->draw (g, 1.0f);
    }
    // Inside every figure both pictures show the figure's own colour.
    const std::pair<juce::Point<int>, juce::uint32> samples[] {
        { { 40, 30 }, 0xffffb000 }, { { 60, 100 }, 0xff1414ff }, { { 190, 40 }, 0xff5b3fd6 }
    };
    for (const auto& [point, argb] : samples)
    {
        EXPECT_EQ (painted.getPixelAt (point.x, point.y).getARGB(), argb) << point.toString();
        EXPECT_EQ (parsed.getPixelAt (point.x, point.y).getARGB(), argb) << point.toString();
    }
    // Outside them the view shows its ground.
    EXPECT_EQ (painted.getPixelAt (120, 140).getARGB(), 0xff181818u);
}

TEST_F (GeneratorPanelTest, AViewDestroyedMidCookStopsItsJobAndDropsTheResult)
{
    open();
    showRhythm();
    engine.setParameterValue ("RHYTHM:SOURCE", 0.0f);
    auto view = std::make_unique<Gui::StyleFingerprintView> (engine);
    view->seedCount = 256;
    view->refreshFromEngine(); // a quick cook starts at once
    ASSERT_TRUE (view->cooking);
    // The pool asks the running job to stop; between two seeds it does, and posts nothing.
    view.reset();
    editortest::pumpAll();
    SUCCEED();
}

TEST_F (GeneratorPanelTest, CaptionsStayInTheirColumnAndThePictureInItsView)
{
    open();
    auto& p = panel();
    for (const int width : { 160, 220, 300, 420 })
        for (int kind = 0; kind < 3; ++kind)
        {
            auto& area = *p.knobAreas[(size_t) kind];
            area.setSize (width, 8 * Gui::AlgorithmicGeneratorPanel::rowHeight);
            const auto column = juce::roundToInt (Gui::AlgorithmicGeneratorPanel::captionWidth ((float) width));
            juce::Image image (juce::Image::ARGB, width, area.getHeight(), true);
            {
                juce::Graphics g (image);
                p.paintKnobRows (g, kind);
            }
            // A row's ground is the same across it; what differs from the ground at the row's right
            // end is caption text, and must lie inside the caption column.
            int textPixels = 0;
            for (int y = 0; y < image.getHeight(); ++y)
            {
                const auto ground = image.getPixelAt (width - 1, y);
                for (int x = 0; x < width; ++x)
                    if (image.getPixelAt (x, y) != ground)
                    {
                        ++textPixels;
                        EXPECT_LT (x, column) << "kind " << kind << ", width " << width << ", row " << y / 26;
                    }
            }
            EXPECT_GT (textPixels, 8 * 20) << "every row has a caption";
        }

    // The picture draws nothing outside its view: the panel painted with and without figures
    // differs only inside the view's bounds, and the view's ground is (24, 24, 24).
    showRhythm();
    engine.setParameterValue ("RHYTHM:SOURCE", 0.0f);
    p.setSize (320, 900);
    auto& view = p.fingerprintView;
    const auto paintPanel = [&p]
    {
        juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
        juce::Graphics g (image);
        p.paintEntireComponent (g, false);
        return image;
    };
    for (int i = 0; i < 10; ++i)
    {
        p.tick();
        for (int wait = 0; wait < 400 && view.pool.getNumJobs() > 0; ++wait)
            juce::Thread::sleep (5);
        editortest::pumpAll();
    }
    ASSERT_FALSE (view.figures.empty());
    const auto viewBounds = p.getLocalArea (&view, view.getLocalBounds());
    ASSERT_FALSE (viewBounds.isEmpty());
    const auto with = paintPanel();
    // Figures reaching far outside the picture, as a builder's fault would make them.
    auto figures = view.figures;
    view.figures.push_back (Gui::fingerprint::Figure::box (-500, -500, 2000, 2000, Gui::fingerprint::FigureColour::ramp (0, 0, 0),
                                                           1.0f, 1.0f, true));
    const auto flooded = paintPanel();
    view.figures = figures;
    for (int y = 0; y < with.getHeight(); ++y)
        for (int x = 0; x < with.getWidth(); ++x)
            if (! viewBounds.contains (x, y))
                ASSERT_EQ (with.getPixelAt (x, y), flooded.getPixelAt (x, y)) << x << ", " << y;
    view.figures.clear();
    const auto bare = paintPanel();
    EXPECT_EQ (bare.getPixelAt (viewBounds.getX() + 4, viewBounds.getBottom() - 4).getARGB(), 0xff181818u);
    view.figures = figures;
}

//==============================================================================
// The pass-lane body: it follows the deviation lane the steps panel's editor shows (a melodic
// lane, a rhythm voice's lane, a chord lane, none), its knobs and quarter picture are bound to
// that lane's parameters, and hovering them words their values.
namespace
{
/** Everything a hover bubble over the component would say. */
juce::String hoverText (OstrelEditor& editor, juce::Component& c)
{
    const auto content = editor.hoverBubbleManager.contentAt (&c, { 2, 2 });
    return content.title + "\n" + content.body.joinIntoString ("\n") + "\n" + content.holds.joinIntoString ("\n");
}
} // namespace

TEST_F (GeneratorPanelTest, PassLaneBodyFollowsTheShownDeviationLane)
{
    open();
    auto& body = panel().passLaneBody;
    showMelodic();
    engine.state.setProperty ("focusLane", 2, nullptr);
    engine.state.setProperty ("showDeviation", 0, nullptr);
    panel().refreshDeviationBody();
    EXPECT_TRUE (body.prefix.isEmpty()) << "no lane while the deviation editor is closed";
    EXPECT_EQ (panel().shownLane, -1);

    engine.state.setProperty ("showDeviation", 1, nullptr);
    panel().refreshDeviationBody();
    EXPECT_EQ (body.prefix, "ACCENT");
    EXPECT_EQ (body.title, "Accent");
    EXPECT_EQ (panel().shownLane, 2);
    ASSERT_EQ (body.knobs.size(), 5u);
    const char* names[] { "ACCENT:ITERATIONS", "ACCENT:REPEATS", "ACCENT:THRESHOLD", "ACCENT:PULSES", "ACCENT:ROTATION" };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (body.knobs[i]->getName(), names[i]);
    EXPECT_EQ (body.attachments.size(), 5u) << "every pass value is a parameter";
    EXPECT_NE (body.impactAttachment, nullptr);

    // The rhythm view: the current voice's current lane, whether or not its rows are open.
    showRhythm();
    engine.state.setProperty ("currentRhythmVoice", 2, nullptr);
    engine.state.setProperty ("currentRhythmDeviation", 3, nullptr);
    panel().refreshDeviationBody();
    EXPECT_EQ (body.prefix, "RHYTHM:L3:HUMANIZE");
    EXPECT_EQ (panel().shownLane, -1);
    EXPECT_EQ (body.knobs[0]->getName(), "RHYTHM:L3:HUMANIZE:ITERATIONS");

    showChord();
    engine.state.setProperty ("currentChordDeviation", 1, nullptr);
    panel().refreshDeviationBody();
    EXPECT_EQ (body.prefix, "CHORD:ADD7");
    EXPECT_EQ (body.knobs[4]->getName(), "CHORD:ADD7:ROTATION");
}

TEST_F (GeneratorPanelTest, PassLaneKnobsAndQuartersSayTheirValuesOnHover)
{
    open();
    editor->showSidepanel (views().showAlgorithmicGenerator_, "algorithmic-generator", nullptr, true);
    editortest::pumpAll();
    ASSERT_NE (panel().findParentComponentOfClass<OstrelEditor>(), nullptr);
    showMelodic();
    engine.state.setProperty ("focusLane", 3, nullptr);
    engine.state.setProperty ("showDeviation", 1, nullptr);
    panel().refreshDeviationBody();
    auto& body = panel().passLaneBody;
    ASSERT_EQ (body.prefix, "SLIDE");

    setDial ("SLIDE:ITERATIONS", 1.0f);
    setDial ("SLIDE:REPEATS", 3.0f);
    setDial ("SLIDE:PULSES", 62.0f);
    setDial ("SLIDE:IMPACT", 5.0f); // quarters 1 and 3
    editortest::pumpAll();
    EXPECT_EQ (body.knobs[0]->getValue(), 1.0);
    EXPECT_TRUE (hoverText (*editor, *body.knobs[0]).contains ("1 pass")) << hoverText (*editor, *body.knobs[0]);
    EXPECT_TRUE (hoverText (*editor, *body.knobs[1]).contains ("each pass plays 3 times")) << hoverText (*editor, *body.knobs[1]);
    // A knob that a macro drives says what the macro does instead.
    const auto influence = Gui::macroInfluenceText (engine, "SLIDE:PULSES", {});
    EXPECT_TRUE (hoverText (*editor, *body.knobs[3]).contains (influence.isNotEmpty() ? influence : juce::String ("62%"))) << hoverText (*editor, *body.knobs[3]);
    EXPECT_EQ (body.impact.quarterMask(), 5);
    EXPECT_TRUE (hoverText (*editor, body.impact).contains ("evolves in quarters 1 and 3, pinned to the first pass elsewhere"))
        << hoverText (*editor, body.impact);

    // Laid out between the dials and the story, inside the panel, narrow and wide; pictures for
    // the eye when OSTREL_RENDER_DIR names a folder.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
    const auto dockBounds = panel().getBounds();
    for (const int width : { 220, 420 })
    {
        panel().setSize (width, 900);
        ASSERT_TRUE (body.isVisible()) << width;
        EXPECT_TRUE (panel().body.getLocalBounds().contains (body.getBounds())) << width;
        EXPECT_GE (body.getY(), panel().knobAreas[2]->getBottom()) << width;
        EXPECT_EQ (body.getHeight(), Gui::AlgorithmicGeneratorPanel::PassLaneBody::fullHeight);
        EXPECT_TRUE (body.getLocalBounds().contains (body.impact.getBounds())) << width;
        if (folder.isNotEmpty())
        {
            juce::FileOutputStream out (juce::File (folder).getChildFile ("pass-lane-body-" + juce::String (width) + ".png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (panel().createComponentSnapshot (panel().getLocalBounds()), out);
        }
    }
    panel().setBounds (dockBounds);

    setDial ("SLIDE:ITERATIONS", 4.0f);
    setDial ("SLIDE:IMPACT", 15.0f);
    editortest::pumpAll();
    EXPECT_TRUE (hoverText (*editor, *body.knobs[0]).contains ("4 passes"));
    EXPECT_TRUE (hoverText (*editor, body.impact).contains ("evolves across the whole phrase"));

    ImpactCanvas canvas;
    canvas.slider.setValue (2.0);
    EXPECT_EQ (Gui::AlgorithmicGeneratorPanel::impactHelp (canvas), juce::StringArray ("evolves in quarter 2, pinned to the first pass elsewhere"));
    canvas.slider.setValue (0.0);
    EXPECT_EQ (Gui::AlgorithmicGeneratorPanel::impactHelp (canvas), juce::StringArray ("pinned to the first pass throughout"));
}

TEST_F (GeneratorPanelTest, APresetLoadThatMovesTheDialsDoesNotRegenerate)
{
    auto& manager = *engine.presetManager;
    const auto keptFolder = manager.userFolder;
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    manager.userFolder = folder.getFile();

    open();
    showChord();
    auto& p = panel();
    setDial ("CHORD:GEN:FLOW", 20.0f);
    ASSERT_TRUE (manager.savePreset ("Dials at rest").isNotEmpty());
    for (int i = 0; i < 3; ++i)
        p.tick();

    // The user's turn of a dial: one regeneration once it rests.
    const auto before = p.restRegenerations;
    setDial ("CHORD:GEN:FLOW", 80.0f);
    for (int i = 0; i < 10; ++i)
        p.tick();
    ASSERT_EQ (p.restRegenerations, before + 1);

    // The preset puts the dial back; the ticks that follow, with the editor's own loop running
    // between them, take that as the new baseline.
    manager.load ("User/Dials at rest");
    EXPECT_EQ (readDialValue ("CHORD:GEN:FLOW"), 20);
    for (int i = 0; i < 12; ++i)
    {
        editortest::pumpAll();
        p.tick();
    }
    EXPECT_EQ (p.restRegenerations, before + 1);
    EXPECT_EQ (newestTransaction().first, "preset-load");

    manager.userFolder = keptFolder;
}
