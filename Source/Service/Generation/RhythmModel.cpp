#include "Service/Generation/RhythmModel.h"

#include "Platform/Paths.h"
#include "Service/State/RhythmTree.h"
#include "Utility/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Service
{
namespace
{
constexpr size_t historyKeyLimit = 32;

/** Reads little-endian values from a byte range; every read says whether the bytes were there. */
struct ByteReader
{
    const std::uint8_t* data;
    size_t size;
    size_t position = 0;

    size_t remaining() const noexcept { return position <= size ? size - position : 0; }

    bool byte (std::uint8_t& out) noexcept
    {
        if (remaining() < 1)
            return false;
        out = data[position++];
        return true;
    }

    bool u16 (std::uint32_t& out) noexcept
    {
        if (remaining() < 2)
            return false;
        out = (std::uint32_t) data[position] | ((std::uint32_t) data[position + 1] << 8);
        position += 2;
        return true;
    }

    bool u32 (std::uint32_t& out) noexcept
    {
        if (remaining() < 4)
            return false;
        out = (std::uint32_t) data[position] | ((std::uint32_t) data[position + 1] << 8)
              | ((std::uint32_t) data[position + 2] << 16) | ((std::uint32_t) data[position + 3] << 24);
        position += 4;
        return true;
    }

    bool text (juce::String& out) noexcept
    {
        std::uint8_t length = 0;
        if (! byte (length) || remaining() < length)
            return false;
        out = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + position), length);
        position += length;
        return true;
    }

    /** A candidate list: a count byte and that many (symbol, float weight) pairs. */
    bool candidates (RhythmModel::Candidates& out)
    {
        std::uint8_t count = 0;
        if (! byte (count) || remaining() < (size_t) count * 5)
            return false;
        out.resize (count);
        for (auto& c : out)
        {
            c.symbol = data[position];
            std::uint32_t bits = 0;
            ++position;
            u32 (bits);
            std::memcpy (&c.weight, &bits, sizeof bits);
        }
        return true;
    }
};

bool isWrittenSymbol (int symbol) noexcept
{
    return symbol == '0' || symbol == '1' || symbol == '2' || symbol == '5';
}

const auto& trigId = RhythmTree::ids::trig;
const auto& rhythmAccentId = RhythmTree::ids::accent;
const auto& ratchetId = RhythmTree::ids::ratchet;

/** The "step" trees of a voice's pattern, gathered once: a step looked up by index walks the
    pattern, and a whole part written that way costs the square of its steps. */
std::vector<juce::ValueTree> stepsOfVoice (const juce::ValueTree& rhythm, int voice)
{
    std::vector<juce::ValueTree> steps;
    for (const auto& child : RhythmTree::findVoice (rhythm, voice).getChildWithName ("pattern"))
        if (child.hasType ("step"))
            steps.push_back (child);
    return steps;
}

/** Writes a step symbol: trig for anything but "0", accent for "2", ratchet for "5". */
void writeSymbol (std::vector<juce::ValueTree>& steps, int step, int symbol, juce::UndoManager* undo)
{
    if (step < 0 || step >= (int) steps.size())
        return;
    auto& tree = steps[(size_t) step];
    tree.setProperty (trigId, symbol != '0' ? 1 : 0, undo);
    tree.setProperty (rhythmAccentId, symbol == '2' ? 1 : 0, undo);
    tree.setProperty (ratchetId, symbol == '5' ? 1 : 0, undo);
}
} // namespace

juce::File rhythmModelFile (const juce::String& trainingSet)
{
    auto code = trainingSet.trim().toUpperCase();
    if (! juce::StringArray { "A", "B", "C", "D", "X" }.contains (code))
        code = "X";
    return ostrel::platform::resourcesFolder().getChildFile ("Rhythm-" + code + ".bin");
}

char rhythmStepSymbol (bool trig, bool accent, bool ratchet) noexcept
{
    return ! trig ? '0' : ratchet ? '5' : accent ? '2' : '1';
}

bool appendHistorySeparator (std::string& history)
{
    if (history.empty() || history.size() % 5 != 0)
        return false;
    history += '-';
    return true;
}

//==============================================================================
bool RhythmModel::load (const juce::File& file)
{
    if (! file.existsAsFile())
        return false; // no model of this training set: the callers decide what the user sees

    const auto size = file.getSize();
    if (size > maximumFileBytes)
    {
        Utility::log ("RhythmModel::load: refused '%s': %lld bytes, more than a model file may hold",
                      file.getFullPathName().toRawUTF8(), (long long) size);
        return false;
    }

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() != size)
    {
        Utility::log ("RhythmModel::load: could not read '%s' whole", file.getFullPathName().toRawUTF8());
        return false;
    }

    return loadFromMemory (bytes.getData(), bytes.getSize(), file.getFileName());
}

bool RhythmModel::loadFromMemory (const void* bytes, size_t size, const juce::String& nameForLog)
{
    const auto* data = static_cast<const std::uint8_t*> (bytes);
    RhythmModel fresh;
    ByteReader in { data, size };

    const auto refuse = [&nameForLog] (const char* why, size_t at)
    {
        Utility::log ("RhythmModel::load: refused '%s': %s (at byte %llu)", nameForLog.toRawUTF8(), why,
                      (unsigned long long) at);
        return false;
    };

    std::uint32_t version = 0;
    std::uint8_t styles = 0, columns = 0, keyWidth = 0;
    if (size < 8 || std::memcmp (data, "ORIP", 4) != 0)
        return refuse ("no model header", 0);
    in.position = 4;
    in.u16 (version);
    in.byte (styles);
    in.byte (columns);
    if (version < 1 || version > 3)
        return refuse ("unknown version", 4);
    if (styles == 0 || columns == 0)
        return refuse ("no styles or no instrument columns", 6);
    if (version == 3 && (! in.byte (keyWidth) || keyWidth == 0))
        return refuse ("no key width", 8);

    for (int s = 0; s < styles; ++s)
    {
        juce::String name;
        if (! in.text (name))
            return refuse ("style names cut short", in.position);
        fresh.styleNames.add (name);
    }

    if (version >= 2)
    {
        for (int c = 0; c < columns; ++c)
        {
            juce::String code;
            if (! in.text (code))
                return refuse ("instrument codes cut short", in.position);
            fresh.instrumentCodes.add (code);
        }
    }

    // At most 255 x 255 tables: the header's byte counts are their own cap.
    fresh.columnCount = columns;
    fresh.tables.resize ((size_t) styles * columns);

    if (version == 3)
    {
        if (! fresh.readIndexedTables (data, size, in.position, keyWidth))
            return refuse ("a table lies outside the file", in.position);
    }
    else
    {
        for (auto& table : fresh.tables)
        {
            if (in.remaining() < 4)
                break; // a file may end after any whole table; the rest stay empty

            std::uint32_t entries = 0;
            in.u32 (entries);
            // Every entry takes at least two bytes, so a count the file cannot hold is refused
            // before anything is sized from it.
            if (entries > in.remaining() / 2)
                return refuse ("an entry count larger than the file", in.position - 4);

            table.reserve (entries);
            for (std::uint32_t e = 0; e < entries; ++e)
            {
                std::uint8_t keyLength = 0;
                if (! in.byte (keyLength) || in.remaining() < keyLength)
                    return refuse ("a key runs past the end", in.position);
                std::string key (reinterpret_cast<const char*> (data + in.position), keyLength);
                in.position += keyLength;

                Candidates list;
                if (! in.candidates (list))
                    return refuse ("candidates run past the end", in.position);
                fresh.longestKey = std::max (fresh.longestKey, key.size());
                table.emplace (std::move (key), std::move (list)); // a repeated key keeps its first list
            }
        }
    }

    fresh.loaded = true;
    *this = std::move (fresh);
    return true;
}

bool RhythmModel::readIndexedTables (const std::uint8_t* data, size_t size, size_t position, int keyWidth)
{
    const auto recordSize = (std::uint64_t) keyWidth + 4;

    for (size_t t = 0; t < tables.size(); ++t)
    {
        ByteReader index { data, size, position + 4 * t };
        std::uint32_t tableOffset = 0, entries = 0;
        if (! index.u32 (tableOffset))
            return false;

        ByteReader table { data, size, tableOffset };
        if (tableOffset > size || ! table.u32 (entries))
            return false;

        const auto candidateArea = (std::uint64_t) table.position + recordSize * entries;
        if (candidateArea > size)
            return false;

        auto& map = tables[t];
        map.reserve (entries);
        for (std::uint32_t e = 0; e < entries; ++e)
        {
            const auto* record = data + table.position + recordSize * e;
            const auto keyLength = (size_t) (std::find (record, record + keyWidth, 0) - record);
            std::uint32_t entryOffset = 0;
            ByteReader offset { data, size, table.position + (size_t) (recordSize * e) + (size_t) keyWidth };
            offset.u32 (entryOffset);

            if (candidateArea + entryOffset > size)
                return false;
            ByteReader list { data, size, (size_t) (candidateArea + entryOffset) };
            Candidates candidates;
            if (! list.candidates (candidates))
                return false;
            longestKey = std::max (longestKey, keyLength);
            map.emplace (std::string (reinterpret_cast<const char*> (record), keyLength), std::move (candidates));
        }
    }
    return true;
}

//==============================================================================
const RhythmModel::Candidates* RhythmModel::find (int style, int column, std::string_view key) const
{
    if (style < 0 || column < 0 || column >= columnCount)
        return nullptr;
    const auto index = (size_t) style * (size_t) columnCount + (size_t) column;
    if (index >= tables.size())
        return nullptr;
    const auto it = tables[index].find (key);
    return it != tables[index].end() ? &it->second : nullptr;
}

const RhythmModel::Candidates* RhythmModel::lookUp (int style, int column, const std::string& history, size_t maxKey) const
{
    std::string_view key (history);
    const auto longest = std::min (maxKey, longestKey);
    if (key.size() > longest)
        key.remove_prefix (key.size() - longest);
    for (;;)
    {
        if (auto* found = find (style, column, key))
            return found;
        if (key.empty())
            return nullptr;
        key.remove_prefix (1);
    }
}

std::uint8_t RhythmModel::sample (const Candidates& candidates, juce::Random& random, float temperature)
{
    if (candidates.empty())
        return 0;
    if (candidates.size() == 1)
        return candidates.front().symbol;

    // A weight that is negative or not a number counts as 0; a temperature outside 1..5 reads 1.
    const auto t = std::isfinite (temperature) ? std::clamp (temperature, 1.0f, 5.0f) : 1.0f;
    float weights[256];
    const auto count = std::min (candidates.size(), std::size (weights));
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i)
    {
        const auto w = candidates[i].weight;
        weights[i] = std::isfinite (w) && w > 0.0f ? std::pow (w, 1.0f / t) : 0.0f;
        sum += weights[i];
    }

    auto r = random.nextFloat() * sum;
    for (size_t i = 0; i < count; ++i)
    {
        r -= weights[i];
        if (r <= 0.0f)
            return candidates[i].symbol;
    }
    return candidates[count - 1].symbol;
}

std::vector<int> RhythmModel::generate (int style, int column, int stepCount, juce::Random& random, float temperature,
                                        std::string history) const
{
    std::vector<int> values;
    if (column < 0 || column >= columnCount || ! loaded || style < 0
        || (size_t) style * (size_t) columnCount + (size_t) column >= tables.size() || stepCount <= 0)
        return values;

    values.reserve ((size_t) stepCount);
    const auto attempts = (std::int64_t) stepCount * 8 + 64;
    for (std::int64_t i = 0; i < attempts && (int) values.size() < stepCount; ++i)
    {
        if (appendHistorySeparator (history))
            continue;

        const auto* candidates = lookUp (style, column, history, historyKeyLimit);
        if (candidates == nullptr || candidates->empty())
            break;
        const auto symbol = sample (*candidates, random, temperature);
        if (symbol == 0)
            break;
        history += (char) symbol;
        values.push_back ((int) symbol - '0');
    }
    return values;
}

int RhythmModel::styleIndex (const juce::String& style) const
{
    if (const auto i = styleNames.indexOf (style); i >= 0)
        return i;
    if (const auto i = styleNames.indexOf ("all"); i >= 0)
        return i;
    return 0;
}

int RhythmModel::columnFor (const juce::String& code, int voice) const
{
    if (! instrumentCodes.isEmpty())
        return code.isEmpty() ? -1 : instrumentCodes.indexOf (code);
    return voice >= 0 && voice < columnCount ? voice : -1;
}

bool RhythmModel::regenerateVoice (juce::ValueTree rhythm, int style, int voice, juce::Random& random, bool continueVoice,
                                   float temperature, juce::UndoManager* undo) const
{
    const auto steps = std::min (RhythmTree::numSteps (rhythm), 128);
    if (voice < 0 || ! loaded || steps <= 0 || ! RhythmTree::findVoice (rhythm, voice).isValid())
        return false;

    const auto column = columnFor (RhythmTree::voiceInstrument (rhythm, voice), voice);
    if (column < 0 || column >= columnCount)
        return false;

    const auto seed = random.nextInt64();
    juce::Random local (seed);
    auto stepTrees = stepsOfVoice (rhythm, voice);
    const auto write = [&] (int step, int symbol) { writeSymbol (stepTrees, step, symbol, undo); };

    if (! continueVoice)
    {
        const auto values = generate (style, column, steps, local, temperature);
        for (size_t step = 0; step < values.size(); ++step)
            if (isWrittenSymbol (values[step] + '0'))
                write ((int) step, values[step] + '0');
    }
    else
    {
        std::string history = "^";
        for (int step = 0; step < steps; ++step)
        {
            appendHistorySeparator (history);
            auto symbol = '0';
            if (step < (int) stepTrees.size())
            {
                const auto& tree = stepTrees[(size_t) step];
                symbol = rhythmStepSymbol ((bool) tree[trigId], (bool) tree[rhythmAccentId], (bool) tree[ratchetId]);
            }
            const auto x = std::min (local.nextFloat(), 0.9999999f);
            if (x < 0.25f)
            {
                if (const auto* candidates = lookUp (style, column, history, history.size()))
                {
                    const auto drawn = sample (*candidates, local, temperature);
                    if (isWrittenSymbol (drawn))
                    {
                        write (step, drawn);
                        symbol = (char) drawn;
                    }
                }
            }
            history += symbol;
        }
    }

    RhythmTree::setVoiceGenSeed (rhythm, voice, seed, undo);
    return true;
}
} // namespace Service

namespace Service
{
void writeTrainedRhythm (juce::ValueTree rhythm, const RhythmModel& model, int style, int stepCount, juce::Random& random,
                         float temperature, juce::UndoManager* undo)
{
    const auto steps = std::clamp (stepCount, 0, 128);
    if (steps == 0 || ! model.loaded)
        return;

    for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
    {
        if (RhythmTree::voiceHidden (rhythm, voice) || ! RhythmTree::findVoice (rhythm, voice).isValid())
            continue;

        const auto column = model.columnFor (RhythmTree::voiceInstrument (rhythm, voice), voice);
        const auto seed = random.nextInt64();
        auto stepTrees = stepsOfVoice (rhythm, voice);

        if (column < 0)
        {
            // A voice the model knows nothing of is cleared rather than left as it was.
            for (int step = 0; step < steps; ++step)
                writeSymbol (stepTrees, step, '0', undo);
        }
        else
        {
            juce::Random local (seed);
            const auto values = model.generate (style, column, steps, local, temperature);
            for (size_t step = 0; step < values.size(); ++step)
                if (isWrittenSymbol (values[step] + '0'))
                    writeSymbol (stepTrees, (int) step, values[step] + '0', undo);
        }
        RhythmTree::setVoiceGenSeed (rhythm, voice, seed, undo);
    }

    const auto accentColumn = model.instrumentCodes.indexOf ("AC");
    if (accentColumn < 0 || accentColumn >= model.columnCount)
        return;

    // The accent lane's seed is the next draw, taken without moving the caller's generator on.
    auto peek = random;
    juce::Random local (peek.nextInt64());
    const auto accents = model.generate (style, accentColumn, steps, local, temperature);
    for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
    {
        auto stepTrees = stepsOfVoice (rhythm, voice);
        for (size_t step = 0; step < accents.size() && step < stepTrees.size(); ++step)
            if (accents[step] > 0 && (bool) stepTrees[step][trigId])
                stepTrees[step].setProperty (rhythmAccentId, 1, undo);
    }
}
} // namespace Service
