#pragma once

// The MIDI import dialog: one row per track of the file with its target and what that target
// will do to it, the take and root-key options, Cancel and Import. Shown inside the editor as an
// in-window modal; nothing is written until Import.
//
// Threads: message thread only.

#include "Service/Export/MidiImport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class OstrelEngine;

namespace Gui
{
class MidiImportDialog : public juce::Component
{
public:
    static constexpr int dialogWidth = 560;
    static constexpr int rowHeight = 46;
    static constexpr int visibleRows = 6;

    MidiImportDialog (OstrelEngine& engine, Service::MidiImport::Plan plan);
    ~MidiImportDialog() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Reads the file and, unless it cannot be imported (a toast says why), opens the dialog over
        the parent. Does nothing while another modal component is open. */
    static void launchForFile (juce::Component& parent, OstrelEngine& engine, const juce::File& file);

    /** The file chooser entry: opens the dialog for the chosen file while the parent lives. */
    static void launchWithChooser (juce::Component& parent, OstrelEngine& engine);

    const Service::MidiImport::Plan& currentPlan() const noexcept { return plan; }

    struct Row
    {
        juce::Label name;
        juce::ComboBox target;
        juce::Label summary;
    };

    // The components, reachable for tests.
    std::vector<std::unique_ptr<Row>> rows;
    juce::ToggleButton keepTakeToggle { "Keep the current pattern as a take" };
    juce::ToggleButton rootKeyToggle { "Set the root key from the clip" };
    juce::TextButton cancelButton { "Cancel" };
    juce::TextButton importButton { "Import" };

private:
    void targetChanged (int row);
    void refreshRootKeyToggle();
    void importPlan();
    void close();

    OstrelEngine& engine;
    Service::MidiImport::Plan plan;
    juce::Viewport viewport;
    juce::Component content;

    JUCE_DECLARE_NON_COPYABLE (MidiImportDialog)
};
} // namespace Gui
