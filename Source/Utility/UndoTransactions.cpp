#include "UndoTransactions.h"

#include <algorithm>

namespace ostrel
{
namespace
{
const juce::String globalEditName { "global-edit" };
} // namespace

void GestureUndoManager::beginNamedTransaction (const juce::String& name, const juce::String& detail)
{
    if (holdDepth > 0)
        return;

    sealPendingTransaction();
    beginNewTransaction (encodeTransactionName (&currentVariantName, name, detail));
    nameTransaction (name);
}

void GestureUndoManager::sealPendingTransaction()
{
    // The base counts actions only for an open (not pending) transaction.
    const int actions = getNumActionsInCurrentTransaction();
    if (actions <= 0)
        return;

    auto label = getCurrentTransactionName();
    if (! label.containsChar (transactionFieldSeparator))
        label = encodeTransactionName (&currentVariantName, globalEditName, label);

    const auto decoded = decodeTransactionName (label);
    if (decoded.actionCount >= 0)
        return;

    // The history may have been trimmed since naming, leaving fewer units than then.
    const int units = std::max (0, getNumberOfUnitsTakenUpByStoredCommands() - unitsAtNaming);
    setCurrentTransactionName (sealedTransactionName (decoded, actions, units));
}

bool GestureUndoManager::adoptUnnamedTransaction (const juce::String& name, const juce::String& detail)
{
    if (! hasOpenTransaction() || getCurrentTransactionName().containsChar (transactionFieldSeparator))
        return false;

    setCurrentTransactionName (encodeTransactionName (&currentVariantName, name, detail));
    nameTransaction (name);
    return true;
}

bool GestureUndoManager::replaceNewestTransactionValues (const juce::StringArray& values)
{
    if (! hasOpenTransaction())
        return false;

    const auto label = getCurrentTransactionName();
    if (! label.containsChar (transactionFieldSeparator))
        return false;

    setCurrentTransactionName (withTransactionValues (decodeTransactionName (label), values));
    return true;
}

bool GestureUndoManager::hasOpenTransaction() const
{
    return getNumActionsInCurrentTransaction() > 0;
}

bool GestureUndoManager::namedTransactionPending() const
{
    // While a transaction is pending the base reports its name when it has one, else the name of
    // the newest stored transaction, which the undo description repeats.
    if (getNumActionsInCurrentTransaction() > 0)
        return false;
    const auto name = getCurrentTransactionName();
    return name.containsChar (transactionFieldSeparator) && name != getUndoDescription();
}

bool GestureUndoManager::newestTransactionIsUnsealed() const
{
    return hasOpenTransaction() && decodeTransactionName (getCurrentTransactionName()).actionCount < 0;
}

void GestureUndoManager::clearHistory()
{
    clearUndoHistory();
    beginNewTransaction();
    withdrawnSerial = -1;
}

void GestureUndoManager::withdrawUndone()
{
    if (! juce::UndoManager::canRedo())
        return;
    withdrawnLabel = juce::UndoManager::getRedoDescription();
    withdrawnSerial = transactionSerial.load();
}

bool GestureUndoManager::lastRedoWithdrawn() const
{
    if (withdrawnSerial < 0 || withdrawnSerial != transactionSerial.load())
        return false;
    const auto all = juce::UndoManager::getRedoDescriptions();
    return ! all.isEmpty() && all[all.size() - 1] == withdrawnLabel;
}

juce::StringArray GestureUndoManager::getRedoDescriptions() const
{
    auto all = juce::UndoManager::getRedoDescriptions();
    if (lastRedoWithdrawn())
        all.remove (all.size() - 1);
    return all;
}

bool GestureUndoManager::canRedo() const
{
    return ! getRedoDescriptions().isEmpty();
}

juce::String GestureUndoManager::getRedoDescription() const
{
    return canRedo() ? juce::UndoManager::getRedoDescription() : juce::String();
}

bool GestureUndoManager::redo()
{
    return canRedo() && juce::UndoManager::redo();
}

BackgroundWorker* releaseWorkerOf (juce::UndoManager* undo)
{
    const auto* gesture = dynamic_cast<GestureUndoManager*> (undo);
    return gesture != nullptr ? gesture->releaseWorker : nullptr;
}

void GestureUndoManager::nameTransaction (const juce::String& name)
{
    unitsAtNaming = getNumberOfUnitsTakenUpByStoredCommands();
    coalesceName = {};
    transactionSerial.fetch_add (1);
    lastTransactionName = name;
}

bool CallbackAction::perform()
{
    if (performCallback)
        performCallback();
    return true;
}

bool CallbackAction::undo()
{
    if (undoCallback)
        undoCallback();
    return true;
}

void DelayedClearUndoHistory::timerCallback()
{
    stopTimer();
    manager.clearHistory();
}
} // namespace ostrel
