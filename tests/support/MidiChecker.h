#pragma once

// A checker of the MIDI an engine sends block by block, as a host would take it.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace midichecker
{
/** Follows every MIDI message the engine sends and notes each one a host could not take: a
    status byte missing, a data byte of 128 or more, a message of the wrong length, an event
    outside its block, a note started on a key that already sounds or ended on one that does
    not. */
class MidiChecker
{
public:
    void check (const juce::MidiBuffer& midi, int numSamples, std::int64_t blockStart)
    {
        for (const auto metadata : midi)
        {
            const auto* data = metadata.data;
            const int size = metadata.numBytes;
            const auto where = [&] { return "at sample " + std::to_string (blockStart + metadata.samplePosition); };

            if (metadata.samplePosition < 0 || metadata.samplePosition >= std::max (numSamples, 1))
                problem ("event " + std::to_string (metadata.samplePosition) + " outside a block of "
                         + std::to_string (numSamples) + " " + where());

            if (size < 1 || data == nullptr)
            {
                problem ("empty message " + where());
                continue;
            }

            const int status = data[0];
            if (status < 0x80)
            {
                problem ("no status byte " + where());
                continue;
            }

            if (status >= 0xf0)
            {
                ++systemMessages;
                continue;
            }

            const int kind = status & 0xf0;
            const int expectedSize = (kind == 0xc0 || kind == 0xd0) ? 2 : 3;
            if (size != expectedSize)
                problem ("message of " + std::to_string (size) + " bytes for status " + std::to_string (status) + " "
                         + where());
            for (int i = 1; i < size; ++i)
                if (data[i] >= 0x80)
                    problem ("data byte " + std::to_string (data[i]) + " " + where());
            if (size < 3)
                continue;

            const int channel = status & 0x0f;
            const int key = data[1] & 0x7f;
            auto& sounding = held[(size_t) channel][(size_t) key];

            if (kind == 0x90 && data[2] > 0)
            {
                ++noteOns;
                if (sounding)
                    problem ("note-on of a sounding key " + std::to_string (key) + " on channel "
                             + std::to_string (channel + 1) + " " + where());
                sounding = true;
            }
            else if (kind == 0x80 || kind == 0x90)
            {
                ++noteOffs;
                if (! sounding)
                    problem ("note-off of a silent key " + std::to_string (key) + " on channel "
                             + std::to_string (channel + 1) + " " + where());
                sounding = false;
            }
        }
    }

    /** Keys that were started and never ended. */
    int soundingKeys() const
    {
        int count = 0;
        for (const auto& channel : held)
            for (const bool key : channel)
                count += key ? 1 : 0;
        return count;
    }

    long noteOns = 0, noteOffs = 0, systemMessages = 0;
    long problemCount = 0;
    std::vector<std::string> firstProblems;

private:
    void problem (const std::string& text)
    {
        if (problemCount++ < 10)
            firstProblems.push_back (text);
    }

    std::array<std::array<bool, 128>, 16> held {};
};

inline std::string describe (const MidiChecker& checker)
{
    std::ostringstream out;
    out << checker.problemCount << " problems";
    for (const auto& text : checker.firstProblems)
        out << "\n  " << text;
    return out.str();
}
} // namespace midichecker
