// A bond member that neither leads its bond nor follows its transport shows only a band: the
// bond band under a reduced top toolbar. Leaving that mode brings the full window back at its
// remembered size.

#include "OstrelEditor.h"

#include "Editor/BondSurfaces.h"
#include "Gui/Bond/BondBand.h"
#include "OstrelProcessor.h"
#include "Utility/Log.h"

#include <limits>

void OstrelEditor::updateBondSurface()
{
    const bool inBond = engine.brainSyncService != nullptr && engine.brainSyncService->isConnected();
    const bool outsideTransport = OstrelEngine::transportSourceKind ((int) engine.processor.wrapperType) == 1;

    // A member seen, proved alive or gone can change who leads. A band built at a join reads the
    // lead before the other members' heartbeats were seen to move, when none can be chosen yet:
    // the shown Director lines read the member list again on the tick it moves, not at their
    // next poll, so they do not go on naming no Director once the Director is known.
    const auto liveness = inBond ? engine.brainSyncService->livenessChanges() : 0;
    const bool livenessMoved = liveness != bondLivenessSeen;
    bondLivenessSeen = liveness;

    if (bondTrackBand != nullptr && bondTrackBand->isVisible() != (inBond && outsideTransport && ! bondBandShown))
        resized();
    // The shown track band follows a renamed track or a new Director as often as the band does.
    else if (bondTrackBand != nullptr && bondTrackBand->isVisible()
             && (livenessMoved || refreshTicks % (Gui::BondBand::refreshIntervalMs * refreshRateHz / 1000) == 0))
        if (auto* band = dynamic_cast<Gui::BondTrackBand*> (bondTrackBand.get()))
            band->refresh();
    if (livenessMoved && bondBandShown)
        if (auto* shown = dynamic_cast<Gui::BondBand*> (bondBand.get()))
            shown->trackBand.refresh();

    const bool band = inBond && ! engine.leadsBond() && ! engine.transportFollowsBond();
    if (band == bondBandShown && (! band || bondBand != nullptr))
        return;

    const auto remembered = rememberedSize();
    bondBandShown = band;
    bondBandFitted = false;

    if (band)
    {
        if (bondBand == nullptr)
        {
            auto& makers = ostrel::editor::bondSurfaceMakers();
            auto fit = [weak = juce::Component::SafePointer<OstrelEditor> (this)]
            {
                if (weak != nullptr)
                    weak->fitBondBand();
            };
            bondBand = makers.band ? makers.band (*this, std::move (fit)) : std::make_unique<juce::Component>();
            addChildComponent (*bondBand);
        }

        stashedChildren.clear();
        for (auto* child : getChildren())
            if (child != &topToolbar && child != bondBand.get() && child->isVisible())
            {
                stashedChildren.add (child);
                child->setVisible (false);
            }

        bondBand->setVisible (true);
        bondBand->toFront (false);

        topToolbarFactory.forgetItems();
        topToolbar.clear();
        topToolbar.resized();

        const bool demoSound = engine.demoSoundOn.load() || engine.processor.getTotalNumOutputChannels() > 0;
        for (const int id : { 1, (int) juce::ToolbarItemFactory::flexibleSpacerId, 33, 27, 26,
                              (int) juce::ToolbarItemFactory::spacerId })
        {
            if (id == 33 && ! demoSound)
                continue;
            topToolbar.addItem (topToolbarFactory, id);
            topToolbar.resized();
        }

        // Only the band's own size fits it; the host cannot resize it.
        setResizable (false, false);
        fitBondBand();
    }
    else
    {
        if (bondBand != nullptr)
            bondBand->setVisible (false);
        for (auto& child : stashedChildren)
            if (auto* stillThere = child.getComponent())
                stillThere->setVisible (true);
        stashedChildren.clear();

        topToolbarFactory.forgetItems();
        topToolbar.clear();
        topToolbar.resized();
        topToolbar.addDefaultItems (topToolbarFactory);

        setResizable (true, true);
        applyResizeLimits();

        const int minimumWidth = getConstrainer() != nullptr ? getConstrainer()->getMinimumWidth() : 0;
        if (remembered.x < 1 || remembered.y < 1)
        {
            Utility::log ("bond: promoted with no remembered size (%dx%d) - falling back to the full-UI floor",
                          remembered.x, remembered.y);
            if (getWidth() < minimumWidth || getHeight() < minimumHeight)
                setSize (juce::jmax (minimumWidth, getWidth()), juce::jmax (minimumHeight, getHeight()));
        }
        else
        {
            const int width = juce::jmax (minimumWidth, remembered.x), height = juce::jmax (minimumHeight, remembered.y);
            setSize (width, height);
            Utility::log ("bond: promoted, asked for the stashed window %dx%d and got %dx%d", width, height, getWidth(),
                          getHeight());
        }
        refreshTransportControls();
    }

    resized();
    engine.processor.notifyResizeHintsChanged();
}

void OstrelEditor::fitBondBand()
{
    if (! bondBandShown || bondBand == nullptr || fittingBondBand)
        return;

    const juce::ScopedValueSetter<bool> fitting (fittingBondBand, true);

    const auto [width, height] = bondBandSize();
    if (getWidth() != width || getHeight() != height)
    {
        setResizeLimits (1, 1, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
        setSize (width, height);
    }
    // Only the band's own size fits it; the window cannot be resized.
    setResizeLimits (width, height, width, height);
    bondBandFitted = true;
}
