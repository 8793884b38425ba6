#include "XlibKeyboardProbe.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <dlfcn.h>

namespace editortest
{
namespace
{
::Display* asDisplay (void* display) { return static_cast<::Display*> (display); }

/** A function of the test extension's library, when this machine has it. */
template <typename Function>
Function testExtension (const char* name)
{
    static void* const library = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
}

using FakeKey = int (*) (::Display*, unsigned int keycode, int isPress, unsigned long delay);
using FakeButton = int (*) (::Display*, unsigned int button, int isPress, unsigned long delay);
using FakeMotion = int (*) (::Display*, int screen, int x, int y, unsigned long delay);

FakeKey fakeKeyEvent()
{
    static const auto function = testExtension<FakeKey> ("XTestFakeKeyEvent");
    return function;
}

bool hasTestExtension (::Display* d)
{
    int eventBase = 0, errorBase = 0, major = 0;
    return XQueryExtension (d, "XTEST", &major, &eventBase, &errorBase) != 0;
}
} // namespace

XlibKeyboardProbe::XlibKeyboardProbe() : display (XOpenDisplay (nullptr)) {}

XlibKeyboardProbe::~XlibKeyboardProbe()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

const char* XlibKeyboardProbe::whyNotDriven() const
{
    if (display == nullptr)
        return "no X display (the test command runs the tests under xvfb-run)";
    if (fakeKeyEvent() == nullptr || ! hasTestExtension (asDisplay (display)))
        return "the X server has no test extension to type with";
    return nullptr;
}

unsigned long XlibKeyboardProbe::focus() const
{
    ::Window window = 0;
    int revert = 0;
    XGetInputFocus (asDisplay (display), &window, &revert);
    return window;
}

bool XlibKeyboardProbe::isInside (unsigned long window, unsigned long ancestor) const
{
    while (window != None && window != PointerRoot)
    {
        if (window == ancestor)
            return true;
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (asDisplay (display), window, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree (children);
        window = parent == root ? 0 : parent;
    }
    return false;
}

unsigned long XlibKeyboardProbe::holdKeysIn (unsigned long parent, int size)
{
    auto* d = asDisplay (display);
    const auto screen = DefaultScreen (d);
    const ::Window window = XCreateSimpleWindow (d, parent != 0 ? parent : RootWindow (d, screen), 0, 0,
                                                 (unsigned) size, (unsigned) size, 0, BlackPixel (d, screen),
                                                 WhitePixel (d, screen));
    XMapWindow (d, window);
    XSync (d, False);
    XSetInputFocus (d, window, RevertToParent, CurrentTime);
    XSync (d, False);
    return window;
}

void XlibKeyboardProbe::destroy (unsigned long window)
{
    XDestroyWindow (asDisplay (display), window);
    XSync (asDisplay (display), False);
}

void XlibKeyboardProbe::movePointer (unsigned long window, int x, int y)
{
    XWarpPointer (asDisplay (display), None, window, 0, 0, 0, 0, x, y);
    XSync (asDisplay (display), False);
}

bool XlibKeyboardProbe::typeOnKeyboard (const char* text)
{
    auto* d = asDisplay (display);
    const auto fake = fakeKeyEvent();
    if (fake == nullptr || ! hasTestExtension (d))
        return false;

    const auto shift = XKeysymToKeycode (d, XK_Shift_L);
    for (const char* c = text; *c != 0; ++c)
    {
        const char name[2] = { *c, 0 };
        const auto sym = *c == ' ' ? (KeySym) XK_space : XStringToKeysym (name);
        const auto code = XKeysymToKeycode (d, sym);
        if (code == 0)
            return false;
        const bool upper = *c >= 'A' && *c <= 'Z';
        if (upper)
            fake (d, shift, True, 0);
        fake (d, code, True, 0);
        fake (d, code, False, 0);
        if (upper)
            fake (d, shift, False, 0);
    }
    XSync (d, False);
    return true;
}

bool XlibKeyboardProbe::pressOnKeyboard (const char* keyName)
{
    auto* d = asDisplay (display);
    const auto fake = fakeKeyEvent();
    if (fake == nullptr || ! hasTestExtension (d))
        return false;
    const auto sym = XStringToKeysym (keyName);
    const auto code = sym != NoSymbol ? XKeysymToKeycode (d, sym) : 0;
    if (code == 0)
        return false;
    fake (d, code, True, 0);
    fake (d, code, False, 0);
    XSync (d, False);
    return true;
}

bool XlibKeyboardProbe::clickOnScreen (int x, int y, int button)
{
    auto* d = asDisplay (display);
    static const auto motion = testExtension<FakeMotion> ("XTestFakeMotionEvent");
    static const auto press = testExtension<FakeButton> ("XTestFakeButtonEvent");
    if (motion == nullptr || press == nullptr || ! hasTestExtension (d))
        return false;
    motion (d, DefaultScreen (d), x, y, 0);
    press (d, (unsigned) button, True, 0);
    press (d, (unsigned) button, False, 0);
    XSync (d, False);
    return true;
}
} // namespace editortest
