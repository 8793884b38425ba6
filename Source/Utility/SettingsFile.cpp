#include "Utility/SettingsFile.h"

#include "Utility/Log.h"
#include "Utility/MainThreadSlice.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ostrel
{
namespace
{
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

bool startsWith (const char* text, const char* end, const char* prefix) noexcept
{
    const auto length = std::strlen (prefix);
    return (size_t) (end - text) >= length && std::memcmp (text, prefix, length) == 0;
}

const char* find (const char* text, const char* end, const char* needle) noexcept
{
    const auto length = std::strlen (needle);

    for (; (size_t) (end - text) >= length; ++text)
        if (std::memcmp (text, needle, length) == 0)
            return text + length;

    return end;
}

/** The deepest element nesting of an XML text, or -1 when the text holds a document type
    declaration. JUCE's XML reader recurses once per level and expands entities that a
    document type declares, so both are ruled out before it runs. Every '<' that does not
    begin a closing tag, a comment, a CDATA section or a processing instruction counts as an
    opening tag, so the count is never below the depth the reader sees. */
int elementDepth (const char* text, const char* end) noexcept
{
    int depth = 0, deepest = 0;

    while (text < end)
    {
        if (*text != '<')
        {
            ++text;
            continue;
        }

        if (startsWith (text, end, "<!--"))
        {
            text = find (text + 4, end, "-->");
        }
        else if (startsWith (text, end, "<![CDATA["))
        {
            text = find (text + 9, end, "]]>");
        }
        else if (startsWith (text, end, "<!"))
        {
            return -1;
        }
        else if (startsWith (text, end, "<?"))
        {
            text = find (text + 2, end, "?>");
        }
        else if (startsWith (text, end, "</"))
        {
            depth = std::max (0, depth - 1);
            text = find (text + 2, end, ">");
        }
        else
        {
            char quote = 0, previous = 0;

            for (++text; text < end; ++text)
            {
                const auto c = *text;

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    break;
                }

                if (! juce::CharacterFunctions::isWhitespace (c))
                    previous = c;
            }

            const bool selfClosing = text < end && previous == '/';
            text = std::min (text + 1, end);

            if (! selfClosing)
                deepest = std::max (deepest, ++depth);
        }
    }

    return deepest;
}

/** Writes as the XML writer does: a temporary file beside the target, flushed to the disk, then
    moved over it, so that a reader never finds half a file. */
bool writeToDisk (const juce::File& target, const juce::String& text)
{
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;
        out << text;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

std::atomic<SettingsFile::FileWriter> fileWriter { &writeToDisk };

/** A settings file's values as it lies on the disk, or why it was refused. */
struct FileContents
{
    enum class Kind
    {
        missing,
        read,
        refused
    };

    Kind kind = Kind::missing;
    const char* reason = "";
    std::map<juce::String, juce::String> values;
};

FileContents readContents (const juce::File& file)
{
    FileContents contents;

    if (! file.exists())
        return contents;

    const auto refuse = [&contents] (const char* reason)
    {
        contents.kind = FileContents::Kind::refused;
        contents.reason = reason;
        contents.values.clear();
        return contents;
    };

    if (file.isDirectory())
        return refuse ("a folder");

    juce::MemoryBlock bytes;
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return refuse ("unreadable");

        // Read one byte past the limit, so that a file that grows while it is read is caught too.
        in.readIntoMemoryBlock (bytes, (::ssize_t) SettingsFile::maxFileBytes + 1);
    }

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    if ((juce::int64) size > SettingsFile::maxFileBytes)
        return refuse ("too large");

    if (size > 0 && (std::memchr (data, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (data, (int) size)))
        return refuse ("not UTF-8 text");

    const auto depth = elementDepth (data, data + size);

    if (depth < 0)
        return refuse ("carrying a document type");

    if (depth > SettingsFile::maxNestingDepth)
        return refuse ("nested too deeply");

    juce::XmlDocument document (juce::String::fromUTF8 (data, (int) size));
    const auto root = document.getDocumentElementIfTagMatches (fileTag);

    if (root == nullptr)
        return refuse ("not a settings file");

    int count = 0;

    for (auto* element : root->getChildWithTagNameIterator (valueTag))
    {
        if (++count > SettingsFile::maxKeys)
            return refuse ("holding too many values");

        const auto name = element->getStringAttribute (nameAttribute);

        if (name.isEmpty())
            continue;

        // Older writers stored a value that was itself XML as a child element.
        contents.values[name] = element->getFirstChildElement() != nullptr
                                    ? element->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                    : element->getStringAttribute (valueAttribute);
    }

    contents.kind = FileContents::Kind::read;
    return contents;
}

juce::String textOf (const std::map<juce::String, juce::String>& values)
{
    juce::XmlElement document (fileTag);

    for (const auto& [name, value] : values)
    {
        auto* element = document.createNewChildElement (valueTag);
        element->setAttribute (nameAttribute, name);
        // Always as an attribute, so that a value that looks like XML reads back as the same text.
        element->setAttribute (valueAttribute, value);
    }

    return document.toString();
}

/** Holds an advisory lock on a folder for as long as it lives, so that processes saving into it
    read, merge and write one after another. A lock still held by another process after a short
    wait is not waited for: that process is stuck, and this save goes ahead without its turn. */
class FolderTurn
{
public:
    explicit FolderTurn (const juce::File& folder)
        : fd (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd < 0)
            return;

        constexpr int attempts = 100, pauseMs = 2;
        for (int i = 0; i < attempts; ++i)
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
                return;
            juce::Thread::sleep (pauseMs);
        }
        Utility::log ("settings: another process keeps %s locked; saving without waiting for it",
                      folder.getFullPathName().toRawUTF8());
    }

    ~FolderTurn()
    {
        if (fd >= 0)
            ::close (fd); // releases the lock
    }

    FolderTurn (const FolderTurn&) = delete;
    FolderTurn& operator= (const FolderTurn&) = delete;

private:
    const int fd;
};
} // namespace

//==============================================================================
SettingsFile::SettingsFile (const juce::File& fileToUse, int saveDelayMs, bool isReadOnly)
    : juce::PropertySet (false),
      file (fileToUse),
      millisecondsBeforeSaving (saveDelayMs),
      readOnly (isReadOnly)
{
    load();
}

SettingsFile::~SettingsFile()
{
    stopTimer();
    waitForBackgroundWrites();
    saveIfNeeded();
}

void SettingsFile::useFileWriter (FileWriter writer) noexcept
{
    fileWriter.store (writer != nullptr ? writer : &writeToDisk);
}

void SettingsFile::waitForBackgroundWrites()
{
    writer.waitUntilIdle();
}

void SettingsFile::setFallback (const SettingsFile* fallbackSet) noexcept
{
    jassert (fallbackSet != this);
    const juce::ScopedLock sl (getLock());
    fallback = fallbackSet != this ? fallbackSet : nullptr;
    juce::PropertySet::setFallbackPropertySet (const_cast<SettingsFile*> (fallback));
}

void SettingsFile::load()
{
    auto contents = readContents (file);

    if (contents.kind == FileContents::Kind::refused)
    {
        Utility::log ("settings: %s is %s; starting from defaults", file.getFullPathName().toRawUTF8(), contents.reason);
        loadedWithoutError = false;
        return;
    }

    const juce::ScopedLock sl (getLock());
    getAllProperties().addMap (contents.values);
    savedValues = std::move (contents.values);
}

//==============================================================================
bool SettingsFile::findText (juce::StringRef key, juce::String& text) const
{
    const juce::ScopedLock sl (getLock());
    auto& stored = const_cast<SettingsFile*> (this)->getAllProperties();
    const auto index = stored.getAllKeys().indexOf (key, false);

    if (index >= 0)
    {
        text = stored.getAllValues()[index];
        return true;
    }

    return fallback != nullptr && fallback->findText (key, text);
}

int SettingsFile::getIntValue (juce::StringRef key, int defaultValue) const noexcept
{
    juce::String text;
    return findText (key, text) ? settingsText::leadingInt (text) : defaultValue;
}

double SettingsFile::getDoubleValue (juce::StringRef key, double defaultValue) const noexcept
{
    juce::String text;

    if (! findText (key, text))
        return defaultValue;

    const auto value = text.getDoubleValue();
    return std::isfinite (value) ? value : defaultValue;
}

bool SettingsFile::getBoolValue (juce::StringRef key, bool defaultValue) const noexcept
{
    juce::String text;
    return findText (key, text) ? settingsText::leadingInteger (text) != 0 : defaultValue;
}

bool SettingsFile::containsKey (juce::StringRef key) const noexcept
{
    juce::String text;
    return findText (key, text);
}

int SettingsFile::get (const settings::IntKey& key) const noexcept
{
    return juce::jlimit (key.minimum, key.maximum, getIntValue (key.name, key.defaultValue));
}

double SettingsFile::get (const settings::DoubleKey& key) const noexcept
{
    const auto value = getDoubleValue (key.name, key.defaultValue);
    return value >= key.minimum && value <= key.maximum ? value : key.defaultValue;
}

bool SettingsFile::get (const settings::BoolKey& key) const noexcept
{
    return getBoolValue (key.name, key.defaultValue);
}

juce::String SettingsFile::get (const settings::TextKey& key) const
{
    return getValue (key.name, key.defaultValue);
}

//==============================================================================
bool SettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock sl (getLock());
    return needsWriting;
}

bool SettingsFile::saveIfNeeded()
{
    {
        const juce::ScopedLock sl (getLock());
        if (! needsWriting)
            return true;
    }
    return save();
}

void SettingsFile::PendingWrite::absorb (PendingWrite&& later)
{
    for (auto& [name, value] : later.changes)
        changes.insert_or_assign (name, std::move (value));
    whole = std::move (later.whole);
}

SettingsFile::PendingWrite SettingsFile::takeChangesLocked()
{
    PendingWrite write;
    auto& stored = getAllProperties();

    for (int i = 0; i < stored.size(); ++i)
        write.whole.insert_or_assign (stored.getAllKeys()[i], stored.getAllValues()[i]);

    for (const auto& [name, value] : write.whole)
        if (const auto saved = savedValues.find (name); saved == savedValues.end() || saved->second != value)
            write.changes.emplace (name, value);

    for (const auto& [name, value] : savedValues)
        if (write.whole.count (name) == 0)
            write.changes.emplace (name, std::nullopt);

    savedValues = write.whole;
    needsWriting = false;
    return write;
}

std::optional<SettingsFile::PendingWrite> SettingsFile::takeWaiting()
{
    const std::scoped_lock waitingGuard (waitingLock);
    auto taken = std::move (waiting);
    waiting.reset();
    return taken;
}

void SettingsFile::keepUnsaved (PendingWrite&& failed)
{
    {
        const std::scoped_lock waitingGuard (waitingLock);
        if (waiting.has_value())
            failed.absorb (std::move (*waiting));
        waiting = std::move (failed);
    }

    const juce::ScopedLock sl (getLock());
    needsWriting = true;
}

bool SettingsFile::save()
{
    {
        const juce::ScopedLock sl (getLock());
        stopTimer();

        if (readOnly || file == juce::File())
            return false;
    }

    // Any write under way ends first; whatever still waits for the writer is older than this.
    const std::scoped_lock disk (diskLock);
    PendingWrite write;
    {
        const juce::ScopedLock sl (getLock());
        write = takeChangesLocked();
    }

    if (auto earlier = takeWaiting())
    {
        earlier->absorb (std::move (write));
        write = std::move (*earlier);
    }

    if (writeOverFile (write))
        return true;

    keepUnsaved (std::move (write));
    return false;
}

void SettingsFile::saveInBackground()
{
    PendingWrite made;
    {
        const juce::ScopedLock sl (getLock());
        stopTimer();

        if (! needsWriting || readOnly || file == juce::File())
            return;

        made = takeChangesLocked();
    }

    if (made.changes.empty())
        return;

    {
        // Changes not yet taken by the writer are joined by these.
        const std::scoped_lock waitingGuard (waitingLock);
        if (waiting.has_value())
            waiting->absorb (std::move (made));
        else
            waiting = std::move (made);

        if (jobQueued)
            return;
        jobQueued = true;
    }

    writer.post ([this]
    {
        const std::scoped_lock disk (diskLock);
        std::optional<PendingWrite> taken;
        {
            const std::scoped_lock waitingGuard (waitingLock);
            jobQueued = false;
            taken.swap (waiting);
        }

        // A failed write leaves the changes unsaved: the next save or the destructor tries again.
        if (taken.has_value() && ! writeOverFile (*taken))
            keepUnsaved (std::move (*taken));
    });
}

bool SettingsFile::writeOverFile (const PendingWrite& write)
{
    if (file.isDirectory())
        return false;

    const auto folder = file.getParentDirectory();
    if (! folder.createDirectory())
    {
        Utility::log ("settings: cannot create the folder of %s", file.getFullPathName().toRawUTF8());
        return false;
    }

    const FolderTurn turn (folder);
    auto current = readContents (file);
    std::map<juce::String, juce::String> values;

    if (current.kind == FileContents::Kind::refused)
    {
        // Nothing of the file can be kept: it goes aside and this process's settings take its place.
        if (! keepUnreadableFileAside())
            return false;
        values = write.whole;
    }
    else
    {
        values = std::move (current.values);
        for (const auto& [name, value] : write.changes)
        {
            if (value.has_value())
                values.insert_or_assign (name, *value);
            else
                values.erase (name);
        }
    }

    if (! fileWriter.load() (file, textOf (values)))
    {
        Utility::log ("settings: cannot write %s", file.getFullPathName().toRawUTF8());
        return false;
    }

    return true;
}

bool SettingsFile::keepUnreadableFileAside()
{
    const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable");

    if (! file.moveFileTo (aside))
    {
        Utility::log ("settings: cannot move the unreadable %s aside; not overwriting it", file.getFullPathName().toRawUTF8());
        return false;
    }

    Utility::log ("settings: kept the unreadable file as %s", aside.getFullPathName().toRawUTF8());
    return true;
}

void SettingsFile::propertyChanged()
{
    {
        const juce::ScopedLock sl (getLock());
        needsWriting = true;
    }

    if (readOnly)
        return;

    if (millisecondsBeforeSaving > 0)
        startTimer (millisecondsBeforeSaving);
    else if (millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

void SettingsFile::timerCallback()
{
    // Making the text is quick and the writer thread waits for the disk, but a host call whose
    // share of the main thread is spent still leaves even that to the timer's next call.
    if (MainThreadSlice::spent())
        return;

    saveInBackground();
}

//==============================================================================
namespace settingsText
{
std::int64_t leadingInteger (juce::StringRef text) noexcept
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    auto p = text.text.findEndOfWhitespace();
    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? (std::uint64_t) largest + 1 : (std::uint64_t) largest;

    for (;; ++p)
    {
        const auto c = *p;

        if (c < '0' || c > '9')
            break;

        const auto digit = (std::uint64_t) (c - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }

    if (! negative)
        return (std::int64_t) magnitude;

    return magnitude == (std::uint64_t) largest + 1 ? std::numeric_limits<std::int64_t>::min()
                                                    : -(std::int64_t) magnitude;
}

int leadingInt (juce::StringRef text) noexcept
{
    return (int) juce::jlimit<std::int64_t> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                             leadingInteger (text));
}

std::int64_t integerOf (const juce::var& value, std::int64_t defaultValue) noexcept
{
    if (value.isString())
        return leadingInteger (value.toString());

    if (value.isDouble())
    {
        const auto d = (double) value;

        if (! std::isfinite (d))
            return 0;

        // 2^63 is exact as a double; anything at or beyond it saturates.
        constexpr double bound = 9223372036854775808.0;
        if (d >= bound)
            return std::numeric_limits<std::int64_t>::max();
        if (d < -bound)
            return std::numeric_limits<std::int64_t>::min();
        return (std::int64_t) d;
    }

    if (value.isInt() || value.isInt64() || value.isBool())
        return (juce::int64) value;

    return defaultValue;
}

juce::String shortestText (float value)
{
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);

    if (result.ec != std::errc())
        return juce::String (value);

    return juce::String (buffer, (size_t) (result.ptr - buffer));
}
} // namespace settingsText
} // namespace ostrel
