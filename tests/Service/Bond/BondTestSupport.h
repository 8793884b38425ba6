#pragma once

// What the bond's tests share: ids made from a first byte, and a groups folder of the test's own.

#include "UniqueTempFolder.h"
#include "Service/Bond/BrainSync.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace bondtest
{
/** An id whose bytes count up from first. */
inline Service::BrainSync::GroupId idOf (std::uint8_t first)
{
    Service::BrainSync::GroupId id;
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = (std::uint8_t) (first + i);
    return id;
}

/** A fresh temporary folder named as the bond's groups folder while this lives. */
class ScopedGroupsFolder
{
public:
    explicit ScopedGroupsFolder (const char* name = "ostrel-bond")
        : folder (testfolders::uniqueTempFolder (name))
    {
        folder.createDirectory();
        if (const char* old = std::getenv ("OSTREL_BRAIN_GROUPS_DIR"))
            previous = old;
        ::setenv ("OSTREL_BRAIN_GROUPS_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedGroupsFolder()
    {
        if (previous)
            ::setenv ("OSTREL_BRAIN_GROUPS_DIR", previous->c_str(), 1);
        else
            ::unsetenv ("OSTREL_BRAIN_GROUPS_DIR");
        folder.deleteRecursively();
    }

    ScopedGroupsFolder (const ScopedGroupsFolder&) = delete;
    ScopedGroupsFolder& operator= (const ScopedGroupsFolder&) = delete;

    const juce::File folder;

private:
    std::optional<std::string> previous;
};
} // namespace bondtest
