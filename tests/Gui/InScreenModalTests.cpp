#include "DockTestSupport.h"

#include "Gui/Overlays/InScreenModal.h"

#include <gtest/gtest.h>

namespace
{
struct InScreenModalTest : ::testing::Test, docktest::GuiRuntime
{
    std::unique_ptr<juce::Component> editor = []
    {
        auto window = std::make_unique<juce::Component>();
        window->setBounds (100, 100, 600, 400);
        window->addToDesktop (0);
        window->setVisible (true);
        return window;
    }();

    /** Shows a layer with a content that tells when it is deleted. */
    Gui::InScreenModal* showLayer (bool& contentAlive)
    {
        struct Content : juce::Component
        {
            explicit Content (bool& a) : alive (a) { alive = true; }
            ~Content() override { alive = false; }
            bool& alive;
        };
        Gui::InScreenModal::show (*editor, new Content (contentAlive), 200, 100);
        return dynamic_cast<Gui::InScreenModal*> (editor->getChildren().getLast());
    }

    void TearDown() override
    {
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        docktest::pumpAll();
    }
};

TEST_F (InScreenModalTest, CoversTheParentAndKeepsTheContentCentredAcrossResizes)
{
    bool alive = false;
    auto* layer = showLayer (alive);
    ASSERT_NE (layer, nullptr);
    EXPECT_EQ (layer->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
    EXPECT_EQ (layer->getContent()->getBounds(), juce::Rectangle<int> (200, 150, 200, 100));
    EXPECT_TRUE (layer->isCurrentlyModal());

    editor->setSize (301, 151); // halves truncate toward zero
    EXPECT_EQ (layer->getBounds(), juce::Rectangle<int> (0, 0, 301, 151));
    EXPECT_EQ (layer->getContent()->getBounds(), juce::Rectangle<int> (50, 25, 200, 100));

    editor->setSize (100, 50); // a content larger than the parent overhangs on both sides
    EXPECT_EQ (layer->getContent()->getBounds(), juce::Rectangle<int> (-50, -25, 200, 100));
}

TEST_F (InScreenModalTest, LeftClickOnTheDimmedAreaClosesAndRightClickDoesNot)
{
    bool alive = false;
    auto* layer = showLayer (alive);
    juce::Component::SafePointer<juce::Component> safeLayer (layer);

    layer->mouseDown (docktest::mouseEventOn (*layer, { 5.0f, 5.0f }, docktest::rightButton));
    docktest::pumpAll();
    ASSERT_NE (safeLayer.getComponent(), nullptr);
    EXPECT_TRUE (alive);

    layer->mouseDown (docktest::mouseEventOn (*layer, { 5.0f, 5.0f }, docktest::leftButton));
    docktest::pumpUntil ([&] { return safeLayer == nullptr; });
    EXPECT_EQ (safeLayer.getComponent(), nullptr);
    EXPECT_FALSE (alive) << "the layer deletes its content with itself";
}

TEST_F (InScreenModalTest, EscapeClosesOnlyWithoutModifiers)
{
    bool alive = false;
    auto* layer = showLayer (alive);
    juce::Component::SafePointer<juce::Component> safeLayer (layer);

    for (auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
        EXPECT_FALSE (layer->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, mods, 0)));
    EXPECT_FALSE (layer->keyPressed (juce::KeyPress ('a')));
    docktest::pumpAll();
    ASSERT_NE (safeLayer.getComponent(), nullptr);

    EXPECT_TRUE (layer->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    docktest::pumpUntil ([&] { return safeLayer == nullptr; });
    EXPECT_EQ (safeLayer.getComponent(), nullptr);
}

TEST_F (InScreenModalTest, ContentDismissesItsOwnLayerAndANullContentStillCloses)
{
    bool alive = false;
    auto* layer = showLayer (alive);
    juce::Component::SafePointer<juce::Component> safeLayer (layer);
    auto* found = Gui::InScreenModal::findFor (layer->getContent());
    ASSERT_EQ (found, layer);
    found->dismiss();
    docktest::pumpUntil ([&] { return safeLayer == nullptr; });
    EXPECT_FALSE (alive);

    Gui::InScreenModal::show (*editor, nullptr, 100, 100);
    auto* empty = dynamic_cast<Gui::InScreenModal*> (editor->getChildren().getLast());
    ASSERT_NE (empty, nullptr);
    juce::Component::SafePointer<juce::Component> safeEmpty (empty);
    EXPECT_TRUE (empty->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    docktest::pumpUntil ([&] { return safeEmpty == nullptr; });
    EXPECT_EQ (safeEmpty.getComponent(), nullptr);
}

TEST_F (InScreenModalTest, ALayerBehindAnotherModalIsOnlyHidden)
{
    bool firstAlive = false, secondAlive = false;
    auto* first = showLayer (firstAlive);
    auto* second = showLayer (secondAlive);
    ASSERT_NE (first, second);
    ASSERT_EQ (juce::Component::getCurrentlyModalComponent(), second);
    ASSERT_TRUE (first->isCurrentlyModal (false));
    juce::Component::SafePointer<juce::Component> safeFirst (first);
    first->dismiss();
    EXPECT_FALSE (first->isVisible());
    docktest::pumpAll();
    // A hidden modal component is cancelled by JUCE's modal manager, so it still goes away;
    // the layer in front stays modal and shown.
    EXPECT_TRUE (safeFirst == nullptr || ! safeFirst->isVisible());
    EXPECT_TRUE (secondAlive);
    EXPECT_TRUE (second->isVisible());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), second);
}
} // namespace
