#include "Gui/AlertWindow.h"
#include "GuiTestRuntime.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace
{
struct AlertWindowTest : ::testing::Test
{
    guitest::GuiRuntime guiRuntime;

    /** Stands in for the plug-in's window: a component on the desktop. */
    std::unique_ptr<juce::Component> makeWindow()
    {
        auto window = std::make_unique<juce::Component>();
        window->setBounds (100, 100, 600, 400);
        window->addToDesktop (0);
        window->setVisible (true);
        return window;
    }

    /** A key typed into the window that holds the alert, as the window system delivers it. */
    static bool pressKey (ostrel::AlertWindow& alert, const juce::KeyPress& key)
    {
        auto* peer = alert.getPeer();
        return peer != nullptr && peer->handleKeyPress (key);
    }

    /** Shows the alert as callers do, recording the result. */
    static void show (ostrel::AlertWindow& alert, std::optional<int>& result)
    {
        alert.enterModalState (true, juce::ModalCallbackFunction::create ([&result] (int r) { result = r; }), true);
    }

    static bool hasProgramColours (const juce::TextButton& button)
    {
        return button.findColour (juce::TextButton::buttonColourId) == juce::Colour (0x00ffffff)
            && button.findColour (juce::TextButton::textColourOnId) == juce::Colour (0xffffb000)
            && button.findColour (juce::TextButton::textColourOffId) == juce::Colour (0xffffb000);
    }
};
} // namespace

TEST_F (AlertWindowTest, LivesInsideTheWindowItWasMadeFor)
{
    const auto window = makeWindow();
    const std::unique_ptr<ostrel::AlertWindow> alert (
        new ostrel::AlertWindow ("Delete Preset", "Delete \"Bass\"?", juce::MessageBoxIconType::NoIcon, window.get()));

    EXPECT_EQ (alert->getParentComponent(), window.get());
    EXPECT_FALSE (alert->isOnDesktop());
    EXPECT_FALSE (alert->isVisible()) << "shown only by the caller";
    EXPECT_FALSE (alert->isDropShadowEnabled());
    EXPECT_FALSE (alert->isOpaque());
    EXPECT_EQ (alert->getTitle(), "Alert Dialog:");
    EXPECT_EQ (alert->getDescription(), "Alert Dialog:");
    EXPECT_TRUE (alert->isKeyboardFocusContainer());
    EXPECT_EQ (alert->findColour (juce::AlertWindow::backgroundColourId), juce::Colour (0xff000000));
    EXPECT_EQ (alert->findColour (juce::AlertWindow::textColourId), juce::Colour (0xffd3d3d3));
    EXPECT_EQ (alert->findColour (juce::AlertWindow::outlineColourId), juce::Colour (0xff808080));
}

TEST_F (AlertWindowTest, WithoutAWindowItStaysOnTheDesktop)
{
    const std::unique_ptr<ostrel::AlertWindow> alert (
        new ostrel::AlertWindow ("Rename", "New name", juce::MessageBoxIconType::NoIcon, nullptr));

    EXPECT_EQ (alert->getParentComponent(), nullptr);
    EXPECT_TRUE (alert->isOnDesktop());
    EXPECT_FALSE (alert->isOpaque());
}

TEST_F (AlertWindowTest, OkCancelKeysAndClicksGiveTheirResults)
{
    const auto window = makeWindow();

    const struct
    {
        const char* how;
        std::function<void (ostrel::AlertWindow&)> press;
        int expected;
    } cases[] = {
        { "return key", [] (ostrel::AlertWindow& a) { pressKey (a, juce::KeyPress (juce::KeyPress::returnKey)); }, 1 },
        { "escape key", [] (ostrel::AlertWindow& a) { pressKey (a, juce::KeyPress (juce::KeyPress::escapeKey)); }, 0 },
        { "click OK", [] (ostrel::AlertWindow& a) { a.findButton ("OK")->triggerClick(); }, 1 },
        { "click Cancel", [] (ostrel::AlertWindow& a) { a.findButton ("Cancel")->triggerClick(); }, 0 },
    };

    for (const auto& c : cases)
    {
        auto* alert = new ostrel::AlertWindow ("Delete Preset", "Sure?", juce::MessageBoxIconType::NoIcon, window.get());
        alert->addOkCancelButtons();
        ASSERT_EQ (alert->getNumButtons(), 2);

        auto* ok = alert->findButton ("OK");
        auto* cancel = alert->findButton ("Cancel");
        ASSERT_NE (ok, nullptr);
        ASSERT_NE (cancel, nullptr);
        EXPECT_TRUE (hasProgramColours (*ok));
        EXPECT_TRUE (hasProgramColours (*cancel));

        std::optional<int> result;
        juce::Component::SafePointer<juce::Component> watch (alert);
        show (*alert, result);
        EXPECT_TRUE (alert->isVisible());

        c.press (*alert);
        guitest::pumpUntil ([&] { return result.has_value() && watch == nullptr; });

        EXPECT_EQ (result, c.expected) << c.how;
        EXPECT_EQ (watch, nullptr) << c.how << ": the dismissed alert was not deleted";
    }
}

TEST_F (AlertWindowTest, DefaultButtonsCarryTheirValuesAndShortcut)
{
    const auto window = makeWindow();
    auto* alert = new ostrel::AlertWindow ("Save Pattern", "", juce::MessageBoxIconType::NoIcon, window.get());
    alert->addDefaultButton ("Save", 1, juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0));
    alert->addDefaultButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    std::optional<int> result;
    show (*alert, result);
    EXPECT_FALSE (pressKey (*alert, juce::KeyPress ('s'))) << "no second shortcut: plain s does nothing";
    EXPECT_TRUE (pressKey (*alert, juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
    guitest::pumpUntil ([&] { return result.has_value(); });
    EXPECT_EQ (result, 1);
}

TEST_F (AlertWindowTest, SharedNameColoursOnlyTheFirstButton)
{
    const std::unique_ptr<ostrel::AlertWindow> alert (
        new ostrel::AlertWindow ("Twice", "", juce::MessageBoxIconType::NoIcon, nullptr));
    alert->addDefaultButton ("Same", 1, {});
    alert->addDefaultButton ("Same", 2, {});

    int coloured = 0, plain = 0;

    for (auto* child : alert->getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            const bool hasColours = button->isColourSpecified (juce::TextButton::buttonColourId);
            EXPECT_EQ (hasColours, button->getCommandID() == 1) << "button " << button->getCommandID();
            (hasColours ? coloured : plain)++;
        }
    }

    EXPECT_EQ (coloured, 1);
    EXPECT_EQ (plain, 1);
}

TEST_F (AlertWindowTest, SecondSpacerReplacesTheFirst)
{
    const std::unique_ptr<ostrel::AlertWindow> alert (
        new ostrel::AlertWindow ("Rename", "Name", juce::MessageBoxIconType::NoIcon, nullptr));

    alert->addSpacer (10);
    ASSERT_EQ (alert->getNumCustomComponents(), 1);
    juce::Component::SafePointer<juce::Component> first (alert->getCustomComponent (0));
    const int heightWithTen = alert->getHeight();

    alert->addSpacer (40);
    ASSERT_EQ (alert->getNumCustomComponents(), 1);
    auto* spacer = dynamic_cast<ostrel::AlertWindow::Spacer*> (alert->getCustomComponent (0));
    ASSERT_NE (spacer, nullptr);
    EXPECT_EQ (spacer->getWidth(), 1);
    EXPECT_EQ (spacer->getHeight(), 40);
    EXPECT_EQ (spacer->getParentComponent(), alert.get());
    EXPECT_EQ (first, nullptr) << "the first spacer was not deleted";
    EXPECT_EQ (alert->getHeight(), heightWithTen + 30);
}

TEST_F (AlertWindowTest, ClosingTheWindowCancelsAndDeletesTheAlert)
{
    auto window = makeWindow();
    auto* alert = new ostrel::AlertWindow ("Delete Preset", "Sure?", juce::MessageBoxIconType::NoIcon, window.get());
    alert->addOkCancelButtons();
    alert->addSpacer (10);

    std::optional<int> result;
    juce::Component::SafePointer<juce::Component> watch (alert);
    show (*alert, result);

    window.reset();
    guitest::pumpUntil ([&] { return result.has_value() && watch == nullptr; });

    EXPECT_EQ (result, 0);
    EXPECT_EQ (watch, nullptr) << "the alert outlived its window";
}
