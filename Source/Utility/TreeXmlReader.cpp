#include "Utility/TreeXmlReader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__linux__)
 #include <sched.h>
#endif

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

/** Texts looked up by their bytes: an open table of a power-of-two size, whose keys view bytes
    that the cached values own. A state's names and short values are a few bytes each, so a
    byte-wise hash and one comparison beat the standard map's general hash and prime buckets. */
template <typename Value>
class ByteKeyedCache
{
public:
    static std::uint64_t hashOf (std::string_view bytes) noexcept
    {
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (const char c : bytes)
            hash = (hash ^ (unsigned char) c) * 0x100000001b3ull;
        return hash;
    }

    const Value* find (std::string_view bytes, std::uint64_t hash) const noexcept
    {
        if (slots.empty())
            return nullptr;

        for (auto i = (size_t) hash & mask;; i = (i + 1) & mask)
        {
            const auto& slot = slots[i];
            if (slot.key.data() == nullptr)
                return nullptr;
            if (slot.hash == hash && slot.key == bytes)
                return &slot.value;
        }
    }

    /** Adds an entry whose key is not yet present; the key's bytes must live as long as the value. */
    void insert (std::string_view key, std::uint64_t hash, const Value& value)
    {
        if ((count + 1) * 2 > slots.size())
            grow();
        place (Slot { key, hash, value });
        ++count;
    }

    size_t size() const noexcept { return count; }

private:
    struct Slot
    {
        std::string_view key;
        std::uint64_t hash = 0;
        Value value;
    };

    std::vector<Slot> slots;
    size_t mask = 0, count = 0;

    void place (Slot&& slot)
    {
        auto i = (size_t) slot.hash & mask;
        while (slots[i].key.data() != nullptr)
            i = (i + 1) & mask;
        slots[i] = std::move (slot);
    }

    void grow()
    {
        auto old = std::move (slots);
        slots.clear();
        slots.resize (old.empty() ? 64 : old.size() * 2);
        mask = slots.size() - 1;
        for (auto& slot : old)
            if (slot.key.data() != nullptr)
                place (std::move (slot));
    }
};

/** A stretch of the text that one thread reads: the content of one element, up to and including
    its closing tag, read into its node (or, for an element whose children are left out, only
    checked). */
struct SpreadUnit
{
    juce::ValueTree node;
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

class DirectReader
{
public:
    DirectReader (const char* text, size_t size, ChildrenFilter filter) : p (text), end (text + size), leaveEmpty (filter) {}

    /** The whole document. */
    juce::ValueTree document()
    {
        juce::ValueTree root;
        document (root, nullptr);
        return root;
    }

    /** The whole document into `root`; with a queue, the children of the root's children are left
        to the threads that read the queue (their nodes already in place, empty). The caller keeps
        `root` until those threads are done, also when this throws: they walk up to it. */
    void document (juce::ValueTree& root, SpreadQueue* spread)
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

        if (! startTag (root))
            content (root, 1, spread, 1);
        skipSpace();
        if (p != end)
            throw LeaveToJuce {};
    }

    /** Reads one unit of a spread read: true when its text is an element's content that ends
        exactly where the unit says. */
    bool readUnit (const SpreadUnit& unit)
    {
        p = unit.from;
        end = unit.to;
        if (unit.leftEmpty)
        {
            skipContent (typeBytes (unit.node), unit.depth);
        }
        else
        {
            auto node = unit.node;
            content (node, unit.depth);
        }
        return p == end;
    }

private:
    const char* p;
    const char* end;
    ChildrenFilter leaveEmpty;
    std::vector<std::string_view> skippedNames;
    juce::String valueText;

    // A state repeats a few dozen names and many short values ("0", "1", "0.5") hundreds of
    // thousands of times: each is made once and shared, which is what made the element tree's
    // reading slow (an allocation and a pool search per name and value). The keys view the bytes
    // of the cached texts themselves, so they stay valid for as long as the cache.
    ByteKeyedCache<juce::Identifier> names;
    ByteKeyedCache<juce::String> shortValues;
    static constexpr size_t shortValueBytes = 24;
    static constexpr size_t maxShortValues = 8192;

    /** The current start tag's attributes, kept between tags so that reading one allocates
        nothing of its own. */
    std::vector<juce::NamedValueSet::NamedValue> attributes;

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

    juce::Identifier name()
    {
        const auto bytes = nameBytes();
        const auto hash = ByteKeyedCache<juce::Identifier>::hashOf (bytes);
        if (const auto* known = names.find (bytes, hash))
            return *known;

        juce::Identifier identifier (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
        names.insert (std::string_view (identifier.getCharPointer().getAddress(), bytes.size()), hash, identifier);
        return identifier;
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

    juce::String plainValue (std::string_view bytes)
    {
        if (bytes.size() > shortValueBytes)
            return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

        const auto hash = ByteKeyedCache<juce::String>::hashOf (bytes);
        if (const auto* known = shortValues.find (bytes, hash))
            return *known;

        auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        if (shortValues.size() < maxShortValues)
            shortValues.insert (std::string_view (text.toRawUTF8(), bytes.size()), hash, text);
        return text;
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

    /** The start tag at p, read into a new tree: its type and attributes. True when the tag
        also closes the element. */
    bool startTag (juce::ValueTree& tree)
    {
        ++p; // '<'
        const auto type = name();
        attributes.clear();

        auto next = tagEnd();
        for (; next == TagEnd::attribute; next = tagEnd())
        {
            auto attribute = name();

            // Binary values and repeated names read differently through an element: JUCE's.
            if (std::strncmp (attribute.getCharPointer().getAddress(), "base64:", 7) == 0)
                throw LeaveToJuce {};
            for (const auto& earlier : attributes)
                if (earlier.name == attribute)
                    throw LeaveToJuce {};

            equalsSign();
            attributes.emplace_back (attribute, quotedValue());
        }

        tree = node (type);
        return next == TagEnd::closes;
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

    /** A new tree of the type with the tag's attributes, in their order. A few attributes (most
        elements of a state have one or two) go in whole, without a search and a notice per
        property; nothing listens to a tree that is not yet attached, so nothing misses one. */
    juce::ValueTree node (const juce::Identifier& type) const
    {
        const auto& a = attributes;
        switch (a.size())
        {
            case 0: return juce::ValueTree (type);
            case 1: return juce::ValueTree (type, { a[0] });
            case 2: return juce::ValueTree (type, { a[0], a[1] });
            case 3: return juce::ValueTree (type, { a[0], a[1], a[2] });
            case 4: return juce::ValueTree (type, { a[0], a[1], a[2], a[3] });
            default: break;
        }

        juce::ValueTree tree (type);
        for (const auto& attribute : a)
            tree.setProperty (attribute.name, attribute.value, nullptr);
        return tree;
    }

    static std::string_view typeBytes (const juce::ValueTree& tree) noexcept
    {
        return tree.getType().getCharPointer().getAddress();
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

    /** The children of an open element, up to and including its closing tag. Each child joins
        its parent before its own children are read: JUCE tells every node below a child that
        joins a parent, so a tree built from the leaves up would be walked once per level.
        With a queue, the content of each child `levels` below goes on it once the child's node
        is in place, instead of being read here. */
    void content (juce::ValueTree& tree, int depth, SpreadQueue* queue = nullptr, int levels = 0)
    {
        // Children, separated by white space only; text content is JUCE's.
        for (;;)
        {
            skipSpace();
            if (p == end || *p != '<')
                throw LeaveToJuce {};

            if (end - p >= 2 && p[1] == '/')
            {
                readClosingTag (typeBytes (tree));
                return;
            }

            if (end - p >= 2 && (p[1] == '!' || p[1] == '?'))
                throw LeaveToJuce {};

            if (depth >= maxXmlTreeDepth)
                throw TooDeep {};

            juce::ValueTree child;
            const bool closed = startTag (child);
            tree.appendChild (child, nullptr);
            if (closed)
                continue;

            const bool leftEmpty = leaveEmpty != nullptr && leaveEmpty (tree, child.getType());
            if (queue != nullptr && (leftEmpty || levels == 0))
            {
                const auto* from = p;
                p = elementEnd (from);
                queue->push ({ child, from, p, depth + 1, leftEmpty });
            }
            else if (leftEmpty)
            {
                skipContent (typeBytes (child), depth + 1);
            }
            else
            {
                content (child, depth + 1, queue, levels - 1);
            }
        }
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

    /** The attributes and end of a start tag whose name has been read. True when the tag also
        closes the element. */
    bool skipAttributes()
    {
        skippedNames.clear();

        auto next = tagEnd();
        for (; next == TagEnd::attribute; next = tagEnd())
        {
            const auto attribute = nameBytes();
            if (attribute.substr (0, 7) == "base64:")
                throw LeaveToJuce {};
            for (const auto& earlier : skippedNames)
                if (earlier == attribute)
                    throw LeaveToJuce {};
            skippedNames.push_back (attribute);

            equalsSign();
            skipQuotedValue();
        }
        return next == TagEnd::closes;
    }

    void skipContent (std::string_view type, int depth)
    {
        for (;;)
        {
            skipSpace();
            if (p == end || *p != '<')
                throw LeaveToJuce {};

            if (end - p >= 2 && p[1] == '/')
            {
                readClosingTag (type);
                return;
            }

            if (end - p >= 2 && (p[1] == '!' || p[1] == '?'))
                throw LeaveToJuce {};

            if (depth >= maxXmlTreeDepth)
                throw TooDeep {};

            ++p; // '<'
            const auto childType = nameBytes();
            if (! skipAttributes())
                skipContent (childType, depth + 1);
        }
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

/** The cores this process may run on (a host or a container may allow fewer than the machine
    has). */
int usableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return CPU_COUNT (&set);
#endif
    return (int) std::thread::hardware_concurrency();
}

/** How many threads besides the calling one read a spread text: one for a small text read that
    way on request (the cut and its checks are the same), up to three for a large one. */
int spreadHelpers (size_t bytes, size_t spreadFromBytes)
{
    if (spreadFromBytes == 0)
        return 1;
    if (bytes < spreadFromBytes)
        return 0;
    const auto cores = usableCores();
    return cores < 2 ? 0 : juce::jlimit (1, 3, cores - 1);
}

/** The document read by several threads: the calling thread reads the root and its children and
    queues the content of each of their children, which helper threads (and the calling one, once
    it is done) read into nodes already in place. Nodes not yet attached to a live state have no
    listeners, and each node is written by one thread only. An invalid tree when any part fails:
    the caller then reads the text in one piece, which refuses it or hands it to JUCE's parser as
    before. */
juce::ValueTree readSpread (const char* text, size_t size, ChildrenFilter leaveEmpty, int helpers)
{
    juce::ValueTree root;
    SpreadQueue queue;

    const auto readUnits = [&queue, leaveEmpty]
    {
        DirectReader reader (nullptr, 0, leaveEmpty);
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
    };

    std::vector<std::thread> threads;
    try
    {
        for (int i = 0; i < helpers; ++i)
            threads.emplace_back (readUnits);

        DirectReader reader (text, size, leaveEmpty);
        reader.document (root, &queue);
    }
    catch (...)
    {
        queue.fail();
    }

    queue.finish();
    readUnits();
    for (auto& thread : threads)
        thread.join();

    return queue.hasFailed() ? juce::ValueTree() : root;
}
} // namespace treexmlreader

juce::ValueTree parseXmlAsTree (const juce::String& text, ChildrenFilter leaveEmpty, size_t spreadFromBytes)
{
    const auto* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();

    if (const auto helpers = treexmlreader::spreadHelpers (size, spreadFromBytes); helpers > 0)
        if (auto tree = treexmlreader::readSpread (bytes, size, leaveEmpty, helpers); tree.isValid())
            return tree;

    try
    {
        treexmlreader::DirectReader reader (bytes, size, leaveEmpty);
        return reader.document();
    }
    catch (const treexmlreader::LeaveToJuce&)
    {
    }
    catch (const treexmlreader::TooDeep&)
    {
        return {};
    }

    if (! treexmlreader::nestsWithin (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), maxXmlTreeDepth))
        return {};

    const auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    if (leaveEmpty != nullptr)
        treexmlreader::removeFilteredChildren (tree, leaveEmpty);
    return tree;
}
} // namespace Utility
