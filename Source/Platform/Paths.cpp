#include "Platform/Paths.h"

#include <cstdlib>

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

juce::File productFolder (const juce::File& base)
{
    return base.getChildFile ("Lumtak").getChildFile ("Ostrel");
}
} // namespace

juce::File configHome() { return xdgFolder ("XDG_CONFIG_HOME", ".config"); }
juce::File dataHome() { return xdgFolder ("XDG_DATA_HOME", ".local/share"); }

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
