// A focused text field keeps the keys it can use: letters, space and digits typed into the side
// panels' search fields reach the field through the editor's window, never the editor's commands
// (Space plays, letters with Cmd show and hide parts), and the shown panel stays shown.

#include "EditorFixture.h"

#include "Gui/Panels/Side/ManualPanel.h"
#include "Gui/Panels/Side/OriginPanel.h"
#include "Platform/WebView.h"

#include <cstdlib>

using namespace editortest;

namespace
{
struct TextFieldKeys : EditorTest
{
    TextFieldKeys() { ::setenv ("OSTREL_MANUAL_VIEWER", "/nonexistent/ostrel-manual-viewer", 1); }
    ~TextFieldKeys() override { ::unsetenv ("OSTREL_MANUAL_VIEWER"); }

    void openWithPanel (const char* flag)
    {
        engine.state.setProperty ("windowWidth", 1400, nullptr);
        engine.state.setProperty ("windowHeight", 800, nullptr);
        open();
        editor->addToDesktop (0);
        editor->setVisible (true);
        engine.state.setProperty (flag, 1, nullptr);
        editor->refreshAllViews();
        pumpAll();
    }

    void clickOn (juce::Component& target)
    {
        ASSERT_NE (editor->getPeer(), nullptr);
        clickThroughWindow (target);
        pumpAll();
    }

    /** Types the text key by key through the window, as the windowing system hands keys over. */
    void type (const juce::String& text)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        for (auto c : text)
        {
            const int code = c == ' ' ? juce::KeyPress::spaceKey : (int) juce::CharacterFunctions::toUpperCase (c);
            peer->handleKeyPress (juce::KeyPress (code, {}, c));
            pumpAll();
        }
    }

    void expectTypedInto (juce::TextEditor& field, const char* flag)
    {
        ASSERT_TRUE (field.isShowing());
        clickOn (field);
        ASSERT_TRUE (field.hasKeyboardFocus (false)) << "the click did not give the field the keyboard";
        const bool wasPlaying = engine.playing.load();
        const auto before = engine.state.createCopy();

        type ("drum 2 mackie");
        EXPECT_EQ (field.getText(), "drum 2 mackie");
        EXPECT_TRUE (field.hasKeyboardFocus (false));
        EXPECT_EQ ((int) engine.state[flag], 1) << "the panel was closed";
        EXPECT_EQ (engine.playing.load(), wasPlaying) << "Space reached the transport";
        for (auto* view : { "showEditor", "showAutomation", "showDeviation", "showMacros", "showChord", "showRhythm" })
            EXPECT_EQ (engine.state[view], before[view]) << view;
    }
};

TEST_F (TextFieldKeys, TheManualSearchKeepsEveryKeyTypedIntoIt)
{
    openWithPanel ("showManual");
    auto& panel = editor->rightDock.manualPanel;
    ASSERT_TRUE (panel.isShowing());
    expectTypedInto (panel.searchField, "showManual");
    editor->removeFromDesktop();
}

TEST_F (TextFieldKeys, TheCreditsSearchKeepsEveryKeyTypedIntoIt)
{
    openWithPanel ("showOrigin");
    auto& panel = editor->rightDock.originPanel;
    ASSERT_TRUE (panel.isShowing());
    expectTypedInto (panel.searchField, "showOrigin");
    editor->removeFromDesktop();
}
} // namespace

namespace
{
/** The same with the real page viewer embedded beside the field, where this build made one. */
struct TextFieldKeysBesideThePage : TextFieldKeys
{
    TextFieldKeysBesideThePage() { ::unsetenv ("OSTREL_MANUAL_VIEWER"); }
};

TEST_F (TextFieldKeysBesideThePage, TheManualSearchKeepsItsKeysWhileThePageViewIsEmbedded)
{
    if (! ostrel::platform::WebView::programFile().existsAsFile())
        GTEST_SKIP() << "no page viewer in this build";
    engine.state.setProperty ("windowWidth", 1400, nullptr);
    engine.state.setProperty ("windowHeight", 800, nullptr);
    open();
    auto& panel = editor->rightDock.manualPanel;
    panel.clock = [] { return juce::uint32 (0); }; // the view stays however long its page takes
    editor->addToDesktop (0);
    editor->setVisible (true);
    engine.state.setProperty ("showManual", 1, nullptr);
    editor->refreshAllViews();
    pumpAll();
    ASSERT_TRUE (panel.hasWebView());
    // The viewer's window is embedded once the program reports it; a loaded machine starts it
    // slowly.
    bool embedded = false;
    for (int i = 0; i < 4 && ! embedded; ++i)
        embedded = waitUntil ([&] { return panel.pageView() != nullptr && panel.pageView()->getNumChildComponents() > 0; });
    ASSERT_TRUE (embedded);
    pumpAll();
    expectTypedInto (panel.searchField, "showManual");
    editor->removeFromDesktop();
}
} // namespace
