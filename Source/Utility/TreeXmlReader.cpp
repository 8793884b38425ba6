#include "Utility/TreeXmlReader.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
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

            char quote = 0;
            auto j = i + 1;
            for (; j < text.size(); ++j)
            {
                const char c = text[j];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }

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

class DirectReader
{
public:
    DirectReader (const char* text, size_t size) : p (text), end (text + size) {}

    juce::ValueTree document()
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

        juce::ValueTree root;
        if (! startTag (root))
            content (root, 1);
        skipSpace();
        if (p != end)
            throw LeaveToJuce {};
        return root;
    }

private:
    const char* p;
    const char* end;
    juce::String valueText;
    std::vector<juce::Identifier> seen;

    // A state repeats a few dozen names and many short values ("0", "1", "0.5") hundreds of
    // thousands of times: each is made once and shared, which is what made the element tree's
    // reading slow (an allocation and a pool search per name and value). The keys view the bytes
    // of the cached texts themselves, so they stay valid for as long as the cache.
    std::unordered_map<std::string_view, juce::Identifier> names;
    std::unordered_map<std::string_view, juce::String> shortValues;
    static constexpr size_t shortValueBytes = 24;
    static constexpr size_t maxShortValues = 8192;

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

    juce::Identifier name()
    {
        const auto* start = p;
        while (p != end && isNameChar (*p))
            ++p;
        if (p == start)
            throw LeaveToJuce {};

        const std::string_view bytes (start, (size_t) (p - start));
        if (const auto known = names.find (bytes); known != names.end())
            return known->second;

        juce::Identifier identifier (juce::String::fromUTF8 (start, (int) bytes.size()));
        const auto* stored = identifier.getCharPointer().getAddress();
        names.emplace (std::string_view (stored, bytes.size()), identifier);
        return identifier;
    }

    /** One entity after its "&", appended to the value. */
    void entity (juce::String& value)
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

        if (matches ("amp;")) { value << '&'; return; }
        if (matches ("quot;")) { value << '"'; return; }
        if (matches ("apos;")) { value << '\''; return; }
        if (matches ("lt;")) { value << '<'; return; }
        if (matches ("gt;")) { value << '>'; return; }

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
        value << (juce::juce_wchar) code;
    }

    juce::String plainValue (std::string_view bytes)
    {
        if (bytes.size() > shortValueBytes)
            return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

        if (const auto known = shortValues.find (bytes); known != shortValues.end())
            return known->second;

        auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        if (shortValues.size() < maxShortValues)
            shortValues.emplace (std::string_view (text.toRawUTF8(), bytes.size()), text);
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

                entity (valueText);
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
        tree = juce::ValueTree (name());
        const auto firstSeen = seen.size();

        for (;;)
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
                seen.resize (firstSeen);
                return true;
            }

            if (*p == '>')
            {
                ++p;
                seen.resize (firstSeen);
                return false;
            }

            if (! spaced)
                throw LeaveToJuce {};

            auto attribute = name();
            skipSpace();
            if (p == end || *p != '=')
                throw LeaveToJuce {};
            ++p;
            skipSpace();
            auto value = quotedValue();

            // Binary values and repeated names read differently through an element: JUCE's.
            if (attribute.toString().startsWith ("base64:"))
                throw LeaveToJuce {};
            for (auto i = firstSeen; i < seen.size(); ++i)
                if (seen[i] == attribute)
                    throw LeaveToJuce {};
            seen.push_back (attribute);

            tree.setProperty (attribute, std::move (value), nullptr);
        }
    }

    /** The children of an open element, up to and including its closing tag. Each child joins
        its parent before its own children are read: JUCE tells every node below a child that
        joins a parent, so a tree built from the leaves up would be walked once per level. */
    void content (juce::ValueTree& tree, int depth)
    {

        // Children, separated by white space only; text content is JUCE's.
        for (;;)
        {
            skipSpace();
            if (p == end || *p != '<')
                throw LeaveToJuce {};

            if (end - p >= 2 && p[1] == '/')
            {
                p += 2;
                const auto closing = name();
                skipSpace();
                if (closing != tree.getType() || p == end || *p != '>')
                    throw LeaveToJuce {};
                ++p;
                return;
            }

            if (end - p >= 2 && (p[1] == '!' || p[1] == '?'))
                throw LeaveToJuce {};

            if (depth >= maxXmlTreeDepth)
                throw TooDeep {};

            juce::ValueTree child;
            const bool closed = startTag (child);
            tree.appendChild (child, nullptr);
            if (! closed)
                content (child, depth + 1);
        }
    }
};
} // namespace treexmlreader

juce::ValueTree parseXmlAsTree (const juce::String& text)
{
    try
    {
        treexmlreader::DirectReader reader (text.toRawUTF8(), text.getNumBytesAsUTF8());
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

    if (const auto xml = juce::parseXML (text))
        return juce::ValueTree::fromXml (*xml);
    return {};
}
} // namespace Utility
