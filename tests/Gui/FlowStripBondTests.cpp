// The flow strip's RECEIVE cell in a bond led by another member: it follows the counts the
// Director publishes, and notes arriving at this member light a slow warning of their own.

#include "BondGuiSupport.h"
#include "DockTestSupport.h"

#include "Gui/Panels/FlowStrip.h"

namespace
{
struct FlowStripBond : bondgui::BondInstance, docktest::GuiRuntime
{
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
    startBond ("Band", bondgui::rhythmField);
    addMembers (1);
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
