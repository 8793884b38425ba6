// The About panel: its layout at 500 x 300, the build line's two faces and the copy of the
// revision, and where the logo's click opens it.

#include "EditorFixture.h"
#include "EditorRenders.h"

#include "Gui/GallerySupport.h"
#include "Gui/Overlays/AboutWindow.h"
#include "Gui/Overlays/InScreenModal.h"
#include "Platform/Launcher.h"
#include "Style/TextMeasure.h"

#include <algorithm>

using namespace editortest;

namespace
{
juce::MouseEvent clickOn (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, now, at, now, 1, dragged);
}

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

struct AboutPanel : EditorTest
{
    void TearDown() override
    {
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        pumpAll();
    }

    Gui::AboutWindowComponent* shownAbout()
    {
        for (auto* child : editor->getChildren())
            if (auto* layer = dynamic_cast<Gui::InScreenModal*> (child))
                if (auto* about = dynamic_cast<Gui::AboutWindowComponent*> (layer->getContent()))
                    return about;
        return nullptr;
    }
};

TEST_F (AboutPanel, LaysItsPiecesOutAtTheFixedSize)
{
    Gui::AboutWindowComponent about (engine);
    ASSERT_EQ (about.getBounds(), juce::Rectangle<int> (0, 0, 500, 300));

    // Content from y 20, column height 300 - 40 - 32 = 228; columns 150 | 200 | 150; the middle
    // block of 140 starts (228 - 140) / 2 = 44 below the content's top.
    EXPECT_EQ (about.imageAreas[Gui::AboutWindowComponent::product], juce::Rectangle<float> (158, 72, 184, 24));
    EXPECT_EQ (about.version.getBounds(), juce::Rectangle<int> (150, 114, 200, 40));
    EXPECT_EQ (about.buildLine.getBounds(), juce::Rectangle<int> (150, 154, 200, 20));
    EXPECT_EQ (about.makerLink.getBounds(), juce::Rectangle<int> (150, 184, 200, 20));
    EXPECT_EQ (about.imageAreas[Gui::AboutWindowComponent::maker], juce::Rectangle<float> (0, 20, 250, 250));
    // Right column cells of 228 / 3 = 76 from y 20: VST and AU inset by 8, CLAP not.
    EXPECT_EQ (about.imageAreas[Gui::AboutWindowComponent::vst], juce::Rectangle<float> (358, 28, 134, 60));
    EXPECT_EQ (about.imageAreas[Gui::AboutWindowComponent::clap], juce::Rectangle<float> (350, 96, 150, 76));
    EXPECT_EQ (about.imageAreas[Gui::AboutWindowComponent::au], juce::Rectangle<float> (358, 180, 134, 60));
    EXPECT_EQ (about.rights.getBounds(), juce::Rectangle<int> (0, 248, 500, 20));
    EXPECT_EQ (about.creditsArea, juce::Rectangle<int> (8, 268, 484, 28));

    EXPECT_EQ (about.makerLink.getButtonText(), "About Lumtak");
    EXPECT_TRUE (juce::String (Gui::AboutWindowComponent::creditLines[0]).contains ("CC BY-SA 4.0"));
    EXPECT_TRUE (juce::String (Gui::AboutWindowComponent::creditLines[1]).contains ("MIT licence"));
    for (auto* image : { &about.images[0], &about.images[1], &about.images[2], &about.images[3], &about.images[4] })
        EXPECT_NE (image->get(), nullptr);
}

TEST_F (AboutPanel, TheMakersLargeDiscIsAShapeWithASmoothEdge)
{
    Gui::AboutWindowComponent about (engine);
    auto* disc = about.images[Gui::AboutWindowComponent::maker].get();
    ASSERT_NE (disc, nullptr);
    EXPECT_EQ (dynamic_cast<juce::DrawableImage*> (disc), nullptr) << "a bitmap drawn at four times its size";

    // Across the disc's edge on its middle row the cover goes from none to full within two
    // pixels; a 64-pixel bitmap stretched to 250 takes about four.
    const auto picture = writeRender (about, "about-panel");
    const auto area = about.imageAreas[Gui::AboutWindowComponent::maker].translated (-75.0f, -75.0f);
    const int y = juce::roundToInt (area.getCentreY());
    int partial = 0;
    for (int x = juce::roundToInt (area.getCentreX()); x < juce::roundToInt (area.getRight()) + 2; ++x)
    {
        const auto c = picture.getPixelAt (x, y);
        const float orange = (float) c.getGreen() / 165.0f; // 0 on the black ground, 1 on the disc
        partial += orange > 0.1f && orange < 0.9f ? 1 : 0;
    }
    EXPECT_LE (partial, 2);
}

TEST (AboutBuildText, NamesDayMonthYearAndTime)
{
    const struct
    {
        int year, month, day, hours, minutes;
        const char* text;
    } cases[] = {
        { 2026, 11, 5, 9, 7, "Build: 5 Dec 2026 09:07" },
        { 2025, 0, 31, 23, 59, "Build: 31 Jan 2025 23:59" },
        { 2024, 1, 29, 0, 0, "Build: 29 Feb 2024 00:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::AboutWindowComponent::buildTextFor (juce::Time (c.year, c.month, c.day, c.hours, c.minutes, 0, 0, true)),
                   c.text);

    // The revision is eight hexadecimal digits when the build knows it.
    const auto hash = Gui::AboutWindowComponent::commitHash();
    EXPECT_TRUE (hash.isEmpty() || (hash.length() == 8 && hash.containsOnly ("0123456789abcdef"))) << hash;
}

TEST (AboutBuildText, TheMarkerInTheProgramNamesACommitOfTheSourceTree)
{
    // The marker sits in the program as plain text, so the revision can be read from the file.
    const auto hash = Gui::AboutWindowComponent::commitHash();
    juce::MemoryBlock program;
    ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::currentExecutableFile).loadFileAsData (program));
    // Put together here, so that this test's own text is not what the search finds.
    const auto marker = juce::String ("OSTREL_BUILD") + " commit=";
    const auto* bytes = static_cast<const char*> (program.getData());
    const auto* end = bytes + program.getSize();
    const auto* found = std::search (bytes, end, marker.toRawUTF8(), marker.toRawUTF8() + marker.length());
    ASSERT_NE (found, end);
    EXPECT_EQ (juce::String (found + marker.length()), hash);

    // git itself says whether the eight digits name a commit of the tree the build came from.
    if (hash.isEmpty())
        GTEST_SKIP() << "built outside a git repository";
    juce::ChildProcess git;
    if (! git.start (juce::StringArray { "git", "-C", OSTREL_SOURCE_DIR, "cat-file", "-t", hash }))
        GTEST_SKIP() << "no git here";
    EXPECT_EQ (git.readAllProcessOutput().trim(), "commit") << hash;
}

TEST (AboutBuildLine, AClickTurnsTheDateIntoTheRevisionAndBack)
{
    guitest::GuiRuntime gui;
    Gui::AboutBuildLine line ("Build: 5 Dec 2026 09:07", "1a2b3c4d");
    line.setBounds (0, 0, 300, 20);
    juce::String copied;
    line.copyText = [&copied] (const juce::String& text) { copied = text; };
    ASSERT_NE (line.copyButton, nullptr);
    EXPECT_EQ (line.getTooltip(), "Version\nShow the commit hash");
    EXPECT_FALSE (line.copyButton->isVisible());

    line.mouseUp (clickOn (line, { 50, 10 }, leftButton, false));
    EXPECT_EQ (line.label.getText(), "Commit hash: 1a2b3c4d");
    EXPECT_EQ (line.getTooltip(), "Version\nShow the build date");
    EXPECT_TRUE (line.copyButton->isVisible());

    // The button sits right after the centred text: x = (w + t) / 2 + 4, 18 px square.
    const int t = juce::roundToInt (ostrel::textWidth (line.label.getFont(), "Commit hash: 1a2b3c4d"));
    ASSERT_LT (t + 2 * 18 + 8, 300);
    EXPECT_EQ (line.copyButton->getBounds(), juce::Rectangle<int> ((300 + t) / 2 + 4, 1, 18, 18));

    line.copyButton->triggerClick();
    pumpAll();
    EXPECT_EQ (copied, "1a2b3c4d");
    EXPECT_EQ (line.copyButton->getTooltip(), "Copied to clipboard");

    // A drag, a right click and a control click change nothing.
    line.mouseUp (clickOn (line, { 50, 10 }, leftButton, true));
    line.mouseUp (clickOn (line, { 50, 10 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), false));
    line.mouseUp (clickOn (line, { 50, 10 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier), false));
    EXPECT_TRUE (line.hashShown);

    line.mouseUp (clickOn (line, { 50, 10 }, leftButton, false));
    EXPECT_EQ (line.label.getText(), "Build: 5 Dec 2026 09:07");
    EXPECT_FALSE (line.copyButton->isVisible());
    EXPECT_EQ (line.copyButton->getTooltip(), "Copy the commit hash");
    EXPECT_EQ (line.label.getBounds(), juce::Rectangle<int> (0, 0, 300, 20));

    // Too narrow for text and button: the button at the right edge, the label shortened.
    line.setBounds (0, 0, 80, 20);
    line.mouseUp (clickOn (line, { 40, 10 }, leftButton, false));
    EXPECT_EQ (line.copyButton->getBounds(), juce::Rectangle<int> (62, 1, 18, 18));
    EXPECT_EQ (line.label.getBounds(), juce::Rectangle<int> (0, 0, 58, 20));
}

TEST (AboutBuildLine, WithoutARevisionOnlyTheDateShows)
{
    guitest::GuiRuntime gui;
    Gui::AboutBuildLine line ("Build: 5 Dec 2026 09:07", "");
    line.setBounds (0, 0, 200, 20);
    EXPECT_EQ (line.copyButton, nullptr);
    EXPECT_EQ (line.getTooltip(), "");
    line.mouseUp (clickOn (line, { 50, 10 }, leftButton, false));
    EXPECT_EQ (line.label.getText(), "Build: 5 Dec 2026 09:07");
}

TEST_F (AboutPanel, TheLogoOpensItInsideTheWindowOnlyWhenNothingElseIsModal)
{
    open();
    ASSERT_NE (editor->topToolbarFactory.logoButton, nullptr);
    editor->topToolbarFactory.logoButton->triggerClick();
    pumpAll();
    auto* about = shownAbout();
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (about->getWidth(), 500);
    EXPECT_EQ (about->getHeight(), 300);

    // A second request while the panel is modal is dropped.
    editor->showAboutWindow();
    pumpAll();
    int layers = 0;
    for (auto* child : editor->getChildren())
        layers += dynamic_cast<Gui::InScreenModal*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (layers, 1);
}

TEST_F (AboutPanel, TheMakersLinkGoesToTheDesktopWithoutAShell)
{
    struct Recorder : ostrel::platform::Launcher
    {
        bool start (const std::vector<std::string>& arguments) override
        {
            runs.push_back (arguments);
            return true;
        }
        std::vector<std::vector<std::string>> runs;
    } recorder;
    ostrel::platform::setLauncherForTesting (&recorder);

    Gui::AboutWindowComponent about (engine);
    EXPECT_TRUE (about.makerLink.getTooltip().isEmpty());
    about.makerLink.triggerClick();
    pumpAll();
    ostrel::platform::setLauncherForTesting (nullptr);
    EXPECT_EQ (recorder.runs, (std::vector<std::vector<std::string>> { { "xdg-open", "https://lumtak.com" } }));
}

TEST_F (AboutPanel, InTheBondBandItOpensOneWindowOfItsOwn)
{
    open();
    editor->bondBandShown = true;
    editor->showAboutWindow();
    auto* first = editor->aboutWindow.get();
    ASSERT_NE (first, nullptr);
    juce::Component::SafePointer<juce::Component> firstAlive (first);
    EXPECT_EQ (first->getName(), "About Ostrel");
    EXPECT_TRUE (first->isOnDesktop());

    editor->showAboutWindow();
    EXPECT_EQ (firstAlive.getComponent(), nullptr) << "the older window is deleted";
    ASSERT_NE (editor->aboutWindow, nullptr);

    // Its content is the panel at its fixed size, on black.
    auto* window = dynamic_cast<juce::DialogWindow*> (editor->aboutWindow.get());
    ASSERT_NE (window, nullptr);
    auto* content = dynamic_cast<Gui::AboutWindowComponent*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getLocalBounds(), juce::Rectangle<int> (0, 0, 500, 300));
    EXPECT_TRUE (gallery::writeRender (gallery::renderComponent (*content, 1.0f), "editor-about-band-window").existsAsFile());

    // Its close button posts the removal.
    dynamic_cast<juce::DocumentWindow*> (editor->aboutWindow.get())->closeButtonPressed();
    EXPECT_NE (editor->aboutWindow, nullptr);
    pumpAll();
    EXPECT_EQ (editor->aboutWindow, nullptr);
    editor->bondBandShown = false;
}
} // namespace
