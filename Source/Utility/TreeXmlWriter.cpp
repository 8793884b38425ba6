#include "Utility/TreeXmlWriter.h"

#include <array>
#include <charconv>
#include <cstring>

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
                out.write (data, size);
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
        for (int i = 0; i < count; ++i)
            byte (' ');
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

    void flush()
    {
        if (used > 0)
            out.write (buffer.data(), used);
        used = 0;
    }

private:
    juce::OutputStream& out;
    std::array<char, 1 << 16> buffer {};
    size_t used = 0;
    size_t written = 0;
};

struct Writer
{
    BufferedText& text;
    int wrap;
    const char* newLine;

    // One list per depth, kept between nodes so that writing allocates only while the lists grow.
    std::vector<std::vector<juce::ValueTree>> childLists {};

    /** One attribute as " name=\"value\"", the value escaped with line ends turned into entities. */
    void attribute (const juce::String& name, const juce::var& value)
    {
        attribute (name.toRawUTF8(), value);
    }

    void attribute (const char* name, const juce::var& value)
    {
        text.byte (' ');

        if (const auto* binary = value.getBinaryData())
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

            // An int's text is its decimal digits; every other kind goes through var's own text.
            if (value.isInt())
                text.number ((int) value);
            else
                text.escaped (value.toString(), true);
        }

        text.byte ('"');
    }

    void attributeWrap (int indent, int attributeIndent, int& lineLength)
    {
        if (lineLength > wrap && indent >= 0)
        {
            text.literal (newLine);
            text.spaces (attributeIndent);
            lineLength = 0;
        }
    }

    void element (const juce::ValueTree& tree, int indent, const TreeXmlAdditions* additions, int depth = 0,
                  TreeXmlRewrite* rewriteHere = nullptr)
    {
        if (indent >= 0)
            text.spaces (indent);

        // Names are pooled texts that live as long as their identifiers: written from there.
        const auto type = tree.getType();
        const auto* tag = type.getCharPointer().getAddress();
        text.byte ('<');
        text.literal (tag);

        const int attributeIndent = indent + (int) type.getCharPointer().length() + 1;
        int lineLength = 0;
        std::vector<bool> additionUsed (additions != nullptr ? additions->rootAttributes.size() : 0, false);

        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            attributeWrap (indent, attributeIndent, lineLength);
            const auto start = text.position();
            const auto name = tree.getPropertyName (i);
            const auto& value = tree.getProperty (name);

            bool replaced = false;
            if (additions != nullptr && value.getBinaryData() == nullptr)
            {
                for (size_t a = 0; a < additions->rootAttributes.size() && ! replaced; ++a)
                {
                    if (! additionUsed[a] && additions->rootAttributes[a].first == name.toString())
                    {
                        attribute (name.getCharPointer().getAddress(), additions->rootAttributes[a].second);
                        additionUsed[a] = replaced = true;
                    }
                }
            }

            if (! replaced)
                attribute (name.getCharPointer().getAddress(), value);

            lineLength += (int) (text.position() - start);
        }

        if (additions != nullptr)
        {
            for (size_t a = 0; a < additions->rootAttributes.size(); ++a)
            {
                if (additionUsed[a])
                    continue;

                // A name given twice keeps one attribute, with the later value.
                bool later = false;
                for (size_t b = a + 1; b < additions->rootAttributes.size(); ++b)
                    later = later || additions->rootAttributes[b].first == additions->rootAttributes[a].first;
                if (later)
                    continue;

                attributeWrap (indent, attributeIndent, lineLength);
                const auto start = text.position();
                attribute (additions->rootAttributes[a].first, additions->rootAttributes[a].second);
                lineLength += (int) (text.position() - start);
            }
        }

        const bool extraChildren = additions != nullptr && ! additions->rootChildren.empty();

        std::vector<juce::ValueTree>* rewritten = nullptr;
        if (rewriteHere != nullptr)
        {
            if (childLists.size() <= (size_t) depth)
                childLists.resize ((size_t) depth + 1);

            rewritten = &childLists[(size_t) depth];
            rewritten->clear();
            for (const auto& node : tree)
                rewritten->push_back (node);

            rewriteHere->rewriteChildren (tree, depth, *rewritten);
        }

        if ((rewritten != nullptr ? rewritten->empty() : tree.getNumChildren() == 0) && ! extraChildren)
        {
            text.bytes ("/>", 2);
            return;
        }

        text.byte ('>');
        const int childIndent = indent >= 0 ? indent + 2 : -1;

        const auto child = [&] (const juce::ValueTree& node, TreeXmlRewrite* childRewrite)
        {
            if (indent >= 0)
                text.literal (newLine);
            element (node, childIndent, nullptr, depth + 1, childRewrite);
        };

        if (rewritten != nullptr)
        {
            // Indexed, as the deeper elements reuse the lists of their own depths only.
            for (size_t i = 0; i < childLists[(size_t) depth].size(); ++i)
                child (juce::ValueTree (childLists[(size_t) depth][i]), rewriteHere);
        }
        else
        {
            for (const auto& node : tree)
                child (node, nullptr);
        }

        if (additions != nullptr)
            for (const auto& node : additions->rootChildren)
                if (node.isValid())
                    child (node, nullptr);

        if (indent >= 0)
        {
            text.literal (newLine);
            text.spaces (indent);
        }

        text.bytes ("</", 2);
        text.literal (tag);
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

    Writer writer { text, format.lineWrapLength, format.newLineChars != nullptr ? format.newLineChars : "" };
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
    return true;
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
