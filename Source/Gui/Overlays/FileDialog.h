#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OstrelEngine;

namespace ostrel
{
class AlertWindow;
}

namespace Gui
{
/** Asks the user for a file or folder to open or write.

    In a plug-in the question is the program's own dialog, a file browser in the editor's
    window: the system's dialog (zenity or kdialog) is a child process, and a fork in the host's
    process stalls the host's audio thread. The standalone app, whose process is ours, asks with
    the system's dialog.

    Threads: message thread only. */
namespace fileDialog
{
struct Question
{
    juce::String title;
    /** The folder the dialog starts in; left empty, or where it is not there, the documents
        folder (ostrel::platform::documentsFolder). */
    juce::File folder;
    /** The name proposed in the dialog's name field: a file name alone, or empty. */
    juce::String fileName;
    /** Wildcards separated by ';' ("*.mid;*.midi"); empty for every file. */
    juce::String patterns;
    /** juce::FileBrowserComponent's flags: open or save, files or folders, warnAboutOverwriting. */
    int flags = 0;
};

/** Shows the question. `chosen` receives the file or folder the user confirmed; it is not called
    when the user cancels. inWindow: the program's dialog inside `editor` (on the desktop when
    `editor` is null); otherwise the system's dialog. */
void ask (juce::Component* editor, bool inWindow, const Question& question,
          std::function<void (const juce::File&)> chosen);

/** Whether the instance's dialogs stay inside its editor: the system's dialogs only where the
    process is the program's own, the standalone app. */
bool inWindowFor (const OstrelEngine& engine) noexcept;

//==============================================================================
// What every browser dialog of the program shares (the preset save dialog's too).

/** The program's colours on a browser and on the lists, fields and labels inside it. */
void styleBrowser (juce::FileBrowserComponent& browser);

/** Sizes the browser for a dialog inside `parent` (null: on the desktop). The alert is at most
    70 % of its parent's width and lays a custom component out at 80 % of its own: in a narrow
    window a browser of the full size would run past the dialog's right edge. */
void sizeBrowser (juce::FileBrowserComponent& browser, const juce::Component* parent);

/** Shortens the dialog's browser until it ends above the dialog's buttons: the alert is no
    taller than its parent allows, and in a low window its buttons would lie over the browser's
    name field. */
void fitBrowserHeight (ostrel::AlertWindow& alert);

/** Return in the browser's name field confirms, as OK does, and Escape cancels: the keys go on
    to the dialog. */
void passDialogKeys (juce::FileBrowserComponent& browser);
} // namespace fileDialog
} // namespace Gui
