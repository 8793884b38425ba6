// A bond member that neither leads nor follows its bond's transport shows only the bond band, and
// gets its full window back at its remembered size when promoted; the CLAP host hears each switch.

#include "EditorFixture.h"
#include "Editor/BondSurfaces.h"
#include "Gui/Bond/BondBand.h"

#include "Clap/ClapBridge.h"
#include "Gui/GallerySupport.h"
#include "LogCapture.h"
#include "Service/Bond/BondTestSupport.h"

#include <algorithm>
#include <cstring>

#include <utility>

using namespace editortest;

namespace
{
/** A host that offers "clap.gui" and counts its resize-hint notices. */
struct GuiHost
{
    clap::Host host {};
    int resizeHintsChanged = 0;
    bool offersGui = true;

    clap::HostGui gui {
        [] (const clap::Host* h) { ++self (h).resizeHintsChanged; },
        [] (const clap::Host*, std::uint32_t, std::uint32_t) { return true; },
        [] (const clap::Host*) { return true; },
        [] (const clap::Host*) { return true; },
        [] (const clap::Host*, bool) {},
    };

    GuiHost()
    {
        host.clapVersion = clap::abiVersion;
        host.hostData = this;
        host.name = "Gui host";
        host.vendor = "Tests";
        host.url = "";
        host.version = "1";
        host.getExtension = [] (const clap::Host* h, const char* id) -> const void*
        {
            return std::strcmp (id, clap::extGui) == 0 && self (h).offersGui ? &self (h).gui : nullptr;
        };
        host.requestRestart = [] (const clap::Host*) {};
        host.requestProcess = [] (const clap::Host*) {};
        host.requestCallback = [] (const clap::Host*) {};
    }

    static GuiHost& self (const clap::Host* h) { return *static_cast<GuiHost*> (h->hostData); }
};

struct BandMode : ::testing::Test, guitest::GuiRuntime
{
    bondtest::ScopedGroupsFolder groups { "ostrel-band-mode" };
    GuiHost guiHost;
    clap::PluginDescriptor descriptor { clap::abiVersion, "com.lumtak.ostrel", "Ostrel", "Lumtak", "", "", "", "2.0.0", "", nullptr };
    OstrelProcessor leader;
    OstrelProcessor* member = nullptr;
    const clap::Plugin* plugin = nullptr;
    std::unique_ptr<OstrelEditor> editor;

    // These tests follow the editor's band-mode mechanics on the bare band of the bond band's
    // fixed size, so the bond GUI's own surfaces are set aside for their duration.
    struct BareSurfaces
    {
        ostrel::editor::BondSurfaceMakers kept = std::exchange (ostrel::editor::bondSurfaceMakers(), {});
        ~BareSurfaces() { ostrel::editor::bondSurfaceMakers() = kept; }
    } bareSurfaces;

    BandMode()
    {
        plugin = ostrel::clapbridge::createPluginInstance (&descriptor, &guiHost.host, [this]
        {
            auto made = std::make_unique<OstrelProcessor>();
            member = made.get();
            return std::unique_ptr<juce::AudioProcessor> (std::move (made));
        });
    }

    ~BandMode() override
    {
        editor.reset();
        if (member != nullptr)
            member->engine.brainSync().disconnect();
        leader.engine.brainSync().disconnect();
        if (plugin != nullptr)
            plugin->destroy (plugin);
        guitest::pumpAll();
    }

    /** The leader starts a bond and holds the director flag; the member joins it. */
    void bond()
    {
        ASSERT_EQ (leader.engine.brainSync().start ("Studio", 1, "Leader", {}, 0), 0);
        leader.engine.claimBondPrimary();
        ASSERT_EQ (member->engine.brainSync().join (leader.engine.brainSync().connection().groupId, 1, "Member", 0), 0);
        ASSERT_TRUE (leader.engine.leadsBond());
        ASSERT_FALSE (member->engine.leadsBond());
    }

    void remember (int width, int height)
    {
        member->engine.state.setProperty ("windowWidth", width, nullptr);
        member->engine.state.setProperty ("windowHeight", height, nullptr);
    }

    OstrelEditor& open()
    {
        member->engine.state.removeProperty ("virgin", nullptr);
        editor = std::make_unique<OstrelEditor> (member->engine);
        return *editor;
    }

    /** The member in a bond under the bond's own band (not the bare one), opened with a
        remembered 900 x 600 window; null when the member or its band is missing. */
    Gui::BondBand* openOwnBand()
    {
        EXPECT_NE (member, nullptr);
        if (member == nullptr)
            return nullptr;
        ostrel::editor::bondSurfaceMakers() = bareSurfaces.kept;
        bond();
        remember (900, 600);
        open();
        EXPECT_TRUE (editor->bondBandShown);
        return editor->bondBandShown ? dynamic_cast<Gui::BondBand*> (editor->bondBand.get()) : nullptr;
    }

    /** The whole editor, drawn at twice its size into the gallery's folder. */
    void writeRender (const char* fileName)
    {
        const auto image = gallery::renderComponent (*editor, 2.0f);
        const auto file = gallery::sheetFolder().getChildFile (fileName);
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    static std::pair<int, int> bandSize()
    {
        const auto [fixedWidth, fixedHeight] = Gui::bondBandMetrics();
        return { fixedWidth + 12, fixedHeight + 132 };
    }
};
} // namespace

TEST_F (BandMode, AMemberThatDoesNotLeadShowsOnlyTheBand)
{
    ASSERT_NE (member, nullptr);
    bond();
    remember (900, 600);
    open();

    EXPECT_TRUE (editor->bondBandShown);
    ASSERT_NE (editor->bondBand, nullptr);
    EXPECT_TRUE (editor->bondBand->isVisible());
    EXPECT_TRUE (editor->topToolbar.isVisible());
    for (auto* hidden : { (juce::Component*) &editor->rightDock, (juce::Component*) &editor->macroPanel,
                          (juce::Component*) &editor->bottomToolbar, (juce::Component*) &editor->flowStrip })
        EXPECT_FALSE (hidden->isVisible());
    EXPECT_FALSE (editor->isResizable()) << "the host cannot resize the band";
    EXPECT_EQ (editor->resizableCorner, nullptr);
    EXPECT_EQ (std::pair (editor->getWidth(), editor->getHeight()), bandSize());
    EXPECT_EQ (guiHost.resizeHintsChanged, 1);

    // Nothing changed: nothing happens, the host hears nothing more.
    editor->updateBondSurface();
    EXPECT_EQ (guiHost.resizeHintsChanged, 1);

    writeRender ("editor-band.png");
}

TEST_F (BandMode, PromotionBringsTheWholeWindowBackAtItsRememberedSize)
{
    ASSERT_NE (member, nullptr);
    bond();
    remember (900, 600);
    open();
    ASSERT_TRUE (editor->bondBandShown);
    editor->tutorialOverlay.setVisible (false);

    const logcapture::LogCapture capture;
    member->engine.claimBondPrimary();
    ASSERT_TRUE (member->engine.leadsBond());
    editor->updateBondSurface();

    EXPECT_FALSE (editor->bondBandShown);
    EXPECT_FALSE (editor->bondBand->isVisible()) << "kept for a later return";
    EXPECT_TRUE (editor->rightDock.isVisible());
    EXPECT_TRUE (editor->bottomToolbar.isVisible());
    EXPECT_FALSE (editor->tutorialOverlay.isVisible()) << "hidden before the band, hidden after";
    EXPECT_TRUE (editor->stashedChildren.isEmpty());
    EXPECT_TRUE (editor->isResizable());
    EXPECT_NE (editor->resizableCorner, nullptr);
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 600);
    EXPECT_EQ (guiHost.resizeHintsChanged, 2);
    EXPECT_NE (std::find (logcapture::logLines().begin(), logcapture::logLines().end(),
                          "bond: promoted, asked for the stashed window 900x600 and got 900x600"),
               logcapture::logLines().end());
}

TEST_F (BandMode, ASmallRememberedSizeIsRaisedToTheLimitsAndNoneFallsBack)
{
    ASSERT_NE (member, nullptr);
    bond();
    remember (200, 100);
    open();
    ASSERT_TRUE (editor->bondBandShown);

    {
        const logcapture::LogCapture capture;
        member->engine.claimBondPrimary();
        editor->updateBondSurface();
        // A grid of fewer than 32 steps asks for 240, the rhythm chip row for more: its 21 voices
        // and 4 deviation lanes are 25 chips of 14 px, 12 px between the two groups, 4 px of
        // ends (366); with the margins 398 wide. At least 332 high.
        EXPECT_EQ (editor->getWidth(), 398);
        EXPECT_EQ (editor->getHeight(), 332);
        EXPECT_NE (std::find (logcapture::logLines().begin(), logcapture::logLines().end(),
                              "bond: promoted, asked for the stashed window 398x332 and got 398x332"),
                   logcapture::logLines().end());
    }

    // Back to the band, then promoted with no remembered size at all.
    member->engine.setBondPrimary (false, 0);
    ASSERT_FALSE (member->engine.leadsBond());
    editor->updateBondSurface();
    ASSERT_TRUE (editor->bondBandShown);
    remember (0, 0);
    {
        const logcapture::LogCapture capture;
        member->engine.claimBondPrimary();
        editor->updateBondSurface();
        EXPECT_NE (std::find (logcapture::logLines().begin(), logcapture::logLines().end(),
                              "bond: promoted with no remembered size (0x0) - falling back to the full-UI floor"),
                   logcapture::logLines().end());
        EXPECT_EQ (editor->getWidth(), 398);
        EXPECT_EQ (editor->getHeight(), 332);
    }
}

TEST_F (BandMode, AHostWithoutGuiIsNotCalledAndClosingInBandModeForgetsTheBand)
{
    ASSERT_NE (member, nullptr);
    guiHost.offersGui = false;
    bond();
    open();
    EXPECT_TRUE (editor->bondBandShown);
    EXPECT_EQ (guiHost.resizeHintsChanged, 0);

    juce::Component::SafePointer<juce::Component> band (editor->bondBand.get());
    editor.reset();
    EXPECT_EQ (band.getComponent(), nullptr);
}

TEST (BandModeAlone, AnInstanceOutsideABondNeverShowsTheBand)
{
    guitest::GuiRuntime gui;
    OstrelProcessor processor;
    processor.engine.state.removeProperty ("virgin", nullptr);
    auto editor = std::make_unique<OstrelEditor> (processor.engine);
    editor->updateBondSurface();
    EXPECT_FALSE (editor->bondBandShown);
    EXPECT_EQ (editor->bondBand, nullptr);
    EXPECT_FALSE (processor.notifyResizeHintsChanged()) << "no host to tell";
    editor.reset();
    guitest::pumpAll();
}

TEST_F (BandMode, TheBondsOwnBandFitsTheWindowToItsFlowStrip)
{
    auto* band = openOwnBand();
    ASSERT_NE (band, nullptr);
    EXPECT_TRUE (band->isVisible());
    EXPECT_NE (dynamic_cast<Gui::BondTrackBand*> (editor->bondTrackBand.get()), nullptr);

    const auto [fixedWidth, fixedHeight] = Gui::bondBandMetrics();
    EXPECT_EQ (editor->getWidth(), fixedWidth + band->strip.contentWidth() + 12);
    EXPECT_EQ (editor->getHeight(), fixedHeight + 132);
    // The reduced toolbar keeps the bond's items.
    EXPECT_NE (editor->topToolbarFactory.bondChip, nullptr);
    EXPECT_NE (editor->topToolbarFactory.directorSwitch, nullptr);
}

TEST_F (BandMode, TheBandWidensWithItsFlowStripsRefreshedRoutes)
{
    auto* band = openOwnBand();
    ASSERT_NE (band, nullptr);
    editor->tutorialOverlay.setVisible (false);

    // The strip's first refresh (on its 30th tick at the latest) fills in the style and route
    // texts, which widen its columns; the band's next update fits the window again, so no
    // column is cut at the right.
    for (const auto end = juce::Time::getMillisecondCounter() + 1500; juce::Time::getMillisecondCounter() < end;)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
    const auto [fixedWidth, fixedHeight] = Gui::bondBandMetrics();
    EXPECT_EQ (editor->getWidth(), fixedWidth + band->strip.contentWidth() + 12);
    EXPECT_GE (band->strip.getWidth(), band->strip.contentWidth());
    const auto send = band->strip.stageX (Gui::FlowStrip::send);
    EXPECT_LE (send.getRight(), band->strip.getWidth());
    EXPECT_LE (band->strip.getRight(), band->getWidth());

    writeRender ("editor-band-refreshed.png");
}

TEST_F (BandMode, ALeadingMemberShowsTheTrackBandFilledUnderTheTopToolbar)
{
    ASSERT_NE (openOwnBand(), nullptr);

    member->engine.claimBondPrimary();
    editor->updateBondSurface();
    ASSERT_FALSE (editor->bondBandShown);
    auto* track = dynamic_cast<Gui::BondTrackBand*> (editor->bondTrackBand.get());
    ASSERT_NE (track, nullptr);
    EXPECT_TRUE (track->isVisible());
    // Under the top toolbar (4 + 50) and its 8 px gap, one 14 px line across the inner width.
    EXPECT_EQ (track->getBounds(), juce::Rectangle<int> (4, 62, 900 - 8, 14));
    EXPECT_EQ (track->shownDirectorText(), "Director: me") << "read before it was placed";

    // A track the host renames shows its new name within the band's quarter second of ticks.
    member->engine.trackName.store (std::make_shared<const juce::String> ("Bass line"));
    for (int tick = 0; tick < 15; ++tick)
        editor->timerCallback();
    EXPECT_EQ (track->shownTrackName(), "Bass line");
    EXPECT_EQ (editor->toastLayer.baseY, 76 + 70) << "the track band's line, then the full flow strip";
}

// A member that joins a bond another instance directs builds its band at the join, before it has
// seen the Director's heartbeat move: no lead can be chosen yet and the band says so. The editor's
// next tick after the Director is proved alive names it, not the band's next quarter-second poll.
TEST_F (BandMode, TheBandNamesTheDirectorOnTheTickAfterItIsProvedAlive)
{
    auto* band = openOwnBand();
    ASSERT_NE (band, nullptr);
    EXPECT_EQ (band->trackBand.shownDirectorText(), "No Director in this bond") << "the Director's liveness is still open";

    // Seen once, with the editor's tick between: still no lead.
    member->engine.brainSync().timerCallback();
    editor->updateBondSurface();
    EXPECT_EQ (band->trackBand.shownDirectorText(), "No Director in this bond");

    // Its heartbeat moves: the leader is alive in the member's list.
    leader.engine.brainSync().timerCallback();
    member->engine.brainSync().timerCallback();
    const auto members = member->engine.brainSync().members();
    ASSERT_TRUE (std::any_of (members.begin(), members.end(), [] (const auto& m) { return ! m.self && m.alive && m.director; }));

    // No track name published: the Director is named by its instance name.
    editor->updateBondSurface();
    EXPECT_TRUE (editor->bondBandShown);
    EXPECT_EQ (band->trackBand.shownDirectorText(), "Director: Leader");
}
