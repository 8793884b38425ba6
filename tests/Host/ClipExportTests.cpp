// A rhythm pattern played by the built plug-in and the clip that ostrel-headless exports for the
// same state, read back by python3-mido: the clip holds what the plug-in played, event for event.
// At 48 kHz and 120 bpm a quarter note is 24000 samples and 960 clip ticks, so one tick is 25
// samples and a sixteenth-note step 6000 samples or 240 ticks.

#include "PlaybackFixture.h"
#include "MidoReader.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace ostrel::hosttests
{
namespace
{
constexpr std::int64_t samplesPerTick = 25;
/** The lanes of a fresh state repeat every 4 passes, so the natural clip is 4 loops of 16 steps. */
constexpr std::int64_t clipSamples = 4 * 16 * 6000;

/** The words of a line that python3-mido printed. */
std::vector<std::string> midoWords (const std::string& line)
{
    std::istringstream in (line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back (word);
    return words;
}

/** The value of a "name=value" word, -1 when there is none. */
int midoField (const std::vector<std::string>& words, const std::string& name)
{
    for (const auto& word : words)
        if (word.rfind (name + "=", 0) == 0)
            return std::stoi (word.substr (name.size() + 1));
    return -1;
}

/** "240 note_on channel=9 note=36 velocity=90 time=0" as a Note at its sample. */
std::optional<Note> noteFromMido (const std::string& line)
{
    const auto words = midoWords (line);
    if (words.size() < 5 || (words[1] != "note_on" && words[1] != "note_off"))
        return std::nullopt;
    const int base = words[1] == "note_on" ? 0x90 : 0x80;
    return Note { std::stoll (words[0]) * samplesPerTick, base + midoField (words, "channel"), midoField (words, "note"),
                  midoField (words, "velocity") };
}

/** "240 control_change channel=0 control=74 value=12 time=0" as a Note (status 0xb0 + channel,
    key = controller, velocity = value) at its sample. */
std::optional<Note> controllerFromMido (const std::string& line)
{
    const auto words = midoWords (line);
    if (words.size() < 5 || words[1] != "control_change")
        return std::nullopt;
    return Note { std::stoll (words[0]) * samplesPerTick, 0xb0 + midoField (words, "channel"), midoField (words, "control"),
                  midoField (words, "value") };
}

std::string joined (const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

/** A 16-step chord part: the written steps, `others` on every other step. */
std::string chordXml (const std::map<int, std::string>& written, const std::string& others)
{
    std::string pattern;
    for (int step = 0; step < 16; ++step)
    {
        const auto found = written.find (step);
        pattern += found != written.end() ? "<step " + found->second + "/>" : others;
    }
    return "<chord><pattern rootKey=\"0\" steps=\"16\">" + pattern + "</pattern></chord>";
}

/** The clip's note events against the plug-in's, in time order: on or off, channel, key, the
    velocity of a note-on and the sample within a tolerance. */
void expectSameNoteEvents (std::vector<Note> clipNotes, std::vector<Note> playedNotes, std::int64_t tolerance,
                           const std::vector<std::string>& lines)
{
    auto order = [] (const Note& a, const Note& b)
    { return std::tuple (a.sample, a.key, a.isOn()) < std::tuple (b.sample, b.key, b.isOn()); };
    std::stable_sort (clipNotes.begin(), clipNotes.end(), order);
    std::stable_sort (playedNotes.begin(), playedNotes.end(), order);
    ASSERT_EQ (clipNotes.size(), playedNotes.size()) << joined (lines);
    for (size_t i = 0; i < clipNotes.size(); ++i)
    {
        EXPECT_EQ (clipNotes[i].isOn(), playedNotes[i].isOn()) << clipNotes[i] << " " << playedNotes[i];
        EXPECT_EQ (clipNotes[i].status & 0x0f, playedNotes[i].status & 0x0f) << clipNotes[i] << " " << playedNotes[i];
        EXPECT_EQ (clipNotes[i].key, playedNotes[i].key) << clipNotes[i] << " " << playedNotes[i];
        if (clipNotes[i].isOn())
            EXPECT_EQ (clipNotes[i].velocity, playedNotes[i].velocity) << clipNotes[i] << " " << playedNotes[i];
        EXPECT_LE (std::abs (clipNotes[i].sample - playedNotes[i].sample), tolerance) << clipNotes[i] << " " << playedNotes[i];
    }
}

class ClipExportHostTest : public PlaybackTest
{
protected:
    std::filesystem::path folder;
    std::string stateFile, clipFile;

    void SetUp() override
    {
        PlaybackTest::SetUp();
        char pattern[] = "/tmp/ostrel-clip-export-XXXXXX";
        ASSERT_NE (mkdtemp (pattern), nullptr);
        folder = pattern;
        stateFile = (folder / "state.ostrel").string();
        clipFile = (folder / "clip.mid").string();
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
        PlaybackTest::TearDown();
    }

    /** Saves the instance's state block as a host would, for the headless driver. */
    void saveStateFile()
    {
        MemoryOutputStream stream;
        ASSERT_TRUE (stateExtension (host).save (host.plugin(), stream.stream()));
        const auto& bytes = stream.bytes();
        auto* file = std::fopen (stateFile.c_str(), "wb");
        ASSERT_NE (file, nullptr);
        EXPECT_EQ (std::fwrite (bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose (file);
    }

    /** Starts the state, plays it for the natural clip's length and two steps more, saves it,
        ends the instance and exports `part`: what played, the clip's lines and the clip's end. */
    void playThenExport (const std::string& xml, const Params& params, const std::string& part,
                         std::vector<Note>& played, std::vector<std::string>& lines, std::int64_t& clipEnd)
    {
        ASSERT_NO_FATAL_FAILURE (startWith (xml, params, "baseAccent=\"100\" outputMode=\"0\" channelA=\"1\" channelB=\"2\""));
        played = play (0.0, clipSamples + 12000);
        ASSERT_NO_FATAL_FAILURE (saveStateFile());
        host.teardown();

        lines = exportClip ({ part });
        ASSERT_GE (lines.size(), 5u) << joined (lines);
        const auto endLine = lines.back();
        ASSERT_NE (endLine.find ("end_of_track"), std::string::npos) << endLine;
        clipEnd = std::stoll (endLine) * samplesPerTick;
    }

    std::vector<std::string> exportClip (const std::vector<std::string>& partArguments)
    {
        std::vector<std::string> command { OSTREL_HEADLESS_PATH, "export-clip" };
        command.insert (command.end(), partArguments.begin(), partArguments.end());
        command.insert (command.end(), { "--in", stateFile, "--clip", clipFile });
        const auto run = miditest::runProgram (command);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return miditest::readWithMido (clipFile);
    }
};
} // namespace

TEST_F (ClipExportHostTest, TheRhythmClipHoldsWhatThePlugInPlays)
{
    // Velocities low and high (accent), a second hit, a step chord, micro timing, the part's
    // swing (66 on grid 1: odd steps 0.32 steps late), a voice's own swing and nudge, a voice's
    // own channel, step velocity and length.
    const auto rhythm = rhythmXml (
        16, { { 0, 36, "", { { 0, "trig=\"1\"" }, { 4, "trig=\"1\" accent=\"1\"" }, { 8, "trig=\"1\" iv=\"4,7\"" },
                             { 12, "trig=\"1\" micro=\"96\"" } } },
              { 1, 38, "voiceNudge=\"10\"", { { 1, "trig=\"1\"" }, { 3, "trig=\"1\"" }, { 6, "trig=\"1\" ratchet=\"1\"" } } },
              { 2, 42, "voiceSwing=\"75\" voiceChannel=\"11\"",
                { { 1, "trig=\"1\" vel=\"70\" len=\"25\"" }, { 2, "trig=\"1\"" }, { 9, "trig=\"1\"" } } } });
    ASSERT_NO_FATAL_FAILURE (startWith (rhythm, { { "RHYTHM:SWING", "66" }, { "RHYTHM:SWING:GRID", "1" } }));
    const auto played = play (0.0, clipSamples + 12000);
    ASSERT_NO_FATAL_FAILURE (saveStateFile());

    const auto lines = exportClip ({ "rhythm" });
    ASSERT_GE (lines.size(), 5u) << joined (lines);
    EXPECT_EQ (lines[0], "file 0 960 1");
    EXPECT_EQ (lines[1], "track 0 Rhythm");
    EXPECT_NE (lines[2].find ("'set_tempo'"), std::string::npos) << lines[2];
    EXPECT_NE (lines[3].find ("numerator=4, denominator=4"), std::string::npos) << lines[3];
    EXPECT_EQ (lines.back(), std::to_string (clipSamples / samplesPerTick) + " MetaMessage('end_of_track', time=0)");

    std::vector<Note> clipOns, clipOffs;
    for (const auto& line : lines)
        if (const auto note = noteFromMido (line))
            (note->isOn() ? clipOns : clipOffs).push_back (*note);

    // Every note the plug-in sent within the clip's length, in its order. The clip places events
    // on ticks of 25 samples; an event between two ticks (the part's swing moves a step by 0.32
    // x 240 = 76.8 ticks) lies within half a tick of the sample the plug-in chose. A note struck
    // again ends one sample before its new strike, where the clip ends it at the strike itself.
    std::vector<Note> playedOns, playedOffs;
    for (const auto& note : played)
    {
        if (note.isOn() && note.sample < clipSamples)
            playedOns.push_back (note);
        else if (note.isOff() && note.sample < clipSamples)
            playedOffs.push_back (note);
    }
    ASSERT_FALSE (playedOns.empty());

    auto sameEvents = [] (std::vector<Note> clip, std::vector<Note> playedNotes, std::int64_t tolerance)
    {
        auto bySample = [] (const Note& a, const Note& b)
        { return std::tie (a.sample, a.status, a.key) < std::tie (b.sample, b.status, b.key); };
        std::stable_sort (clip.begin(), clip.end(), bySample);
        std::stable_sort (playedNotes.begin(), playedNotes.end(), bySample);
        ASSERT_EQ (clip.size(), playedNotes.size());
        for (size_t i = 0; i < clip.size(); ++i)
        {
            EXPECT_EQ (clip[i].status, playedNotes[i].status) << clip[i] << " " << playedNotes[i];
            EXPECT_EQ (clip[i].key, playedNotes[i].key) << clip[i] << " " << playedNotes[i];
            EXPECT_EQ (clip[i].velocity, playedNotes[i].velocity) << clip[i] << " " << playedNotes[i];
            EXPECT_LE (std::abs (clip[i].sample - playedNotes[i].sample), tolerance) << clip[i] << " " << playedNotes[i];
        }
    };
    sameEvents (clipOns, playedOns, samplesPerTick / 2);
    sameEvents (clipOffs, playedOffs, samplesPerTick);
}

TEST_F (ClipExportHostTest, TheRhythmClipHonoursTheTrigConditionsOfEveryPass)
{
    // Conditions of every kind a pass decides without fill or a queued variant switch: a chance,
    // "1ST" and "not 1ST", a ratio and an inverted one, "PRE" and "not PRE" (each voice carries its
    // own result from pass to pass), "NEI" and "not NEI" (voice 2 reads voice 1, the voice shown
    // above it). Voice 2 plays only its first 12 steps, so its passes end elsewhere than the
    // pattern's: the natural clip then holds 3 x 64 steps, the least both lengths fill.
    const auto rhythm = rhythmXml (
        16, { { 0, 36, "", { { 0, "trig=\"1\" prob=\"50\"" }, { 4, "trig=\"1\" cnd=\"7\"" }, { 8, "trig=\"1\" cnd=\"8\"" },
                             { 12, "trig=\"1\" ratA=\"2\" ratB=\"4\"" } } },
              { 1, 38, "", { { 2, "trig=\"1\" prob=\"40\"" }, { 4, "trig=\"1\" cnd=\"3\"" }, { 6, "trig=\"1\" prob=\"30\"" },
                             { 10, "trig=\"1\" prob=\"60\"" }, { 12, "trig=\"1\" cnd=\"4\"" } } },
              { 2, 42, "voiceSteps=\"12\"",
                { { 1, "trig=\"1\" prob=\"50\"" }, { 2, "trig=\"1\" cnd=\"5\"" }, { 5, "trig=\"1\" cnd=\"3\"" },
                  { 6, "trig=\"1\" ratA=\"1\" ratB=\"3\" ratNot=\"1\"" }, { 10, "trig=\"1\" cnd=\"6\"" } } } });
    constexpr std::int64_t naturalClip = 3 * 64 * 6000;
    ASSERT_NO_FATAL_FAILURE (startWith (rhythm, {}));
    const auto played = play (0.0, naturalClip + 12000);
    ASSERT_NO_FATAL_FAILURE (saveStateFile());

    const auto lines = exportClip ({ "rhythm" });
    ASSERT_GE (lines.size(), 5u) << joined (lines);
    EXPECT_EQ (lines.back(), std::to_string (naturalClip / samplesPerTick) + " MetaMessage('end_of_track', time=0)");

    std::vector<Note> clipOns, playedOns;
    for (const auto& line : lines)
        if (const auto note = noteFromMido (line); note && note->isOn())
            clipOns.push_back (*note);
    for (const auto& note : played)
        if (note.isOn() && note.sample < naturalClip)
            playedOns.push_back (note);

    // The conditions silence some hits and not others: 14 triggers a loop over 12 loops of the
    // pattern, of which a condition holds every one but voice 0's plain steps back somewhere.
    ASSERT_GT (playedOns.size(), 12u * 2);
    ASSERT_LT (playedOns.size(), 12u * 14);
    std::map<std::pair<int, int>, int> hitsOfStep; // (key, step of the voice's own loop)
    for (const auto& note : playedOns)
    {
        const auto step = note.sample / 6000;
        hitsOfStep[{ note.key, (int) (note.key == 42 ? step % 12 : step % 16) }]++;
    }
    EXPECT_EQ ((hitsOfStep[{ 36, 4 }]), 1) << "1ST: the first pass only";
    EXPECT_EQ ((hitsOfStep[{ 36, 8 }]), 11) << "not 1ST: every pass but the first";
    EXPECT_EQ ((hitsOfStep[{ 36, 12 }]), 3) << "2:4: the second pass of every four";
    EXPECT_EQ ((hitsOfStep[{ 42, 6 }]), 16 - 6) << "not 1:3: two passes of every three of 16";

    expectSameNoteEvents (clipOns, playedOns, samplesPerTick / 2, lines);
}

TEST_F (ClipExportHostTest, OneVoiceOrEveryPartInOneFile)
{
    // A kick labelled "Kick" on steps 0 and 8, a snare voice on steps 4 and 12.
    const auto rhythm = rhythmXml (16, { { 0, 36, "label=\"Kick\"", { { 0, "trig=\"1\"" }, { 8, "trig=\"1\"" } } },
                                         { 1, 38, "instrument=\"SD\"", { { 4, "trig=\"1\"" }, { 12, "trig=\"1\"" } } } });
    ASSERT_NO_FATAL_FAILURE (startWith (rhythm, writtenLanes()));
    ASSERT_NO_FATAL_FAILURE (saveStateFile());
    host.teardown();

    // Each voice alone: its own name and only its own hits, on sixteenth steps of 240 ticks.
    std::map<int, std::set<long>> perVoice; // key -> note-on ticks
    const std::tuple<const char*, const char*, int, std::set<int>> voices[] = { { "0", "Kick", 36, { 0, 8 } },
                                                                                { "1", "SD", 38, { 4, 12 } } };
    for (const auto& [voice, name, key, steps] : voices)
    {
        SCOPED_TRACE (name);
        const auto lines = exportClip ({ "rhythm", "--voice", voice });
        ASSERT_GE (lines.size(), 5u) << joined (lines);
        EXPECT_EQ (lines[1], std::string ("track 0 ") + name);
        for (const auto& line : lines)
            if (const auto note = noteFromMido (line); note && note->isOn())
            {
                const long tick = note->sample / samplesPerTick;
                EXPECT_EQ (note->key, key) << line;
                EXPECT_EQ (note->status, 0x99) << line;
                EXPECT_EQ (steps.count ((int) (tick % 3840 / 240)), 1u) << line;
                EXPECT_EQ (tick % 240, 0) << line;
                perVoice[key].insert (tick);
            }
        EXPECT_GE (perVoice[key].size(), 2u);
    }

    // A voice without hits writes nothing and says why.
    const auto silent = miditest::runProgram (
        { OSTREL_HEADLESS_PATH, "export-clip", "rhythm", "--voice", "7", "--in", stateFile, "--clip", (folder / "none.mid").string() });
    EXPECT_EQ (silent.exitCode, 1);
    EXPECT_NE (silent.output.find ("Rhythm voice 7 has no hit."), std::string::npos) << silent.output;
    EXPECT_FALSE (std::filesystem::exists (folder / "none.mid"));

    // "all": one file holding every part's clip; the drum hits are those of the voices alone.
    const auto all = exportClip ({ "all" });
    ASSERT_GE (all.size(), 5u) << joined (all);
    EXPECT_EQ (all[0], "file 0 960 1");
    std::map<int, std::set<long>> drums;
    for (const auto& line : all)
        if (const auto note = noteFromMido (line); note && note->isOn() && (note->status & 0x0f) == 9)
            drums[note->key].insert (note->sample / samplesPerTick);
    EXPECT_EQ (drums, perVoice);
}

TEST_F (ClipExportHostTest, TheMelodicClipHoldsWhatThePlugInPlays)
{
    // Lanes that play their steps as written; velocity 80 of "baseAccent" 100, an accent, keys and
    // octaves, a tie, device B on channel 2, micro timing and the melodic swing (66 on grid 1).
    std::vector<std::pair<std::string, std::string>> params { { "NOTE:LENGTH", "50" }, { "NOTE:VELOCITY", "80" },
                                                              { "SWING", "66" }, { "SWING:GRID", "1" } };
    for (const char* lane : { "MUTE", "DEVICE", "ACCENT", "SLIDE", "RATCHET", "LENGTH", "OCTAVE", "PATTERN", "KEY",
                              "VELOCITY", "ENTROPY" })
    {
        params.push_back ({ std::string (lane) + ":THRESHOLD", "0" });
        params.push_back ({ std::string (lane) + ":PULSES", "0" });
    }
    const std::map<int, std::string> written {
        { 0, "key=\"0\" octave=\"1\" slide=\"1\"" }, // a tie into step 1
        { 1, "key=\"0\" octave=\"1\"" },
        { 3, "key=\"5\" octave=\"2\" accent=\"1\"" },
        { 6, "key=\"7\" octave=\"1\" micro=\"48\"" },
        { 9, "key=\"2\" octave=\"1\" device=\"1\"" },
        { 12, "key=\"11\" octave=\"0\"" },
    };
    std::string side;
    for (int step = 0; step < 16; ++step)
    {
        const auto found = written.find (step);
        side += found != written.end() ? "<step " + found->second + "/>" : "<step mute=\"1\"/>";
    }
    const auto melodic = "<melodic><pattern rootKey=\"0\">" + side + "</pattern><antiPattern rootKey=\"0\">" + side
                         + "</antiPattern></melodic>";
    ASSERT_NO_FATAL_FAILURE (startWith (melodic, params, "baseAccent=\"100\" outputMode=\"0\" channelA=\"1\" channelB=\"2\""));
    const auto played = play (0.0, clipSamples + 12000);
    ASSERT_NO_FATAL_FAILURE (saveStateFile());

    const auto lines = exportClip ({ "melodic" });
    ASSERT_GE (lines.size(), 5u) << joined (lines);
    EXPECT_EQ (lines[1], "track 0 Melodic");
    const auto endLine = lines.back();
    ASSERT_NE (endLine.find ("end_of_track"), std::string::npos) << endLine;
    const std::int64_t clipEnd = std::min<std::int64_t> (std::stoll (endLine) * samplesPerTick, clipSamples);
    ASSERT_GE (clipEnd, 16 * 6000);

    std::vector<Note> clipOns, clipOffs, playedOns, playedOffs;
    for (const auto& line : lines)
        if (const auto note = noteFromMido (line); note && note->sample < clipEnd)
            (note->isOn() ? clipOns : clipOffs).push_back (*note);
    for (const auto& note : played)
        if (note.sample < clipEnd)
            (note.isOn() ? playedOns : playedOffs).push_back (note);
    ASSERT_FALSE (playedOns.empty());

    auto bySample = [] (const Note& a, const Note& b) { return std::tie (a.sample, a.status, a.key) < std::tie (b.sample, b.status, b.key); };
    for (auto* list : { &clipOns, &clipOffs, &playedOns, &playedOffs })
        std::stable_sort (list->begin(), list->end(), bySample);
    auto same = [] (const std::vector<Note>& clip, const std::vector<Note>& plugIn, std::int64_t tolerance)
    {
        ASSERT_EQ (clip.size(), plugIn.size());
        for (size_t i = 0; i < clip.size(); ++i)
        {
            EXPECT_EQ (clip[i].status & 0xf0, plugIn[i].status & 0xf0) << clip[i] << " " << plugIn[i];
            EXPECT_EQ (clip[i].status & 0x0f, plugIn[i].status & 0x0f) << clip[i] << " " << plugIn[i];
            EXPECT_EQ (clip[i].key, plugIn[i].key) << clip[i] << " " << plugIn[i];
            if (clip[i].isOn())
                EXPECT_EQ (clip[i].velocity, plugIn[i].velocity) << clip[i] << " " << plugIn[i];
            EXPECT_LE (std::abs (clip[i].sample - plugIn[i].sample), tolerance) << clip[i] << " " << plugIn[i];
        }
    };
    same (clipOns, playedOns, samplesPerTick / 2);
    same (clipOffs, playedOffs, samplesPerTick);
    // Device B's note left on channel 2, the accent at "baseAccent".
    EXPECT_TRUE (std::any_of (clipOns.begin(), clipOns.end(), [] (const Note& n) { return n.status == 0x91; }));
    EXPECT_TRUE (std::any_of (clipOns.begin(), clipOns.end(), [] (const Note& n) { return n.velocity == 100; }));
}

TEST_F (ClipExportHostTest, TheChordClipHoldsWhatThePlugInPlays)
{
    // Holds, an accent, a hold struck again by its retrigger lane, inversions written and fired
    // by the invert lane, an added seventh, slides, and chords sharing notes; once with the gate
    // at 50 % (every chord struck anew) and once above 75 % (legato: shared notes sound on).
    const std::map<int, std::string> written {
        { 0, "key=\"0\" octave=\"3\" intervals=\"4,7\" accent=\"1\"" },
        { 1, "hold=\"1\"" },
        { 2, "hold=\"1\" dev:retrig=\"1\"" },
        { 3, "key=\"5\" octave=\"3\" intervals=\"4,7\" inversion=\"1\" slide=\"1\"" },
        { 4, "key=\"9\" octave=\"2\" intervals=\"3,7\"" },
        { 6, "key=\"7\" octave=\"3\" intervals=\"4,7\" dev:invert=\"1\" dev:add7=\"1\"" },
        { 7, "hold=\"1\"" },
        { 9, "key=\"2\" octave=\"3\" intervals=\"4,7\"" },
        { 10, "hold=\"1\" slide=\"1\"" },
        { 11, "key=\"2\" octave=\"3\" intervals=\"3,7\"" },
        { 14, "key=\"11\" octave=\"2\" intervals=\"4,7,10\"" },
        { 15, "hold=\"1\"" },
    };
    const auto chord = chordXml (written, "<step mute=\"1\"/>");

    for (const char* gate : { "50", "90" })
    {
        SCOPED_TRACE (gate);
        auto params = writtenLanes();
        params.push_back ({ "CHORD:LENGTH", gate });
        params.push_back ({ "CHORD:VELOCITY", "70" });
        std::vector<Note> played;
        std::vector<std::string> lines;
        std::int64_t clipEnd = 0;
        ASSERT_NO_FATAL_FAILURE (playThenExport (rhythmXml (16, {}) + chord, params, "chord", played, lines, clipEnd));
        EXPECT_EQ (lines[1], "track 0 Chord");
        EXPECT_EQ (clipEnd, clipSamples); // the chord lanes of a fresh state repeat every 4 passes

        std::vector<Note> clipNotes, playedNotes;
        for (const auto& line : lines)
            if (const auto note = noteFromMido (line); note && note->sample < clipEnd)
                clipNotes.push_back (*note);
        for (const auto& note : played)
            if ((note.status & 0x0f) == 2 && note.sample < clipEnd)
                playedNotes.push_back (note);
        ASSERT_GT (playedNotes.size(), 20u);

        // A note struck again ends one sample before the strike in the plug-in, at it in the clip;
        // the legato tail of 0.002 steps (12 samples) lies within half a clip tick.
        for (auto& n : playedNotes)
            if (n.isOff() && std::any_of (playedNotes.begin(), playedNotes.end(), [&n] (const Note& o)
                                          { return o.isOn() && o.key == n.key && o.sample == n.sample + 1; }))
                ++n.sample;
        expectSameNoteEvents (clipNotes, playedNotes, samplesPerTick / 2, lines);
    }
}

TEST_F (ClipExportHostTest, TheMelodicClipFollowsTheChordPartAsThePlugInPlays)
{
    // A melodic key on every step, none of them a tone of the chord under it, against four chords:
    // C major following its chord tones ("couple" 1), F major shifting the line by its root (5),
    // A minor with its chord tones again, and G major ending the follow (4), so the line is
    // re-keyed by three kinds of follow and played as written in the last bar.
    // The melodic steps carry the gates of the automation lane below; every fifth step has none
    // and sends the lane's baseline.
    std::string side;
    int index = 0;
    for (const int key : { 1, 2, 5, 10, 3, 8, 6, 11, 2, 5, 11, 1, 1, 3, 6, 8 })
        side += "<step key=\"" + std::to_string (key) + "\" octave=\"1\" automat1=\""
                + (index++ % 5 == 4 ? "0" : "1") + "\"/>";
    const auto melodic = "<melodic><pattern rootKey=\"0\">" + side + "</pattern><antiPattern rootKey=\"0\">" + side
                         + "</antiPattern></melodic>";
    const std::map<int, std::string> written {
        { 0, "key=\"0\" octave=\"3\" intervals=\"4,7\" couple=\"1\"" },
        { 4, "key=\"5\" octave=\"3\" intervals=\"4,7\" couple=\"5\"" },
        { 8, "key=\"9\" octave=\"2\" intervals=\"3,7\" couple=\"1\"" },
        { 12, "key=\"7\" octave=\"2\" intervals=\"4,7\" couple=\"4\"" },
    };
    const auto chord = chordXml (written, "<step hold=\"1\"/>");

    // One melodic lane sending controller 74 on the note's channel, its written values as played.
    std::string laneSteps;
    for (const int value : { 10, 35, 60, 85, 100, 0, 50, 50, 20, 45, 70, 95, 5, 30, 55, 80 })
        laneSteps += "<step value=\"" + std::to_string (value) + "\"/>";
    const auto lanes = "<automations><automation:automat1 type=\"1\" number=\"74\" channel=\"0\" min=\"0\" max=\"127\" "
                       "rangeMin=\"0\" rangeMax=\"100\" sequencer=\"0\">"
                       + laneSteps + "</automation:automat1></automations>";

    std::vector<Note> played;
    std::vector<std::string> lines;
    std::int64_t clipEnd = 0;
    ASSERT_NO_FATAL_FAILURE (
        playThenExport (rhythmXml (16, {}) + melodic + chord + lanes, writtenLanes(), "melodic", played, lines, clipEnd));
    EXPECT_EQ (lines[1], "track 0 Melodic");
    EXPECT_EQ (clipEnd, clipSamples);

    std::vector<Note> clipNotes, playedNotes;
    for (const auto& line : lines)
        if (const auto note = noteFromMido (line); note && note->sample < clipEnd)
            clipNotes.push_back (*note);
    for (const auto& note : played)
        if ((note.status & 0x0f) == 0 && (note.isOn() || note.isOff()) && note.sample < clipEnd)
            playedNotes.push_back (note);
    ASSERT_GE (playedNotes.size(), 32u);

    // Under the C major chord the plug-in plays only its tones: the follow is really on.
    for (const auto& n : playedNotes)
        if (n.isOn() && n.sample < 4 * 6000)
            EXPECT_TRUE (n.key % 12 == 0 || n.key % 12 == 4 || n.key % 12 == 7) << n;

    expectSameNoteEvents (clipNotes, playedNotes, samplesPerTick, lines);

    // The lane's controllers, on channel 1 at the steps: 10 % of 127 is 12.7 -> 12 at the start,
    // then every change, in the clip as the plug-in sent them.
    std::vector<Note> clipControllers, playedControllers;
    for (const auto& line : lines)
        if (const auto cc = controllerFromMido (line); cc && cc->sample < clipEnd)
            clipControllers.push_back (*cc);
    for (const auto& note : played)
        if (note.status == 0xb0 && note.sample < clipEnd)
            playedControllers.push_back (note);
    ASSERT_GT (playedControllers.size(), 16u);
    EXPECT_EQ (playedControllers.front(), (Note { 0, 0xb0, 74, 12 }));
    ASSERT_EQ (clipControllers.size(), playedControllers.size()) << joined (lines);
    for (size_t i = 0; i < clipControllers.size(); ++i)
    {
        EXPECT_EQ (clipControllers[i].key, playedControllers[i].key) << clipControllers[i] << " " << playedControllers[i];
        EXPECT_EQ (clipControllers[i].velocity, playedControllers[i].velocity) << clipControllers[i] << " " << playedControllers[i];
        EXPECT_LE (std::abs (clipControllers[i].sample - playedControllers[i].sample), samplesPerTick / 2)
            << clipControllers[i] << " " << playedControllers[i];
    }
}
} // namespace ostrel::hosttests

namespace ostrel::hosttests
{
TEST (HeadlessMidiImport, ABrokenFileIsRefusedAndWritesNoState)
{
    char pattern[] = "/tmp/ostrel-midi-import-XXXXXX";
    ASSERT_NE (mkdtemp (pattern), nullptr);
    const std::filesystem::path folder = pattern;
    const auto broken = (folder / "broken.mid").string();
    const auto out = (folder / "out.ostrel").string();
    {
        auto* file = std::fopen (broken.c_str(), "wb");
        ASSERT_NE (file, nullptr);
        const unsigned char bytes[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 1, 0xe0, 'M', 'T', 'r', 'k', 0, 0, 9 };
        std::fwrite (bytes, 1, sizeof (bytes), file);
        std::fclose (file);
    }
    const auto run = miditest::runProgram ({ OSTREL_HEADLESS_PATH, "import-midi", broken, "--out", out });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.output.find ("Cannot import broken.mid: Not a Standard MIDI File: broken.mid"), std::string::npos) << run.output;
    EXPECT_FALSE (std::filesystem::exists (out));

    // A drum file written by mido imports, and the exported rhythm clip holds the file's hits.
    ASSERT_EQ (miditest::runMidiScript ("write_fixtures.py", { folder.string() }).exitCode, 0);
    const auto drums = (folder / "drums.mid").string();
    const auto imported = miditest::runProgram ({ OSTREL_HEADLESS_PATH, "import-midi", drums, "--out", out });
    ASSERT_EQ (imported.exitCode, 0) << imported.output;
    EXPECT_NE (imported.output.find ("Drums -> Rhythm: 4 voices"), std::string::npos) << imported.output;
    const auto clip = (folder / "drums-clip.mid").string();
    const auto exported = miditest::runProgram ({ OSTREL_HEADLESS_PATH, "export-clip", "rhythm", "--in", out, "--clip", clip });
    ASSERT_EQ (exported.exitCode, 0) << exported.output;

    // The file's notes by their tick at 480 a quarter, the clip's at 960: every file hit is in
    // the clip at twice its tick (within the first bar), with its note.
    std::set<std::pair<long, int>> fileHits, clipHits;
    for (const auto& line : miditest::readWithMido (drums))
        if (const auto note = noteFromMido (line); note && note->isOn())
            fileHits.insert ({ note->sample / samplesPerTick * 2, note->key });
    for (const auto& line : miditest::readWithMido (clip))
        if (const auto note = noteFromMido (line); note && note->isOn() && note->sample / samplesPerTick < 3840)
            clipHits.insert ({ note->sample / samplesPerTick, note->key });
    EXPECT_EQ (clipHits, fileHits);

    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}
} // namespace ostrel::hosttests
