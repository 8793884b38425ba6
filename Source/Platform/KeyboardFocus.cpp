#include "Platform/KeyboardFocus.h"

// Xlib's macros (None, Bool, Status...) stay out of every header: included last, here only.
#include <X11/Xlib.h>
#undef KeyPress // X's event type, which this file never reads, would hide juce::KeyPress

#include "Platform/XlibLibrary.h"

namespace ostrel::platform
{
namespace
{
::Window parentOf (const Xlib* x, ::Display* display, ::Window window)
{
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (x->XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        x->XFree (children);
    return parent == root ? 0 : parent;
}

/** The window itself, or the input-only child JUCE routes the keys through once a foreign
    window is embedded: both hand the keys to JUCE. */
bool keysReachJuce (const Xlib* x, ::Display* display, ::Window focus, ::Window own)
{
    if (focus == own)
        return true;
    if (focus == None || focus == PointerRoot)
        return false;
    if (parentOf (x, display, focus) != own)
        return false;
    XWindowAttributes attributes {};
    return x->XGetWindowAttributes (display, focus, &attributes) != 0 && attributes.c_class == InputOnly;
}
} // namespace

bool takeKeyboardFocus (juce::ComponentPeer& peer)
{
    const auto own = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    if (own == 0 || ! peer.getComponent().isShowing())
        return false;

    const auto* x = xlib();
    if (x == nullptr)
        return false;

    // A connection of our own: the focus is the server's, whichever client asks.
    ::Display* display = x->XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    ::Window focus = 0;
    int revert = 0;
    x->XGetInputFocus (display, &focus, &revert);
    bool asked = false;
    if (! keysReachJuce (x, display, focus, own))
    {
        XWindowAttributes attributes {};
        if (x->XGetWindowAttributes (display, own, &attributes) != 0 && attributes.map_state == IsViewable)
        {
            x->XSetInputFocus (display, own, RevertToParent, CurrentTime);
            x->XSync (display, False);
            asked = true;
        }
    }
    x->XCloseDisplay (display);
    return asked;
}

KeyboardFocusKeeper::KeyboardFocusKeeper (juce::Component& ownerToWatch) : owner (ownerToWatch)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    owner.addMouseListener (this, true);
}

KeyboardFocusKeeper::~KeyboardFocusKeeper()
{
    owner.removeMouseListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    stopWatchingForHandBack();
    letTheTopTakeTheFocus();
}

void KeyboardFocusKeeper::keepFocusOf (juce::Component& component)
{
    kept.addIfNotAlreadyThere (&component);
}

bool KeyboardFocusKeeper::isWritableFieldInside (juce::Component* component) const
{
    auto* field = dynamic_cast<juce::TextEditor*> (component);
    return field != nullptr && ! field->isReadOnly() && field->isEnabled() && owner.isParentOf (field);
}

bool KeyboardFocusKeeper::isKeptInside (juce::Component* component) const
{
    if (isWritableFieldInside (component))
        return true;
    return component != nullptr && kept.contains (component) && component->isEnabled()
           && component->getWantsKeyboardFocus() && owner.isParentOf (component);
}

void KeyboardFocusKeeper::letTheTopTakeTheFocus()
{
    if (heldTop != nullptr)
        heldTop->setWantsKeyboardFocus (topWantedFocus);
    heldTop = nullptr;
}

void KeyboardFocusKeeper::watchForHandBack (juce::Component& taker)
{
    stopWatchingForHandBack();
    awaitingHandBack = &taker;
    taker.addKeyListener (this);
    // The focus-in will hand the focus to the control that had it, else to the window's top-level
    // component: the keys that come with the focus-in reach that one before the focus can be
    // taken back.
    auto* peer = taker.getPeer();
    if (auto* previous = peer != nullptr ? peer->getLastFocusedSubcomponent() : nullptr; previous != nullptr && previous != &taker)
    {
        handBackTarget = previous;
        previous->addKeyListener (this);
    }
}

void KeyboardFocusKeeper::stopWatchingForHandBack()
{
    if (auto* taker = awaitingHandBack.getComponent())
        taker->removeKeyListener (this);
    if (auto* target = handBackTarget.getComponent())
        target->removeKeyListener (this);
    awaitingHandBack = nullptr;
    handBackTarget = nullptr;
}

void KeyboardFocusKeeper::focusMovedWithin()
{
    // JUCE calls the owner when the focus comes into it or leaves it as a whole. Coming in straight
    // to a field, the window has usually just taken the keys back from another window, and the
    // focus-in still to come will hand the focus to the control that had it when they left.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (! isKeptInside (focused))
    {
        stopWatchingForHandBack();
        return letTheTopTakeTheFocus();
    }
    watchForHandBack (*focused);
    if (! isWritableFieldInside (focused))
        return letTheTopTakeTheFocus();

    auto* top = owner.getTopLevelComponent();
    if (heldTop == top)
        return;
    letTheTopTakeTheFocus();
    heldTop = top;
    topWantedFocus = top->getWantsKeyboardFocus();
    top->setWantsKeyboardFocus (false);
}

void KeyboardFocusKeeper::mouseDown (const juce::MouseEvent& event)
{
    // A click has already placed the focus: a move it made is the user's.
    if (auto* watched = awaitingHandBack.getComponent())
        if (event.originalComponent != watched && ! watched->isParentOf (event.originalComponent))
            stopWatchingForHandBack();

    // A click has already placed the focus. One that went up to the top-level component, which
    // would have taken it, leaves it in the field while the top is held: hand it over now.
    auto* field = juce::Component::getCurrentlyFocusedComponent();
    auto* top = heldTop.getComponent();
    auto* clicked = event.originalComponent;
    if (top == nullptr || ! isWritableFieldInside (field) || clicked == nullptr || clicked == field
        || field->isParentOf (clicked) || ! clicked->getMouseClickGrabsKeyboardFocus())
        return;
    for (auto* c = clicked; c != top; c = c->getParentComponent())
        if (c == nullptr || c->isParentOf (field))
            return; // a component that holds the field keeps the focus there, as JUCE does
    letTheTopTakeTheFocus();
    top->grabKeyboardFocus();
}

juce::TextEditor* KeyboardFocusKeeper::firstWritableFieldIn (juce::Component& within) const
{
    for (auto* child : within.getChildren())
    {
        if (! child->isShowing())
            continue;
        if (isWritableFieldInside (child))
            return static_cast<juce::TextEditor*> (child);
        if (auto* field = firstWritableFieldIn (*child))
            return field;
    }
    return nullptr;
}

bool KeyboardFocusKeeper::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Heard before the taker and before Tab moves the focus: whatever the key does is the user's.
    // So too a key the taker leaves, heard on its way up.
    auto* taker = awaitingHandBack.getComponent();
    if (taker == nullptr || taker->hasKeyboardFocus (true))
    {
        stopWatchingForHandBack();
        return false;
    }

    // The focus-in handed the focus to the control that had it before, and the key came with it:
    // the focus goes back to the taker, and the key with it, once.
    auto* peer = taker->getPeer();
    stopWatchingForHandBack();
    if (peer == nullptr || ! isKeptInside (taker) || ! taker->isShowing())
        return false;
    taker->grabKeyboardFocus();
    if (! taker->hasKeyboardFocus (false))
        return false;
    peer->handleKeyPress (key);
    return true;
}

void KeyboardFocusKeeper::globalFocusChanged (juce::Component* focused)
{
    // The late focus-in moves the focus from the field to the control its window recorded when it
    // lost the keys (or to its top-level component), with no user action between: the field takes
    // it back, once.
    if (auto* taker = awaitingHandBack.getComponent(); taker != nullptr && focused != taker)
    {
        auto* peer = taker->getPeer();
        const bool toTheOneBefore = focused != nullptr && peer != nullptr
                                    && (focused == handBackTarget.getComponent()
                                        || (owner.isParentOf (focused) && focused == peer->getLastFocusedSubcomponent()));
        const bool handedBack = toTheOneBefore && isKeptInside (taker) && taker->isShowing();
        stopWatchingForHandBack();
        if (handedBack)
            return taker->grabKeyboardFocus();
    }

    // A window that hears late that it holds the keys hands the focus back to the component that
    // held it when the window last lost them: often the control whose menu opened a dialog, which
    // the dialog now blocks. The keys belong to the dialog: its field, or the dialog itself.
    if (focused != nullptr && owner.isParentOf (focused) && focused->isCurrentlyBlockedByAnotherModalComponent())
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        if (modal == nullptr || ! owner.isParentOf (modal))
            return;
        if (auto* field = firstWritableFieldIn (*modal))
            field->grabKeyboardFocus();
        else
            modal->grabKeyboardFocus();
        return;
    }
    if (! isKeptInside (focused))
        return;
    if (auto* peer = focused->getPeer())
        takeKeyboardFocus (*peer);
}
} // namespace ostrel::platform
