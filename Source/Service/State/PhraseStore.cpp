#include "Service/State/PhraseStore.h"

#include "Platform/Paths.h"
#include "Sequencer/EngineSnapshot.h"
#include "Service/State/StateTree.h"
#include "Utility/Log.h"
#include "Utility/SettingsFile.h"
#include "Utility/SettingsKeys.h"

#include <atomic>

#include <unistd.h>

namespace ostrel
{
namespace
{
const juce::Identifier nameProperty { "name" };
const juce::Identifier generatedProperty { "generated" };

// A clash keeps this many characters of the stamp before the number: the date, the time and
// two decimals of the seconds, plus the side mark when there is one.
constexpr int stampKeptWithoutMark = 22;
constexpr int stampKeptWithMark = 24;

// Far more clashes than one stamp can have in practice; past it the store gives up instead of
// searching on.
constexpr int maxNameClashes = 100000;

juce::String fileNameOf (const juce::String& name)
{
    return name + "." + phraseFileExtension;
}

/** Writes the document beside the target under a hidden name that no phrase listing matches,
    flushes it to the disk and moves it over the target: a listing made meanwhile, on any thread,
    sees the whole phrase or none. */
bool writeThroughHiddenFile (const juce::XmlElement& xml, const juce::File& target)
{
    // The hidden name is this write's own: another instance or process writing a phrase of the
    // same name must not truncate it mid-write.
    static std::atomic<std::uint32_t> partialCount { 0 };
    const auto partial = target.getSiblingFile ("." + target.getFileName() + "." + juce::String ((int) ::getpid())
                                                + "-" + juce::String (++partialCount) + ".part");
    bool written = false;
    {
        juce::FileOutputStream out (partial);
        if (out.openedOk() && out.truncate().wasOk())
        {
            xml.writeTo (out);
            out.flush();
            written = out.getStatus().wasOk();
        }
    }
    written = written && partial.moveFileTo (target);
    if (! written)
        partial.deleteFile();
    return written;
}

bool phraseFileExists (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (fileNameOf (name)).exists();
}
} // namespace

juce::File phraseFolder()
{
    return platform::presetBaseFolder().getChildFile ("Patterns");
}

bool isSafePhraseName (const juce::String& name)
{
    if (name.trim().isEmpty() || name.containsAnyOf ("/\\") || name.contains (".."))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;

    return true;
}

juce::File phraseFileFor (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || ! isSafePhraseName (name))
        return {};

    const auto file = folder.getChildFile (fileNameOf (name));

    if (file.getParentDirectory() != folder)
        return {};

    return file;
}

juce::String phraseTimeStamp (const juce::String& generated, juce::Time now)
{
    auto stamp = generated.isNotEmpty() ? generated : now.toISO8601 (true);

    // A positive UTC offset goes, and with it the last digit of the milliseconds.
    if (const int plus = stamp.indexOfChar ('+'); plus > 0)
        stamp = stamp.substring (0, plus - 1);

    return stamp.replaceCharacter ('T', ' ').replaceCharacter (':', '.');
}

std::optional<PhraseAuthor> phraseAuthorFrom (const SettingsFile* settings)
{
    if (settings == nullptr)
        return std::nullopt;

    PhraseAuthor author;
    author.user = settings->get (settings::authorName);
    author.email = settings->get (settings::authorEmail);

    if (author.user.isEmpty())
        author.user = "Anonymous";

    return author;
}

PreparedPhrase preparePhrase (const juce::ValueTree& state, int which, const juce::File& folder,
                              const std::optional<PhraseAuthor>& author, juce::Time now,
                              const std::function<bool (const juce::String& name)>& taken)
{
    const bool sideB = which == 2;
    const auto side = state.getChildWithName (StateTree::ids::melodic)
                          .getChildWithName (sideB ? StateTree::ids::antiPattern : StateTree::ids::pattern);

    if (! side.isValid() || side.getNumChildren() == 0)
    {
        Utility::log ("storePattern: %s side has no steps - nothing stored", sideB ? "the B" : "the A");
        return {};
    }

    juce::ValueTree phrase (StateTree::ids::root);
    juce::ValueTree melodic (StateTree::ids::melodic);
    juce::ValueTree pattern (StateTree::ids::pattern);
    phrase.appendChild (melodic, nullptr);
    melodic.appendChild (pattern, nullptr);

    for (int i = 0; i < side.getNumProperties(); ++i)
    {
        const auto property = side.getPropertyName (i);
        pattern.setProperty (property, side.getProperty (property), nullptr);
    }

    for (const auto& child : side)
        pattern.appendChild (child.createCopy(), nullptr);

    const auto mark = which == 1 ? juce::String (" A") : which == 2 ? juce::String (" B") : juce::String();
    const auto baseStamp = phraseTimeStamp (side.getProperty (generatedProperty).toString(), now) + mark;
    const int kept = mark.isNotEmpty() ? stampKeptWithMark : stampKeptWithoutMark;

    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        if (const auto created = folder.createDirectory(); created.failed())
            Utility::log ("Could not create patterns directory: %s", created.getErrorMessage().toRawUTF8());

    if (! isSafePhraseName (phraseNamePrefix + baseStamp))
    {
        Utility::log ("storePattern: the stamp '%s' cannot name a file - nothing stored", baseStamp.toRawUTF8());
        return {};
    }

    auto stamp = baseStamp;

    const auto isTaken = [&] (const juce::String& name) { return phraseFileExists (folder, name) || (taken && taken (name)); };

    for (int n = 1; isTaken (phraseNamePrefix + stamp); ++n)
    {
        if (n > maxNameClashes)
        {
            Utility::log ("storePattern: no free name for '%s' - nothing stored", baseStamp.toRawUTF8());
            return {};
        }

        stamp = baseStamp.substring (0, kept) + juce::String::formatted (" #%02d", n);
    }

    PreparedPhrase prepared;
    prepared.name = phraseNamePrefix + stamp;
    pattern.setProperty (nameProperty, prepared.name, nullptr);
    prepared.phrase = phrase;
    prepared.date = now.toISO8601 (true);
    prepared.author = author;
    prepared.file = phraseFileFor (folder, prepared.name);
    prepared.intendedFile = folder.getChildFile (fileNameOf (prepared.name));
    return prepared;
}

bool writePreparedPhrase (const PreparedPhrase& prepared)
{
    if (prepared.name.isEmpty())
        return false;

    auto xml = prepared.phrase.createXml();
    const bool written = xml != nullptr && prepared.file != juce::File() && [&]
    {
        xml->setAttribute ("date", prepared.date);

        if (prepared.author.has_value())
        {
            xml->setAttribute ("user", prepared.author->user.isNotEmpty() ? prepared.author->user : juce::String ("Anonymous"));
            xml->setAttribute ("email", prepared.author->email);
        }

        return writeThroughHiddenFile (*xml, prepared.file);
    }();

    if (! written)
        Utility::log ("Could not create pattern file: %s", prepared.intendedFile.getFullPathName().toRawUTF8());

    return written;
}

PhraseStoreResult storePhrase (const juce::ValueTree& state, int which, const juce::File& folder,
                               const std::optional<PhraseAuthor>& author, juce::Time now)
{
    const auto prepared = preparePhrase (state, which, folder, author, now);

    PhraseStoreResult result;
    result.name = prepared.name;
    result.file = prepared.file;
    result.written = writePreparedPhrase (prepared);
    return result;
}

juce::ValueTree findPhrasePattern (const juce::ValueTree& phrase)
{
    if (! phrase.isValid())
        return {};

    if (phrase.hasType (StateTree::ids::pattern))
        return phrase;

    if (auto melodic = phrase.getChildWithName (StateTree::ids::melodic); melodic.isValid())
        if (auto pattern = melodic.getChildWithName (StateTree::ids::pattern); pattern.isValid())
            return pattern;

    return phrase.getChildWithName (StateTree::ids::pattern);
}

juce::ValueTree readPhraseFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxPhraseFileBytes)
        return {};

    const auto text = file.loadFileAsString();

    int tags = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == '<' && ++tags > maxPhraseMarkupTags)
            return {};

    const auto xml = juce::XmlDocument::parse (text);
    if (xml == nullptr)
        return {};

    auto phrase = juce::ValueTree::fromXml (*xml);
    const auto pattern = findPhrasePattern (phrase);

    if (! pattern.isValid() || pattern.getNumChildren() > patternStepCapacity)
        return {};

    return phrase;
}
} // namespace ostrel
