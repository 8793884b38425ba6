#include "Service/State/OriginLedger.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int hand = 0, knob = 1, style = 2, trained = 3, model = 4, paste = 5, undo = 6, redo = 7, import = 8;

juce::ValueTree makeEvent (const juce::var& kindKey, const juce::var& detail, const juce::var& asked, const juce::var& at)
{
    juce::ValueTree g ("g");

    if (! kindKey.isVoid())
        g.setProperty ("hand", kindKey, nullptr);
    if (! detail.isVoid())
        g.setProperty ("detail", detail, nullptr);
    if (! asked.isVoid())
        g.setProperty ("asked", asked, nullptr);
    if (! at.isVoid())
        g.setProperty ("at", at, nullptr);

    return g;
}

juce::ValueTree stateWithLedger (juce::ValueTree ledger)
{
    juce::ValueTree state ("Ostrel");
    state.appendChild (ledger, nullptr);
    return state;
}
} // namespace

TEST (OriginLedgerKinds, TableOfKinds)
{
    const char* keys[] = { "hand", "knob", "style", "trained", "model", "paste", "undo", "redo", "import" };

    for (int kind = 0; kind < 9; ++kind)
    {
        EXPECT_EQ (OriginLedger::keyOf (kind), keys[kind]);
        EXPECT_EQ (OriginLedger::kindOfKey (keys[kind]), kind);
        EXPECT_EQ (OriginLedger::kinds[(size_t) kind].fromModel, kind == trained || kind == model) << keys[kind];
        EXPECT_EQ (OriginLedger::kinds[(size_t) kind].counted, kind != knob) << keys[kind];
    }

    EXPECT_STREQ (OriginLedger::kinds[knob].plural, "parameter moves");
    EXPECT_STREQ (OriginLedger::kinds[knob].singular, "parameter move");
    EXPECT_STREQ (OriginLedger::kinds[trained].plural, "trained rolls");
    EXPECT_STREQ (OriginLedger::kinds[hand].singular, "by hand");

    EXPECT_EQ (OriginLedger::keyOf (-1), "");
    EXPECT_EQ (OriginLedger::keyOf (9), "");
    EXPECT_EQ (OriginLedger::kindOfKey ("Hand"), -1);
    EXPECT_EQ (OriginLedger::kindOfKey ("asked"), -1);
}

TEST (OriginLedgerRecord, OneEventPerTransaction)
{
    OriginLedger ledger;
    const auto before = juce::Time::currentTimeMillis();

    ledger.record (5, hand, "melodic-edit", false);
    ledger.record (5, hand, "melodic-edit", false);
    ASSERT_EQ (ledger.events.size(), 1u);
    EXPECT_EQ (ledger.counts[hand], 1);

    ledger.record (6, hand, "rhythm-edit", false);
    ASSERT_EQ (ledger.events.size(), 2u);
    EXPECT_EQ (ledger.counts[hand], 2);

    const auto& newest = ledger.events.back();
    EXPECT_EQ (newest.kind, hand);
    EXPECT_EQ (newest.detail, "rhythm-edit");
    EXPECT_EQ (newest.asked, "");
    EXPECT_EQ (newest.serial, 6);
    EXPECT_GE (newest.atMs, before);
    EXPECT_LE (newest.atMs, juce::Time::currentTimeMillis());
    EXPECT_TRUE (ledger.hasLast);
    EXPECT_EQ (ledger.lastSerial, 6);

    // Returning to an older serial is a new transaction as far as the ledger knows.
    ledger.record (5, paste, "paste-voice", false);
    EXPECT_EQ (ledger.events.size(), 3u);
    EXPECT_EQ (ledger.counts[paste], 1);
}

TEST (OriginLedgerRecord, AGeneratorTakesTheEventOver)
{
    OriginLedger ledger;
    ledger.record (9, hand, "melodic-edit", false);
    ledger.record (9, style, "rhythm-generate", true);

    ASSERT_EQ (ledger.events.size(), 1u);
    EXPECT_EQ (ledger.events[0].kind, style);
    EXPECT_EQ (ledger.events[0].asked, "hand");
    EXPECT_EQ (ledger.events[0].detail, "rhythm-generate");
    EXPECT_EQ (ledger.counts[hand], 0);
    EXPECT_EQ (ledger.counts[style], 1);

    // A second takeover remembers the kind just before it.
    ledger.record (9, trained, "", true);
    EXPECT_EQ (ledger.events[0].kind, trained);
    EXPECT_EQ (ledger.events[0].asked, "style");
    EXPECT_EQ (ledger.events[0].detail, "rhythm-generate") << "an empty label keeps the detail";
    EXPECT_EQ (ledger.counts[style], 0);
    EXPECT_EQ (ledger.counts[trained], 1);

    // Taking over with the same kind changes no count.
    ledger.record (9, trained, "again", true);
    EXPECT_EQ (ledger.counts[trained], 1);
    EXPECT_EQ (ledger.events[0].asked, "style");
}

TEST (OriginLedgerRecord, WithoutTakeoverTheFirstKindStays)
{
    OriginLedger ledger;
    ledger.record (3, hand, "first", false);
    const auto firstTime = ledger.events[0].atMs;

    ledger.record (3, model, "second", false);
    ASSERT_EQ (ledger.events.size(), 1u);
    EXPECT_EQ (ledger.events[0].kind, hand);
    EXPECT_EQ (ledger.events[0].detail, "second");
    EXPECT_EQ (ledger.events[0].asked, "");
    EXPECT_GE (ledger.events[0].atMs, firstTime);
    EXPECT_EQ (ledger.counts[hand], 1);
    EXPECT_EQ (ledger.counts[model], 0);

    ledger.record (3, hand, "", false);
    EXPECT_EQ (ledger.events[0].detail, "second");
}

TEST (OriginLedgerRecord, TheOldestEventsGoCountsKeepCounting)
{
    OriginLedger ledger;

    for (int i = 1; i <= 257; ++i)
        ledger.record (i, i % 2 == 0 ? undo : redo, juce::String (i), false);

    ASSERT_EQ (ledger.events.size(), 256u);
    EXPECT_EQ (ledger.events.front().detail, "2");
    EXPECT_EQ (ledger.events.back().detail, "257");
    EXPECT_EQ (ledger.counts[undo], 128);
    EXPECT_EQ (ledger.counts[redo], 129);
}

TEST (OriginLedgerRecord, UnknownKindsAreIgnored)
{
    OriginLedger ledger;
    ledger.record (1, 9, "x", false);
    ledger.record (1, -1, "x", false);
    EXPECT_TRUE (ledger.events.empty());
    EXPECT_FALSE (ledger.hasLast);

    ledger.record (1, hand, "x", false);
    ledger.record (1, 42, "y", true);
    EXPECT_EQ (ledger.events[0].kind, hand);
    EXPECT_EQ (ledger.events[0].detail, "x");
}

//==============================================================================
TEST (OriginLedgerState, LoadReadsCountersAndEvents)
{
    juce::ValueTree ledgerTree ("ledger");
    ledgerTree.setProperty ("hand", 12, nullptr);
    ledgerTree.setProperty ("style", juce::var ("3"), nullptr); // from XML, as text
    ledgerTree.setProperty ("import", -4, nullptr);
    ledgerTree.setProperty ("paste", std::nan (""), nullptr);
    ledgerTree.appendChild (makeEvent ("trained", "rhythm-generate", "hand", juce::var ((juce::int64) 1 << 41)), nullptr);
    ledgerTree.appendChild (makeEvent ("asked", "odd key", {}, juce::var ("1700000000000")), nullptr);
    ledgerTree.appendChild (makeEvent ("", {}, {}, {}), nullptr);
    ledgerTree.appendChild (makeEvent ({}, "no key", {}, juce::var ("later")), nullptr);
    juce::ValueTree otherType ("x");
    otherType.setProperty ("hand", "redo", nullptr);
    ledgerTree.appendChild (otherType, nullptr);

    OriginLedger ledger;
    ledger.record (77, model, "before", false);
    ledger.loadFromState (stateWithLedger (ledgerTree));

    const int expectedCounts[] = { 12, 0, 3, 0, 0, 0, 0, 0, 0 };

    for (int kind = 0; kind < 9; ++kind)
        EXPECT_EQ (ledger.counts[(size_t) kind], expectedCounts[kind]) << OriginLedger::keyOf (kind);

    ASSERT_EQ (ledger.events.size(), 5u);
    EXPECT_EQ (ledger.events[0].kind, trained);
    EXPECT_EQ (ledger.events[0].detail, "rhythm-generate");
    EXPECT_EQ (ledger.events[0].asked, "hand");
    EXPECT_EQ (ledger.events[0].atMs, (std::int64_t) 1 << 41);
    EXPECT_EQ (ledger.events[1].kind, hand) << "an unrecognised key reads as hand";
    EXPECT_EQ (ledger.events[1].atMs, 1700000000000);
    EXPECT_EQ (ledger.events[2].kind, hand);
    EXPECT_EQ (ledger.events[2].detail, "");
    EXPECT_EQ (ledger.events[2].atMs, 0);
    EXPECT_EQ (ledger.events[3].kind, hand);
    EXPECT_EQ (ledger.events[3].atMs, 0);
    EXPECT_EQ (ledger.events[4].kind, redo) << "every child is an event, whatever its type";

    for (const auto& e : ledger.events)
        EXPECT_EQ (e.serial, 0);

    // After a load the first change starts a new event, even for the serial recorded before.
    EXPECT_FALSE (ledger.hasLast);
    ledger.record (77, hand, "after", false);
    EXPECT_EQ (ledger.events.size(), 6u);
    EXPECT_EQ (ledger.counts[hand], 13);
}

TEST (OriginLedgerState, LoadKeepsTheNewestEventsOnly)
{
    juce::ValueTree ledgerTree ("ledger");

    for (int i = 0; i < 300; ++i)
        ledgerTree.appendChild (makeEvent ("hand", juce::String (i), {}, i), nullptr);

    OriginLedger ledger;
    ledger.loadFromState (stateWithLedger (ledgerTree));

    ASSERT_EQ (ledger.events.size(), 256u);
    EXPECT_EQ (ledger.events.front().detail, "44");
    EXPECT_EQ (ledger.events.back().detail, "299");
    EXPECT_EQ (ledger.counts[hand], 0) << "counters come from the properties only";
}

TEST (OriginLedgerState, LoadWithoutLedgerEmptiesTheLedger)
{
    OriginLedger ledger;
    ledger.record (1, hand, "a", false);
    ledger.record (2, paste, "b", false);

    ledger.loadFromState (juce::ValueTree ("Ostrel"));
    EXPECT_TRUE (ledger.events.empty());
    EXPECT_FALSE (ledger.hasLast);

    for (auto count : ledger.counts)
        EXPECT_EQ (count, 0);

    ledger.record (1, hand, "a", false);
    ledger.loadFromState (juce::ValueTree());
    EXPECT_TRUE (ledger.events.empty());
}

TEST (OriginLedgerState, StoreWritesCountersAndTheNewestTwentyFour)
{
    OriginLedger ledger;

    for (int i = 0; i < 30; ++i)
        ledger.record (i + 1, i % 3 == 0 ? paste : hand, "edit " + juce::String (i), false);

    ledger.record (30, style, "generate", true); // takes the last event over
    ledger.events.back().atMs = (std::int64_t) 1 << 42;

    juce::ValueTree state ("Ostrel");
    state.appendChild (juce::ValueTree ("rhythm"), nullptr);
    ledger.storeInState (state);

    const auto tree = state.getChildWithName ("ledger");
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (state.indexOf (tree), 1) << "appended";

    // i = 0, 3, ... 27 are pastes (10), the rest by hand (20), and the last of those became a style.
    const std::pair<const char*, int> counts[] = {
        { "hand", 19 }, { "knob", 0 }, { "style", 1 }, { "trained", 0 }, { "model", 0 },
        { "paste", 10 }, { "undo", 0 }, { "redo", 0 }, { "import", 0 },
    };

    for (auto& [key, count] : counts)
    {
        ASSERT_TRUE (tree.getProperty (key).isInt()) << key;
        EXPECT_EQ ((int) tree.getProperty (key), count) << key;
    }

    ASSERT_EQ (tree.getNumChildren(), 24);

    for (int c = 0; c < 24; ++c)
    {
        const auto g = tree.getChild (c);
        const int i = c + 6;
        EXPECT_TRUE (g.hasType ("g"));
        EXPECT_EQ (g.getProperty ("detail").toString(), i == 29 ? "generate" : "edit " + juce::String (i));

        if (i == 29)
        {
            EXPECT_EQ (g.getProperty ("hand").toString(), "style");
            EXPECT_EQ (g.getProperty ("asked").toString(), "hand");
            EXPECT_TRUE (g.getProperty ("at").isInt64());
            EXPECT_EQ ((juce::int64) g.getProperty ("at"), (juce::int64) 1 << 42);
        }
        else
        {
            EXPECT_EQ (g.getProperty ("hand").toString(), i % 3 == 0 ? "paste" : "hand") << i;
            EXPECT_FALSE (g.hasProperty ("asked")) << "written only when not empty";
        }
    }
}

TEST (OriginLedgerState, StoreReplacesEventsEvenWhenTheirNumberMatches)
{
    // A state restored with 24 events, then 5 more changes: the written state holds the newest.
    juce::ValueTree ledgerTree ("ledger");

    for (int i = 0; i < 24; ++i)
        ledgerTree.appendChild (makeEvent ("hand", "old " + juce::String (i), {}, i), nullptr);

    auto state = stateWithLedger (ledgerTree);
    OriginLedger ledger;
    ledger.loadFromState (state);

    for (int i = 0; i < 5; ++i)
        ledger.record (100 + i, import, "import-midi " + juce::String (i), false);

    ledger.storeInState (state);
    const auto tree = state.getChildWithName ("ledger");
    ASSERT_EQ (tree.getNumChildren(), 24);
    EXPECT_EQ (tree.getChild (0).getProperty ("detail").toString(), "old 5");
    EXPECT_EQ (tree.getChild (23).getProperty ("detail").toString(), "import-midi 4");
    EXPECT_EQ ((int) tree.getProperty ("import"), 5);
}

TEST (OriginLedgerState, RoundTripThroughXml)
{
    OriginLedger ledger;
    ledger.record (1, hand, "melodic-edit", false);
    ledger.record (2, knob, "CUTOFF 0.5", false);
    ledger.record (3, hand, "rhythm-edit", false);
    ledger.record (3, trained, "rhythm-generate", true);
    ledger.record (4, import, "", false);

    juce::ValueTree state ("Ostrel");
    ledger.storeInState (state);

    const auto reread = juce::ValueTree::fromXml (state.toXmlString());
    OriginLedger loaded;
    loaded.loadFromState (reread);

    EXPECT_EQ (loaded.counts, ledger.counts);
    ASSERT_EQ (loaded.events.size(), ledger.events.size());

    for (size_t i = 0; i < ledger.events.size(); ++i)
    {
        EXPECT_EQ (loaded.events[i].kind, ledger.events[i].kind) << i;
        EXPECT_EQ (loaded.events[i].detail, ledger.events[i].detail) << i;
        EXPECT_EQ (loaded.events[i].asked, ledger.events[i].asked) << i;
        EXPECT_EQ (loaded.events[i].atMs, ledger.events[i].atMs) << i;
    }
}

//==============================================================================
TEST (OriginLedgerBasis, DescribeBasis)
{
    struct BasisCase
    {
        juce::StringArray sources;
        const char* note;
        const char* text;
    };

    const BasisCase cases[] = {
        { {}, "", "" },
        { {}, "a note", "" },
        { { "a", "b" }, "n", "basis: a, b (n)" },
        { { "training" }, "", "basis: training - no specific source" },
        { { "training" }, "corpus", "basis: training (corpus)" },
        { { "training", "x" }, "", "basis: training, x" },
        { { "Training" }, "", "basis: Training" },
        { { "field recordings" }, "", "basis: field recordings" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (describeBasis ({ c.sources, c.note }), c.text) << c.text;
}
