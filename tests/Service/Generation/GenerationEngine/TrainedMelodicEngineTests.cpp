#include "Engine/EngineFixture.h"

#include "Utility/TransactionLabels.h"

namespace
{
juce::ValueTree side (OstrelEngine& engine, const char* name)
{
    return engine.state.getChildWithName ("melodic").getChildWithName (name);
}
} // namespace

TEST_F (EngineFixture, TrainedMelodicGenerationWritesBothSidesWithTheirOwnSeeds)
{
    auto pattern = side (engine, "pattern");
    ASSERT_TRUE (pattern.isValid());
    if (pattern.getNumChildren() == 0)
        pattern.appendChild (juce::ValueTree ("step"), nullptr);
    pattern.getChild (0).setProperty ("prob", 55, nullptr);
    pattern.getChild (0).setProperty ("micro", 33, nullptr);
    pattern.setProperty ("grammarStory", "from a style", nullptr);

    engine.generateMelodicTrained (engine.state, 1, 16, {}, 1.0f);
    EXPECT_EQ (ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name, "melodic-generate-trained");
    const auto a = side (engine, "pattern"), b = side (engine, "antiPattern");
    EXPECT_EQ (a.getNumChildren(), 16);
    EXPECT_EQ (b.getNumChildren(), 16);
    EXPECT_EQ (a["training"].toString(), "A");
    EXPECT_NE ((juce::int64) a["trainedSeed"], (juce::int64) b["trainedSeed"]);
    EXPECT_FALSE (a.hasProperty ("grammarStory"));
    EXPECT_EQ ((int) a.getChild (0)["prob"], 55);
    EXPECT_FALSE (a.getChild (0).hasProperty ("micro"));
    EXPECT_EQ (engine.state["melodicWrittenByStyle"].toString(), "A");
    EXPECT_EQ (engine.state["melodicWrittenByEngine"].toString(), "trained");

    const auto seedA = (juce::int64) a["trainedSeed"];
    engine.generateMelodicTrained (engine.state, 4, 8, "antiPattern", 2.0f);
    EXPECT_EQ ((juce::int64) side (engine, "pattern")["trainedSeed"], seedA);
    EXPECT_EQ (side (engine, "antiPattern").getNumChildren(), 8);
    EXPECT_EQ (side (engine, "antiPattern")["training"].toString(), "D");
    EXPECT_EQ (side (engine, "antiPattern")["temperature"].toString(), "2.00");

    engine.undoManager.undo();
    EXPECT_EQ (side (engine, "antiPattern").getNumChildren(), 16) << "one undo takes the whole generation";

    const auto before = engine.state.getChildWithName ("melodic").createCopy();
    engine.generateMelodicTrained (engine.state, 99, 16, {}, 1.0f);
    EXPECT_TRUE (engine.state.getChildWithName ("melodic").isEquivalentTo (before)) << "no model: nothing written";
}
