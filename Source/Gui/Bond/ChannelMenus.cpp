#include "Gui/Bond/ChannelMenus.h"

#include "Gui/Bond/BondMenu.h"
#include "Ostrel.h"
#include "Sequencer/DistributedChannels.h"
#include "Service/State/StateTree.h"
#include "Style/Menus.h"
#include "Utility/SettingsKeys.h"

namespace Gui
{
namespace
{
constexpr int channelsPerPart = 16;

/** Whether a melodic device (its channel and distribution setting) sends on the channel. */
bool deviceSendsOn (int deviceChannel, int distribute, int channel)
{
    if (deviceChannel <= 0)
        return false;
    const int base = juce::jlimit (1, channelsPerPart, deviceChannel);
    const int count = ostrel::distributionChannelCount (distribute);
    for (int i = 0; i < count; ++i)
        if (((i + base - 1) % channelsPerPart) + 1 == channel)
            return true;
    return false;
}

const char* distributionMode (int distribute)
{
    return distribute <= 15 ? "RR" : (distribute <= 30 ? "RA" : "RO");
}

/** The bit of a part's channel in the emit mask; none outside channels 1..16. */
std::uint64_t bondBitOf (int part, int channel)
{
    if (channel < 1 || channel > channelsPerPart || part < 0 || part > 2)
        return 0;
    return std::uint64_t (1) << (channelsPerPart * part + channel - 1);
}

} // namespace

juce::PopupMenu::Item makeBondChannelItem (const OstrelEngine& engine, int part, int channel, const juce::String& suffix)
{
    juce::PopupMenu::Item item ("Ch " + juce::String (channel));
    item.itemID = channel + channelsPerPart * part + firstBondChannelItemId - 1;

    if (part == 1)
    {
        const struct
        {
            int channel, distribute;
            juce::Colour colour;
        } devices[] = { { engine.channelA.load(), engine.distributeA.load(), ostrel::palette::red },
                        { engine.channelB.load(), engine.distributeB.load(), ostrel::palette::melodicBBlue } };

        for (const auto& device : devices)
        {
            if (! deviceSendsOn (device.channel, device.distribute, channel))
                continue;
            if (device.distribute > 0)
                item.text << " " << distributionMode (device.distribute);
            item.colour = device.colour;
            break;
        }
    }

    item.text << suffix;
    return item;
}

bool addBondChannelItems (const OstrelEngine& engine, juce::PopupMenu& menu, int part)
{
    const auto channels = engine.partOutputChannels (part);
    if (channels.isEmpty())
        return false;

    const auto mask = engine.bondEmitMask();
    if (channels.size() == 1 && (mask & bondBitOf (part, channels[0])) != 0)
        return false;

    for (const int channel : channels)
    {
        auto item = makeBondChannelItem (engine, part, channel, {});
        item.isTicked = (mask & bondBitOf (part, channel)) != 0;
        item.image = std::make_unique<ostrel::menu::MenuMark> (ostrel::menu::MenuMark::bondChannel, ostrel::menu::markIds::channel);
        menu.addItem (std::move (item));
    }
    return true;
}

void buildInputChannelMenu (const OstrelEngine& engine, juce::PopupMenu& menu)
{
    const int value = engine.channelInputNotes.load();
    menu.addSectionHeader ("Listen on");

    if (! isInBond (engine) || engine.leadsBond())
    {
        const int current = value == -1 ? inputChannelNoneId : (value >= 1 && value <= channelsPerPart ? value + 1 : inputChannelOmniId);
        ostrel::menu::addRadioItem (menu, inputChannelOmniId, "Omni", true, current == inputChannelOmniId, {}, ostrel::menu::markIds::none);
        menu.addSeparator();
        for (int channel = 1; channel <= channelsPerPart; ++channel)
            ostrel::menu::addRadioItem (menu, channel + 1, "Channel " + juce::String (channel), true, current == channel + 1, {},
                                        ostrel::menu::markIds::none);
        menu.addSeparator();
        ostrel::menu::addRadioItem (menu, inputChannelNoneId, "None", true, current == inputChannelNoneId, {}, ostrel::menu::markIds::none);
        return;
    }

    ostrel::menu::addNote (menu, "The bond receives through its Director");
    ostrel::menu::addNote (menu, "This Ostrel only sends");
    menu.addSeparator();
    const auto kept = value == -1 ? juce::String ("None")
                                  : (value >= 1 && value <= channelsPerPart ? "Channel " + juce::String (value) : juce::String ("Omni"));
    ostrel::menu::addNote (menu, "Your choice is kept - " + kept);
}

void applyInputChannelChoice (OstrelEngine& engine, int choice)
{
    if (choice < inputChannelOmniId || choice > inputChannelNoneId)
        return;

    const int value = choice == inputChannelNoneId ? -1 : choice - 1;
    if (auto* settings = engine.globalSettings.getUserSettings())
        settings->setValue (ostrel::settings::inputNotesChannel.name, value);
    engine.channelInputNotes.store (value);
    engine.state.setProperty (StateTree::ids::channelInputNotes, value, nullptr);
}
} // namespace Gui
