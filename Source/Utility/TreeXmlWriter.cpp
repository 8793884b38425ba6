#include "Utility/TreeXmlWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>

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

    /** One attribute as " name=\"value\"", the value escaped with line ends turned into entities. */
    void attribute (const char* name, const juce::var& value)
    {
        text.byte (' ');

        // An int's text is its decimal digits (most values of a state are ints); every other kind
        // but binary data goes through var's own text.
        if (value.isInt())
        {
            text.literal (name);
            text.bytes ("=\"", 2);
            text.number ((int) value);
        }
        else if (const auto* binary = value.getBinaryData())
        {
            text.literal ("base64:");
            text.literal (name);
            text.bytes ("=\"", 2);
            text.escaped (binary->toBase64Encoding(), true);
        }
        else
        {
            text.literal (name);
            text.bytes ("=\"", 2);
            text.escaped (value.toString(), true);
        }

        text.byte ('"');
    }

    /** Where the attributes of an element continue after a wrap: under the first one. The tag is
        measured in characters, as JUCE's writer measures it, and only when a line wraps. */
    struct AttributeLine
    {
        const juce::Identifier& type;
        int indent;
        int length = 0;

        int continuationIndent() const { return indent + (int) type.getCharPointer().length() + 1; }
    };

    void wrapBefore (AttributeLine& line)
    {
        if (line.length > wrap && line.indent >= 0)
        {
            lineBreak (line.continuationIndent());
            line.length = 0;
        }
    }

    void attributeOnLine (AttributeLine& line, const char* name, const juce::var& value)
    {
        wrapBefore (line);
        const auto start = text.position();
        attribute (name, value);
        line.length += (int) (text.position() - start);
    }

    void attributes (const juce::ValueTree& tree, AttributeLine& line)
    {
        const int count = tree.getNumProperties();
        for (int i = 0; i < count; ++i)
        {
            const auto name = tree.getPropertyName (i);
            attributeOnLine (line, name.getCharPointer().getAddress(), tree.getProperty (name));
        }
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
                        attributeOnLine (line, name.getCharPointer().getAddress(), added[a].second);
                        additionUsed[a] = replaced = true;
                    }
                }
            }

            if (! replaced)
                attributeOnLine (line, name.getCharPointer().getAddress(), value);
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

            attributeOnLine (line, added[a].first.toRawUTF8(), added[a].second);
        }
    }

    void element (const juce::ValueTree& tree, int indent, const TreeXmlAdditions* additions, int depth,
                  TreeXmlRewrite* rewrite)
    {
        // The indent before the tag is written with the line break before it (the root has none).

        // Names are pooled texts that live as long as their identifiers: written from there.
        const auto type = tree.getType();
        const auto* tag = type.getCharPointer().getAddress();
        const auto tagBytes = std::strlen (tag);
        text.byte ('<');
        text.bytes (tag, tagBytes);

        AttributeLine line { type, indent };
        if (additions != nullptr)
            attributesWithAdditions (tree, line, *additions);
        else
            attributes (tree, line);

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
                child (juce::ValueTree (childLists[(size_t) depth][i]), rewrite);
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
        text.bytes (tag, tagBytes);
        text.byte ('>');
    }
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

void writeTreeAsBinaryXml (juce::MemoryBlock& destination, const juce::ValueTree& tree, const TreeXmlAdditions& additions)
{
    destination.reset();
    if (! tree.isValid())
        return;

    // The block's own header: a magic word, then the text's length, which is known at the end.
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;

    {
        juce::MemoryOutputStream out (destination, false);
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
