#include "Service/Export/MidiImport.h"

#include "Gui/Widgets/InputChordChip.h"
#include "Sequencer/ChordTones.h"
#include "Utility/ChordIntervalEdits.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace Service::MidiImport
{
namespace midiImportDetail
{
constexpr double defaultBpm = 120.0;
constexpr int maxDenominatorPower = 30; // 2^30: anything above is no time signature
constexpr double onsetWindow = 0.0625;  // quarter notes: notes this close form one onset
constexpr double stepEpsilon = 0.000001;
constexpr int microPerStep = 384;
constexpr int minMicro = -192, maxMicro = 191;
constexpr int lowestMelodicPitch = 36, highestMelodicPitch = 72;
constexpr double slideReach = 1.05, chordSlideReach = 0.05;

struct InstrumentNote
{
    const char* code;
    int note;
};

/** Instrument codes and their General MIDI notes, in the order they are looked up. */
constexpr std::array<InstrumentNote, 26> instrumentNotes { {
    { "BD", 36 }, { "EK", 60 }, { "SD", 38 }, { "RS", 37 }, { "CP", 39 }, { "LC", 64 }, { "MC", 63 },
    { "HC", 62 }, { "LT", 41 }, { "MT", 45 }, { "HT", 48 }, { "CH", 42 }, { "OH", 46 }, { "CY", 49 },
    { "CL", 75 }, { "MA", 70 }, { "CB", 56 }, { "CR", 49 }, { "RD", 51 }, { "AUX1", 67 }, { "AUX2", 68 },
    { "AUX3", 69 }, { "AUX4", 71 }, { "AC", -1 }, { "MONO", 36 }, { "POLY", 48 },
} };

juce::String codeForNote (int note)
{
    for (const auto& entry : instrumentNotes)
    {
        const juce::String code (entry.code);
        if (code == "AC" || code == "MONO" || code == "POLY")
            continue;
        if (entry.note == note)
            return code;
    }
    return {};
}

double barQuartersOf (int numerator, int denominator)
{
    return (numerator > 0 ? numerator * 4.0 : 16.0) / (denominator > 0 ? (double) denominator : 4.0);
}

double roundHalfAway (double x)
{
    return x < 0.0 ? -std::floor (-x + 0.5) : std::floor (x + 0.5);
}

/** Where a time falls on a grid: its step, and its offset from the step in steps. */
struct Placed
{
    int step = 0;
    double offset = 0.0;
    bool pastEnd = false;
    bool offGrid = false;
    int micro = 0;
};

Placed place (double time, double stepQuarters, int stepLimit, double tolerance)
{
    Placed p;
    const double x = time / stepQuarters;
    const double i = std::ceil (x - 0.5);
    if (! std::isfinite (i) || i < 0.0 || i > stepLimit - 1)
    {
        p.pastEnd = true;
        return p;
    }
    p.step = (int) i;
    p.offset = x - i;
    p.offGrid = std::abs (p.offset) > tolerance;
    p.micro = (int) std::clamp (roundHalfAway (p.offset * microPerStep), (double) minMicro, (double) maxMicro);
    return p;
}

struct GridValues
{
    double stepQuarters;
    int stepsPerBar;
    int stepLimit;
};

GridValues gridValues (double stepQuarters, int stepsPerBar, int stepLimit)
{
    return { stepQuarters > 0.0 ? stepQuarters : 0.25, stepsPerBar > 0 ? stepsPerBar : 16, stepLimit > 0 ? stepLimit : 64 };
}

int stepCount (int used, double clipLength, const GridValues& g)
{
    const double lengthSteps = clipLength > 0.0 ? clipLength / g.stepQuarters : 0.0;
    const double wanted = std::ceil (std::max ((double) used, lengthSteps) - stepEpsilon);
    const double bars = std::ceil (std::max (wanted, 0.0) / g.stepsPerBar);
    const double steps = std::max (1.0, bars) * g.stepsPerBar;
    return (int) std::min (std::max (steps, (double) g.stepsPerBar), (double) std::max (g.stepLimit, 1));
}

} // namespace midiImportDetail

//==============================================================================
bool isMidiFile (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    return extension == ".mid" || extension == ".midi" || extension == ".smf";
}

Plan readBytes (const void* data, size_t size, const juce::String& fileName)
{
    using namespace midiImportDetail;
    Plan plan;
    plan.file = fileName;

    juce::MidiFile midi;
    juce::MemoryInputStream stream (data, size, false);
    if (! midi.readFrom (stream, false))
    {
        plan.error = "Not a Standard MIDI File: " + juce::File::createFileWithoutCheckingPath (fileName).getFileName();
        return plan;
    }
    plan.fileTrackCount = midi.getNumTracks();

    const int timeFormat = midi.getTimeFormat();
    if (timeFormat <= 0)
    {
        plan.error = "SMPTE-timed MIDI files have no beat grid to import";
        return plan;
    }

    bool tempoFound = false, signatureFound = false;
    for (int t = 0; t < midi.getNumTracks() && ! (tempoFound && signatureFound); ++t)
    {
        const auto* track = midi.getTrack (t);
        for (int i = 0; i < track->getNumEvents(); ++i)
        {
            const auto& message = track->getEventPointer (i)->message;
            if (! message.isMetaEvent())
                continue;
            const auto* bytes = message.getMetaEventData();
            const int length = message.getMetaEventLength();
            if (! tempoFound && message.isTempoMetaEvent() && length >= 3)
            {
                const int micros = (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
                if (micros > 0)
                {
                    plan.bpm = 60.0 / (micros / 1000000.0);
                    tempoFound = true;
                }
            }
            else if (! signatureFound && message.isTimeSignatureMetaEvent() && length >= 2)
            {
                if (bytes[0] > 0 && bytes[1] <= maxDenominatorPower)
                {
                    plan.numerator = bytes[0];
                    plan.denominator = 1 << bytes[1];
                    signatureFound = true;
                }
            }
        }
    }

    const double barQuarters = barQuartersOf (plan.numerator, plan.denominator);
    for (int t = 0; t < midi.getNumTracks(); ++t)
        if (auto clip = MidiClip::fromTrack (*midi.getTrack (t), t, timeFormat, barQuarters))
            plan.tracks.push_back (std::move (*clip));

    if (plan.tracks.empty())
        plan.error = "The file has no notes";
    return plan;
}

Plan readFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    Plan plan;
    plan.file = path;
    if (path.isEmpty() || ! file.existsAsFile())
    {
        plan.error = "File not found: " + path;
        return plan;
    }
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        plan.error = "Cannot open: " + path;
        return plan;
    }
    juce::MemoryBlock bytes;
    // JUCE's reader takes at most 200 MB; a larger file is refused as unreadable rather than read whole.
    constexpr juce::int64 largestFile = 200 * 1024 * 1024;
    if (stream.getTotalLength() > largestFile)
    {
        plan.error = "Not a Standard MIDI File: " + file.getFileName();
        return plan;
    }
    stream.readIntoMemoryBlock (bytes);
    auto read = readBytes (bytes.getData(), bytes.getSize(), path);
    read.file = path;
    return read;
}

//==============================================================================
TrackPlan classifyTrack (const MidiClip& clip, int trackIndex, bool& melodicSeen)
{
    using namespace midiImportDetail;
    TrackPlan plan;
    plan.trackIndex = trackIndex;
    plan.name = clip.name;
    plan.noteCount = (int) clip.notes.size();

    if (clip.channel == 10)
    {
        plan.drumLike = true;
    }
    else
    {
        const auto lower = clip.name.toLowerCase();
        for (const char* hint : { "drum", "beat", "perc", "kit", "kick", "hat" })
            plan.drumLike = plan.drumLike || lower.contains (hint);
    }

    if (clip.notes.size() >= 2)
    {
        int groups = 0, chords = 0;
        for (size_t i = 0; i < clip.notes.size();)
        {
            const double first = clip.notes[i].start;
            size_t j = i + 1;
            while (j < clip.notes.size() && clip.notes[j].start - first < onsetWindow)
                ++j;
            ++groups;
            if (j - i >= 2)
                ++chords;
            i = j;
        }
        plan.chordLike = 2 * chords > groups;
    }

    if (plan.drumLike)
        plan.suggestedTarget = Rhythm;
    else if (plan.chordLike)
        plan.suggestedTarget = Chord;
    else if (! melodicSeen)
    {
        plan.suggestedTarget = MelodicA;
        melodicSeen = true;
    }
    else
        plan.suggestedTarget = MelodicB;
    plan.target = plan.suggestedTarget;
    return plan;
}

void classifyTracks (Plan& plan)
{
    bool melodicSeen = false;
    plan.entries.clear();
    for (size_t i = 0; i < plan.tracks.size(); ++i)
        plan.entries.push_back (classifyTrack (plan.tracks[i], (int) i, melodicSeen));
}

//==============================================================================
Grid gridFor (double factor, int numerator, int denominator, int accentVelocity)
{
    using namespace midiImportDetail;
    Grid grid;
    grid.stepQuarters = 0.25 / factor;
    grid.stepsPerBar = std::max (1, (int) std::nearbyint (barQuartersOf (numerator, denominator) / grid.stepQuarters));
    grid.accentVelocity = std::clamp (accentVelocity, 1, 127);
    return grid;
}

//==============================================================================
MelodicStats analyseMelodic (const MidiClip& clip, const Grid& grid, std::vector<MelodicStep>& steps)
{
    using namespace midiImportDetail;
    const auto g = gridValues (grid.stepQuarters, grid.stepsPerBar, grid.stepLimit);
    MelodicStats stats;

    struct Slot
    {
        bool occupied = false;
        int pitch = 0, velocity = 0, micro = 0;
        double end = 0.0;
    };
    std::vector<Slot> slots ((size_t) g.stepLimit);

    for (const auto& note : clip.notes)
    {
        ++stats.notes;
        const auto p = place (note.start, g.stepQuarters, g.stepLimit, grid.tolerance);
        if (p.pastEnd)
        {
            ++stats.pastEnd;
            continue;
        }
        if (p.offGrid)
            ++stats.offGrid;

        int pitch = std::clamp (note.note, 0, 127);
        if (pitch < lowestMelodicPitch)
            pitch += 12 * ((lowestMelodicPitch - pitch + 11) / 12);
        else if (pitch >= highestMelodicPitch)
            pitch = 60 + (pitch - highestMelodicPitch) % 12;
        const bool moved = pitch != note.note;

        auto& slot = slots[(size_t) p.step];
        if (slot.occupied)
        {
            ++stats.flattened;
            if (pitch >= slot.pitch)
                continue;
        }
        if (moved)
            ++stats.movedOctave;
        slot = { true, pitch, note.velocity, p.micro, note.start + note.length };
    }

    int used = 0;
    for (int i = 0; i < g.stepLimit; ++i)
        if (slots[(size_t) i].occupied)
            used = i + 1;
    stats.steps = stepCount (used, clip.length, g);

    steps.assign ((size_t) stats.steps, {});
    for (int i = 0; i < stats.steps; ++i)
    {
        const auto& slot = slots[(size_t) i];
        auto& step = steps[(size_t) i];
        if (! slot.occupied)
            continue;
        step.key = slot.pitch % 12;
        step.octave = std::min (slot.pitch / 12, 5) - 2;
        step.mute = 0;
        step.accent = slot.velocity >= grid.accentVelocity ? 1 : 0;
        stats.accents += step.accent;
        step.micro = slot.micro;
        step.hasMicro = slot.micro != 0;
    }
    for (int i = 0; i + 1 < stats.steps; ++i)
        if (slots[(size_t) i].occupied && slots[(size_t) i + 1].occupied
            && slots[(size_t) i].end > (i + slideReach) * g.stepQuarters)
        {
            steps[(size_t) i + 1].slide = 1;
            ++stats.slides;
        }
    return stats;
}

//==============================================================================
RhythmStats analyseRhythm (const MidiClip& clip, const RhythmGrid& grid, std::vector<RhythmLane>& lanes)
{
    using namespace midiImportDetail;
    const auto g = gridValues (grid.stepQuarters, grid.stepsPerBar, grid.stepLimit);
    RhythmStats stats;

    struct Cell
    {
        int hits = 0, velocity = 0, micro = 0;
    };
    std::map<int, int> hitCounts;
    std::vector<int> firstSeen;
    std::map<std::pair<int, int>, Cell> cells;
    int used = 0;

    for (const auto& note : clip.notes)
    {
        ++stats.notes;
        const auto p = place (note.start, g.stepQuarters, g.stepLimit, grid.tolerance);
        if (p.pastEnd)
        {
            ++stats.pastEnd;
            continue;
        }
        if (p.offGrid)
            ++stats.offGrid;
        const int key = std::clamp (note.note, 0, 127);
        if (hitCounts[key]++ == 0)
            firstSeen.push_back (key);
        auto& cell = cells[{ key, p.step }];
        if (cell.hits++ == 0)
            cell.micro = p.micro;
        cell.velocity = std::max (cell.velocity, note.velocity);
        used = std::max (used, p.step + 1);
    }
    stats.steps = stepCount (used, clip.length, g);

    auto order = firstSeen;
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) { return hitCounts[a] > hitCounts[b]; });

    lanes.clear();
    for (const int key : order)
    {
        RhythmVoiceReport report;
        report.code = codeForNote (key);
        report.fallbackName = report.code.isEmpty() ? "N" + juce::String (key) : juce::String();
        report.note = key;
        report.hits = hitCounts[key];

        int threshold = grid.accentVelocity;
        if (report.code.isNotEmpty())
            for (const auto& lane : grid.lanes)
                if (lane.code == report.code)
                {
                    threshold = lane.upperVelocity;
                    break;
                }

        RhythmLane lane;
        lane.name = report.code.isNotEmpty() ? report.code : report.fallbackName;
        lane.note = key;
        lane.steps.assign ((size_t) stats.steps, {});
        for (int s = 0; s < stats.steps; ++s)
        {
            const auto found = cells.find ({ key, s });
            if (found == cells.end())
                continue;
            auto& step = lane.steps[(size_t) s];
            step.trig = 1;
            step.accent = found->second.velocity >= threshold ? 1 : 0;
            step.ratchet = found->second.hits >= 2 ? 1 : 0;
            step.micro = found->second.micro;
            step.hasMicro = step.micro != 0;
            report.accents += step.accent;
            report.ratchets += step.ratchet;
        }
        lanes.push_back (std::move (lane));
        stats.voices.push_back (report);
    }
    return stats;
}

//==============================================================================
ChordStats analyseChords (const MidiClip& clip, const Grid& grid, std::vector<ChordStep>& steps)
{
    using namespace midiImportDetail;
    const auto g = gridValues (grid.stepQuarters, grid.stepsPerBar, grid.stepLimit);
    ChordStats stats;
    stats.notes = (int) clip.notes.size();

    struct NoteGroup
    {
        double start = 0.0, end = 0.0;
        std::vector<const MidiClip::Note*> notes;
    };
    auto sorted = clip.notes;
    std::stable_sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });

    const double window = std::clamp (g.stepQuarters * grid.groupFraction, 0.0, 0.5);
    std::vector<NoteGroup> groups;
    for (const auto& note : sorted)
    {
        if (! groups.empty() && note.start - groups.back().start <= window)
        {
            groups.back().end = std::max (groups.back().end, note.start + note.length);
            groups.back().notes.push_back (&note);
            continue;
        }
        groups.push_back ({ note.start, note.start + note.length, { &note } });
    }

    std::map<int, const NoteGroup*> placed;
    for (const auto& group : groups)
    {
        const auto p = place (group.start, g.stepQuarters, g.stepLimit, grid.tolerance);
        if (p.pastEnd)
        {
            ++stats.pastEnd;
            continue;
        }
        if (p.offGrid)
            ++stats.offGrid;
        if (! placed.emplace (p.step, &group).second)
            ++stats.merged;
    }

    steps.clear();
    int used = 0;
    const NoteGroup* previous = nullptr;
    for (auto it = placed.begin(); it != placed.end(); ++it)
    {
        const int s = it->first;
        const auto& group = *it->second;
        const auto next = std::next (it);
        const int nextStep = next != placed.end() ? next->first : g.stepLimit;

        std::vector<int> pitches;
        int maxVelocity = 0;
        for (const auto* note : group.notes)
        {
            pitches.push_back (std::clamp (note->note, 0, 127));
            maxVelocity = std::max (maxVelocity, note->velocity);
        }
        std::sort (pitches.begin(), pitches.end());
        pitches.erase (std::unique (pitches.begin(), pitches.end()), pitches.end());

        ChordStep step;
        step.step = s;
        const double heldSteps = roundHalfAway ((group.end - group.start) / g.stepQuarters);
        step.length = (int) std::min<double> (std::max (nextStep - s, 1), std::max (heldSteps, 1.0));

        Gui::InputChordChip::ChordBlock block;
        if (pitches.size() <= (size_t) ostrel::maxChordNotes)
            block = Gui::InputChordChip::chordBlockForNotes (pitches.data(), (int) pitches.size(),
                                                             ostrel::recogniseChord (pitches.data(), (int) pitches.size()));
        ostrel::ChordIntervals intervals;
        if (block.rootNote >= 0)
        {
            step.key = block.rootNote % 12;
            step.octave = std::min (block.rootNote / 12, 9) - 2;
            step.inversion = block.inversion;
            intervals = block.intervals;
        }
        else
        {
            const int lowest = pitches.front();
            step.key = lowest % 12;
            step.octave = std::min (lowest / 12, 9) - 2;
            step.inversion = 0;
            for (size_t i = 1; i < pitches.size(); ++i)
                if (! Utility::addInterval (intervals, pitches[i] - lowest))
                    ++stats.dropped;
        }

        // Ascending, positive, distinct, at most seven; the bytes after the count cleared.
        std::vector<int> kept;
        for (int i = 0; i < std::clamp ((int) intervals.count, 0, ostrel::ChordIntervals::capacity); ++i)
            if (intervals.intervals[(size_t) i] > 0)
                kept.push_back (intervals.intervals[(size_t) i]);
        std::sort (kept.begin(), kept.end());
        kept.erase (std::unique (kept.begin(), kept.end()), kept.end());
        step.intervalCount = (int) kept.size();
        for (size_t i = 0; i < kept.size(); ++i)
            step.intervals[i] = (std::int8_t) kept[i];
        if (step.intervalCount == 0)
            ++stats.singleNotes;

        step.accent = maxVelocity >= grid.accentVelocity ? 1 : 0;
        stats.accents += step.accent;
        if (previous != nullptr && previous->end > (s + chordSlideReach) * g.stepQuarters)
        {
            step.slide = 1;
            ++stats.slides;
        }
        previous = &group;
        used = std::max (used, s + step.length);
        steps.push_back (step);
    }
    stats.steps = stepCount (used, clip.length, g);
    stats.chords = (int) steps.size();
    return stats;
}

//==============================================================================
juce::String countPhrase (int n, const juce::String& singular, const juce::String& plural)
{
    return juce::String (n) + " " + (n == 1 ? singular : plural);
}

void analyseWith (const Grid& melodic, const Grid& chord, const RhythmGrid& rhythm, Plan& plan)
{
    for (auto& entry : plan.entries)
    {
        if (entry.trackIndex < 0 || entry.trackIndex >= (int) plan.tracks.size())
            continue;
        const auto& clip = plan.tracks[(size_t) entry.trackIndex];
        entry.melodic = {};
        entry.rhythm = {};
        entry.chord = {};

        juce::StringArray pieces;
        switch (entry.target)
        {
            case Skip:
                entry.summary = countPhrase (entry.noteCount, "note", "notes") + ", skipped";
                continue;
            case MelodicA:
            case MelodicB:
            {
                std::vector<MelodicStep> steps;
                const auto& m = entry.melodic = analyseMelodic (clip, melodic, steps);
                pieces.add (countPhrase (m.steps, "step", "steps"));
                if (m.flattened > 0)
                    pieces.add (countPhrase (m.flattened, "note", "notes") + " flattened");
                if (m.movedOctave > 0)
                    pieces.add (countPhrase (m.movedOctave, "note", "notes") + " moved an octave");
                if (m.offGrid > 0)
                    pieces.add (countPhrase (m.offGrid, "note", "notes") + " off the grid");
                if (m.pastEnd > 0)
                    pieces.add (countPhrase (m.pastEnd, "note", "notes") + " past the end");
                pieces.add (countPhrase (m.accents, "accent", "accents"));
                break;
            }
            case Rhythm:
            {
                std::vector<RhythmLane> lanes;
                const auto& r = entry.rhythm = analyseRhythm (clip, rhythm, lanes);
                pieces.add (countPhrase (r.steps, "step", "steps"));
                juce::StringArray codes;
                int withoutCode = 0;
                for (const auto& voice : r.voices)
                {
                    if (voice.code.isNotEmpty())
                        codes.add (voice.code);
                    else
                        ++withoutCode;
                }
                pieces.add (countPhrase ((int) r.voices.size(), "voice", "voices")
                            + (codes.isEmpty() ? juce::String() : ": " + codes.joinIntoString (" ")));
                if (withoutCode > 0)
                    pieces.add (countPhrase (withoutCode, "note has", "notes have") + " no lane");
                if (r.offGrid > 0)
                    pieces.add (countPhrase (r.offGrid, "hit", "hits") + " off the grid");
                if (r.pastEnd > 0)
                    pieces.add (countPhrase (r.pastEnd, "hit", "hits") + " past the end");
                break;
            }
            case Chord:
            {
                std::vector<ChordStep> steps;
                const auto& c = entry.chord = analyseChords (clip, chord, steps);
                pieces.add (countPhrase (c.steps, "step", "steps"));
                pieces.add (countPhrase (c.chords, "chord", "chords")
                            + (c.singleNotes > 0 ? " (" + countPhrase (c.singleNotes, "single note", "single notes") + ")"
                                                 : juce::String()));
                if (c.dropped > 0)
                    pieces.add (countPhrase (c.dropped, "note", "notes") + " dropped (too many per chord)");
                if (c.merged > 0)
                    pieces.add (countPhrase (c.merged, "attack", "attacks") + " merged");
                if (c.offGrid > 0)
                    pieces.add (countPhrase (c.offGrid, "attack", "attacks") + " off the grid");
                if (c.pastEnd > 0)
                    pieces.add (countPhrase (c.pastEnd, "attack", "attacks") + " past the end");
                break;
            }
            default:
                continue;
        }
        entry.summary = pieces.joinIntoString (", ");
    }

    std::array<int, 12> classes {};
    bool any = false;
    for (const auto& entry : plan.entries)
        if ((entry.target == MelodicA || entry.target == MelodicB) && entry.trackIndex >= 0
            && entry.trackIndex < (int) plan.tracks.size())
            for (const auto& note : plan.tracks[(size_t) entry.trackIndex].notes)
            {
                ++classes[(size_t) (((note.note % 12) + 12) % 12)];
                any = true;
            }
    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    plan.rootKey = any ? juce::String (names[std::max_element (classes.begin(), classes.end()) - classes.begin()]) : juce::String();
}
} // namespace Service::MidiImport
