#include "Service/State/OriginLedger.h"

#include "Service/State/StateTree.h"

#include <limits>

const juce::Identifier OriginLedger::ledgerType { "ledger" };
const juce::Identifier OriginLedger::eventType { "g" };
const juce::Identifier OriginLedger::kindKey { "hand" };
const juce::Identifier OriginLedger::detailKey { "detail" };
const juce::Identifier OriginLedger::askedKey { "asked" };
const juce::Identifier OriginLedger::atKey { "at" };

namespace
{
bool isKind (int kind) noexcept
{
    return kind >= 0 && kind < OriginLedger::kindCount;
}

void raiseCount (std::int32_t& count) noexcept
{
    if (count < std::numeric_limits<std::int32_t>::max())
        ++count;
}

void lowerCount (std::int32_t& count) noexcept
{
    if (count > 0)
        --count;
}
} // namespace

juce::String OriginLedger::keyOf (int kind)
{
    return isKind (kind) ? juce::String (kinds[static_cast<size_t> (kind)].key) : juce::String();
}

int OriginLedger::kindOfKey (const juce::String& key)
{
    for (int kind = 0; kind < kindCount; ++kind)
        if (key == kinds[static_cast<size_t> (kind)].key)
            return kind;

    return -1;
}

std::int64_t OriginLedger::nowMs()
{
    return juce::Time::currentTimeMillis();
}

void OriginLedger::clear()
{
    counts.fill (0);
    events.clear();
    lastSerial = 0;
    hasLast = false;
}

void OriginLedger::record (std::int64_t serial, int kind, const juce::String& label, bool generatorTakesOver)
{
    if (! isKind (kind))
        return;

    if (hasLast && serial == lastSerial && ! events.empty())
    {
        auto& event = events.back();

        if (generatorTakesOver && kind != event.kind)
        {
            if (isKind (event.kind))
                lowerCount (counts[static_cast<size_t> (event.kind)]);

            event.asked = keyOf (event.kind);
            event.kind = kind;
            raiseCount (counts[static_cast<size_t> (kind)]);
        }

        event.atMs = nowMs();

        if (label.isNotEmpty())
            event.detail = label;

        return;
    }

    events.push_back ({ kind, label, {}, nowMs(), serial });
    raiseCount (counts[static_cast<size_t> (kind)]);

    while (events.size() > maxEvents)
        events.pop_front();

    lastSerial = serial;
    hasLast = true;
}

void OriginLedger::loadFromState (const juce::ValueTree& state)
{
    clear();

    const auto ledger = state.getChildWithName (ledgerType);

    if (! ledger.isValid())
        return;

    for (int kind = 0; kind < kindCount; ++kind)
    {
        const juce::Identifier key (kinds[static_cast<size_t> (kind)].key);
        counts[static_cast<size_t> (kind)] = std::max (0, StateTree::intProperty (ledger, key, 0));
    }

    // A state may carry any number of events; only the newest that the ledger keeps are read.
    const auto total = ledger.getNumChildren();
    const auto first = std::max (0, total - static_cast<int> (maxEvents));

    for (int i = first; i < total; ++i)
    {
        const auto child = ledger.getChild (i);
        const auto kind = kindOfKey (child.getProperty (kindKey).toString());

        Event event;
        event.kind = kind >= 0 ? kind : 0;
        event.detail = child.getProperty (detailKey).toString();
        event.asked = child.getProperty (askedKey).toString();
        event.atMs = StateTree::int64Property (child, atKey, 0);
        event.serial = 0;
        events.push_back (std::move (event));
    }
}

void OriginLedger::storeInState (juce::ValueTree& state) const
{
    if (! state.isValid())
        return;

    auto ledger = state.getOrCreateChildWithName (ledgerType, nullptr);

    for (int kind = 0; kind < kindCount; ++kind)
        ledger.setProperty (juce::Identifier (kinds[static_cast<size_t> (kind)].key),
                            static_cast<int> (counts[static_cast<size_t> (kind)]), nullptr);

    // Rebuilt every time, so that the written state holds the newest events even when it came
    // in with as many events as are written.
    ledger.removeAllChildren (nullptr);

    const auto stored = std::min (events.size(), maxStoredEvents);

    for (auto it = events.end() - static_cast<std::ptrdiff_t> (stored); it != events.end(); ++it)
    {
        juce::ValueTree g (eventType);
        g.setProperty (kindKey, keyOf (it->kind), nullptr);
        g.setProperty (detailKey, it->detail, nullptr);

        if (it->asked.isNotEmpty())
            g.setProperty (askedKey, it->asked, nullptr);

        g.setProperty (atKey, juce::var (static_cast<juce::int64> (it->atMs)), nullptr);
        ledger.appendChild (g, nullptr);
    }
}

juce::String describeBasis (const ProvenanceBasis& basis)
{
    if (basis.sources.isEmpty())
        return {};

    auto text = "basis: " + basis.sources.joinIntoString (", ");

    if (basis.note.isNotEmpty())
        text << " (" << basis.note << ")";
    else if (basis.sources.size() == 1 && basis.sources[0] == "training")
        text << " - no specific source";

    return text;
}
