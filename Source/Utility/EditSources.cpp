#include "EditSources.h"

#include "Log.h"
#include "TextBytes.h"

#include <array>

namespace ostrel
{
namespace
{
const juce::Identifier rhythmWrittenByEngine { "rhythmWrittenByEngine" };
const juce::Identifier melodicWrittenByEngine { "melodicWrittenByEngine" };
const juce::Identifier chordWrittenByEngine { "chordWrittenByEngine" };

/** The source of a change written without one, made once rather than at every change. */
const juce::String& uiSource()
{
    static const juce::String text { editSources::ui };
    return text;
}
} // namespace

bool isBulkEditSource (const juce::String& source)
{
    static const std::array<juce::String, 6> bulkSources {
        editSources::preset, editSources::pattern, editSources::paste,
        editSources::undo,   editSources::redo,    editSources::host
    };

    for (const auto& bulk : bulkSources)
        if (source == bulk)
            return true;

    return false;
}

//==============================================================================
EditTracker::~EditTracker() = default;

void EditTracker::noteTreeChange_ (bool countsAsEdit, bool messageThread)
{
    editMarkSnapshotDirty();

    const bool quiet = messageThread && quietChanges;
    countsAsEdit = countsAsEdit && ! quiet;

    if (countsAsEdit)
    {
        stampUserEdit_ (messageThread);
        changeSerial.fetch_add (1);
        lastChangeTimeMs.store (wallClockMs());
        editChangeSerial.fetch_add (1);
    }
    else
    {
        changeSerial.fetch_add (1);
        lastChangeTimeMs.store (wallClockMs());
    }

    if (! messageThread || quiet)
        return;

    recordRecentChange();

    if (countsAsEdit)
        attributeChange();
}

void EditTracker::recordRecentChange()
{
    if (editSource.isNotEmpty())
    {
        textbytes::assign (lastChangeSource, editSource);
        textbytes::assign (lastChangeLabel, editLabel);
    }
    else
    {
        textbytes::assign (lastChangeSource, uiSource());
        textbytes::assign (lastChangeLabel, labelOfChange_());
    }

    const auto serial = changeSerial.load();
    const auto timeMs = lastChangeTimeMs.load();

    // A run of changes by one writer (a knob drag, a long paste) stays one entry.
    if (! recentChanges.empty())
    {
        auto& newest = recentChanges.back();
        if (textbytes::equal (newest.source, lastChangeSource) && textbytes::equal (newest.label, lastChangeLabel))
        {
            newest.serial = serial;
            newest.timeMs = timeMs;
            return;
        }
    }

    recentChanges.push_back ({ serial, timeMs, lastChangeSource, lastChangeLabel });
    while (recentChanges.size() > maxRecentChanges)
        recentChanges.pop_front();
}

const juce::String& EditTracker::labelOfChange_()
{
    const auto same = [] (const juce::String& a, const juce::String& b) { return textbytes::of (a) == textbytes::of (b); };
    for (const auto& joined : joinedLabels_)
        if (same (joined.type, changedTreeType) && same (joined.property, changedProperty))
            return joined.label;

    auto& joined = joinedLabels_[nextJoinedLabel_];
    nextJoinedLabel_ = (nextJoinedLabel_ + 1) % joinedLabels_.size();
    joined = { changedTreeType, changedProperty,
               changedProperty.isEmpty() ? changedTreeType : changedTreeType + "." + changedProperty };
    return joined.label;
}

void EditTracker::attributeChange()
{
    const auto flags = editFlags();
    auto& undoManager = editUndoManager();
    const auto serial = undoManager.transactionSerial.load();

    // The engine's own writes, and anything before the first named transaction, belong to nobody.
    if (flags.applyingWholeState || serial == 0)
        return;

    const auto& source = editSource.isNotEmpty() ? editSource : uiSource();
    const auto& transaction = undoManager.lastTransactionName;
    const auto is = [&source] (const char* text) { return textbytes::equal (source, text); };

    if (is (editSources::preset) || is (editSources::host) || is (editSources::pattern))
        return;

    OriginKind kind;
    if (is (editSources::undo))
        kind = OriginKind::undo;
    else if (is (editSources::redo))
        kind = OriginKind::redo;
    else if (is (editSources::paste) || textbytes::startsWith (transaction, "paste"))
        kind = OriginKind::paste;
    else if (textbytes::startsWith (transaction, "import"))
        kind = OriginKind::import;
    else if (is (editSources::mcp))
        kind = OriginKind::model;
    else if (! textbytes::equal (changedTreeType, "PARAM") && ! textbytes::startsWith (transaction, "param")
             && ! textbytes::endsWith (transaction, "-param"))
        kind = OriginKind::hand;
    else
    {
        // A parameter change is the user's only while a knob has it: host automation and
        // parameters set in code are nobody's edit.
        const bool knob = flags.settingParameter || flags.knobGestureDepth > 0
                       || (flags.knobGestureSerial != 0 && flags.knobGestureSerial == serial);
        if (! knob)
            return;
        kind = OriginKind::knob;
    }

    const auto changed = [this] (const juce::Identifier& name) { return textbytes::equal (changedProperty, name); };
    if (changed (rhythmWrittenByEngine) || changed (melodicWrittenByEngine) || changed (chordWrittenByEngine))
    {
        // The generator that wrote the part decides what the whole transaction counts as.
        const auto writer = editStateRootText (juce::Identifier (changedProperty));
        kind = writer == "trained" ? OriginKind::trained : OriginKind::style;
        editRecordOrigin (serial, kind, transaction, true);
    }
    else
    {
        editRecordOrigin (serial, kind, transaction.isNotEmpty() ? transaction : lastChangeLabel, false);
    }

    stampUserEdit();
}

void EditTracker::stampUserEdit_ (bool messageThread)
{
    if (! messageThread)
        return;

    const auto flags = editFlags();
    if (! flags.melodicDeviceOwned || flags.variantSwapActive)
        return;

    if (editSource == editSources::pattern || editSource == editSources::preset || editSource == editSources::host)
        return;

    editRecordUserEdit (wallClockMs());
}

void EditTracker::stampUserEdit()
{
    if (! editFlags().melodicDeviceOwned)
        return;

    const auto& transaction = editUndoManager().lastTransactionName;
    if (transaction.startsWith ("melodic-ostrel-plays") || transaction.startsWith ("rhythm-lane-device-owned")
        || transaction.startsWith ("rhythm-lane-ostrel-plays"))
        return;

    editRecordUserEdit (wallClockMs());
}

void EditTracker::undo()
{
    auto& undoManager = editUndoManager();
    undoManager.sealPendingTransaction();

    const EditSourceScope scope (*this, editSources::undo,
                                 undoManager.getUndoDescription().upToFirstOccurrenceOf ("|", false, false));
    const auto shapeBefore = treeShapeSerial.load();
    const auto otherShapeBefore = otherShapeSerial.load();
    const auto outsideRhythmBefore = shapeOutsideRhythmSerial.load();
    undoManager.undo();
    editRefreshAfterUndoRedo (treeShapeSerial.load() != shapeBefore, otherShapeSerial.load() != otherShapeBefore,
                              shapeOutsideRhythmSerial.load() != outsideRhythmBefore);
}

void EditTracker::redo()
{
    auto& undoManager = editUndoManager();

    const EditSourceScope scope (*this, editSources::redo,
                                 undoManager.getRedoDescription().upToFirstOccurrenceOf ("|", false, false));
    const auto shapeBefore = treeShapeSerial.load();
    const auto otherShapeBefore = otherShapeSerial.load();
    const auto outsideRhythmBefore = shapeOutsideRhythmSerial.load();
    undoManager.redo();
    editRefreshAfterUndoRedo (treeShapeSerial.load() != shapeBefore, otherShapeSerial.load() != otherShapeBefore,
                              shapeOutsideRhythmSerial.load() != outsideRhythmBefore);
}

bool EditTracker::canPostTransactionAdoption()
{
    auto& undoManager = editUndoManager();
    return ! foreignNamingPending && ! undoManager.isPerformingUndoRedo() && ! undoManager.hasOpenTransaction();
}

void EditTracker::postTransactionAdoption (const juce::String& name, const juce::String& detail)
{
    foreignNamingPending = true;

    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<EditTracker> (this), name, detail]
    {
        if (auto* tracker = weakThis.get())
            tracker->adoptTransaction (name, detail);
    });
}

void EditTracker::adoptTransaction (const juce::String& name, const juce::String& detail)
{
    foreignNamingPending = false;

    if (! editUndoManager().adoptUnnamedTransaction (name, detail))
        return;

    // Parameter nodes are written by the host and the parameter system with no writer to fix.
    if (! name.endsWith ("-param"))
    {
        const auto line = "undo: adopted an unnamed transaction as '" + name + "' (" + detail
                        + ") - begin one at the writer";
        Utility::log ("%s", line.toRawUTF8());
    }
}

//==============================================================================
EditSourceScope::EditSourceScope (EditTracker& engineToMark, const juce::String& source, const juce::String& label)
    : engine (engineToMark)
{
    if (! onMessageThread())
        return;

    if (isBulkEditSource (source))
        ++engine.bulkWriteCount;

    // An outer scope keeps its source; only the scope that set it clears it.
    if (engine.editSource.isNotEmpty())
        return;

    engine.editSource = source;
    engine.editLabel = label;
    armed = true;
}

EditSourceScope::~EditSourceScope()
{
    if (! armed)
        return;

    engine.editSource = {};
    engine.editLabel = {};
}

//==============================================================================
bool WholeTreeMark::perform()
{
    ++engine.treeShapeSerial;
    ++engine.otherShapeSerial;
    ++engine.shapeOutsideRhythmSerial;

    // The first perform is the replacement itself, which refreshes the engine on its own.
    if (closing && performed)
        engine.editRefreshAfterWholeTree();

    performed = true;
    return true;
}

bool WholeTreeMark::undo()
{
    ++engine.treeShapeSerial;
    ++engine.otherShapeSerial;
    ++engine.shapeOutsideRhythmSerial;

    if (! closing)
        engine.editRefreshAfterWholeTree();

    return true;
}
} // namespace ostrel
