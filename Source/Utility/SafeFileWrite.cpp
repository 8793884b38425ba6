#include "Utility/SafeFileWrite.h"

#include <filesystem>

namespace Utility
{
namespace safefilewrite
{
/** The writer answers whether all it wrote was taken: a large write that a size limit cuts
    short reports it only in its result, leaving the stream's status clear and its position at
    the bytes that did reach the file. */
bool replaceFileChecked (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    // Hidden, so that a listing made while it exists (or after a crash) does not show it.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        const auto taken = writer (out);
        out.flush(); // also syncs the file to the disk

        // A write cut short by a size limit can leave the stream's status clear; the size on
        // disk tells.
        if (! taken || out.getStatus().failed() || temporary.getFile().getSize() != out.getPosition())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace safefilewrite

bool replaceFileSafely (const juce::File& target, const std::function<void (juce::OutputStream&)>& writer)
{
    return safefilewrite::replaceFileChecked (target, [&writer] (juce::OutputStream& out)
                                              {
                                                  writer (out);
                                                  return true;
                                              });
}

bool replaceFileWithBytes (const juce::File& target, const void* data, size_t size)
{
    return safefilewrite::replaceFileChecked (target, [data, size] (juce::OutputStream& out)
                                              { return size == 0 || out.write (data, size); });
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

bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error);
}
} // namespace Utility
