#include "Service/Style/StyleLoader.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File factoryStyles()
{
    return juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources").getChildFile ("styles");
}

/** A user folder holding 200 user styles, saved from the factory rhythm and melodic styles as the
    generator panel saves them (whole documents), and a user patch for every tenth factory style. */
struct UserStyleFolder
{
    UserStyleFolder()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ostrel-style-bench", {}, false);
        folder.createDirectory();

        juce::Array<juce::var> bases;

        for (auto* family : { "rhythm", "melodic" })
            for (auto& file : factoryStyles().getChildFile (family).findChildFiles (juce::File::findFiles, false, "*.style.json"))
                bases.add (juce::JSON::parse (file));

        for (int i = 0; i < userStyleCount; ++i)
        {
            auto document = bases[i % bases.size()].clone();
            const auto baseId = document["id"].toString();
            const auto id = "user-style-" + juce::String (i);
            document.getDynamicObject()->setProperty ("id", id);
            document.getDynamicObject()->setProperty ("name", "User Style " + juce::String (i));
            document.getDynamicObject()->removeProperty ("flavours");

            if (auto* meta = document["meta"].getDynamicObject())
            {
                meta->removeProperty ("x-aliases");
                meta->removeProperty ("x-flavours");
                meta->setProperty ("x-userStyle", true);
                meta->setProperty ("basedOn", baseId);
            }

            folder.getChildFile (id + ".style.json").replaceWithText (juce::JSON::toString (document));

            if (i % 10 == 0 && i < bases.size() * 10)
                folder.getChildFile (baseId + ".user.json").replaceWithText (R"({"macros": {"rhythm": {"density": 70}}})");
        }
    }

    ~UserStyleFolder() { folder.deleteRecursively(); }

    static constexpr int userStyleCount = 200;
    juce::File folder;
};

UserStyleFolder& userStyles()
{
    static UserStyleFolder folder;
    return folder;
}
} // namespace

// One whole load: the schema, the factory chord, rhythm and melodic styles, 200 user styles and
// their patches, resolution, aliases and the chord-genre table.
static void StyleLoad_FactoryAnd200UserStyles (benchmark::State& state)
{
    Service::StyleLoader loader (factoryStyles(), userStyles().folder);
    loader.resetToBakedTable();

    for (auto _ : state)
    {
        loader.reload();
        benchmark::DoNotOptimize (loader.getRevision());
    }

    const juce::ScopedReadLock sl (loader.getLock());
    state.counters["styles"] = (double) loader.getStyles().size();
}
BENCHMARK (StyleLoad_FactoryAnd200UserStyles)->Unit (benchmark::kMillisecond);

// The factory set alone, as a fresh installation loads it at start-up.
static void StyleLoad_FactoryOnly (benchmark::State& state)
{
    const auto emptyUser = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ostrel-style-bench-empty", {}, false);
    Service::StyleLoader loader (factoryStyles(), emptyUser);
    loader.resetToBakedTable();

    for (auto _ : state)
    {
        loader.reload();
        benchmark::DoNotOptimize (loader.getRevision());
    }
}
BENCHMARK (StyleLoad_FactoryOnly)->Unit (benchmark::kMillisecond);

// Validating one large factory document against the style schema, as saving a user style does.
static void StyleSchema_ValidateRhythmStyle (benchmark::State& state)
{
    Service::StyleLoader loader (factoryStyles(), {});
    loader.reload();
    const auto document = loader.document ("dub-techno");

    for (auto _ : state)
        benchmark::DoNotOptimize (loader.validate (document));
}
BENCHMARK (StyleSchema_ValidateRhythmStyle)->Unit (benchmark::kMicrosecond);
