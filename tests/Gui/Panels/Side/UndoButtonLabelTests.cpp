// The undo and redo buttons name the step they would take with the history list's words.

#include "../Editor/EditorFixture.h"

using namespace editortest;

namespace
{
struct UndoButtonLabels : EditorTest
{
    static juce::String holds (juce::Button* button)
    {
        return button == nullptr ? juce::String ("(no button)") : button->getProperties()["ostrelHolds"].toString();
    }
};

TEST_F (UndoButtonLabels, ButtonsHoldTheGestureLabels)
{
    open();
    engine.undoManager.beginNamedTransaction ("paste-voice", "Snare");
    engine.state.setProperty ("undoLabelTest", 1, &engine.undoManager);
    engine.undoManager.beginNamedTransaction ("mcp-set-swing", "");
    engine.state.setProperty ("undoLabelTest", 2, &engine.undoManager);
    engine.undoManager.sealPendingTransaction();
    pumpAll();
    EXPECT_EQ (holds (editor->topToolbarFactory.undoButton), "Melodic: swing (MCP)");

    engine.undoManager.undo();
    pumpAll();
    EXPECT_EQ (holds (editor->topToolbarFactory.undoButton), "Rhythm: voice Snare (paste)");
    EXPECT_EQ (holds (editor->topToolbarFactory.redoButton), "Melodic: swing (MCP)");
}
} // namespace
