#include "Style/SvgDrawable.h"

#include "Utility/Log.h"

#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace ostrel
{
namespace
{
/** Most links followed from one <use> element, through further <use> elements, to what it
    draws. */
constexpr int maxUseChain = 8;

/** Largest width or height an embedded raster image may declare. */
constexpr float maxImageSide = 4096.0f;

/** Elements renamed to this are skipped by JUCE's SVG parser, children and all. */
const char* const ignoredTag = "ostrel-ignored";

//==============================================================================
/** A strict, non-recursive reading of the XML that JUCE's recursive parser would read.

    It accepts a subset of well-formed XML (no internal DTD subset, so no entity
    declarations; every '&' a complete character or entity reference; names in ASCII) and
    measures the nesting. Whatever it accepts, JUCE's parser reads with the same structure,
    so the depth measured here is the depth JUCE's parser recurses to. */
class XmlTextCheck
{
public:
    XmlTextCheck (const char* text, std::size_t length) noexcept
        : bytes (reinterpret_cast<const unsigned char*> (text)), size (length) {}

    bool accepts() noexcept
    {
        int depth = 0;
        bool doctypeAllowed = true;

        while (pos < size)
        {
            const auto c = bytes[pos];

            if (c != '<')
            {
                if (depth == 0 && ! isSpace (c))
                    return false;

                if (c == '&')
                {
                    if (! skipReference())
                        return false;
                }
                else
                {
                    ++pos;
                }

                continue;
            }

            if (at ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
                continue;
            }

            if (at ("<?"))
            {
                if (! skipPast (2, "?>"))
                    return false;
                continue;
            }

            if (at ("<![CDATA["))
            {
                if (depth == 0 || ! skipPast (9, "]]>"))
                    return false;
                continue;
            }

            if (at ("<!DOCTYPE"))
            {
                if (! doctypeAllowed || ! skipDoctype())
                    return false;
                doctypeAllowed = false;
                continue;
            }

            if (at ("</"))
            {
                pos += 2;

                if (depth == 0 || ! skipName())
                    return false;

                skipSpaces();

                if (pos >= size || bytes[pos] != '>')
                    return false;

                ++pos;

                if (--depth == 0)
                    return true;

                continue;
            }

            // A start tag.
            ++pos;
            doctypeAllowed = false;

            if (! skipName())
                return false;

            for (;;)
            {
                const bool spaced = skipSpaces();

                if (pos >= size)
                    return false;

                if (at ("/>"))
                {
                    pos += 2;

                    if (depth == 0)
                        return true;

                    break;
                }

                if (bytes[pos] == '>')
                {
                    ++pos;

                    if (++depth > maxSvgNestingDepth)
                        return false;

                    break;
                }

                if (! spaced || ! skipAttribute())
                    return false;
            }
        }

        // The text ended before its root element did.
        return false;
    }

private:
    const unsigned char* bytes;
    std::size_t size;
    std::size_t pos = 0;

    static bool isSpace (unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isNameStart (unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
    static bool isNameChar (unsigned char c) noexcept { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
    static bool isDigit (unsigned char c) noexcept { return c >= '0' && c <= '9'; }

    static int hexValue (unsigned char c) noexcept
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool at (const char* literal) const noexcept
    {
        const auto length = std::strlen (literal);
        return size - pos >= length && std::memcmp (bytes + pos, literal, length) == 0;
    }

    /** Steps over `opening` bytes, then to just past the next `closing`. */
    bool skipPast (std::size_t opening, const char* closing) noexcept
    {
        pos += opening;

        for (; pos < size; ++pos)
        {
            if (at (closing))
            {
                pos += std::strlen (closing);
                return true;
            }
        }

        return false;
    }

    bool skipSpaces() noexcept
    {
        const auto start = pos;

        while (pos < size && isSpace (bytes[pos]))
            ++pos;

        return pos != start;
    }

    bool skipName() noexcept
    {
        if (pos >= size || ! isNameStart (bytes[pos]))
            return false;

        while (pos < size && isNameChar (bytes[pos]))
            ++pos;

        return true;
    }

    /** A document type declaration, balanced on '<' and '>' as JUCE reads it. An internal
        subset ('[') could declare entities, which JUCE would expand without limit. */
    bool skipDoctype() noexcept
    {
        pos += 9;

        for (int open = 1; open > 0; ++pos)
        {
            if (pos >= size || bytes[pos] == '[')
                return false;

            if (bytes[pos] == '<') ++open;
            else if (bytes[pos] == '>') --open;
        }

        return true;
    }

    /** name = "value" or name = 'value'. */
    bool skipAttribute() noexcept
    {
        if (! skipName())
            return false;

        skipSpaces();

        if (pos >= size || bytes[pos] != '=')
            return false;

        ++pos;
        skipSpaces();

        if (pos >= size || (bytes[pos] != '"' && bytes[pos] != '\''))
            return false;

        const auto quote = bytes[pos++];

        while (pos < size)
        {
            const auto c = bytes[pos];

            if (c == quote)
            {
                ++pos;
                return true;
            }

            if (c == '<')
                return false;

            if (c == '&')
            {
                if (! skipReference())
                    return false;
            }
            else
            {
                ++pos;
            }
        }

        return false;
    }

    /** &name; or &#digits; or &#xhex;, the character being one Unicode allows. */
    bool skipReference() noexcept
    {
        ++pos;

        if (pos < size && bytes[pos] == '#')
        {
            ++pos;
            const bool hex = pos < size && (bytes[pos] == 'x' || bytes[pos] == 'X');

            if (hex)
                ++pos;

            std::uint32_t code = 0;
            int digits = 0;

            for (; pos < size && bytes[pos] != ';'; ++pos, ++digits)
            {
                const int value = hex ? hexValue (bytes[pos]) : (isDigit (bytes[pos]) ? bytes[pos] - '0' : -1);

                if (value < 0 || digits >= 8)
                    return false;

                code = code * (hex ? 16u : 10u) + (std::uint32_t) value;
            }

            if (pos >= size || digits == 0 || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;

            ++pos;
            return true;
        }

        if (! skipName())
            return false;

        if (pos >= size || bytes[pos] != ';')
            return false;

        ++pos;
        return true;
    }
};

//==============================================================================
bool localNameIs (const juce::XmlElement& element, const char* name)
{
    return element.getTagName().equalsIgnoreCase (name)
        || element.getTagNameWithoutNamespace().equalsIgnoreCase (name);
}

bool isContainer (const juce::XmlElement& element)
{
    return localNameIs (element, "g") || localNameIs (element, "svg")
        || localNameIs (element, "a") || localNameIs (element, "switch");
}

juce::String linkedId (const juce::XmlElement& element)
{
    const auto link = element.getStringAttribute ("xlink:href");
    return link.startsWithChar ('#') ? link.substring (1) : juce::String();
}

struct Element
{
    juce::XmlElement* xml;
    bool insideClipPath;
};

void collect (juce::XmlElement& parent, bool insideClipPath, std::vector<Element>& into)
{
    for (auto* child : parent.getChildIterator())
    {
        if (child->isTextElement())
            continue;

        into.push_back ({ child, insideClipPath });
        collect (*child, insideClipPath || localNameIs (*child, "clipPath"), into);
    }
}

/** Takes out what could make JUCE's SVG parser recurse without end or read local files. */
void neutralise (juce::XmlElement& svg)
{
    std::vector<Element> elements;
    collect (svg, false, elements);

    // Ids as JUCE's parser finds them: the first element in document order, never a <defs>.
    std::unordered_map<juce::String, juce::XmlElement*> byId;

    for (const auto& e : elements)
        if (e.xml->hasAttribute ("id") && ! e.xml->getTagName().equalsIgnoreCase ("defs"))
            byId.emplace (e.xml->getStringAttribute ("id"), e.xml);

    for (const auto& e : elements)
    {
        auto& xml = *e.xml;

        // Clip content is shapes and text; a group in it would be parsed with clip paths of
        // its own, which can lead back to the same clip path.
        if (e.insideClipPath && isContainer (xml))
        {
            xml.setTagName (ignoredTag);
            continue;
        }

        if (localNameIs (xml, "use"))
        {
            const juce::XmlElement* current = &xml;

            for (int hops = 0; current != nullptr && localNameIs (*current, "use");)
            {
                const auto id = linkedId (*current);
                const auto found = id.isEmpty() ? byId.end() : byId.find (id);
                current = found == byId.end() ? nullptr : found->second;

                if (current != nullptr && ++hops > maxUseChain)
                {
                    xml.setTagName (ignoredTag);
                    break;
                }
            }

            continue;
        }

        if (localNameIs (xml, "image"))
        {
            // Only images carried in the text itself: a file link would read from the disk.
            bool keep = xml.getStringAttribute ("xlink:href").startsWith ("data:");

            for (const auto* side : { "width", "height" })
            {
                if (xml.hasAttribute (side))
                {
                    const auto value = xml.getStringAttribute (side).getFloatValue();
                    keep = keep && std::isfinite (value) && value >= 0.0f && value <= maxImageSide;
                }
            }

            if (! keep)
                xml.setTagName (ignoredTag);
        }
    }
}

std::unique_ptr<juce::Drawable> emptyDrawable()
{
    return std::make_unique<juce::DrawableComposite>();
}
} // namespace

std::unique_ptr<juce::Drawable> drawableFromSvg (const char* svgText)
{
    if (svgText == nullptr)
        return emptyDrawable();

    auto length = ::strnlen (svgText, maxSvgTextBytes + 1);

    if (length > maxSvgTextBytes)
        return emptyDrawable();

    // A byte order mark is not part of the document.
    if (length >= 3 && std::memcmp (svgText, "\xEF\xBB\xBF", 3) == 0)
    {
        svgText += 3;
        length -= 3;
    }

    if (! Utility::isValidUtf8 (svgText, length)
        || ! XmlTextCheck (svgText, length).accepts())
        return emptyDrawable();

    try
    {
        auto xml = juce::parseXML (juce::String::fromUTF8 (svgText, (int) length));

        if (xml == nullptr || ! xml->hasTagNameIgnoringNamespace ("svg"))
            return emptyDrawable();

        neutralise (*xml);

        if (auto drawable = juce::Drawable::createFromSVG (*xml))
            return drawable;
    }
    catch (const std::bad_alloc&)
    {
        // An image too large to decode: nothing is drawn.
    }

    return emptyDrawable();
}
} // namespace ostrel
