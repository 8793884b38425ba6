#include "Gui/Overlays/FileDialog.h"

#include "Gui/AlertWindow.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Platform/Paths.h"

#include <memory>
#include <utility>

namespace Gui::fileDialog
{
namespace
{
constexpr juce::uint32 dialogAmber = 0xffffb000;
constexpr juce::uint32 fieldGrey = 0xff333333;
constexpr juce::uint32 listBlack = 0xff1a1a1a;

/** The browser at its full size, and the least it is shrunk to in a small window. */
constexpr juce::Point<int> browserSize { 400, 300 };
constexpr juce::Point<int> browserMinimum { 160, 120 };

void recolourBrowserParts (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (dynamic_cast<juce::FileListComponent*> (child) != nullptr)
        {
            child->setColour (juce::ListBox::backgroundColourId, juce::Colour (listBlack));
            child->setColour (juce::ListBox::outlineColourId, juce::Colours::grey);
        }
        else if (dynamic_cast<juce::FileTreeComponent*> (child) != nullptr)
        {
            child->setColour (juce::TreeView::backgroundColourId, juce::Colour (listBlack));
        }
        else if (dynamic_cast<juce::TextEditor*> (child) != nullptr)
        {
            child->setColour (juce::TextEditor::backgroundColourId, juce::Colour (fieldGrey));
            child->setColour (juce::TextEditor::textColourId, juce::Colours::white);
            child->setColour (juce::TextEditor::outlineColourId, juce::Colours::grey);
            child->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (dialogAmber));
            child->setColour (juce::CaretComponent::caretColourId, juce::Colour (dialogAmber));
        }
        else if (dynamic_cast<juce::Label*> (child) != nullptr)
        {
            child->setColour (juce::Label::textColourId, juce::Colour (dialogAmber));
        }

        if (dynamic_cast<juce::FileListComponent*> (child) != nullptr || dynamic_cast<juce::FileTreeComponent*> (child) != nullptr)
        {
            child->setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, juce::Colour (dialogAmber).withAlpha ((juce::uint8) 0x4c));
            child->setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::Colours::white);
            child->setColour (juce::DirectoryContentsDisplayComponent::textColourId, juce::Colours::lightgrey);
        }
        recolourBrowserParts (*child);
    }
}

/** What the dialog starts on: the folder, with the proposed name in it. Both kinds of dialog split
    a starting file that is not a folder into its parent and a name: a folder that is not there
    would open in its parent, with its own name typed into the name field. */
juce::File startingFile (const Question& question)
{
    const auto folder = question.folder.isDirectory() ? question.folder : ostrel::platform::documentsFolder();
    return question.fileName.isEmpty() ? folder : folder.getChildFile (question.fileName);
}

/** How the system's dialog is asked. A folder to save into is asked for as a folder to open where
    that dialog is a program of the desktop's (zenity, kdialog): JUCE hands zenity a folder save as
    a new folder to make, with the starting folder's own name typed in (OK at once makes
    Documents/Documents and writes there), and kdialog a file save. As a folder to open, both show
    the desktop's folder chooser, in the starting folder with nothing typed, a new folder one
    click away. JUCE's own browser window keeps the save: only there does it offer New Folder. */
int systemFlags (int flags)
{
    using Browser = juce::FileBrowserComponent;
    const bool folderToSaveInto = (flags & Browser::saveMode) != 0 && (flags & Browser::canSelectDirectories) != 0
                                  && (flags & Browser::canSelectFiles) == 0;
    if (folderToSaveInto && juce::FileChooser::isPlatformDialogAvailable())
        return (flags & ~(Browser::saveMode | Browser::warnAboutOverwriting)) | Browser::openMode;
    return flags;
}

/** The system's dialog that is open, kept alive until it answers; a new question replaces it. */
std::unique_ptr<juce::FileChooser>& systemChooser()
{
    static std::unique_ptr<juce::FileChooser> chooser;
    return chooser;
}

/** The program's dialog around a file browser: OK is offered only while the browser names a
    file the question can take, and a double-click on such a file confirms it. */
class BrowserAlert final : public ostrel::AlertWindow,
                           private juce::FileBrowserListener
{
public:
    BrowserAlert (juce::Component* editor, const Question& question)
        : ostrel::AlertWindow (question.title, {}, juce::MessageBoxIconType::NoIcon, editor),
          filter (question.patterns.isNotEmpty()
                      ? std::make_unique<juce::WildcardFileFilter> (question.patterns, "*", question.title)
                      : nullptr),
          browser (question.flags, startingFile (question), filter.get(), nullptr)
    {
        styleBrowser (browser);
        sizeBrowser (browser, editor);
        addCustomComponent (&browser);
        addSpacer (10);
        addOkCancelButtons();
        fitBrowserHeight (*this);
        passDialogKeys (browser);
        browser.addListener (this);
        offerOk();
    }

    ~BrowserAlert() override
    {
        browser.removeListener (this);
        for (int i = getNumCustomComponents(); --i >= 0;)
            if (getCustomComponent (i) == &browser)
                removeCustomComponent (i);
    }

    juce::File chosen() const
    {
        return browser.currentFileIsValid() ? browser.getSelectedFile (0) : juce::File();
    }

private:
    void selectionChanged() override { offerOk(); }
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void browserRootChanged (const juce::File&) override { offerOk(); }

    void fileDoubleClicked (const juce::File&) override
    {
        if (browser.currentFileIsValid())
            exitModalState (1);
    }

    void offerOk()
    {
        if (auto* ok = findButton ("OK"))
            ok->setEnabled (browser.currentFileIsValid() && browser.getSelectedFile (0) != juce::File());
    }

    std::unique_ptr<juce::WildcardFileFilter> filter;
    juce::FileBrowserComponent browser;
};

void askInWindow (juce::Component* editor, const Question& question, std::function<void (const juce::File&)> chosen);

/** A file the user chose to write that exists already: replaced only when the user says so;
    otherwise the browser comes back on that file. */
void confirmReplace (juce::Component* editor, const Question& question, const juce::File& file,
                     std::function<void (const juce::File&)> chosen)
{
    auto* alert = new ostrel::AlertWindow ("File already exists",
                                           "There's already a file called " + file.getFullPathName()
                                               + "\n\nAre you sure you want to overwrite it?",
                                           juce::MessageBoxIconType::NoIcon, editor);
    alert->addDefaultButton ("Overwrite", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addDefaultButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    alert->enterModalState (true, juce::ModalCallbackFunction::create (
                                      [weakEditor = juce::Component::SafePointer<juce::Component> (editor),
                                       hadEditor = editor != nullptr, question, file, chosen = std::move (chosen)] (int result)
                                      {
                                          if (hadEditor && weakEditor == nullptr)
                                              return;
                                          if (result == 1)
                                          {
                                              chosen (file);
                                              return;
                                          }
                                          auto again = question;
                                          again.folder = file.getParentDirectory();
                                          again.fileName = file.getFileName();
                                          askInWindow (weakEditor.getComponent(), again, chosen);
                                      }),
                            true);
}

void askInWindow (juce::Component* editor, const Question& question, std::function<void (const juce::File&)> chosen)
{
    auto* alert = new BrowserAlert (editor, question);
    const juce::Component::SafePointer<BrowserAlert> weakAlert (alert);
    alert->enterModalState (true, juce::ModalCallbackFunction::create (
                                      [weakAlert, weakEditor = juce::Component::SafePointer<juce::Component> (editor),
                                       hadEditor = editor != nullptr, question, chosen = std::move (chosen)] (int result)
                                      {
                                          // The modal machinery answers before it deletes the alert.
                                          if (result != 1 || weakAlert == nullptr || (hadEditor && weakEditor == nullptr))
                                              return;
                                          const auto file = weakAlert->chosen();
                                          if (file == juce::File())
                                              return;
                                          const bool asksBeforeReplacing = (question.flags & juce::FileBrowserComponent::saveMode) != 0
                                                                           && (question.flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0;
                                          if (asksBeforeReplacing && file.existsAsFile())
                                          {
                                              confirmReplace (weakEditor.getComponent(), question, file, chosen);
                                              return;
                                          }
                                          chosen (file);
                                      }),
                            true);
}
} // namespace

void ask (juce::Component* editor, bool inWindow, const Question& question, std::function<void (const juce::File&)> chosen)
{
    if (inWindow)
    {
        askInWindow (editor, question, std::move (chosen));
        return;
    }

    auto& chooser = systemChooser();
    chooser = std::make_unique<juce::FileChooser> (question.title, startingFile (question), question.patterns);
    chooser->launchAsync (systemFlags (question.flags), [chosen = std::move (chosen)] (const juce::FileChooser& answered)
                          {
                              const auto file = answered.getResult();
                              if (file != juce::File())
                                  chosen (file);
                          });
}

bool inWindowFor (const OstrelEngine& engine) noexcept
{
    return engine.processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone;
}

void styleBrowser (juce::FileBrowserComponent& browser)
{
    browser.setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, juce::Colours::black);
    browser.setColour (juce::FileBrowserComponent::currentPathBoxTextColourId, juce::Colours::lightgrey);
    browser.setColour (juce::FileBrowserComponent::currentPathBoxArrowColourId, juce::Colour (dialogAmber));
    browser.setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, juce::Colour (fieldGrey));
    browser.setColour (juce::FileBrowserComponent::filenameBoxTextColourId, juce::Colours::white);
    browser.setColour (juce::DirectoryContentsDisplayComponent::textColourId, juce::Colours::lightgrey);
    browser.setColour (juce::DirectoryContentsDisplayComponent::highlightColourId,
                       juce::Colour (dialogAmber).withAlpha ((juce::uint8) 0x4c));
    browser.setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::Colours::white);
    recolourBrowserParts (browser);
}

void sizeBrowser (juce::FileBrowserComponent& browser, const juce::Component* parent)
{
    const int parentWidth = parent != nullptr ? parent->getWidth() : browserSize.x * 2;
    browser.setSize (juce::jlimit (browserMinimum.x, browserSize.x, (int) ((float) parentWidth * 0.7f * 0.8f) - 1),
                     browserSize.y);
}

void fitBrowserHeight (ostrel::AlertWindow& alert)
{
    constexpr int gapAboveButtons = 20;
    juce::FileBrowserComponent* browser = nullptr;
    int buttonsTop = alert.getHeight();
    for (auto* child : alert.getChildren())
    {
        if (auto* found = dynamic_cast<juce::FileBrowserComponent*> (child))
            browser = found;
        else if (dynamic_cast<juce::TextButton*> (child) != nullptr && child->isVisible())
            buttonsTop = juce::jmin (buttonsTop, child->getY());
    }
    if (browser == nullptr)
        return;
    const int overflow = browser->getBottom() + gapAboveButtons - buttonsTop;
    if (overflow <= 0)
        return;
    browser->setSize (browser->getWidth(), juce::jmax (browserMinimum.y, browser->getHeight() - overflow));
    alert.addSpacer (10); // lays the dialog out again around the shorter browser
}

void passDialogKeys (juce::FileBrowserComponent& browser)
{
    if (auto* nameField = ostrel::AlertWindow::firstTextField (&browser))
        nameField->setEscapeAndReturnKeysConsumed (false);
}
} // namespace Gui::fileDialog
