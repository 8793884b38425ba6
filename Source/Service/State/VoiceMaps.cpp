#include "Service/State/VoiceMaps.h"

#include "Service/State/InstrumentCodes.h"
#include "Utility/InstrumentIndex.h"

namespace VoiceMaps
{
namespace
{
struct CodeNotes
{
    const char* code;
    std::array<int, noteMapCount> notes;
};

// Map 0 numbers the codes chromatically from 36; map 1 is the General MIDI drum layout; maps 2
// and 3 differ from it in the toms and the cymbal.
constexpr std::array<CodeNotes, 19> noteMaps { {
    { "BD", { 36, 36, 36, 36 } }, { "SD", { 37, 38, 38, 38 } }, { "CH", { 38, 42, 42, 42 } },
    { "OH", { 39, 46, 46, 46 } }, { "CP", { 40, 39, 39, 39 } }, { "RS", { 41, 37, 37, 37 } },
    { "LT", { 42, 41, 43, 41 } }, { "MT", { 43, 45, 47, 45 } }, { "HT", { 44, 48, 50, 48 } },
    { "CY", { 45, 49, 49, 51 } }, { "CB", { 46, 56, 56, 56 } }, { "CL", { 47, 75, 75, 75 } },
    { "MA", { 48, 70, 70, 70 } }, { "LC", { 49, 64, 64, 64 } }, { "MC", { 50, 63, 63, 63 } },
    { "HC", { 51, 62, 62, 62 } }, { "EK", { 52, 60, 60, 60 } }, { "CR", { 53, 49, 49, 49 } },
    { "RD", { 54, 51, 51, 51 } },
} };

constexpr std::array<const char*, RhythmTree::voiceCount> rytmLabels {
    "", "", "", "", "BT", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""
};
constexpr RhythmTree::NoteTable rytmNotes { 36, 38, 37, 39, 41, 43, 45, 47, 42, 46, 49, 51,
                                            -1, -1, -1, -1, -1, -1, -1, -1, -1 };
} // namespace

const std::array<DrumMap, drumMapCount>& drumMaps()
{
    static const std::array<DrumMap, drumMapCount> maps { {
        { "General MIDI", RhythmTree::defaultInstrumentCodes, 1, nullptr, nullptr, -1 },
        { "Chromatic", RhythmTree::defaultInstrumentCodes, 0, nullptr, nullptr, -1 },
        { "TR-808",
          { "BD", "SD", "LT", "MT", "HT", "RS", "CP", "CB", "CY", "OH", "CH", "LC", "MC", "HC", "CL", "MA", "EK",
            nullptr, nullptr, nullptr, nullptr },
          1, nullptr, nullptr, -1 },
        { "TR-909",
          { "BD", "SD", "LT", "MT", "HT", "RS", "CP", "CH", "OH", "CR", "RD", "CB", "CY", "CL", "MA", "LC", "MC",
            nullptr, nullptr, nullptr, nullptr },
          1, nullptr, nullptr, -1 },
        { "TR-606",
          { "BD", "SD", "LT", "HT", "CY", "OH", "CH", "EK", "RS", "CP", "MT", "CB", "CL", "MA", "LC", "MC", "HC",
            nullptr, nullptr, nullptr, nullptr },
          1, nullptr, nullptr, -1 },
        { "Analog Rytm",
          { "BD", "SD", "RS", "CP", "BD", "LT", "MT", "HT", "CH", "OH", "CY", "CB", "EK", "LC", "MC", "CL", "MA",
            "HC", nullptr, nullptr, nullptr },
          1, &rytmLabels, &rytmNotes, 12 },
    } };
    return maps;
}

int drumMapIndex (const juce::String& name)
{
    const auto& maps = drumMaps();
    for (size_t i = 0; i < maps.size(); ++i)
        if (name == maps[i].name)
            return (int) i;
    return -1;
}

int noteMapNote (int noteMap, const juce::String& code)
{
    const auto k = (size_t) juce::jlimit (0, noteMapCount - 1, noteMap);
    for (const auto& row : noteMaps)
        if (code == row.code)
            return row.notes[k];
    return -1;
}

int noteMapNote (int noteMap, const char* code)
{
    return code != nullptr ? noteMapNote (noteMap, juce::String (code)) : -1;
}

int instrumentDefaultNote (const juce::String& code)
{
    return Utility::instrumentIndex (code);
}

int voiceNoteFor (int noteMap, const juce::String& code)
{
    const int mapped = noteMapNote (noteMap, code);
    return mapped >= 0 ? mapped : instrumentDefaultNote (code);
}

int fixedMapNote (const juce::ValueTree& rhythm, int noteMap, int voice, const juce::String& code)
{
    if (voice < 0 || voice > RhythmTree::maxVoiceIndex || ! rhythm.isValid() || code.isEmpty() || noteMap != 1)
        return -1;

    const auto& map = drumMaps()[(size_t) fixedNoteMap];
    const int fixed = (*map.fixedNotes)[(size_t) voice];
    if (fixed < 0 || code != codeText (map.codes[(size_t) voice]))
        return -1;

    // Only a tree laid out exactly as this map has its fixed notes.
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        const auto voiceTree = RhythmTree::findVoice (rhythm, v);
        if (! voiceTree.isValid() || voiceTree[RhythmTree::ids::instrument].toString() != codeText (map.codes[(size_t) v]))
            return -1;
    }
    return fixed;
}
} // namespace VoiceMaps
