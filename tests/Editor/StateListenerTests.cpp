// The editor's listener on the whole state: which changes mark the preset as modified and show
// its name with " *", and which raise the panels refresh.

#include "EditorFixture.h"

#include "Service/Presets/PresetManager.h"

using namespace editortest;

namespace
{
struct StateListener : EditorTest
{
    OstrelEditor& openSettled()
    {
        open();
        editor->stopTimer();
        editor->refreshTicks = 121;
        editor->clearPresetModifiedMark();
        engine.panelsDirty.store (false);
        return *editor;
    }

    juce::ValueTree childOfState (const char* type)
    {
        auto tree = engine.state.getOrCreateChildWithName (type, nullptr);
        return tree;
    }
};

TEST_F (StateListener, OnlyEditsOfThePresetsContentMarkIt)
{
    openSettled();
    engine.globalMacros.store (true);

    const struct
    {
        const char* what;
        std::function<void (StateListener&)> change;
        bool marks;
    } cases[] = {
        { "a step's value", [] (StateListener& t) { t.childOfState ("probeA").getOrCreateChildWithName ("step", nullptr).setProperty ("value", 3, nullptr); }, false },
        { "a step's note", [] (StateListener& t) { t.childOfState ("probeB").getOrCreateChildWithName ("step", nullptr).setProperty ("note", 64, nullptr); }, true },
        { "an iteration", [] (StateListener& t) { t.childOfState ("probeC").setProperty ("iteration", 2, nullptr); }, false },
        { "a seed", [] (StateListener& t) { t.childOfState ("probeD").setProperty ("seed", 9, nullptr); }, false },
        { "an impact", [] (StateListener& t) { t.childOfState ("probeE").setProperty ("impact", 1, nullptr); }, false },
        { "a user scale key", [] (StateListener& t) { t.childOfState ("probeF").setProperty ("userScaleKey", 1, nullptr); }, false },
        { "a root property", [] (StateListener& t) { t.engine.state.setProperty ("probeRoot", 1, nullptr); }, false },
        { "the instance's own settings", [] (StateListener& t) { t.childOfState ("unifiedLocal").setProperty ("probe", 1, nullptr); }, false },
        { "the current variant", [] (StateListener& t) { t.childOfState ("variants").setProperty ("current", 4, nullptr); }, false },
        { "the queued variant", [] (StateListener& t) { t.childOfState ("variants").setProperty ("future", 5, nullptr); }, true },
        { "a global macro", [] (StateListener& t)
          {
              juce::ValueTree param ("PARAM");
              param.setProperty ("id", "macro:3", nullptr);
              t.engine.state.appendChild (param, nullptr);
              param.setProperty ("value", 0.5, nullptr);
          }, false },
        { "a lane property", [] (StateListener& t) { t.childOfState ("probeG").setProperty ("label", "x", nullptr); }, true },
    };

    for (const auto& c : cases)
    {
        editor->clearPresetModifiedMark();
        c.change (*this);
        EXPECT_EQ (editor->isPresetMarkedModified(), c.marks) << c.what;
    }

    // With macros per preset, a macro knob is an edit of the preset.
    engine.globalMacros.store (false);
    editor->clearPresetModifiedMark();
    juce::ValueTree param ("PARAM");
    param.setProperty ("id", "MACRO:1", nullptr);
    engine.state.appendChild (param, nullptr);
    param.setProperty ("value", 0.25, nullptr);
    EXPECT_TRUE (editor->isPresetMarkedModified());
    engine.globalMacros.store (true);
}

TEST_F (StateListener, TheMarkShowsOnTheNameOnceUntilItIsCleared)
{
    openSettled();
    engine.presetManager->setCurrentName ("Night Drive", nullptr);
    editor->clearPresetModifiedMark();
    auto* list = editor->topToolbarFactory.presetList;
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->nameButton.getButtonText(), "Night Drive");

    childOfState ("probe").setProperty ("label", "a", nullptr);
    EXPECT_EQ (list->nameButton.getButtonText(), "Night Drive *");

    // A second change leaves the name alone.
    list->nameButton.setButtonText ("untouched");
    childOfState ("probe").setProperty ("label", "b", nullptr);
    EXPECT_EQ (list->nameButton.getButtonText(), "untouched");

    editor->clearPresetModifiedMark();
    EXPECT_EQ (list->nameButton.getButtonText(), "Night Drive");

    // Loading another preset names it anew: its first edit is marked again.
    childOfState ("probe").setProperty ("label", "d", nullptr);
    ASSERT_TRUE (editor->isPresetMarkedModified());
    engine.presetManager->setCurrentName ("Dawn", nullptr);
    EXPECT_FALSE (editor->isPresetMarkedModified());
    childOfState ("probe").setProperty ("label", "e", nullptr);
    EXPECT_EQ (list->nameButton.getButtonText(), "Dawn *");

}

TEST_F (StateListener, AFirstOpenLeavesThePresetUnmarkedAndTheFirstEditMarksIt)
{
    // A brand-new state: the window fills it with its starting material as it opens.
    engine.presetManager->setCurrentName ("Night Drive", nullptr);
    open (true);
    pumpAll();
    EXPECT_FALSE (editor->isPresetMarkedModified()) << "the window's own material";
    EXPECT_EQ (editor->topToolbarFactory.presetList->nameButton.getButtonText(), "Night Drive");

    // The user's first edit, well inside the window's first two seconds.
    ASSERT_LT (editor->refreshTicks, 60);
    auto step = engine.state.getChildWithName ("melodic").getChildWithName ("pattern").getChild (0);
    ASSERT_TRUE (step.isValid());
    engine.undoManager.beginNamedTransaction ("melodic-step-edit", {});
    step.setProperty ("key", ((int) step["key"] + 1) % 12, &engine.undoManager);
    EXPECT_TRUE (editor->isPresetMarkedModified());
    EXPECT_EQ (editor->topToolbarFactory.presetList->nameButton.getButtonText(), "Night Drive *");
}

TEST_F (StateListener, AnEditAtOnceAfterTheWindowOpensMarksThePreset)
{
    // The state was made before: the window writes nothing of its own.
    open();
    pumpAll();
    EXPECT_FALSE (editor->isPresetMarkedModified());
    ASSERT_LT (editor->refreshTicks, 60);
    childOfState ("probe").setProperty ("label", "c", nullptr);
    EXPECT_TRUE (editor->isPresetMarkedModified());
}

TEST_F (StateListener, VariantTreesRaiseThePanelsRefreshAndOthersDoNot)
{
    openSettled();
    const struct
    {
        const char* parent;
        bool raises;
    } cases[] = { { "variants", true }, { "variant:3", true }, { "variantsX", false }, { "probe", false }, { "xvariant:", false } };
    for (const auto& c : cases)
    {
        engine.panelsDirty.store (false);
        childOfState (c.parent).appendChild (juce::ValueTree ("slot"), nullptr);
        EXPECT_EQ (engine.panelsDirty.load(), c.raises) << c.parent;
        engine.panelsDirty.store (false);
        childOfState (c.parent).removeChild (0, nullptr);
        EXPECT_EQ (engine.panelsDirty.load(), c.raises) << c.parent << " (removal)";
    }
}

} // namespace
