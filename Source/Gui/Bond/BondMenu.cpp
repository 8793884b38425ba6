#include "Gui/Bond/BondMenu.h"

#include "Gui/Bond/ChannelMenus.h"
#include "Gui/Overlays/InScreenModal.h"
#include "Gui/Widgets/TextField.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "OstrelProcessor.h"
#include "Style/Menus.h"

namespace Gui
{
namespace
{
constexpr std::uint64_t partFields[] = { 0xFFFFull, 0xFFFF0000ull, 0xFFFF00000000ull };
constexpr int toastInfo = 0, toastFailure = 2;

/** Ends the in-window dialog that holds a component. */
void dismissDialogOf (juce::Component& content)
{
    if (auto* layer = InScreenModal::findFor (&content))
        layer->dismiss();
}

/** The frame both dialogs draw: a black panel with a title and a rule under it. */
void paintDialogFrame (juce::Graphics& g, juce::Component& dialog, const juce::String& title)
{
    const int w = dialog.getWidth();
    g.setColour (ostrel::palette::black);
    g.fillRect (dialog.getLocalBounds());
    g.setColour (ostrel::palette::white);
    g.setFont (14.0f);
    g.drawText (title, 12, 10, w - 24, 22, juce::Justification::centredLeft, true);
    if (w - 12 > 12)
    {
        g.setColour (ostrel::palette::darkGrey);
        g.fillRect (12, 38, w - 24, 1);
    }
}

/** Places the two buttons of a dialog's bottom row, from the right: the first, a gap of 8, the
    second, each 90 wide. */
void placeButtonRow (juce::Rectangle<int> row, juce::Button& right, juce::Button& left)
{
    right.setBounds (row.removeFromRight (90));
    row.removeFromRight (8);
    left.setBounds (row.removeFromRight (90));
}

/** Asks for a new name of the bond. */
class BondNameDialog : public juce::Component
{
public:
    BondNameDialog (const juce::String& currentName, std::function<void (const juce::String&)> onRenameToUse)
        : onRename (std::move (onRenameToUse))
    {
        field.setText (currentName, false);
        field.setSelectAllWhenFocused (true);
        field.onReturnKey = [this] { accept(); };
        renameButton.onClick = [this] { accept(); };
        cancelButton.onClick = [this] { dismissDialogOf (*this); };
        addAndMakeVisible (field);
        addAndMakeVisible (renameButton);
        addAndMakeVisible (cancelButton);
    }

    ~BondNameDialog() override = default;

    void visibilityChanged() override
    {
        if (isShowing())
            field.grabKeyboardFocus();
    }

    void paint (juce::Graphics& g) override { paintDialogFrame (g, *this, "Bond name"); }

    void resized() override
    {
        auto inner = getLocalBounds().reduced (12);
        inner.removeFromTop (34);
        inner.removeFromTop (8);
        field.setBounds (inner.removeFromTop (26));
        placeButtonRow (inner.removeFromBottom (28), renameButton, cancelButton);
    }

private:
    void accept()
    {
        // Only spaces, or nothing, closes the dialog without a change.
        const auto name = field.getText().trim();
        if (name.isNotEmpty() && onRename)
            onRename (name);
        dismissDialogOf (*this);
    }

    TextField field;
    juce::TextButton renameButton { "Rename" }, cancelButton { "Cancel" };
    std::function<void (const juce::String&)> onRename;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BondNameDialog)
};

/** Asks the user to confirm joining a bond that replaces this instance's pattern. */
class BondConfirmDialog : public juce::Component
{
public:
    BondConfirmDialog (const juce::String& titleText, const juce::String& messageText, const juce::String& confirmText,
                       std::function<void()> onConfirmToUse)
        : title (titleText), confirmButton (confirmText), onConfirm (std::move (onConfirmToUse))
    {
        message.setText (messageText, juce::dontSendNotification);
        message.setFont (13.0f);
        message.setColour (juce::Label::textColourId, ostrel::palette::white.withAlpha ((juce::uint8) 0xBF));
        message.setJustificationType (juce::Justification::topLeft);
        message.setMinimumHorizontalScale (1.0f); // wrapped over lines, never squeezed
        message.getProperties().set (ostrel::props::paragraph, true);
        confirmButton.onClick = [this]
        {
            // The action runs after the dialog is on its way out and never depends on it.
            auto action = onConfirm;
            dismissDialogOf (*this);
            if (action)
                action();
        };
        cancelButton.onClick = [this] { dismissDialogOf (*this); };
        addAndMakeVisible (message);
        addAndMakeVisible (confirmButton);
        addAndMakeVisible (cancelButton);
    }

    ~BondConfirmDialog() override = default;

    void paint (juce::Graphics& g) override { paintDialogFrame (g, *this, title); }

    void resized() override
    {
        auto inner = getLocalBounds().reduced (12);
        inner.removeFromTop (34);
        inner.removeFromTop (6);
        placeButtonRow (inner.removeFromBottom (28), confirmButton, cancelButton);
        message.setBounds (inner);
    }

private:
    juce::String title;
    juce::Label message;
    juce::TextButton confirmButton, cancelButton { "Cancel" };
    std::function<void()> onConfirm;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BondConfirmDialog)
};

int kindOf (const OstrelEngine& engine)
{
    return OstrelEngine::transportSourceKind ((int) engine.processor.wrapperType);
}
} // namespace

BondMenu::BondMenu (OstrelEngine& engineToUse, juce::Component& ownerComponent)
    : engine (engineToUse), owner (ownerComponent)
{
}

bool isInBond (const OstrelEngine& engine)
{
    return engine.brainSyncService != nullptr && engine.brainSyncService->isConnected();
}

juce::String BondMenu::printableName (const juce::String& text)
{
    juce::String kept;
    kept.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto c : text)
        if (c >= 0x20 && ! (c >= 0x7F && c <= 0x9F))
            kept << juce::String::charToString (c);
    return kept.trim();
}

juce::String BondMenu::newBondName (const juce::String& trackName, const juce::StringArray& listedNames)
{
    if (const auto name = printableName (trackName); name.isNotEmpty())
        return name;

    for (int n = 1; n <= 9999; ++n)
        if (const auto candidate = "Bond " + juce::String (n); ! listedNames.contains (candidate))
            return candidate;
    return "Bond";
}

void BondMenu::show()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&owner.getLookAndFeel());
    addItems (menu, true);

    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&owner), ostrel::menu::Trigger::click,
                        [safeOwner = juce::Component::SafePointer<juce::Component> (&owner), this] (int result)
                        {
                            if (safeOwner != nullptr)
                                handleResult (result);
                        });
}

void BondMenu::addItems (juce::PopupMenu& menu, bool withTitle)
{
    using namespace ostrel::menu;

    if (! isInBond (engine))
    {
        menu.addSectionHeader ("Bond");
        addItem (menu, startItem, "Start bond", markIds::bond);
        addItem (menu, joinItem, "Join bond", markIds::bond);
        return;
    }

    if (withTitle)
        menu.addSectionHeader (engine.brainSyncService->connection().view().groupName());

    addItem (menu, nameItem, "Bond name", markIds::bond);
    menu.addSeparator();

    if (! engine.transportFollowsBond())
    {
        juce::PopupMenu cast;
        for (int part = 0; part < 3; ++part)
            addCastItem (cast, part);
        addSubMenu (menu, "Cast as", cast, markIds::bond, true);
        menu.addSeparator();
        addRadioItem (menu, noneItem, "None", true, engine.bondRole() == 0, {}, markIds::none);
    }

    if (! engine.leadsBond())
    {
        const auto lead = engine.findBondLead();
        if (lead.standaloneLead)
            addNote (menu, "Direct from here - " + (lead.instanceName.isNotEmpty() ? lead.instanceName : juce::String ("Ostrel App"))
                               + " directs this bond");
        else
            addItem (menu, directItem, "Direct from here", markIds::director);
    }

    menu.addSeparator();
    addItem (menu, breakItem, "Break bond", markIds::breakBond);
}

void BondMenu::addCastItem (juce::PopupMenu& menu, int part)
{
    static constexpr const char* texts[] = { "Chord", "Melodic", "Rhythm" };
    ostrel::menu::addRadioItem (menu, chordItem + part, texts[part], true, (engine.bondRole() & (1 << part)) != 0, {},
                                ostrel::menu::markIds::none);

    juce::PopupMenu channels;
    if (addBondChannelItems (engine, channels, part))
        ostrel::menu::addSubMenu (menu, juce::String (texts[part]) + " channels", channels, ostrel::menu::markIds::none, true);
}

std::uint64_t BondMenu::startingEmitMask (int kind) const
{
    if (kind == 2)
        return 0;
    const int parts = engine.firstFreeBondPart();
    std::uint64_t mask = 0;
    for (int part = 0; part < 3; ++part)
        if ((parts & (1 << part)) != 0)
            mask |= partFields[part];
    return mask;
}

void BondMenu::storeMembership()
{
    auto local = engine.unifiedLocalTree();
    engine.storeBondMembership (local);
    engine.refreshBondOutput_();
}

void BondMenu::settleMembership (int status, int kind, bool starter, const juce::String& failureTitle)
{
    // The starter of a bond directs it with the first claim; a joiner claims nothing.
    if (status == Service::BrainSync::joined)
    {
        engine.setBondEmit (startingEmitMask (kind));
        engine.setBondPrimary (starter, starter ? 1 : 0);
        engine.publishTrackName_();
    }
    storeMembership();
    if (status != Service::BrainSync::joined)
        engine.postToast (toastFailure, failureTitle, {});
}

bool BondMenu::handleResult (int id)
{
    const bool channelItem = id >= firstBondChannelItemId && id <= lastBondChannelItemId;
    if (! channelItem && (id < startItem || id > directItem))
        return false;

    switch (id)
    {
        case startItem:
        {
            juce::StringArray listed;
            for (const auto& group : Service::BrainSync::listGroups (startObserveMs))
                listed.add (group.name);

            const auto trackName = engine.trackName.load();
            const auto name = newBondName (trackName != nullptr ? *trackName : juce::String(), listed);
            auto& sync = engine.brainSync();
            const int kind = kindOf (engine);

            const auto status = sync.start (name, kind, engine.instanceName(), Service::tokenFromUuid (juce::Uuid()), 0);
            settleMembership (status, kind, true, "Could not start the bond");
            break;
        }
        case joinItem:
            joinBond();
            break;
        case breakItem:
            if (engine.brainSyncService != nullptr)
                engine.brainSyncService->disconnect();
            storeMembership();
            break;
        case nameItem:
            editBondName();
            break;
        case chordItem:
        case melodicItem:
        case rhythmItem:
        {
            const auto field = partFields[id - chordItem];
            const auto mask = engine.bondEmitMask();
            engine.setBondEmit ((mask & field) != 0 ? mask & ~field : mask | field);
            break;
        }
        case noneItem:
            engine.setBondEmit (0);
            break;
        case directItem:
            engine.claimBondPrimary();
            break;
        default:
            engine.setBondEmit (engine.bondEmitMask() ^ (std::uint64_t (1) << (id - firstBondChannelItemId)));
            break;
    }

    if (onChanged)
        onChanged();
    return true;
}

void BondMenu::joinBond()
{
    const auto groups = Service::BrainSync::listGroups (0);
    if (groups.empty())
    {
        engine.postToast (toastInfo, "No bond to join", {});
        return;
    }

    auto menu = buildJoinMenu (groups);
    menu.setLookAndFeel (&owner.getLookAndFeel());

    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&owner), ostrel::menu::Trigger::click,
                        [safeOwner = juce::Component::SafePointer<juce::Component> (&owner), this, groups] (int result)
                        {
                            const auto index = (std::size_t) (result - firstJoinedBondItem);
                            if (safeOwner == nullptr || result < firstJoinedBondItem || index >= groups.size())
                                return;
                            confirmThenJoin (groups[index].groupId, groups[index].name);
                        });
}

juce::PopupMenu BondMenu::buildJoinMenu (const std::vector<Service::BrainSync::GroupInfo>& groups)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Join bond");

    for (std::size_t i = 0; i < groups.size(); ++i)
    {
        const auto& group = groups[i];
        auto text = (group.name.isNotEmpty() ? group.name : juce::String ("Bond")) + "  " + juce::String (group.memberCount)
                    + (group.memberCount == 1 ? " member" : " members");
        if (! group.memberNames.isEmpty())
            text << "  " << group.memberNames.joinIntoString (", ");
        menu.addItem (firstJoinedBondItem + (int) i, text, group.joinable, false);
    }
    return menu;
}

void BondMenu::confirmThenJoin (const Service::BrainSync::GroupId& groupId, const juce::String& name)
{
    // Joining takes the bond's pattern; an instance whose content is still what its first open
    // made, or that holds nothing of its own, loses nothing and joins at once.
    if (engine.savedContentSignatureSet && (std::uint64_t) engine.contentSignature() == engine.savedContentSignature)
    {
        joinNow (groupId);
        return;
    }

    const auto& state = engine.state;
    const auto pattern = state.getChildWithName ("melodic").getChildWithName ("pattern");
    const bool ownContent = state.getChildWithName ("rhythm").isValid() || state.getChildWithName ("chord").isValid()
                            || (state.getChildWithName ("melodic").isValid() && (int) pattern.getProperty ("init", 0) != 1);

    auto* editor = Gui::EditorServices::of (owner);
    if (! ownContent || editor == nullptr)
    {
        joinNow (groupId);
        return;
    }

    const auto message = (name.isNotEmpty() ? "Joining " + name + ". " : juce::String())
                         + "This Ostrel takes the bond's pattern, replacing the one loaded here.";
    InScreenModal::show (editor->editorComponent(),
                         new BondConfirmDialog ("Join bond", message, "Join",
                                                [safeOwner = juce::Component::SafePointer<juce::Component> (&owner), this, groupId]
                                                {
                                                    if (safeOwner != nullptr)
                                                        joinNow (groupId);
                                                }),
                         joinDialogWidth, joinDialogHeight);
}

void BondMenu::joinNow (const Service::BrainSync::GroupId& groupId)
{
    auto& sync = engine.brainSync();
    const int kind = kindOf (engine);

    const auto status = sync.join (groupId, kind, engine.instanceName(), 0);
    settleMembership (status, kind, false, "Could not join the bond");

    if (onChanged)
        onChanged();
}

void BondMenu::editBondName()
{
    auto* editor = Gui::EditorServices::of (owner);
    if (editor == nullptr || ! isInBond (engine))
        return;

    InScreenModal::show (editor->editorComponent(),
                         new BondNameDialog (engine.brainSyncService->connection().view().groupName(),
                                             [safeOwner = juce::Component::SafePointer<juce::Component> (&owner), this] (const juce::String& name)
                                             {
                                                 if (safeOwner != nullptr)
                                                     renameBond (name);
                                             }),
                         nameDialogWidth, nameDialogHeight);
}

void BondMenu::renameBond (const juce::String& name)
{
    const auto printable = printableName (name);
    if (printable.isEmpty() || ! isInBond (engine))
        return;

    engine.brainSyncService->rename (printable);

    if (onChanged)
        onChanged();
}
} // namespace Gui
