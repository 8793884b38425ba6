#include "Utility/TreeXmlReader.h"
#include "Utility/UsableCores.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace Utility
{
namespace treexmlreader
{
/** Thrown inside the direct reader when the text leaves the plain subset it reads. */
struct LeaveToJuce
{
};

/** Thrown inside the direct reader when elements nest deeper than it takes. */
struct TooDeep
{
};

/** The '>' that ends a start tag whose bytes go on from `from` (quoted values may hold '>');
    `end` when the text ends first. */
const char* startTagClose (const char* from, const char* end) noexcept
{
    char quote = 0;
    for (; from != end; ++from)
    {
        const char c = *from;
        if (quote != 0)
            quote = c == quote ? 0 : quote;
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
            break;
    }
    return from;
}

/** True when no element of the text lies deeper than `limit`, counted over every construct
    JUCE's parser reads (comments, CDATA sections, processing instructions and declarations are
    skipped, quoted attribute values may hold '>'). An unterminated construct ends the count: the
    parser refuses such a text anyway. */
bool nestsWithin (std::string_view text, int limit)
{
    const auto skipPast = [&text] (size_t from, std::string_view marker)
    {
        const auto found = text.find (marker, from);
        return found == std::string_view::npos ? text.size() : found + marker.size();
    };

    int depth = 0;
    size_t i = 0;

    while (i < text.size())
    {
        i = text.find ('<', i);
        if (i == std::string_view::npos || i + 1 >= text.size())
            return true;

        const auto rest = text.substr (i);
        if (rest.substr (0, 4) == "<!--")
            i = skipPast (i + 4, "-->");
        else if (rest.substr (0, 9) == "<![CDATA[")
            i = skipPast (i + 9, "]]>");
        else if (rest[1] == '?')
            i = skipPast (i + 2, "?>");
        else if (rest[1] == '!')
            i = skipPast (i + 2, ">");
        else if (rest[1] == '/')
        {
            --depth;
            i = skipPast (i + 2, ">");
        }
        else
        {
            if (++depth > limit)
                return false;

            const auto j = (size_t) (startTagClose (text.data() + i + 1, text.data() + text.size()) - text.data());

            if (j < text.size() && text[j - 1] == '/')
                --depth;
            i = j + 1;
        }
    }

    return true;
}

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/** The ASCII name characters of JUCE's parser; a non-ASCII name is left to it. */
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

/** The number of bytes from the start that two stretches of `size` bytes have in common,
    compared a word at a time. */
inline size_t commonPrefix (const char* a, const char* b, size_t size) noexcept
{
    size_t i = 0;
    for (std::uint64_t x, y; i + 8 <= size; i += 8)
    {
        std::memcpy (&x, a + i, 8);
        std::memcpy (&y, b + i, 8);
        if (x != y)
            return i + (size_t) (__builtin_ctzll (x ^ y) / 8); // little-endian: the first byte is the lowest
    }
    while (i < size && a[i] == b[i])
        ++i;
    return i;
}

/** The high bit of each byte of the word that equals c, and no other bit. */
inline std::uint64_t bytesEqualTo (std::uint64_t word, char c) noexcept
{
    constexpr std::uint64_t lowBits = 0x7f7f7f7f7f7f7f7full;
    const auto x = word ^ (0x0101010101010101ull * (unsigned char) c);
    return ~(((x & lowBits) + lowBits) | x | lowBits);
}

/** Whether two stretches of bytes are the same, compared inline a word at a time: the keys of
    the reader's tables are a few bytes to a few dozen, where a call to the library's comparison
    costs more than the comparison. */
inline bool sameBytes (std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && commonPrefix (a.data(), b.data(), a.size()) == a.size();
}

/** Whether the bytes begin with the literal. */
template <size_t size>
bool beginsWith (std::string_view bytes, const char (&literal)[size]) noexcept
{
    return bytes.size() >= size - 1 && std::memcmp (bytes.data(), literal, size - 1) == 0;
}

/** Texts looked up by their bytes: an open table of a power-of-two size. The keys view bytes of
    the text being read, which outlives the reader. Values keep their address while others are
    added (they live in a deque, which never moves what it holds), so a caller may keep a
    reference to one while it reads on. A state's names and short values are a few bytes each, so
    a hash of whole words and one comparison beat the standard map's general hash and prime
    buckets. */
template <typename Value>
class ByteKeyedCache
{
public:
    static std::uint64_t hashOf (std::string_view bytes) noexcept
    {
        const auto* data = bytes.data();
        auto size = bytes.size();
        std::uint64_t hash = 0x9e3779b97f4a7c15ull * (size + 1);

        for (; size >= 8; data += 8, size -= 8)
        {
            std::uint64_t word;
            std::memcpy (&word, data, 8);
            hash = (hash ^ word) * 0xff51afd7ed558ccdull;
            hash ^= hash >> 29;
        }

        if (size > 0)
        {
            std::uint64_t word = 0;
            std::memcpy (&word, data, size);
            hash = (hash ^ word) * 0xc4ceb9fe1a85ec53ull;
        }

        return hash ^ (hash >> 32);
    }

    Value* find (std::string_view bytes, std::uint64_t hash) noexcept
    {
        if (slots.empty())
            return nullptr;

        for (auto i = (size_t) hash & mask;; i = (i + 1) & mask)
        {
            const auto& slot = slots[i];
            if (slot.value == nullptr)
                return nullptr;
            if (slot.hash == hash && sameBytes (slot.key, bytes))
                return slot.value;
        }
    }

    /** Adds an entry whose key is not yet present. */
    Value& insert (std::string_view key, std::uint64_t hash, Value&& value)
    {
        if ((values.size() + 1) * 2 > slots.size())
            grow();
        auto& stored = values.emplace_back (std::move (value));
        place (Slot { key, hash, &stored });
        return stored;
    }

    size_t size() const noexcept { return values.size(); }

private:
    struct Slot
    {
        std::string_view key;
        std::uint64_t hash = 0;
        Value* value = nullptr;
    };

    std::vector<Slot> slots;
    std::deque<Value> values;
    size_t mask = 0;

    void place (const Slot& slot) noexcept
    {
        auto i = (size_t) slot.hash & mask;
        while (slots[i].value != nullptr)
            i = (i + 1) & mask;
        slots[i] = slot;
    }

    void grow()
    {
        const auto old = std::move (slots);
        slots.clear();
        slots.resize (old.empty() ? 64 : old.size() * 2);
        mask = slots.size() - 1;
        for (const auto& slot : old)
            if (slot.value != nullptr)
                place (slot);
    }
};

/** A stretch of the text that one thread reads: the content of one element, up to and including
    its closing tag, read into its node (or, for an element whose children are left out, only
    checked). */
struct SpreadUnit
{
    juce::ValueTree node;
    std::string_view type;
    const char* from = nullptr;
    const char* to = nullptr;
    int depth = 0;
    bool leftEmpty = false;
};

/** The units of one spread read, handed out as the reading thread finds them. */
class SpreadQueue
{
public:
    void push (SpreadUnit unit)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            units.push_back (std::move (unit));
        }
        wake.notify_one();
    }

    /** The next unit; false once every unit is handed out and no more will come. */
    bool pop (SpreadUnit& unit)
    {
        std::unique_lock<std::mutex> lock (mutex);
        wake.wait (lock, [this] { return next < units.size() || ! producing; });
        if (next == units.size())
            return false;
        unit = std::move (units[next++]);
        return true;
    }

    /** No more units will come. */
    void finish()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            producing = false;
        }
        wake.notify_all();
    }

    void fail() noexcept { failed.store (true, std::memory_order_relaxed); }
    bool hasFailed() const noexcept { return failed.load (std::memory_order_relaxed); }

private:
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<SpreadUnit> units;
    size_t next = 0;
    bool producing = true;
    std::atomic<bool> failed { false };
};

/** The quote that encloses what follows `size` bytes from `from`, given the one that enclosed
    their start (0: none): a quote character opens a value outside one, and the same character
    closes it. */
inline char quoteAfter (char quote, const char* from, size_t size) noexcept
{
    const auto follow = [&quote] (char c)
    {
        if (quote != 0)
            quote = c == quote ? 0 : quote;
        else if (c == '"' || c == '\'')
            quote = c;
    };

    // The number of marked bytes of a word, odd or even: the marks summed into its top byte.
    const auto odd = [] (std::uint64_t marks) { return (((marks >> 7) * 0x0101010101010101ull) >> 56) & 1; };

    size_t i = 0;
    for (std::uint64_t word; i + 8 <= size; i += 8)
    {
        std::memcpy (&word, from + i, 8);
        const auto doubles = bytesEqualTo (word, '"');
        const auto singles = bytesEqualTo (word, '\'');

        // Quotes of one kind only, with none of the other kind open: each opens or closes in
        // turn, so only their number counts.
        if (singles == 0 && quote != '\'')
        {
            if (odd (doubles))
                quote ^= '"';
            continue;
        }
        if (doubles == 0 && quote != '"')
        {
            if (odd (singles))
                quote ^= '\'';
            continue;
        }

        for (auto marks = doubles | singles; marks != 0; marks &= marks - 1)
            follow (from[i + (size_t) (__builtin_ctzll (marks) / 8)]);
    }
    for (; i < size; ++i)
        follow (from[i]);
    return quote;
}

/** What alikeSpan gives when no stretch of the second text reads as the first. */
inline constexpr size_t notAlike = std::numeric_limits<size_t>::max();

/** How many bytes from the start of `b` read as the whole of `a`, which the reader then reads into
    the same nodes: only the lengths of white-space runs outside quoted values may differ (other
    line breaks and indents), and a run on one side must meet one on the other; notAlike when none
    do. Where both texts hold the same bytes they read alike whatever those bytes are; only the
    quotes among them matter, for what follows, so the common stretch is found a word at a time
    and its quotes are followed only where the texts part. */
inline size_t alikeSpan (std::string_view a, std::string_view b) noexcept
{
    const auto* p = a.data();
    const auto* q = b.data();
    const auto* const pEnd = p + a.size();
    const auto* const qEnd = q + b.size();
    const auto* followed = p; // the quotes of a are followed up to here
    char quote = 0;

    for (;;)
    {
        const auto same = commonPrefix (p, q, std::min ((size_t) (pEnd - p), (size_t) (qEnd - q)));
        p += same;
        q += same;

        if (p == pEnd)
            return (size_t) (q - b.data());

        // Inside a value every byte counts. Outside, the texts may part only within a run of
        // white space that both hold: one that began in the common stretch, or that starts on
        // both sides here. Each run is passed whole on both sides.
        quote = quoteAfter (quote, followed, (size_t) (p - followed));
        if (quote != 0)
            return notAlike;
        const bool runGoesOn = same > 0 && isSpace (p[-1]);
        const bool runsStart = p != pEnd && q != qEnd && isSpace (*p) && isSpace (*q);
        if (! runGoesOn && ! runsStart)
            return notAlike;

        while (p != pEnd && isSpace (*p))
            ++p;
        while (q != qEnd && isSpace (*q))
            ++q;
        followed = p;
    }
}

using Attributes = std::vector<juce::NamedValueSet::NamedValue>;

template <size_t... index>
juce::ValueTree wholeNode (const juce::Identifier& type, Attributes& a, std::index_sequence<index...>)
{
    return juce::ValueTree (type, { std::move (a[index])... });
}

template <size_t... count>
constexpr auto makeWholeNodeMakers (std::index_sequence<count...>)
{
    using Maker = juce::ValueTree (*) (const juce::Identifier&, Attributes&);
    return std::array<Maker, sizeof...(count)> {
        [] (const juce::Identifier& type, Attributes& a) { return wholeNode (type, a, std::make_index_sequence<count>()); }...
    };
}

/** Makers of a node of a tag with as many attributes as the maker's index, with all its
    properties at once (a rhythm step has seventeen, a melodic step forty-nine): setting them one by
    one searches the ones set before and sends a notice for each. Nothing listens to a tree that is
    not yet attached, so nothing misses one. */
inline constexpr size_t maxWholeNodeAttributes = 64;
inline constexpr auto wholeNodeMakers = makeWholeNodeMakers (std::make_index_sequence<maxWholeNodeAttributes + 1>());

class DirectReader
{
public:
    DirectReader (const char* text, size_t size, ChildrenFilter filter)
        : p (text), end (text + size), leaveEmpty (filter)
    {
    }

    /** The whole document. */
    juce::ValueTree document()
    {
        juce::ValueTree root;
        document (root, nullptr);
        return root;
    }

    /** The whole document into `root`; with a queue, the content of each element `levels` below
        the root, and of each element whose children are left out, is left to the threads that
        read the queue (their nodes already in place, empty). The caller keeps `root` until those
        threads are done, also when this throws: they walk up to it. */
    void document (juce::ValueTree& root, SpreadQueue* spread, int levels = 1)
    {
        skipSpace();

        // The declaration; any other processing instruction, comment or DOCTYPE goes to JUCE.
        if (startsWith ("<?xml"))
        {
            const auto* close = find ("?>");
            p = close + 2;
            skipSpace();
        }

        if (p == end || *p != '<')
            throw LeaveToJuce {};

        const auto tag = startTag();
        root = tag.node;
        if (! tag.closes)
            content (root, tag.type, 1, spread, levels);
        skipSpace();
        if (p != end)
            throw LeaveToJuce {};
        checkDeferred();
    }

    /** Reads one unit of a spread read: true when its text is an element's content that ends
        exactly where the unit says. */
    bool readUnit (const SpreadUnit& unit)
    {
        p = unit.from;
        end = unit.to;
        if (unit.leftEmpty)
        {
            skipContent (unit.type, unit.depth);
        }
        else
        {
            auto node = unit.node;
            content (node, unit.type, unit.depth);
        }
        return p == end;
    }

    /** Has the content of each element whose children are left out checked once the whole
        document is read, where a child that reads as one of the root's children (already read and
        found sound) is passed at the speed of a byte comparison: a state's stored slot repeats its
        parts, half its text. A text is then taken exactly when it is taken without this, but the
        first fault is not always the one met first: a caller that meets any fault reads the text
        once more without it. Only for a read of a whole document in one piece. */
    void checkLeftOutLast() noexcept { deferLeftOut = true; }

    /** Counts, from here on, the children of this type of each element built (none: nothing). */
    void countChildren (std::string_view type) noexcept { countedType = type; }

    bool isCountedType (std::string_view type) const noexcept { return ! countedType.empty() && type == countedType; }

    /** The elements built that hold children of the counted type, with how many. */
    std::vector<ChildCounts::Element>& countedElements() noexcept { return counted; }

private:
    const char* p;
    const char* end;
    ChildrenFilter leaveEmpty;
    std::string_view countedType;
    std::vector<ChildCounts::Element> counted;

    /** The content of an element whose children are left out, checked after the document. */
    struct DeferredContent
    {
        std::string_view type;
        const char* from = nullptr;
        const char* to = nullptr;
        int depth = 0;
    };

    /** A child of the root as read, and the depth of its deepest element (the root is at 1);
        not `sound` when its text holds content left to a later check. */
    struct RootChild
    {
        std::string_view text;
        int deepest = 0;
        bool sound = false;
    };

    bool deferLeftOut = false;
    std::vector<DeferredContent> deferred;
    std::vector<RootChild> rootChildren;
    int deepest = 0;

    // A state repeats a few dozen names and many short values ("0", "1", "0.5") hundreds of
    // thousands of times: each is made once and shared, which is what made the element tree's
    // reading slow (an allocation and a pool search per name and value).
    ByteKeyedCache<juce::Identifier> names;
    ByteKeyedCache<juce::var> shortValues;
    static constexpr size_t shortValueBytes = 24;
    static constexpr size_t maxShortValues = 8192;

    /** A start tag read before, by its bytes from "<" to ">": the same bytes read as the same
        element, so a tag seen again is its first node copied (its names and values shared, as
        they are in the first), with nothing read or looked up again. The dense state's half a
        million steps have a few thousand tags between them. Only tags whose first ">" is their
        end are kept, so a key found at the reading position is always a whole tag. A tag only
        checked (below an element whose children are left out) has no node yet; the first time
        it is built, its node is kept.

        The node kept for a tag that closes itself is the first node read from it, in the tree:
        nothing adds children to it or changes it while the text is read. A copy kept aside would
        be freed when the reading ends, leaving thousands of small holes among the nodes of the
        tree; the next tree read while this one lives (a restore into a live instance) fills them,
        and once this one is freed its memory stays cut into pieces around them, where every later
        tree's nodes land scattered instead of side by side (the same restore then takes half as
        long again, in cache and address-translation misses). An element with children is kept as
        a copy made before its children join it. */
    struct KnownTag
    {
        juce::ValueTree prototype;
        size_t typeBytes = 0;
        bool closes = false;
        /** Whether its type is the one whose children are counted: found once per tag, not once
            per element. */
        bool counted = false;
    };

    ByteKeyedCache<KnownTag> tags;
    static constexpr size_t maxKnownTagBytes = 1024;
    static constexpr size_t maxKnownTags = 8192;

    /** The current start tag's attributes, kept between tags so that reading one allocates
        nothing of its own. */
    std::vector<juce::NamedValueSet::NamedValue> attributes;
    std::vector<std::string_view> skippedNames;
    juce::String valueText;

    bool startsWith (const char* literal) const noexcept
    {
        const auto length = std::strlen (literal);
        return (size_t) (end - p) >= length && std::memcmp (p, literal, length) == 0;
    }

    const char* find (const char* literal) const
    {
        const auto length = std::strlen (literal);
        for (const char* q = p; (size_t) (end - q) >= length; ++q)
            if (std::memcmp (q, literal, length) == 0)
                return q;
        throw LeaveToJuce {};
    }

    void skipSpace() noexcept
    {
        while (p != end && isSpace (*p))
            ++p;
    }

    std::string_view nameBytes()
    {
        const auto* start = p;
        while (p != end && isNameChar (*p))
            ++p;
        if (p == start)
            throw LeaveToJuce {};
        return { start, (size_t) (p - start) };
    }

    const juce::Identifier& identifier (std::string_view bytes)
    {
        const auto hash = ByteKeyedCache<juce::Identifier>::hashOf (bytes);
        if (auto* known = names.find (bytes, hash))
            return *known;
        return names.insert (bytes, hash, juce::Identifier (juce::String::fromUTF8 (bytes.data(), (int) bytes.size())));
    }

    /** One entity after its "&", appended to the value (checked only, without one). */
    void entity (juce::String* value)
    {
        const auto matches = [this] (const char* literal)
        {
            const auto length = std::strlen (literal);
            if ((size_t) (end - p) < length)
                return false;
            for (size_t i = 0; i < length; ++i)
                if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) p[i]) != (juce::juce_wchar) literal[i])
                    return false;
            p += length;
            return true;
        };

        const auto append = [value] (juce::juce_wchar c)
        {
            if (value != nullptr)
                *value << c;
        };

        if (matches ("amp;")) { append ('&'); return; }
        if (matches ("quot;")) { append ('"'); return; }
        if (matches ("apos;")) { append ('\''); return; }
        if (matches ("lt;")) { append ('<'); return; }
        if (matches ("gt;")) { append ('>'); return; }

        // A decimal character reference of a character UTF-8 can hold; anything else is JUCE's.
        if (p == end || *p != '#')
            throw LeaveToJuce {};
        ++p;

        juce::int64 code = 0;
        int digits = 0;
        while (p != end && *p >= '0' && *p <= '9' && digits < 8)
        {
            code = code * 10 + (*p++ - '0');
            ++digits;
        }

        if (digits == 0 || p == end || *p != ';' || code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            throw LeaveToJuce {};
        ++p;
        append ((juce::juce_wchar) code);
    }

    juce::var plainValue (std::string_view bytes)
    {
        if (bytes.size() > shortValueBytes)
            return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

        const auto hash = ByteKeyedCache<juce::var>::hashOf (bytes);
        if (const auto* known = shortValues.find (bytes, hash))
            return *known;

        juce::var value (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
        if (shortValues.size() < maxShortValues)
            return shortValues.insert (bytes, hash, std::move (value));
        return value;
    }

    juce::var quotedValue()
    {
        if (p == end || (*p != '"' && *p != '\''))
            throw LeaveToJuce {};
        const char quote = *p++;

        valueText = {};
        const auto* run = p;

        for (;;)
        {
            if (p == end)
                throw LeaveToJuce {};

            if (*p == quote || *p == '&')
            {
                // A value without entities, the common case, is one run of bytes.
                if (*p == quote && valueText.isEmpty())
                {
                    const std::string_view bytes (run, (size_t) (p - run));
                    ++p;
                    return plainValue (bytes);
                }

                if (p != run)
                    valueText += juce::String::fromUTF8 (run, (int) (p - run));

                if (*p++ == quote)
                    return valueText;

                entity (&valueText);
                run = p;
                continue;
            }

            ++p;
        }
    }

    /** A start tag as read: its node (none when only checked), its type's bytes in the text, and
        whether the tag also closes the element and its type is the one whose children are counted. */
    struct StartTag
    {
        juce::ValueTree node;
        std::string_view type;
        bool closes = false;
        bool counted = false;
    };

    /** Where the tag at p was read before: its entry, or where a new one would go. */
    struct TagLookup
    {
        KnownTag* known = nullptr;
        std::string_view key;
        std::uint64_t hash = 0;
    };

    TagLookup lookUpTag()
    {
        TagLookup lookup;
        const auto length = tagKeyLength();
        if (length > 0)
        {
            lookup.key = { p, length };
            lookup.hash = tagKeyHash (lookup.key);
            lookup.known = tags.find (lookup.key, lookup.hash);
        }
        return lookup;
    }

    /** The bytes from p up to and including the first ">" within maxKnownTagBytes; 0 when there
        is none. A word at a time: most tags of a state are twenty bytes or so, where a call to
        the library's search costs as much as the search. */
    size_t tagKeyLength() const noexcept
    {
        const auto available = std::min ((size_t) (end - p), maxKnownTagBytes);
        size_t i = 0;
        for (std::uint64_t word; i + 8 <= available; i += 8)
        {
            std::memcpy (&word, p + i, 8);
            if (const auto closes = bytesEqualTo (word, '>'); closes != 0)
                return i + (size_t) (__builtin_ctzll (closes) / 8) + 1; // little-endian: the first byte is the lowest
        }
        for (; i < available; ++i)
            if (p[i] == '>')
                return i + 1;
        return 0;
    }

    /** The hash of a tag's key: whole words, and the last few bytes read as one word that ends
        with the key's last word (the key has at least one byte). */
    static std::uint64_t tagKeyHash (std::string_view key) noexcept
    {
        std::uint64_t hash = 0x9e3779b97f4a7c15ull * (key.size() + 1), word;
        size_t i = 0;
        for (; i + 8 <= key.size(); i += 8)
        {
            std::memcpy (&word, key.data() + i, 8);
            hash = (hash ^ word) * 0xff51afd7ed558ccdull;
            hash ^= hash >> 29;
        }
        if (i < key.size())
        {
            if (key.size() >= 8)
                std::memcpy (&word, key.data() + key.size() - 8, 8);
            else
                for (word = 0; i < key.size(); ++i)
                    word = (word << 8) | (unsigned char) key[i];
            hash = (hash ^ word) * 0xc4ceb9fe1a85ec53ull;
        }
        return hash ^ (hash >> 32);
    }

    /** After a tag read in full from the lookup's position: keeps it when its first ">" ended it. */
    KnownTag* remember (const TagLookup& lookup, size_t typeBytes, bool closes)
    {
        if (lookup.known != nullptr)
            return lookup.known;
        if (lookup.key.empty() || p != lookup.key.data() + lookup.key.size() || tags.size() >= maxKnownTags)
            return nullptr;
        const auto counted = isCountedType (lookup.key.substr (1, typeBytes));
        return &tags.insert (lookup.key, lookup.hash, KnownTag { {}, typeBytes, closes, counted });
    }

    /** A start tag's type and whether it closes itself, for a tag read without a node. */
    struct CheckedTag
    {
        std::string_view type;
        bool closes = false;
    };

    static CheckedTag checkedTag (const KnownTag& known, const TagLookup& lookup) noexcept
    {
        return { { lookup.key.data() + 1, known.typeBytes }, known.closes };
    }

    /** The start tag at p ("<"), read into a new node: its type and attributes. */
    StartTag startTag()
    {
        const auto lookup = lookUpTag();
        if (lookup.known != nullptr && lookup.known->prototype.isValid())
        {
            p = lookup.key.data() + lookup.key.size();
            const auto checked = checkedTag (*lookup.known, lookup);
            return { lookup.known->prototype.createCopy(), checked.type, checked.closes, lookup.known->counted };
        }

        ++p; // '<'
        const auto typeBytes = nameBytes();
        const auto& type = identifier (typeBytes);
        attributes.clear();

        auto next = tagEnd();
        for (; next == TagEnd::attribute; next = tagEnd())
        {
            const auto attributeBytes = nameBytes();
            const auto& attribute = identifier (attributeBytes);

            // Binary values and repeated names read differently through an element: JUCE's.
            if (beginsWith (attributeBytes, "base64:"))
                throw LeaveToJuce {};
            for (const auto& earlier : attributes)
                if (earlier.name == attribute)
                    throw LeaveToJuce {};

            equalsSign();
            attributes.emplace_back (attribute, quotedValue());
        }

        StartTag tag { node (type), typeBytes, next == TagEnd::closes, isCountedType (typeBytes) };
        if (auto* known = remember (lookup, typeBytes.size(), tag.closes))
            known->prototype = tag.closes ? tag.node : tag.node.createCopy();
        return tag;
    }

    /** The start tag at p ("<"), read by the same rules as startTag but built into nothing (not
        even an empty tree, which the quarter million tags left out of a dense state would each
        make and release). */
    CheckedTag checkStartTag()
    {
        const auto lookup = lookUpTag();
        if (lookup.known != nullptr)
        {
            p = lookup.key.data() + lookup.key.size();
            return checkedTag (*lookup.known, lookup);
        }

        ++p; // '<'
        const auto typeBytes = nameBytes();
        skippedNames.clear();

        auto next = tagEnd();
        for (; next == TagEnd::attribute; next = tagEnd())
        {
            const auto attribute = nameBytes();
            if (beginsWith (attribute, "base64:"))
                throw LeaveToJuce {};
            for (const auto& earlier : skippedNames)
                if (sameBytes (earlier, attribute))
                    throw LeaveToJuce {};
            skippedNames.push_back (attribute);

            equalsSign();
            skipQuotedValue();
        }

        const bool closes = next == TagEnd::closes;
        remember (lookup, typeBytes.size(), closes);
        return { typeBytes, closes };
    }

    enum class TagEnd
    {
        attribute,
        closes,
        opens
    };

    /** After a tag's name or an attribute: the end of the tag ("/>" or ">"), or the space
        before its next attribute. */
    TagEnd tagEnd()
    {
        const bool spaced = p != end && isSpace (*p);
        skipSpace();
        if (p == end)
            throw LeaveToJuce {};

        if (*p == '/')
        {
            if (end - p < 2 || p[1] != '>')
                throw LeaveToJuce {};
            p += 2;
            return TagEnd::closes;
        }

        if (*p == '>')
        {
            ++p;
            return TagEnd::opens;
        }

        if (! spaced)
            throw LeaveToJuce {};
        return TagEnd::attribute;
    }

    /** The "=" between an attribute's name and its value. */
    void equalsSign()
    {
        skipSpace();
        if (p == end || *p != '=')
            throw LeaveToJuce {};
        ++p;
        skipSpace();
    }

    /** A new tree of the type with the tag's attributes, in their order: moved in whole up to
        maxWholeNodeAttributes, set one by one past that. */
    juce::ValueTree node (const juce::Identifier& type)
    {
        if (attributes.size() < wholeNodeMakers.size())
            return wholeNodeMakers[attributes.size()] (type, attributes);

        juce::ValueTree tree (type);
        for (const auto& attribute : attributes)
            tree.setProperty (attribute.name, attribute.value, nullptr);
        return tree;
    }

    /** The closing tag at p ("</"), which must close the element of this type. */
    void readClosingTag (std::string_view type)
    {
        p += 2;
        const auto closing = nameBytes();
        skipSpace();
        if (closing != type || p == end || *p != '>')
            throw LeaveToJuce {};
        ++p;
    }

    /** At the next child's "<", after white space: true when it is the element's closing tag
        instead. Checks what a child may be and how deep it may lie. */
    bool atClosingTag (int depth)
    {
        skipSpace();
        if (p == end || *p != '<')
            throw LeaveToJuce {};

        if (end - p >= 2 && p[1] == '/')
            return true;

        if (end - p >= 2 && (p[1] == '!' || p[1] == '?'))
            throw LeaveToJuce {};

        if (depth >= maxXmlTreeDepth)
            throw TooDeep {};
        return false;
    }

    /** The children of an open element of the given type, up to and including its closing tag.
        Each child joins its parent before its own children are read: JUCE tells every node below
        a child that joins a parent, so a tree built from the leaves up would be walked once per
        level. With a queue, the content of each child `levels` below goes on it once the child's
        node is in place, instead of being read here. */
    void content (juce::ValueTree& tree, std::string_view type, int depth, SpreadQueue* queue = nullptr, int levels = 0)
    {
        // Children, separated by white space only; text content is JUCE's.
        int countedChildren = 0;
        const bool notesRootChildren = deferLeftOut && depth == 1;
        while (! atClosingTag (depth))
        {
            const auto* start = p;
            const auto deferredBefore = deferred.size();
            deepest = std::max (deepest, depth + 1);
            if (notesRootChildren)
                deepest = depth + 1;
            auto child = startTag();
            tree.appendChild (child.node, nullptr);
            if (child.counted)
                ++countedChildren;

            if (! child.closes)
            {
                const bool leftEmpty = leaveEmpty != nullptr && leaveEmpty (tree, child.node.getType());

                if (queue != nullptr && (leftEmpty || levels == 0))
                {
                    const auto* from = p;
                    p = closingTagEnd (from, child.type);
                    queue->push ({ child.node, child.type, from, p, depth + 1, leftEmpty });
                }
                else if (leftEmpty && deferLeftOut)
                {
                    const auto* from = p;
                    p = closingTagEnd (from, child.type);
                    deferred.push_back ({ child.type, from, p, depth + 1 });
                }
                else if (leftEmpty)
                {
                    skipContent (child.type, depth + 1);
                }
                else
                {
                    content (child.node, child.type, depth + 1, queue, levels - 1);
                }
            }

            if (notesRootChildren)
                rootChildren.push_back ({ { start, (size_t) (p - start) }, deepest, deferred.size() == deferredBefore });
        }

        readClosingTag (type);
        if (countedChildren > 0)
            counted.push_back ({ tree, countedChildren });
    }

    /** Just past the first closing tag of the type after `from`, where an element that holds no
        other of its type ends, found as quickly as the bytes can be searched (a slot left out is
        half a state's text); past the one elementEnd finds when there is none. The thread that
        reads the stretch checks it: a text this misjudges fails there and is read again in one
        piece. */
    const char* closingTagEnd (const char* from, std::string_view type) const
    {
        constexpr size_t maxSearchedType = 256;
        if (type.size() <= maxSearchedType)
        {
            char closing[maxSearchedType + 3];
            closing[0] = '<';
            closing[1] = '/';
            std::memcpy (closing + 2, type.data(), type.size());
            closing[type.size() + 2] = '>';
            const auto length = type.size() + 3;

            if (const auto* found = static_cast<const char*> (memmem (from, (size_t) (end - from), closing, length)))
                return found + length;
        }
        return elementEnd (from);
    }

    /** Just past the closing tag of the element whose content starts at `from`, found by counting
        tags alone (quoted values may hold '>'). The thread that reads the stretch checks it: a
        text this count misjudges fails there and is read again in one piece. */
    const char* elementEnd (const char* from) const
    {
        int open = 0;
        for (const char* q = from;;)
        {
            q = static_cast<const char*> (std::memchr (q, '<', (size_t) (end - q)));
            if (q == nullptr || end - q < 2)
                throw LeaveToJuce {};

            if (q[1] == '/')
            {
                q = static_cast<const char*> (std::memchr (q, '>', (size_t) (end - q)));
                if (q == nullptr)
                    throw LeaveToJuce {};
                ++q;
                if (open-- == 0)
                    return q;
                continue;
            }

            if (q[1] == '!' || q[1] == '?')
                throw LeaveToJuce {};

            q = startTagClose (q + 1, end);
            if (q == end)
                throw LeaveToJuce {};

            if (q[-1] != '/')
                ++open;
            ++q;
        }
    }

    //==============================================================================
    // Children left out: read by the same rules, so that a text is taken or handed on exactly
    // as when they are built, but nothing is made of them.

    void skipQuotedValue()
    {
        if (p == end || (*p != '"' && *p != '\''))
            throw LeaveToJuce {};
        const char quote = *p++;

        for (;;)
        {
            if (p == end)
                throw LeaveToJuce {};
            if (*p == quote)
            {
                ++p;
                return;
            }
            if (*p++ == '&')
                entity (nullptr);
        }
    }

    void skipContent (std::string_view type, int depth)
    {
        while (! atClosingTag (depth))
            if (const auto child = checkStartTag(); ! child.closes)
                skipContent (child.type, depth + 1);

        readClosingTag (type);
    }

    /** The content left out and put off by content(), each stretch checked as skipContent checks
        it: where it ends is only what closingTagEnd guessed, so a stretch must end exactly there. */
    void checkDeferred()
    {
        const auto* const documentEnd = end;
        for (const auto& stretch : deferred)
        {
            p = stretch.from;
            end = stretch.to;
            skipRepeatedContent (stretch.type, stretch.depth);
            if (p != end)
                throw LeaveToJuce {};
        }
        end = documentEnd;
        deferred.clear();
    }

    /** As skipContent, but a child whose text reads as that of one of the root's sound children
        is passed whole: it would be taken as that child was, its elements lying no deeper than
        the limit. The children are looked for in the root's order, as a stored copy of the parts
        keeps it, a few ahead of the last one found for those that a copy leaves out. */
    void skipRepeatedContent (std::string_view type, int depth)
    {
        constexpr size_t lookAhead = 8;
        const int shift = depth - 1; // a child of the root's content lies at 2, one of this at depth + 1
        size_t next = 0;

        while (! atClosingTag (depth))
        {
            size_t span = notAlike;
            for (auto i = next; i < std::min (next + lookAhead, rootChildren.size()) && span == notAlike; ++i)
            {
                const auto& candidate = rootChildren[i];
                if (! candidate.sound || candidate.deepest + shift > maxXmlTreeDepth)
                    continue;
                span = alikeSpan (candidate.text, { p, (size_t) (end - p) });
                if (span != notAlike)
                    next = i + 1;
            }

            if (span != notAlike)
                p += span;
            else if (const auto child = checkStartTag(); ! child.closes)
                skipContent (child.type, depth + 1);
        }

        readClosingTag (type);
    }
};

/** What the filter leaves out, taken from a tree JUCE's parser built whole. */
void removeFilteredChildren (juce::ValueTree& tree, ChildrenFilter leaveEmpty)
{
    for (auto child : tree)
    {
        if (leaveEmpty (tree, child.getType()))
            child.removeAllChildren (nullptr);
        else
            removeFilteredChildren (child, leaveEmpty);
    }
}

/** The bytes of the type whose children a read counts; none without counts. */
std::string_view countedTypeOf (const ChildCounts* counts) noexcept
{
    if (counts == nullptr || ! counts->type.isValid())
        return {};
    return counts->type.getCharPointer().getAddress();
}

/** The fewest cores on which a text's nodes are built by several threads: on two, the helper's
    half came out slower than one thread reading it all. */
constexpr int minSpreadCores = 4;

/** The `levels` of a read that hands only the elements whose children are left out to a helper. */
constexpr int leftOutOnly = maxXmlTreeDepth + 1;

/** How a text is read by several threads: how many besides the calling one (none: in one piece),
    and how deep below the root the content they take lies. */
struct SpreadPlan
{
    int helpers = 0;
    int levels = 1;
};

/** One helper for a small text read that way on request (the cut and its checks are the same), up
    to three for a large one. On two or three cores, only the checking of children left out (a
    restored state's stored slot, half its text) goes to one helper: that builds no node, so the
    helper neither takes fresh pages nor counts uses of the names that the calling thread counts,
    which made building on two cores slower than one thread. */
SpreadPlan spreadPlan (size_t bytes, size_t spreadFromBytes, bool leavesChildrenOut)
{
    if (spreadFromBytes == 0)
        return { 1, 1 };
    if (bytes < spreadFromBytes)
        return {};
    const auto cores = usableCores();
    if (cores >= minSpreadCores)
        return { juce::jlimit (1, 3, cores - 1), 1 };
    if (cores >= 2 && leavesChildrenOut)
        return { 1, leftOutOnly };
    return {};
}

/** The document read by several threads: the calling thread reads the root and its children and
    queues the content of each of their children, which helper threads (and the calling one, once
    it is done) read into nodes already in place. Nodes not yet attached to a live state have no
    listeners, and each node is written by one thread only. An invalid tree when any part fails:
    the caller then reads the text in one piece, which refuses it or hands it to JUCE's parser as
    before. */
juce::ValueTree readSpread (const char* text, size_t size, ChildrenFilter leaveEmpty, SpreadPlan plan, ChildCounts* counts)
{
    juce::ValueTree root;
    SpreadQueue queue;
    const auto countedType = countedTypeOf (counts);
    std::mutex countsLock;
    const auto keepCounts = [counts, &countsLock] (DirectReader& reader)
    {
        if (counts == nullptr)
            return;
        const std::lock_guard<std::mutex> lock (countsLock);
        auto& own = reader.countedElements();
        counts->elements.insert (counts->elements.end(), std::make_move_iterator (own.begin()), std::make_move_iterator (own.end()));
    };

    const auto readUnits = [&queue, leaveEmpty, countedType, &keepCounts]
    {
        DirectReader reader (nullptr, 0, leaveEmpty);
        reader.countChildren (countedType);
        SpreadUnit unit;
        while (queue.pop (unit))
        {
            if (! queue.hasFailed())
            {
                try
                {
                    if (! reader.readUnit (unit))
                        queue.fail();
                }
                catch (...)
                {
                    queue.fail();
                }
            }
            unit = {};
        }

        if (! queue.hasFailed())
            keepCounts (reader);
    };

    std::vector<std::thread> threads;
    try
    {
        for (int i = 0; i < plan.helpers; ++i)
            threads.emplace_back (readUnits);

        DirectReader reader (text, size, leaveEmpty);
        reader.countChildren (countedType);
        reader.document (root, &queue, plan.levels);
        keepCounts (reader);
    }
    catch (...)
    {
        queue.fail();
    }

    queue.finish();
    readUnits();
    for (auto& thread : threads)
        thread.join();

    if (queue.hasFailed())
    {
        if (counts != nullptr)
            counts->elements.clear();
        return {};
    }
    return root;
}

/** The text's bytes read as a tree: by the direct reader, spread over threads when it is large,
    and by JUCE's parser when the direct reader hands it on; `asText` gives the text JUCE reads. */
template <typename TextSource>
juce::ValueTree readText (const char* bytes, size_t size, ChildrenFilter leaveEmpty, size_t spreadFromBytes,
                          ParserGuard beforeParser, ChildCounts* counts, TextSource&& asText)
{
    if (counts != nullptr)
        counts->elements.clear();

    if (const auto plan = spreadPlan (size, spreadFromBytes, leaveEmpty != nullptr); plan.helpers > 0)
    {
        if (auto tree = readSpread (bytes, size, leaveEmpty, plan, counts); tree.isValid())
            return tree;
    }

    const auto readWhole = [&] (bool checkLeftOutLast)
    {
        DirectReader reader (bytes, size, leaveEmpty);
        reader.countChildren (countedTypeOf (counts));
        if (checkLeftOutLast)
            reader.checkLeftOutLast();
        auto tree = reader.document();
        if (counts != nullptr)
            counts->elements = std::move (reader.countedElements());
        return tree;
    };

    try
    {
        // Which fault a text meets first decides between refusing it and handing it to JUCE's
        // parser: a text that the later check finds at fault is read again in text order.
        if (leaveEmpty != nullptr)
        {
            try
            {
                return readWhole (true);
            }
            catch (const LeaveToJuce&)
            {
            }
            catch (const TooDeep&)
            {
            }
        }
        return readWhole (false);
    }
    catch (const LeaveToJuce&)
    {
    }
    catch (const TooDeep&)
    {
        return {};
    }

    if (! nestsWithin (std::string_view (bytes, size), maxXmlTreeDepth))
        return {};

    if (beforeParser != nullptr && ! beforeParser (bytes, size))
        return {};

    const auto xml = juce::parseXML (asText());
    if (xml == nullptr)
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    if (leaveEmpty != nullptr)
        removeFilteredChildren (tree, leaveEmpty);
    return tree;
}
} // namespace treexmlreader

bool isPlainAscii (const char* bytes, size_t size) noexcept
{
    // Eight bytes at a time: a word has a byte of 0x80 or more, or a zero byte, exactly when the
    // high bit of (word | (word - 0x01..01) & ~word) is set in some byte. Four words are looked
    // at before one test: a state's text is megabytes, where the test per word is half the work.
    constexpr std::uint64_t ones = 0x0101010101010101ull, highBits = 0x8080808080808080ull;
    const auto marks = [] (const char* from)
    {
        std::uint64_t word;
        std::memcpy (&word, from, 8);
        return word | ((word - ones) & ~word);
    };

    size_t i = 0;
    for (; i + 32 <= size; i += 32)
        if (((marks (bytes + i) | marks (bytes + i + 8) | marks (bytes + i + 16) | marks (bytes + i + 24)) & highBits) != 0)
            return false;
    for (; i + 8 <= size; i += 8)
        if ((marks (bytes + i) & highBits) != 0)
            return false;
    for (; i < size; ++i)
        if (bytes[i] == 0 || (unsigned char) bytes[i] >= 0x80)
            return false;
    return true;
}

size_t parsedTextBytes (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    const auto length = std::strlen (bytes);
    return isPlainAscii (bytes, length) ? length : text.getNumBytesAsUTF8();
}

juce::ValueTree parseXmlAsTree (const juce::String& text, ChildrenFilter leaveEmpty, size_t spreadFromBytes,
                                ParserGuard beforeParser, ChildCounts* counts)
{
    return treexmlreader::readText (text.toRawUTF8(), parsedTextBytes (text), leaveEmpty, spreadFromBytes, beforeParser,
                                    counts, [&text] { return text; });
}

juce::ValueTree parseXmlAsTree (const char* bytes, int size, ChildrenFilter leaveEmpty, size_t spreadFromBytes,
                                ParserGuard beforeParser, ChildCounts* counts)
{
    if (counts != nullptr)
        counts->elements.clear();
    if (bytes == nullptr || size <= 0)
        return {};

    if (! isPlainAscii (bytes, (size_t) size))
        return parseXmlAsTree (juce::String::fromUTF8 (bytes, size), leaveEmpty, spreadFromBytes, beforeParser, counts);
    return parsePlainAsciiXmlAsTree (bytes, (size_t) size, leaveEmpty, spreadFromBytes, beforeParser, counts);
}

juce::ValueTree parsePlainAsciiXmlAsTree (const char* bytes, size_t size, ChildrenFilter leaveEmpty, size_t spreadFromBytes,
                                          ParserGuard beforeParser, ChildCounts* counts)
{
    jassert (isPlainAscii (bytes, size));
    if (counts != nullptr)
        counts->elements.clear();
    if (bytes == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return {};

    const auto asText = [bytes, size] { return juce::String::fromUTF8 (bytes, (int) size); };
    return treexmlreader::readText (bytes, size, leaveEmpty, spreadFromBytes, beforeParser, counts, asText);
}
} // namespace Utility
