#include "RhythmTestSupport.h"

using namespace rhythmtest;

namespace
{
juce::String phraseStyle (const juce::String& rule, const juce::String& macros = "")
{
    return "{'macros': {'rhythm': {" + macros + "}}, 'entry': {'phrase': 'p'}, 'rules': {'p': " + rule + "}}";
}

/** Which bars of a tiled pattern differ from the first. */
std::vector<int> editedBars (const RG::Track& track, int bars)
{
    std::vector<int> edited;

    for (int b = 1; b < bars; ++b)
    {
        for (int j = 0; j < 16; ++j)
        {
            const auto s = (size_t) (b * 16 + j);

            if (track.trig[s] != track.trig[(size_t) j] || track.velocity[s] != track.velocity[(size_t) j]
                || track.ratchet[s] != track.ratchet[(size_t) j] || track.accent[s] != track.accent[(size_t) j])
            {
                edited.push_back (b);
                break;
            }
        }
    }

    return edited;
}

/** A track with hits on every beat of `bars` bars, velocities rising so that any move shows. */
RG::Track& beats (Harness& h, const juce::String& name, int bars, bool skeleton = false)
{
    auto& track = h.addTrack (name, skeleton);

    for (int b = 0; b < bars; ++b)
        for (int j = 0; j < 16; j += 4)
            Harness::hits (track, { b * 16 + j }, 60 + j);

    return track;
}
} // namespace

TEST (RhythmPhrase, ScopeAndIntensityDecideWhichBarsAreEdited)
{
    struct Case
    {
        juce::String rule, macros;
        int bars;
        std::vector<int> edited;
    };

    const Case cases[] = {
        { "{'kind': 'ops', 'scope': 'cell', 'budget': 1, 'options': {'reverse': 1}}", "", 2, { 1 } },
        { "{'kind': 'ops', 'scope': 'cell', 'budget': 1, 'options': {'reverse': 1}}", "", 4, { 1, 3 } },
        { "{'kind': 'ops', 'budget': 1, 'options': {'reverse': 1}}", "", 4, { 1, 2, 3 } },
        { "{'kind': 'ops', 'intensity': 'rhythm.mutation', 'scope': 'cell', 'options': {'reverse': 1}}", "'mutation': 0", 4, {} },
        { "{'kind': 'ops', 'intensity': 'rhythm.mutation', 'options': {'reverse': 1}}", "'mutation': 20", 4, {} }, // 0.4 rounds to 0
        { "{'kind': 'ops', 'intensity': 'rhythm.mutation', 'scope': 'cell', 'options': {'reverse': 1}}", "'mutation': 20", 4, { 1, 3 } },
        { "{'kind': 'ops', 'options': {'reverse': 0}}", "", 4, {} },
        { "{'kind': 'ops', 'budget': 0, 'options': {'reverse': 1}}", "", 4, {} },
    };

    for (auto& c : cases)
    {
        Harness h (phraseStyle (c.rule, c.macros));
        auto& t = beats (h, "t", c.bars);
        RG::applyPhraseOps (*h.context, 16, c.bars);
        EXPECT_EQ (editedBars (t, c.bars), c.edited) << c.rule << " " << c.macros;
    }

    // At 100 the intensity doubles the budget: two reverses give the bar back unchanged.
    Harness h (phraseStyle ("{'kind': 'ops', 'intensity': 'rhythm.mutation', 'budget': 1, 'options': {'reverse': 1}}", "'mutation': 100"));
    auto& t = beats (h, "t", 2);
    RG::applyPhraseOps (*h.context, 16, 2);
    EXPECT_TRUE (editedBars (t, 2).empty());
}

TEST (RhythmPhrase, OpsWorkOnOneBarOfOneTrack)
{
    {
        Harness h (phraseStyle ("{'kind': 'ops', 'options': {'reverse': 1}}"));
        auto& t = beats (h, "t", 2);
        t.noteCode[16] = "SD";
        RG::applyPhraseOps (*h.context, 16, 2);
        EXPECT_EQ (hitSteps (t), (std::vector<int> { 0, 4, 8, 12, 19, 23, 27, 31 }));
        EXPECT_EQ (t.velocity[31], 60);
        EXPECT_EQ (t.velocity[19], 72);
        EXPECT_EQ (t.noteCode[16], "SD"); // only the surface moves
    }

    for (std::uint64_t seed = 0; seed < 20; ++seed)
    {
        Harness h (phraseStyle ("{'kind': 'ops', 'options': {'rotate': 1}}"), 16, seed);
        auto& t = beats (h, "t", 2);
        RG::applyPhraseOps (*h.context, 16, 2);
        const auto r = 1 + (int) (3 * RG::unitHash (seed, 3100, 1, 2200));
        EXPECT_EQ (hitSteps (t), (std::vector<int> { 0, 4, 8, 12, 16 + r, 20 + r, 24 + r, 28 + r })) << seed;
    }

    {
        // A bar's last hit is never removed; a swap needs two hits.
        Harness h (phraseStyle ("{'kind': 'ops', 'budget': 5, 'options': {'removeHit': 1, 'swapVelocity': 1}}"));
        auto& t = h.addTrack ("t");
        Harness::hits (t, { 3, 19 });
        RG::applyPhraseOps (*h.context, 16, 2);
        EXPECT_EQ (hitSteps (t), (std::vector<int> { 3, 19 }));
    }

    {
        // Moving by 2 from the bar's last step leaves the bar: nothing happens.
        Harness h (phraseStyle ("{'kind': 'ops', 'budget': 3, 'options': {'moveHit': {'w': 1, 'by': [2]}}}"));
        auto& t = h.addTrack ("t");
        Harness::hits (t, { 15, 31 });
        RG::applyPhraseOps (*h.context, 16, 2);
        EXPECT_EQ (hitSteps (t), (std::vector<int> { 15, 31 }));
    }

    for (std::uint64_t seed = 0; seed < 20; ++seed)
    {
        Harness h (phraseStyle ("{'kind': 'ops', 'budget': 3, 'options': {'addHit': {'where': 'offbeat16'}, 'retrigger': 1}}")
                       .replace ("'rules'", "'roles': {'t': {'velocity': {'main': [70, 80]}}}, 'rules'"),
                   16, seed);
        auto& t = h.addTrack ("t");
        Harness::hits (t, { 0, 16 });
        RG::applyPhraseOps (*h.context, 16, 2);

        for (auto s : hitSteps (t))
        {
            if (s == 0 || s == 16)
                continue;

            EXPECT_GE (s, 16) << seed;
            EXPECT_EQ (s % 2, 1) << seed;
            EXPECT_GE (t.velocity[(size_t) s], 70);
            EXPECT_LE (t.velocity[(size_t) s], 80);
            EXPECT_EQ (t.probability[(size_t) s], 100);
        }

        for (int s = 0; s < 16; ++s)
            EXPECT_EQ (t.ratchet[(size_t) s], 0);
    }
}

TEST (RhythmPhrase, AddHitFollowsACurveAndExemptionsHold)
{
    // The curve of "kick" is 1 on its hits, 0.45 after, 0.35 before and 0.2 elsewhere: "kick >= 0.4" allows a kick's step and the one after.
    for (std::uint64_t seed = 0; seed < 20; ++seed)
    {
        Harness h (phraseStyle ("{'kind': 'ops', 'budget': 4, 'exempt': ['skeleton', 'lane'], 'options': {'addHit': {'where': 'kick >= 0.4'}, 'shuffle': 0.0001}}"),
                   16, seed);
        auto& kick = h.addTrack ("kick", true);
        auto& t = h.addTrack ("t");
        auto& lane = h.addTrack ("lane");
        Harness::hits (kick, { 0, 8, 16, 24 });
        Harness::hits (t, { 4, 20 });
        Harness::hits (lane, { 2, 18 });
        RG::applyPhraseOps (*h.context, 16, 2);

        for (auto s : hitSteps (t))
            EXPECT_TRUE (s == 4 || s == 20 || s == 16 || s == 17 || s == 24 || s == 25) << seed << " " << s;

        EXPECT_EQ (hitSteps (kick), (std::vector<int> { 0, 8, 16, 24 }));
        EXPECT_EQ (hitSteps (lane), (std::vector<int> { 2, 18 }));
    }

    // An option name outside the table is reported once; a track with its own lane is never edited.
    Harness h (phraseStyle ("{'kind': 'ops', 'budget': 6, 'options': {'shuffle': 1}}"));
    beats (h, "t", 4);
    RG::applyPhraseOps (*h.context, 16, 4);
    EXPECT_EQ (h.report.skipped, juce::StringArray ({ "op shuffle" }));

    Harness lane (phraseStyle ("{'kind': 'ops', 'budget': 3, 'options': {'reverse': 1}}"));
    auto& l = beats (lane, "l", 2);
    l.laneSteps = 14;
    RG::applyPhraseOps (*lane.context, 16, 2);
    EXPECT_TRUE (editedBars (l, 2).empty());

    Harness wrong (phraseStyle ("{'kind': 'choice'}"));
    RG::applyPhraseOps (*wrong.context, 16, 2);
    EXPECT_EQ (wrong.report.skipped, juce::StringArray ({ "p (choice)" }));
}

namespace
{
juce::String fillStyle (const juce::String& rules, const juce::String& fills = "['when', 'how']", const juce::String& macros = "")
{
    return "{'macros': {'rhythm': {" + macros + "}}, 'entry': {'fills': " + fills + "}, 'rules': {" + rules + "}}";
}
} // namespace

TEST (RhythmFills, FillBarSelectors)
{
    struct Case
    {
        juce::String when;
        int bars;
        std::vector<int> fillBars;
    };

    const Case cases[] = {
        { "{'options': {'lastBarOf4': 0.01}}", 4, { 3 } },
        { "{'options': {'lastBarOf8': 1}}", 4, { 3 } },
        { "{'options': {'lastTwoBarsOf8': 1}}", 4, {} },
        { "{'options': {'lastTwoBarsOf4': 1}}", 4, { 2, 3 } },
        { "{'options': {'bar2': 1}}", 4, { 1 } },
        { "{'options': {'bar2Of4': 1, 'bar9': 1}}", 4, { 1 } },
        { "{'options': {'lastBarOf0': 1}}", 4, {} },
    };

    for (auto& c : cases)
    {
        Harness h (fillStyle ("'when': " + c.when + ", 'how': {'options': {'roll': {'value': {'ratchet': true}}}}"));
        auto& t = beats (h, "t", c.bars);
        RG::applyFills (*h.context, 16, c.bars);

        std::vector<int> ratcheted;

        for (int b = 0; b < c.bars; ++b)
            for (int j = 0; j < 16; ++j)
                if (t.ratchet[(size_t) (b * 16 + j)] != 0)
                {
                    ratcheted.push_back (b);
                    break;
                }

        // Every hit of a fill bar has its ratchet with chance one half; four hits make an untouched fill bar rare.
        for (auto b : ratcheted)
            EXPECT_NE (std::find (c.fillBars.begin(), c.fillBars.end(), b), c.fillBars.end()) << c.when;

        EXPECT_EQ (h.report.draws.contains ("how -> roll"), ! c.fillBars.empty()) << c.when;
    }

    // With mode "independent" a selector counts with probability weight x fill / 50.
    for (std::uint64_t seed = 0; seed < 40; ++seed)
    {
        Harness h (fillStyle ("'when': {'mode': 'independent', 'options': {'lastBarOf4': 0.5}}, 'how': {'options': {'roll': {'value': {'ratchet': true}}}}"),
                   16, seed);
        beats (h, "t", 4);
        RG::applyFills (*h.context, 16, 4);
        EXPECT_EQ (h.report.draws.contains ("how -> roll"), RG::unitHash (seed, 3200, 0, 0) < 0.5) << seed;
    }

    Harness one (fillStyle ("'when': {'options': {'bar1': 1}}, 'how': {'options': {'roll': {'value': {'ratchet': true}}}}"));
    beats (one, "t", 1);
    RG::applyFills (*one.context, 16, 1);
    EXPECT_TRUE (one.report.draws.isEmpty());
}

TEST (RhythmFills, MuteInterrupts)
{
    Harness two (fillStyle ("'when': {'options': {'muteInterrupt': 1}}"));
    beats (two, "t", 2);
    RG::applyFills (*two.context, 16, 2);
    EXPECT_TRUE (two.report.draws.isEmpty());

    for (std::uint64_t seed = 0; seed < 40; ++seed)
    {
        Harness h (fillStyle ("'when': {'options': {'muteInterrupt': {'w': 5, 'value': {'bars': [1, 2]}}}}"), 16, seed);
        auto& a = beats (h, "a", 8);
        auto& b = beats (h, "b", 8);
        beats (h, "bone", 8, true);
        RG::applyFills (*h.context, 16, 8);

        const auto length = (int) std::lround (1 + RG::unitHash (seed, 3210, 0, 0));
        const auto range = 8 - length - 1 < 2 ? 1 : 8 - length - 1;
        const auto start = (int) (range * RG::unitHash (seed, 3220, 0, 0)) + 1;
        const auto muted = (int) (RG::unitHash (seed, 3230, start, 0) * 2) % 2 == 0 ? &a : &b;
        EXPECT_GE (start, 1);
        EXPECT_LE (start, 6);

        for (int bar = 0; bar < 8; ++bar)
        {
            const auto silent = bar >= start && bar < start + length;
            EXPECT_EQ (countHits (*muted, bar * 16, bar * 16 + 16), silent ? 0 : 4) << seed << " " << bar;
        }

        EXPECT_EQ (h.report.draws, juce::StringArray ({ "mute interrupt: " + muted->name + " bar " + juce::String (start + 1) + " x" + juce::String (length) }));
        EXPECT_EQ (countHits (h.track ("bone"), 0, 128), 32);
    }
}

TEST (RhythmFills, Treatments)
{
    {
        // "onsetsPlusPercent" [50, 50] over four hits adds at most two, on odd steps, marked as fill hits.
        for (std::uint64_t seed = 0; seed < 20; ++seed)
        {
            Harness h (fillStyle ("'when': {'options': {'lastBarOf4': 1}}, 'how': {'options': {'lift': {'value': {'onsetsPlusPercent': [50, 50]}}}}"), 16, seed);
            auto& t = beats (h, "t", 4);
            RG::applyFills (*h.context, 16, 4);
            const auto added = countHits (t, 48, 64) - 4;
            EXPECT_GE (added, 0);
            EXPECT_LE (added, 2);

            for (int s = 48; s < 64; ++s)
            {
                if (s % 4 == 0)
                    continue;

                EXPECT_EQ (t.trig[(size_t) s] != 0, t.fillMark[(size_t) s] == 1);

                if (t.trig[(size_t) s] != 0)
                {
                    EXPECT_EQ (s % 2, 1);
                    EXPECT_EQ (t.velocity[(size_t) s], juce::jlimit (1, 127, (int) std::lround (0.8 * t.velocity[(size_t) s - 1])));
                }
            }

            EXPECT_EQ (countHits (t, 0, 48), 12);
        }
    }

    {
        // "ratchet" with "velocityRamp": 16 at the first step, 127 at the last.
        Harness h (fillStyle ("'when': {'options': {'lastBarOf4': 1}}, 'how': {'options': {'roll': {'value': {'ratchet': true, 'velocityRamp': 1}}}}"));
        auto& t = h.addTrack ("t");

        for (int s = 0; s < 64; ++s)
            Harness::hits (t, { s });

        RG::applyFills (*h.context, 16, 4);

        for (int j = 0; j < 16; ++j)
        {
            EXPECT_EQ (t.velocity[(size_t) (48 + j)], j * 111 / 15 + 16) << j;
            EXPECT_EQ (t.accent[(size_t) (48 + j)], t.velocity[(size_t) (48 + j)] > 104 ? 1 : 0);
        }

        EXPECT_EQ (t.velocity[63], 127);
        EXPECT_EQ (t.velocity[47], 100);
    }

    {
        // "removeRole": the last two beats of the fill bar; marked "notfill" with the fill condition.
        for (auto condition : { false, true })
        {
            Harness h (fillStyle ("'when': {'options': {'lastBarOf4': 1}}, 'how': {'options': {'out': {'value': {'removeRole': 'kick'}}}}"));
            h.context->params.fillCondition = condition;
            auto& kick = beats (h, "kick", 4, true);
            RG::applyFills (*h.context, 16, 4);
            EXPECT_EQ (countHits (kick, 48, 64), condition ? 4 : 2);
            EXPECT_EQ (kick.fillMark[56], condition ? 2 : 0);
            EXPECT_EQ (kick.fillMark[52], 0);
        }
    }

    {
        // With the fill condition only "onsetsPlusPercent" and "removeRole" count.
        Harness h (fillStyle ("'when': {'options': {'lastBarOf4': 1}}, 'how': {'options': {'shift': {'value': {'permuteSurface': true}}, 'roll': {'value': {'ratchet': true}}}}"));
        h.context->params.fillCondition = true;
        beats (h, "t", 4);
        RG::applyFills (*h.context, 16, 4);
        EXPECT_TRUE (h.report.draws.isEmpty());
    }

    {
        // Counted options that all weigh 0 still yield the first one.
        Harness h (fillStyle ("'when': {'options': {'lastBarOf4': 1}}, 'how': {'options': {'a': {'w': 0, 'value': {'permuteSurface': 1}}, 'b': 0}}"));
        auto& t = beats (h, "t", 4);
        RG::applyFills (*h.context, 16, 4);
        EXPECT_EQ (h.report.draws, juce::StringArray ({ "how -> a" }));
        const auto r = 1 + (int) (3 * RG::unitHash (1, 3500, 3, 0));
        EXPECT_EQ (hitSteps (t).back(), 60 + r);
    }
}

TEST (RhythmContour, ContoursShapeVelocities)
{
    {
        Harness h ("{}", 16);
        auto& t = h.addTrack ("t");
        Harness::hits (t, { 0, 8 }, 100);
        h.context->contours.emplace_back ("saw", json ("{'shape': 'saw', 'periodBars': 1, 'depth': 0.4}"));
        RG::applyContourAndEdits (*h.context, { 16, 1, 16 });
        EXPECT_EQ (t.velocity[0], 60);
        EXPECT_EQ (t.velocity[8], 80);
        EXPECT_EQ (h.report.draws, juce::StringArray ({ "saw: velocity contoured on 2 hits" }));
    }

    {
        Harness h ("{}", 16);
        auto& t = h.addTrack ("t");
        Harness::hits (t, { 0, 1, 2, 3 }, 60);
        h.context->contours.emplace_back ("list", json ("{'contour': [1.5, 0.5], 'accentAt': 1.2}"));
        RG::applyContourAndEdits (*h.context, { 16, 1, 16 });
        EXPECT_EQ (t.velocity[0], 90);
        EXPECT_EQ (t.velocity[1], 30);
        EXPECT_EQ (t.accent[0], 1);
        EXPECT_EQ (t.accent[1], 0);
    }

    {
        // Depth 3 acts as 1: a triangle takes velocities from 0 (held at 1) to their full value.
        Harness h ("{}", 16);
        auto& t = h.addTrack ("t");
        auto& k = h.addTrack ("k", true);
        Harness::hits (t, { 0, 4, 8 }, 100);
        Harness::hits (k, { 0 }, 100);
        h.context->contours.emplace_back ("tri", json ("{'shape': 'triangle', 'depth': 3}"));
        h.context->contours.emplace_back ("empty", json ("{'role': 't'}"));
        RG::applyContourAndEdits (*h.context, { 16, 1, 16 });
        EXPECT_EQ (t.velocity[0], 1);
        EXPECT_EQ (t.velocity[4], 50);
        EXPECT_EQ (t.velocity[8], 100);
        EXPECT_EQ (k.velocity[0], 100); // skeleton tracks are left out when every role is taken
        EXPECT_EQ (h.report.skipped, juce::StringArray ({ "empty (a contour needs `contour` or `shape`)" }));
    }
}

TEST (RhythmContour, PhraseEditsLandOnPhraseEnds)
{
    struct Case
    {
        int bars;
        std::vector<int> edited;
    };

    const Case cases[] = { { 2, { 1 } }, { 8, { 3, 7 } }, { 6, { 3 } }, { 1, {} } };

    for (auto& c : cases)
    {
        for (std::uint64_t seed = 0; seed < 10; ++seed)
        {
            Harness h ("{}", 16, seed);
            h.context->edits = true;
            auto& hat = h.addTrack ("hat");
            auto& openHat = h.addTrack ("openHat");
            auto& kick = h.addTrack ("kick", true);
            auto& percA = h.addTrack ("percA");

            for (int s = 0; s < c.bars * 16; s += 2)
                Harness::hits (hat, { s });

            for (int s = 2; s < c.bars * 16; s += 4)
                Harness::hits (openHat, { s });

            for (int s = 0; s < c.bars * 16; s += 4)
                Harness::hits (kick, { s });

            for (int s = 0; s < c.bars * 16; s += 4)
                Harness::hits (percA, { s }, 100);

            hat.dropped = (seed % 2 == 0);
            RG::applyContourAndEdits (*h.context, { 16, c.bars, c.bars * 16 });

            for (int b = 0; b < c.bars; ++b)
            {
                const auto isEdited = std::find (c.edited.begin(), c.edited.end(), b) != c.edited.end();
                const auto u = RG::unitHash (seed, 4640, b, 0);
                const auto start = b * 16;

                if (isEdited && u < 0.4)
                {
                    EXPECT_EQ (countHits (openHat, start, start + 16), 0);
                    const auto line = (hat.dropped ? juce::String ("phrase edit: openHat out of bar ") : juce::String ("phrase edit: hat and openHat out of bar "))
                                      + juce::String (b + 1);
                    EXPECT_TRUE (h.report.draws.contains (line)) << line;
                }
                else
                {
                    EXPECT_EQ (countHits (openHat, start, start + 16), 4);
                }

                EXPECT_EQ (countHits (kick, start, start + 16), isEdited && u >= 0.4 && u < 0.75 ? 2 : 4) << c.bars << " " << b;

                if (! (isEdited && u >= 0.75))
                    EXPECT_EQ (countHits (percA, start, start + 16), 4);
            }
        }
    }
}

TEST (RhythmContour, GhostsJamAndThrows)
{
    for (std::uint64_t seed = 0; seed < 20; ++seed)
    {
        Harness h ("{}", 16, seed);
        h.context->micro = h.context->jam = h.context->throws = true;
        auto& percA = h.addTrack ("percA");
        auto& hat = h.addTrack ("hat");
        auto& snare = h.addTrack ("snare");
        auto& clap = h.addTrack ("clap");
        clap.dropped = true;
        Harness::hits (percA, { 0, 16 });

        for (int s = 0; s < 64; s += 4)
            Harness::hits (hat, { s });

        Harness::hits (snare, { 36, 60 });
        snare.ratchet[36] = snare.ratchet[60] = 1;

        RG::applyContourAndEdits (*h.context, { 16, 4, 64 });

        for (auto s : hitSteps (percA))
        {
            if (s == 0 || s == 16)
                continue;

            EXPECT_EQ (s % 2, 1);
            EXPECT_GE (percA.velocity[(size_t) s], 18);
            EXPECT_LE (percA.velocity[(size_t) s], 28);
        }

        // The hat keeps one hit per beat inside each bar; bar 0 is never played by hand.
        EXPECT_EQ (countHits (hat, 0, 16), 4);
        EXPECT_EQ (hitSteps (hat, 16).size(), 4u);

        for (int b = 1; b < 4; ++b)
            EXPECT_EQ (countHits (hat, b * 16, b * 16 + 16), 4);

        // Clap dropped, snare's late hits all ratcheted: the throw falls through to percA.
        const auto throws = lines (h.report.draws, "echo throw");

        if (! throws.isEmpty())
            EXPECT_TRUE (throws[0].startsWith ("echo throw: the percA repeats on step ")) << throws[0];
    }
}
