// Notes the host sends in the held-key ranges, heard in what the built plug-in plays: keys 12..23
// pick the root key, keys 24..83 the transposition (in the input mode "Transpose") and, with the
// scale "Custom / External Chords", the scale. At 48 kHz and 120 bpm a sixteenth-note step is 6000
// samples and the 16-step melodic pattern one pass of 96000.
//
// A melodic step written as key k (pattern root key 0) in octave 1 sounds
// a + 12 + 24 + transposition, where a is k re-keyed and put through the scale.
//
// The input mode is a device setting that every instance reads from the user's settings file;
// each test here writes that file before its instance starts and puts back what was there after
// the instance is gone, so the other host tests of the same process read what they always did.

#include "PlaybackFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace ostrel::hosttests
{
namespace
{
constexpr std::int64_t passSamples = 96000;
constexpr int melodicOn = 0x90; // channel 1: melodic device A

std::filesystem::path userSettingsFile()
{
    const char* config = std::getenv ("XDG_CONFIG_HOME");
    std::filesystem::path home = config != nullptr && config[0] == '/'
                                     ? std::filesystem::path (config)
                                     : std::filesystem::path (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "/tmp") / ".config";
    return home / "Lumtak" / "Ostrel" / "Ostrel.settings.xml";
}

std::optional<std::string> readWhole (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    if (! in)
        return std::nullopt;
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

/** 16 melodic steps, rests except the given (step -> key, octave 1), on pattern root key 0. */
std::string melodicKeys (const std::map<int, int>& keys)
{
    std::string side;
    for (int step = 0; step < 16; ++step)
    {
        const auto found = keys.find (step);
        side += found != keys.end() ? "<step key=\"" + std::to_string (found->second) + "\" octave=\"1\"/>"
                                    : std::string ("<step mute=\"1\"/>");
    }
    return "<melodic><pattern rootKey=\"0\">" + side + "</pattern><antiPattern rootKey=\"0\">" + side
         + "</antiPattern></melodic>";
}

class InputNotePlaybackTest : public PlaybackTest
{
protected:
    ~InputNotePlaybackTest() override
    {
        // The instance is gone by now (TearDown), and with it its last save of the file.
        std::error_code ignored;
        if (original.has_value())
        {
            std::ofstream out (file, std::ios::binary | std::ios::trunc);
            out << *original;
        }
        else if (wroteFile)
        {
            std::filesystem::remove (file, ignored);
        }
    }

    /** The settings file this test's instance starts from: only the input mode. */
    void useInputMode (int mode)
    {
        file = userSettingsFile();
        if (! wroteFile)
            original = readWhole (file);
        std::filesystem::create_directories (file.parent_path());
        std::ofstream out (file, std::ios::binary | std::ios::trunc);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"settings/input/mode\" val=\""
            << mode << "\"/>\n</PROPERTIES>\n";
        wroteFile = true;
        ASSERT_TRUE (out.good()) << file;
    }

    void start (const std::string& melodic, Params params)
    {
        auto all = writtenLanes();
        all.insert (all.end(), params.begin(), params.end());
        ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, {}) + melodic, all,
                                            "baseAccent=\"100\" outputMode=\"0\" channelA=\"1\" channelB=\"2\""));
    }

    /** Plays from an absolute sample; the melodic note-ons as (sample, key). */
    std::vector<std::pair<std::int64_t, int>> playFrom (std::int64_t start, std::int64_t samples)
    {
        std::vector<std::pair<std::int64_t, int>> ons;
        for (const auto& n : play ((double) start / 24000.0, samples))
            if (n.isOn() && n.status == melodicOn)
                ons.emplace_back (start + n.sample, n.key);
        return ons;
    }

    void sendKeys (const std::vector<int>& keys, bool down)
    {
        for (int key : keys)
            host.input().push (testhost::noteEvent (down ? clap::eventNoteOn : clap::eventNoteOff, 0, (std::int16_t) key,
                                                    0, down ? 0.8 : 0.0));
    }

    /** The value the host sees for the parameter of that name. */
    double hostValue (const std::string& name)
    {
        for (const auto& info : paramInfos())
            if (name == info.name)
            {
                double value = 0.0;
                EXPECT_TRUE (params().getValue (host.plugin(), info.id, &value));
                return value;
            }
        ADD_FAILURE() << "no parameter " << name;
        return 0.0;
    }

    /** Halfway through a pass the host strikes the keys for one block and lets go; then the main
        loop runs until the named parameter has moved (when it is expected to) and the engine has
        published, and the rest of the pass plays. */
    void tapKeysMidPass (std::int64_t passStart, const std::vector<int>& keys, const std::string& parameter, bool moves)
    {
        playFrom (passStart, passSamples / 2);
        const double before = hostValue (parameter);
        sendKeys (keys, true);
        playFrom (passStart + passSamples / 2, blockSize);
        sendKeys (keys, false);
        playFrom (passStart + passSamples / 2 + blockSize, blockSize);
        if (moves)
            EXPECT_TRUE (host.runMainLoopUntil ([&] { return hostValue (parameter) != before; })) << parameter;
        host.runMainLoop (std::chrono::milliseconds (300));
        const auto done = passSamples / 2 + 2 * blockSize;
        playFrom (passStart + done, passSamples - done);
    }

    std::filesystem::path file;
    std::optional<std::string> original;
    bool wroteFile = false;
};
} // namespace

TEST_F (InputNotePlaybackTest, KeysTwelveToTwentyThreePickTheRootKeyForTheNextPass)
{
    ASSERT_NO_FATAL_FAILURE (useInputMode (0));
    ASSERT_NO_FATAL_FAILURE (start (melodicKeys ({ { 0, 0 } }), {}));
    // The root key "C" (the default) leaves key 0 in place: 0 + 12 + 24.
    EXPECT_EQ (playFrom (0, passSamples), (std::vector<std::pair<std::int64_t, int>> { { 0, 36 } }));

    // Key k selects the choice 23 - k, counted from "B" down; key 0 written in C moves to the
    // chosen key's pitch class.
    const struct { int key, sounds; } cases[] { { 14, 38 }, { 17, 41 }, { 23, 47 }, { 12, 36 } };
    std::int64_t pass = 0;
    for (const auto& c : cases)
    {
        ASSERT_NO_FATAL_FAILURE (tapKeysMidPass (pass * passSamples, { c.key }, "Note Root Key", true));
        ++pass;
        EXPECT_EQ (playFrom (pass * passSamples, passSamples),
                   (std::vector<std::pair<std::int64_t, int>> { { pass * passSamples, c.sounds } }))
            << "after key " << c.key;
    }
}

TEST_F (InputNotePlaybackTest, KeysTwentyFourToEightyThreeTransposeInTransposeMode)
{
    ASSERT_NO_FATAL_FAILURE (useInputMode (1));
    ASSERT_NO_FATAL_FAILURE (start (melodicKeys ({ { 0, 0 } }), {}));
    EXPECT_EQ (playFrom (0, passSamples), (std::vector<std::pair<std::int64_t, int>> { { 0, 36 } }));

    // Key k transposes by k - 48; a chord of two keys leaves the transposition as it was.
    const struct { std::vector<int> keys; int sounds; } cases[] {
        { { 60 }, 48 }, { { 50 }, 38 }, { { 36 }, 24 }, { { 60, 64 }, 24 }, { { 48 }, 36 },
    };
    std::int64_t pass = 0;
    for (const auto& c : cases)
    {
        ASSERT_NO_FATAL_FAILURE (tapKeysMidPass (pass * passSamples, c.keys, "Note Transpose", c.keys.size() == 1));
        ++pass;
        EXPECT_EQ (playFrom (pass * passSamples, passSamples),
                   (std::vector<std::pair<std::int64_t, int>> { { pass * passSamples, c.sounds } }))
            << "after key " << c.keys.front() << (c.keys.size() > 1 ? " and more" : "");
    }
}

TEST_F (InputNotePlaybackTest, TransposeKeysDoNothingInIgnoreMode)
{
    ASSERT_NO_FATAL_FAILURE (useInputMode (0));
    ASSERT_NO_FATAL_FAILURE (start (melodicKeys ({ { 0, 0 } }), {}));
    ASSERT_NO_FATAL_FAILURE (tapKeysMidPass (0, { 60 }, "Note Transpose", false));
    EXPECT_EQ (playFrom (passSamples, passSamples),
               (std::vector<std::pair<std::int64_t, int>> { { passSamples, 36 } }));
}

TEST_F (InputNotePlaybackTest, AHeldChordIsTheScaleWhileItIsHeld)
{
    ASSERT_NO_FATAL_FAILURE (useInputMode (0));
    // C#, F and A on steps 0, 4 and 8, under the scale "Custom / External Chords" (index 37).
    ASSERT_NO_FATAL_FAILURE (start (melodicKeys ({ { 0, 1 }, { 4, 5 }, { 8, 9 } }), { { "SCALE:MODE", "37" } }));
    const auto at = [] (std::int64_t pass, int d, int f, int a)
    {
        const auto base = pass * passSamples;
        return std::vector<std::pair<std::int64_t, int>> { { base, d }, { base + 24000, f }, { base + 48000, a } };
    };
    // The stored user scale is the identity: 1, 5 and 9 stay.
    EXPECT_EQ (playFrom (0, passSamples), at (0, 37, 41, 45));

    // C, E and G held from the middle of pass 1 to the middle of pass 2: every pitch class goes
    // to the nearest of them (C# to C, F to E, A to G) for as long as they are held.
    playFrom (passSamples, passSamples * 3 / 4);
    sendKeys ({ 48, 52, 55 }, true);
    playFrom (passSamples * 7 / 4, passSamples / 4);
    EXPECT_EQ (playFrom (2 * passSamples, passSamples * 3 / 4), at (2, 36, 40, 43));
    sendKeys ({ 48, 52, 55 }, false);
    playFrom (passSamples * 11 / 4, passSamples / 4);

    // Let go: the stored scale again.
    EXPECT_EQ (playFrom (3 * passSamples, passSamples), at (3, 37, 41, 45));
}
} // namespace ostrel::hosttests
