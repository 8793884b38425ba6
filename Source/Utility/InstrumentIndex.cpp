#include "Utility/InstrumentIndex.h"

#include "Service/State/InstrumentCodes.h"

#include <array>

namespace Utility
{
namespace
{
struct CodeNote
{
    const char* code;
    int note;
};

// "AC" is the accent lane's code: it plays no note.
constexpr std::array<CodeNote, 26> codeNotes { {
    { "BD", 36 }, { "EK", 60 }, { "SD", 38 }, { "RS", 37 }, { "CP", 39 }, { "LC", 64 }, { "MC", 63 },
    { "HC", 62 }, { "MONO", 36 }, { "LT", 41 }, { "MT", 45 }, { "HT", 48 }, { "CH", 42 }, { "OH", 46 },
    { "CY", 49 }, { "CL", 75 }, { "MA", 70 }, { "POLY", 48 }, { "CB", 56 }, { "CR", 49 }, { "RD", 51 },
    { "AUX1", 67 }, { "AUX2", 68 }, { "AUX3", 69 }, { "AUX4", 71 }, { "AC", -1 },
} };
} // namespace

int instrumentIndex (const juce::String& code) noexcept
{
    if (code.isEmpty())
        return -1;
    for (const auto& entry : codeNotes)
        if (code == entry.code)
            return entry.note;
    return 38;
}

std::array<int, 21> defaultVoiceNotes()
{
    static_assert (RhythmTree::voiceCount == 21);
    std::array<int, 21> notes {};
    for (size_t v = 0; v < notes.size(); ++v)
    {
        const char* code = RhythmTree::defaultInstrumentCodes[v];
        notes[v] = instrumentIndex (code != nullptr ? juce::String (code) : juce::String());
    }
    return notes;
}
} // namespace Utility
