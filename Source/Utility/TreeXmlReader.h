#pragma once

// Reading XML text straight into a value tree. The result is what juce::parseXML followed by
// juce::ValueTree::fromXml gives for the same text: the documents this program writes (elements
// and attributes only) are read directly, which on a dense state is several times quicker than
// the element tree in between; any other construct (text content, comments, processing
// instructions other than the declaration, a DOCTYPE, an unknown entity, a repeated attribute)
// is handed to JUCE's parser, so the result never differs.
//
// Threads: any thread; nothing is shared between calls. A large text may be read with the help of
// a few short-lived threads of the call's own, joined before it returns.

#include <juce_data_structures/juce_data_structures.h>

#include <limits>
#include <vector>

namespace Utility
{
/** Elements nest at most this deep (the root is at depth 1); a deeper text is refused, as JUCE's
    parser recurses once per level and a hostile text could run it off the stack. A state nests
    less than ten deep; presets and the clipboard are held to the same depth before they are read. */
inline constexpr int maxXmlTreeDepth = 64;

/** Says, for an element about to be read below `parent` (already in the tree, with its
    attributes), whether its children are left out: the element itself is kept, with its
    attributes, and its children are still read and checked, so a text is taken or refused
    exactly as without the filter. */
using ChildrenFilter = bool (*) (const juce::ValueTree& parent, const juce::Identifier& type);

/** What a read tells of the children of each element it builds: how many have one type. A
    caller that must know that of a tree just read (the upgrade sizes every lane of a state to a
    number of steps) takes it from here instead of visiting every child once more. */
struct ChildCounts
{
    /** The type counted, set before the read; none counts nothing. */
    juce::Identifier type;

    struct Element
    {
        juce::ValueTree node;
        int count = 0;
    };

    /** After the read: each element the reader built that holds children of the type, with how
        many it held when read, in no set order (a read spread over threads lists each thread's
        in turn). An element the reader did not build itself (in a text JUCE's parser read, or
        below one whose children were left out) is not listed. */
    std::vector<Element> elements;
};

/** Texts from this size on are read by several threads where the process may use four cores or
    more: the root's grandchildren are built side by side and the tree is the same, node for node,
    as one thread builds. On two cores the spread read was slower than one thread's (the helper's
    heap takes fresh pages at every read, and every thread's nodes count uses of the same few
    names); on six it took a dense state's restore read from about 65 ms to 40-57 ms. On two or
    three cores, a helper only checks the content of the elements whose children are left out,
    which builds nothing, while the calling thread reads on. */
inline constexpr size_t spreadReadFromBytes = 256 * 1024;

/** The `spreadFromBytes` that reads a text of any size in one piece. */
inline constexpr size_t neverSpread = std::numeric_limits<size_t>::max();

/** A check of a whole text before JUCE's parser reads it: false refuses the text. The direct
    reader takes only elements, attributes and one declaration, nested within maxXmlTreeDepth, so
    a check that every such text passes (a shape or nesting check) need only run on the texts it
    hands on, rather than before every read. */
using ParserGuard = bool (*) (const char* bytes, size_t size);

/** The number of bytes of the text that JUCE's parser reads, what juce::String::getNumBytesAsUTF8
    gives (JUCE reads up to the first character that decodes to zero, which may come before the
    end of a text that is not valid UTF-8); for a text of ASCII alone, as every state and preset
    is, it is found several times quicker than JUCE finds it. */
size_t parsedTextBytes (const juce::String& text);

/** True when every byte is below 0x80 and none is zero: each is then a character of its own, and
    the text JUCE makes of these bytes (from a file or as UTF-8) is the bytes themselves, to their
    end. */
bool isPlainAscii (const char* bytes, size_t size) noexcept;

/** The document's root element as a tree; an invalid tree when the text holds no element or nests
    deeper than maxXmlTreeDepth, or when `beforeParser` refuses a text the direct reader hands to
    JUCE's parser. `spreadFromBytes` is the size from which the text is read by several threads
    (0: always, which tests use to read small texts that way). `counts`, when given, is filled
    as ChildCounts says. */
juce::ValueTree parseXmlAsTree (const juce::String& text, ChildrenFilter leaveEmpty = nullptr,
                                size_t spreadFromBytes = spreadReadFromBytes, ParserGuard beforeParser = nullptr,
                                ChildCounts* counts = nullptr);

/** As parseXmlAsTree of juce::String::fromUTF8 (bytes, size), without the copy of the text for a
    text of ASCII alone (a state block's 10 MB). The bytes need not end with a zero. */
juce::ValueTree parseXmlAsTree (const char* bytes, int size, ChildrenFilter leaveEmpty = nullptr,
                                size_t spreadFromBytes = spreadReadFromBytes, ParserGuard beforeParser = nullptr,
                                ChildCounts* counts = nullptr);

/** As parseXmlAsTree of bytes that the caller has found to be plain ASCII (isPlainAscii), which
    are not looked through for that once more. */
juce::ValueTree parsePlainAsciiXmlAsTree (const char* bytes, size_t size, ChildrenFilter leaveEmpty = nullptr,
                                          size_t spreadFromBytes = spreadReadFromBytes, ParserGuard beforeParser = nullptr,
                                          ChildCounts* counts = nullptr);
} // namespace Utility
