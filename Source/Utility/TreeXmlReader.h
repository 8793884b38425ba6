#pragma once

// Reading XML text straight into a value tree. The result is what juce::parseXML followed by
// juce::ValueTree::fromXml gives for the same text: the documents this program writes (elements
// and attributes only) are read directly, which on a dense state is several times quicker than
// the element tree in between; any other construct (text content, comments, processing
// instructions other than the declaration, a DOCTYPE, an unknown entity, a repeated attribute)
// is handed to JUCE's parser, so the result never differs.
//
// Threads: any thread; nothing is shared between calls.

#include <juce_data_structures/juce_data_structures.h>

namespace Utility
{
/** The document's root element as a tree; an invalid tree when the text holds no element. */
juce::ValueTree parseXmlAsTree (const juce::String& text);
} // namespace Utility
