#include "Platform/Paths.h"

#include <cstdlib>
#include <optional>

namespace ostrel::platform
{
namespace
{
juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

juce::File home()
{
    const auto value = environment ("HOME");
    return juce::File::isAbsolutePath (value) ? juce::File (value) : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// XDG variables count only when they hold an absolute path.
juce::File xdgFolder (const char* variable, const char* fallbackBelowHome)
{
    const auto value = environment (variable);
    return juce::File::isAbsolutePath (value) ? juce::File (value) : home().getChildFile (fallbackBelowHome);
}

/** The folder a line of user-dirs.dirs gives for `type`, as the desktop's own lookup reads it:
    XDG_<type>_DIR = "$HOME/path" or "/path", quoted, backslash escaping the next character; any
    other line gives nothing. Read as text: the file is shell syntax, but nothing is run. */
std::optional<juce::File> userDirFromLine (const juce::String& line, const juce::String& type)
{
    const auto after = [] (const juce::String& text, const juce::String& expected) -> std::optional<juce::String>
    {
        const auto rest = text.trimCharactersAtStart (" \t");
        if (! rest.startsWith (expected))
            return std::nullopt;
        return rest.substring (expected.length());
    };

    auto rest = after (line, "XDG_" + type + "_DIR");
    if (rest) rest = after (*rest, "=");
    if (rest) rest = after (*rest, "\"");
    if (! rest)
        return std::nullopt;

    juce::String path;
    if (rest->startsWith ("$HOME/") || rest->startsWith ("$HOME\""))
    {
        path = home().getFullPathName();
        *rest = rest->substring (5);
    }
    else if (! rest->startsWithChar ('/'))
    {
        return std::nullopt;
    }

    for (auto p = rest->getCharPointer(); ! p.isEmpty() && *p != '"'; ++p)
    {
        if (*p == '\\' && ! (p + 1).isEmpty())
            ++p;
        path += *p;
    }
    return juce::File (path);
}

juce::File productFolder (const juce::File& base)
{
    return base.getChildFile ("Lumtak").getChildFile ("Ostrel");
}
} // namespace

juce::File configHome() { return xdgFolder ("XDG_CONFIG_HOME", ".config"); }
juce::File dataHome() { return xdgFolder ("XDG_DATA_HOME", ".local/share"); }

juce::File documentsFolder()
{
    auto named = home().getChildFile ("Documents");
    juce::StringArray lines;
    configHome().getChildFile ("user-dirs.dirs").readLines (lines);
    // The last line that names the folder holds, as when the file is sourced.
    for (const auto& line : lines)
        if (const auto folder = userDirFromLine (line, "DOCUMENTS"))
            named = *folder;
    return named.isDirectory() ? named : home();
}

juce::File settingsFolder() { return productFolder (configHome()); }
juce::File settingsFile() { return settingsFolder().getChildFile ("Ostrel.settings.xml"); }
juce::File systemSettingsFile() { return juce::File ("/etc/xdg/Lumtak/Ostrel/Ostrel.settings.xml"); }

juce::File presetBaseFolder() { return productFolder (dataHome()).getChildFile ("Presets"); }
juce::File userStylesFolder() { return productFolder (dataHome()).getChildFile ("Styles"); }

juce::File resourcesFolder()
{
    const auto explicitFolder = environment ("OSTREL_RESOURCES_DIR");

    if (juce::File::isAbsolutePath (explicitFolder) && juce::File (explicitFolder).isDirectory())
        return juce::File (explicitFolder);

    const auto userFolder = productFolder (dataHome()).getChildFile ("Resources");
    if (userFolder.isDirectory())
        return userFolder;

    return juce::File ("/usr/share/Lumtak/Ostrel/Resources");
}

juce::File bondGroupsFolder()
{
    const auto explicitFolder = environment ("OSTREL_BRAIN_GROUPS_DIR");

    if (juce::File::isAbsolutePath (explicitFolder))
        return juce::File (explicitFolder);

    return productFolder (dataHome()).getChildFile ("Groups");
}
} // namespace ostrel::platform
