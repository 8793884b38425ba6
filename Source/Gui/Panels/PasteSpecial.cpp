#include "Gui/Panels/PasteSpecial.h"

#include "Ostrel.h"
#include "OstrelEditor.h"
#include "Service/State/CopyPaste.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Style/Menus.h"
#include "Utility/ParameterLayout.h"
#include "Utility/VariantLabels.h"

namespace Gui::PasteSpecial
{
namespace
{
using Service::CopyPasteManager;

constexpr int pasteVoiceCount = RhythmTree::voiceCount;
constexpr int pasteAutomationLanes = ostrel::numAutomationLanes;
constexpr int pasteMacroCount = 16;

juce::String firstUpper (const juce::String& text)
{
    return text.substring (0, 1).toUpperCase() + text.substring (1);
}

juce::String automationIdOf (int lane)
{
    return "automat" + juce::String (lane);
}

CopyPasteManager* managerFor (juce::Component& component)
{
    auto* editor = component.findParentComponentOfClass<OstrelEditor>();
    return editor != nullptr ? editor->engine.copyPaste.get() : nullptr;
}

/** A part of a clipboard pattern that holds at least one child. */
bool hasContent (const juce::ValueTree& tree)
{
    return tree.getNumChildren() > 0;
}

juce::ValueTree melodicDeviation (const juce::ValueTree& pattern, const juce::String& lane)
{
    return pattern.getChildWithName (StateTree::ids::melodic).getChildWithName (StateTree::deviationPrefix + lane);
}

juce::ValueTree chordDeviation (const juce::ValueTree& pattern, const juce::String& lane)
{
    return pattern.getChildWithName (StateTree::ids::chord).getChildWithName (StateTree::deviationPrefix + lane);
}

/** A paste step that first takes the captured source pattern from the clipboard read at the choice. */
PasteStep fromPattern (juce::String label, std::function<void (CopyPasteManager&, const juce::ValueTree&)> paste)
{
    return [label = std::move (label), paste = std::move (paste)] (CopyPasteManager& manager, const juce::ValueTree& state)
    {
        const auto pattern = CopyPasteManager::variantState (state, label);
        if (pattern.isValid())
            paste (manager, pattern);
    };
}

void addPaste (juce::PopupMenu& menu, juce::Component& component, const juce::String& text, PasteStep step)
{
    ostrel::menu::addAction (menu, text, 0, pasteAction (component, std::move (step)));
}

void addLeftOutLine (juce::PopupMenu& menu, int leftOut)
{
    if (leftOut > 0)
        menu.addItem (juce::PopupMenu::Item (juce::String (leftOut) + (leftOut == 1 ? " more stored pattern" : " more stored patterns")
                                             + " not listed")
                          .setEnabled (false));
}
} // namespace

//==============================================================================
int countRealItems (const juce::PopupMenu& menu)
{
    int count = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        count += it.getItem().isSeparator ? 0 : 1;
    return count;
}

juce::ValueTree clipboardStateFor (juce::Component& component)
{
    auto* manager = managerFor (component);
    if (manager == nullptr || ! manager->clipboardHoldsState())
        return {};
    return manager->clipboardState();
}

void addPatternItems (juce::PopupMenu& menu, const juce::ValueTree& clipboardState, const ItemBuilder& builder, int maxStored)
{
    if (! clipboardState.isValid())
        return;

    const auto current = CopyPasteManager::currentVariantLabel (clipboardState);
    bool separated = false;
    int stored = 0, leftOut = 0;

    for (const auto& label : CopyPasteManager::variantLabels (clipboardState))
    {
        const auto pattern = CopyPasteManager::variantState (clipboardState, label);
        if (! pattern.isValid())
            continue;

        if (label == current)
        {
            builder (menu, pattern, label);
            continue;
        }

        if (maxStored >= 0 && stored >= maxStored)
        {
            ++leftOut;
            continue;
        }

        juce::PopupMenu sub;
        builder (sub, pattern, label);
        if (countRealItems (sub) == 0)
            continue;

        if (! separated && countRealItems (menu) > 0)
            menu.addSeparator();
        separated = true;
        ++stored;
        ostrel::menu::addSubMenu (menu, "Pattern " + label, std::move (sub), 0);
    }

    addLeftOutLine (menu, leftOut);
}

std::function<void()> pasteAction (juce::Component& component, PasteStep step)
{
    return [weak = juce::Component::SafePointer<juce::Component> (&component), step = std::move (step)]
    {
        if (weak == nullptr)
            return;
        auto* manager = managerFor (*weak);
        if (manager == nullptr)
            return;
        const auto state = manager->clipboardState();
        if (state.isValid())
            step (*manager, state);
    };
}

juce::String automationLaneLabel (const juce::ValueTree& state, const juce::String& laneId)
{
    const auto number = laneId.substring (7);
    const auto lane = state.getChildWithName (StateTree::ids::automations)
                          .getChildWithName (StateTree::automationPrefix + laneId);
    const auto name = lane.getProperty ("name").toString();
    return "Lane " + number + (name.isNotEmpty() ? ": " + name : juce::String());
}

juce::String macroLabel (const juce::ValueTree& state, int macro)
{
    const auto label = StateTree::findParam (state, "MACRO:" + juce::String (macro)).getProperty ("label").toString();
    return "Macro " + juce::String (macro) + (label.isNotEmpty() ? ": " + label : juce::String());
}

//==============================================================================
juce::PopupMenu voiceMenu (OstrelEngine&, juce::Component& component, int targetVoice)
{
    juce::PopupMenu menu;
    addPatternItems (menu, clipboardStateFor (component), [&component, targetVoice] (juce::PopupMenu& m, const juce::ValueTree& pattern, const juce::String& label)
    {
        for (int v = 0; v < pasteVoiceCount; ++v)
            if (CopyPasteManager::voiceHasTrigs (pattern, v))
                addPaste (m, component, CopyPasteManager::voiceLabel (pattern, v),
                          fromPattern (label, [v, targetVoice] (CopyPasteManager& manager, const juce::ValueTree& p) { manager.pasteVoice (p, v, targetVoice); }));
    });
    return menu;
}

juce::PopupMenu rhythmLaneMenu (OstrelEngine&, juce::Component& component, int targetVoice, const juce::String& lane)
{
    juce::PopupMenu menu;
    addPatternItems (menu, clipboardStateFor (component), [&component, targetVoice, lane] (juce::PopupMenu& m, const juce::ValueTree& pattern, const juce::String& label)
    {
        const auto rhythm = pattern.getChildWithName (StateTree::ids::rhythm);
        if (! rhythm.isValid())
            return;
        for (int v = 0; v < pasteVoiceCount; ++v)
            if (hasContent (RhythmTree::deviationLane (rhythm, v, lane)))
                addPaste (m, component, CopyPasteManager::voiceLabel (pattern, v),
                          fromPattern (label, [v, targetVoice, lane] (CopyPasteManager& manager, const juce::ValueTree& p)
                                       { manager.pasteRhythmDeviationLane (p, v, targetVoice, lane); }));
    });
    return menu;
}

juce::PopupMenu melodicPatternMenu (OstrelEngine&, juce::Component& component)
{
    return melodicPatternMenuFrom (component, clipboardStateFor (component));
}

juce::PopupMenu melodicPatternMenuFrom (juce::Component& component, const juce::ValueTree& clipboard)
{
    juce::PopupMenu menu;
    addPatternItems (menu, clipboard, [&component] (juce::PopupMenu& m, const juce::ValueTree& pattern, const juce::String& label)
    {
        for (const int from : { 0, 1 })
        {
            if (! hasContent (ostrel::melodicPatternTree (pattern, from == 1)))
                continue;
            juce::PopupMenu sides;
            for (const int to : { 0, 1 })
                addPaste (sides, component, to == 0 ? "Onto Phrase A" : "Onto Phrase B",
                          fromPattern (label, [from, to] (CopyPasteManager& manager, const juce::ValueTree& p) { manager.pasteMelodicPhrase (p, from, to); }));
            ostrel::menu::addSubMenu (m, from == 0 ? "Phrase A" : "Phrase B", std::move (sides), 0);
        }
    });
    return menu;
}

juce::PopupMenu melodicLaneMenu (OstrelEngine& engine, juce::Component& component, const juce::String& targetLane)
{
    if (targetLane.startsWith ("automat"))
        return automationLaneMenu (engine, component, targetLane);

    juce::PopupMenu menu;
    addPatternItems (menu, clipboardStateFor (component), [&component, targetLane] (juce::PopupMenu& m, const juce::ValueTree& pattern, const juce::String& label)
    {
        for (int i = 0; i < ostrel::numMelodicPassLanes; ++i)
        {
            const juce::String id (ostrel::passLaneNames[(size_t) i]);
            if (hasContent (melodicDeviation (pattern, id)))
                addPaste (m, component, firstUpper (id),
                          fromPattern (label, [id, targetLane] (CopyPasteManager& manager, const juce::ValueTree& p)
                                       { manager.pasteMelodicDeviationLane (p, id, targetLane); }));
        }
    });
    return menu;
}

juce::PopupMenu chordMenu (OstrelEngine&, juce::Component& component)
{
    return chordMenuFrom (component, clipboardStateFor (component));
}

juce::PopupMenu chordMenuFrom (juce::Component& component, const juce::ValueTree& clipboard)
{
    juce::PopupMenu menu;
    addPatternItems (menu, clipboard, [&component] (juce::PopupMenu& m, const juce::ValueTree& pattern, const juce::String& label)
    {
        if (hasContent (pattern.getChildWithName (StateTree::ids::chord).getChildWithName (StateTree::ids::pattern)))
            addPaste (m, component, "Chord Pattern",
                      fromPattern (label, [] (CopyPasteManager& manager, const juce::ValueTree& p) { manager.pasteChord (p); }));
    });
    return menu;
}

juce::PopupMenu chordLaneMenu (OstrelEngine&, juce::Component& component, const juce::String& targetLane)
{
    juce::PopupMenu menu;
    addPatternItems (menu, clipboardStateFor (component), [&component, targetLane] (juce::PopupMenu& m, const juce::ValueTree& pattern, const juce::String& label)
    {
        for (const auto* lane : ostrel::chordLaneAspects)
        {
            const juce::String id (lane);
            if (hasContent (chordDeviation (pattern, id)))
                addPaste (m, component, firstUpper (id),
                          fromPattern (label, [id, targetLane] (CopyPasteManager& manager, const juce::ValueTree& p)
                                       { manager.pasteChordDeviationLane (p, id, targetLane); }));
        }
    });
    return menu;
}

juce::PopupMenu automationLaneMenu (OstrelEngine&, juce::Component& component, const juce::String& targetLane)
{
    juce::PopupMenu menu;
    addPatternItems (menu, clipboardStateFor (component), [&component, targetLane] (juce::PopupMenu& m, const juce::ValueTree& pattern, const juce::String& label)
    {
        for (int n = 1; n <= pasteAutomationLanes; ++n)
        {
            const auto id = automationIdOf (n);
            if (CopyPasteManager::automationLaneHasTarget (pattern, id))
                addPaste (m, component, automationLaneLabel (pattern, id),
                          fromPattern (label, [id, targetLane] (CopyPasteManager& manager, const juce::ValueTree& p)
                                       { manager.pasteAutomationLane (p, id, targetLane); }));
        }
    });
    return menu;
}

juce::PopupMenu macroMenu (OstrelEngine&, juce::Component& component, int targetMacro)
{
    juce::PopupMenu menu;
    addPatternItems (menu, clipboardStateFor (component), [&component, targetMacro] (juce::PopupMenu& m, const juce::ValueTree& pattern, const juce::String& label)
    {
        for (int n = 1; n <= pasteMacroCount; ++n)
            if (CopyPasteManager::hasMacro (pattern, n))
                addPaste (m, component, macroLabel (pattern, n),
                          fromPattern (label, [n, targetMacro] (CopyPasteManager& manager, const juce::ValueTree& p) { manager.pasteMacro (p, n, targetMacro); }));
    });
    return menu;
}

juce::PopupMenu variantMenu (OstrelEngine&, juce::Component& component, const juce::String& targetLabel)
{
    juce::PopupMenu menu;
    const auto state = clipboardStateFor (component);
    if (! state.isValid())
        return menu;

    for (const auto& label : CopyPasteManager::variantLabels (state))
    {
        addPaste (menu, component, "Pattern " + label,
                  [label, targetLabel] (CopyPasteManager& manager, const juce::ValueTree& s) { manager.pasteVariant (s, label, targetLabel); });
        if (countRealItems (menu) == 1)
            menu.addSeparator();
    }
    return menu;
}

//==============================================================================
void appendToPasteMenu (juce::PopupMenu& hostMenu, OstrelEngine& engine, juce::Component& component)
{
    const auto clipboard = clipboardStateFor (component);
    if (! clipboard.isValid())
        return;

    const auto live = engine.state;
    bool separated = false;
    const auto addSection = [&hostMenu, &separated] (const juce::String& title, juce::PopupMenu section)
    {
        if (countRealItems (section) == 0)
            return;
        if (! separated && countRealItems (hostMenu) > 0)
            hostMenu.addSeparator();
        separated = true;
        ostrel::menu::addSubMenu (hostMenu, title, std::move (section), 0);
    };

    // Patterns: each source label by the 128 slots. The current one stands apart; stored ones
    // beyond the bound are counted, not built.
    {
        juce::PopupMenu patterns;
        int stored = 0, leftOut = 0;
        const auto current = CopyPasteManager::currentVariantLabel (clipboard);
        for (const auto& label : CopyPasteManager::variantLabels (clipboard))
        {
            if (label != current && stored++ >= maxStoredPatternsPerSection)
            {
                ++leftOut;
                continue;
            }
            juce::PopupMenu source;
            for (int bank = 0; bank < ostrel::variantSlotCount / 16; ++bank)
            {
                juce::PopupMenu slots;
                for (int n = 0; n < 16; ++n)
                {
                    const auto target = ostrel::patternLabel (bank * 16 + n);
                    addPaste (slots, component, "Onto " + target,
                              [label, target] (CopyPasteManager& manager, const juce::ValueTree& s) { manager.pasteVariant (s, label, target); });
                }
                ostrel::menu::addSubMenu (source, "Bank " + juce::String::charToString ((juce::juce_wchar) ('A' + bank)), std::move (slots), 0);
            }
            ostrel::menu::addSubMenu (patterns, "Pattern " + label, std::move (source), 0);
            if (countRealItems (patterns) == 1)
                patterns.addSeparator();
        }
        addLeftOutLine (patterns, leftOut);
        addSection ("Pattern", std::move (patterns));
    }

    // Target labels are this instance's, read once for every source.
    juce::StringArray voiceTargets, laneTargets, macroTargets;
    for (int v = 0; v < pasteVoiceCount; ++v)
        voiceTargets.add ("Onto " + CopyPasteManager::voiceLabel (live, v));
    for (int n = 1; n <= pasteAutomationLanes; ++n)
        laneTargets.add ("Onto " + automationLaneLabel (live, automationIdOf (n)));
    for (int n = 1; n <= pasteMacroCount; ++n)
        macroTargets.add ("Onto " + macroLabel (live, n));

    const int bound = maxStoredPatternsPerSection;
    {
        juce::PopupMenu section;
        addPatternItems (section, clipboard, [&] (juce::PopupMenu& m, const juce::ValueTree& pattern, const juce::String& label)
        {
            for (int from = 0; from < pasteVoiceCount; ++from)
            {
                if (! CopyPasteManager::voiceHasTrigs (pattern, from))
                    continue;
                juce::PopupMenu targets;
                for (int to = 0; to < pasteVoiceCount; ++to)
                    addPaste (targets, component, voiceTargets[to],
                              fromPattern (label, [from, to] (CopyPasteManager& manager, const juce::ValueTree& p) { manager.pasteVoice (p, from, to); }));
                ostrel::menu::addSubMenu (m, CopyPasteManager::voiceLabel (pattern, from), std::move (targets), 0);
            }
        }, bound);
        addSection ("Rhythm Voice", std::move (section));
    }

    // The clipboard read once for every section: a large document is not scanned again.
    addSection ("Melodic Phrase", melodicPatternMenuFrom (component, clipboard));
    addSection ("Chord", chordMenuFrom (component, clipboard));

    {
        juce::PopupMenu section;
        addPatternItems (section, clipboard, [&] (juce::PopupMenu& m, const juce::ValueTree& pattern, const juce::String& label)
        {
            for (int from = 1; from <= pasteAutomationLanes; ++from)
            {
                const auto fromId = automationIdOf (from);
                if (! CopyPasteManager::automationLaneHasTarget (pattern, fromId))
                    continue;
                juce::PopupMenu targets;
                for (int to = 1; to <= pasteAutomationLanes; ++to)
                    addPaste (targets, component, laneTargets[to - 1],
                              fromPattern (label, [fromId, toId = automationIdOf (to)] (CopyPasteManager& manager, const juce::ValueTree& p)
                                           { manager.pasteAutomationLane (p, fromId, toId); }));
                ostrel::menu::addSubMenu (m, automationLaneLabel (pattern, fromId), std::move (targets), 0);
            }
        }, bound);
        addSection ("Automation Lane", std::move (section));
    }

    {
        juce::PopupMenu section;
        addPatternItems (section, clipboard, [&] (juce::PopupMenu& m, const juce::ValueTree& pattern, const juce::String& label)
        {
            for (int from = 0; from < ostrel::numMelodicPassLanes; ++from)
            {
                const juce::String fromId (ostrel::passLaneNames[(size_t) from]);
                if (! hasContent (melodicDeviation (pattern, fromId)))
                    continue;
                juce::PopupMenu targets;
                for (int to = 0; to < ostrel::numMelodicPassLanes; ++to)
                {
                    const juce::String toId (ostrel::passLaneNames[(size_t) to]);
                    addPaste (targets, component, "Onto " + firstUpper (toId),
                              fromPattern (label, [fromId, toId] (CopyPasteManager& manager, const juce::ValueTree& p)
                                           { manager.pasteMelodicDeviationLane (p, fromId, toId); }));
                }
                ostrel::menu::addSubMenu (m, firstUpper (fromId), std::move (targets), 0);
            }
        }, bound);
        addSection ("Melodic Deviation Lane", std::move (section));
    }

    {
        juce::PopupMenu section;
        addPatternItems (section, clipboard, [&] (juce::PopupMenu& m, const juce::ValueTree& pattern, const juce::String& label)
        {
            for (const auto* from : ostrel::chordLaneAspects)
            {
                const juce::String fromId (from);
                if (! hasContent (chordDeviation (pattern, fromId)))
                    continue;
                juce::PopupMenu targets;
                for (const auto* to : ostrel::chordLaneAspects)
                {
                    const juce::String toId (to);
                    addPaste (targets, component, "Onto " + firstUpper (toId),
                              fromPattern (label, [fromId, toId] (CopyPasteManager& manager, const juce::ValueTree& p)
                                           { manager.pasteChordDeviationLane (p, fromId, toId); }));
                }
                ostrel::menu::addSubMenu (m, firstUpper (fromId), std::move (targets), 0);
            }
        }, bound);
        addSection ("Chord Deviation Lane", std::move (section));
    }

    {
        juce::PopupMenu section;
        addPatternItems (section, clipboard, [&] (juce::PopupMenu& m, const juce::ValueTree& pattern, const juce::String& label)
        {
            for (int from = 1; from <= pasteMacroCount; ++from)
            {
                if (! CopyPasteManager::hasMacro (pattern, from))
                    continue;
                juce::PopupMenu targets;
                for (int to = 1; to <= pasteMacroCount; ++to)
                    addPaste (targets, component, macroTargets[to - 1],
                              fromPattern (label, [from, to] (CopyPasteManager& manager, const juce::ValueTree& p) { manager.pasteMacro (p, from, to); }));
                ostrel::menu::addSubMenu (m, macroLabel (pattern, from), std::move (targets), 0);
            }
        }, bound);
        addSection ("Macro", std::move (section));
    }
}
} // namespace Gui::PasteSpecial
