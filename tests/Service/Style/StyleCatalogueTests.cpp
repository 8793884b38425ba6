#include "StyleTestSupport.h"

#include <gtest/gtest.h>

using Service::StyleLoader;
using styletest::json;
using styletest::StyleFolders;

namespace
{
juce::String style (const juce::String& id, const juce::String& extra)
{
    auto document = StyleLoader::applyPatch (json (R"({"spec": "ostrel-style/1", "name": "S",
        "entry": {"rhythm": "rhythm.main"}, "rules": {"rhythm.main": {"kind": "pipeline", "stages": []}},
        "roles": {"kick": {"instrument": ["BD"]}}})"), json (extra));
    document.getDynamicObject()->setProperty ("id", id);
    return juce::JSON::toString (document);
}

struct AliasFolders : StyleFolders
{
    AliasFolders()
    {
        writeFactory ("style.schema.json", R"({"type": "object"})");
        writeFactory ("rhythm/a.style.json", style ("alpha", R"({
            "macros": {"rhythm": {"density": 40}},
            "meta": {"x-aliases": ["shared", "alpha", "beta", " spaced ", ""],
                     "x-flavours": {"dark": {"x-aliases": ["alpha-dark"]}}},
            "flavours": {"dark": {"name": " Dark ", "patch": {"macros.rhythm.density": 10}},
                         "darkRoom": {"name": 7, "patch": {"macros.rhythm.density": 70}},
                         "light": {"name": "  ", "patch": {}}}})"));
        writeFactory ("rhythm/sub/b.style.json", style ("beta", R"({
            "meta": {"x-aliases": ["shared", "twice"], "x-flavours": {"f": {"x-aliases": ["twice"]}}},
            "flavours": {"f": {"name": "F", "patch": {}}}})"));
        writeFactory ("melodic/c.style.json", style ("gamma", R"({"meta": {"x-aliases": ["shared"]}, "entry": {"rhythm": null, "bass": "rhythm.main"}})"));
        writeFactory ("rhythm/z.style.json", style ("orphan", R"({"extends": "nobody"})"));
        writeUser ("u.style.json", style ("user1", R"({"meta": {"x-aliases": ["fromUser"]}})"));
    }
};
} // namespace

TEST (StyleCatalogue, AliasesFindStylesAndTheFirstClaimantKeepsThem)
{
    AliasFolders folders;
    auto loader = folders.load();

    EXPECT_TRUE (loader->getStatus().endsWith (
        "; skipped: alias 'shared' is claimed by alpha and beta; alpha keeps it"
        "; alias 'twice' is claimed by beta and beta; beta keeps it"
        "; alias 'shared' is claimed by alpha and gamma; alpha keeps it"
        "; orphan: extends 'nobody' but no style has that id; 1 user style in all"))
        << loader->getStatus();

    struct Case
    {
        const char* text;
        const char* entryId;
        const char* aliasFlavour;
        bool isAlias;
    };

    const Case cases[] = {
        { "shared", "alpha", "", true },
        { "spaced", "alpha", "", true },
        { "alpha-dark", "alpha", "dark", true },
        { "twice", "beta", "", true },
        { "beta", "beta", "", false },
        { "fromUser", "", "", false },
        { "", "", "", false },
        { "Shared", "", "", false },
    };

    for (auto& c : cases)
    {
        const auto info = loader->aliasInfo (c.text);
        EXPECT_EQ (info.entryId, c.entryId) << c.text;
        EXPECT_EQ (info.aliasFlavour, c.aliasFlavour) << c.text;
        EXPECT_EQ (info.isAlias, c.isAlias) << c.text;
    }

    // Styles with a problem can be found and read, but are not offered.
    EXPECT_TRUE (loader->document ("orphan").isObject());
    EXPECT_EQ (loader->rhythmStyleIds(), juce::StringArray ({ "alpha", "beta", "user1" }));
    EXPECT_EQ (loader->melodicStyleIds(), juce::StringArray ({ "gamma" }));
}

TEST (StyleCatalogue, FlavoursAreChosenPerStyleAndAliasesCarryTheirOwn)
{
    AliasFolders folders;
    auto loader = folders.load();

    const auto density = [&loader] (const juce::String& id) { return static_cast<int> (loader->document (id)["macros"]["rhythm"]["density"]); };

    EXPECT_EQ (density ("alpha"), 40);
    EXPECT_EQ (density ("alpha-dark"), 10);

    const auto revision = loader->getRevision();
    ASSERT_TRUE (loader->setFlavour ("shared", "darkRoom").wasOk());
    EXPECT_GT (loader->getRevision(), revision);

    EXPECT_EQ (loader->flavourFor ("alpha"), "darkRoom");
    EXPECT_EQ (loader->flavourFor ("alpha-dark"), "dark") << "a flavour alias keeps its own flavour";
    EXPECT_EQ (density ("alpha"), 70);
    EXPECT_EQ (density ("alpha-dark"), 10);

    ASSERT_TRUE (loader->setFlavour ("alpha-dark", "").wasOk());
    EXPECT_EQ (loader->flavourFor ("alpha"), "");
    EXPECT_EQ (density ("alpha"), 40);

    EXPECT_EQ (loader->setFlavour ("alpha", "nope").getErrorMessage(), "style 'alpha' has no flavour 'nope'");
    EXPECT_EQ (loader->setFlavour ("gamma", "x").getErrorMessage(), "style 'gamma' has no flavour 'x'");
    EXPECT_EQ (loader->setFlavour ("zzz", "").getErrorMessage(), "unknown style 'zzz'");
    EXPECT_EQ (loader->flavourFor ("alpha"), "");
}

TEST (StyleCatalogue, FlavourNamesForDisplay)
{
    AliasFolders folders;
    auto loader = folders.load();

    EXPECT_EQ (loader->flavourDisplayName ("alpha", "dark"), "Dark");
    EXPECT_EQ (loader->flavourDisplayName ("shared", "darkRoom"), "Dark Room") << "a name that is no text falls back";
    EXPECT_EQ (loader->flavourDisplayName ("alpha", "light"), "Light") << "a blank name falls back";
    EXPECT_EQ (loader->flavourDisplayName ("alpha", "notThere"), "Not There");
    EXPECT_EQ (loader->flavourDisplayName ("nobody", "x_y"), "X-Y");
    EXPECT_EQ (loader->flavourDisplayName ("alpha", ""), "");
}

TEST (StyleCatalogue, DisplayNamesFromIds)
{
    const std::pair<const char*, const char*> cases[] = {
        { "dub-techno", "Dub-Techno" },
        { "uk_garage", "UK Garage" },
        { "drum_n_bass", "Drum n Bass" },
        { "acidHouse", "Acid House" },
        { "g_funk", "G-Funk" },
        { "acid-303", "Acid-303" },
        { "lofi_BPM", "Lofi BPM" },
        { "", "" },
        { "-acid", "-Acid" },
        { "_acid", "Acid" },
        { "a_b", "A-B" },
        { "darkRoom", "Dark Room" },
        { "the_end_of_time", "The End of Time" },
        { "TR808", "TR808" },
        { "X", "X" },
        { "deep  house", "Deep  House" },
        { "DJ_set", "DJ Set" },
    };

    for (auto& [id, expected] : cases)
        EXPECT_EQ (StyleLoader::displayName (id), expected) << id;
}
