// The context menu of one rhythm hit: its switches, humanise, note, velocity, length, micro
// timing, trig condition and own colour.

#include "Gui/Panels/Rhythm/RhythmPanel.h"

#include "Gui/Overlays/TutorialOverlay.h"
#include "Gui/Panels/Rhythm/RhythmHue.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "Sequencer/LaneFiring.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Style/Menus.h"

#include <algorithm>
#include <cmath>

namespace Gui
{
namespace
{
constexpr std::array<int, 9> hitLengthChoices { 0, 25, 50, 75, 100, 110, 200, 300, 400 };
constexpr int stepMenuTable = 128;

enum HitAspectKind
{
    hitTrigger = 0,
    hitAccent = 1,
    hitRatchet = 2,
    hitHumanise = 3,
    hitNote = 100,
    hitVelocity = 101,
    hitLength = 102
};

/** Whole number nearest to x, halves to the even neighbour. */
int nearestEven (double x) noexcept
{
    return (int) std::nearbyint (x);
}

int hitLengthIndex (int length) noexcept
{
    if (length == 0)
        return 0;
    int best = 0;
    for (int i = 1; i < (int) hitLengthChoices.size(); ++i)
        if (std::abs (length - hitLengthChoices[(size_t) i]) < std::abs (length - hitLengthChoices[(size_t) best]))
            best = i;
    return best;
}

double rhythmStepMilliseconds (OstrelEngine& engine)
{
    const double tempo = engine.currentTempo.load();
    const auto* snapshot = engine.readersSnapshot_();
    const double factor = ostrel::speedFactor (snapshot != nullptr ? (int) snapshot->rhythmSpeed : 4);
    return tempo > 0.0 ? 15000.0 / (tempo * factor) : 0.0;
}

Service::RhythmBindings::RhythmStepRecord* liveHitCell (OstrelEngine& engine, int voice, int step)
{
    if (engine.rhythmBindings == nullptr || voice < 0 || voice >= ostrel::rhythmVoiceCount || step < 0 || step >= stepMenuTable)
        return nullptr;
    return &engine.rhythmBindings->rhythmVoices_[(size_t) voice].steps[(size_t) step];
}
} // namespace

std::vector<StepAspect> RhythmPanel::stepMenuAspects (int voice, int step, int& noteBase)
{
    step = std::clamp (step, 0, stepMenuTable - 1);
    const auto context = engine.messageThreadLaneContext_();
    int e = 0;
    const int g = std::max (1, ostrel::rhythmVoiceStepWindow (context, voice, &e));
    const int rel = step - e;
    bool trigger, accent, ratchet;
    if (rel >= 0 && rel < g)
    {
        // Inside the played window the switches show what plays in this pass.
        trigger = ostrel::rhythmStepKindInPass (context, voice, rel) != 0;
        accent = ostrel::rhythmLaneFiresAtStep (context, voice, 1, rel) != 0;
        ratchet = ostrel::rhythmLaneFiresAtStep (context, voice, 2, rel) != 0;
    }
    else
    {
        trigger = engine.rhythmStepFlag (voice, "trigger", step);
        accent = engine.rhythmStepFlag (voice, "accent", step);
        ratchet = engine.rhythmStepFlag (voice, "ratchet", step);
    }

    const auto rhythm = engine.rhythmTree();
    const int humanize = rhythm.isValid() ? RhythmTree::stepHumanize (rhythm, voice, step) : 0;
    const int note = rhythm.isValid() ? RhythmTree::stepNote (rhythm, voice, step) : -1;
    const int velocity = rhythm.isValid() ? RhythmTree::stepVelocity (rhythm, voice, step) : 0;
    const int length = rhythm.isValid() ? RhythmTree::stepLength (rhythm, voice, step) : 0;
    if (note >= 0)
        noteBase = std::min (note, 127);
    else if (const int voiceNote = engine.rhythmVoiceNote (voice); voiceNote >= 0)
        noteBase = std::min (voiceNote, 127);
    else
        noteBase = 60;

    const auto onOff = [] (int kind, const char* label, bool value) {
        StepAspect a;
        a.kind = kind;
        a.label = label;
        a.value = value ? 1 : 0;
        a.valueCount = 1;
        a.defaultValue = 0;
        return a;
    };
    const auto choice = [] (int kind, const char* label, int value, juce::StringArray labels) {
        StepAspect a;
        a.kind = kind;
        a.label = label;
        a.value = value;
        a.valueCount = labels.size();
        a.valueLabels = std::move (labels);
        a.defaultValue = 0;
        return a;
    };

    juce::StringArray pitches { "Voice note" };
    for (int k = -12; k <= 12; ++k)
        pitches.add (juce::MidiMessage::getMidiNoteName (std::clamp (noteBase + k, 0, 127), true, true, 3));

    return {
        onOff (hitTrigger, "Trigger", trigger),
        onOff (hitAccent, "Accent", accent),
        onOff (hitRatchet, "Ratchet", ratchet),
        choice (hitHumanise, "Humanise", std::clamp (nearestEven (humanize / 25.0), 0, 4), { "Off", "25%", "50%", "75%", "100%" }),
        choice (hitNote, "Note", note >= 0 ? 13 : 0, pitches),
        choice (hitVelocity, "Velocity", velocity == 0 ? 0 : std::clamp (nearestEven (velocity / 16.0), 1, 8),
                { "From accents", "16", "32", "48", "64", "80", "96", "112", "127" }),
        choice (hitLength, "Length", hitLengthIndex (length),
                { "Default (half step)", "25%", "50%", "75%", "Full step", "Slide (110%)", "2 steps", "3 steps", "4 steps" }),
    };
}

juce::PopupMenu RhythmPanel::buildStepMenu (int voice, int step, const std::vector<StepAspect>& aspects)
{
    step = std::clamp (step, 0, stepMenuTable - 1);
    juce::PopupMenu menu;
    addStepAspectItems (menu, aspects);
    const auto rhythm = engine.rhythmTree();
    addMicroTimingMenu (menu, rhythm.isValid() ? RhythmTree::stepMicro (rhythm, voice, step) : 0, rhythmStepMilliseconds (engine));
    TrigCondition condition;
    engine.rhythmStepCondition (voice, step, condition.prob, condition.cnd, condition.ratA, condition.ratB, condition.ratNot);
    addTrigConditionMenu (menu, condition, true);
    menu.addSeparator();

    juce::Component::SafePointer<RhythmPanel> panel (this);
    ostrel::menu::addSubMenu (menu, "Colour", buildHitColourMenu (voice, step, [panel] {
                                  if (panel != nullptr)
                                      panel->repaint();
                              }),
                              ostrel::menu::markIds::colour);
    return menu;
}

juce::PopupMenu RhythmPanel::buildHitColourMenu (int voice, int step, std::function<void()> after)
{
    const auto rhythm = engine.rhythmTree();
    const int own = rhythm.isValid() ? RhythmTree::stepHue (rhythm, voice, step) : -1;
    juce::Component::SafePointer<RhythmPanel> panel (this);
    return buildHueMenu (engine, "Voice", own >= 0 ? own : engine.rhythmVoiceHue (voice), own >= 0,
                         [panel, voice, step] (int hue, juce::String* message) {
                             return panel != nullptr && applyHitHue (panel->engine, voice, step, hue, message);
                         },
                         std::move (after));
}

bool RhythmPanel::applyHitHue (OstrelEngine& engine, int voice, int step, int hue, juce::String* message)
{
    const auto refuse = [message] (const juce::String& text) {
        if (message != nullptr)
            *message = text;
        return false;
    };
    if (voice < 0 || voice >= ostrel::rhythmVoiceCount)
        return refuse ("No rhythm voice " + juce::String (voice));
    if (hue < -1 || hue > 359)
        return refuse ("A hue is 0 to 359, or -1 for the voice's own");
    if (isAmberHue (hue))
        return refuse ("Hue " + juce::String (hue) + " is the accent's amber (30 to 55), which no hit takes");
    auto rhythm = engine.rhythmTree();
    if (! rhythm.isValid())
        return refuse ("No rhythm pattern");
    if (step < 0 || step >= std::min (RhythmTree::numSteps (rhythm), stepMenuTable))
        return refuse ("No step " + juce::String (step) + " in the rhythm pattern");
    if (RhythmTree::stepHue (rhythm, voice, step) == hue)
        return true;
    engine.undoManager.beginNamedTransaction ("rhythm-step-hue", engine.rhythmVoiceLabel (voice) + " step " + juce::String (step + 1)
                                                                     + (hue < 0 ? juce::String (" voice") : " " + juce::String (hue)));
    RhythmTree::setStepHue (rhythm, voice, step, hue, &engine.undoManager);
    engine.viewRefreshRequested.store (true);
    return true;
}

void RhythmPanel::stepMenuResult (int voice, int step, int id, const std::vector<StepAspect>& aspects, int noteBase)
{
    using namespace StepMenuIds;
    if (id == 0)
        return;
    step = std::clamp (step, 0, stepMenuTable - 1);
    const int count = (int) aspects.size();
    // Each write opens its transaction right before it, so a choice that changes nothing leaves
    // no empty step behind for a later edit to fall into.
    const auto begin = [this] (const char* name) { engine.undoManager.beginNamedTransaction (name, {}); };

    if (id >= aspectSwitchBase && id < aspectSwitchBase + std::min (count, 64))
    {
        const auto& aspect = aspects[(size_t) (id - aspectSwitchBase)];
        const char* flag = aspect.kind == hitTrigger ? "trigger" : aspect.kind == hitAccent ? "accent" : aspect.kind == hitRatchet ? "ratchet" : nullptr;
        if (flag != nullptr)
        {
            begin ("rhythm-step-menu-aspect");
            engine.setRhythmStepFlag (voice, flag, step, ! engine.rhythmStepFlag (voice, flag, step));
        }
    }
    else if (id >= aspectChoiceBase && id < aspectChoiceEnd && (id - aspectChoiceBase) / 32 < count)
    {
        const auto& aspect = aspects[(size_t) ((id - aspectChoiceBase) / 32)];
        const int v = (id - aspectChoiceBase) % 32;
        const auto rhythm = engine.rhythmTree();
        auto* cell = liveHitCell (engine, voice, step);
        if (aspect.kind == hitHumanise)
        {
            if (! rhythm.isValid() || RhythmTree::stepHumanize (rhythm, voice, step) != v * 25)
            {
                begin ("rhythm-step-menu-aspect");
                engine.setRhythmStepLevel (voice, "humanize", step, v * 25);
            }
        }
        else if (cell != nullptr && (aspect.kind == hitNote || aspect.kind == hitVelocity || aspect.kind == hitLength))
        {
            int value = 0, stored = 0;
            if (aspect.kind == hitNote)
            {
                value = v == 0 ? -1 : std::clamp (noteBase + v - 13, 0, 127);
                stored = rhythm.isValid() ? RhythmTree::stepNote (rhythm, voice, step) : -1;
            }
            else if (aspect.kind == hitVelocity)
            {
                value = v >= 8 ? 127 : 16 * v;
                stored = rhythm.isValid() ? RhythmTree::stepVelocity (rhythm, voice, step) : 0;
            }
            else
            {
                value = hitLengthChoices[(size_t) std::min (v, 8)];
                stored = rhythm.isValid() ? RhythmTree::stepLength (rhythm, voice, step) : 0;
            }
            if (value != stored)
            {
                begin ("rhythm-step-menu-aspect");
                auto tree = engine.ensureRhythmVoices();
                if (aspect.kind == hitNote)
                {
                    RhythmTree::setStepNote (tree, voice, step, value, &engine.undoManager);
                    cell->note.exchange (RhythmTree::stepNote (tree, voice, step));
                }
                else if (aspect.kind == hitVelocity)
                {
                    RhythmTree::setStepVelocity (tree, voice, step, value, &engine.undoManager);
                    cell->velocity.exchange (RhythmTree::stepVelocity (tree, voice, step));
                }
                else
                {
                    RhythmTree::setStepLength (tree, voice, step, value, &engine.undoManager);
                    cell->length.exchange (RhythmTree::stepLength (tree, voice, step));
                }
            }
        }
    }
    else if (id >= microPresetBase && id < microPresetBase + (int) microTimingPresets.size())
    {
        const int micro = std::clamp (microTimingPresets[(size_t) (id - microPresetBase)].offset, -192, 191);
        const auto rhythm = engine.rhythmTree();
        if (auto* cell = liveHitCell (engine, voice, step);
            cell != nullptr && micro != (rhythm.isValid() ? RhythmTree::stepMicro (rhythm, voice, step) : 0))
        {
            begin ("rhythm-step-menu-micro");
            auto tree = engine.ensureRhythmVoices();
            RhythmTree::setStepMicro (tree, voice, step, micro, &engine.undoManager);
            cell->micro.exchange (RhythmTree::stepMicro (tree, voice, step));
        }
    }
    else if ((id >= probabilityBase && id <= probabilityBase + 100) || (id >= conditionBase && id <= conditionBase + 10)
             || (id >= ratioOff && id <= ratioPairBase + (int) ratioPairs.size()) || id == ratioInvert)
    {
        // Read now, not when the menu opened: a change made meanwhile is kept and only the chosen
        // field moves.
        TrigCondition c;
        engine.rhythmStepCondition (voice, step, c.prob, c.cnd, c.ratA, c.ratB, c.ratNot);
        if (id <= probabilityBase + 100)
            c.prob = id - probabilityBase;
        else if (id <= conditionBase + 10)
            c.cnd = id - conditionBase;
        else if (id == ratioOff)
            c.ratA = c.ratB = 1, c.ratNot = false;
        else if (id == ratioInvert)
            c.ratNot = ! c.ratNot;
        else
        {
            const auto& pair = ratioPairs[(size_t) (id - ratioPairBase - 1)];
            c.ratA = pair.a;
            c.ratB = pair.b;
        }
        engine.setRhythmStepCondition (voice, step, c.prob, c.cnd, c.ratA, c.ratB, c.ratNot);
    }
    repaint();
}

void RhythmPanel::showStepMenu (int voice, int step, juce::Point<int> screenPoint)
{
    step = std::min (step, stepMenuTable - 1);
    int noteBase = 60;
    auto aspects = stepMenuAspects (voice, step, noteBase);
    auto menu = buildStepMenu (voice, step, aspects);
    addTutorialItem (menu, *this, screenPoint);
    juce::Component::SafePointer<RhythmPanel> panel (this);
    ostrel::menu::show (menu, ostrel::menu::optionsAt (screenPoint), ostrel::menu::Trigger::contextClick,
                        [panel, voice, step, aspects, noteBase] (int id) {
                            if (panel != nullptr)
                                panel->stepMenuResult (voice, step, id, aspects, noteBase);
                        });
}
} // namespace Gui
