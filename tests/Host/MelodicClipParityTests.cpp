// The melodic clip that ostrel-headless exports against what the built plug-in sounds from the
// transport's start, over every pass the clip holds: generated lines of several factory styles
// and seeds, with trig conditions, micro timing and swing laid over some of them. The clip is
// read back by python3-mido. At 48 kHz and 120 bpm one clip tick (960 a quarter) is 25 samples
// and a sixteenth-note step 6000 samples.

#include "PlaybackFixture.h"
#include "MidoReader.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <tuple>

namespace ostrel::hosttests::melodicparity
{
constexpr std::int64_t samplesPerTick = 25;
constexpr std::int64_t samplesPerStep = 6000;

/** A note as both sides give it: channel, key, velocity, start and length in samples. */
struct SoundedNote
{
    int channel = 0, key = 0, velocity = 0;
    std::int64_t start = 0, length = 0;
};

std::ostream& operator<< (std::ostream& out, const SoundedNote& note)
{
    return out << "{ch " << note.channel << " key " << note.key << " vel " << note.velocity << " at " << note.start
               << " (step " << (double) note.start / samplesPerStep << ") for " << note.length << "}";
}

/** Pairs every note-on with the next note-off of its channel and key; a note still sounding at
    `end`, or past it, ends there, as the clip cuts its notes at its length. */
std::vector<SoundedNote> pairNotes (const std::vector<Note>& events, std::int64_t end)
{
    std::vector<SoundedNote> notes;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& on = events[i];
        if (! on.isOn() || on.sample >= end)
            continue;
        std::int64_t off = end;
        for (size_t j = i + 1; j < events.size(); ++j)
            if (events[j].isOff() && events[j].key == on.key && (events[j].status & 0x0f) == (on.status & 0x0f))
            {
                off = std::min (end, events[j].sample);
                break;
            }
        notes.push_back ({ (on.status & 0x0f) + 1, on.key, on.velocity, on.sample, off - on.sample });
    }
    std::stable_sort (notes.begin(), notes.end(), [] (const SoundedNote& a, const SoundedNote& b)
                      { return std::tie (a.start, a.key) < std::tie (b.start, b.key); });
    return notes;
}

/** The value of a "name=value" word of a line that python3-mido printed, -1 when there is none. */
int midoField (const std::string& line, const std::string& name)
{
    std::istringstream in (line);
    for (std::string word; in >> word;)
        if (word.rfind (name + "=", 0) == 0)
            return std::stoi (word.substr (name.size() + 1));
    return -1;
}

/** The clip's note messages at their samples, read from mido's lines. */
std::vector<Note> clipEvents (const std::vector<std::string>& lines)
{
    std::vector<Note> events;
    for (const auto& line : lines)
    {
        std::istringstream in (line);
        std::string tick, kind;
        if (! (in >> tick >> kind) || (kind != "note_on" && kind != "note_off"))
            continue;
        events.push_back ({ std::stoll (tick) * samplesPerTick, (kind == "note_on" ? 0x90 : 0x80) + midoField (line, "channel"),
                            midoField (line, "note"), midoField (line, "velocity") });
    }
    // In the file's order: at one tick the note-offs come first, so a note struck again at the
    // tick where it ends pairs with the later off.
    return events;
}

/** Sets (or adds) an attribute of melodic step `index` on the state's "pattern" side. */
void setStepAttribute (std::string& xml, int index, const std::string& name, const std::string& value)
{
    const auto melodic = xml.find ("<melodic");
    ASSERT_NE (melodic, std::string::npos);
    auto at = xml.find ("<pattern", melodic);
    ASSERT_NE (at, std::string::npos);
    for (int i = 0; i <= index; ++i)
    {
        at = xml.find ("<step", at + 1);
        ASSERT_NE (at, std::string::npos) << index;
    }
    const auto close = xml.find ('>', at);
    auto node = xml.substr (at, close - at);
    const auto key = " " + name + "=\"";
    if (const auto found = node.find (key); found != std::string::npos)
        node.replace (found + key.size(), node.find ('"', found + key.size()) - found - key.size(), value);
    else
        node.insert (5, key + value + "\"");
    xml.replace (at, close - at, node);
}

/** The "micro" of step 0 of a side ("pattern" or "antiPattern") of the state's melodic part. */
int firstStepMicro (const std::string& xml, const std::string& side)
{
    const auto at = xml.find ("<step", xml.find ("<" + side + " ", xml.find ("<melodic")));
    const auto node = xml.substr (at, xml.find ('>', at) - at);
    const auto found = node.find (" micro=\"");
    return found == std::string::npos ? 0 : std::stoi (node.substr (found + 8));
}

/** What is laid over a generated line: step attributes and parameter values. */
struct Overlay
{
    std::vector<std::tuple<int, std::string, std::string>> steps; // step, attribute, value
    Params params;
};

struct ParityCase
{
    const char* style;
    int seed;
    const char* what;
    Overlay overlay;
};

class MelodicClipParityTest : public PlaybackTest
{
protected:
    std::filesystem::path folder;

    void SetUp() override
    {
        PlaybackTest::SetUp();
        char pattern[] = "/tmp/ostrel-melodic-parity-XXXXXX";
        ASSERT_NE (mkdtemp (pattern), nullptr);
        folder = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
        PlaybackTest::TearDown();
    }

    /** The state text of a fresh state whose melodic line the style's grammar wrote. */
    std::string generated (const char* style, int seed)
    {
        const auto path = (folder / "generated.ostrel").string();
        const auto run = miditest::runProgram ({ OSTREL_HEADLESS_PATH, "generate", "melodic", "--style", style, "--source",
                                                 "grammar", "--seed", std::to_string (seed), "--out", path });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        std::ifstream in (path, std::ios::binary);
        const std::vector<std::uint8_t> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        return testhost::xmlOfStateBlock (bytes);
    }

    void writeState (const std::string& xml, const std::string& path)
    {
        const auto bytes = testhost::stateBlockOfXml (xml);
        std::ofstream out (path, std::ios::binary);
        out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
        ASSERT_TRUE (out.good());
    }

    /** The clip's lines as mido reads them. */
    std::vector<std::string> exportMelodic (const std::string& statePath)
    {
        const auto clipPath = (folder / "melodic.mid").string();
        std::filesystem::remove (clipPath);
        const auto run = miditest::runProgram (
            { OSTREL_HEADLESS_PATH, "export-clip", "melodic", "--in", statePath, "--clip", clipPath });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return miditest::readWithMido (clipPath);
    }

    void checkCase (const ParityCase& c)
    {
        auto xml = generated (c.style, c.seed);
        ASSERT_FALSE (xml.empty());
        for (const auto& [step, name, value] : c.overlay.steps)
            ASSERT_NO_FATAL_FAILURE (setStepAttribute (xml, step, name, value));
        for (const auto& [id, value] : c.overlay.params)
            ASSERT_NO_FATAL_FAILURE (setParam (xml, id, value));
        const auto statePath = (folder / "state.ostrel").string();
        ASSERT_NO_FATAL_FAILURE (writeState (xml, statePath));

        const auto lines = exportMelodic (statePath);
        ASSERT_GE (lines.size(), 5u);
        const auto endLine = lines.back();
        ASSERT_NE (endLine.find ("end_of_track"), std::string::npos) << endLine;
        const std::int64_t clipEnd = std::stoll (endLine) * samplesPerTick;
        ASSERT_GE (clipEnd, 16 * samplesPerStep);

        // The plug-in from the transport's start, over the clip's passes and a step more.
        ASSERT_TRUE (createAndInit());
        ASSERT_TRUE (loadXmlInto (host, xml));
        ASSERT_TRUE (host.activate (rate, 1, 4096));
        ASSERT_TRUE (host.startProcessing());
        auto played = pairNotes (play (0.0, clipEnd + samplesPerStep), clipEnd);
        host.teardown();
        auto clip = pairNotes (clipEvents (lines), clipEnd);
        ASSERT_FALSE (played.empty());

        // The plug-in goes on into the next cycle, whose first step its early micro timing (on
        // either side; step 0 is never swung) moves before the clip's end; the clip ends with its
        // own cycle. (No case here moves the last step later than that, so time tells them apart.)
        const int lead = std::min ({ 0, firstStepMicro (xml, "pattern"), firstStepMicro (xml, "antiPattern") });
        const std::int64_t nextCycleStart = clipEnd + lead * samplesPerStep / 384 - 1;
        const auto nextCycle = std::find_if (played.begin(), played.end(), [nextCycleStart] (const SoundedNote& n)
                                             { return n.start >= nextCycleStart; });
        const std::vector<SoundedNote> following (nextCycle, played.end());
        played.erase (nextCycle, played.end());

        // A glide: the plug-in holds the note 0.002 of a step into the next one on its channel,
        // enough for a synth to hear the legato; the clip holds it a tenth of a step into it, an
        // overlap that survives its tick grid, and a glide from the cycle's last step for that
        // step only, to the clip's end. Lengths compare with that difference taken out.
        constexpr std::int64_t glideDifference = samplesPerStep * 98 / 1000;
        auto expected = played;
        auto nextOnChannel = [&] (size_t i) -> std::optional<SoundedNote>
        {
            for (size_t j = i + 1; j < played.size(); ++j)
                if (played[j].channel == played[i].channel && played[j].start > played[i].start)
                    return played[j];
            for (const auto& n : following)
                if (n.channel == played[i].channel)
                    return n;
            return std::nullopt;
        };
        for (size_t i = 0; i < expected.size(); ++i)
            if (const auto next = nextOnChannel (i))
            {
                const auto overlap = played[i].start + played[i].length - next->start;
                if (overlap <= 0 || overlap > samplesPerTick)
                    continue;
                const bool intoNextCycle = next->start >= nextCycleStart;
                expected[i].length = std::min (intoNextCycle ? samplesPerStep : played[i].length + glideDifference,
                                               clipEnd - played[i].start);
            }

        std::ostringstream both;
        for (size_t i = 0; i < std::max (played.size(), clip.size()); ++i)
        {
            both << i << ": ";
            if (i < played.size())
                both << played[i];
            both << "  |  ";
            if (i < clip.size())
                both << clip[i];
            both << "\n";
        }
        ASSERT_EQ (clip.size(), played.size()) << both.str();
        for (size_t i = 0; i < played.size(); ++i)
        {
            EXPECT_EQ (clip[i].channel, played[i].channel) << clip[i] << " " << played[i];
            EXPECT_EQ (clip[i].key, played[i].key) << clip[i] << " " << played[i];
            EXPECT_EQ (clip[i].velocity, played[i].velocity) << clip[i] << " " << played[i];
            EXPECT_LE (std::abs (clip[i].start - played[i].start), samplesPerTick) << clip[i] << " " << played[i];
            EXPECT_LE (std::abs (clip[i].length - expected[i].length), samplesPerTick) << clip[i] << " " << played[i];
        }
    }
};

TEST_F (MelodicClipParityTest, TheClipHoldsEveryNoteThePlugInSoundsFromTheStart)
{
    // Trig conditions of every kind that a pass decides without fill or a queued variant switch;
    // micro timing from far early to far late, the first step early; the swing.
    const auto conditions = Overlay { { { 2, "prob", "50" }, { 4, "cnd", "7" }, { 5, "cnd", "8" }, { 6, "ratA", "2" },
                                        { 6, "ratB", "4" }, { 7, "cnd", "3" }, { 9, "prob", "30" }, { 10, "ratA", "1" },
                                        { 10, "ratB", "2" }, { 10, "ratNot", "1" }, { 12, "cnd", "4" } },
                                      {} };
    const auto micro = Overlay { { { 0, "micro", "-60" }, { 1, "micro", "40" }, { 15, "micro", "150" }, { 8, "micro", "-190" } },
                                 {} };
    const auto swing = Overlay { {}, { { "SWING", "66" }, { "SWING:GRID", "1" } } };
    // "1ST" on a first step that plays early, while the pass before still runs; a chance on a
    // last step that plays late; "PRE" after it, on the next pass's second step.
    const auto edges = Overlay { { { 0, "micro", "-60" }, { 0, "cnd", "7" }, { 15, "micro", "150" }, { 15, "slide", "0" },
                                   { 15, "prob", "50" }, { 14, "ratA", "2" }, { 14, "ratB", "3" }, { 1, "cnd", "3" } },
                                 { { "SWING", "60" }, { "SWING:GRID", "1" } } };
    const ParityCase cases[] = {
        { "acid-303", 3, "the first step carries on the last step's slide", {} },
        { "acid-303", 1, "plain", {} },
        { "deep-house-bass", 2, "plain", {} },
        { "lofi-lead", 4, "plain", {} },
        { "psy-roller", 3, "plain", {} },
        { "trance-lead", 6, "the first step a little early", {} },
        { "acid-303", 3, "conditions", conditions },
        { "trance-lead", 1, "conditions", conditions },
        { "acid-303", 7, "micro", micro },
        { "deep-house-bass", 5, "micro", micro },
        { "psy-roller", 9, "swing", swing },
        { "lofi-lead", 2, "swing", swing },
        { "acid-303", 3, "conditions on steps moved over a pass's edges", edges },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.style) + " seed " + std::to_string (c.seed) + ": " + c.what);
        checkCase (c);
    }
}
} // namespace ostrel::hosttests::melodicparity
