#pragma once

#include "Style/Menus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The column of side panels: a vertical stack of named panels, each under a 22-pixel header
    with an LED, an optional icon, an arrow and the title, an optional accessory (a panel's
    search bar), a menu button and a close button. The stacking and boundary dragging are
    juce::ConcertinaPanel's; the dock adds the named entries, the headers, the height text and
    the callbacks to its owner. The dock owns neither the contents nor the accessories.

    Threads: message thread only. */
class PanelDock : public juce::Component
{
public:
    class Header;

    struct Entry
    {
        juce::String id;
        juce::String title;
        int mark = 0;
        juce::Component* content = nullptr;
        juce::Component* accessory = nullptr;
        std::function<void (bool)> onAccessoryPlaced;
        std::function<int (int headerWidth, int accessoryHeight)> accessoryExtraWidth;
        Header* header = nullptr;
        std::function<void()> onClose;
    };

    class Header : public juce::Component,
                   public juce::SettableTooltipClient
    {
    public:
        struct MenuButton : juce::Button
        {
            MenuButton() : juce::Button ("panels") {}
            void paintButton (juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
        };
        struct CloseButton : juce::Button
        {
            CloseButton() : juce::Button ("close") {}
            void paintButton (juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
        };

        Header (const juce::String& title, int mark);
        ~Header() override;

        void setExpanded (bool expanded);
        int titleWidth() const;
        void notifyAccessoryPlaced (bool placed);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;

        juce::Label titleLabel;
        MenuButton menuButton;
        CloseButton closeButton;
        juce::String title;
        int mark = 0;
        bool expanded = true;
        bool hovered = false;
        juce::WeakReference<juce::Component> accessory;
        std::function<void (bool)> onAccessoryPlaced;
        std::function<int (int, int)> accessoryExtraWidth;
        std::function<int (int remaining, int headerWidth)> sharedAccessoryWidth;
        std::function<void()> onClick;
        std::function<void()> onClose;
        std::function<void()> onDragged;
        std::function<void (juce::Rectangle<int>, ostrel::menu::Trigger)> onMenu;

        /** Where the title label's text area ends (the accessory, when placed, starts 4 further). */
        int getTitleAreaWidth() const noexcept { return titleArea; }

    private:
        int titleArea = 0;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Header)
    };

    PanelDock();
    ~PanelDock() override;

    void addPanel (const juce::String& id, const juce::String& title, int mark, juce::Component* content,
                   std::function<void()> onClose, juce::Component* accessory = nullptr,
                   std::function<void (bool)> onAccessoryPlaced = {},
                   std::function<int (int, int)> accessoryExtraWidth = {});
    void expandPanel (const juce::String& id, bool notify);
    void removePanel (const juce::String& id);

    juce::String heightsToString() const;
    void applyHeights (const juce::String& text);
    void addHeaderPrimaryItems (juce::PopupMenu& menu, const juce::Component* content);

    std::function<void()> onShownChanged;
    std::function<void()> onLayoutChanged;
    std::function<void (juce::Rectangle<int>, juce::Component*, ostrel::menu::Trigger)> onPanelMenu;

    void paint (juce::Graphics&) override;
    void resized() override;

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    const Entry* findEntry (const juce::String& id) const;

    juce::ConcertinaPanel concertina;

    static constexpr int headerHeight = 22;
    static constexpr int maximumSharedAccessoryWidth = 260;
    static constexpr int minimumAccessoryWidth = 90;
    /** Pieces of a height text beyond this many are ignored: the dock never holds more than a
        handful of panels, and a hostile settings file must not make a layout run for ever. */
    static constexpr int maximumHeightPieces = 64;

private:
    Entry* entryWithId (const juce::String& id);
    void attachHeader (Entry& entry);
    void refreshArrows();
    int totalContentHeight() const;

    std::vector<Entry> entries;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PanelDock)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelDock)
};
