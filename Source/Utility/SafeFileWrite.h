#pragma once

// Replacing a file so that a failed write never costs the previous one: the new content goes to
// a hidden temporary file beside the target, which is moved over the target only once all of it
// is on disk. A full disk, a read-only folder or a file limit is reported as a failure and leaves
// the old file as it was (and no temporary file behind).

#include "Utility/TreeXmlWriter.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace Utility
{
/** Writes the target through a temporary file with the given writer; true when every byte the
    writer wrote reached the disk and the temporary file replaced the target. */
bool replaceFileSafely (const juce::File& target, const std::function<void (juce::OutputStream&)>& writer);

/** As replaceFileSafely, with a writer that answers whether what it wrote is to replace the
    target: false leaves the target as it was (and no temporary file behind). A large write that a
    size limit cuts short reports it only in its result, so the writer passes that result on. */
bool replaceFileWhenWritten (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer);

/** The element as a document in JUCE's default text format (XML declaration naming UTF-8, lines
    wrapped at 60 columns, "\r\n" line ends). */
bool replaceFileWithXml (const juce::File& target, const juce::XmlElement& xml);

/** The tree as the document replaceFileWithXml writes for its element, written straight from the
    tree; false for an invalid tree. */
bool replaceFileWithTree (const juce::File& target, const juce::ValueTree& tree, const TreeXmlAdditions& additions = {});

/** The text as UTF-8, without a byte order mark. */
bool replaceFileWithText (const juce::File& target, const juce::String& text);

/** True for a regular file, or a link to one. Files that other people put in shared folders are
    checked with it before they are read: a named pipe or a link to a device would never end (or
    never begin) and hold the reading thread, and would read as empty. */
bool isRegularFile (const juce::File& file);
} // namespace Utility
