#pragma once

#include "Service/Style/StyleLoader.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace styletest
{
/** A throwaway pair of style folders: <root>/factory/styles/{chord,rhythm,melodic} and <root>/user. */
struct StyleFolders
{
    StyleFolders()
    {
        // Tests run in parallel processes: a name that another process cannot pick as well.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("ostrel-styles-" + juce::Uuid().toDashedString());
        factory = root.getChildFile ("factory").getChildFile ("styles");
        user = root.getChildFile ("user");
        factory.getChildFile ("chord").createDirectory();
        user.createDirectory();
    }

    ~StyleFolders() { root.deleteRecursively(); }

    StyleFolders (const StyleFolders&) = delete;
    StyleFolders& operator= (const StyleFolders&) = delete;

    juce::File write (const juce::String& relativePath, const juce::String& text) const
    {
        auto file = root.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    juce::File writeFactory (const juce::String& relativePath, const juce::String& json) const
    {
        return write ("factory/styles/" + relativePath, json);
    }

    juce::File writeUser (const juce::String& fileName, const juce::String& json) const
    {
        return write ("user/" + fileName, json);
    }

    std::unique_ptr<Service::StyleLoader> load() const
    {
        auto loader = std::make_unique<Service::StyleLoader> (factory, user);
        loader->resetToBakedTable();
        loader->reload();
        return loader;
    }

    juce::File root, factory, user;
};

inline juce::var json (const juce::String& text)
{
    return juce::JSON::parse (text);
}

inline juce::String oneLine (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}

/** The folder of the project's own style files. */
inline juce::File projectStyles()
{
    return juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources").getChildFile ("styles");
}
} // namespace styletest
