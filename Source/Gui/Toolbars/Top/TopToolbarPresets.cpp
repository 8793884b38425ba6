// The top toolbar's preset controls: the list by folders, stepping, quick save, delete and the
// save dialog, whose browser, folder creation and chosen file all stay inside the user's preset
// folder.

#include "Gui/AlertWindow.h"
#include "Gui/ComponentProperties.h"
#include "Gui/Toolbars/Bottom/PhraseToolbarItems.h"
#include "Gui/Toolbars/Top/TopToolbarItemFactory.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Gui/Overlays/FileDialog.h"
#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"
#include "Platform/Launcher.h"
#include "Service/Presets/PresetManager.h"
#include "Style/Abbreviation.h"
#include "Style/Menus.h"
#include "Style/TextFitting.h"

#include <map>
#include <unordered_map>
#include <vector>

namespace Gui
{
namespace
{
constexpr juce::uint32 dialogAmber = 0xffffb000;
const char* const rootMessage = "Ostrel Presets";

juce::String withExtension (const juce::String& name)
{
    return name + "." + Service::PresetManager::fileExtension;
}

/** The user's preset folder, created when missing; an empty File when it cannot be. */
juce::File presetRootFolder (OstrelEngine& engine)
{
    if (engine.presetManager == nullptr)
        return {};
    auto root = engine.presetManager->userFolder;
    if (root == juce::File())
        return {};
    if (! root.isDirectory())
        root.createDirectory();
    return root.isDirectory() ? root : juce::File();
}

void enableBrowserButtons (juce::FileBrowserComponent& browser, bool enabled)
{
    for (auto* child : browser.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            button->setEnabled (enabled);
}
} // namespace

//==============================================================================
using PresetList = TopToolbarItemFactory::PresetListToolbarComboBox;

PresetList::PresetListToolbarComboBox (OstrelEngine& engineToUse, TopToolbarItemFactory& owner)
    : juce::ToolbarItemComponent (7, "preset", false), engine (engineToUse), factory (owner)
{
    shedLevel = 4;
    nameButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    nameButton.setTooltip ("Presets\nSelect a preset.");
    nameButton.setButtonText ("Presets");
    nameButton.onClick = [this] { showMenu (0); };
    juce::WeakReference<PresetListToolbarComboBox> self (this);
    ostrel::detail::attachContextOpener (nameButton, [self]
                                         {
                                             if (self != nullptr)
                                                 self->showMenu (1);
                                         });
    addAndMakeVisible (nameButton);
    reloadList();
}

bool PresetList::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    const bool answer = ostrel::toolbar::sheddableItemSizes (*this, *this, depth, vertical, preferred, minimum, maximum);
    if (answer && ! vertical)
        preferredWidth = preferred;
    return answer;
}

bool PresetList::shedItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    if (vertical)
    {
        preferred = minimum = juce::jmin (maximum, 250);
        return false;
    }

    maximum = 300;
    const int textHeight = depth < 24 ? depth - 2 : 22;
    auto& lookAndFeel = nameButton.getLookAndFeel();

    const auto shown = nameButton.getButtonText();
    const auto leaf = shown.fromLastOccurrenceOf ("/", false, false);
    const auto ladder = ostrel::abbreviationLadder (leaf, 1);
    const auto shortest = ladder.isEmpty() ? leaf : ladder[ladder.size() - 1];
    const int pad = 2 * ostrel::toolbar::nearestEvenInt (depth * 0.08) + 2;

    preferred = ostrel::toolbar::textButtonWidthFor (lookAndFeel, nameButton, shown, textHeight) + pad;
    preferred = juce::jlimit (1, maximum, preferred);
    minimum = ostrel::toolbar::textButtonWidthFor (lookAndFeel, nameButton, shortest, textHeight) + pad;
    minimum = juce::jlimit (1, preferred, minimum);
    ostrel::toolbar::applyLabelFloor (*this, depth, vertical, preferred, maximum, minimum);
    return true;
}

void PresetList::contentAreaChanged (const juce::Rectangle<int>& area)
{
    nameButton.setSize (area.getWidth() - 2, area.getHeight() < 24 ? area.getHeight() - 2 : 22);
    nameButton.setCentrePosition (area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2);
}

void PresetList::reloadList()
{
    names = engine.presetManager != nullptr ? engine.presetManager->names() : juce::StringArray();
    refresh();
}

void PresetList::refresh()
{
    const auto name = engine.presetManager != nullptr ? engine.presetManager->currentName() : juce::String();
    const auto text = name.isNotEmpty() ? name : juce::String ("Presets");
    if (nameButton.getButtonText() != text)
        nameButton.setButtonText (text);

    auto* bar = ostrel::toolbar::toolbarOf (*this);
    if (bar == nullptr)
        return;
    const int thickness = bar->isVertical() ? bar->getWidth() : bar->getHeight();
    if (thickness <= 0)
        return;

    int preferred = 0, minimum = 0, maximum = 0;
    if (shedItemSizes (thickness, bar->isVertical(), preferred, minimum, maximum) && preferred != preferredWidth)
        bar->resized();
}

namespace
{
/** A listed preset name with its menu id (its position in the full list plus one). */
struct PresetMenuEntry
{
    juce::String name;
    int id = 0;
};

/** One level of the preset menu: every entry's name starts with `prefix`. */
void addPresetLevel (juce::PopupMenu& menu, const std::vector<PresetMenuEntry>& entries, const juce::String& prefix,
                     const juce::String& current)
{
    // Byte-wise order of the folder names; each keeps the names under it.
    std::map<std::string, std::vector<PresetMenuEntry>> folders;
    std::vector<const PresetMenuEntry*> presets;

    for (const auto& entry : entries)
    {
        const auto rest = entry.name.substring (prefix.length());
        if (! rest.containsChar ('/'))
            presets.push_back (&entry);
        else
            folders[rest.upToFirstOccurrenceOf ("/", false, false).toStdString()].push_back (entry);
    }

    for (const auto& [folder, inside] : folders)
    {
        const auto folderName = juce::String::fromUTF8 (folder.c_str());
        const auto folderPrefix = prefix + folderName + "/";
        juce::PopupMenu sub;
        addPresetLevel (sub, inside, folderPrefix, current);
        ostrel::menu::addSubMenu (menu, folderName, std::move (sub), ostrel::menu::markIds::folder, true,
                                  current.startsWith (folderPrefix));
    }

    for (const auto* entry : presets)
    {
        const auto rest = entry->name.substring (prefix.length());
        ostrel::menu::addRadioItem (menu, entry->id, rest.isNotEmpty() ? rest : entry->name, true,
                                    entry->name == current, {}, ostrel::menu::markIds::preset);
    }
}
} // namespace

void TopToolbarItemFactory::addPresetItems (juce::PopupMenu& menu, const juce::StringArray& list,
                                            const juce::StringArray& names, const juce::String& prefix,
                                            const juce::String& current)
{
    // Each id is the name's first position in `names` plus one (0 when it is not there), looked
    // up once for the whole menu rather than by a search of the list for each of its items.
    std::unordered_map<juce::String, int> firstPosition;
    firstPosition.reserve ((size_t) names.size());
    for (int i = names.size(); --i >= 0;)
        firstPosition[names[i]] = i;

    std::vector<PresetMenuEntry> entries;
    entries.reserve ((size_t) list.size());
    for (const auto& name : list)
    {
        const auto found = firstPosition.find (name);
        entries.push_back ({ name, found != firstPosition.end() ? found->second + 1 : 0 });
    }
    addPresetLevel (menu, entries, prefix, current);
}

juce::PopupMenu PresetList::buildMenu()
{
    names = engine.presetManager != nullptr ? engine.presetManager->names() : juce::StringArray();
    const auto current = engine.presetManager != nullptr ? engine.presetManager->currentName() : juce::String();

    juce::PopupMenu menu;
    TopToolbarItemFactory::addPresetItems (menu, names, names, {}, current);
    if (current.isNotEmpty())
    {
        menu.addSeparator();
        ostrel::menu::addItem (menu, -1, "Show Preset in Finder", ostrel::menu::markIds::open);
    }
    return menu;
}

void PresetList::showMenu (int trigger)
{
    if (juce::Component::getCurrentlyModalComponent() != nullptr)
        return;

    auto menu = buildMenu();
    juce::WeakReference<PresetListToolbarComboBox> self (this);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&nameButton),
                        trigger == 1 ? ostrel::menu::Trigger::contextClick : ostrel::menu::Trigger::click,
                        [self, listed = names] (int result)
                        {
                            if (self != nullptr)
                                self->handleResult (result, listed);
                        });
}

void PresetList::handleResult (int result, const juce::StringArray& listed)
{
    if (engine.presetManager == nullptr)
        return;

    if (result == -1)
    {
        // The desktop launcher takes the path as one argument, never through a shell.
        ostrel::platform::revealInFolder (engine.presetManager->currentFile());
        return;
    }
    if (result < 1 || result > listed.size())
        return;

    engine.presetManager->load (listed[result - 1]);
    if (nameButton.getButtonText() != listed[result - 1])
        nameButton.setButtonText (listed[result - 1]);
    factory.afterPresetLoad();
}

//==============================================================================
void TopToolbarItemFactory::reloadPresetList()
{
    if (presetList != nullptr)
        presetList->reloadList();
}

void TopToolbarItemFactory::afterPresetLoad()
{
    reloadPresetList();
    if (auto* ostrelEditor = dynamic_cast<Gui::EditorServices*> (editor))
    {
        if (auto* phrases = dynamic_cast<PatternListToolbarComboBox*> (ostrelEditor->bottomToolbarItems().phraseList))
            phrases->reloadList();
        ostrelEditor->refreshToolbarFromDisk();
    }
    engine.reflectPatternSetup();
}

void TopToolbarItemFactory::stepPreset (bool forward)
{
    if (engine.presetManager == nullptr)
        return;
    if (forward)
        engine.presetManager->loadNext();
    else
        engine.presetManager->loadPrevious();
    afterPresetLoad();
}

void TopToolbarItemFactory::quickSave()
{
    if (engine.presetManager == nullptr)
        return;
    const auto name = engine.presetManager->currentName();
    if (name.isEmpty())
        return;
    engine.presetManager->savePreset (name);
    reloadPresetList();
}

void TopToolbarItemFactory::deletePreset (bool askFirst)
{
    if (juce::Component::getCurrentlyModalComponent() != nullptr || engine.presetManager == nullptr)
        return;

    if (! askFirst)
    {
        engine.presetManager->remove (engine.presetManager->currentName());
        reloadPresetList();
        return;
    }

    const auto name = engine.presetManager->currentName();
    auto* alert = new ostrel::AlertWindow ("Delete Preset '" + name + "'", "Are you sure you want to delete this preset?",
                                           juce::MessageBoxIconType::NoIcon, editor);
    alert->addOkCancelButtons();
    juce::WeakReference<TopToolbarItemFactory> self (this);
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([self] (int result)
                            {
                                // The preset current when OK is pressed is the one removed.
                                if (result != 1 || self == nullptr || self->engine.presetManager == nullptr)
                                    return;
                                self->engine.presetManager->remove (self->engine.presetManager->currentName());
                                self->reloadPresetList();
                            }),
                            true);
}

//==============================================================================
void TopToolbarItemFactory::dropSaveDialog()
{
    if (presetBrowser != nullptr)
        presetBrowser->removeListener (this);
    if (auto* window = saveDialog.getComponent())
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (window))
            alert->removeCustomComponent (0);
    presetBrowser.reset();
    presetFileFilter.reset();
}

void TopToolbarItemFactory::showSavePresetDialog()
{
    dropSaveDialog();

    const auto root = presetRootFolder (engine);
    if (root == juce::File())
        return;
    presetRoot = root.getFullPathName();

    auto name = engine.presetManager->currentName();
    if (name.startsWith (juce::String (Service::PresetManager::userPrefix) + "/"))
        name = name.substring (5);
    else if (name.startsWith (juce::String (Service::PresetManager::factoryPrefix) + "/"))
        name = name.substring (8);

    // A stored name that would leave the folder starts the browser at the folder itself.
    auto initial = name.isNotEmpty() ? root.getChildFile (withExtension (name)) : root;
    if (! initial.isAChildOf (root))
        initial = root;

    const auto patterns = juce::String ("*.") + Service::PresetManager::fileExtension + ";*.xml";
    presetFileFilter = std::make_unique<juce::WildcardFileFilter> (patterns, "*", "Preset files");
    presetBrowser = std::make_unique<juce::FileBrowserComponent> (
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles, initial,
        presetFileFilter.get(), nullptr);
    fileDialog::sizeBrowser (*presetBrowser, editor);

    for (auto* child : presetBrowser->getChildren())
    {
        if (dynamic_cast<juce::ComboBox*> (child) != nullptr)
            child->setVisible (false);
        else if (auto* button = dynamic_cast<juce::Button*> (child))
            button->setEnabled (presetBrowser->getRoot() != root);
    }
    presetBrowser->addListener (this);

    fileDialog::styleBrowser (*presetBrowser);

    const auto folderLine = name.upToLastOccurrenceOf ("/", false, false);
    auto* window = new ostrel::AlertWindow ("Save Preset", folderLine.isNotEmpty() && name.containsChar ('/') ? folderLine : rootMessage,
                                            juce::MessageBoxIconType::NoIcon, editor);
    saveDialog = window;
    window->addCustomComponent (presetBrowser.get());
    window->addSpacer (10);
    window->addButton ("New Folder", 2);
    for (auto* child : window->getChildren())
        if (auto* folderButton = dynamic_cast<juce::TextButton*> (child))
            if (folderButton->getButtonText() == "New Folder")
            {
                folderButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00ffffffu));
                folderButton->setColour (juce::TextButton::textColourOnId, juce::Colour (dialogAmber));
            }
    window->addOkCancelButtons();
    fileDialog::fitBrowserHeight (*window);
    fileDialog::passDialogKeys (*presetBrowser);

    juce::WeakReference<TopToolbarItemFactory> self (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create (
                                       [self, weakEditor = juce::Component::SafePointer<juce::Component> (editor),
                                        hadEditor = editor != nullptr] (int result)
                                       {
                                           if (self == nullptr || (hadEditor && weakEditor == nullptr))
                                               return;
                                           const auto chosen = self->presetBrowser != nullptr
                                                                   ? self->presetBrowser->getSelectedFile (0)
                                                                   : juce::File();
                                           self->dropSaveDialog();
                                           self->handleSaveResult (result, chosen);
                                       }),
                             true);
}

void TopToolbarItemFactory::browserRootChanged (const juce::File& newRoot)
{
    const juce::File root (presetRoot);
    if (presetBrowser == nullptr || presetRoot.isEmpty() || ! root.isDirectory())
        return;

    // Inside means the folder itself or one below it; a sibling that shares its name's start is outside.
    if (newRoot != root && ! newRoot.isAChildOf (root))
    {
        juce::WeakReference<TopToolbarItemFactory> self (this);
        juce::MessageManager::callAsync ([self, root]
                                         {
                                             if (self != nullptr && self->presetBrowser != nullptr)
                                                 self->presetBrowser->setRoot (root);
                                         });
        return;
    }

    const auto rel = newRoot.getRelativePathFrom (root);
    if (auto* window = dynamic_cast<juce::AlertWindow*> (saveDialog.getComponent()))
        window->setMessage (rel == "." ? juce::String (rootMessage) : rel);
    enableBrowserButtons (*presetBrowser, rel != ".");
}

void TopToolbarItemFactory::handleSaveResult (int result, const juce::File& chosen)
{
    if (result == 1 && chosen != juce::File())
    {
        saveChosenFile (chosen);
        return;
    }

    if (result != 2)
        return;

    auto* window = new ostrel::AlertWindow ("New Folder", "Enter folder name:", juce::MessageBoxIconType::NoIcon, editor);
    window->addTextEditor ("folderName", {}, "Folder Name");
    window->addSpacer (10);
    window->addOkCancelButtons();
    juce::WeakReference<TopToolbarItemFactory> self (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, window] (int answer)
                             {
                                 if (self == nullptr)
                                     return;
                                 if (answer == 1)
                                     self->createPresetFolder (window->getTextEditorContents ("folderName"));
                                 self->showSavePresetDialog();
                             }),
                             true);
}

bool TopToolbarItemFactory::createPresetFolder (const juce::String& typed)
{
    const auto name = typed.trim();
    const juce::File root (presetRoot);
    if (name.isEmpty() || presetRoot.isEmpty())
        return false;

    const bool unsafe = name.containsAnyOf ("/\\") || name == "." || name == ".." || juce::File::isAbsolutePath (name)
                        || name.containsAnyOf (juce::String::charToString (0));
    const auto folder = unsafe ? juce::File() : root.getChildFile (name);
    if (unsafe || ! folder.isAChildOf (root))
    {
        engine.postToast (2, "Folder not created", "A folder name cannot hold \"/\" or \"..\".");
        return false;
    }
    return folder.createDirectory().wasOk();
}

void TopToolbarItemFactory::saveChosenFile (const juce::File& chosenFile, bool askBeforeOverwrite)
{
    const juce::File root (presetRoot);
    const auto file = chosenFile.withFileExtension (Service::PresetManager::fileExtension);

    if (presetRoot.isEmpty() || engine.presetManager == nullptr || ! file.isAChildOf (root))
    {
        engine.postToast (2, "Preset not saved", "Presets are saved inside the preset folder.");
        return;
    }

    const auto rel = file.getRelativePathFrom (root).replaceCharacter ('\\', '/');
    if (rel == withExtension (" init"))
    {
        engine.postToast (3, "Unable to overwrite '" + rel.substring (1) + "'", "Sorry!");
        return;
    }

    const auto name = rel.dropLastCharacters (4);
    juce::WeakReference<TopToolbarItemFactory> self (this);
    const auto save = [self, name]
    {
        if (self == nullptr || self->engine.presetManager == nullptr)
            return;
        self->engine.presetManager->savePreset (name);
        self->reloadPresetList();
    };

    if (! file.existsAsFile() || ! askBeforeOverwrite)
    {
        save();
        return;
    }

    auto* alert = new ostrel::AlertWindow ("Overwrite Preset '" + rel + "'", "Are you sure you want to overwrite this preset?",
                                           juce::MessageBoxIconType::NoIcon, editor);
    alert->addOkCancelButtons();
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([save] (int result)
                            {
                                if (result == 1)
                                    save();
                            }),
                            true);
}
} // namespace Gui
