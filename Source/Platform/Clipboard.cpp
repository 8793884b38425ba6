#include "Platform/Clipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ostrel::platform
{
namespace
{
struct SystemClipboardText final : Clipboard
{
    juce::String getText() override { return juce::SystemClipboard::getTextFromClipboard(); }
    void setText (const juce::String& text) override { juce::SystemClipboard::copyTextToClipboard (text); }
};

Clipboard* clipboardReplacement = nullptr;
} // namespace

Clipboard& clipboard()
{
    static SystemClipboardText systemClipboard;
    return clipboardReplacement != nullptr ? *clipboardReplacement : systemClipboard;
}

void setClipboardForTesting (Clipboard* replacement)
{
    clipboardReplacement = replacement;
}
} // namespace ostrel::platform
