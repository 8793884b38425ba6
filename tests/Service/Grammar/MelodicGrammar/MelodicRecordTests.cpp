#include "MelodicTestSupport.h"

using namespace melodictest;

namespace
{
std::vector<int> classesOf (const juce::String& name)
{
    auto* row = MG::findScale (name);
    EXPECT_NE (row, nullptr) << name;

    if (row == nullptr)
        return {};

    const auto pcs = MG::scalePitchClasses (row->entries);
    return { pcs.classes.begin(), pcs.classes.begin() + pcs.count };
}
} // namespace

TEST (MelodicScales, RowsGiveTheirPitchClasses)
{
    const struct
    {
        const char* name;
        std::vector<int> classes;
    } cases[] = {
        { "Chromatic", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "Major", { 0, 2, 4, 5, 7, 9, 11 } },
        { "Dorian", { 0, 2, 3, 5, 7, 9, 10 } },
        { "Lydian", { 0, 2, 4, 6, 7, 9, 11 } },
        // The dominant mode has the flat seventh, the half-whole scale eight notes.
        { "Lydian Dominant", { 0, 2, 4, 6, 7, 9, 10 } },
        { "Half-Whole Diminished", { 0, 1, 3, 4, 6, 7, 9, 10 } },
        { "Whole-Half Diminished", { 0, 2, 3, 5, 6, 8, 9, 11 } },
        { "Major Pentatonic", { 0, 2, 4, 7, 9 } },
        { "Minor Blues", { 0, 3, 5, 6, 7, 10 } },
        { "Messiaen 7", { 0, 1, 2, 3, 5, 6, 7, 8, 9, 11 } },
        { "Custom / External Chords", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
    };

    for (auto& c : cases)
        EXPECT_EQ (classesOf (c.name), c.classes) << c.name;

    EXPECT_STREQ (MG::scaleTable.front().name, "Chromatic");
    EXPECT_STREQ (MG::scaleTable.back().name, "Custom / External Chords");
    EXPECT_EQ (MG::findScale ("dorian"), nullptr);
    EXPECT_EQ (MG::findScale (""), nullptr);

    for (auto& row : MG::scaleTable)
    {
        const auto pcs = MG::scalePitchClasses (row.entries);
        EXPECT_GE (pcs.count, 5) << row.name;
        EXPECT_EQ (pcs.classes[0], 0) << row.name;
    }
}

TEST (MelodicScales, PitchClassesFoldNegativeAndRepeatedEntries)
{
    const auto pcs = MG::scalePitchClasses ({ -1, 11, 23, -13, 0, 12, 24, 4, 4, -8, 7, 19 });
    EXPECT_EQ (pcs.count, 4);
    EXPECT_EQ (std::vector<int> (pcs.classes.begin(), pcs.classes.begin() + pcs.count), (std::vector<int> { 0, 4, 7, 11 }));
}

TEST (MelodicEntry, RoleIdsAndPipelines)
{
    const auto style = json (R"({
        'entry': { 'bass': 'line', 'lead': 'empty' },
        'rules': { 'line': { 'stages': [ {} ] }, 'empty': { 'stages': [] } },
        'roles': {
            'kick': { 'sequencer': 'rhythm', 'role': 'bass' },
            'odd': { 'sequencer': 'melodic', 'role': 5 },
            'acid': { 'sequencer': 'melodic', 'role': 'bass' },
            'acid2': { 'sequencer': 'melodic', 'role': 'bass' },
            'hook': { 'sequencer': 'melodic', 'role': 'lead' }
        }
    })");

    EXPECT_EQ (MG::melodicRoleId (style, "bass"), "acid");
    EXPECT_EQ (MG::melodicRoleId (style, "lead"), "hook");
    EXPECT_EQ (MG::melodicRoleId (style, "pad"), "");
    EXPECT_EQ (MG::melodicRoleId (json ("{'roles': [1]}"), "bass"), "");

    EXPECT_TRUE (MG::hasPipeline (style, "bass"));
    EXPECT_FALSE (MG::hasPipeline (style, "lead")) << "a pipeline with no stages";
    EXPECT_EQ (MG::pipelineRole (style), "bass");

    // A pipeline without its melodic role does not count.
    const auto noRole = json ("{'entry': {'bass': 'line'}, 'rules': {'line': {'stages': [{}]}}, 'roles': {}}");
    EXPECT_FALSE (MG::hasPipeline (noRole, "bass"));
    EXPECT_EQ (MG::pipelineRole (noRole), "");

    const auto leadOnly = json ("{'entry': {'lead': 'l'}, 'rules': {'l': {'stages': [1]}}, 'roles': {'h': {'sequencer': 'melodic', 'role': 'lead'}}}");
    EXPECT_EQ (MG::pipelineRole (leadOnly), "lead");
    EXPECT_EQ (MG::pipelineRole (json ("[]")), "");
}

TEST (MelodicEntry, MacroLooksInTheSectionThenTheRequestThenTheStyle)
{
    Harness h ("{'macros': {'melodic': {'density': 70, 'glide': 'x', 'range': 1e300, 'motion': -20.7, 'swing': 33.9}}}");
    h.params.macros = { { "density", 20 }, { "surprise", 150 } };
    auto& c = h.context();
    c.stateMacros = { { "density", 90 } };

    EXPECT_EQ (MG::macro (c, "melodic.density"), 90);
    EXPECT_EQ (MG::macro (c, "a.b.density"), 90);
    c.stateMacros.clear();
    EXPECT_EQ (MG::macro (c, "density"), 20);
    EXPECT_EQ (MG::macro (c, "surprise"), 100);
    c.params.macros.clear();
    EXPECT_EQ (MG::macro (c, "melodic.density"), 70);
    EXPECT_EQ (MG::macro (c, "glide"), 50);
    EXPECT_EQ (MG::macro (c, "range"), 100);
    EXPECT_EQ (MG::macro (c, "motion"), 0);
    EXPECT_EQ (MG::macro (c, "swing"), 33);
    EXPECT_EQ (MG::macro (c, "nothing"), 50);
}

TEST (MelodicEntry, ContextClampsStepsAndCopiesTheStyle)
{
    Harness h ("{'rules': {'a': {'x': 1}}, 'roles': {'acid': {'register': [1, 2]}}}", 500);
    auto& c = h.context();
    EXPECT_EQ (c.params.steps, 128);
    c.rules.getDynamicObject()->setProperty ("b", 2);
    EXPECT_EQ (Utility::findProperty (*Utility::findProperty (h.style, "rules"), "b"), nullptr) << "the working rules are a copy";
    EXPECT_EQ (c.gateFraction, 0.5);
    EXPECT_EQ (c.lastPitch, MG::unpitched);
    EXPECT_EQ (c.rerollBarP, -1.0);
    EXPECT_EQ (c.velocityAt[127], 1.0);

    Harness zero ("{}", 0);
    EXPECT_EQ (zero.context().params.steps, 1);
}

TEST (MelodicEntry, FormStepChoosesTheStateAndItsMacros)
{
    const auto styleText = R"({
        'entry': { 'form': 'arr' },
        'rules': { 'arr': { 'kind': 'form', 'start': 'intro', 'states': {
            'intro': { 'dwell': 4, 'macros': { 'density': 20, 'glide': 'x' } },
            'groove': { 'dwell': 16, 'layers': { 'acid': 'half' } } } } }
    })";

    Harness h (styleText);
    h.params.section = "intro";
    auto& c = h.context();
    MG::applyForm (c);
    EXPECT_EQ (h.report.section, "intro");
    EXPECT_EQ (c.stateMacros, (std::map<juce::String, int> { { "density", 20 } }));
    EXPECT_EQ (MG::macro (c, "density"), 20);
    EXPECT_TRUE (c.formState.getDynamicObject() != nullptr);

    Harness missing (styleText);
    missing.params.section = "bridge";
    MG::applyForm (missing.context());
    EXPECT_EQ (missing.report.section, "groove") << "the home state plays";
    EXPECT_EQ (missing.report.draws, juce::StringArray ("section 'bridge' is not a state of this style's form; the home state plays"));

    Harness none ("{}");
    MG::applyForm (none.context());
    EXPECT_TRUE (none.context().formState.isVoid());
    EXPECT_EQ (none.report.section, "");
}

TEST (MelodicEntry, KeysAndTextOptions)
{
    const auto object = json ("{'a': 1, 'mode': 'x', 'n': 3}");
    EXPECT_TRUE (MG::hasKey (object, "a"));
    EXPECT_FALSE (MG::hasKey (object, ""));
    EXPECT_FALSE (MG::hasKey (object, "b"));
    EXPECT_FALSE (MG::hasKey (json ("[1]"), "a"));
    EXPECT_FALSE (MG::hasKey (juce::var(), "a"));

    EXPECT_EQ (MG::stringOption (object, "mode", "f"), "x");
    EXPECT_EQ (MG::stringOption (object, "n", "f"), "f");
    EXPECT_EQ (MG::stringOption (object, "missing", "f"), "f");
    EXPECT_EQ (MG::stringOption (juce::var ("mode"), "mode", "f"), "f");
}

TEST (MelodicDraws, DrawUnitFoldsTheStreamIntoTheFirstKey)
{
    EXPECT_EQ (MG::drawUnit (7, 0, 8000, 5), Service::RhythmGrammar::unitHash (7, 8000, 5, 0));
    EXPECT_EQ (MG::drawUnit (7, 3, 8000, 5, 1), Service::RhythmGrammar::unitHash (7, 38021, 5, 1));
    // 300000 * 10007 + 5 = 3002100005, which wraps to -1292867291 in 32 bits.
    EXPECT_EQ (MG::drawUnit (1, 300000, 5, 0), Service::RhythmGrammar::unitHash (1, -1292867291, 0, 0));
    EXPECT_NE (MG::drawUnit (7, 1, 8000, 5), MG::drawUnit (7, 2, 8000, 5));
}

TEST (MelodicDraws, DrumHitsFallBackToThePartBeforeTheDot)
{
    Harness h;
    h.drums.hits["kick"] = bits (16, { 0, 8 });
    h.drums.hits["kick.ghost"] = bits (16, { 3 });
    auto& c = h.context();

    ASSERT_NE (MG::drumHits (c, "kick"), nullptr);
    EXPECT_EQ (*MG::drumHits (c, "kick.ghost"), bits (16, { 3 })) << "the exact name first";
    EXPECT_EQ (*MG::drumHits (c, "kick.main.x"), bits (16, { 0, 8 }));
    EXPECT_EQ (MG::drumHits (c, "snare"), nullptr);
    EXPECT_EQ (MG::drumHits (c, "snare.kick"), nullptr);
    EXPECT_EQ (MG::drumHits (c, ".kick"), nullptr);
}

TEST (MelodicMeasures, DrumCoincidenceCountsAttacksOnHits)
{
    Harness h ("{}", 24);
    h.drums.hits["kick"] = bits (16, { 0, 4, 8, 12 });
    h.note (0);
    h.tie (1);
    h.note (2);
    h.note (4);
    h.note (20); // beyond the selection's size: not a hit
    auto& c = h.context();

    EXPECT_DOUBLE_EQ (MG::drumCoincidence (c, "kick"), 0.5);
    EXPECT_DOUBLE_EQ (MG::drumCoincidence (c, "snare"), 0.0);

    Harness empty;
    empty.drums.hits["kick"] = bits (16, { 0 });
    EXPECT_DOUBLE_EQ (MG::drumCoincidence (empty.context(), "kick"), 0.0);
}

TEST (MelodicMeasures, ThirdShareFollowsChordsOrTheScale)
{
    // Over a C major chord: E, C, E and G are pitched attacks; a tie and an unpitched note do not count.
    Harness chord;
    chord.harmony = cMajor();
    setChord (chord.harmony, 0, { 4, 7 });
    chord.note (0, 40);
    chord.tie (1, 40);
    chord.note (2, 36);
    chord.note (4, 52);
    chord.note (6, 43);
    chord.note (8, MG::unpitched);
    EXPECT_DOUBLE_EQ (MG::thirdShare (chord.context()), 0.5);

    // A suspended chord has no third.
    setChord (chord.built->harmony, 0, { 5, 7 });
    EXPECT_DOUBLE_EQ (MG::thirdShare (chord.context()), 0.0);

    // Without chords the scale gives the third: two degrees above the root's degree.
    Harness scale;
    scale.harmony = cMajor();
    scale.note (0, 40);
    scale.note (1, 41);
    EXPECT_DOUBLE_EQ (MG::thirdShare (scale.context()), 0.5);

    // In C minor pentatonic (0 3 5 7 10) two degrees above C is F.
    Harness penta;
    const int minorPentatonic[] = { 0, 3, 5, 7, 10 };
    penta.harmony.scaleSize = 5;
    for (int i = 0; i < 5; ++i)
        penta.harmony.scale[(size_t) i] = (std::uint8_t) minorPentatonic[i];
    penta.note (0, 41);
    penta.note (1, 39);
    EXPECT_DOUBLE_EQ (MG::thirdShare (penta.context()), 0.5);

    // In D: the root D's third in D major is F#; the key is outside input and may be any int.
    Harness keyD;
    keyD.harmony = cMajor();
    keyD.harmony.key = 2 - 12 * 5;
    keyD.harmony.chordRoot.fill (14);
    keyD.note (0, 42);
    EXPECT_DOUBLE_EQ (MG::thirdShare (keyD.context()), 1.0);

    // No chords and a scale of fewer than three notes: no third at all.
    Harness small;
    small.harmony.scaleSize = 2;
    small.harmony.scale[1] = 7;
    small.note (0, 40);
    EXPECT_DOUBLE_EQ (MG::thirdShare (small.context()), 0.0);
}
