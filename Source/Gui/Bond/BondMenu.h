#pragma once

// Everything a user does with a bond from the toolbar: start one, join one, choose the parts
// and channels this instance sends, direct the bond from here, name it and break it. The bond
// chip owns one and opens it on a click; the sync chip adds the same items to its own menu and
// hands its results to the same handler, so the ids are fixed across both.
//
// Threads: message thread only. Starting a bond waits 150 ms on the calling thread while it
// watches the bonds' heartbeats.

#include "Service/Bond/BrainSync.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OstrelEngine;

namespace Gui
{
/** In a bond: the engine has its bond sync and that sync holds a mapped control page. */
bool isInBond (const OstrelEngine& engine);

class BondMenu
{
public:
    /** Item ids of the menu. 500..547 are single channels; 1000 + i the join menu's bond i. */
    enum ItemId : int
    {
        startItem = 1,
        joinItem = 2,
        breakItem = 3,
        nameItem = 4,
        chordItem = 5,
        melodicItem = 6,
        rhythmItem = 7,
        noneItem = 8,
        directItem = 9,
        firstJoinedBondItem = 1000
    };

    /** How long a start watches the bonds' heartbeats before it names the new bond. */
    static constexpr int startObserveMs = 150;
    static constexpr int joinDialogWidth = 360, joinDialogHeight = 168;
    static constexpr int nameDialogWidth = 320, nameDialogHeight = 132;

    /** The owner is the component the menus and dialogs belong to (the chip); it outlives this. */
    BondMenu (OstrelEngine& engineToUse, juce::Component& ownerComponent);

    /** Run after every result the menu carried out. */
    std::function<void()> onChanged;

    OstrelEngine& engine;
    juce::Component& owner;

    /** Shows the menu at the owner, with the bond's name as its title in a bond. */
    void show();
    /** Adds the items for the engine's bond state. */
    void addItems (juce::PopupMenu& menu, bool withTitle);
    /** Carries out one result; false, doing nothing, for an id that is not the menu's. */
    bool handleResult (int id);

    /** Lists the bonds to join in a menu, or says there is none. */
    void joinBond();
    /** The join menu of the listed bonds: item 1000 + i for bond i, enabled when joinable. */
    static juce::PopupMenu buildJoinMenu (const std::vector<Service::BrainSync::GroupInfo>& groups);
    /** Joins at once when this instance holds no content of its own, else asks first. */
    void confirmThenJoin (const Service::BrainSync::GroupId& groupId, const juce::String& name);
    void joinNow (const Service::BrainSync::GroupId& groupId);
    /** Opens the name dialog over the editor, in a bond. */
    void editBondName();

    /** The name a new bond gets: the track's name when the host gave one, else the first of
        "Bond 1" .. "Bond 9999" that no listed bond has, else "Bond". */
    static juce::String newBondName (const juce::String& trackName, const juce::StringArray& listedNames);
    /** A name from outside (a host's track name, a typed name) as a bond name: without control
        characters, trimmed. */
    static juce::String printableName (const juce::String& text);

private:
    void addCastItem (juce::PopupMenu& menu, int part);
    /** The emit mask of the parts a new member sends: none for a free-running standalone
        instance, else the first part nobody sends. */
    std::uint64_t startingEmitMask (int kind) const;
    void storeMembership();
    /** After a start (starter) or a join with its status: on success the parts to send and the
        Director's flag; the membership is stored either way; a failure is told by a toast. */
    void settleMembership (int status, int kind, bool starter, const juce::String& failureTitle);
    void renameBond (const juce::String& name);

    JUCE_DECLARE_NON_COPYABLE (BondMenu)
};
} // namespace Gui
