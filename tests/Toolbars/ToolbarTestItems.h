#pragma once

// Toolbar items with fixed sizes, and a factory that builds them from a table, so that the
// shedding rules can be checked on bars whose numbers are worked out by hand.

#include "Gui/Toolbars/ToolbarShedding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

namespace toolbartest
{
/** A sheddable item of fixed preferred, minimum and maximum size. */
class FixedItem final : public juce::ToolbarItemComponent,
                        public ostrel::toolbar::Sheddable
{
public:
    FixedItem (int id, const juce::String& label, int preferredSize, int minimumSize, int maximumSize,
               bool withFloor = false)
        : juce::ToolbarItemComponent (id, label, false),
          preferred (preferredSize), minimum (minimumSize), maximum (maximumSize), floor (withFloor)
    {
    }

    bool shedItemSizes (int depth, bool vertical, int& p, int& mn, int& mx) override
    {
        p = preferred;
        mn = minimum;
        mx = maximum;

        if (floor)
            ostrel::toolbar::applyLabelFloor (*this, depth, vertical, p, mx, mn);

        return true;
    }

    bool getToolbarItemSizes (int depth, bool vertical, int& p, int& mn, int& mx) override
    {
        return ostrel::toolbar::sheddableItemSizes (*this, *this, depth, vertical, p, mn, mx);
    }

    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>&) override {}

    int preferred, minimum, maximum;
    bool floor;
};

/** Builds items by id from functions the test gives. */
class TableFactory final : public juce::ToolbarItemFactory
{
public:
    std::map<int, std::function<juce::ToolbarItemComponent*()>> makers;

    void getAllToolbarItemIds (juce::Array<int>& ids) override
    {
        for (const auto& entry : makers)
            ids.add (entry.first);
    }

    void getDefaultItemSet (juce::Array<int>& ids) override { getAllToolbarItemIds (ids); }

    juce::ToolbarItemComponent* createItem (int itemId) override
    {
        const auto found = makers.find (itemId);
        return found != makers.end() ? found->second() : nullptr;
    }
};

/** A bar of the given items at the given size, laid out once. */
struct Bar
{
    TableFactory factory;
    juce::Toolbar toolbar;

    void add (int id, std::function<juce::ToolbarItemComponent*()> make)
    {
        factory.makers[id] = std::move (make);
        toolbar.addItem (factory, id);
    }

    void addJuce (int id) { toolbar.addItem (factory, id); }

    void layout (int width, int height = 40) { toolbar.setBounds (0, 0, width, height); toolbar.resized(); }

    juce::ToolbarItemComponent* item (int index) { return toolbar.getItemComponent (index); }
};
} // namespace toolbartest
