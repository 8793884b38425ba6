#pragma once

// A host test that loads a state text into the built plug-in and runs the host transport at
// 48 kHz and 120 bpm, collecting every MIDI event the plug-in sends at its absolute sample.

#include "HostFixture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

namespace ostrel::hosttests
{
using testhost::MemoryInputStream;
using testhost::MemoryOutputStream;
using testhost::unlimited;
using Bytes = std::vector<std::uint8_t>;

constexpr double rate = 48000.0;
constexpr std::uint32_t blockSize = 512;
constexpr std::uint32_t stateMagic = 0x21324356;

struct Note
{
    std::int64_t sample = 0;
    int status = 0;
    int key = 0;
    int velocity = 0;

    bool isOn() const { return (status & 0xf0) == 0x90 && velocity > 0; }
    bool isOff() const { return (status & 0xf0) == 0x80 || ((status & 0xf0) == 0x90 && velocity == 0); }
    bool operator== (const Note&) const = default;
};

inline std::ostream& operator<< (std::ostream& out, const Note& note)
{
    return out << "{" << note.sample << ", 0x" << std::hex << note.status << std::dec << ", " << note.key << ", "
               << note.velocity << "}";
}

/** One drum step: its properties as XML attributes ("" for a plain step). */
using StepText = std::string;

struct VoiceSpec
{
    int index = 0;
    int note = 36;
    std::string extra;              // further voice attributes
    std::map<int, StepText> steps;  // step index -> attributes
};

inline std::string rhythmXml (int steps, const std::vector<VoiceSpec>& voices)
{
    std::ostringstream xml;
    xml << "<rhythm steps=\"" << steps << "\" rhythmChannel=\"10\">";
    for (const auto& voice : voices)
    {
        xml << "<voice index=\"" << voice.index << "\" note=\"" << voice.note << "\" velLow=\"90\" velHigh=\"120\" "
            << voice.extra << "><pattern>";
        for (int step = 0; step < steps; ++step)
        {
            const auto found = voice.steps.find (step);
            xml << "<step " << (found != voice.steps.end() ? found->second : std::string()) << "/>";
        }
        xml << "</pattern></voice>";
    }
    xml << "</rhythm>";
    return xml.str();
}

/** A melodic part of silent steps: the global clock's played window (which the rhythm clock
    follows at the same speed) is the melodic pattern's length. */
inline std::string melodicXml (int steps)
{
    std::string side;
    for (int step = 0; step < steps; ++step)
        side += "<step mute=\"1\"/>";
    return "<melodic><pattern>" + side + "</pattern><antiPattern>" + side + "</antiPattern></melodic>";
}

inline const clap::PluginState& stateExtension (const testhost::TestHost& host)
{
    const auto* state = host.extension<clap::PluginState> (clap::extState);
    EXPECT_NE (state, nullptr);
    static const clap::PluginState none {};
    return state != nullptr ? *state : none;
}

/** The XML text of the instance's saved state. */
inline std::string savedXmlOf (const testhost::TestHost& host)
{
    MemoryOutputStream stream;
    EXPECT_TRUE (stateExtension (host).save (host.plugin(), stream.stream()));
    return testhost::xmlOfStateBlock (stream.bytes());
}

inline bool loadXmlInto (const testhost::TestHost& host, const std::string& xml)
{
    MemoryInputStream stream (testhost::stateBlockOfXml (xml));
    return stateExtension (host).load (host.plugin(), stream.stream());
}

/** Sets a parameter's stored value in the state text. */
inline void setParam (std::string& xml, const std::string& id, const std::string& value)
{
    const auto key = "id=\"" + id + "\"";
    const auto at = xml.find (key);
    ASSERT_NE (at, std::string::npos) << id;
    const auto open = xml.rfind ('<', at);
    const auto close = xml.find ('>', at);
    auto node = xml.substr (open, close - open);
    const auto valueAt = node.find ("value=\"");
    ASSERT_NE (valueAt, std::string::npos);
    const auto valueEnd = node.find ('"', valueAt + 7);
    node.replace (valueAt + 7, valueEnd - valueAt - 7, value);
    xml.replace (open, close - open, node);
}

/** Loads into a fresh instance a state that holds the given parts (the rhythm, and a melodic,
    chord or automation part that replaces the fresh state's) and parameter values. */
inline void loadStateWith (const testhost::TestHost& host, const std::string& rhythm,
                    const std::vector<std::pair<std::string, std::string>>& params = {},
                    const std::string& rootAttributes = {})
{
    auto xml = savedXmlOf (host);
    ASSERT_FALSE (xml.empty());
    ASSERT_EQ (xml.find ("<rhythm"), std::string::npos) << "a fresh state has no rhythm of its own";
    // The fresh state's own empty melodic part, and its variants where the test brings its
    // own, give way to the test's.
    auto removeChild = [&xml] (const std::string& type)
    {
        const auto begin = xml.find ("<" + type + " ") != std::string::npos ? xml.find ("<" + type + " ")
                                                                            : xml.find ("<" + type + ">");
        if (begin == std::string::npos)
            return;
        const auto close = "</" + type + ">";
        const auto end = xml.find (close, begin);
        ASSERT_NE (end, std::string::npos);
        xml.erase (begin, end + close.size() - begin);
    };
    removeChild ("melodic");
    if (rhythm.find ("<variants") != std::string::npos)
        removeChild ("variants");
    if (rhythm.find ("<chord") != std::string::npos)
        removeChild ("chord");
    if (rhythm.find ("<automations") != std::string::npos)
        removeChild ("automations");
    for (const auto& [id, value] : params)
        ASSERT_NO_FATAL_FAILURE (setParam (xml, id, value));
    if (! rootAttributes.empty())
        xml.insert (xml.find ("<Ostrel") + 7, " " + rootAttributes);
    const auto end = xml.rfind ("</Ostrel>");
    ASSERT_NE (end, std::string::npos);
    // A test that brings its own melodic part puts it in place of the silent one.
    xml.insert (end, (rhythm.find ("<melodic") != std::string::npos ? std::string() : melodicXml (16)) + rhythm);
    ASSERT_TRUE (loadXmlInto (host, xml));
}

using Params = std::vector<std::pair<std::string, std::string>>;

/** Lanes that play their steps as written, 50 % notes at velocity 80 of "baseAccent" 100. */
inline Params writtenLanes()
{
    Params params { { "NOTE:LENGTH", "50" }, { "NOTE:VELOCITY", "80" }, { "CHORD:LENGTH", "50" },
                    { "CHORD:VELOCITY", "80" }, { "CHORD:SPEED", "7" }, { "CHORD:CHANNEL", "3" } };
    for (const char* lane : { "MUTE", "DEVICE", "ACCENT", "SLIDE", "RATCHET", "LENGTH", "OCTAVE", "PATTERN", "KEY",
                              "VELOCITY", "ENTROPY", "AUTOMAT1", "AUTOMAT2", "AUTOMAT3", "AUTOMAT4" })
    {
        params.push_back ({ std::string (lane) + ":THRESHOLD", "0" });
        params.push_back ({ std::string (lane) + ":PULSES", "0" });
    }
    for (const char* lane : { "BRIGHT", "ADD7", "DROP5", "INVERT", "OCTAVE", "RETRIG" })
    {
        params.push_back ({ std::string ("CHORD:") + lane + ":THRESHOLD", "0" });
        params.push_back ({ std::string ("CHORD:") + lane + ":PULSES", "0" });
    }
    return params;
}

class PlaybackTest : public HostTest
{
protected:
    std::string savedXml() { return savedXmlOf (host); }

    /** Starts an instance whose state holds the given rhythm and parameter values. */
    void startWith (const std::string& rhythm, const std::vector<std::pair<std::string, std::string>>& params = {},
                    const std::string& rootAttributes = {})
    {
        ASSERT_TRUE (createAndInit());
        ASSERT_NO_FATAL_FAILURE (loadStateWith (host, rhythm, params, rootAttributes));
        // No wait for the plug-in's timer: a state restored on the main thread is what playback
        // reads from the next block on (PlaybackTest.ALoadedStatePlaysFromTheFirstBlock).
        ASSERT_TRUE (host.activate (rate, 1, 4096));
        ASSERT_TRUE (host.startProcessing());
    }

    /** Runs the transport from a position for a number of samples and collects what came out. */
    std::vector<Note> play (double startBeats, std::int64_t samples, std::uint32_t frames = blockSize)
    {
        testhost::TransportSpec spec;
        spec.tempo = 120.0;
        spec.beats = startBeats;
        spec.barStartBeats = std::floor (startBeats / 4.0) * 4.0;
        auto transport = testhost::makeTransport (spec);

        std::vector<Note> notes;
        std::int64_t done = 0;
        while (done < samples)
        {
            const auto count = (std::uint32_t) std::min<std::int64_t> (frames, samples - done);
            EXPECT_TRUE (process (count, &transport));
            const auto& output = host.output();
            for (std::uint32_t i = 0; i < output.size(); ++i)
                if (const auto* midi = output.getAs<clap::EventMidi> (i, clap::eventMidi))
                    notes.push_back ({ done + midi->header.time, midi->data[0], midi->data[1], midi->data[2] });
            done += count;
        }
        return notes;
    }

    static std::vector<Note> onsOf (const std::vector<Note>& notes)
    {
        std::vector<Note> ons;
        std::copy_if (notes.begin(), notes.end(), std::back_inserter (ons), [] (const Note& n) { return n.isOn(); });
        return ons;
    }
};

} // namespace ostrel::hosttests
