// Why the shown part is silent: the situation of each part, the check that puts one sentence
// about it over the step grid ten times a second, and what a click on that sentence fixes.

#include "OstrelEditor.h"

#include "Gui/Bond/ReceivingVeil.h"
#include "Gui/ComponentProperties.h"
#include "Gui/Toolbars/Top/ViewToolbarItems.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/Bond/BrainSync.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/RhythmTree.h"
#include "Editor/EditorCommandIds.h"

#include <cmath>

namespace
{
const char* const soundStatusTooltip = "Sound status\nOpen the panel that fixes it";

juce::String soundPartName (int part)
{
    return part == 2 ? "The chord part" : (part == 1 ? "The rhythm part" : "The melodic part");
}

/** The mute parameter's cached value of a part; nullptr before the engine bound it. */
std::atomic<float>* soundMuteValue (OstrelEngine& engine, int part)
{
    return part == 2 ? engine.chordMuteValue : (part == 1 ? engine.rhythmMuteValue : engine.melodicMuteValue);
}

bool soundPartWritten (OstrelEngine& engine, int part)
{
    if (part == 1)
    {
        const auto rhythm = engine.rhythmTree();
        for (int voice = 0; voice < ostrel::rhythmVoiceCount; ++voice)
        {
            if (RhythmTree::voiceHidden (rhythm, voice))
                continue;
            for (int step = 0; step < 128; ++step)
                if (RhythmTree::stepTrig (rhythm, voice, step))
                    return true;
        }
        return false;
    }
    if (part == 2)
        return engine.state.getChildWithName ("chord").getChildWithName ("pattern").getNumChildren() > 0;

    for (const auto& step : ostrel::melodicPatternTree (engine.state, false))
        if (! (bool) step.getProperty ("mute", false))
            return true;
    return false;
}
} // namespace

juce::String OstrelEditor::soundStatusText (const Gui::SoundSituation& s, int part)
{
    const auto name = soundPartName (part);
    switch (s.cause)
    {
        case 1:
            return s.kind == Gui::SoundSituation::instrumentOnTrack ? "Ostrel follows your DAW's transport - press play there to hear it."
                               : "Press play to hear it - the parts run with the transport.";
        case 2:
            return name + " is muted.";
        case 3:
            return name + " has nothing written yet - throw the die.";
        case 4:
            if (s.sendsNothing)
                return s.nobodyPlays ? "Nobody in the bond plays " + name.toLowerCase() + "."
                                    : juce::String ("This track is cast as no part of the bond, so none of its notes leave here.");
            if (part == 0 && s.deviceSplit == 1)
                return name + " has no step on device B, and this track only sends device B's channels.";
            if (part == 0 && s.deviceSplit == 2)
                return name + " has every step on device B, and this track only sends device A's channels.";
            return name + " has sent nothing for two bars - look at its mute lane.";
        default:
            break;
    }

    switch (s.kind)
    {
        case Gui::SoundSituation::hostedPluginNotLoaded:
            return name + " goes to " + (s.pluginName.isNotEmpty() ? s.pluginName : juce::String ("a plugin"))
                   + ", which is not loaded. Load it or pick another target.";
        case Gui::SoundSituation::hostedDeviceWithoutPort:
            return name + " goes to " + (s.deviceName.isNotEmpty() ? s.deviceName : juce::String ("a device"))
                   + ", which has no MIDI port yet. Give it one in the rig.";
        case Gui::SoundSituation::nothingReceives:
            return "Nothing is receiving Ostrel's notes yet. Pick a MIDI output or add a plugin.";
        case Gui::SoundSituation::nothingPlays:
            return "Nothing plays these notes here. Switch the demo on to hear them, or bond this app with Ostrel in your DAW.";
        default:
            return {};
    }
}

bool OstrelEditor::soundStatusClickable (const Gui::SoundSituation& s, const juce::String& text)
{
    return text.isNotEmpty() && Gui::ReceivingVeil::isActionable (s);
}

Gui::SoundSituation OstrelEditor::soundSituationOf (int part)
{
    part = juce::jlimit (0, 2, part);
    auto s = Gui::FlowStrip::routeOf (engine, part);

    const bool running = transportPlaying();
    if (running)
        transportSeen = true;
    else if (! transportSeen)
    {
        s.cause = 1;
        return s;
    }

    if (s.routeNeedsFix())
        return s;

    auto& silent = silentSoundChecks[(size_t) part];
    if (auto* mute = soundMuteValue (engine, part); mute != nullptr && mute->load() >= 0.5f)
    {
        s.cause = 2;
        silent = 0;
        return s;
    }

    if (! soundPartWritten (engine, part))
    {
        s.cause = 3;
        silent = 0;
        return s;
    }

    // Outside a bond every part leaves this instance, as the audio thread's own mask says.
    const auto mask = engine.bondEmitCache_.load();
    const int group = Gui::FlowStrip::enginePart (part) * 16;
    const bool sends = (mask & ((std::uint64_t (1) << 48) - 1)) == ((std::uint64_t (1) << 48) - 1)
                       || ((mask >> group) & 0xffffu) != 0;
    if (! sends)
    {
        silent = 0;
        return s;
    }

    // The notes the audio thread has started for the part; only compared, never reset.
    const int sent = (int) Gui::partActivity (engine, part);
    auto& last = lastSentSoundCount[(size_t) part];
    // Silence counts only while bars are played: a check during which no audio ran saw the
    // transport stand still, whatever its playing flag says, and so heard nothing of the part.
    const auto samples = engine.publishedSampleCounter.load();
    const bool played = samples != soundCheckSamples[(size_t) part];
    soundCheckSamples[(size_t) part] = samples;
    if (running && played && sent == last)
    {
        // Two bars of 4/4 at the tempo, counted in checks of a tenth of a second.
        const double tempo = juce::jmax (20.0, engine.currentTempo.load());
        const int limit = (int) std::ceil (480.0 / tempo * 10.0);
        const int before = silent;
        silent = juce::jmin (limit, silent) + 1;
        if (before >= limit)
            s.cause = 4;
    }
    else
    {
        last = sent;
        silent = 0;
    }
    return s;
}

void OstrelEditor::fixSoundSituation (const Gui::SoundSituation& s)
{
    const int part = engine.chordViewShown ? 2 : (engine.rhythmViewShown ? 1 : 0);

    if (s.cause == 2)
    {
        const char* ids[] = { "MELODIC:MUTE", "RHYTHM:MUTE", "CHORD:MUTE" };
        const char* transactions[] = { "melodic-unmute", "rhythm-unmute", "chord-unmute" };
        if (engine.apvts.getParameter (ids[part]) == nullptr)
            return;
        engine.undoManager.beginNamedTransaction (transactions[part], {});
        engine.setParameterValue (ids[part], 0.0f);
        return;
    }

    if (s.sendsNothing)
    {
        showBondChannelMenu (part, ostrel::menu::Trigger {});
        return;
    }

    if (s.cause == 4)
    {
        if (flagValue (views().showDeviation_) == 0)
            commandManager.invokeDirectly (ostrel::commands::deviation, false);
        return;
    }

    if (s.cause != 0 || ! s.routeNeedsFix())
        return;

    if (flagValue (views().showEditor_) == 0)
    {
        views().showEditor_.setValue (1, nullptr);
        refreshAllViews();
        growForLadderElement ("editor", 2);
    }
    auto& column = rightDock.mainPanel.deviceControls;
    for (auto* flag : { &column.deviceSectionExpanded, &column.ioSectionExpanded })
    {
        if (*flag)
            continue;
        *flag = true;
        column.resized();
        column.repaint();
    }
}

juce::Rectangle<int> OstrelEditor::visibleStepGrid()
{
    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    if (! Gui::EditorServices::isOnScreen (steps))
        return {};
    // At the smallest sizes the panels can be wider than the window, and a caption centred on
    // the whole grid would sit half outside it.
    auto area = steps.getLocalBounds().withTrimmedLeft ((int) steps.labelColumnWidth());
    for (juce::Component* c = &steps; c != this && c->getParentComponent() != nullptr; c = c->getParentComponent())
        area = c->getParentComponent()->getLocalBounds().getIntersection (area + c->getPosition());
    return area.getIntersection (getLocalBounds());
}

void OstrelEditor::keepChordBlocksClear (Gui::ReceivingVeil& veil)
{
    // The chord view's blocks are what its grid is about; its caption goes beside them. The other
    // views have nothing the caption must leave clear.
    juce::Range<int> rows;
    auto& chords = rightDock.mainPanel.laneChips.stepsPanel.chordPanel;
    if (engine.chordViewShown && chords.isVisible() && chords.getParentComponent() != nullptr)
    {
        const auto lane = chords.laneGeometry();
        if (lane.stripHeight > 0.0f)
        {
            auto* frame = chords.getParentComponent();
            const int top = veil.getLocalPoint (frame, juce::Point<float> (0.0f, lane.top)).roundToInt().y;
            const int bottom = veil.getLocalPoint (frame, juce::Point<float> (0.0f, lane.top + lane.stripHeight)).roundToInt().y;
            rows = { top, bottom };
        }
    }
    if (rows != veil.keepClear)
    {
        veil.keepClear = rows;
        veil.repaint();
    }
}

void OstrelEditor::checkSoundStatus()
{
    auto* veil = dynamic_cast<Gui::ReceivingVeil*> (receivingVeil.get());
    if (veil == nullptr)
        return;

    const auto updateHover = [this, veil]
    {
        const bool hovered = veil->isVisible() && veil->countdown == 0
                             && veil->labelBounds().contains (veil->getMouseXYRelative());
        if (hovered != veil->highlighted)
        {
            veil->highlighted = hovered;
            veil->repaint();
        }
    };

    const auto grid = visibleStepGrid();

    if (tourShowing() || grid.getWidth() < 1 || grid.getHeight() < 1 || ! veil->situationOf)
    {
        if (veil->isVisible())
        {
            veil->setVisible (false);
            veil->noticeKey.clear();
            veil->countdown = 0;
            veil->age = 0;
        }
        veil->dismissedKey.clear();
        updateHover();
        return;
    }

    const int part = engine.chordViewShown ? 2 : (engine.rhythmViewShown ? 1 : 0);
    if (part != veil->part)
    {
        veil->part = part;
        if (veil->countdown > 0)
        {
            veil->countdown = 0;
            veil->setVisible (false);
            veil->caption.clear();
        }
    }

    const auto now = veil->situationOf (part);
    const bool somethingToSay = now.cause != 0 || now.routeNeedsFix();

    if (somethingToSay)
    {
        veil->countdown = 0;
        juce::String key;
        key << part << "|" << now.cause << "|" << (int) now.kind << "|" << now.pluginName << "|" << now.deviceName << "|"
            << (now.nobodyPlays ? 1 : 0);

        if (key == veil->dismissedKey)
        {
            if (veil->isVisible())
                veil->setVisible (false);
            veil->caption.clear();
            updateHover();
            return;
        }

        veil->dismissedKey.clear();
        if (key != veil->noticeKey)
        {
            veil->noticeKey = key;
            veil->age = 0;
            veil->situation = now;
            veil->noticeArmed = now.cause == 0 && now.routeNeedsFix();
            veil->caption = soundStatusText (now, part);
            const bool clickable = soundStatusClickable (now, veil->caption);
            veil->setTooltip (clickable ? soundStatusTooltip : "");
            if (clickable)
                Gui::setHolds (*veil, juce::StringArray (veil->caption));
            else
                Gui::setHolds (*veil, {});
            veil->repaint();
        }

        if (veil->getBounds() != grid)
            veil->setBounds (grid);
        keepChordBlocksClear (*veil);
        if (! veil->isVisible())
            veil->setVisible (true);
        if (veil->age <= 25)
        {
            ++veil->age;
            veil->repaint();
        }
        updateHover();
        return;
    }

    if (veil->isVisible() && veil->countdown == 0)
    {
        if (veil->noticeKey.isNotEmpty() && veil->noticeArmed)
        {
            // The routing problem went away: say where the part goes now, for six seconds.
            veil->countdown = 60;
            veil->age = 0;
            veil->noticeKey.clear();
            veil->caption = Gui::ReceivingVeil::captionFor (now, part);
            veil->setTooltip ({});
            veil->repaint();
        }
        else
        {
            veil->setVisible (false);
            veil->noticeKey.clear();
            veil->caption.clear();
        }
    }

    if (veil->countdown > 0)
    {
        const bool last = veil->countdown == 1;
        --veil->countdown;
        if (last)
        {
            veil->setVisible (false);
            veil->caption.clear();
        }
        else
        {
            if (veil->getBounds() != grid && ! grid.isEmpty())
                veil->setBounds (grid);
            veil->setVisible (true);
            veil->repaint();
        }
    }

    veil->dismissedKey.clear();
    updateHover();
}
