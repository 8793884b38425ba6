#pragma once

#include <juce_core/juce_core.h>

/** Where Ostrel keeps its files on this system. Every location is derived from HOME and the XDG
    variables at the time of the call, so tests can point them at a temporary folder. */
namespace ostrel::platform
{
juce::File configHome();
juce::File dataHome();

/** The folder the file dialogs start in: where the desktop keeps the user's documents, the
    folder XDG_DOCUMENTS_DIR names in $XDG_CONFIG_HOME/user-dirs.dirs (else ~/Documents), when
    that folder exists; otherwise the home folder. A dialog started in a folder that is not
    there opens nowhere, and a browser takes the missing folder's name for a file name. JUCE's
    own userDocumentsDirectory reads only ~/.config, whatever XDG_CONFIG_HOME says, and falls
    back to ~/Documents even where that is missing. */
juce::File documentsFolder();

/** The folder of the global settings file. */
juce::File settingsFolder();
juce::File settingsFile();
/** The system-wide settings file, read as a fallback and never written. */
juce::File systemSettingsFile();

juce::File presetBaseFolder();
juce::File userStylesFolder();
/** The folder that holds the manual, the styles, the model files and the controller database. */
juce::File resourcesFolder();
juce::File bondGroupsFolder();
} // namespace ostrel::platform
