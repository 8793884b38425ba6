// Files dropped on the window: MIDI files open the import, one dialog at a time; the program's own
// phrase and preset documents are copied into their folder and loaded.

#include "OstrelEditor.h"

#include "Gui/Overlays/MidiImportDialog.h"
#include "Gui/Toolbars/Bottom/PhraseToolbarItems.h"
#include "Service/Export/MidiImport.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/CopyPaste.h"

namespace
{
/** The drag verdict reads no more than this of a file, however large it is. */
constexpr int judgedPrefixBytes = 4096;
/** A document beyond this size is not taken: no phrase or preset comes near it. */
constexpr juce::int64 largestDocumentBytes = 64 * 1024 * 1024;
/** Numbered copies stop here, so that a folder full of one name cannot keep the drop looping. */
constexpr int lastCopyNumber = 99;

juce::String prefixOf (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    juce::MemoryBlock block;
    in.readIntoMemoryBlock (block, judgedPrefixBytes);
    return juce::String::createStringFromData (block.getData(), (int) block.getSize());
}

/** Whether the text's first element, after the declaration, comments and white space, is "Ostrel". */
bool rootLooksOwn (const juce::String& prefix)
{
    if (! prefix.contains ("<?xml"))
        return false;
    for (int at = prefix.indexOfChar ('<'); at >= 0; at = prefix.indexOfChar (at, '<'))
    {
        const auto rest = prefix.substring (at);
        if (rest.startsWith ("<?") || rest.startsWith ("<!--"))
        {
            const bool declaration = rest.startsWith ("<?");
            const auto end = rest.indexOf (declaration ? "?>" : "-->");
            if (end < 0)
                return false;
            at += end + (declaration ? 2 : 3);
            continue;
        }
        if (rest.startsWith ("<!"))
            return false; // a document type declaration is never ours
        const auto after = rest[7];
        return rest.startsWith ("<Ostrel")
               && (after == '>' || after == '/' || juce::CharacterFunctions::isWhitespace (after));
    }
    return false;
}

bool acceptable (const juce::File& file)
{
    if (Service::MidiImport::isMidiFile (file))
        return true;
    const auto size = file.getSize();
    if (size > largestDocumentBytes)
        return false;
    const auto prefix = prefixOf (file);
    if (! rootLooksOwn (prefix))
        return false;
    // A file the look took whole is parsed, under a pasted document's limits; a longer one is
    // judged by its start alone, as reading it on every drag move would stall the pointer.
    return size > judgedPrefixBytes || Service::CopyPasteManager::parseDocument (prefix).isValid();
}
} // namespace

bool OstrelEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
    {
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return false;
        const juce::File file (path);
        if (! file.existsAsFile() || ! acceptable (file))
            return false;
    }
    return true;
}

void OstrelEditor::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        if (! file.existsAsFile())
            continue;

        if (Service::MidiImport::isMidiFile (file))
            droppedMidiFiles.push_back (file);
        else
            takeDroppedDocument (file);
    }
    openNextDroppedMidiFile();
}

bool OstrelEditor::openNextDroppedMidiFile()
{
    if (droppedMidiFiles.empty() || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return false;
    const auto next = droppedMidiFiles.front();
    droppedMidiFiles.pop_front();
    Gui::MidiImportDialog::launchForFile (*this, engine, next);
    return true;
}

void OstrelEditor::takeDroppedDocument (const juce::File& file)
{
    if (file.getSize() > largestDocumentBytes || ! rootLooksOwn (prefixOf (file)))
        return;
    const auto text = file.loadFileAsString();
    if (! text.contains ("<?xml"))
        return;
    // The same limits as a pasted document: size, nesting and no entity declarations.
    const auto tree = Service::CopyPasteManager::parseDocument (text);
    if (! tree.isValid() || ! tree.hasType ("Ostrel") || ! tree.getChildWithName ("melodic").getChildWithName ("pattern").isValid())
        return;

    const bool phrase = tree.getNumChildren() == 1;
    auto* manager = phrase ? engine.patternManager.get() : engine.presetManager.get();
    if (manager == nullptr)
        return;

    const auto name = file.getFileNameWithoutExtension();
    auto destination = manager->userFolder.getChildFile (name + ".ost");
    for (int number = 1; destination.exists() && number <= lastCopyNumber; ++number)
        destination = manager->userFolder.getChildFile (name + juce::String::formatted (" #%02d", number) + ".ost");

    const bool inside = destination.getParentDirectory() == manager->userFolder;
    if (destination.exists() || ! inside || ! manager->userFolder.createDirectory() || ! file.copyFileTo (destination))
    {
        engine.postToast (2, "Couldn't keep " + file.getFileName(),
                          "It could not be copied into the " + juce::String (phrase ? "phrase" : "preset") + " folder.");
        return;
    }

    const auto stored = destination.getFileNameWithoutExtension();
    manager->load (stored);
    manager->setCurrentName (stored, nullptr);
    if (phrase)
    {
        if (auto* list = dynamic_cast<Gui::PatternListToolbarComboBox*> (bottomToolbarFactory.phraseList))
            list->reloadList();
    }
    else if (auto* list = topToolbarFactory.presetList)
    {
        list->reloadList();
    }
}
