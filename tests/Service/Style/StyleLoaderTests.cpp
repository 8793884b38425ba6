#include "StyleTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Service::StyleLoader;
using styletest::json;
using styletest::oneLine;
using styletest::StyleFolders;

namespace
{
/** A small rhythm style, with members replaced or added by a patch. */
juce::String rhythmStyle (const juce::String& id, const juce::String& patch = "{}")
{
    const auto base = json (R"({"spec": "ostrel-style/1", "name": "R",
        "entry": {"rhythm": "rhythm.main"},
        "rules": {"rhythm.main": {"kind": "pipeline", "stages": []}},
        "roles": {"kick": {"instrument": ["BD"]}}})");
    auto document = StyleLoader::applyPatch (base, json (patch));
    document.getDynamicObject()->setProperty ("id", id);
    return juce::JSON::toString (document);
}

/** A chord style of a genre (Jazz numbers, any genre name). */
juce::String chordStyleDocument (const juce::String& id, const juce::String& genre, const juce::String& patch = "{}")
{
    const auto base = json (R"({"spec": "ostrel-style/1", "name": "C",
        "macros": {"chord": {"richness": 85, "sparseness": 10, "suspension": 10, "flow": 70, "smoothness": 70,
                             "surprise": 45, "natural": 40, "scale": "Major"}},
        "rules": {
            "chord.roleWalk": {"kind": "markov", "table": {"0": [0, 1], "1": [1, 1], "2": [2, 1]}},
            "chord.substitution": {"kind": "choice", "p": 0.7, "options": {"secondaryDominant": 0.45, "tritoneSub": 0.4, "modalInterchange": 0.15}},
            "chord.density": {"kind": "voicing", "options": {"addSeventh": 1, "addNinth": 1, "addUpper": 1,
                "suspend": {"w": 0, "value": {"sus2Preference": 0.3}}, "dropFifth": 0, "thinTop": 0, "openThird": 0}},
            "chord.voiceLeading": {"kind": "values", "values": {"topTravel": 3, "inversionPull": 2, "octavePull": 8, "naturalFloor": 0.7}},
            "chord.degreeWeights": {"kind": "values", "values": {}}}})");
    auto document = StyleLoader::applyPatch (base, json (patch));
    document.getDynamicObject()->setProperty ("id", id);
    document.getDynamicObject()->setProperty ("meta", json (R"({"trained": {"chord": ")" + genre + R"("}})"));
    return juce::JSON::toString (document);
}

const char* const permissiveSchema = R"({"type": "object"})";

const StyleLoader::Loaded* entry (const StyleLoader& loader, const juce::String& id)
{
    return loader.find (id);
}
} // namespace

TEST (StyleLoading, WithoutAChordFolderOnlyTheBakedTableIsLoaded)
{
    StyleFolders folders;
    folders.factory.getChildFile ("chord").deleteRecursively();
    folders.writeFactory ("rhythm/r1.style.json", rhythmStyle ("r1"));

    auto loader = folders.load();

    EXPECT_EQ (loader->getStatus(), "baked style table: " + folders.factory.getChildFile ("chord").getFullPathName() + " not found");
    EXPECT_TRUE (loader->rhythmStyleIds().isEmpty());
    EXPECT_EQ (loader->chordGenre (1000).genreIndex, 11);
}

TEST (StyleLoading, BadFilesAreSkippedWithTheirLinesAndTheRestStillLoads)
{
    StyleFolders folders;
    folders.writeFactory ("style.schema.json", permissiveSchema);
    folders.writeFactory ("rhythm/a.style.json", rhythmStyle ("one"));
    folders.writeFactory ("rhythm/B.style.json", rhythmStyle ("one"));
    folders.writeFactory ("rhythm/broken.style.json", "{\"id\": \"broken\", ");
    folders.writeFactory ("rhythm/deep.style.json", juce::String::repeatedString ("[", 200000));
    folders.writeFactory ("rhythm/noid.style.json", R"({"name": "no id"})");
    folders.writeFactory ("rhythm/number.style.json", R"({"id": ""})");
    folders.writeFactory ("rhythm/notes.txt", rhythmStyle ("ignored"));
    folders.writeFactory ("rhythm/zz.style.json", rhythmStyle ("two"));
    folders.writeUser ("one.style.json", rhythmStyle ("one"));
    folders.writeUser ("mine.style.json", rhythmStyle ("mine"));
    folders.writeUser ("two.user.json", "[1, 2]");

    auto loader = folders.load();

    EXPECT_EQ (loader->rhythmStyleIds(), juce::StringArray ({ "one", "two", "mine" }));
    EXPECT_EQ (loader->getStatus(),
               "0/12 chord genres from " + folders.factory.getChildFile ("chord").getFullPathName()
                   + "; skipped: B.style.json: duplicate id 'one'; broken.style.json: no id; deep.style.json: no id; "
                     "noid.style.json: no id; number.style.json: no id; two.user.json: not a JSON object, ignored; "
                     "one.style.json: id 'one' collides with a factory style; 1 user style in all");

    const juce::ScopedReadLock sl (loader->getLock());
    ASSERT_NE (entry (*loader, "one"), nullptr);
    EXPECT_TRUE (entry (*loader, "one")->file.endsWith ("a.style.json")) << "the path that sorts first wins";
    EXPECT_TRUE (entry (*loader, "two")->userPatch.isVoid());
}

TEST (StyleLoading, ExtendsChainsResolveAndBrokenOnesAreMarked)
{
    StyleFolders folders;
    folders.writeFactory ("style.schema.json", permissiveSchema);
    folders.writeFactory ("rhythm/_base.style.json", rhythmStyle ("base", R"({"meta": {"colour": "red", "size": 1}})"));
    folders.writeFactory ("rhythm/_lonely.style.json", rhythmStyle ("lonely"));
    folders.writeFactory ("rhythm/derived.style.json",
                          R"({"spec": "ostrel-style/1", "id": "derived", "extends": "base", "name": null, "meta": {"size": 2}})");
    folders.writeFactory ("rhythm/p.style.json", rhythmStyle ("p", R"({"extends": "q"})"));
    folders.writeFactory ("rhythm/q.style.json", rhythmStyle ("q", R"({"extends": "p"})"));
    folders.writeFactory ("rhythm/orphan.style.json", rhythmStyle ("orphan", R"({"extends": "nobody"})"));
    folders.writeFactory ("rhythm/self.style.json", rhythmStyle ("self", R"({"extends": "self"})"));

    auto loader = folders.load();

    // The base is hidden once something extends it; a "_" file that nothing extends stays listed.
    // p resolves first and is fine; q, which closes the cycle, is marked.
    EXPECT_EQ (loader->rhythmStyleIds(), juce::StringArray ({ "lonely", "derived", "p" }));
    EXPECT_TRUE (loader->getStatus().contains ("q: extends cycle through 'p'"));
    EXPECT_TRUE (loader->getStatus().contains ("orphan: extends 'nobody' but no style has that id"));
    EXPECT_TRUE (loader->getStatus().contains ("self: extends cycle through 'self'"));

    const juce::ScopedReadLock sl (loader->getLock());
    auto* derived = entry (*loader, "derived");
    ASSERT_NE (derived, nullptr);
    EXPECT_EQ (oneLine (derived->resolved["meta"]), R"({"colour": "red", "size": 2})");
    EXPECT_FALSE (derived->resolved.hasProperty ("extends"));
    EXPECT_TRUE (derived->resolved.hasProperty ("name")) << "a null in a derived style keeps the member";
    EXPECT_TRUE (derived->resolved["name"].isVoid());

    auto* base = entry (*loader, "base");
    ASSERT_NE (base, nullptr) << "hidden styles can still be found";
    EXPECT_TRUE (base->hidden);
    EXPECT_EQ (entry (*loader, "q")->problem, "extends cycle through 'p'");
    EXPECT_EQ (oneLine (entry (*loader, "orphan")->effective["roles"]), R"({"kick": {"instrument": ["BD"]}})");
}

TEST (StyleLoading, DerivedStylesInheritTheBaseUserPatchAndChosenFlavour)
{
    StyleFolders folders;
    folders.writeFactory ("style.schema.json", permissiveSchema);
    folders.writeFactory ("rhythm/base.style.json", rhythmStyle ("base", R"({
        "macros": {"rhythm": {"density": 10, "fill": 10}},
        "flavours": {"busy": {"name": "Busy", "patch": {"macros.rhythm.fill": 90}}}})"));
    folders.writeFactory ("rhythm/child.style.json", rhythmStyle ("child", R"({"extends": "base"})"));
    folders.writeUser ("base.user.json", R"({"macros.rhythm.density": 55})");

    auto loader = folders.load();
    ASSERT_TRUE (loader->setFlavour ("base", "busy").wasOk());

    const auto child = loader->document ("child");
    EXPECT_EQ (oneLine (child["macros"]), R"({"rhythm": {"density": 55, "fill": 90}})");
    EXPECT_EQ (loader->patchScope ("child"), 1);
    EXPECT_EQ (loader->patchScope ("base"), 1);
}

TEST (StyleLoading, FolderKindsDecideWhichPartsAStyleOffers)
{
    StyleFolders folders;
    folders.writeFactory ("style.schema.json", permissiveSchema);
    folders.writeFactory ("melodic/wrong.style.json", rhythmStyle ("rhythmInMelodicFolder"));
    folders.writeFactory ("melodic/sub/bass.style.json",
                          rhythmStyle ("bassline", R"({"entry": {"rhythm": null, "bass": "rhythm.main"}})"));
    folders.writeFactory ("rhythm/deeper/sub/too-deep.style.json", rhythmStyle ("tooDeep"));
    folders.writeFactory ("rhythm/sub/ok.style.json", rhythmStyle ("oneLevelDown"));
    folders.writeUser ("both.style.json", rhythmStyle ("both", R"({"entry": {"lead": "rhythm.main"}})"));
    folders.writeUser ("chordish.style.json", rhythmStyle ("chordish", R"({"entry": null, "rules": {"chord.roleWalk": {"kind": "markov"}}})"));

    auto loader = folders.load();

    EXPECT_EQ (loader->rhythmStyleIds(), juce::StringArray ({ "oneLevelDown", "both" }));
    EXPECT_EQ (loader->melodicStyleIds(), juce::StringArray ({ "bassline", "both" }));

    const juce::ScopedReadLock sl (loader->getLock());
    EXPECT_EQ (entry (*loader, "rhythmInMelodicFolder")->kind, "melodic");
    EXPECT_FALSE (entry (*loader, "rhythmInMelodicFolder")->hasRhythm);
    EXPECT_EQ (entry (*loader, "tooDeep"), nullptr);
    EXPECT_TRUE (entry (*loader, "chordish")->hasChord);
    EXPECT_FALSE (entry (*loader, "both")->hasChord);
}

TEST (StyleLoading, ChordStylesWriteTheGenreTable)
{
    StyleFolders folders;
    folders.writeFactory ("style.schema.json", permissiveSchema);
    folders.writeFactory ("chord/jazz-a.style.json", chordStyleDocument ("jazz-a", "Jazz"));
    folders.writeFactory ("chord/jazz-b.style.json", chordStyleDocument ("jazz-b", "Jazz", R"({"flavours": {"hot": {"name": "Hot", "patch": {}}}})"));
    folders.writeFactory ("chord/metal.style.json", chordStyleDocument ("metal", "Metal"));
    folders.writeFactory ("chord/broken.style.json", chordStyleDocument ("broken", "Pop", R"({"rules.chord.substitution.p": null})"));
    folders.writeUser ("mine.style.json", chordStyleDocument ("mine", "Lofi", R"({"name": "My Lofi"})"));
    folders.writeUser ("jazz-b.user.json", R"({"macros.chord.flow": 20})");

    auto loader = folders.load();

    EXPECT_EQ (loader->getStatus(),
               "2/12 chord genres from " + folders.factory.getChildFile ("chord").getFullPathName()
                   + ", 1 user chord style, 1 chord style user-patched, 2 differ from the baked table"
                     "; skipped: broken: rules.chord.substitution.p is missing"
                     "; metal: genre 'Metal' has no trained partition row; not loaded; 1 user style in all");

    const juce::ScopedReadLock sl (loader->getLock());
    const auto& rows = loader->getChordGenres();
    ASSERT_EQ (rows.size(), 13u);

    // The later Jazz style owns row 7.
    EXPECT_EQ (rows[7].id, "jazz-b");
    EXPECT_EQ (rows[7].label, "Jazz");
    EXPECT_TRUE (rows[7].fromStyle);
    EXPECT_TRUE (rows[7].patched);
    EXPECT_EQ (rows[7].flavourNames, juce::StringArray ({ "hot" }));
    EXPECT_DOUBLE_EQ (rows[7].block.flow, 0.2);

    EXPECT_EQ (rows[12].id, "mine");
    EXPECT_EQ (rows[12].label, "My Lofi");
    EXPECT_STREQ (rows[12].block.genreName, "My Lofi");
    EXPECT_EQ (rows[12].genreIndex, 8);
    EXPECT_TRUE (rows[12].user);
    EXPECT_FALSE (rows[12].matchesBaked);

    EXPECT_EQ (rows[0].id, "") << "genres without a style keep their baked row";
    EXPECT_EQ (entry (*loader, "metal")->problem, "genre 'Metal' has no trained partition row; not loaded");
}

TEST (StyleLoading, IdsNeverLeadPatchFilesOutOfTheUserFolder)
{
    StyleFolders folders;
    folders.writeFactory ("style.schema.json", permissiveSchema);
    folders.writeFactory ("rhythm/evil.style.json", rhythmStyle ("../outside"));
    folders.writeFactory ("rhythm/slash.style.json", rhythmStyle ("a/b"));
    const auto outside = folders.write ("outside.user.json", R"({"macros": {"rhythm": {"density": 99}}})");
    const auto nested = folders.write ("user/a/b.user.json", R"({"macros": {"rhythm": {"density": 99}}})");

    auto loader = folders.load();

    {
        const juce::ScopedReadLock sl (loader->getLock());
        ASSERT_NE (entry (*loader, "../outside"), nullptr);
        EXPECT_TRUE (entry (*loader, "../outside")->userPatch.isVoid());
        EXPECT_TRUE (entry (*loader, "a/b")->userPatch.isVoid());
    }

    EXPECT_TRUE (loader->resetUserPatch ("../outside").wasOk());
    EXPECT_TRUE (loader->resetUserPatch ("a/b").wasOk());
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (nested.existsAsFile());
}

TEST (StyleLoading, AMissingOrBrokenSchemaIsReportedAndChecksNothing)
{
    StyleFolders folders;
    folders.writeFactory ("rhythm/r.style.json", rhythmStyle ("r"));

    auto loader = folders.load();
    EXPECT_TRUE (loader->getStatus().contains ("; skipped: style.schema.json: not found; user styles cannot be checked"));
    EXPECT_EQ (loader->validate (json ("{}")), "(root): no style schema is loaded, so the document cannot be checked");

    juce::String newId;
    const auto result = loader->createUserStyle ("Mine", "r", {}, newId, "rhythm");
    EXPECT_EQ (result.getErrorMessage(), "cannot save: (root): no style schema is loaded, so the document cannot be checked");
    EXPECT_FALSE (folders.user.getChildFile ("mine.style.json").exists());

    folders.writeFactory ("style.schema.json", "{\"type\": ");
    loader->reload();
    EXPECT_TRUE (loader->getStatus().contains ("style.schema.json: not a JSON object; user styles cannot be checked"));

    folders.writeFactory ("style.schema.json", permissiveSchema);
    loader->reload();
    EXPECT_FALSE (loader->getStatus().contains ("schema"));
    EXPECT_EQ (loader->validate (json ("{}")), "");
}

TEST (StyleLoading, EveryLoadRaisesTheRevision)
{
    StyleFolders folders;
    auto loader = folders.load();
    const auto before = loader->getRevision();
    loader->reload();
    EXPECT_GT (loader->getRevision(), before);
}

TEST (StyleLoading, ReadersOnOtherThreadsNeverSeeAHalfBuiltCatalogue)
{
    StyleFolders folders;
    folders.writeFactory ("style.schema.json", permissiveSchema);

    for (int i = 0; i < 20; ++i)
        folders.writeFactory ("rhythm/r" + juce::String (i) + ".style.json",
                              rhythmStyle ("r" + juce::String (i), R"({"meta": {"x-aliases": ["alias)" + juce::String (i) + R"("]}})"));

    auto loader = folders.load();
    std::atomic<bool> done { false };
    std::atomic<int> incomplete { 0 };

    std::thread reader ([&]
    {
        while (! done)
        {
            if (loader->rhythmStyleIds().size() != 20)
                ++incomplete;

            if (! loader->document ("alias7").isObject())
                ++incomplete;

            const juce::ScopedReadLock sl (loader->getLock());

            if (loader->find ("r19") == nullptr || loader->getChordGenres().size() != 12)
                ++incomplete;
        }
    });

    for (int i = 0; i < 30; ++i)
        loader->reload();

    done = true;
    reader.join();
    EXPECT_EQ (incomplete.load(), 0);
}
