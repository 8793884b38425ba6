// The menu of one part's bond channels at the flow strip's SEND cell: who claims each channel
// while the transport follows the bond, this instance's own claim otherwise.

#include "OstrelEditor.h"

#include "Gui/Bond/ChannelMenus.h"
#include "Service/Bond/BrainSync.h"

juce::String OstrelEditor::bondChannelClaimants (int enginePart, int channel) const
{
    juce::String who ("nobody");
    if (channel < 1 || channel > 16 || engine.brainSyncService == nullptr || ! engine.brainSyncService->isConnected())
        return who;

    const auto bit = std::uint64_t (1) << (16 * enginePart + channel - 1);
    bool named = false;
    for (const auto& member : engine.brainSyncService->members())
    {
        if (member.stale || (member.emitMask & bit) == 0)
            continue;
        const auto name = member.instanceName.isNotEmpty() ? member.instanceName
                                                           : (member.trackName.isNotEmpty() ? member.trackName : juce::String ("a member"));
        who = named ? who + ", " + name : name;
        named = true;
    }
    return who;
}

void OstrelEditor::showBondChannelMenu (int row, ostrel::menu::Trigger trigger)
{
    row = juce::jlimit (0, 2, row);
    const int part = Gui::FlowStrip::enginePart (row);
    const bool follows = engine.transportFollowsBond();

    juce::PopupMenu channels;
    if (follows)
    {
        const auto list = engine.partOutputChannels (part);
        if (list.isEmpty())
            return;
        for (const int channel : list)
        {
            auto item = Gui::makeBondChannelItem (engine, part, channel, " - " + bondChannelClaimants (part, channel));
            item.image = std::make_unique<ostrel::menu::MenuMark> (ostrel::menu::MenuMark::bondChannel, ostrel::menu::markIds::channel);
            channels.addItem (std::move (item));
        }
    }
    else if (! Gui::addBondChannelItems (engine, channels, part))
    {
        return;
    }

    auto area = flowStrip.stageX (Gui::FlowStrip::send);
    if (! flowStrip.compact)
        area = area.getIntersection ({ area.getX(), Gui::FlowStrip::headerHeight + Gui::FlowStrip::rowHeight * Gui::FlowStrip::displayPosition (row),
                                       area.getWidth(), Gui::FlowStrip::rowHeight });
    const auto screenArea = flowStrip.localAreaToGlobal (area);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    const bool fromContext = trigger != ostrel::menu::Trigger::click;
    if (fromContext)
        addFlowFocusItem (menu, (Gui::FlowStrip::Row) row, Gui::FlowStrip::send);
    for (juce::PopupMenu::MenuItemIterator it (channels); it.next();)
        menu.addItem (juce::PopupMenu::Item (it.getItem()));
    if (fromContext)
        Gui::addTutorialItem (menu, flowStrip, screenArea.getCentre());

    juce::Component::SafePointer<OstrelEditor> editor (this);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetScreenArea (screenArea), trigger,
                        [editor, follows] (int result)
                        {
                            if (editor != nullptr)
                                bondChannelMenuResult (editor->engine, result, follows);
                        });
}

void OstrelEditor::bondChannelMenuResult (OstrelEngine& target, int result, bool followedBond)
{
    // A menu built while the transport followed the bond only informs.
    if (result == 0 || followedBond || result < Gui::firstBondChannelItemId || result > Gui::lastBondChannelItemId)
        return;
    target.setBondEmit (target.bondEmitMask() ^ (std::uint64_t (1) << (result - Gui::firstBondChannelItemId)));
}
