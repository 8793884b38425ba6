#include "Platform/KeyboardFocus.h"

// Xlib's macros (None, Bool, Status...) stay out of every header: included last, here only.
#include <X11/Xlib.h>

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

TextFieldFocusKeeper::TextFieldFocusKeeper (juce::Component& ownerToWatch) : owner (ownerToWatch)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

TextFieldFocusKeeper::~TextFieldFocusKeeper()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void TextFieldFocusKeeper::globalFocusChanged (juce::Component* focused)
{
    auto* field = dynamic_cast<juce::TextEditor*> (focused);
    if (field == nullptr || field->isReadOnly() || ! field->isEnabled() || ! owner.isParentOf (field))
        return;
    if (auto* peer = field->getPeer())
        takeKeyboardFocus (*peer);
}
} // namespace ostrel::platform
