#include "Utility/SafeFileWrite.h"

#include <filesystem>

namespace Utility
{
bool replaceFileWhenWritten (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    // Hidden, so that a listing made while it exists (or after a crash) does not show it.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        // A text the writer does not stand by is not synced to the disk, only removed.
        if (! writer (out))
            return false;

        out.flush(); // also syncs the file to the disk

        // A write cut short by a size limit can leave the stream's status clear; the size on
        // disk tells.
        if (out.getStatus().failed() || temporary.getFile().getSize() != out.getPosition())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

bool replaceFileSafely (const juce::File& target, const std::function<void (juce::OutputStream&)>& writer)
{
    return replaceFileWhenWritten (target, [&writer] (juce::OutputStream& out)
                                   {
                                       writer (out);
                                       return true;
                                   });
}

bool replaceFileWithXml (const juce::File& target, const juce::XmlElement& xml)
{
    return replaceFileSafely (target, [&xml] (juce::OutputStream& out) { xml.writeTo (out); });
}

bool replaceFileWithTree (const juce::File& target, const juce::ValueTree& tree, const TreeXmlAdditions& additions)
{
    if (! tree.isValid())
        return false;

    return replaceFileWhenWritten (target, [&] (juce::OutputStream& out) { return writeTreeAsXml (out, tree, {}, additions); });
}

bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    return replaceFileSafely (target, [&text] (juce::OutputStream& out) { out.writeText (text, false, false, nullptr); });
}

bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error);
}
} // namespace Utility
