#include "Utility/SafeFileWrite.h"

namespace Utility
{
bool replaceFileSafely (const juce::File& target, const std::function<void (juce::OutputStream&)>& writer)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    // Hidden, so that a listing made while it exists (or after a crash) does not show it.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        writer (out);
        out.flush(); // also syncs the file to the disk

        // A write cut short by a size limit can leave the stream's status clear; the size on
        // disk tells.
        if (out.getStatus().failed() || temporary.getFile().getSize() != out.getPosition())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

bool replaceFileWithXml (const juce::File& target, const juce::XmlElement& xml)
{
    return replaceFileSafely (target, [&xml] (juce::OutputStream& out) { xml.writeTo (out); });
}

bool replaceFileWithTree (const juce::File& target, const juce::ValueTree& tree, const TreeXmlAdditions& additions)
{
    if (! tree.isValid())
        return false;

    return replaceFileSafely (target, [&] (juce::OutputStream& out) { writeTreeAsXml (out, tree, {}, additions); });
}

bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    return replaceFileSafely (target, [&text] (juce::OutputStream& out) { out.writeText (text, false, false, nullptr); });
}
} // namespace Utility
