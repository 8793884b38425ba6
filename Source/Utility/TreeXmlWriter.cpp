#include "Utility/TreeXmlWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Utility
{
namespace treexmlwriter
{
/** Characters written as they are; every other one becomes an entity, as JUCE's writer does
    (so the text is plain ASCII whatever the values hold). */
constexpr std::array<bool, 128> makeLegalTable()
{
    std::array<bool, 128> table {};
    for (int c = 'a'; c <= 'z'; ++c) table[(size_t) c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) table[(size_t) c] = true;
    for (int c = '0'; c <= '9'; ++c) table[(size_t) c] = true;
    for (const char c : std::string_view (" .,;:-()_+=?!$#@[]/|*%~{}'\\"))
        table[(size_t) (unsigned char) c] = true;
    return table;
}

constexpr auto legalCharacters = makeLegalTable();

/** Collects the text in a buffer and hands it to the stream in large pieces; counts every byte,
    which the line wrap measures by. */
class BufferedText
{
public:
    explicit BufferedText (juce::OutputStream& target) : out (target) {}
    ~BufferedText() { flush(); }

    void byte (char c)
    {
        if (used == buffer.size())
            flush();
        buffer[used++] = c;
        ++written;
    }

    void bytes (const char* data, size_t size)
    {
        // Most pieces are a few bytes (a name, a number, a line break): copied in at most two
        // overlapping words, here where the caller is, rather than through a call. The place is
        // read once: a store through the buffer's chars could change it, as far as the compiler
        // knows, and have it read again.
        const auto at = used;
        if (size <= 16 && buffer.size() - at >= 16)
        {
            copySmall (buffer.data() + at, data, size);
            used = at + size;
            written += size;
            return;
        }
        largerBytes (data, size);
    }

    /** The pieces that may not fit the buffer's room, and the longer ones. */
    [[gnu::noinline]] void largerBytes (const char* data, size_t size)
    {
        if (size > buffer.size() - used)
        {
            flush();
            if (size > buffer.size())
            {
                taken = out.write (data, size) && taken;
                written += size;
                return;
            }
        }
        std::memcpy (buffer.data() + used, data, size);
        used += size;
        written += size;
    }

    void text (const juce::String& s) { bytes (s.toRawUTF8(), s.getNumBytesAsUTF8()); }
    void literal (const char* s) { bytes (s, std::strlen (s)); }

    void spaces (int count)
    {
        while (count > 0)
        {
            if (used == buffer.size())
                flush();

            const auto run = std::min ((size_t) count, buffer.size() - used);
            std::memset (buffer.data() + used, ' ', run);
            used += run;
            written += run;
            count -= (int) run;
        }
    }

    void number (juce::int64 value)
    {
        char digits[24];
        const auto result = std::to_chars (digits, digits + sizeof (digits), value);
        bytes (digits, (size_t) (result.ptr - digits));
    }

    void escaped (const juce::String& s, bool changeNewLines)
    {
        for (auto p = s.getCharPointer();;)
        {
            // Most values are short runs of legal ASCII (numbers, names): each run goes in at once.
            const auto* run = p.getAddress();
            auto* scan = run;
            // Bytes from 0x80 up start multi-byte characters, which are escaped one by one below;
            // the test does not depend on whether char is signed.
            while ((unsigned char) *scan - 1u < 127u && legalCharacters[(size_t) (unsigned char) *scan])
                ++scan;
            if (scan != run)
            {
                bytes (run, (size_t) (scan - run));
                p = juce::CharPointer_UTF8 (scan);
            }

            const auto c = (juce::uint32) p.getAndAdvance();
            if (c == 0)
                return;

            switch (c)
            {
                case '&': literal ("&amp;"); break;
                case '"': literal ("&quot;"); break;
                case '>': literal ("&gt;"); break;
                case '<': literal ("&lt;"); break;
                case '\n':
                case '\r':
                    if (! changeNewLines)
                    {
                        byte ((char) c);
                        break;
                    }
                    [[fallthrough]];
                default:
                    literal ("&#");
                    number ((juce::int64) c);
                    byte (';');
                    break;
            }
        }
    }

    size_t position() const noexcept { return written; }

    /** Copies up to 16 bytes, reading and writing only those. */
    static void copySmall (char* to, const char* from, size_t size) noexcept
    {
        if (size >= 8)
        {
            std::uint64_t head, tail;
            std::memcpy (&head, from, 8);
            std::memcpy (&tail, from + size - 8, 8);
            std::memcpy (to, &head, 8);
            std::memcpy (to + size - 8, &tail, 8);
        }
        else if (size >= 4)
        {
            std::uint32_t head, tail;
            std::memcpy (&head, from, 4);
            std::memcpy (&tail, from + size - 4, 4);
            std::memcpy (to, &head, 4);
            std::memcpy (to + size - 4, &tail, 4);
        }
        else
        {
            for (size_t i = 0; i < size; ++i)
                to[i] = from[i];
        }
    }

    /** False once the stream refused a write or took only part of one (a file's size limit cuts
        a large write short without marking the stream as failed). */
    bool allTaken() const noexcept { return taken; }

    void flush()
    {
        if (used > 0)
            taken = out.write (buffer.data(), used) && taken;
        used = 0;
    }

private:
    juce::OutputStream& out;
    std::array<char, 1 << 16> buffer {};
    size_t used = 0;
    size_t written = 0;
    bool taken = true;
};

/** An attribute's name as written: " name=\"" in one piece, and the name alone. */
struct AttributeName
{
    std::string piece;

    explicit AttributeName (const char* name)
    {
        piece.reserve (std::strlen (name) + 3);
        piece += ' ';
        piece += name;
        piece += "=\"";
    }

    std::string_view name() const noexcept { return std::string_view (piece).substr (1, piece.size() - 3); }
};

/** The type and attribute names of the element last written at one depth. The next element there
    mostly has the same (the steps of a lane or a pattern), and is then written without copying its
    type and each attribute's name out of the tree: every such copy counts a use of the name, two
    atomic operations, which were a fifth of a dense save. */
struct ElementShape
{
    juce::Identifier type;
    std::string_view tag;
    bool known = false;

    std::vector<juce::Identifier> names;
    std::vector<const AttributeName*> written;

    // The values of the element being written, in the order of names.
    std::vector<const juce::var*> values;
};

struct Writer
{
    Writer (BufferedText& target, int wrapLength, const char* newLineChars)
        : text (target), wrap (wrapLength), newLine (newLineChars)
    {
        // A line break and the next line's indent go in as one piece, cut from this text.
        lineBreaks = newLine;
        lineBreaks.append ((size_t) indentsInOnePiece, ' ');
    }

    BufferedText& text;
    int wrap;
    std::string newLine, lineBreaks;

    static constexpr int indentsInOnePiece = 160;

    // One list per depth, kept between nodes so that writing allocates only while the lists grow.
    std::vector<std::vector<juce::ValueTree>> childLists {};

    // One per depth, each where it was made, so that an element keeps its own while deeper ones
    // are added.
    std::vector<std::unique_ptr<ElementShape>> shapes {};

    // Each attribute name as written, by its pooled text (which lives while the tree names it).
    std::unordered_map<const char*, AttributeName> attributeNames {};

    // What the rewrite gave the next element to write in place of one of its properties.
    const TreeXmlProperty* replacement = nullptr;

    ElementShape& shapeAt (int depth)
    {
        while (shapes.size() <= (size_t) depth)
            shapes.push_back (std::make_unique<ElementShape>());
        return *shapes[(size_t) depth];
    }

    void lineBreak (int indent)
    {
        if (indent <= indentsInOnePiece)
        {
            text.bytes (lineBreaks.data(), newLine.size() + (size_t) indent);
            return;
        }

        text.bytes (newLine.data(), newLine.size());
        text.spaces (indent);
    }

    static bool isWholeInShortForm (double d) noexcept
    {
        const auto size = std::abs (d);
        return size > 1.0e-5 && size < 1.0e6 && (double) (int) d == d;
    }

    /** The decimals var gives a double of this size (between 1e-5 and 1e6, not whole): enough
        for about seventeen significant digits, counted from the size's decade. */
    static int decimalsForSize (double size) noexcept
    {
        if (size < 1.0)
        {
            if (size >= 1.0e-3)
                return size >= 1.0e-1 ? 16 : (size >= 1.0e-2 ? 17 : 18);
            return size >= 1.0e-4 ? 19 : 20;
        }

        if (size < 1.0e3)
            return size < 1.0e1 ? 15 : (size < 1.0e2 ? 14 : 13);
        return size < 1.0e4 ? 12 : (size < 1.0e5 ? 11 : 10);
    }

    /** A double between 1e-5 and 1e6 in size that is not whole, as var writes it: rounded to
        decimalsForSize places as the C library's fixed form rounds (to_chars with a precision is
        exact, as printf is), then without its trailing zeros, one digit after the point kept.
        Zeros too; false for every other double, which goes through var's own text. var builds a
        formatting stream for each such value, which was a quarter of a save under automation,
        where the parameters hold fractions. */
    static bool fractionInFixedForm (double d, char (&digits)[48], size_t& length) noexcept
    {
        // A zero (a parameter at its minimum) takes var's scientific form, which shortens to this.
        if (d == 0.0)
        {
            const std::string_view zero (std::signbit (d) ? "-0.0" : "0.0");
            std::memcpy (digits, zero.data(), zero.size());
            length = zero.size();
            return true;
        }

        const auto size = std::abs (d);
        if (! (size > 1.0e-5 && size < 1.0e6))
            return false;

        const auto result = std::to_chars (digits, digits + sizeof (digits), d, std::chars_format::fixed, decimalsForSize (size));
        if (result.ec != std::errc())
            return false;

        auto* end = result.ptr;
        const auto* point = static_cast<const char*> (std::memchr (digits, '.', (size_t) (end - digits)));
        if (point == nullptr)
            return false;

        while (end - point > 2 && end[-1] == '0')
            --end;
        length = (size_t) (end - digits);
        return true;
    }

    /** One attribute as " name=\"value\"", the value escaped with line ends turned into entities. */
    void attribute (const AttributeName& name, const juce::var& value)
    {
        char fraction[48];

        // An int's text is its decimal digits (most values of a state are ints) and a double's is
        // written here too unless it is huge, tiny or not a number; every other kind but binary
        // data goes through var's own text.
        if (value.isInt())
        {
            text.bytes (name.piece.data(), name.piece.size());
            text.number ((int) value);
        }
        else if (value.isDouble() && isWholeInShortForm ((double) value))
        {
            // The text var gives a whole number between 1e-5 and 1e6 in size: its digits and ".0".
            text.bytes (name.piece.data(), name.piece.size());
            text.number ((int) (double) value);
            text.literal (".0");
        }
        else if (size_t length = 0; value.isDouble() && fractionInFixedForm ((double) value, fraction, length))
        {
            text.bytes (name.piece.data(), name.piece.size());
            text.bytes (fraction, length);
        }
        else if (const auto* binary = value.getBinaryData())
        {
            text.literal (" base64:");
            text.bytes (name.name().data(), name.name().size());
            text.bytes ("=\"", 2);
            text.escaped (binary->toBase64Encoding(), true);
        }
        else
        {
            text.bytes (name.piece.data(), name.piece.size());
            text.escaped (value.toString(), true);
        }

        text.byte ('"');
    }

    /** Where the attributes of an element continue after a wrap: under the first one. The tag is
        measured in characters, as JUCE's writer measures it, and only when a line wraps. */
    struct AttributeLine
    {
        const char* tag;
        int indent;
        int length = 0;

        int continuationIndent() const { return indent + (int) juce::CharPointer_UTF8 (tag).length() + 1; }
    };

    void wrapBefore (AttributeLine& line)
    {
        if (line.length > wrap && line.indent >= 0)
        {
            lineBreak (line.continuationIndent());
            line.length = 0;
        }
    }

    void attributeOnLine (AttributeLine& line, const AttributeName& name, const juce::var& value)
    {
        wrapBefore (line);
        const auto start = text.position();
        attribute (name, value);
        line.length += (int) (text.position() - start);
    }

    void attributeOnLine (AttributeLine& line, const juce::Identifier& name, const juce::var& value)
    {
        attributeOnLine (line, AttributeName (name.getCharPointer().getAddress()), value);
    }

    /** True when the tree's attributes are the shape's names in the shape's order; their values
        are then in the shape's values. The names are looked up, not copied out: found in the
        tree's one array of properties at rising places, they are its properties in that order. */
    static bool hasNamesOf (const juce::ValueTree& tree, int count, ElementShape& shape)
    {
        if ((size_t) count != shape.names.size())
            return false;

        shape.values.resize ((size_t) count);
        const juce::var* previous = nullptr;
        for (size_t i = 0; i < (size_t) count; ++i)
        {
            const auto* value = tree.getPropertyPointer (shape.names[i]);
            if (value == nullptr || (previous != nullptr && ! std::less<const juce::var*>() (previous, value)))
                return false;
            shape.values[i] = previous = value;
        }
        return true;
    }

    void attributes (const juce::ValueTree& tree, AttributeLine& line, ElementShape& shape)
    {
        // Taken here, so the element's children are written with none.
        if (replacement != nullptr)
        {
            attributesReplacing (tree, line, shape, *std::exchange (replacement, nullptr));
            return;
        }

        const int count = tree.getNumProperties();
        if (count == 0)
            return;

        if (! hasNamesOf (tree, count, shape))
            learnShape (tree, count, shape);

        for (size_t i = 0; i < (size_t) count; ++i)
            attributeOnLine (line, *shape.written[i], *shape.values[i]);
    }

    /** The element's attributes in the shape, and their values, in the tree's order. */
    void learnShape (const juce::ValueTree& tree, int count, ElementShape& shape)
    {
        shape.names.clear();
        shape.written.clear();
        shape.values.clear();
        for (int i = 0; i < count; ++i)
        {
            shape.names.push_back (tree.getPropertyName (i));
            const auto* name = shape.names.back().getCharPointer().getAddress();
            shape.written.push_back (&attributeNames.try_emplace (name, name).first->second);
            shape.values.push_back (tree.getPropertyPointer (shape.names.back()));
        }
    }

    /** The attributes with one property written in place of the tree's own of that name, or
        after them when the tree has none. */
    [[gnu::noinline]] void attributesReplacing (const juce::ValueTree& tree, AttributeLine& line, ElementShape& shape,
                                                const TreeXmlProperty& replaced)
    {
        const int count = tree.getNumProperties();
        if (count > 0 && ! hasNamesOf (tree, count, shape))
            learnShape (tree, count, shape);

        bool replacedOwn = false;
        for (size_t i = 0; i < (size_t) count; ++i)
        {
            const bool isReplaced = shape.names[i] == replaced.name;
            replacedOwn = replacedOwn || isReplaced;
            attributeOnLine (line, *shape.written[i], isReplaced ? replaced.value : *shape.values[i]);
        }
        if (! replacedOwn)
            attributeOnLine (line, replaced.name, replaced.value);
    }

    /** The root's attributes with the caller's: one given for a name the root has takes its
        place, the rest follow in order. */
    void attributesWithAdditions (const juce::ValueTree& tree, AttributeLine& line, const TreeXmlAdditions& additions)
    {
        const auto& added = additions.rootAttributes;
        std::vector<bool> additionUsed (added.size(), false);

        const int count = tree.getNumProperties();
        for (int i = 0; i < count; ++i)
        {
            const auto name = tree.getPropertyName (i);
            const auto& value = tree.getProperty (name);

            bool replaced = false;
            if (value.getBinaryData() == nullptr)
            {
                for (size_t a = 0; a < added.size() && ! replaced; ++a)
                {
                    if (! additionUsed[a] && added[a].first == name.toString())
                    {
                        attributeOnLine (line, name, added[a].second);
                        additionUsed[a] = replaced = true;
                    }
                }
            }

            if (! replaced)
                attributeOnLine (line, name, value);
        }

        for (size_t a = 0; a < added.size(); ++a)
        {
            if (additionUsed[a])
                continue;

            // A name given twice keeps one attribute, with the later value.
            bool later = false;
            for (size_t b = a + 1; b < added.size(); ++b)
                later = later || added[b].first == added[a].first;
            if (later)
                continue;

            attributeOnLine (line, AttributeName (added[a].first.toRawUTF8()), added[a].second);
        }
    }

    void element (const juce::ValueTree& tree, int indent, const TreeXmlAdditions* additions, int depth,
                  TreeXmlRewrite* rewrite)
    {
        // The indent before the tag is written with the line break before it (the root has none).

        // Names are pooled texts that live as long as their identifiers: written from there.
        auto& shape = shapeAt (depth);
        if (! shape.known || ! tree.hasType (shape.type))
        {
            shape.type = tree.getType();
            shape.tag = shape.type.getCharPointer().getAddress();
            shape.known = true;
        }

        const auto tag = shape.tag;
        const auto tagBytes = tag.size();
        text.byte ('<');
        text.bytes (tag.data(), tagBytes);

        AttributeLine line { tag.data(), indent };
        if (additions != nullptr)
            attributesWithAdditions (tree, line, *additions);
        else
            attributes (tree, line, shape);

        const bool extraChildren = additions != nullptr && ! additions->rootChildren.empty();
        const bool rewritten = rewrite != nullptr && rewrite->rewritesChildren (tree, depth);

        if (rewritten)
        {
            if (childLists.size() <= (size_t) depth)
                childLists.resize ((size_t) depth + 1);

            auto& list = childLists[(size_t) depth];
            list.clear();
            for (const auto& node : tree)
                list.push_back (node);

            rewrite->rewriteChildren (tree, depth, list);
        }

        if ((rewritten ? childLists[(size_t) depth].empty() : tree.getNumChildren() == 0) && ! extraChildren)
        {
            text.bytes ("/>", 2);
            return;
        }

        text.byte ('>');
        const int childIndent = indent >= 0 ? indent + 2 : -1;

        const auto child = [&] (const juce::ValueTree& node, TreeXmlRewrite* childRewrite)
        {
            if (indent >= 0)
                lineBreak (childIndent);
            element (node, childIndent, nullptr, depth + 1, childRewrite);
        };

        if (rewritten)
        {
            // Indexed, and each tree copied out, as the deeper elements reuse (and may grow) the
            // lists of their own depths.
            for (size_t i = 0; i < childLists[(size_t) depth].size(); ++i)
            {
                const juce::ValueTree node (childLists[(size_t) depth][i]);
                replacement = rewrite->replacedProperty (node, depth + 1);
                child (node, rewrite);
            }
        }
        else
        {
            for (const auto& node : tree)
                child (node, rewrite);
        }

        if (additions != nullptr)
            for (const auto& node : additions->rootChildren)
                if (node.isValid())
                    child (node, nullptr);

        if (indent >= 0)
            lineBreak (indent);

        text.bytes ("</", 2);
        text.bytes (tag.data(), tagBytes);
        text.byte ('>');
    }
};

/** Writes into a block that at least doubles whenever it has to grow, and is cut to what was
    written when the output goes. A MemoryOutputStream on a block grows it by at most 1 MB at a
    time, so a state of tens of megabytes was moved dozens of times while it was written. */
class GrowingBlockOutput : public juce::OutputStream
{
public:
    GrowingBlockOutput (juce::MemoryBlock& target, size_t expectedSize) : block (target)
    {
        // Room for a text a little longer than expected: a state grows by a few nodes between
        // saves, and the block is cut to what was written at the end anyway.
        if (expectedSize > 0)
            block.setSize (expectedSize + expectedSize / 8 + 4096, false);
    }

    ~GrowingBlockOutput() override { block.setSize (used, false); }

    void flush() override {}
    juce::int64 getPosition() override { return (juce::int64) used; }
    bool setPosition (juce::int64) override { return false; }

    bool write (const void* data, size_t size) override
    {
        if (size > block.getSize() - used)
            block.setSize (std::max (used + size, std::max (block.getSize() * 2, (size_t) 1 << 16)), false);
        std::memcpy (static_cast<char*> (block.getData()) + used, data, size);
        used += size;
        return true;
    }

private:
    juce::MemoryBlock& block;
    size_t used = 0;
};

void writeDocument (BufferedText& text, const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format,
                    const TreeXmlAdditions& additions)
{
    const auto endOfHeader = [&]
    {
        if (format.newLineChars == nullptr)
        {
            text.byte (' ');
        }
        else
        {
            text.literal (format.newLineChars);
            text.literal (format.newLineChars);
        }
    };

    if (format.customHeader.isNotEmpty())
    {
        text.text (format.customHeader);
        endOfHeader();
    }
    else if (format.addDefaultHeader)
    {
        text.literal ("<?xml version=\"1.0\" encoding=\"");
        text.text (format.customEncoding.isNotEmpty() ? format.customEncoding : juce::String ("UTF-8"));
        text.literal ("\"?>");
        endOfHeader();
    }

    if (format.dtd.isNotEmpty())
    {
        text.text (format.dtd);
        if (format.newLineChars == nullptr)
            text.byte (' ');
        else
            text.literal (format.newLineChars);
    }

    Writer writer (text, format.lineWrapLength, format.newLineChars != nullptr ? format.newLineChars : "");
    writer.element (tree, format.newLineChars == nullptr ? -1 : 0, &additions, 0, additions.rewrite);

    if (format.newLineChars != nullptr)
        text.literal (format.newLineChars);
}
} // namespace treexmlwriter

bool writeTreeAsXml (juce::OutputStream& out, const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format,
                     const TreeXmlAdditions& additions)
{
    if (! tree.isValid())
        return false;

    treexmlwriter::BufferedText text (out);
    treexmlwriter::writeDocument (text, tree, format, additions);
    text.flush();
    return text.allTaken();
}

void writeTreeAsBinaryXml (juce::MemoryBlock& destination, const juce::ValueTree& tree, const TreeXmlAdditions& additions,
                           size_t expectedSize)
{
    destination.reset();
    if (! tree.isValid())
        return;

    // The block's own header: a magic word, then the text's length, which is known at the end.
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;

    {
        treexmlwriter::GrowingBlockOutput out (destination, expectedSize);
        out.writeInt ((int) binaryXmlMagic);
        out.writeInt (0);
        {
            treexmlwriter::BufferedText text (out);
            treexmlwriter::writeDocument (text, tree, juce::XmlElement::TextFormat().singleLine(), additions);
        }
        out.writeByte (0);
    }

    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) destination.getSize() - 9);
    std::memcpy (static_cast<char*> (destination.getData()) + 4, &length, sizeof (length));
}
} // namespace Utility
