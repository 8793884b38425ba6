#include "Gui/Widgets/TargetButton.h"

#include "Ostrel.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/OutputRouting.h"
#include "Service/State/RhythmTree.h"
#include "Style/Menus.h"

namespace
{
constexpr int noneItem = 1000;

int clampedChannel (int channel)
{
    return juce::jlimit (0, Service::OutputRouting::highestChannel, channel);
}

juce::String roleDetail (TargetButton::Role role, int voice)
{
    switch (role)
    {
        case TargetButton::Role::deviceA: return "Device A";
        case TargetButton::Role::deviceB: return "Device B";
        case TargetButton::Role::chordPart: return "Chord";
        case TargetButton::Role::rhythmVoice: break;
    }
    return voice < 0 ? juce::String ("Rhythm") : "Voice " + juce::String (voice + 1);
}
} // namespace

TargetButton::TargetButton (OstrelEngine& e, Role r, int v) : engine (e), role (r), voice (v)
{
    getProperties().set (ostrel::props::ostrelContextRoute, 0);
    refreshFromState();
}

void TargetButton::setVoice (int newVoice)
{
    voice = newVoice;
    refreshFromState();
}

int TargetButton::channelOf (OstrelEngine& engine, Role role, int voice)
{
    auto* bindings = engine.stateBindings.get();
    switch (role)
    {
        case Role::deviceA:
            return clampedChannel (bindings != nullptr ? ostrel::loadCached (bindings->channelA_) : engine.channelA.load());
        case Role::deviceB:
            return clampedChannel (bindings != nullptr ? ostrel::loadCached (bindings->channelB_) : engine.channelB.load());
        case Role::chordPart:
            return clampedChannel (bindings != nullptr ? ostrel::loadCached (bindings->chordChannel_) : 0);
        case Role::rhythmVoice:
            break;
    }
    // A voice without a channel of its own plays on the rhythm channel.
    const auto rhythm = engine.rhythmTree();
    const int own = voice >= 0 ? RhythmTree::voiceChannel (rhythm, voice) : 0;
    return clampedChannel (own >= 1 ? own : Service::OutputRouting::rhythmChannelOf (rhythm, engine.globalSettings.getUserSettings()));
}

juce::String TargetButton::channelLabel (OstrelEngine& engine, Role role, int voice)
{
    const int channel = channelOf (engine, role, voice);
    return channel <= 0 ? juce::String ("None") : "Ch " + juce::String (channel);
}

void TargetButton::writeChannel (OstrelEngine& engine, Role role, int voice, int channel)
{
    channel = clampedChannel (channel);
    auto* undo = &engine.undoManager;
    undo->beginNamedTransaction ("midi-direct-channel", roleDetail (role, voice));

    switch (role)
    {
        case Role::deviceA: engine.state.setProperty (ostrel::ids::channelA, channel, undo); break;
        case Role::deviceB: engine.state.setProperty (ostrel::ids::channelB, channel, undo); break;
        case Role::chordPart:
            if (auto* parameter = engine.apvts.getParameter ("CHORD:CHANNEL"))
            {
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) channel));
                parameter->endChangeGesture();
            }
            break;
        case Role::rhythmVoice:
        {
            auto rhythm = engine.rhythmTree();
            if (! rhythm.isValid())
                break;
            if (voice < 0)
                rhythm.setProperty (RhythmTree::ids::rhythmChannel, channel, undo);
            else
                RhythmTree::setVoiceChannel (rhythm, voice, channel, undo);
            break;
        }
    }
    engine.refreshRouting();
}

void TargetButton::refreshFromState()
{
    const auto label = channelLabel (engine, role, voice);
    if (label != getButtonText())
        setButtonText (label);
}

void TargetButton::clicked()
{
    const int current = channelOf (engine, role, voice);
    juce::PopupMenu menu;
    menu.addItem (noneItem, "None", true, current == 0);
    for (int c = 1; c <= Service::OutputRouting::highestChannel; ++c)
        menu.addItem (c, "Ch " + juce::String (c), true, current == c);

    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (this), ostrel::menu::Trigger::click,
                        [safe = juce::Component::SafePointer<TargetButton> (this)] (int result)
    {
        if (safe == nullptr || result == 0)
            return;
        writeChannel (safe->engine, safe->role, safe->voice, result == noneItem ? 0 : result);
        safe->refreshFromState();
    });
}
