// Melodic and chord parts written by the engine's generators (through ostrel-headless) and played
// by the built plug-in. The generated part is placed in a state whose lanes play their steps as
// written; at 48 kHz and 120 bpm a step lasts 6000 samples, and a melodic micro offset moves a
// note by at most half a step.

#include "HeadlessRun.h"

namespace ostrel::hosttests
{
namespace
{
constexpr int melodicChannel = 1, chordChannel = 3;
constexpr std::int64_t stepSamples = 6000;

class GeneratedPartPlayback : public PlaybackTest
{
protected:
    std::string generatedXml;

    /** Generates a part with ostrel-headless and starts an instance that holds it. */
    void startWithGenerated (const std::vector<std::string>& arguments, const std::string& part)
    {
        generatedXml = headless::stateXml (headless::generatedState (arguments));
        ASSERT_FALSE (generatedXml.empty()) << "ostrel-headless failed";
        const auto element = headless::elementOf (generatedXml, part);
        ASSERT_FALSE (element.empty());
        ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, {}) + element, writtenLanes(),
                                            "baseAccent=\"100\" outputMode=\"0\" channelA=\"1\" channelB=\"2\""));
    }

    std::vector<Note> onsOn (int channel, std::int64_t samples)
    {
        std::vector<Note> ons;
        for (const auto& n : onsOf (play (0.0, samples)))
            if ((n.status & 0x0f) == channel - 1)
                ons.push_back (n);
        return ons;
    }
};

struct MelodicAttack
{
    int step = 0;
    int semitone = 0; // octave x 12 + key
};

/** The steps of the pattern side that strike a note every pass: not muted, not a tie (a slide
    into the same note), no probability, condition or ratio, and not a first step pulled early. */
std::vector<MelodicAttack> melodicAttacks (const std::string& xml)
{
    std::vector<MelodicAttack> attacks;
    const auto steps = headless::stepTags (headless::elementOf (xml, "melodic"), "pattern");
    int previousSemitone = -1000;
    bool previousSlides = false;
    for (size_t i = 0; i < steps.size() && i < 16; ++i)
    {
        const auto& tag = steps[i];
        const bool muted = headless::intAttribute (tag, "mute", 0) != 0;
        const int semitone = headless::intAttribute (tag, "octave", 0) * 12 + headless::intAttribute (tag, "key", 0);
        const bool tie = ! muted && previousSlides && semitone == previousSemitone;
        const bool plain = headless::intAttribute (tag, "prob", 100) >= 100 && ! headless::attributeOf (tag, "cnd")
                        && ! headless::attributeOf (tag, "ratB");
        if (! muted && ! tie && plain && ! (i == 0 && headless::intAttribute (tag, "micro", 0) < 0))
            attacks.push_back ({ (int) i, semitone });
        previousSemitone = muted ? -1000 : semitone;
        previousSlides = ! muted && headless::intAttribute (tag, "slide", 0) != 0;
    }
    return attacks;
}

void expectMelodicAttacksPlay (const std::vector<MelodicAttack>& attacks, const std::vector<Note>& ons)
{
    ASSERT_FALSE (attacks.empty()) << "the generator writes notes";
    // Each attack sounds within half a step of its step, at its pitch class relative to the
    // first (playback may fold a note into its octave range).
    int base = -1000;
    for (const auto& attack : attacks)
    {
        const auto centre = (std::int64_t) attack.step * stepSamples;
        const auto found = std::find_if (ons.begin(), ons.end(), [&] (const Note& n)
                                         { return n.sample >= centre - stepSamples / 2 && n.sample <= centre + stepSamples / 2; });
        ASSERT_NE (found, ons.end()) << "no note near step " << attack.step;
        if (base == -1000)
            base = found->key - attack.semitone;
        EXPECT_EQ (((found->key - base - attack.semitone) % 12 + 12) % 12, 0) << "step " << attack.step;
    }
    EXPECT_GE (ons.size(), attacks.size());
}
} // namespace

TEST_F (GeneratedPartPlayback, AGrammarMelodicPartPlaysItsNotesOnTheirSteps)
{
    ASSERT_NO_FATAL_FAILURE (startWithGenerated ({ "generate", "melodic", "--source", "grammar", "--style", "acid-303",
                                                   "--seed", "4711" }, "melodic"));
    const auto attacks = melodicAttacks (generatedXml);
    expectMelodicAttacksPlay (attacks, onsOn (melodicChannel, 16 * stepSamples));
}

TEST_F (GeneratedPartPlayback, ATrainedMelodicPartPlaysItsNotesOnTheirSteps)
{
    ASSERT_NO_FATAL_FAILURE (startWithGenerated ({ "generate", "melodic", "--source", "trained" }, "melodic"));
    const auto attacks = melodicAttacks (generatedXml);
    expectMelodicAttacksPlay (attacks, onsOn (melodicChannel, 16 * stepSamples));
}

TEST_F (GeneratedPartPlayback, AChordProgressionStrikesEachChordOnItsFirstStep)
{
    ASSERT_NO_FATAL_FAILURE (startWithGenerated ({ "generate", "chord", "--genre", "Pop", "--source", "grammar", "--seed", "99" },
                                                 "chord"));
    const auto steps = headless::stepTags (headless::elementOf (generatedXml, "chord"), "pattern");
    ASSERT_GE (steps.size(), 16u);

    const auto ons = onsOn (chordChannel, 16 * stepSamples);
    int heads = 0;
    for (size_t i = 0; i < 16; ++i)
    {
        const bool head = headless::intAttribute (steps[i], "mute", 0) == 0 && headless::intAttribute (steps[i], "hold", 0) == 0;
        const auto at = (std::int64_t) i * stepSamples;
        const auto struck = std::count_if (ons.begin(), ons.end(), [&] (const Note& n) { return n.sample == at; });
        if (head)
        {
            ++heads;
            EXPECT_GE (struck, 2) << "a chord at step " << i;
        }
        else
        {
            EXPECT_EQ (struck, 0) << "nothing new at step " << i;
        }
    }
    EXPECT_GE (heads, 1);
}
} // namespace ostrel::hosttests
