#include "Gui/Panels/Melodic/PasteSpecial.h"

#include "Ostrel.h"
#include "Gui/EditorServices.h"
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
    auto* editor = Gui::EditorServices::of (component);
    return editor != nullptr ? editor->copyPasteManager() : nullptr;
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

void addPatternItems (juce::PopupMenu& menu, const juce::ValueTree& clipboardState, const ItemBuilder& builder)
{
    if (! clipboardState.isValid())
        return;

    const auto current = CopyPasteManager::currentVariantLabel (clipboardState);
    bool separated = false;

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

        juce::PopupMenu sub;
        builder (sub, pattern, label);
        if (countRealItems (sub) == 0)
            continue;

        if (! separated && countRealItems (menu) > 0)
            menu.addSeparator();
        separated = true;
        ostrel::menu::addSubMenu (menu, "Pattern " + label, std::move (sub), 0);
    }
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
namespace
{
/** A menu row whose submenu is built only when a menu window shows the row, and then into that
    window's own copy of the item. The main menu's Paste lists every source of a clipboard by every
    target, which for a clipboard holding all 128 patterns is about a quarter of a million rows,
    and JUCE copies a submenu's whole tree each time a window shows it; built this way, a window
    costs what it and its rows' submenus hold. The row draws as a plain submenu row. */
class LazyPasteRow final : public juce::PopupMenu::CustomComponent
{
public:
    using Builder = std::function<void (juce::PopupMenu&)>;

    explicit LazyPasteRow (Builder builderToUse) : juce::PopupMenu::CustomComponent (false), builder (std::move (builderToUse))
    {
        setInterceptsMouseClicks (false, false);
    }

    void build (juce::PopupMenu& menu) const
    {
        if (builder)
            builder (menu);
    }

    void getIdealSize (int& idealWidth, int& idealHeight) override
    {
        if (const auto* item = getItem())
            getLookAndFeel().getIdealPopupMenuItemSizeWithOptions (item->text, false, 0, idealWidth, idealHeight, {});
    }

    void paint (juce::Graphics& g) override
    {
        if (const auto* item = getItem())
            getLookAndFeel().drawPopupMenuItemWithOptions (g, getLocalBounds(), isItemHighlighted(), *item, {});
    }

    void resized() override
    {
        // The menu insets a custom row by its border; an ordinary row spans the whole item.
        if (auto* parent = getParentComponent(); parent != nullptr && getBounds() != parent->getLocalBounds())
            setBounds (parent->getLocalBounds());
    }

    void parentHierarchyChanged() override
    {
        const auto* item = getItem();
        if (item == nullptr || getParentComponent() == nullptr || item->subMenu == nullptr)
            return;

        // The row's columns are those its menu was prepared with.
        if (auto* mark = dynamic_cast<ostrel::menu::MenuMark*> (item->image.get()))
        {
            const auto flags = ostrel::menu::layoutFlagsForText (item->text);
            mark->marksColumn = flags.marksColumn;
            mark->iconsColumn = flags.iconsColumn;
            mark->subMenuColumn = flags.subMenuColumn;
            mark->prepared = true;
        }

        if (auto* sub = item->subMenu.get(); sub->getNumItems() == 0)
        {
            build (*sub);
            ostrel::menu::prepare (*sub);
        }
        resized();
    }

private:
    Builder builder;
};

void addLazySubMenu (juce::PopupMenu& menu, const juce::String& text, LazyPasteRow::Builder builder)
{
    juce::PopupMenu::Item item (text);
    item.itemID = 0;
    item.subMenu = std::make_unique<juce::PopupMenu>();
    item.customComponent = new LazyPasteRow (std::move (builder));
    item.image = std::make_unique<ostrel::menu::MenuMark> (ostrel::menu::MenuMark::plain, 0);
    menu.addItem (std::move (item));
}

/** What one source of a section offers onto its targets. */
using SourceRows = std::function<void (juce::PopupMenu&, juce::Component&, const juce::ValueTree& pattern, const juce::String& label)>;

/** A section in the shape of addPatternItems: the current pattern's sources flat, then each stored
    pattern that `offers` something as its "Pattern " + label row, whose sources are built when it
    is shown. The component is held weakly by every row built later. */
void addLazyPatternSection (juce::PopupMenu& menu, juce::Component& component, const juce::ValueTree& clipboard,
                            const std::function<bool (const juce::ValueTree&)>& offers, const SourceRows& sources)
{
    const auto current = CopyPasteManager::currentVariantLabel (clipboard);
    bool separated = false;
    for (const auto& label : CopyPasteManager::variantLabels (clipboard))
    {
        const auto pattern = CopyPasteManager::variantState (clipboard, label);
        if (! pattern.isValid() || ! offers (pattern))
            continue;

        if (label == current)
        {
            sources (menu, component, pattern, label);
            continue;
        }

        if (! separated && countRealItems (menu) > 0)
            menu.addSeparator();
        separated = true;
        addLazySubMenu (menu, "Pattern " + label,
                        [weak = juce::Component::SafePointer<juce::Component> (&component), pattern, label, sources] (juce::PopupMenu& m)
                        {
                            if (weak != nullptr)
                                sources (m, *weak, pattern, label);
                        });
    }
}

/** Each source the predicate passes as a row whose targets are built when it is shown. */
template <typename Source>
void addLazySources (juce::PopupMenu& menu, juce::Component& component, const std::vector<Source>& all,
                     const std::function<bool (const Source&)>& offered, const std::function<juce::String (const Source&)>& title,
                     const std::function<void (juce::PopupMenu&, juce::Component&, const Source&)>& targets)
{
    for (const auto& source : all)
        if (offered (source))
            addLazySubMenu (menu, title (source),
                            [weak = juce::Component::SafePointer<juce::Component> (&component), source, targets] (juce::PopupMenu& m)
                            {
                                if (weak != nullptr)
                                    targets (m, *weak, source);
                            });
}

std::vector<int> pasteRange (int first, int last)
{
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.push_back (n);
    return numbers;
}

std::vector<juce::String> pasteIds (const char* const* ids, size_t count)
{
    std::vector<juce::String> out;
    for (size_t i = 0; i < count; ++i)
        out.emplace_back (ids[i]);
    return out;
}

bool offersAny (const juce::ValueTree& pattern, const std::vector<int>& sources, bool (*has) (const juce::ValueTree&, int))
{
    for (const int source : sources)
        if (has (pattern, source))
            return true;
    return false;
}
} // namespace

juce::PopupMenu builtSubMenu (const juce::PopupMenu::Item& item)
{
    juce::PopupMenu menu;
    if (auto* lazy = dynamic_cast<const LazyPasteRow*> (item.customComponent.get()); lazy != nullptr && item.subMenu != nullptr && item.subMenu->getNumItems() == 0)
        lazy->build (menu);
    else if (item.subMenu != nullptr)
        menu = *item.subMenu;
    return menu;
}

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

    // Patterns: each source label by the 128 slots, a bank at a time. The current one stands apart.
    {
        juce::PopupMenu patterns;
        for (const auto& label : CopyPasteManager::variantLabels (clipboard))
        {
            addLazySubMenu (patterns, "Pattern " + label, [weak = juce::Component::SafePointer<juce::Component> (&component), label] (juce::PopupMenu& banks)
            {
                for (int bank = 0; bank < ostrel::variantSlotCount / 16 && weak != nullptr; ++bank)
                    addLazySubMenu (banks, "Bank " + juce::String::charToString ((juce::juce_wchar) ('A' + bank)), [weak, label, bank] (juce::PopupMenu& slots)
                    {
                        for (int n = 0; n < 16 && weak != nullptr; ++n)
                        {
                            const auto target = ostrel::patternLabel (bank * 16 + n);
                            addPaste (slots, *weak, "Onto " + target,
                                      [label, target] (CopyPasteManager& manager, const juce::ValueTree& s) { manager.pasteVariant (s, label, target); });
                        }
                    });
            });
            if (countRealItems (patterns) == 1)
                patterns.addSeparator();
        }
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

    const auto voices = pasteRange (0, pasteVoiceCount - 1);
    const auto automationLanes = pasteRange (1, pasteAutomationLanes);
    const auto macros = pasteRange (1, pasteMacroCount);
    const auto melodicLanes = pasteIds (ostrel::passLaneNames.data(), (size_t) ostrel::numMelodicPassLanes);
    const auto chordLanes = pasteIds (ostrel::chordLaneAspects.data(), ostrel::chordLaneAspects.size());

    const auto laneHasTarget = [] (const juce::ValueTree& p, int n) { return CopyPasteManager::automationLaneHasTarget (p, automationIdOf (n)); };
    const auto melodicLaneHasContent = [] (const juce::ValueTree& p, const juce::String& id) { return hasContent (melodicDeviation (p, id)); };
    const auto chordLaneHasContent = [] (const juce::ValueTree& p, const juce::String& id) { return hasContent (chordDeviation (p, id)); };

    {
        juce::PopupMenu section;
        addLazyPatternSection (section, component, clipboard,
            [&voices] (const juce::ValueTree& p) { return offersAny (p, voices, &CopyPasteManager::voiceHasTrigs); },
            [voices, voiceTargets] (juce::PopupMenu& m, juce::Component& c, const juce::ValueTree& pattern, const juce::String& label)
            {
                addLazySources<int> (m, c, voices, [pattern] (const int& v) { return CopyPasteManager::voiceHasTrigs (pattern, v); },
                    [pattern] (const int& v) { return CopyPasteManager::voiceLabel (pattern, v); },
                    [label, voiceTargets] (juce::PopupMenu& targets, juce::Component& cc, const int& from)
                    {
                        for (int to = 0; to < pasteVoiceCount; ++to)
                            addPaste (targets, cc, voiceTargets[to],
                                      fromPattern (label, [from, to] (CopyPasteManager& manager, const juce::ValueTree& p) { manager.pasteVoice (p, from, to); }));
                    });
            });
        addSection ("Rhythm Voice", std::move (section));
    }

    // The clipboard read once for every section: a large document is not scanned again.
    addSection ("Melodic Phrase", melodicPatternMenuFrom (component, clipboard));
    addSection ("Chord", chordMenuFrom (component, clipboard));

    {
        juce::PopupMenu section;
        addLazyPatternSection (section, component, clipboard,
            [&automationLanes, laneHasTarget] (const juce::ValueTree& p)
            {
                return std::any_of (automationLanes.begin(), automationLanes.end(), [&] (int n) { return laneHasTarget (p, n); });
            },
            [automationLanes, laneTargets, laneHasTarget] (juce::PopupMenu& m, juce::Component& c, const juce::ValueTree& pattern, const juce::String& label)
            {
                addLazySources<int> (m, c, automationLanes, [pattern, laneHasTarget] (const int& n) { return laneHasTarget (pattern, n); },
                    [pattern] (const int& n) { return automationLaneLabel (pattern, automationIdOf (n)); },
                    [label, laneTargets] (juce::PopupMenu& targets, juce::Component& cc, const int& from)
                    {
                        for (int to = 1; to <= pasteAutomationLanes; ++to)
                            addPaste (targets, cc, laneTargets[to - 1],
                                      fromPattern (label, [fromId = automationIdOf (from), toId = automationIdOf (to)] (CopyPasteManager& manager, const juce::ValueTree& p)
                                                   { manager.pasteAutomationLane (p, fromId, toId); }));
                    });
            });
        addSection ("Automation Lane", std::move (section));
    }

    // The melodic and chord deviation lanes: each source onto every lane of its kind.
    const auto laneSection = [&] (const juce::String& title, const std::vector<juce::String>& lanes,
                                  bool (*laneHas) (const juce::ValueTree&, const juce::String&),
                                  bool (CopyPasteManager::*paste) (const juce::ValueTree&, const juce::String&, const juce::String&))
    {
        juce::PopupMenu section;
        addLazyPatternSection (section, component, clipboard,
            [&lanes, laneHas] (const juce::ValueTree& p)
            {
                return std::any_of (lanes.begin(), lanes.end(), [&] (const juce::String& id) { return laneHas (p, id); });
            },
            [lanes, laneHas, paste] (juce::PopupMenu& m, juce::Component& c, const juce::ValueTree& pattern, const juce::String& label)
            {
                addLazySources<juce::String> (m, c, lanes, [pattern, laneHas] (const juce::String& id) { return laneHas (pattern, id); },
                    [] (const juce::String& id) { return firstUpper (id); },
                    [label, lanes, paste] (juce::PopupMenu& targets, juce::Component& cc, const juce::String& fromId)
                    {
                        for (const auto& toId : lanes)
                            addPaste (targets, cc, "Onto " + firstUpper (toId),
                                      fromPattern (label, [fromId, toId, paste] (CopyPasteManager& manager, const juce::ValueTree& p)
                                                   { (manager.*paste) (p, fromId, toId); }));
                    });
            });
        addSection (title, std::move (section));
    };
    laneSection ("Melodic Deviation Lane", melodicLanes, melodicLaneHasContent, &CopyPasteManager::pasteMelodicDeviationLane);
    laneSection ("Chord Deviation Lane", chordLanes, chordLaneHasContent, &CopyPasteManager::pasteChordDeviationLane);

    {
        juce::PopupMenu section;
        addLazyPatternSection (section, component, clipboard,
            [&macros] (const juce::ValueTree& p) { return offersAny (p, macros, &CopyPasteManager::hasMacro); },
            [macros, macroTargets] (juce::PopupMenu& m, juce::Component& c, const juce::ValueTree& pattern, const juce::String& label)
            {
                addLazySources<int> (m, c, macros, [pattern] (const int& n) { return CopyPasteManager::hasMacro (pattern, n); },
                    [pattern] (const int& n) { return macroLabel (pattern, n); },
                    [label, macroTargets] (juce::PopupMenu& targets, juce::Component& cc, const int& from)
                    {
                        for (int to = 1; to <= pasteMacroCount; ++to)
                            addPaste (targets, cc, macroTargets[to - 1],
                                      fromPattern (label, [from, to] (CopyPasteManager& manager, const juce::ValueTree& p) { manager.pasteMacro (p, from, to); }));
                    });
            });
        addSection ("Macro", std::move (section));
    }
}
} // namespace Gui::PasteSpecial
