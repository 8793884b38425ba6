// The flow strip's RECEIVE cell in a bond led by another member: it follows the counts the
// Director publishes, and notes arriving at this member light a slow warning of their own.

#include "BondGuiSupport.h"
#include "DockTestSupport.h"

#include "Gui/Panels/Side/FlowStrip.h"

namespace
{
struct FlowStripBond : bondgui::BondInstance, docktest::GuiRuntime
{
    /** Joins a bond that another member leads. */
    void joinAsMember()
    {
        startBond ("Band", bondgui::rhythmField);
        addMembers (1);
    }

    /** Publishes input counts as the Director does. */
    void directorPublishes (int accepted, int stray)
    {
        auto& bus = others.front()->connection();
        ASSERT_TRUE (bus.view().writeActivity (accepted, stray, bus.token));
    }
};
} // namespace

TEST_F (FlowStripBond, AMemberThatDoesNotLeadShowsTheDirectorsArrivalsAndWarnsOfItsOwn)
{
    joinAsMember();
    ASSERT_FALSE (engine.leadsBond());
    Gui::FlowStrip strip (engine);
    strip.setBounds (0, 0, 900, Gui::FlowStrip::normalHeight);

    // Nothing published yet: no base for the Director's counts.
    strip.tick();
    EXPECT_FALSE (strip.directorCountsSeen);
    EXPECT_TRUE (strip.memberStrayCountSeen);

    // The first published counts are the base and light nothing.
    directorPublishes (5, 1);
    strip.tick();
    EXPECT_TRUE (strip.directorCountsSeen);
    EXPECT_EQ (strip.receiveGlow, 0.0f);
    EXPECT_EQ (strip.strayGlow, 0.0f);

    // An accepted note at the Director: lit, then faded once (x 0.6) in the same tick.
    directorPublishes (6, 1);
    strip.tick();
    EXPECT_FLOAT_EQ (strip.receiveGlow, 0.6f);
    EXPECT_EQ (strip.strayGlow, 0.0f);

    // A stray note at the Director lights the stray light; this member's own input counts
    // light nothing there.
    engine.acceptedInputNotes.fetch_add (3);
    directorPublishes (6, 2);
    strip.tick();
    EXPECT_FLOAT_EQ (strip.strayGlow, 0.6f);
    EXPECT_FLOAT_EQ (strip.receiveGlow, 0.36f);
    EXPECT_EQ (strip.memberStrayGlow, 0.0f);

    // A note arriving here, where it cannot be used: 0.9769 per tick, dark on the 151st tick
    // counting the one that lit it (0.9769^150 = 0.03003, 0.9769^151 = 0.02933 < 0.03).
    engine.ignoredInputNotes.fetch_add (1);
    strip.tick();
    EXPECT_FLOAT_EQ (strip.memberStrayGlow, 0.9769f);
    for (int tick = 2; tick <= 150; ++tick)
        strip.tick();
    EXPECT_NEAR (strip.memberStrayGlow, 0.030027f, 1.0e-5f);
    EXPECT_EQ (strip.strayGlow, 0.0f);
    strip.tick();
    EXPECT_EQ (strip.memberStrayGlow, 0.0f);

    // Leaving the bond drops the bond bases; counts that grew meanwhile light nothing later.
    engine.ignoredInputNotes.fetch_add (1);
    engine.brainSync().disconnect();
    strip.tick();
    EXPECT_FALSE (strip.directorCountsSeen);
    EXPECT_FALSE (strip.memberStrayCountSeen);
    EXPECT_EQ (strip.memberStrayGlow, 0.0f);
}

TEST_F (FlowStripBond, TheReceiveHelpOfAMemberThatOnlyEmitsSpeaksOfTheDirector)
{
    joinAsMember();
    ASSERT_FALSE (engine.leadsBond());
    Gui::FlowStrip strip (engine);
    strip.setBounds (0, 0, 900, Gui::FlowStrip::normalHeight);
    strip.receiveGlow = 1.0f; // the Director's arrivals do not change what a member says
    EXPECT_EQ (strip.stageHelp (Gui::FlowStrip::rhythm, Gui::FlowStrip::receive),
               "The bond receives through its Director, and this member only emits. This light shows what the DIRECTOR is "
               "receiving, not this track - notes played into this one do nothing.");

    juce::StringArray lines;
    juce::Array<int> held;
    strip.routeDescription (Gui::FlowStrip::melodic, Gui::FlowStrip::receive, lines, held);
    EXPECT_TRUE (held.isEmpty());

    // Notes lost here: the warning is the one held line under the bare title.
    strip.memberStrayGlow = 0.5f;
    const juce::String lost = "Notes are arriving at this Ostrel and it cannot use them - the bond receives through its "
                              "Director, and this member only emits. Play into the Director's track instead.";
    EXPECT_EQ (strip.stageHelp (Gui::FlowStrip::melodic, Gui::FlowStrip::receive), lost);
    lines = { "before" };
    held.clearQuick();
    EXPECT_EQ (strip.routeDescription (Gui::FlowStrip::melodic, Gui::FlowStrip::receive, lines, held), "Receive");
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "before");
    EXPECT_EQ (lines[1], lost);
    EXPECT_EQ (held, juce::Array<int> ({ 1 }));
}

TEST_F (FlowStripBond, TheRouteSaysWhenTheBondKeepsAPartHere)
{
    using Gui::FlowStrip;
    using Situation = Gui::SoundSituation;

    // Outside a bond a plug-in's notes go to the instrument on its track, and nothing else is said.
    for (const int row : { FlowStrip::melodic, FlowStrip::rhythm, FlowStrip::chord })
    {
        const auto s = FlowStrip::routeOf (engine, row);
        EXPECT_EQ (s.kind, Situation::instrumentOnTrack) << row;
        EXPECT_EQ (s.cause, 0) << row;
        EXPECT_FALSE (s.sendsNothing || s.nobodyPlays || s.deviceSplit != 0) << row;
    }

    // The leader of a bond that lets nothing out, with no other member: every part is kept here
    // and nobody plays it.
    startBond ("Band", 0);
    engine.claimBondPrimary();
    ASSERT_TRUE (engine.leadsBond());
    ASSERT_FALSE (engine.transportFollowsBond());
    ASSERT_EQ (engine.bondEmitMask(), 0u);
    for (const int row : { FlowStrip::melodic, FlowStrip::rhythm, FlowStrip::chord })
    {
        const auto s = FlowStrip::routeOf (engine, row);
        EXPECT_EQ (s.kind, Situation::instrumentOnTrack) << row;
        EXPECT_EQ (s.cause, 4) << row;
        EXPECT_TRUE (s.sendsNothing) << row;
        EXPECT_TRUE (s.nobodyPlays) << row;
        EXPECT_EQ (s.deviceSplit, 0) << row;
    }

    // Another member sends the rhythm part on this instance's rhythm channels: that part is
    // played elsewhere, so nothing is said of it; the others stay unclaimed.
    addMembers (1);
    auto& other = others.front()->connection();
    ASSERT_TRUE (other.view().setEmitMask (other.slotIndex, other.token, bondgui::rhythmField));
    const auto rhythm = FlowStrip::routeOf (engine, FlowStrip::rhythm);
    EXPECT_EQ (rhythm.cause, 0);
    EXPECT_FALSE (rhythm.sendsNothing || rhythm.nobodyPlays);
    const auto chord = FlowStrip::routeOf (engine, FlowStrip::chord);
    EXPECT_TRUE (chord.sendsNothing && chord.nobodyPlays);

    // The melodic pattern plays on device A (channel 1) only, and this instance lets out only
    // device B's channel 2 (melodic bit 16 + 1): split 1. Letting out channel 1 ends the split.
    engine.setBondEmit (std::uint64_t (1) << 17);
    auto melodic = FlowStrip::routeOf (engine, FlowStrip::melodic);
    EXPECT_EQ (melodic.deviceSplit, 1);
    EXPECT_EQ (melodic.cause, 4);
    EXPECT_FALSE (melodic.sendsNothing);
    EXPECT_EQ (FlowStrip::routeOf (engine, FlowStrip::rhythm).deviceSplit, 0) << "only the melodic row splits";
    engine.setBondEmit (std::uint64_t (1) << 16);
    melodic = FlowStrip::routeOf (engine, FlowStrip::melodic);
    EXPECT_EQ (melodic.deviceSplit, 0);
    EXPECT_EQ (melodic.cause, 0);
}
