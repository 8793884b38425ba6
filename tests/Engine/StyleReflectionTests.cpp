// The style catalogue and the chord genre follow the styles that the state names.

#include "OstrelProcessor.h"
#include "Utility/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> lines;
void captureReflectionLine (const char* line, std::size_t length) noexcept { lines.emplace_back (line, length); }

struct StyleReflection : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    Service::StyleLoader& catalogue = *engine.styleLoader;
    Utility::LogSink previous = nullptr;

    void SetUp() override
    {
        lines.clear();
        previous = Utility::setLogSink (&captureReflectionLine);
    }
    void TearDown() override { Utility::setLogSink (previous); }

    std::vector<Service::StyleLoader::ChordGenre> genres()
    {
        const juce::ScopedReadLock lock (catalogue.getLock());
        return catalogue.getChordGenres();
    }
};
} // namespace

TEST_F (StyleReflection, TheFactoryStylesAreLoadedAtStartUp)
{
    EXPECT_EQ (genres().size(), 12u);
    EXPECT_TRUE (catalogue.rhythmStyleIds().contains ("dub-techno"));
    EXPECT_TRUE (catalogue.melodicStyleIds().contains ("acid-303"));
}

TEST_F (StyleReflection, AnEmptyChordStyleIsFilledFromTheCurrentGenreWithoutUndo)
{
    const auto all = genres();
    ASSERT_GT (all.size(), 2u);

    // A new engine already did this at start-up, with the genre index 2.
    EXPECT_EQ (engine.chordStyleId(), all[2].id);
    EXPECT_EQ (engine.state["chordFlavour"].toString(), all[2].flavour);

    engine.undoManager.clearHistory();
    engine.state.removeProperty ("chordStyleId", nullptr);
    engine.chordGenreIndex = 4;
    engine.reflectChordStyle();
    EXPECT_EQ (engine.chordStyleId(), all[4].id);
    EXPECT_FALSE (engine.undoManager.canUndo());
}

TEST_F (StyleReflection, AnInstalledChordStyleBecomesTheCurrentGenre)
{
    const auto all = genres();
    engine.state.setProperty ("chordStyleId", all[5].id, nullptr);
    engine.reflectChordStyle();
    EXPECT_EQ (engine.chordGenreIndex, 5);
    EXPECT_TRUE (lines.empty());
}

TEST_F (StyleReflection, AChordStyleDifferingOnlyInCaseIsNotInstalled)
{
    const auto all = genres();
    engine.chordGenreIndex = 3;
    engine.state.setProperty ("chordStyleId", all[5].id.toUpperCase(), nullptr);
    engine.reflectChordStyle();

    EXPECT_EQ (engine.chordGenreIndex, 3) << "the current genre keeps playing";
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0], ("chord style '" + all[5].id.toUpperCase() + "' is not installed; playing '"
                          + catalogue.chordGenre (3).label + "'").toStdString());
}

TEST_F (StyleReflection, AnEmptyRhythmStyleStaysEmpty)
{
    engine.state.removeProperty ("rhythmStyleId", nullptr);
    engine.reflectRhythmStyle();
    EXPECT_FALSE (engine.state.hasProperty ("rhythmStyleId"));
}

TEST_F (StyleReflection, AnAliasIsResolvedToItsStyleAndFlavourAndNotedOnce)
{
    engine.state.setProperty ("rhythmStyleId", "lofi-drums", nullptr);
    engine.state.setProperty ("rhythmFlavour", "", nullptr);
    engine.reflectRhythmStyle();
    engine.state.setProperty ("rhythmStyleId", "lofi-drums", nullptr);
    engine.state.setProperty ("rhythmFlavour", "", nullptr);
    engine.reflectRhythmStyle();

    EXPECT_EQ (engine.state["rhythmStyleId"].toString(), "boom-bap");
    EXPECT_EQ (engine.state["rhythmFlavour"].toString(), "dusty");
    EXPECT_EQ (catalogue.flavourFor ("boom-bap"), "dusty");
    const auto notes = OstrelEngine::styleSubstitutions();
    EXPECT_EQ (std::count (notes.begin(), notes.end(), juce::String ("'lofi-drums' -> 'boom-bap' flavour 'dusty'")), 1);
}

TEST_F (StyleReflection, AFlavourTheStyleLacksClearsTheCataloguesChoiceAndStaysInTheState)
{
    const auto flavours = Service::StyleLoader::flavourNames (catalogue.document ("acid-303"));
    ASSERT_FALSE (flavours.isEmpty());

    engine.state.setProperty ("melodicStyleId", "acid-303", nullptr);
    engine.state.setProperty ("melodicFlavour", flavours[0], nullptr);
    engine.reflectMelodicStyle();
    EXPECT_EQ (catalogue.flavourFor ("acid-303"), flavours[0]);

    engine.state.setProperty ("melodicFlavour", "no-such-flavour", nullptr);
    engine.reflectMelodicStyle();
    EXPECT_EQ (catalogue.flavourFor ("acid-303"), "");
    EXPECT_EQ (engine.state["melodicFlavour"].toString(), "no-such-flavour");
}
