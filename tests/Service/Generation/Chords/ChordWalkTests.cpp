#include "Service/Generation/ChordWalk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using Service::ChordWalkParams;
using Service::ChordWalkSlot;

namespace
{
struct Expected
{
    int root, degree;
    std::vector<int> shape;
    int inversion, octave, held;
};

std::vector<int> walkIntervalsOf (const ostrel::ChordShape& shape)
{
    std::vector<int> v;
    for (int i = 0; i < shape.count; ++i)
        v.push_back (shape.intervals[(size_t) i]);
    return v;
}

ChordWalkParams cMajor (std::uint64_t seed, int slots)
{
    ChordWalkParams p;
    p.slotCount = slots;
    p.key = 0;
    p.scale = 1;
    p.seed = seed;
    return p;
}

std::vector<ChordWalkSlot> walk (const ChordWalkParams& p, const std::uint8_t* locks = nullptr,
                                 const ChordWalkSlot* input = nullptr)
{
    std::vector<ChordWalkSlot> out (Service::chordWalkMaxSlots);
    const auto n = Service::walkChordProgression (p, Service::ChordBindings::scaleMaps_, out.data(), locks, input);
    out.resize ((size_t) n);
    return out;
}

void expectSlots (const std::vector<ChordWalkSlot>& got, const std::vector<Expected>& expected)
{
    ASSERT_EQ (got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k)
    {
        SCOPED_TRACE (::testing::Message() << "slot " << k);
        EXPECT_EQ (got[k].root, expected[k].root);
        EXPECT_EQ (got[k].degree, expected[k].degree);
        EXPECT_EQ (walkIntervalsOf (got[k].shape), expected[k].shape);
        EXPECT_EQ (got[k].inversion, expected[k].inversion);
        EXPECT_EQ (got[k].octave, expected[k].octave);
        EXPECT_EQ (got[k].held, expected[k].held);
    }
}

const char* const debianPython = "/usr/bin/python3";

juce::String number (double value)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.17g", value);
    return text;
}

juce::String numbers (const double* values, int count)
{
    juce::StringArray items;
    for (int i = 0; i < count; ++i)
        items.add (number (values[i]));
    return "[" + items.joinIntoString (",") + "]";
}

juce::String intervalsText (const ostrel::ChordShape& shape)
{
    juce::StringArray items;
    for (int i = 0; i < shape.count; ++i)
        items.add (juce::String (shape.intervals[(size_t) i]));
    return items.joinIntoString (",");
}

/** One walk for the reference working: its parameters and locks, and the rule tables they point to. */
struct OracleCase
{
    ChordWalkParams params;
    double roleWalk[9] {}, substitution[4] {}, density[17] {}, voiceLeading[4] {}, degreeWeights[12] {};
    std::vector<std::uint8_t> locks;
    std::vector<ChordWalkSlot> input;

    juce::String json() const
    {
        const auto& row = Service::ChordBindings::scaleMaps_[params.scale < (std::uint32_t) Service::scaleCount ? params.scale : 0];
        juce::StringArray rowItems;
        for (auto v : row)
            rowItems.add (juce::String (v));

        juce::String text;
        text << "{\"slots\":" << params.slotCount << ",\"key\":" << params.key << ",\"register\":" << params.registerOctaves
             << ",\"seed\":" << juce::String ((juce::uint64) params.seed) << ",\"row\":[" << rowItems.joinIntoString (",") << "]"
             << ",\"richness\":" << number (params.richness) << ",\"sparseness\":" << number (params.sparseness)
             << ",\"suspension\":" << number (params.suspension) << ",\"flow\":" << number (params.flow)
             << ",\"smoothness\":" << number (params.smoothness) << ",\"surprise\":" << number (params.surprise)
             << ",\"natural\":" << number (params.natural);
        if (params.roleWalk != nullptr)
            text << ",\"roleWalk\":" << numbers (roleWalk, 9) << ",\"substitution\":" << numbers (substitution, 4)
                 << ",\"density\":" << numbers (density, 17) << ",\"voiceLeading\":" << numbers (voiceLeading, 4)
                 << ",\"degreeWeights\":" << numbers (degreeWeights, 12);
        juce::StringArray locked;
        for (size_t k = 0; k < locks.size(); ++k)
            if (locks[k] == 1)
                locked.add ("\"" + juce::String ((int) k) + "\":[" + juce::String (input[k].root) + "," + juce::String (input[k].degree) + ",["
                            + intervalsText (input[k].shape) + "]," + juce::String (input[k].inversion) + "," + juce::String (input[k].octave)
                            + "," + juce::String ((int) input[k].held) + "]");
        text << ",\"locked\":{" << locked.joinIntoString (",") << "}}";
        return text;
    }
};

/** Walks of every kind, drawn from a fixed seed: dials and keys beyond their ranges, every scale
    row (and rows past the table), the built-in and random rule tables, and random locks. */
std::vector<OracleCase> oracleCases()
{
    juce::Random random (20240501);
    const auto dial = [&random] { return random.nextDouble() * 1.4 - 0.2; };
    std::vector<OracleCase> cases (80);
    for (auto& c : cases)
    {
        auto& p = c.params;
        p.seed = (std::uint64_t) random.nextInt64();
        p.slotCount = random.nextInt (10) == 0 ? random.nextInt (300) - 50 : 1 + random.nextInt (40);
        p.key = random.nextInt (41) - 20;
        p.scale = (std::uint32_t) random.nextInt (41);
        p.registerOctaves = random.nextInt (9) - 4;
        p.richness = dial(), p.sparseness = dial(), p.suspension = dial(), p.flow = dial();
        p.smoothness = dial(), p.surprise = dial(), p.natural = dial();

        if (random.nextBool())
        {
            for (auto& v : c.roleWalk) v = random.nextDouble();
            c.substitution[0] = random.nextDouble();
            c.substitution[1] = random.nextDouble() * 0.5;
            c.substitution[2] = c.substitution[1] + random.nextDouble() * 0.3;
            c.substitution[3] = c.substitution[2] + random.nextDouble() * 0.3;
            for (auto& v : c.density) v = random.nextDouble() * 3.0 - 1.0;
            c.voiceLeading[0] = random.nextDouble() * 4.0, c.voiceLeading[1] = random.nextDouble() * 4.0;
            c.voiceLeading[2] = random.nextDouble() * 10.0, c.voiceLeading[3] = random.nextDouble();
            for (auto& v : c.degreeWeights) v = random.nextInt (4) == 0 ? 0.0 : random.nextDouble() * 2.0;
            p.roleWalk = c.roleWalk, p.substitution = c.substitution, p.density = c.density;
            p.voiceLeading = c.voiceLeading, p.degreeWeights = c.degreeWeights;
        }

        if (random.nextBool())
        {
            c.locks.assign ((size_t) Service::chordWalkMaxSlots, 0);
            c.input.resize ((size_t) Service::chordWalkMaxSlots);
            for (size_t k = 0; k < c.locks.size(); ++k)
            {
                if (random.nextInt (5) != 0)
                    continue;
                c.locks[k] = 1;
                auto& slot = c.input[k];
                slot.root = 30 + random.nextInt (60);
                slot.degree = random.nextInt (4) == 0 ? -2 : random.nextInt (7);
                slot.shape = ostrel::shapeOf ({ 1 + random.nextInt (14), 1 + random.nextInt (14), random.nextInt (15) });
                slot.inversion = random.nextInt (4);
                slot.octave = random.nextInt (3) - 1;
                slot.held = (std::uint8_t) random.nextInt (2);
            }
        }
    }
    return cases;
}
} // namespace

// The two reference progressions below were worked slot by slot through the walk's rules by
// tools/chord-walk-reference.py, a working of its own in Python that shares no code with the
// plug-in; run it with the same parameters to see them again, e.g.
//   tools/chord-walk-reference.py '{"seed": 1, "slots": 16}'
// (richness 0.3, sparseness 0.1, suspension 0.1, flow 0.5, smoothness 0.6, surprise 0.1 and
// natural 0.7 are its defaults).
TEST (ChordWalk, GoldenProgressionWithTheDefaultDials)
{
    auto p = cMajor (1, 16);
    p.richness = 0.3, p.sparseness = 0.1, p.suspension = 0.1, p.flow = 0.5;
    p.smoothness = 0.6, p.surprise = 0.1, p.natural = 0.7;

    expectSlots (walk (p), {
        { 48, 0, { 4, 7, 11 }, 0, 0, 0 }, { 50, 1, { 3, 7, 10 }, 0, 0, 0 }, { 59, 6, { 3, 6 }, 1, -1, 0 },
        { 48, 0, { 4, 7, 11 }, 0, 0, 0 }, { 52, 2, { 3, 7, 10 }, 3, -1, 0 }, { 53, 3, { 2, 7 }, 0, 0, 0 },
        { 53, 3, { 2, 7 }, 0, 0, 1 },     { 53, 3, { 2, 7 }, 0, 0, 1 },      { 59, 6, { 3, 6 }, 1, -1, 0 },
        { 48, 0, { 2, 7 }, 1, 0, 0 },     { 50, 1, { 3, 7 }, 0, 0, 0 },      { 48, 0, { 4 }, 1, 0, 0 },
        { 50, 1, { 3, 7 }, 1, 0, 0 },     { 53, 3, { 4, 7 }, 0, 0, 0 },      { 55, 4, { 2, 7, 10 }, 0, 0, 0 },
        { 55, 4, { 2, 7, 10 }, 0, 0, 1 },
    });
}

TEST (ChordWalk, GoldenProgressionFullOfSurprises)
{
    auto p = cMajor (42, 8);
    p.richness = 0.3, p.sparseness = 0.1, p.suspension = 0.1, p.flow = 0.8;
    p.smoothness = 0.6, p.surprise = 1.0, p.natural = 0.0;

    expectSlots (walk (p), {
        { 48, 0, { 4, 7, 11 }, 0, 0, 0 },  { 52, -1, { 4, 7 }, 0, 0, 0 },  { 57, -1, { 4, 7 }, 2, -1, 0 },
        { 50, -1, { 5, 7, 10, 14 }, 0, 0, 0 }, { 55, 4, { 4, 7, 10 }, 0, 0, 0 }, { 54, -1, { 4, 7, 10 }, 0, 0, 0 },
        { 59, 6, { 3, 6 }, 0, 0, 0 },      { 55, 4, { 4, 7 }, 1, 0, 0 },
    });
}

TEST (ChordWalk, SlotCountIsClampedAndASingleSlotIsPlain)
{
    auto p = cMajor (7, 1);
    p.surprise = 1.0;
    p.flow = 0.0;
    const auto one = walk (p);
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one[0].held, 0);
    EXPECT_GE (one[0].degree, 0);
    EXPECT_EQ (one[0].inversion, 0);
    EXPECT_EQ (one[0].octave, 0);

    p.slotCount = 0;
    EXPECT_EQ (walk (p).size(), 1u);
    p.slotCount = -5;
    EXPECT_EQ (walk (p).size(), 1u);
    p.slotCount = 200;
    EXPECT_EQ (walk (p).size(), 128u);
}

TEST (ChordWalk, DialExtremesShapeTheWalk)
{
    for (std::uint64_t seed = 1; seed <= 40; ++seed)
    {
        auto p = cMajor (seed, 64);
        p.flow = 1.0;
        p.surprise = 1.0;
        p.natural = 0.0;
        for (const auto& slot : walk (p))
            ASSERT_EQ (slot.held, 0) << "flow 1 never holds";

        p.surprise = 0.0;
        for (const auto& slot : walk (p))
            ASSERT_GE (slot.degree, 0) << "surprise 0 never substitutes";

        p.surprise = 1.0;
        auto noGate = p;
        const double gateless[4] = { 0.0, 0.4, 0.7, 1.0 };
        noGate.substitution = gateless;
        for (const auto& slot : walk (noGate))
            ASSERT_GE (slot.degree, 0) << "a gate of 0 never substitutes";
    }
}

TEST (ChordWalk, VoicingDialsLeaveTheHarmonyWhereItWas)
{
    for (std::uint64_t seed = 1; seed <= 30; ++seed)
    {
        auto base = cMajor (seed, 32);
        base.surprise = 0.5;
        const auto reference = walk (base);

        auto smoother = base;
        smoother.smoothness = 0.05;
        const auto smooth = walk (smoother);
        for (size_t k = 0; k < reference.size(); ++k)
        {
            ASSERT_EQ (smooth[k].root, reference[k].root);
            ASSERT_EQ (smooth[k].degree, reference[k].degree);
            ASSERT_EQ (smooth[k].held, reference[k].held);
            ASSERT_EQ (walkIntervalsOf (smooth[k].shape), walkIntervalsOf (reference[k].shape));
        }

        auto coloured = base;
        coloured.richness = 1.0;
        coloured.sparseness = 0.9;
        coloured.suspension = 1.0;
        const auto colour = walk (coloured);
        for (size_t k = 0; k < reference.size(); ++k)
        {
            ASSERT_EQ (colour[k].root, reference[k].root);
            ASSERT_EQ (colour[k].degree, reference[k].degree);
            ASSERT_EQ (colour[k].held, reference[k].held);
        }
    }
}

TEST (ChordWalk, LockedSlotsPassThroughAndSteerTheWalk)
{
    auto p = cMajor (99, 8);
    p.flow = 0.0; // holds whenever it may

    std::uint8_t locks[128] {};
    ChordWalkSlot input[128] {};
    locks[3] = 1;
    input[3].root = 61; // C#: no tone of C major, so the degree stays
    input[3].degree = 0;
    input[3].shape = ostrel::shapeOf ({ 3, 7 });
    input[3].inversion = 2;
    input[3].held = 0;
    locks[5] = 1;
    input[5].degree = -2; // a rest

    const auto out = walk (p, locks, input);
    EXPECT_EQ (out[3].root, 61);
    EXPECT_EQ (walkIntervalsOf (out[3].shape), (std::vector<int> { 3, 7 }));
    EXPECT_EQ (out[3].inversion, 2);
    EXPECT_EQ (out[5].degree, -2);
    EXPECT_EQ (out[6].held, 0) << "the slot after a locked rest never holds";

    // Locks without input slots are not used at all.
    const auto unlocked = walk (p);
    const auto halfGiven = walk (p, locks, nullptr);
    for (size_t k = 0; k < unlocked.size(); ++k)
        EXPECT_EQ (halfGiven[k].root, unlocked[k].root);
}

TEST (ChordWalk, SameInputsSameChordsAndOtherSeedsOtherChords)
{
    const auto a = walk (cMajor (5, 32));
    const auto b = walk (cMajor (5, 32));
    const auto c = walk (cMajor (6, 32));
    bool differs = false;
    for (size_t k = 0; k < a.size(); ++k)
    {
        EXPECT_EQ (a[k].root, b[k].root);
        EXPECT_EQ (a[k].inversion, b[k].inversion);
        differs = differs || a[k].root != c[k].root || a[k].held != c[k].held;
    }
    EXPECT_TRUE (differs);
}

TEST (ChordWalk, HostileParametersStayInRange)
{
    auto p = cMajor (3, 64);
    p.key = -1000003;
    p.scale = 4000000000u;
    p.registerOctaves = 99;
    p.richness = 1e300, p.sparseness = -5, p.suspension = 7, p.flow = -1, p.smoothness = 9, p.surprise = 3, p.natural = -2;
    for (const auto& slot : walk (p))
    {
        EXPECT_GE (slot.root, 48 + 36);
        EXPECT_LT (slot.root, 48 + 36 + 12);
        EXPECT_LE (slot.shape.count, 7);
    }
}

TEST (ChordWalk, AgreesWithTheIndependentWorkingOfItsRules)
{
    // tools/chord-walk-reference.py works the walk from its rules in Python, sharing no code with
    // the plug-in; both must write the same slots for every case.
    if (! juce::File (debianPython).existsAsFile())
        GTEST_SKIP() << "no " << debianPython;

    const auto cases = oracleCases();
    juce::StringArray requests;
    for (const auto& c : cases)
        requests.add (c.json());

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { debianPython,
                                                    juce::File (OSTREL_SOURCE_DIR).getChildFile ("tools/chord-walk-reference.py").getFullPathName(),
                                                    "[" + requests.joinIntoString (",") + "]" },
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (120000));
    ASSERT_EQ (process.getExitCode(), 0u) << output;

    auto lines = juce::StringArray::fromLines (output.trimEnd());
    int line = 0;
    for (size_t n = 0; n < cases.size(); ++n)
    {
        SCOPED_TRACE (::testing::Message() << "case " << n << ": " << requests[(int) n]);
        const auto& c = cases[n];
        const auto got = walk (c.params, c.locks.empty() ? nullptr : c.locks.data(), c.input.empty() ? nullptr : c.input.data());
        for (size_t k = 0; k < got.size(); ++k, ++line)
        {
            ASSERT_LT (line, lines.size());
            const auto& slot = got[k];
            const auto mine = juce::String (slot.root) + " " + juce::String (slot.degree) + " " + intervalsText (slot.shape) + " "
                              + juce::String (slot.inversion) + " " + juce::String (slot.octave) + " " + juce::String ((int) slot.held);
            ASSERT_EQ (mine, lines[line]) << "slot " << k;
        }
        ASSERT_LT (line, lines.size());
        ASSERT_EQ (lines[line++], "end") << "the reference wrote more slots";
    }
}
