#include "Service/State/CopyPaste.h"

#include "Sequencer/EngineSnapshot.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Service/State/StateUpgrade.h"
#include "Service/State/VariantManager.h"
#include "Utility/EditSources.h"
#include "Utility/Log.h"
#include "Utility/MacroSettings.h"
#include "Utility/TreeXmlReader.h"
#include "Utility/TreeRelease.h"
#include "Utility/UndoTransactions.h"
#include "Utility/VariantLabels.h"
#include "Utility/PropertyRemoval.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace Service
{
namespace
{
/** The state lock, then the edit lock: the one order in which every caller takes the two. */
struct EditLocks
{
    explicit EditLocks (CopyPasteManager::EngineHooks& hooks) : state (hooks.stateLock()), edit (hooks.editLock()) {}

    const juce::ScopedLock state, edit;
};

namespace ids = StateTree::ids;

const juce::Identifier carrierTag { "carrier" };
const juce::Identifier sequencerId { "sequencer" };
const juce::Identifier nameId { "name" };
const juce::Identifier orderId { "order" };
const juce::Identifier laneHiddenId { "hidden" };
const juce::Identifier iterationId { "iteration" };

const juce::String defaultCurrentLabel { "A01" };

/** An automation lane without a target keeps this "sequencer". */
constexpr int noSequencer = 127;

constexpr RepairFlags copyRepairFlags { false, false, false, true };
constexpr RepairFlags pasteRepairFlags { true, false, false, true };

constexpr const char* passLaneSuffixes[] = { ":ITERATIONS", ":REPEATS", ":IMPACT", ":THRESHOLD", ":PULSES", ":ROTATION" };
constexpr const char* baselineSuffix = ":BASELINE";

/** Children that belong to the live tree whatever pattern plays; a stored pattern holds none. */
bool isLiveOnlyChild (const juce::ValueTree& child)
{
    return child.hasType (ids::variants) || child.hasType (ids::ledger) || child.hasType (ids::sounds)
        || child.hasType (ids::unifiedLocal);
}

/** What a variant paste leaves out of a pattern: the live-only children and the stores. */
bool isLeftOutOfVariant (const juce::ValueTree& child)
{
    return isLiveOnlyChild (child) || child.hasType (ids::rigs) || child.hasType (ids::pluginStates);
}

//==============================================================================
// Numbers from outside

/** A stored value as a finite number; nothing for a value that is absent, not a number or not
    finite. */
std::optional<double> finiteNumber (const juce::var& value)
{
    if (value.isBool() || value.isInt() || value.isInt64())
        return (double) value;

    if (value.isDouble())
    {
        const auto d = (double) value;
        return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
    }

    if (value.isString() && StateTree::isDecimalNumberText (value.toString(), false))
    {
        const auto d = value.toString().trim().getDoubleValue();
        return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
    }

    return std::nullopt;
}

/** A stored 64-bit integer, saturated; nothing when the value is not a finite number. */
std::optional<std::int64_t> wholeNumber64 (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isBool())
        return (std::int64_t) (juce::int64) value;

    if (value.isString() && StateTree::isDecimalNumberText (value.toString(), true))
        return StateTree::readInt64 (value.toString().trim(), 0);

    const auto number = finiteNumber (value);
    if (! number.has_value())
        return std::nullopt;

    constexpr auto limit = 9.2e18; // inside the int64 range, so the conversion is defined
    return (std::int64_t) juce::jlimit (-limit, limit, *number);
}

/** A number clamped into a record's range (when the record has one). */
double withinRange (double value, const ostrel::ParameterDef& def)
{
    if (def.maxValue > def.minValue)
        return juce::jlimit ((double) def.minValue, (double) def.maxValue, value);
    return value;
}

//==============================================================================
// Step limits of what a paste copies into the live tree

/** The most "step" children a tree of this type holds, or -1 for a tree without a limit. */
int stepLimitOf (const juce::Identifier& type)
{
    if (type == ids::pattern || type == ids::antiPattern)
        return ostrel::patternStepCapacity;

    const auto text = type.toString();
    if (text.startsWith (StateTree::deviationPrefix))
        return RhythmTree::maxLaneSteps;
    if (text.startsWith (StateTree::automationPrefix))
        return ostrel::automationStepCount;

    return -1;
}

/** Removes every "step" child past the first `limit` of them, without undo manager. */
void trimSteps (juce::ValueTree& tree, int limit)
{
    int steps = 0;
    int firstSurplus = -1;

    for (int i = 0; i < tree.getNumChildren(); ++i)
        if (tree.getChild (i).hasType (ids::step) && ++steps > limit)
        {
            firstSurplus = i;
            break;
        }

    if (firstSurplus < 0)
        return;

    for (int i = tree.getNumChildren(); --i >= firstSurplus;)
        if (tree.getChild (i).hasType (ids::step))
            tree.removeChild (i, nullptr);
}

/** Cuts every pattern and lane of a detached tree to its step limit. Iterative, so the walk's
    depth does not depend on the input. */
void boundStepCounts (juce::ValueTree tree)
{
    std::vector<juce::ValueTree> pending { std::move (tree) };

    while (! pending.empty())
    {
        auto next = std::move (pending.back());
        pending.pop_back();

        if (const int limit = stepLimitOf (next.getType()); limit >= 0)
            trimSteps (next, limit);

        for (const auto& child : next)
            pending.push_back (child);
    }
}

/** A deep copy of a tree from outside, cut to the step limits. */
juce::ValueTree boundedCopy (const juce::ValueTree& source)
{
    auto copy = source.createCopy();
    boundStepCounts (copy);
    return copy;
}

/** True for a stored value that reads as a number but not a finite one ("nan", "inf", 1e999). */
bool isUnfiniteClipboardNumber (const juce::var& value)
{
    if (value.isDouble())
        return ! std::isfinite ((double) value);

    if (value.isString())
    {
        const auto text = value.toString().trim();
        return text.isNotEmpty() && ! std::isfinite (text.getDoubleValue());
    }

    return false;
}

/** Removes, without undo, every property of a detached tree and its descendants that is a number
    but not a finite one, so that it reads as absent. Iterative, as boundStepCounts. */
void dropNonFiniteNumbers (juce::ValueTree tree)
{
    std::vector<juce::ValueTree> pending { std::move (tree) };

    while (! pending.empty())
    {
        auto next = std::move (pending.back());
        pending.pop_back();

        for (int i = next.getNumProperties(); --i >= 0;)
            if (const auto name = next.getPropertyName (i); isUnfiniteClipboardNumber (next[name]))
                next.removeProperty (name, nullptr);

        for (const auto& child : next)
            pending.push_back (child);
    }
}

//==============================================================================
// The document's shape, checked before the parser sees it

juce::int64 findFrom (const char* text, juce::int64 size, juce::int64 from, std::string_view marker)
{
    if (from > size)
        return -1;

    const auto found = std::string_view (text, (size_t) size).find (marker, (size_t) from);
    return found == std::string_view::npos ? -1 : (juce::int64) found;
}

/** The first of '"', '\'' and '>' from `from` on, or size: what ends a stretch of a start tag. */
juce::int64 nextInTag (const char* text, juce::int64 size, juce::int64 from)
{
    static constexpr auto stops = []
    {
        std::array<bool, 256> table {};
        table[(unsigned char) '"'] = table[(unsigned char) '\''] = table[(unsigned char) '>'] = true;
        return table;
    }();

    auto i = from;
    while (i < size && ! stops[(unsigned char) text[i]])
        ++i;
    return i;
}

/** One pass over the text: true when its elements nest at most maxDepth deep, every tag is
    closed and it holds no declaration other than comments ("<!DOCTYPE" and "<!ENTITY" would let
    the parser read files and expand entities without bound; our documents never carry one).
    A preset is megabytes of text read before every load: the text between tags and the quoted
    values are skipped with memchr, which reads many bytes at a time. */
bool hasSafeShape (const char* text, juce::int64 size, int maxDepth)
{
    int depth = 0;
    juce::int64 i = 0;

    while (i < size)
    {
        const auto* open = static_cast<const char*> (std::memchr (text + i, '<', (size_t) (size - i)));
        if (open == nullptr)
            break;

        i = open - text;

        if (i + 1 >= size)
            return false;

        const char next = text[i + 1];

        if (next == '?')
        {
            const auto end = findFrom (text, size, i + 2, "?>");
            if (end < 0)
                return false;
            i = end + 2;
            continue;
        }

        if (next == '!')
        {
            if (findFrom (text, std::min (size, i + 4), i, "<!--") != i)
                return false;

            const auto end = findFrom (text, size, i + 4, "-->");
            if (end < 0)
                return false;
            i = end + 3;
            continue;
        }

        if (next == '/')
        {
            --depth;
            const auto end = findFrom (text, size, i + 2, ">");
            if (end < 0)
                return false;
            i = end + 1;
            continue;
        }

        if (++depth > maxDepth)
            return false;

        // The tag ends at the first '>' outside quotes; a quote runs to the next of its kind.
        auto j = nextInTag (text, size, i + 1);

        while (j < size && text[j] != '>')
        {
            const auto* close = static_cast<const char*> (std::memchr (text + j + 1, text[j], (size_t) (size - j - 1)));
            if (close == nullptr)
                return false;

            j = nextInTag (text, size, (close - text) + 1);
        }

        if (j >= size)
            return false;

        if (text[j - 1] == '/')
            --depth;

        i = j + 1;
    }

    return true;
}

//==============================================================================
// Labels and lanes

int slotOf (const juce::String& label)
{
    return ostrel::patternIndexForLabel (label);
}

juce::String storedCurrentText (const juce::ValueTree& variants)
{
    return variants.getProperty (ids::current, defaultCurrentLabel).toString();
}

/** The slot the live pattern belongs to: "current" when it names one, else the PATTERN
    parameter's, else slot 0 (as the variant manager decides it). */
int liveSlotOf (const juce::ValueTree& live)
{
    const int slot = slotOf (storedCurrentText (live.getChildWithName (ids::variants)));
    if (slot >= 0)
        return slot;

    const int parameterSlot = VariantManager::patternSlot (live);
    return parameterSlot >= 0 ? parameterSlot : 0;
}

/** The entry of the list that equals the id without regard to case, or an empty text. */
template <typename List>
juce::String canonicalName (const juce::String& id, const List& names, size_t first = 0, size_t end = SIZE_MAX)
{
    end = std::min (end, (size_t) std::size (names));

    for (auto i = first; i < end; ++i)
        if (id.equalsIgnoreCase (names[i]))
            return names[i];

    return {};
}

juce::String automationLaneName (const juce::String& id)
{
    return canonicalName (id, ostrel::passLaneNames, (size_t) ostrel::numMelodicPassLanes);
}

juce::String melodicLaneName (const juce::String& id)
{
    return canonicalName (id, ostrel::passLaneNames, 0, (size_t) ostrel::numMelodicPassLanes);
}

juce::String chordLaneName (const juce::String& id)
{
    return canonicalName (id, ostrel::chordLaneAspects);
}

juce::ValueTree childOfTypeIgnoringCase (const juce::ValueTree& parent, const juce::String& type)
{
    for (const auto& child : parent)
        if (child.getType().toString().equalsIgnoreCase (type))
            return child;

    return {};
}

juce::ValueTree getOrAppendChild (juce::ValueTree parent, const juce::Identifier& type, juce::UndoManager* undo)
{
    auto child = parent.getChildWithName (type);
    if (! child.isValid())
    {
        child = juce::ValueTree (type);
        parent.appendChild (child, undo);
    }
    return child;
}

/** The deviation lane "deviation:" + lane of a part tree ("melodic" or "chord"), created through
    the undo manager when missing. */
juce::ValueTree getOrAppendLane (juce::ValueTree live, const juce::Identifier& partType, const juce::String& lane,
                                 juce::UndoManager* undo)
{
    auto part = getOrAppendChild (std::move (live), partType, undo);
    const auto type = StateTree::deviationPrefix + lane;

    if (auto existing = childOfTypeIgnoringCase (part, type); existing.isValid())
        return existing;

    juce::ValueTree laneTree { juce::Identifier (type) };
    part.appendChild (laneTree, undo);
    return laneTree;
}

//==============================================================================
// The voice properties a voice paste carries, with the range each is read in

struct CarriedVoiceProperty
{
    enum class Kind
    {
        text,
        integer,
        seed
    };

    const juce::Identifier& name;
    Kind kind;
    int low = 0;
    int high = 0;
    /** A value at or below the low end removes the property (a thawed voice has no "frozen"). */
    bool lowRemoves = false;
};

const CarriedVoiceProperty carriedVoiceProperties[] = {
    { RhythmTree::ids::note,         CarriedVoiceProperty::Kind::integer, -1, 127 },
    { RhythmTree::ids::instrument,   CarriedVoiceProperty::Kind::text },
    { RhythmTree::ids::label,        CarriedVoiceProperty::Kind::text },
    { RhythmTree::ids::genSeed,      CarriedVoiceProperty::Kind::seed },
    { RhythmTree::ids::velLow,       CarriedVoiceProperty::Kind::integer, 1, 127 },
    { RhythmTree::ids::velHigh,      CarriedVoiceProperty::Kind::integer, 1, 127 },
    { RhythmTree::ids::voiceSteps,   CarriedVoiceProperty::Kind::integer, 0, RhythmTree::maxSteps },
    { RhythmTree::ids::voiceChannel, CarriedVoiceProperty::Kind::integer, 0, 16 },
    { RhythmTree::ids::frozen,       CarriedVoiceProperty::Kind::integer, 0, 3, true },
};

/** The value the target voice gets, or nothing when the property is to be removed. */
std::optional<juce::var> carriedValue (const juce::ValueTree& source, const CarriedVoiceProperty& property)
{
    if (! source.hasProperty (property.name))
        return std::nullopt;

    const auto& value = source[property.name];

    switch (property.kind)
    {
        case CarriedVoiceProperty::Kind::text:
            return juce::var (value.toString());

        case CarriedVoiceProperty::Kind::seed:
            if (const auto seed = wholeNumber64 (value))
                return juce::var ((juce::int64) *seed);
            return std::nullopt;

        case CarriedVoiceProperty::Kind::integer:
        {
            const auto number = finiteNumber (value);
            if (! number.has_value())
                return std::nullopt;

            const auto limited = (int) juce::jlimit ((double) property.low, (double) property.high, std::trunc (*number));
            if (property.lowRemoves && limited <= property.low)
                return std::nullopt;
            return juce::var (limited);
        }
    }

    return std::nullopt;
}
} // namespace

//==============================================================================
// Without a display there is no desktop clipboard to hold a text (X11 is handed no display);
// the text then stays within the process, so a copy can still be pasted.
bool SystemTextClipboard::desktopAvailable()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

juce::String SystemTextClipboard::getText()
{
    return desktopAvailable() ? juce::SystemClipboard::getTextFromClipboard() : withoutDesktop;
}

void SystemTextClipboard::setText (const juce::String& text)
{
    if (desktopAvailable())
        juce::SystemClipboard::copyTextToClipboard (text);
    else
        withoutDesktop = text;
}

//==============================================================================
std::atomic<int> CopyPasteManager::copyGeneration_ { 0 };

CopyPasteManager::CopyPasteManager (EngineHooks& engineHooks, Clipboard& clipboardToUse,
                                    const ParameterIdIndex& parameterIdIndex)
    : hooks (engineHooks), clipboard (clipboardToUse), parameterIds (parameterIdIndex)
{
}

CopyPasteManager::~CopyPasteManager()
{
    masterReference.clear();
}

//==============================================================================
void CopyPasteManager::copy()
{
    auto tree = hooks.copyLiveState();
    if (! tree.isValid())
        return;

    // Everything below changes the detached copy only.
    hooks.repairState (tree, copyRepairFlags);
    tree.removeProperty (ids::virgin, nullptr);
    VariantManager::stampFuture (tree);
    hooks.compactAutomationLanes (tree);

    // The current slot holds the live pattern, so that a paste of that slot gets what plays.
    // A "current" that names no slot has no slot to refresh.
    if (auto variants = tree.getChildWithName (ids::variants); variants.isValid())
    {
        const int slot = slotOf (storedCurrentText (variants));
        if (slot >= 0)
        {
            auto stored = getOrAppendChild (variants, ostrel::storedVariantPrefix + ostrel::patternLabel (slot), nullptr);
            stored.removeAllChildren (nullptr);
            stored.removeAllProperties (nullptr);

            for (const auto& child : tree)
                if (! isLiveOnlyChild (child))
                    stored.appendChild (child.createCopy(), nullptr);
        }
    }

    ostrel::upgradeState (tree);

    auto carrier = std::make_shared<juce::XmlElement> (carrierTag);
    const auto stores = hooks.stores();
    for (const auto* store : { &stores.rigs, &stores.pluginStates })
        if (store->isValid())
            if (auto xml = store->createXml())
                carrier->addChildElement (xml.release());

    const int number = ++copyGeneration_;
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    juce::WeakReference<CopyPasteManager> weakThis (this);

    // Turning every step of every variant into text takes long enough to stall the editor; the
    // job owns its tree and carrier from here on.
    copyWorker.post ([tree = std::move (tree), carrier = std::move (carrier), number, startMs,
                           weakThis = std::move (weakThis)]() mutable
    {
        auto xml = tree.createXml();
        tree = {};
        if (xml == nullptr)
            return;

        while (auto* child = carrier->getFirstChildElement())
        {
            carrier->removeChildElement (child, false);
            xml->addChildElement (child);
        }

        auto text = xml->toString();
        xml.reset();

        juce::MessageManager::callAsync ([weakThis = std::move (weakThis), text = std::move (text), number, startMs]
        {
            if (auto* manager = weakThis.get())
                manager->deliverCopy (text, number, startMs);
        });
    });
}

void CopyPasteManager::deliverCopy (const juce::String& text, int number, double startMs)
{
    if (number != copyGeneration_.load())
        return;

    clipboard.setText (text);

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - startMs;
    std::fprintf (stderr, "copy(): clipboard ready after %s ms async\n", juce::String (elapsed, 1).toRawUTF8());
    std::fflush (stderr);
}

//==============================================================================
bool CopyPasteManager::clipboardHoldsState()
{
    return clipboard.getText().contains ("<Ostrel");
}

juce::String CopyPasteManager::clipboardProblem (const juce::String& kind)
{
    return clipboardProblemFor (clipboard.getText(), kind);
}

juce::String CopyPasteManager::clipboardProblemFor (const juce::String& text, const juce::String& kind)
{
    if (text.contains ("<Ostrel"))
        return {};

    if (text.trim().isEmpty())
        return "The clipboard is empty.";

    return "The clipboard doesn't hold a Ostrel " + kind + ".";
}

void CopyPasteManager::resetCache()
{
    cachedState_ = {};
    cachedText_ = {};
    cacheValid_ = false;
}

static bool sameClipboardText (const juce::String& a, const juce::String& b)
{
    if (a.getCharPointer().getAddress() == b.getCharPointer().getAddress())
        return true;

    const auto* bytesA = a.toRawUTF8();
    const auto* bytesB = b.toRawUTF8();
    const auto size = std::strlen (bytesA);
    return size == std::strlen (bytesB) && std::memcmp (bytesA, bytesB, size) == 0;
}

juce::ValueTree CopyPasteManager::clipboardState()
{
    const auto text = clipboard.getText();

    if (! text.contains ("<?xml") || ! text.contains ("<Ostrel"))
    {
        resetCache();
        return {};
    }

    // The same text gives the same answer, a refused one included: a large text that does not
    // parse is not parsed again at every menu query. The clipboard's own buffer handed out again
    // is the same text without a look at it; another buffer is compared byte for byte.
    if (cacheValid_ && sameClipboardText (text, cachedText_))
    {
        cachedText_ = text; // the buffer handed out now, so that the next read of it is known at once
        return cachedState_;
    }

    auto state = parseDocument (text);

    if (state.isValid())
    {
        for (const auto* store : { &ids::rigs, &ids::pluginStates })
            for (auto child = state.getChildWithName (*store); child.isValid(); child = state.getChildWithName (*store))
                state.removeChild (child, nullptr);

        if (state.hasProperty (ids::schemaVersion))
            ostrel::upgradeState (state);
    }

    cachedState_ = state;
    cachedText_ = text;
    cacheValid_ = true;
    return state;
}

// The shape check guards JUCE's parser only: the direct reader takes no declaration but the XML
// one, nests no deeper than the document limit and leaves every tag closed, so each text it reads
// has the safe shape already, and a dense preset is not looked through a second time for it.
static_assert (CopyPasteManager::maxDocumentDepth == Utility::maxXmlTreeDepth,
               "the direct reader refuses exactly the nesting the shape check refuses");

static bool hasSafeDocumentShape (const char* text, size_t size)
{
    return hasSafeShape (text, (juce::int64) size, CopyPasteManager::maxDocumentDepth);
}

juce::ValueTree CopyPasteManager::parseDocument (const juce::String& text, Utility::ChildrenFilter leaveEmpty)
{
    const auto bytes = (juce::int64) Utility::parsedTextBytes (text);
    if (bytes == 0 || bytes > maxDocumentBytes)
        return {};

    auto tree = Utility::parseXmlAsTree (text, leaveEmpty, Utility::spreadReadFromBytes, &hasSafeDocumentShape);
    return tree.hasType (ids::root) ? tree : juce::ValueTree();
}

juce::ValueTree CopyPasteManager::parsePlainAsciiDocument (const char* bytes, size_t size, Utility::ChildrenFilter leaveEmpty)
{
    if (size == 0 || size > (size_t) maxDocumentBytes)
        return {};

    auto tree = Utility::parsePlainAsciiXmlAsTree (bytes, size, leaveEmpty, Utility::spreadReadFromBytes, &hasSafeDocumentShape);
    return tree.hasType (ids::root) ? tree : juce::ValueTree();
}

//==============================================================================
juce::String CopyPasteManager::currentVariantLabel (const juce::ValueTree& state)
{
    return storedCurrentText (state.getChildWithName (ids::variants));
}

juce::ValueTree CopyPasteManager::variantState (const juce::ValueTree& state, const juce::String& label)
{
    if (! state.isValid())
        return {};

    const auto current = currentVariantLabel (state);
    const int slot = slotOf (label);

    if (label.isEmpty() || label == current || (slot >= 0 && slot == slotOf (current)))
        return state;

    if (slot < 0)
        return {};

    auto stored = VariantManager::storedSlot (state.getChildWithName (ids::variants), slot);
    return stored.getNumChildren() > 0 ? stored : juce::ValueTree();
}

juce::StringArray CopyPasteManager::variantLabels (const juce::ValueTree& state)
{
    juce::StringArray labels;
    if (! state.isValid())
        return labels;

    const auto current = currentVariantLabel (state);
    labels.add (current);

    const auto variants = state.getChildWithName (ids::variants);
    if (! variants.isValid())
        return labels;

    for (int slot = 0; slot < ostrel::variantSlotCount; ++slot)
    {
        const auto label = ostrel::patternLabel (slot);
        if (label != current && VariantManager::slotHolds (variants, slot))
            labels.add (label);
    }

    return labels;
}

bool CopyPasteManager::voiceHasTrigs (const juce::ValueTree& state, int voice)
{
    const auto pattern = RhythmTree::findVoice (state.getChildWithName (ids::rhythm), voice)
                             .getChildWithName (RhythmTree::ids::pattern);

    for (const auto& step : pattern)
        if (StateTree::intProperty (step, RhythmTree::ids::trig, 0) != 0)
            return true;

    return false;
}

bool CopyPasteManager::automationLaneHasTarget (const juce::ValueTree& state, const juce::String& laneId)
{
    const auto lane = ostrel::laneEdit::findAutomationLane (state, laneId);
    if (! lane.isValid())
        return false;

    if (StateTree::intProperty (lane, sequencerId, noSequencer) != noSequencer)
        return true;

    return lane.getProperty (nameId).toString().isNotEmpty();
}

bool CopyPasteManager::hasMacro (const juce::ValueTree& state, int macroNumber)
{
    return StateTree::findParam (state, "MACRO:" + juce::String (macroNumber)).isValid();
}

juce::String CopyPasteManager::voiceLabel (const juce::ValueTree& state, int voice)
{
    const auto rhythm = state.getChildWithName (ids::rhythm);

    if (rhythm.isValid())
    {
        if (auto label = RhythmTree::voiceLabel (rhythm, voice); label.isNotEmpty())
            return label;
        if (auto instrument = RhythmTree::voiceInstrument (rhythm, voice); instrument.isNotEmpty())
            return instrument;
    }

    return "L" + juce::String (voice + 1);
}

//==============================================================================
bool CopyPasteManager::isLaneViewProperty (const juce::Identifier& property)
{
    return property == orderId || property == laneHiddenId || property == iterationId;
}

juce::String CopyPasteManager::rhythmLaneParameterId (int voice, const juce::String& lane)
{
    return "RHYTHM:L" + juce::String (voice + 1) + ":" + lane.toUpperCase();
}

void CopyPasteManager::pasteParameter (const juce::ValueTree& state, const juce::String& fromId, const juce::String& toId)
{
    const auto* def = parameterIds.find (toId);
    if (def == nullptr || ! ParameterIdIndex::isParameterKind (def->kind))
        return;

    const auto stored = finiteNumber (StateTree::findParam (state, fromId).getProperty (ids::value));
    const auto value = stored.has_value() ? withinRange (*stored, *def) : (double) def->defaultValue;

    hooks.setParameterValue (toId, (float) value);
}

void CopyPasteManager::pasteLaneParameters (const juce::ValueTree& state, const juce::String& fromPrefix,
                                            const juce::String& toPrefix, bool withBaseline)
{
    for (const auto* suffix : passLaneSuffixes)
        pasteParameter (state, fromPrefix + suffix, toPrefix + suffix);

    if (withBaseline)
        pasteParameter (state, fromPrefix + baselineSuffix, toPrefix + baselineSuffix);
}

void CopyPasteManager::replaceLaneContent (const juce::ValueTree& source, juce::ValueTree target)
{
    if (! source.isValid() || ! target.isValid())
        return;

    auto* undo = &hooks.undoManager();

    juce::Array<juce::Identifier> dropped;
    for (int i = 0; i < target.getNumProperties(); ++i)
    {
        const auto name = target.getPropertyName (i);
        if (! isLaneViewProperty (name) && ! source.hasProperty (name))
            dropped.add (name);
    }

    for (const auto& name : dropped)
        ostrel::removePropertyInPlace (target, name, undo);

    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        if (! isLaneViewProperty (name))
            target.setProperty (name, source[name], undo);
    }

    // Built detached first, so that the lane limit holds whatever the source's type.
    juce::Array<juce::ValueTree> children;
    int steps = 0;
    for (const auto& child : source)
    {
        if (child.hasType (ids::step) && ++steps > RhythmTree::maxLaneSteps)
            continue;
        children.add (boundedCopy (child));
    }

    target.removeAllChildren (undo);
    for (auto& child : children)
        target.appendChild (child, undo);
}

//==============================================================================
bool CopyPasteManager::pasteVoice (const juce::ValueTree& state, int fromVoice, int toVoice)
{
    const auto isVoice = [] (int v) { return v >= 0 && v <= RhythmTree::maxVoiceIndex; };
    if (! isVoice (fromVoice) || ! isVoice (toVoice))
        return false;

    const auto source = RhythmTree::findVoice (state.getChildWithName (ids::rhythm), fromVoice);
    if (! source.isValid())
        return false;

    // Voices built for an incomplete tree belong to the paste's own step.
    const EditLocks locks (hooks);
    hooks.beginTransaction ("paste-voice", {});
    auto* undo = &hooks.undoManager();

    const auto rhythm = hooks.ensureRhythmVoices();
    auto target = RhythmTree::findVoice (rhythm, toVoice);
    if (! target.isValid())
        return false;

    // The new children are made to fit the live step count before they join the tree.
    const int steps = juce::jlimit (1, RhythmTree::maxSteps, RhythmTree::numSteps (rhythm));

    juce::Array<juce::ValueTree> children;
    for (const auto& child : source)
        children.add (boundedCopy (child));

    juce::ValueTree pattern;
    for (const auto& child : children)
        if (child.hasType (RhythmTree::ids::pattern))
        {
            pattern = child;
            break;
        }

    if (! pattern.isValid())
    {
        pattern = juce::ValueTree (RhythmTree::ids::pattern);
        children.add (pattern);
    }

    while (pattern.getNumChildren() > steps)
        pattern.removeChild (pattern.getNumChildren() - 1, nullptr);
    while (pattern.getNumChildren() < steps)
        pattern.appendChild (juce::ValueTree (RhythmTree::ids::step), nullptr);

    for (const auto& property : carriedVoiceProperties)
    {
        if (const auto value = carriedValue (source, property))
            target.setProperty (property.name, *value, undo);
        else
            ostrel::removePropertyInPlace (target, property.name, undo);
    }

    target.removeAllChildren (undo);
    for (auto& child : children)
        target.appendChild (child, undo);

    for (const auto* lane : RhythmTree::voiceLaneNames)
        pasteLaneParameters (state, rhythmLaneParameterId (fromVoice, lane), rhythmLaneParameterId (toVoice, lane), false);

    hooks.connectRhythm();
    hooks.refreshRouting();
    hooks.announceChange ("lanes-changed");
    hooks.notifyPresetEdited ("paste-voice");
    return true;
}

bool CopyPasteManager::pasteAutomationLane (const juce::ValueTree& state, const juce::String& fromLane,
                                            const juce::String& toLane)
{
    const auto from = automationLaneName (fromLane);
    const auto to = automationLaneName (toLane);
    if (from.isEmpty() || to.isEmpty())
        return false;

    const auto automations = state.getChildWithName (ids::automations);
    const auto sourceLane = childOfTypeIgnoringCase (automations, StateTree::automationPrefix + from);
    const auto sourceDeviation = childOfTypeIgnoringCase (automations, StateTree::deviationPrefix + from);
    if (! sourceLane.isValid() && ! sourceDeviation.isValid())
        return false;

    const EditLocks locks (hooks);
    hooks.beginTransaction ("paste-automation-lane", {});
    auto* undo = &hooks.undoManager();

    auto liveAutomations = getOrAppendChild (hooks.liveState(), ids::automations, undo);

    // Both live lanes go, even when the clipboard has only one of them; so do duplicates, which
    // would otherwise stand in for the pasted lane.
    const auto laneType = StateTree::automationPrefix + to;
    const auto deviationType = StateTree::deviationPrefix + to;
    for (int i = liveAutomations.getNumChildren(); --i >= 0;)
    {
        const auto type = liveAutomations.getChild (i).getType().toString();
        if (type.equalsIgnoreCase (laneType) || type.equalsIgnoreCase (deviationType))
            liveAutomations.removeChild (i, undo);
    }

    for (const auto& [source, type] : { std::pair { sourceLane, laneType }, std::pair { sourceDeviation, deviationType } })
    {
        if (! source.isValid())
            continue;

        juce::ValueTree lane { juce::Identifier (type) };
        lane.copyPropertiesAndChildrenFrom (source, nullptr);
        boundStepCounts (lane);
        liveAutomations.appendChild (lane, undo);
    }

    pasteLaneParameters (state, "AUTOMAT" + from.substring (7), "AUTOMAT" + to.substring (7), true);

    hooks.connectValues();
    hooks.notifyPresetEdited ("paste-automation");
    return true;
}

bool CopyPasteManager::pasteMelodicDeviationLane (const juce::ValueTree& state, const juce::String& fromLane,
                                                  const juce::String& toLane)
{
    const auto from = melodicLaneName (fromLane);
    const auto to = melodicLaneName (toLane);
    if (from.isEmpty() || to.isEmpty())
        return false;

    const auto source = childOfTypeIgnoringCase (state.getChildWithName (ids::melodic), StateTree::deviationPrefix + from);
    if (source.getNumChildren() == 0)
        return false;

    const EditLocks locks (hooks);
    hooks.beginTransaction ("paste-melodic-deviation-lane", {});

    auto target = getOrAppendLane (hooks.liveState(), ids::melodic, to, &hooks.undoManager());
    replaceLaneContent (source, target);
    pasteLaneParameters (state, from.toUpperCase(), to.toUpperCase(), false);

    hooks.connectValues();
    hooks.notifyPresetEdited ("paste-deviation");
    return true;
}

bool CopyPasteManager::pasteChordDeviationLane (const juce::ValueTree& state, const juce::String& fromLane,
                                                const juce::String& toLane)
{
    const auto from = chordLaneName (fromLane);
    const auto to = chordLaneName (toLane);
    if (from.isEmpty() || to.isEmpty())
        return false;

    const auto source = childOfTypeIgnoringCase (state.getChildWithName (ids::chord), StateTree::deviationPrefix + from);
    if (source.getNumChildren() == 0)
        return false;

    const EditLocks locks (hooks);
    hooks.beginTransaction ("paste-chord-deviation-lane", {});

    auto target = getOrAppendLane (hooks.liveState(), ids::chord, to, &hooks.undoManager());
    replaceLaneContent (source, target);
    pasteLaneParameters (state, "CHORD:" + from.toUpperCase(), "CHORD:" + to.toUpperCase(), false);

    hooks.connectChord();
    hooks.notifyPresetEdited ("paste-deviation");
    return true;
}

bool CopyPasteManager::pasteRhythmDeviationLane (const juce::ValueTree& state, int fromVoice, int toVoice,
                                                 const juce::String& lane)
{
    const auto name = canonicalName (lane, RhythmTree::voiceLaneNames);
    if (name.isEmpty() || ! RhythmTree::isVoiceIndex (fromVoice) || ! RhythmTree::isVoiceIndex (toVoice))
        return false;

    const auto source = RhythmTree::deviationLane (state.getChildWithName (ids::rhythm), fromVoice, name);
    if (source.getNumChildren() == 0)
        return false;

    // Voices built for an incomplete tree belong to the paste's own step, as in pasteVoice.
    const EditLocks locks (hooks);
    hooks.beginTransaction ("paste-rhythm-deviation-lane", {});

    auto target = RhythmTree::deviationLane (hooks.ensureRhythmVoices(), toVoice, name);
    if (! target.isValid())
        return false;

    replaceLaneContent (source, target);
    pasteLaneParameters (state, rhythmLaneParameterId (fromVoice, name), rhythmLaneParameterId (toVoice, name), false);

    hooks.connectRhythm();
    hooks.notifyPresetEdited ("paste-deviation");
    return true;
}

bool CopyPasteManager::pasteMelodicPhrase (const juce::ValueTree& state, int fromSide, int toSide)
{
    const auto isSide = [] (int side) { return side == 0 || side == 1; };
    if (! isSide (fromSide) || ! isSide (toSide))
        return false;

    const auto source = ostrel::melodicPatternTree (state, fromSide == 1);
    if (! source.getChildWithName (ids::step).isValid())
        return false;

    // Copied and bounded before anything is written, so that a refused or oversized side leaves
    // the live state as it was.
    auto side = boundedCopy (source);
    dropNonFiniteNumbers (side);
    const auto name = side.getProperty (nameId).toString();

    const EditLocks locks (hooks);
    hooks.beginTransaction ("paste-melodic", {});
    hooks.applyMelodicPhrase (side, toSide, name);
    hooks.notifyPresetEdited ("paste-melodic");
    return true;
}

bool CopyPasteManager::pasteChord (const juce::ValueTree& state)
{
    const auto source = state.getChildWithName (ids::chord);
    if (source.getChildWithName (ids::pattern).getNumChildren() == 0)
        return false;

    auto copy = boundedCopy (source);
    dropNonFiniteNumbers (copy);

    const EditLocks locks (hooks);
    hooks.beginTransaction ("paste-chord", {});
    auto* undo = &hooks.undoManager();

    auto target = getOrAppendChild (hooks.liveState(), ids::chord, undo);

    for (int i = target.getNumChildren(); --i >= 0;)
        target.removeChild (i, undo);

    for (int i = 0; i < copy.getNumProperties(); ++i)
    {
        const auto property = copy.getPropertyName (i);
        target.setProperty (property, copy[property], undo);
    }

    while (copy.getNumChildren() > 0)
    {
        auto child = copy.getChild (0);
        copy.removeChild (0, nullptr);
        target.appendChild (child, undo);
    }

    for (const auto* lane : ostrel::chordLaneAspects)
    {
        const auto prefix = "CHORD:" + juce::String (lane).toUpperCase();
        pasteLaneParameters (state, prefix, prefix, false);
    }

    hooks.connectChord();
    hooks.notifyPresetEdited ("paste-chord");
    return true;
}

bool CopyPasteManager::pasteMacro (const juce::ValueTree& state, int fromMacro, int toMacro)
{
    const auto isMacro = [] (int n) { return n >= 1 && n <= ostrel::numMacros; };
    if (! isMacro (fromMacro) || ! isMacro (toMacro))
        return false;

    const auto targetId = ostrel::macroParameterId (toMacro);
    const auto source = StateTree::findParam (state, ostrel::macroParameterId (fromMacro));
    auto target = StateTree::findParam (hooks.liveState(), targetId);
    if (! source.isValid() || ! target.isValid())
        return false;

    // A macro's position and its range ends all lie within -1 .. 1.
    const auto withinMacroRange = [] (const juce::var& value, double fallback)
    {
        const auto number = finiteNumber (value);
        return number.has_value() ? juce::jlimit (-1.0, 1.0, *number) : fallback;
    };

    const EditLocks locks (hooks);
    hooks.beginTransaction ("paste-macro", {});
    auto* undo = &hooks.undoManager();

    hooks.setParameterValue (targetId, (float) withinMacroRange (source[ids::value], 0.0));
    target.setProperty (ids::min, withinMacroRange (source[ids::min], -1.0), undo);
    target.setProperty (ids::max, withinMacroRange (source[ids::max], 1.0), undo);

    const auto sourceTarget = source.getProperty (ids::target).toString();

    if (sourceTarget.isNotEmpty() && parameterIds.findTarget (sourceTarget) != nullptr)
    {
        target.setProperty (ids::target, sourceTarget, undo);
        target.setProperty (ids::label, source.getProperty (ids::label).toString(), undo);
    }
    else if (sourceTarget.isNotEmpty())
    {
        Utility::log ("[paste] macro %d -> %d: target '%s' unknown here, kept the existing assignment",
                      fromMacro, toMacro, sourceTarget.toRawUTF8());
    }

    if (auto* settings = hooks.userSettings())
    {
        const auto prefix = "macro:" + juce::String (toMacro);
        settings->setValue (prefix + "/value", target.getProperty (ids::value, 0.0));
        settings->setValue (prefix + "/min", target.getProperty (ids::min, -1.0));
        settings->setValue (prefix + "/max", target.getProperty (ids::max, 1.0));
        settings->setValue (prefix + "/target", target.getProperty (ids::target).toString());
        settings->setValue (prefix + "/label", target.getProperty (ids::label).toString());
    }

    hooks.notifyPresetEdited ("paste-macro");
    return true;
}

//==============================================================================
bool CopyPasteManager::pasteVariant (const juce::ValueTree& state, const juce::String& sourceLabel,
                                     const juce::String& targetLabel)
{
    const auto source = variantState (state, sourceLabel);
    if (! source.isValid())
        return false;

    // A label that names no slot has no place to be stored in.
    const int slot = slotOf (targetLabel);
    if (slot < 0)
        return false;

    juce::Array<juce::ValueTree> children;
    for (const auto& child : source)
        if (! isLeftOutOfVariant (child))
            children.add (boundedCopy (child));

    // A pattern with nothing in it would only empty the slot.
    if (children.isEmpty())
        return false;

    const auto label = ostrel::patternLabel (slot);

    {
        const juce::ScopedLock lock (hooks.stateLock());
        hooks.beginTransaction ("paste-variant", {});
        auto* undo = &hooks.undoManager();

        auto live = hooks.liveState();
        auto variants = getOrAppendChild (live, ids::variants, undo);
        auto stored = getOrAppendChild (variants, ostrel::storedVariantPrefix + label, undo);

        // A whole slot's old pattern is freed on the worker when the history lets go of it.
        auto* releaseWorker = ostrel::releaseWorkerOf (undo);
        Utility::removeAllChildren (stored, undo, releaseWorker);
        stored.removeAllProperties (undo);
        for (auto& child : children)
            Utility::appendChild (stored, child, undo, releaseWorker);

        // The playing slot's pattern becomes the live one now; otherwise the next switch would
        // store the old live pattern over what was pasted.
        if (slot == liveSlotOf (live))
            hooks.applyPlayingVariant (label);

        hooks.refreshVariantSlots();
    }

    hooks.announceChange ({});
    hooks.notifyPresetEdited ("paste-variant");
    return true;
}

bool CopyPasteManager::pastePreset()
{
    const auto text = clipboard.getText();
    if (! text.contains ("<?xml"))
        return false;

    auto tree = parseDocument (text);
    if (! tree.isValid())
        return false;

    EngineHooks::Stores incoming;
    incoming.rigs = extractStoreChild (tree, ids::rigs);
    incoming.pluginStates = extractStoreChild (tree, ids::pluginStates);

    for (const auto* store : { &ids::rigs, &ids::pluginStates })
        for (auto child = tree.getChildWithName (*store); child.isValid(); child = tree.getChildWithName (*store))
            tree.removeChild (child, nullptr);

    // The stores are other programs' data and stay as they came; the state is cut to its limits.
    boundStepCounts (tree);

    if (tree.hasProperty (ids::schemaVersion))
        ostrel::upgradeState (tree);

    hooks.repairState (tree, pasteRepairFlags);

    hooks.runAsEditSource (ostrel::editSources::paste, "preset", [&]
    {
        const auto name = tree.getProperty (ids::presetName).toString();
        auto& undo = hooks.undoManager();

        hooks.beginTransaction ("paste-preset", name);
        hooks.markWholeTree (false);

        // The stores travel with the document; an undo brings the instance's own back.
        const juce::WeakReference<CopyPasteManager> weakThis (this);
        const auto previous = hooks.stores();
        undo.perform (new ostrel::CallbackAction (
            [weakThis, incoming]
            {
                if (auto* manager = weakThis.get())
                    manager->hooks.setStores (incoming);
            },
            [weakThis, previous]
            {
                if (auto* manager = weakThis.get())
                    manager->hooks.setStores (previous);
            }));

        hooks.applyWholeState (tree, name.isNotEmpty() ? name : juce::String ("clipboard"));
        hooks.markWholeTree (true);
    });

    hooks.refreshRouting();
    return true;
}
} // namespace Service
