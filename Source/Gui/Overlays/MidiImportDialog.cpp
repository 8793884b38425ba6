#include "Gui/Overlays/MidiImportDialog.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Overlays/FileDialog.h"
#include "Gui/Overlays/InScreenModal.h"
#include "Ostrel.h"

#include <cmath>

namespace Gui
{
namespace midiImportDialogDetail
{
constexpr int margin = 12;
constexpr int titleBand = 28;
constexpr int titleHeight = 22;
constexpr int rowTitleHeight = 24;
constexpr int rowSummaryHeight = 18;
constexpr int comboWidth = 130;
constexpr int gap = 10;
constexpr int lineHeight = 24;
constexpr int buttonWidth = 100;
constexpr int buttonGap = 8;
constexpr int scrollBarRoom = 12;
constexpr int baseHeight = 144;

const char* const targetNames[] { "Skip", "Melodic A", "Melodic B", "Rhythm", "Chord" };

void setHoldLines (juce::Component& component, const juce::StringArray& lines)
{
    setHolds (component, lines);
}

juce::String rootKeyText (const juce::String& rootKey)
{
    return rootKey.isNotEmpty() ? "Set the root key from the clip (looks like " + rootKey + ")"
                                : juce::String ("Set the root key from the clip (no melodic track)");
}

/** The import report becomes the values of the newest undo transaction, the "import-midi" step,
    so the history shows what landed where. */
void attachReportToLastTransaction (OstrelEngine::GestureUndoManager& undo, const juce::StringArray& lines)
{
    undo.replaceNewestTransactionValues (lines);
}

int clampedRows (int count)
{
    return juce::jlimit (1, MidiImportDialog::visibleRows, count);
}
} // namespace midiImportDialogDetail

MidiImportDialog::MidiImportDialog (OstrelEngine& engineToUse, Service::MidiImport::Plan planToShow)
    : engine (engineToUse), plan (std::move (planToShow))
{
    using namespace midiImportDialogDetail;

    for (int i = 0; i < (int) plan.entries.size(); ++i)
    {
        const auto& entry = plan.entries[(size_t) i];
        auto row = std::make_unique<Row>();

        row->name.setText (entry.name, juce::dontSendNotification);
        row->name.setTooltip (entry.name.isNotEmpty() ? entry.name : juce::String ("Track"));
        setHoldLines (row->name, { juce::String (entry.noteCount) + " notes", entry.drumLike ? "drum track" : "",
                                   entry.chordLike ? "mostly chords" : "" });
        row->name.setFont (juce::Font (14.0f));
        row->name.setColour (juce::Label::textColourId, ostrel::palette::white);

        for (int id = 0; id < 5; ++id)
            row->target.addItem (targetNames[id], id + 1);
        row->target.setSelectedId (entry.target >= 0 && entry.target <= 4 ? entry.target + 1 : 2, juce::dontSendNotification);
        row->target.setTooltip (juce::String ("Target")
                                + (entry.chordLike ? "\nMostly chords: Chord keeps them whole, a melodic target keeps the lowest note of each"
                                                   : ""));
        if (entry.suggestedTarget >= 0 && entry.suggestedTarget <= 4)
            setHoldLines (row->target, { juce::String ("suggested: ") + targetNames[entry.suggestedTarget] });
        row->target.onChange = [this, i] { targetChanged (i); };

        row->summary.setFont (juce::Font (12.0f));
        row->summary.setColour (juce::Label::textColourId, ostrel::palette::white.withAlpha ((juce::uint8) 0xb2));
        row->summary.setText (entry.summary, juce::dontSendNotification);

        content.addAndMakeVisible (row->name);
        content.addAndMakeVisible (row->target);
        content.addAndMakeVisible (row->summary);
        rows.push_back (std::move (row));
    }

    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);

    keepTakeToggle.setToggleState (plan.keepTake, juce::dontSendNotification);
    keepTakeToggle.setTooltip ("Keep take\nThe pattern that is playing now goes to the first free pattern slot before the import replaces it");
    keepTakeToggle.onClick = [this] { plan.keepTake = keepTakeToggle.getToggleState(); };
    addAndMakeVisible (keepTakeToggle);
    if (engine.firstFreeVariantSlot() < 0)
    {
        keepTakeToggle.setEnabled (false);
        keepTakeToggle.setToggleState (false, juce::dontSendNotification);
        setHoldLines (keepTakeToggle,
                      { "no free pattern slot: the current pattern cannot be kept as a take (undo stays the way back)" });
        plan.keepTake = false;
    }

    rootKeyToggle.setToggleState (plan.setRootKey, juce::dontSendNotification);
    rootKeyToggle.setButtonText (rootKeyText (plan.rootKey));
    rootKeyToggle.setEnabled (plan.rootKey.isNotEmpty());
    rootKeyToggle.setTooltip ("Set root key\nThe pitch class most of the imported notes sit on becomes the melodic root key; the scale is left as it is");
    rootKeyToggle.onClick = [this] { plan.setRootKey = rootKeyToggle.getToggleState(); };
    rootKeyToggle.onStateChange = [this] { setHoldLines (rootKeyToggle, { rootKeyToggle.getToggleState() ? "on" : "off" }); };
    addAndMakeVisible (rootKeyToggle);

    cancelButton.onClick = [this] { close(); };
    importButton.onClick = [this] { importPlan(); };
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (importButton);

    setSize (dialogWidth, baseHeight + rowHeight * clampedRows ((int) plan.entries.size()));
}

MidiImportDialog::~MidiImportDialog() = default;

void MidiImportDialog::targetChanged (int index)
{
    if (index < 0 || index >= (int) plan.entries.size() || index >= (int) rows.size())
        return;
    const int id = rows[(size_t) index]->target.getSelectedId() - 1;
    plan.entries[(size_t) index].target = id >= 0 && id <= 4 ? id : Service::MidiImport::Skip;
    Service::MidiImport::analyse (engine, plan);
    for (size_t i = 0; i < rows.size() && i < plan.entries.size(); ++i)
        rows[i]->summary.setText (plan.entries[i].summary, juce::dontSendNotification);
    refreshRootKeyToggle();
}

void MidiImportDialog::refreshRootKeyToggle()
{
    rootKeyToggle.setEnabled (plan.rootKey.isNotEmpty());
    const auto text = midiImportDialogDetail::rootKeyText (plan.rootKey);
    if (rootKeyToggle.getButtonText() != text)
        rootKeyToggle.setButtonText (text);
    if (plan.rootKey.isEmpty())
    {
        rootKeyToggle.setToggleState (false, juce::dontSendNotification);
        plan.setRootKey = false;
    }
}

void MidiImportDialog::importPlan()
{
    const auto result = Service::MidiImport::apply (engine, plan);
    const auto fileName = plan.file.fromLastOccurrenceOf ("/", false, false);
    if (result.ok)
    {
        midiImportDialogDetail::attachReportToLastTransaction (engine.undoManager, result.lines);
        const auto detail = result.lines.size() < 2 ? result.lines.joinIntoString ({})
                                                    : juce::String (result.lines.size()) + " tracks reported, see History";
        engine.postToast (1, "Imported " + fileName, detail);
    }
    else
    {
        engine.postToast (2, "Nothing imported", result.lines.isEmpty() ? juce::String() : result.lines[0]);
    }
    close();
}

void MidiImportDialog::close()
{
    if (auto* layer = InScreenModal::findFor (this))
        layer->dismiss();
}

void MidiImportDialog::resized()
{
    using namespace midiImportDialogDetail;
    const int w = getWidth(), h = getHeight();
    const int d = w < 25 ? 0 : w - 2 * margin;
    const int rowCount = (int) rows.size();
    int y = margin;

    const int band = juce::jlimit (0, titleBand, h - 2 * margin);
    y += band;

    const int viewHeight = juce::jlimit (0, std::max (0, h - y), rowHeight * clampedRows (rowCount));
    viewport.setBounds (margin, y, d, viewHeight);
    y += viewHeight;

    const int e = rowCount <= visibleRows ? d : std::max (0, d - scrollBarRoom);
    content.setSize (e, rowHeight * rowCount);
    const int c = std::min (e, comboWidth);
    for (int k = 0; k < rowCount; ++k)
    {
        auto& row = *rows[(size_t) k];
        row.target.setBounds (e - c, rowHeight * k, c, rowTitleHeight);
        row.name.setBounds (0, rowHeight * k, std::max (e - c - buttonGap, 0), rowTitleHeight);
        row.summary.setBounds (0, rowHeight * k + rowTitleHeight, e, rowSummaryHeight);
    }

    auto take = [&] (int wanted)
    {
        const int got = juce::jlimit (0, wanted, std::max (0, h - y));
        const int at = y;
        y += got;
        return std::pair<int, int> { at, got };
    };
    take (gap);
    const auto [keepY, keepH] = take (lineHeight);
    keepTakeToggle.setBounds (margin, keepY, d, keepH);
    const auto [rootY, rootH] = take (lineHeight);
    rootKeyToggle.setBounds (margin, rootY, d, rootH);
    take (gap);
    const auto [buttonY, buttonH] = take (lineHeight);
    const int importWidth = std::min (buttonWidth, d);
    importButton.setBounds (margin + d - importWidth, buttonY, importWidth, buttonH);
    const int cancelWidth = std::min (buttonWidth, std::max (0, d - importWidth - buttonGap));
    cancelButton.setBounds (margin + d - importWidth - buttonGap - cancelWidth, buttonY, cancelWidth, buttonH);
}

void MidiImportDialog::paint (juce::Graphics& g)
{
    g.fillAll (ostrel::palette::black);
    g.setColour (ostrel::palette::white);
    g.setFont (juce::Font (16.0f));
    juce::String title = "Import " + plan.file.fromLastOccurrenceOf ("/", false, false) + "  (";
    if (plan.bpm > 0.0)
        title << juce::String ((std::int64_t) std::nearbyint (plan.bpm)) << " BPM, ";
    title << plan.numerator << "/" << plan.denominator << ")";
    g.drawText (title, juce::Rectangle<int> (midiImportDialogDetail::margin, midiImportDialogDetail::margin,
                                             getWidth() - 2 * midiImportDialogDetail::margin, midiImportDialogDetail::titleHeight),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void MidiImportDialog::launchForFile (juce::Component& parent, OstrelEngine& engine, const juce::File& file)
{
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    auto plan = Service::MidiImport::readFile (file);
    if (plan.error.isNotEmpty())
    {
        engine.postToast (3, "Cannot import " + file.getFileName(), plan.error);
        return;
    }
    Service::MidiImport::classifyTracks (plan);
    Service::MidiImport::analyse (engine, plan);
    auto* dialog = new MidiImportDialog (engine, std::move (plan));
    InScreenModal::show (parent, dialog, dialog->getWidth(), dialog->getHeight());
}

void MidiImportDialog::launchWithChooser (juce::Component& parent, OstrelEngine& engine)
{
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    juce::Component::SafePointer<juce::Component> weakParent (&parent);
    fileDialog::Question question;
    question.title = "Import a MIDI file";
    question.patterns = "*.mid;*.midi;*.smf";
    question.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    fileDialog::ask (&parent, fileDialog::inWindowFor (engine), question,
                     [weakParent, &engine] (const juce::File& file)
                     {
                         if (weakParent != nullptr)
                             launchForFile (*weakParent, engine, file);
                     });
}
} // namespace Gui
