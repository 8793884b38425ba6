#pragma once

namespace editortest
{
/** Asks the X server where the keys go, and makes a window of its own take them, as another
    program's window would. Windows are X ids; 0 means none (or, as a parent, the root window).
    Message thread of the tests only. */
class XlibKeyboardProbe
{
public:
    XlibKeyboardProbe();
    ~XlibKeyboardProbe();

    bool connected() const noexcept { return display != nullptr; }
    /** Why the server cannot be driven as a person drives it: no display, or no test extension
        to type and click with. Null when it can. */
    const char* whyNotDriven() const;
    /** The window the X server sends the keys to. */
    unsigned long focus() const;
    /** Whether `window` is `ancestor` or lies inside it. */
    bool isInside (unsigned long window, unsigned long ancestor) const;
    /** Maps a window of `size` pixels square in `parent` and gives it the keys. */
    unsigned long holdKeysIn (unsigned long parent, int size);
    void destroy (unsigned long window);
    /** Moves the pointer to a point in `window`; the window's owner hears of it after every event
        the server sent it before. */
    void movePointer (unsigned long window, int x, int y);
    /** Presses and releases the keys of the text (letters, digits and spaces) on the X server's
        own keyboard, as a person types: each goes where the server sends the keys now. False
        when the server has no test extension. */
    bool typeOnKeyboard (const char* text);
    /** Presses and releases one key, named as X names its key symbols ("Right", "Escape"), on
        the X server's own keyboard. False when the server has no test extension or no such key. */
    bool pressOnKeyboard (const char* keyName);
    /** Moves the server's own pointer to a point of the screen and presses and releases a button
        there (1 the left, 3 the right), as a person clicks: the window under the pointer gets the
        click, whichever it is. False when the server has no test extension. */
    bool clickOnScreen (int x, int y, int button);

private:
    void* display = nullptr;
};
} // namespace editortest
