// Outside input reaching the panel and its picture: settings, typed style names, style labels
// in file names, unwritable targets and style documents that are not what they should be.

#include "Editor/EditorFixture.h"
#include "Gui/Fingerprint/StyleFingerprintView.h"
#include "Gui/Panels/Side/GeneratorPanel.h"
#include "Service/Style/StyleLoader.h"
#include "UniqueTempFolder.h"

#include <cmath>

namespace
{
struct GeneratorBadInput : editortest::EditorTest
{
    Gui::AlgorithmicGeneratorPanel& panel() { return editor->rightDock.generatorPanel; }

    static juce::Array<juce::File> filesUnder (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, true, "*");
    }
};
} // namespace

TEST_F (GeneratorBadInput, PictureSettingsAreClampedWhenTheViewIsBuilt)
{
    auto* settings = engine.globalSettings.getUserSettings();
    ASSERT_NE (settings, nullptr);
    const std::tuple<int, int, int, int, int> cases[] {
        // seeds, figures, hue -> seeds, figures, hue
        { 5, 0, -3, 8, 1 },
        { 1000, 9999, 40, 256, 511 },
        { 64, 17, 4, 64, 17 },
    };
    for (const auto& [seeds, figures, hue, expectedSeeds, expectedFigures] : cases)
    {
        settings->setValue ("fingerprint/seeds", seeds);
        settings->setValue ("fingerprint/figures", figures);
        settings->setValue ("fingerprint/triangle-hue", hue);
        Gui::StyleFingerprintView view (engine);
        EXPECT_EQ (view.seedCount, expectedSeeds);
        EXPECT_EQ (view.rhythmOptions.figureMask, expectedFigures);
        EXPECT_EQ (view.rhythmOptions.triangleHue, juce::jlimit (0, 11, hue));
    }
    for (auto* key : { "fingerprint/seeds", "fingerprint/figures", "fingerprint/triangle-hue" })
        settings->removeValue (key);

    // The chord picture's figure families (1..255) and ribbon colour (0..8).
    const std::tuple<int, int, int, int> chordCases[] {
        // figures, hue -> figures, hue
        { 0, -1, 1, 0 },
        { 4000, 9, 255, 8 },
        { 40, 3, 40, 3 },
    };
    for (const auto& [figures, hue, expectedFigures, expectedHue] : chordCases)
    {
        settings->setValue ("fingerprint/chord-figures", figures);
        settings->setValue ("fingerprint/chord-ribbon-hue", hue);
        Gui::StyleFingerprintView view (engine);
        EXPECT_EQ (view.chordOptions.figureMask, expectedFigures);
        EXPECT_EQ (view.chordOptions.ribbonHue, expectedHue);
    }
    for (auto* key : { "fingerprint/chord-figures", "fingerprint/chord-ribbon-hue" })
        settings->removeValue (key);
}

TEST_F (GeneratorBadInput, TypedNamesNeverLeaveTheStylesFolder)
{
    open();
    engine.chordViewShown = false;
    engine.rhythmViewShown = true;
    // The editor keeps the engine's view flags in step with the state, so the state says it too.
    engine.state.setProperty ("showChord", 0, nullptr);
    engine.state.setProperty ("showRhythm", 1, nullptr);
    auto& loader = *engine.styleLoader;
    const auto folder = loader.getUserFolder();
    const auto around = folder.getParentDirectory();
    const auto before = filesUnder (around);

    // An empty name is the library's to refuse; the refusal comes back as the error.
    EXPECT_TRUE (panel().saveUserStyleNamed (1, "", "user patch").isNotEmpty());
    for (const auto& name : { juce::String ("../x"), juce::String ("a/b\\c"), juce::String::repeatedString ("n", 10000) })
    {
        // Either the library refuses the name or it makes a safe id of it, which is then chosen.
        if (panel().saveUserStyleNamed (1, name, "user patch").isEmpty())
            EXPECT_TRUE (loader.rhythmStyleIds().contains (engine.rhythmStyleId()));
        editortest::pumpAll();
    }
    for (const auto& file : filesUnder (around))
        if (! before.contains (file))
            EXPECT_TRUE (file.isAChildOf (folder)) << file.getFullPathName();

    // Whatever was written goes again, so the next test starts from the factory styles.
    for (const auto& file : filesUnder (folder))
        file.deleteFile();
}

TEST_F (GeneratorBadInput, SvgFileNamesAndUnwritableTargets)
{
    const std::pair<const char*, const char*> names[] {
        { "Dub / Techno", "dub---techno-abstract-impression.svg" },
        { "", "style-abstract-impression.svg" },
        { "../..", "-..-abstract-impression.svg" },
    };
    for (const auto& [label, expected] : names)
    {
        const auto name = Gui::StyleFingerprintView::defaultFileName (label);
        EXPECT_EQ (name, expected) << label;
        EXPECT_FALSE (name.containsChar ('/'));
    }

    const auto folder = testfolders::uniqueTempFolder ("ostrel-svg-");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("picture.svg");
    ASSERT_TRUE (Gui::StyleFingerprintView::writeSvgFile (target, "<svg>\n<rect/>\n</svg>"));
    EXPECT_EQ (target.loadFileAsString(), "<svg>\r\n<rect/>\r\n</svg>");

    // A target inside a file that is not a folder cannot be written: false, nothing left behind.
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto inside = blocker.getChildFile ("picture.svg");
    EXPECT_FALSE (Gui::StyleFingerprintView::writeSvgFile (inside, "<svg/>"));
    EXPECT_FALSE (inside.exists());
    EXPECT_EQ (blocker.loadFileAsString(), "x");
    folder.deleteRecursively();
}

TEST_F (GeneratorBadInput, StyleDocumentsThatAreNotStylesEndAsAnErrorText)
{
    Gui::StyleFingerprintView::RhythmCookRequest request;
    request.seeds = 4;
    for (const auto& document : { juce::var(), juce::var ("text"), juce::var (juce::Array<juce::var> { 1, 2 }) })
    {
        request.style = document;
        const auto result = Gui::StyleFingerprintView::cookRhythm (request, {});
        EXPECT_EQ (result.rhythm.error, "not a style document");
        EXPECT_TRUE (result.figures.empty());
        EXPECT_TRUE (result.caption.isEmpty());
    }

    // A tempo that is not a number counts as none.
    auto* meta = new juce::DynamicObject();
    meta->setProperty ("tempoDefault", std::nan (""));
    auto* style = new juce::DynamicObject();
    style->setProperty ("meta", juce::var (meta));
    request.style = juce::var (style);
    const auto result = Gui::StyleFingerprintView::cookRhythm (request, {});
    EXPECT_DOUBLE_EQ (result.rhythm.tempo, 0.0);
}
