#pragma once

// What the bond GUI's tests share: an instance with a groups folder of its own, other members of
// its bond in this process, and the bond chip in a horizontal toolbar that counts its layouts.
//
// Threads: the test's own thread (JUCE's message thread).

#include "Gui/Bond/BondChip.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Service/Bond/BondTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace bondgui
{
inline constexpr std::uint64_t chordField = 0xFFFFull, melodicField = 0xFFFF0000ull, rhythmField = 0xFFFF00000000ull;

/** " · n", the member suffix, spelled out. */
inline juce::String membersSuffix (int count)
{
    return juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (count);
}

/** A toolbar that counts how often it lays its items out. */
class CountingToolbar : public juce::Toolbar
{
public:
    void resized() override
    {
        ++layouts;
        juce::Toolbar::resized();
    }

    int layouts = 0;
};

/** Makes the bond chip for its toolbar id, as the top toolbar's factory does. */
class ChipFactory : public juce::ToolbarItemFactory
{
public:
    explicit ChipFactory (OstrelEngine& engineToUse) : engine (engineToUse) {}

    void getAllToolbarItemIds (juce::Array<int>& ids) override { ids.add (Gui::BondChip::bondItemId); }
    void getDefaultItemSet (juce::Array<int>& ids) override { ids.add (Gui::BondChip::bondItemId); }
    juce::ToolbarItemComponent* createItem (int itemId) override
    {
        return itemId == Gui::BondChip::bondItemId ? new Gui::BondChip (itemId, engine) : nullptr;
    }

    OstrelEngine& engine;
};

/** An instance (a plug-in unless asked otherwise) with a groups folder of its own. */
struct BondInstance : ::testing::Test
{
    /** Starts a bond from this instance with the parts of the mask. */
    void startBond (const juce::String& name, std::uint64_t emit)
    {
        ASSERT_EQ (engine.brainSync().start (name, 1, "Host", {}, 0), Service::BrainSync::joined);
        engine.setBondEmit (emit);
    }

    /** Other members of this instance's bond, in this process. */
    void addMembers (int count, const juce::String& instanceName = "Other")
    {
        for (int i = 0; i < count; ++i)
        {
            others.push_back (std::make_unique<Service::BrainSync> (nullptr));
            ASSERT_EQ (others.back()->join (engine.brainSync().connection().groupId, 1, instanceName, 0), Service::BrainSync::joined);
        }
    }

    /** The page's name field, written as another process (or the host's track name) might. */
    void writeBondName (const juce::String& name)
    {
        engine.brainSync().connection().view().setGroupName (name);
    }

    juce::String holdsOf (const juce::Component& component) const
    {
        return component.getProperties()["ostrelHolds"].toString();
    }

    bondtest::ScopedGroupsFolder groups { "ostrel-bond-gui" };
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    std::vector<std::unique_ptr<Service::BrainSync>> others;
};

/** The chip inside a horizontal toolbar 32 high. */
struct ChipInToolbar
{
    explicit ChipInToolbar (OstrelEngine& engine) : factory (engine)
    {
        toolbar.setBounds (0, 0, 400, 32);
        toolbar.addItem (factory, Gui::BondChip::bondItemId);
        chip = dynamic_cast<Gui::BondChip*> (toolbar.getItemComponent (0));
    }

    ChipFactory factory;
    CountingToolbar toolbar;
    Gui::BondChip* chip = nullptr;
};
} // namespace bondgui
