#include "Service/Generation/CharacterModel.h"

#include "Platform/Paths.h"
#include "Utility/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Service
{
namespace
{
constexpr int maxRestarts = 50;

std::uint32_t readU32 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

bool readAt (juce::InputStream& stream, std::uint64_t position, void* into, int bytes)
{
    if (position > (std::uint64_t) std::numeric_limits<juce::int64>::max() || ! stream.setPosition ((juce::int64) position))
        return false;
    return stream.read (into, bytes) == bytes;
}

std::uint64_t indexPosition (const ModelFileHeader& header, std::uint64_t entry) noexcept
{
    return (std::uint64_t) modelHeaderBytes + (std::uint64_t) modelContextLength * (std::uint64_t) header.startCount
           + 22u * entry;
}

/** Reads start context k into context; false when it is not all there. */
bool readStartContext (juce::InputStream& stream, int k, std::uint8_t* context)
{
    return readAt (stream, (std::uint64_t) modelHeaderBytes + (std::uint64_t) modelContextLength * (std::uint64_t) k,
                   context, modelContextLength);
}

/** The lines of a text, split at line feeds; the last may end at the end of the text. */
struct LineReader
{
    const char* text;
    size_t length;
    size_t start = 0;

    bool next (const char*& line, size_t& n) noexcept
    {
        if (start >= length)
            return false;
        auto end = start;
        while (end < length && text[end] != '\n')
            ++end;
        line = text + start;
        n = end - start;
        start = end + 1;
        return true;
    }
};

/** A weight raised to 1 / temperature; a weight that is negative or not finite counts as 0. */
float tempered (float weight, float temperature) noexcept
{
    if (! std::isfinite (weight) || weight <= 0.0f)
        return 0.0f;
    return std::pow (weight, 1.0f / temperature);
}
} // namespace

std::unique_ptr<juce::InputStream> openModel (const juce::File& file)
{
    // A run searches the index a dozen times per character; from memory that costs nothing, by
    // seeks on disk it costs a system call each. Files above the bound are searched on disk.
    if (file.existsAsFile() && file.getSize() <= modelBytesReadWhole)
    {
        juce::MemoryBlock bytes;
        if (file.loadFileAsData (bytes))
            return std::make_unique<juce::MemoryInputStream> (std::move (bytes));
        return nullptr;
    }
    auto stream = std::make_unique<juce::FileInputStream> (file);
    return stream->openedOk() ? std::move (stream) : nullptr;
}

juce::Random& threadRandom()
{
    thread_local juce::Random random; // seeded randomly on first use
    return random;
}

bool readModelHeader (juce::InputStream& stream, ModelFileHeader& header, const juce::String& nameForLog)
{
    std::uint8_t bytes[modelHeaderBytes] {};
    if (! readAt (stream, 0, bytes, modelHeaderBytes))
    {
        Utility::log ("modelHeader: refused '%s': shorter than a model header", nameForLog.toRawUTF8());
        return false;
    }

    std::memcpy (header.magic, bytes, 4);
    header.version = (std::uint32_t) bytes[4] | ((std::uint32_t) bytes[5] << 8);
    header.contextLength = (std::uint32_t) bytes[6] | ((std::uint32_t) bytes[7] << 8);
    header.indexCount = readU32 (bytes + 8);
    header.startCount = (std::int32_t) readU32 (bytes + 12);
    header.successorBase = readU32 (bytes + 16);

    if (std::memcmp (header.magic, "OCLM", 4) != 0 || header.version != 1 || header.contextLength != (std::uint32_t) modelContextLength)
    {
        Utility::log ("modelHeader: refused '%s': not a version 1 character model with 18-byte contexts", nameForLog.toRawUTF8());
        return false;
    }

    const auto total = stream.getTotalLength();
    if (header.startCount < 0 || (total >= 0 && indexPosition (header, header.indexCount) > (std::uint64_t) total))
    {
        Utility::log ("modelHeader: refused '%s': %d start contexts and %u index entries do not fit in %lld bytes",
                      nameForLog.toRawUTF8(), (int) header.startCount, (unsigned) header.indexCount, (long long) total);
        return false;
    }
    return true;
}

int modelSuccessors (juce::InputStream& stream, const ModelFileHeader& header, const std::uint8_t* context,
                     ModelSuccessor (&out)[maxModelSuccessors])
{
    if (header.indexCount == 0 || header.startCount < 0)
        return 0;

    std::uint32_t lo = 0, hi = header.indexCount;
    std::uint8_t entry[22];
    for (;;)
    {
        const auto mid = lo + (hi - lo) / 2;
        if (! readAt (stream, indexPosition (header, mid), entry, 22))
            return 0; // an index cut short is a dead end

        const auto order = std::memcmp (entry, context, modelContextLength);
        if (order == 0)
            break;
        if (order < 0)
        {
            lo = mid + 1;
            if (lo >= hi)
                return 0;
        }
        else
        {
            if (lo >= mid)
                return 0;
            hi = mid;
        }
    }

    const auto listAt = (std::uint32_t) (header.successorBase + readU32 (entry + modelContextLength));
    std::uint8_t count = 0;
    if (! readAt (stream, listAt, &count, 1) || count == 0)
        return 0;

    const int n = std::min ((int) count, maxModelSuccessors);
    std::uint8_t pairs[maxModelSuccessors * 5];
    if (stream.read (pairs, n * 5) != n * 5)
        return 0;

    for (int i = 0; i < n; ++i)
    {
        out[i].character = pairs[i * 5];
        const auto bits = readU32 (pairs + i * 5 + 1);
        std::memcpy (&out[i].weight, &bits, sizeof bits);
    }
    return n;
}

std::uint32_t sampleModelText (juce::InputStream& stream, const ModelFileHeader& header, std::uint32_t maxChars,
                               std::vector<char>& text, float temperature, juce::Random& random)
{
    text.assign ((size_t) maxChars + 1, 0);
    if (header.startCount <= 0)
        return 0;

    const auto t = std::isfinite (temperature) ? std::clamp (temperature, 1.0f, 5.0f) : 1.0f;
    std::uint8_t context[modelContextLength];
    if (! readStartContext (stream, random.nextInt (header.startCount), context))
        return 0;

    std::uint32_t length = 0;
    int restarts = 0;
    ModelSuccessor successors[maxModelSuccessors];

    for (std::uint32_t i = 0; i < maxChars; ++i)
    {
        const auto c = modelSuccessors (stream, header, context, successors);

        if (c == 0)
        {
            if (++restarts > maxRestarts || ! readStartContext (stream, random.nextInt (header.startCount), context))
                break;
            if (length > 0 && text[length - 1] != '\n' && length < maxChars)
                text[length++] = '\n';
            continue;
        }

        auto chosen = successors[c - 1].character;
        if (c == 1)
        {
            chosen = successors[0].character;
        }
        else
        {
            float weights[maxModelSuccessors];
            float sum = 0.0f;
            for (int j = 0; j < c; ++j)
                sum += weights[j] = tempered (successors[j].weight, t);

            auto r = sum * ((float) (std::uint32_t) random.nextInt() * 0x1.0p-32f);
            for (int j = 0; j < c; ++j)
            {
                r -= weights[j];
                if (r <= 0.0f)
                {
                    chosen = successors[j].character;
                    break;
                }
            }
        }

        if (chosen == 0)
            break;
        if (length >= maxChars)
            break;
        text[length++] = (char) chosen;
        std::memmove (context, context + 1, modelContextLength - 1);
        context[modelContextLength - 1] = chosen;
    }

    text[length] = 0;
    return length;
}

//==============================================================================
const juce::StringArray& chordModelNames()
{
    static const juce::StringArray names { "Psy", "Psybient", "Pop", "Classical", "House", "Trance",
                                           "Ambient", "Jazz", "Lofi", "Funk", "Folk", "Cinematic" };
    return names;
}

juce::File chordModelFile (int modelNumber)
{
    if (modelNumber < 0 || modelNumber >= chordModelNames().size())
        return {};
    return ostrel::platform::resourcesFolder().getChildFile ("Chord-" + chordModelNames()[modelNumber] + ".bin");
}

ostrel::ChordShape chordShapeFromValues (const int* values, int n) noexcept
{
    ostrel::ChordShape shape;
    if (n <= 0)
        return shape;

    int sorted[ostrel::ChordShape::capacity];
    const auto count = std::min (n, ostrel::ChordShape::capacity);
    for (int i = 0; i < count; ++i)
        sorted[i] = std::clamp (values[i], -128, 127);
    std::sort (sorted, sorted + count);

    for (int i = 0; i < count; ++i)
        if (sorted[i] > 0 && (shape.count == 0 || shape.intervals[(size_t) shape.count - 1] != sorted[i]))
            shape.intervals[(size_t) shape.count++] = (std::int8_t) sorted[i];
    return shape;
}

std::vector<ChordModelToken> parseChordText (const char* text, size_t length, int maxTokens)
{
    std::vector<ChordModelToken> tokens;
    LineReader lines { text, length };
    const char* line = nullptr;
    size_t n = 0;

    while ((int) tokens.size() < maxTokens && lines.next (line, n))
    {
        if (n < 9)
            continue;

        size_t p = 1;
        while (p < n && line[p] != ';')
            ++p;
        if (n < p + 7 || line[p] != ';' || line[p + 1] != '!' || line[p + 3] != '$' || line[p + 5] != '#')
            continue;

        ChordModelToken token;
        token.accent = line[p + 2] == '1' ? 1 : 0;
        token.slide = line[p + 4] == '1' ? 1 : 0;
        token.mute = line[p + 6] == '1' ? 0 : 1;

        if (line[0] == 'R')
        {
            token.mute = 1;
            token.rootCode = 48;
            tokens.push_back (token);
            continue;
        }

        const auto first = (int) (signed char) line[0];
        if (first < 46)
            continue;
        token.rootCode = (int) (unsigned char) line[0] - 46;

        int values[ostrel::ChordShape::capacity];
        int count = 0;
        bool valid = true;
        for (size_t i = 1; i < p && count < ostrel::ChordShape::capacity; ++i)
        {
            if (line[i] < 'a' || line[i] > 'u')
            {
                valid = false;
                break;
            }
            values[count++] = line[i] - 'a' + 1;
        }
        if (! valid)
            continue;

        token.shape = chordShapeFromValues (values, count);
        tokens.push_back (token);
    }
    return tokens;
}

std::vector<ChordGenStep> sampleChordModel (const juce::File& file, int steps, int key, float temperature, juce::Random& random)
{
    std::vector<ChordGenStep> records;
    steps = std::clamp (steps, 1, 128);

    auto stream = openModel (file);
    ModelFileHeader header;
    if (stream == nullptr || ! readModelHeader (*stream, header, file.getFileName()))
        return records;

    std::vector<char> text;
    const auto length = sampleModelText (*stream, header, (std::uint32_t) steps * 18, text, temperature, random);
    const auto tokens = parseChordText (text.data(), length, steps);

    for (const auto& token : tokens)
    {
        ChordGenStep step;
        step.note = std::clamp (token.rootCode + key, 0, 127);
        step.shape = token.shape;
        step.accent = token.accent;
        step.slide = token.slide;
        step.mute = token.mute;
        step.degree = -2;
        if (! records.empty())
        {
            const auto& before = records.back();
            step.held = (step.mute == 0 && before.mute == 0 && before.note == step.note
                         && ostrel::sameShape (before.shape, step.shape)) ? 1 : 0;
        }
        records.push_back (step);
    }
    return records;
}

//==============================================================================
namespace
{
constexpr const char* melodicLetters[20] = { "A", "B", "C", "D", "E", "F", "G", "I", "J", "L",
                                             "M", "P", "R", "S", "T", "W", "K", "X", "Y", "Z" };
constexpr int pickableMelodicSlots = 16;
constexpr std::uint32_t maxMelodicSteps = 128;
constexpr std::uint32_t melodicCharsPerStep = 11;

bool usableModelFile (const juce::File& file)
{
    return file.existsAsFile() && file.getSize() > 0;
}
} // namespace

juce::File melodicModelFile (int slot)
{
    if (slot < 1 || slot > 20)
        return {};
    return ostrel::platform::resourcesFolder().getChildFile (juce::String (melodicLetters[slot - 1]) + ".bin");
}

juce::String melodicModelName (int slot)
{
    return slot >= 1 && slot <= 20 ? juce::String (melodicLetters[slot - 1]) : juce::String();
}

std::vector<MelodicModelStep> parseMelodicText (const char* text, size_t length, size_t maxSteps)
{
    std::vector<MelodicModelStep> steps;
    LineReader lines { text, length };
    const char* line = nullptr;
    size_t n = 0;

    while (steps.size() < maxSteps && lines.next (line, n))
    {
        if (n < 7 || line[1] != '!' || line[3] != '$' || line[5] != '#')
            continue;

        MelodicModelStep step;
        step.note = (int) (signed char) line[0] - 46;
        step.accent = line[2] == '1' ? 1 : 0;
        step.slide = line[4] == '1' ? 1 : 0;
        step.mute = line[6] == '1' ? 0 : 1;
        steps.push_back (step);
    }
    return steps;
}

bool sampleMelodicModel (int slot, std::uint32_t stepCount, std::vector<MelodicModelStep>& out, juce::String& name,
                         std::uint64_t seed, float temperature)
{
    if (slot == 0)
    {
        juce::Array<int> present;
        for (int s = 1; s <= pickableMelodicSlots; ++s)
            if (usableModelFile (melodicModelFile (s)))
                present.add (s);
        if (present.isEmpty())
            return false;

        juce::Random picker ((juce::int64) seed);
        auto& random = seed != 0 ? picker : threadRandom();
        slot = present[random.nextInt (present.size())];
    }

    const auto file = melodicModelFile (slot);
    const auto steps = std::min (stepCount, maxMelodicSteps);
    if (! usableModelFile (file) || steps == 0)
        return false;

    auto stream = openModel (file);
    ModelFileHeader header;
    if (stream == nullptr || ! readModelHeader (*stream, header, file.getFileName()))
        return false;

    std::vector<char> text;
    juce::Random seeded ((juce::int64) seed);
    auto& random = seed != 0 ? seeded : threadRandom();
    const auto length = sampleModelText (*stream, header, steps * melodicCharsPerStep, text, temperature, random);

    const auto records = parseMelodicText (text.data(), length, steps);
    if (records.empty())
        return false;

    out.insert (out.end(), records.begin(), records.end());
    name = melodicModelName (slot);
    return true;
}
} // namespace Service
