#include "StyleTestSupport.h"

#include <gtest/gtest.h>

using Service::StyleLoader;
using styletest::json;
using styletest::oneLine;
using styletest::StyleFolders;

namespace
{
const char* const grooveStyle = R"({"spec": "ostrel-style/1", "id": "groove", "name": "Groove",
    "meta": {"description": "factory groove", "x-genreIndex": 3, "origin": {"kind": "factory", "by": "Ostrel"}},
    "macros": {"rhythm": {"density": 40, "fill": 20}},
    "flavours": {"busy": {"name": "Busy", "patch": {"macros.rhythm.fill": 80}}},
    "entry": {"rhythm": "rhythm.main"},
    "rules": {"rhythm.main": {"kind": "pipeline", "stages": []}, "hat.sixteenths": {"kind": "positions", "weights": {"1": 1}}},
    "roles": {"kick": {"instrument": ["BD"]}}})";

// Knob values must be whole numbers 0..100 and live inside their family.
const char* const knobSchema = R"({"type": "object",
    "properties": {"macros": {"type": "object", "additionalProperties": false,
        "properties": {"rhythm": {"type": "object", "additionalProperties": {"type": "integer", "minimum": 0, "maximum": 100}},
                       "chord": {"type": "object"}}}}})";

struct UserFolders : StyleFolders
{
    UserFolders()
    {
        writeFactory ("style.schema.json", knobSchema);
        writeFactory ("rhythm/groove.style.json", grooveStyle);
        writeFactory ("rhythm/_hidden.style.json", R"({"spec": "ostrel-style/1", "id": "hiddenBase", "entry": {"rhythm": "x"}})");
        writeFactory ("rhythm/child.style.json", R"({"spec": "ostrel-style/1", "id": "child", "extends": "hiddenBase"})");
        writeFactory ("rhythm/partless.style.json", R"({"spec": "ostrel-style/1", "id": "partless", "rules": {}})");
    }

    juce::var knobs (const juce::String& text) const { return json (text); }
};
} // namespace

TEST (StyleUserStyles, IdsAreBuiltFromNames)
{
    const std::pair<const char*, const char*> cases[] = {
        { "My Groove 2", "my-groove-2" },
        { "808 Mood", "user-808-mood" },
        { "  Deep -- Tech!! ", "deep-tech" },
        { "!!!", "user-" },
        { "2024", "user-2024" },
        { "Caf\xc3\xa9 Noir", "caf-noir" },
        { "../../etc/passwd", "etc-passwd" },
    };

    for (auto& [name, id] : cases)
        EXPECT_EQ (StyleLoader::userStyleId (juce::CharPointer_UTF8 (name)), id) << name;
}

TEST (StyleUserStyles, SavingWritesADocumentBasedOnTheEffectiveStyle)
{
    UserFolders folders;
    auto loader = folders.load();
    ASSERT_TRUE (loader->setFlavour ("groove", "busy").wasOk());

    juce::String newId;
    const auto result = loader->createUserStyle ("  My Groove ", "groove", folders.knobs (R"({"density": 70})"), newId, "rhythm");
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (newId, "my-groove");

    const auto file = folders.user.getChildFile ("my-groove.style.json");
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.endsWith ("}\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends with CR LF";

    const auto saved = json (text);
    EXPECT_EQ (saved["id"].toString(), "my-groove");
    EXPECT_EQ (saved["name"].toString(), "My Groove");
    EXPECT_FALSE (saved.hasProperty ("flavours"));
    EXPECT_EQ (oneLine (saved["macros"]), R"({"rhythm": {"density": 70, "fill": 80}})") << "the flavour's changes stay";

    const auto& meta = saved["meta"];
    EXPECT_EQ (meta["description"].toString(), "User style based on 'groove' (flavour busy), saved from the Generator panel.");
    EXPECT_TRUE (static_cast<bool> (meta["x-userStyle"]));
    EXPECT_EQ (meta["basedOn"].toString(), "groove");
    EXPECT_FALSE (meta.hasProperty ("x-genreIndex"));
    EXPECT_EQ (meta["origin"]["kind"].toString(), "derived");
    EXPECT_EQ (meta["origin"]["basedOn"].toString(), "groove");

    EXPECT_TRUE (loader->rhythmStyleIds().contains ("my-groove"));
    EXPECT_EQ (loader->basedOn ("my-groove"), "groove");
    EXPECT_EQ (loader->patchScope ("my-groove"), 1) << "only name, knobs and meta differ from the base";

    ASSERT_TRUE (loader->createUserStyle ("My Groove", "groove", {}, newId, "rhythm").wasOk());
    EXPECT_EQ (newId, "my-groove-2");
}

TEST (StyleUserStyles, SavingRefusesWhatCannotBeSaved)
{
    UserFolders folders;
    auto loader = folders.load();
    juce::String newId = "untouched";

    struct Case
    {
        const char* name;
        const char* base;
        const char* knobs;
        const char* family;
        const char* error;
    };

    const Case cases[] = {
        { "A", "nobody", "{}", "rhythm", "unknown style 'nobody'" },
        { "A", "hiddenBase", "{}", "rhythm", "unknown style 'hiddenBase'" },
        { "A", "partless", "{}", "rhythm", "'partless' is neither a chord, a rhythm nor a melodic style" },
        { "   ", "groove", "{}", "rhythm", "a user style needs a name" },
        { "A", "groove", R"({"density": 150})", "rhythm", "cannot save: /macros/rhythm/density: 150 is above the maximum 100" },
        { "A", "groove", R"({"richness": 50})", "stray", "cannot save: /macros/stray: unknown property 'stray'" },
    };

    for (auto& c : cases)
        EXPECT_EQ (loader->createUserStyle (c.name, c.base, json (c.knobs), newId, c.family).getErrorMessage(), c.error) << c.name << c.base;

    EXPECT_EQ (newId, "untouched");
    EXPECT_EQ (folders.user.findChildFiles (juce::File::findFiles, false).size(), 0);

    const auto blocked = folders.root.getChildFile ("blocked");
    blocked.replaceWithText ("a file, not a folder");
    StyleLoader noFolder (folders.factory, blocked.getChildFile ("Styles"));
    noFolder.reload();
    EXPECT_EQ (noFolder.createUserStyle ("A", "groove", {}, newId, "rhythm").getErrorMessage(),
               "cannot create " + blocked.getChildFile ("Styles").getFullPathName());
}

TEST (StyleUserStyles, AProblemTheBaseAlreadyHasDoesNotStopTheSave)
{
    UserFolders folders;
    folders.writeFactory ("rhythm/odd.style.json", R"({"spec": "ostrel-style/1", "id": "odd", "entry": {"rhythm": "x"},
                                                      "macros": {"stray": {"density": 1}}})");
    auto loader = folders.load();

    juce::String newId;
    EXPECT_TRUE (loader->createUserStyle ("Odd Copy", "odd", {}, newId, "rhythm").wasOk());
    EXPECT_EQ (newId, "odd-copy");
}

TEST (StyleUserStyles, ChordStylesMustStillCompile)
{
    UserFolders folders;
    folders.writeFactory ("chord/jazz.style.json", juce::File (styletest::projectStyles().getChildFile ("chord/jazz-chords.style.json")).loadFileAsString());
    auto loader = folders.load();

    juce::String newId;
    EXPECT_EQ (loader->createUserStyle ("Hot Jazz", "jazz-chords", json (R"({"richness": 101})"), newId, "").getErrorMessage(),
               "cannot save: macros.chord.richness must be an integer 0..100");

    ASSERT_TRUE (loader->createUserStyle ("Hot Jazz", "jazz-chords", json (R"({"richness": 95})"), newId, "chord").wasOk());

    const juce::ScopedReadLock sl (loader->getLock());
    const auto& rows = loader->getChordGenres();
    ASSERT_EQ (rows.size(), 13u);
    EXPECT_EQ (rows[12].id, "hot-jazz");
    EXPECT_EQ (rows[12].label, "Hot Jazz");
    EXPECT_DOUBLE_EQ (rows[12].block.richness, 0.95);
    EXPECT_EQ (rows[12].genreIndex, 7);
}

TEST (StyleUserStyles, DeletingAndResetting)
{
    UserFolders folders;
    folders.writeUser ("groove.user.json", R"({"macros.rhythm.density": 80})");
    auto loader = folders.load();

    juce::String newId;
    ASSERT_TRUE (loader->createUserStyle ("Mine", "groove", {}, newId, "rhythm").wasOk());
    folders.writeUser ("mine.user.json", R"({"macros": {"rhythm": {"fill": 1}}})");
    loader->reload();
    ASSERT_TRUE (loader->setFlavour ("mine", "").wasOk());

    EXPECT_EQ (loader->deleteUserStyle ("groove").getErrorMessage(), "'groove' is a factory style; reset its user patch instead");
    EXPECT_EQ (loader->deleteUserStyle ("nobody").getErrorMessage(), "unknown style 'nobody'");

    ASSERT_TRUE (loader->deleteUserStyle ("mine").wasOk());
    EXPECT_FALSE (folders.user.getChildFile ("mine.style.json").exists());
    EXPECT_FALSE (folders.user.getChildFile ("mine.user.json").exists());
    EXPECT_FALSE (loader->rhythmStyleIds().contains ("mine"));

    EXPECT_EQ (loader->patchScope ("groove"), 1);
    ASSERT_TRUE (loader->resetUserPatch ("groove").wasOk());
    EXPECT_FALSE (folders.user.getChildFile ("groove.user.json").exists());
    EXPECT_EQ (loader->patchScope ("groove"), 0);
    EXPECT_EQ (static_cast<int> (loader->document ("groove")["macros"]["rhythm"]["density"]), 40);

    const auto revision = loader->getRevision();
    EXPECT_TRUE (loader->resetUserPatch ("groove").wasOk()) << "resetting without a patch still succeeds";
    EXPECT_GT (loader->getRevision(), revision);
    EXPECT_EQ (loader->resetUserPatch ("nobody").getErrorMessage(), "unknown style 'nobody'");
}

TEST (StyleUserStyles, PatchScopeTellsSettingsFromRules)
{
    UserFolders folders;
    folders.writeUser ("groove.user.json", R"({"macros.rhythm": {"density": 1}, "meta": {"x": 1}})");
    folders.writeUser ("child.user.json", R"({"rules.hat.sixteenths.p": 0.5})");
    folders.writeUser ("tweaked.style.json", R"({"spec": "ostrel-style/1", "id": "tweaked", "name": "T",
        "meta": {"basedOn": "groove"}, "macros": {"rhythm": {"density": 99}},
        "entry": {"rhythm": "rhythm.main"},
        "rules": {"rhythm.main": {"kind": "pipeline", "stages": []}, "hat.sixteenths": {"kind": "positions", "weights": {"1": 2}}},
        "roles": {"kick": {"instrument": ["BD"]}}})");
    folders.writeUser ("stray.style.json", R"({"spec": "ostrel-style/1", "id": "stray", "meta": {"basedOn": "gone"}})");
    auto loader = folders.load();

    EXPECT_EQ (loader->patchScope ("groove"), 1);
    EXPECT_EQ (loader->patchScope ("child"), 2);
    EXPECT_EQ (loader->patchScope ("tweaked"), 2);
    EXPECT_EQ (loader->patchScope ("stray"), 2);
    EXPECT_EQ (loader->patchScope ("partless"), 0);
    EXPECT_EQ (loader->patchScope ("nobody"), 0);
}

TEST (StyleUserStyles, DeepEquality)
{
    EXPECT_TRUE (StyleLoader::sameValue (json (R"({"a": 1, "b": [1, {"c": 2}]})"), json (R"({"b": [1, {"c": 2.0}], "a": 1})")));
    EXPECT_FALSE (StyleLoader::sameValue (json (R"({"b": [1, 2]})"), json (R"({"b": [2, 1]})")));
    EXPECT_FALSE (StyleLoader::sameValue (json (R"({"a": 1})"), json (R"({"a": 1, "b": 2})")));
    EXPECT_FALSE (StyleLoader::sameValue (json (R"({"a": []})"), json (R"({"a": {}})")));
    EXPECT_FALSE (StyleLoader::sameValue (json (R"([])"), juce::var()));

    EXPECT_EQ (oneLine (StyleLoader::rulesOnly (json (R"({"id": 1, "name": 2, "meta": 3, "macros": 4, "flavours": 5, "extends": 6, "rules": 7, "roles": 8})"))),
               R"({"rules": 7, "roles": 8})");
}
