#include "Gui/Overlays/TutorialOverlay.h"

#include "Gui/Bond/BondChip.h"
#include "Platform/KeyboardFocus.h"
#include "Platform/Launcher.h"
#include "Style/Icons.h"
#include "Style/LookAndFeel.h"
#include "Style/Menus.h"

#include <algorithm>
#include <cmath>

namespace Gui
{
void appendTutorialStep (std::vector<TutorialStep>& steps, juce::Component* component, const juce::String& title,
                         const juce::String& body)
{
    if (component == nullptr)
        return;
    TutorialStep step;
    step.target = component;
    step.title = title;
    step.body = body;
    steps.push_back (std::move (step));
}

namespace
{
constexpr juce::uint32 tourAmber = 0xFFFFB000, tourGrey = 0xFF9A9A9A, tourCardFill = 0xFF222222;

/** The width of the text laid out on one line, unbounded. */
float tourTextWidth (const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;
    juce::AttributedString attributed;
    attributed.append (text, font);
    attributed.setWordWrap (juce::AttributedString::none);
    juce::TextLayout layout;
    layout.createLayout (attributed, 1.0e6f);
    float widest = 0.0f;
    for (int i = 0; i < layout.getNumLines(); ++i)
        widest = std::max (widest, layout.getLine (i).getLineBoundsX().getLength());
    return widest;
}

juce::TextLayout tourWrappedLayout (const juce::String& text, const juce::Font& font, juce::Colour colour, float width)
{
    juce::AttributedString attributed;
    attributed.append (text, font, colour);
    attributed.setLineSpacing (0.0f);
    juce::TextLayout layout;
    layout.createLayout (attributed, width);
    return layout;
}

/** Each channel c moved towards white: 255 - (255 - c) / factor, truncated. */
juce::Colour tourBrighter (juce::Colour colour, double factor)
{
    const auto lift = [factor] (juce::uint8 c) { return (juce::uint8) (255 - (int) ((255 - c) / factor)); };
    return juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()), colour.getAlpha());
}

int tourTagWidth (const juce::String& tag)
{
    return std::max (24, (int) std::ceil (tourTextWidth (monoFont (10.0f), tag)));
}

bool tourComponentUsable (juce::Component* component)
{
    return component != nullptr && component->isShowing();
}
} // namespace

//==============================================================================
void TutorialOverlay::ChipButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    auto colour = juce::Colour (tourAmber);
    if (down)
        colour = juce::Colour ((juce::uint8) (colour.getRed() * 0.8695652), (juce::uint8) (colour.getGreen() * 0.8695652),
                               (juce::uint8) (colour.getBlue() * 0.8695652), (juce::uint8) 0xD9);
    else if (! highlighted)
        colour = colour.withAlpha ((juce::uint8) 0xD9);
    g.setColour (colour);
    g.fillRoundedRectangle (0.5f, 2.0f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 4.0f), 5.0f);

    float room = std::max (w - 18.0f, 0.0f), textX = 8.0f;
    if (icon != nullptr)
    {
        const float s = std::min (room, 14.0f);
        icon->drawWithin (g, { 8.0f - (14.0f - s) / 2.0f, (h - 14.0f) / 2.0f, 14.0f, 14.0f },
                          juce::RectanglePlacement::centred, 1.0f);
        textX = 8.0f + s;
        room -= s;
    }
    const float pad = std::min (room, 5.0f);
    g.setColour (juce::Colour (0xFF000000));
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (getButtonText(), juce::Rectangle<float> (textX + pad, 0.0f, room - pad, h), juce::Justification::centredLeft,
                false);
}

int TutorialOverlay::ChipButton::preferredWidth() const
{
    return (int) std::ceil (tourTextWidth (juce::Font (13.0f, juce::Font::bold), getButtonText())) + 37;
}

//==============================================================================
TutorialOverlay::TutorialOverlay()
{
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setVisible (false);

    for (auto* button : { &backButton, &pauseButton, &nextButton, &closeButton })
    {
        button->setEdgeIndent (4);
        button->setColour (juce::DrawableButton::backgroundColourId, juce::Colour (0x00000000));
        button->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colour (0x00000000));
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (button);
    }
    exploreChip.setWantsKeyboardFocus (false);
    addAndMakeVisible (exploreChip);
    backButton.setTitle ("Back");
    closeButton.setTitle ("Close");

    backButton.onClick = [this] { previous(); };
    pauseButton.onClick = [this] { togglePaused(); };
    nextButton.onClick = [this] { next(); };
    closeButton.onClick = [this] { finish(); };
    exploreChip.onClick = [this] { toggleExplore(); };

    openAddress = [] (const juce::String& address) { return ostrel::platform::openAddress (address); };
    refreshButtons();
}

TutorialOverlay::~TutorialOverlay()
{
    stopTimer();
}

juce::Component* TutorialOverlay::componentOf (const TutorialStep& step) const
{
    if (auto* component = step.target.get())
        return component;
    return step.findTarget ? step.findTarget() : nullptr;
}

const TutorialStep* TutorialOverlay::shownStep() const
{
    if (stepIndex < 0 || stepIndex >= (int) steps.size())
        return nullptr;
    const auto& chapter = steps[(size_t) stepIndex];
    if (! inSubSteps)
        return &chapter;
    if (subStepIndex < 0 || subStepIndex >= (int) chapter.subSteps.size())
        return nullptr;
    return &chapter.subSteps[(size_t) subStepIndex];
}

bool TutorialOverlay::isSubStepAvailable (int index) const
{
    if (stepIndex < 0 || stepIndex >= (int) steps.size())
        return false;
    const auto& subs = steps[(size_t) stepIndex].subSteps;
    if (index < 0 || index >= (int) subs.size())
        return false;
    const auto& sub = subs[(size_t) index];
    auto* component = componentOf (sub);
    if (! tourComponentUsable (component))
        return false;
    if (sub.area)
    {
        const auto area = sub.area();
        return area.getWidth() > 0 && area.getHeight() > 0;
    }
    return component->getWidth() > 0 && component->getHeight() > 0;
}

int TutorialOverlay::readingTimeMs (const juce::String& body)
{
    juce::StringArray tokens;
    tokens.addTokens (body, " \n\r\t", "\"");
    tokens.removeEmptyStrings();
    const int n = tokens.size();
    return n < 7 ? 5000 : std::min (n * 320, 13000) + 3000;
}

void TutorialOverlay::start (std::vector<TutorialStep> newSteps, Anchor anchor, bool startPaused)
{
    // A tour on screen ends first: its owed leave hook takes back its demonstration and its end
    // puts the view back, rather than both being dropped with its steps.
    if (showsTour())
        finish();
    steps = std::move (newSteps);
    if (steps.empty())
        return;

    if (auto* parent = getParentComponent())
    {
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
        if (auto* modal = juce::Component::getCurrentlyModalComponent();
            modal != nullptr && modal != this && modal->getParentComponent() == parent)
            enterModalState (true, nullptr, false);
    }
    setVisible (true);
    // The window asks for the keys first: a menu's window, a host's or the embedded page viewer
    // may hold them now, and JUCE gives the focus only in a window that holds them.
    if (auto* peer = isShowing() ? getPeer() : nullptr)
        ostrel::platform::takeKeyboardFocus (*peer);
    toFront (true);
    if (isShowing())
        grabKeyboardFocus();

    paused = startPaused;
    stepIndex = juce::jlimit (0, (int) steps.size() - 1, anchor.step);
    enteredStep = -1;
    inSubSteps = false;
    subStepIndex = 0;
    stepKey = -1;
    dragOffset = {};
    showCurrentStep();

    if (anchor.step >= 0 && anchor.subStep >= 0 && stepIndex == anchor.step
        && anchor.subStep < (int) steps[(size_t) stepIndex].subSteps.size()
        && (isSubStepAvailable (anchor.subStep) || steps[(size_t) stepIndex].subSteps[(size_t) anchor.subStep].onEnter))
    {
        inSubSteps = true;
        subStepIndex = anchor.subStep;
        showCurrentStep();
    }
    startTimer (tickMs);
}

void TutorialOverlay::showCurrentStep()
{
    if (stepIndex < 0 || stepIndex >= (int) steps.size())
        return;
    if (inSubSteps && (subStepIndex < 0 || subStepIndex >= (int) steps[(size_t) stepIndex].subSteps.size()))
        return;

    if (enteredStep != stepIndex)
    {
        // The hooks may run anything; the step list stays where it is while they do.
        if (enteredStep >= 0 && enteredStep < (int) steps.size() && steps[(size_t) enteredStep].onLeave)
            steps[(size_t) enteredStep].onLeave();
        enteredStep = stepIndex;
    }

    auto& chapter = steps[(size_t) stepIndex];
    auto& shown = inSubSteps ? chapter.subSteps[(size_t) subStepIndex] : chapter;
    if (shown.onEnter)
    {
        shown.onEnter();
        if (isShowing())
            toFront (true);
    }
    if (shown.liveBody)
        shown.body = shown.liveBody();
    tagText = shown.tag ? shown.tag() : juce::String();

    elapsedMs = 0;
    durationMs = readingTimeMs (shown.body);

    backButton.setEnabled (inSubSteps || stepIndex > 0);
    bool anyAvailable = inSubSteps;
    for (int i = 0; ! anyAvailable && i < (int) chapter.subSteps.size(); ++i)
        anyAvailable = isSubStepAvailable (i);
    exploreChip.setVisible (anyAvailable);

    refreshButtons();
    linkHovered = false;

    const int key = inSubSteps ? stepIndex * 1000 + subStepIndex + 1000 : stepIndex;
    if (key != stepKey)
    {
        stepKey = key;
        dragOffset = {};
    }
    layoutCard();
    repaint();
}

void TutorialOverlay::tick()
{
    if (paused)
        return;
    elapsedMs += tickMs;
    if (elapsedMs >= durationMs)
    {
        next();
        return;
    }
    const int right = std::min (cardBounds.getRight(), getWidth());
    const int bottom = std::min (cardBounds.getBottom(), getHeight());
    repaint (cardBounds.getX(), cardBounds.getBottom() - 4, right - cardBounds.getX(), bottom - (cardBounds.getBottom() - 4));
}

void TutorialOverlay::next()
{
    if (steps.empty())
        return;
    if (inSubSteps)
    {
        const int count = (int) steps[(size_t) stepIndex].subSteps.size();
        for (int i = subStepIndex + 1; i < count; ++i)
            if (isSubStepAvailable (i))
            {
                subStepIndex = i;
                showCurrentStep();
                return;
            }
        inSubSteps = false;
    }
    if (stepIndex + 1 < (int) steps.size())
    {
        ++stepIndex;
        showCurrentStep();
    }
    else
        finish();
}

void TutorialOverlay::previous()
{
    if (steps.empty())
        return;
    if (inSubSteps)
    {
        int found = -1;
        for (int i = subStepIndex - 1; i >= 0 && found < 0; --i)
            if (isSubStepAvailable (i))
                found = i;
        if (found >= 0)
            subStepIndex = found;
        else
            inSubSteps = false;
    }
    else if (stepIndex > 0)
        --stepIndex;
    showCurrentStep();
}

void TutorialOverlay::toggleExplore()
{
    if (steps.empty())
        return;
    if (inSubSteps)
        inSubSteps = false;
    else
    {
        int first = -1;
        for (int i = 0; first < 0 && i < (int) steps[(size_t) stepIndex].subSteps.size(); ++i)
            if (isSubStepAvailable (i))
                first = i;
        if (first < 0)
            return;
        inSubSteps = true;
        subStepIndex = first;
        paused = true;
    }
    showCurrentStep();
}

void TutorialOverlay::togglePaused()
{
    paused = ! paused;
    refreshButtons();
    repaint();
}

void TutorialOverlay::focusLost (FocusChangeType)
{
    // A tour that starts by itself while the host's window holds the keys asks for them and takes
    // the focus at once; the server's news that the window holds them comes later, with the first
    // key, and JUCE then hands the focus to the window's top-level component, where that key
    // would go. Called before the key is handed on: the tour keeps the focus. A click on a control
    // that takes the focus moves it there, not to the top, and is left alone.
    auto* now = juce::Component::getCurrentlyFocusedComponent();
    if (showsTour() && isShowing() && now != nullptr && now != this && now == getTopLevelComponent())
        grabKeyboardFocus();
}

void TutorialOverlay::finish()
{
    stopTimer();
    setVisible (false);
    if (isCurrentlyModal (false))
        exitModalState (0);
    const int owed = enteredStep;
    enteredStep = -1;
    if (owed >= 0 && owed < (int) steps.size() && steps[(size_t) owed].onLeave)
        steps[(size_t) owed].onLeave();
    if (onFinished)
        onFinished();
}

//==============================================================================
const TutorialStep* TutorialOverlay::linkSource() const
{
    const auto* shown = shownStep();
    if (shown == nullptr)
        return nullptr;
    if (shown->chapterId.isNotEmpty())
        return shown;
    const auto& chapter = steps[(size_t) stepIndex];
    return chapter.chapterId.isNotEmpty() ? &chapter : nullptr;
}

juce::String TutorialOverlay::manualLink() const
{
    if (manualAddress.isEmpty())
        return {};
    const auto* source = linkSource();
    return source != nullptr ? manualAddress + "#" + source->chapterId : juce::String();
}

juce::String TutorialOverlay::manualLinkText() const
{
    const auto* source = linkSource();
    if (source == nullptr)
        return {};
    return source->chapterTitle.isNotEmpty() ? source->chapterTitle : source->chapterId;
}

juce::String TutorialOverlay::getTooltip()
{
    return linkHovered && ! linkBounds.isEmpty() ? "Open the manual at " + manualLinkText() : juce::String();
}

void TutorialOverlay::openManual()
{
    const auto address = manualLink();
    if (address.isEmpty())
        return;
    finish();
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<TutorialOverlay> (this), address]
        {
            auto* overlay = weak.get();
            if (overlay == nullptr)
                return;
            if (overlay->openManualAt && address.contains ("#")
                && overlay->openManualAt (address.fromFirstOccurrenceOf ("#", false, false)))
                return;
            const bool opened = overlay->openAddress && overlay->openAddress (address);
            if (! opened && overlay->logLine)
                overlay->logLine ("tutorial: the browser did not open " + address);
        });
}

juce::String TutorialOverlay::counterText() const
{
    if (! inSubSteps)
        return juce::String (stepIndex + 1) + " / " + juce::String ((int) steps.size());
    int k = 0, n = 0;
    const int count = stepIndex >= 0 && stepIndex < (int) steps.size() ? (int) steps[(size_t) stepIndex].subSteps.size() : 0;
    for (int i = 0; i < count; ++i)
        if (isSubStepAvailable (i))
        {
            ++n;
            if (i <= subStepIndex)
                ++k;
        }
    return "explore " + juce::String (std::max (k, 1)) + " / " + juce::String (std::max (n, 1));
}

void TutorialOverlay::refreshButtons()
{
    const auto setImages = [this] (juce::DrawableButton& button, const juce::String& name, float scale)
    {
        const auto white = juce::Colour (0xFFFFFFFF);
        auto normal = loadToolbarIcon (name, white, logLine, scale);
        auto over = loadToolbarIcon (name, white, logLine, scale);
        auto down = loadToolbarIcon (name, white, logLine, scale);
        auto disabled = loadToolbarIcon (name, white.withAlpha ((juce::uint8) 0x4C), logLine, scale);
        button.setImages (normal.get(), over.get(), down.get(), disabled.get());
    };
    setImages (closeButton, "panel-close", -1.0f);
    setImages (backButton, "toolbar-previous", 1.0f);
    setImages (pauseButton, paused ? "toolbar-play" : "tutorial-pause", -1.0f);
    pauseButton.setTitle (paused ? "Play" : "Pause");
    const bool done = ! inSubSteps && ! steps.empty() && stepIndex == (int) steps.size() - 1;
    setImages (nextButton, done ? "tutorial-done" : "toolbar-next", done ? -1.0f : 1.0f);
    nextButton.setTitle (done ? "Done" : "Next");

    const juce::String chipText = inSubSteps ? "Back out" : "Explore";
    exploreChip.setButtonText (chipText);
    exploreChip.setTitle (chipText);
    exploreChip.icon = loadToolbarIcon (inSubSteps ? "tutorial-back-out" : "tutorial-explore", juce::Colour (0xFF000000),
                                        logLine, -1.0f);
    exploreChip.repaint();
}

//==============================================================================
void TutorialOverlay::layoutCard()
{
    const auto* shown = shownStep();
    const int W = getWidth(), H = getHeight();
    if (shown == nullptr || W <= 0 || H <= 0)
        return;

    // 1. The ring.
    ringBounds = {};
    if (auto* component = componentOf (*shown); tourComponentUsable (component))
    {
        const auto area = shown->area ? shown->area() : component->getLocalBounds();
        if (! area.isEmpty())
            ringBounds = getLocalArea (component, area).expanded (4);
    }

    // 2. Texts.
    const float titleWidth = tagText.isEmpty() ? 278.0f : (float) (260 - tourTagWidth (tagText));
    titleLayout = tourWrappedLayout (shown->title, juce::Font (16.0f, juce::Font::bold), juce::Colour (tourAmber), titleWidth);
    titleHeight = (int) std::ceil (titleLayout.getHeight());
    bodyLayout = tourWrappedLayout (shown->body, juce::Font (13.5f), juce::Colour (0xFFFFFFFF), 292.0f);
    const auto link = manualLink();
    const bool hasLink = link.isNotEmpty();
    if (hasLink)
    {
        const auto colour = linkHovered ? tourBrighter (juce::Colour (tourAmber), 1.2) : juce::Colour (tourAmber);
        linkLayout = tourWrappedLayout (manualLinkText(), juce::Font (13.5f), colour, 262.0f);
    }
    else
        linkLayout = juce::TextLayout();

    // 3. Size.
    const int bodyHeight = (int) std::ceil (bodyLayout.getHeight());
    const int linkH = hasLink ? std::max (18, (int) std::ceil (linkLayout.getHeight())) : 0;
    const int cardH = titleHeight + bodyHeight + 68 + (hasLink ? linkH + 6 : 0);

    // 4. Limits of the card's corner.
    const int maxX = std::max (W - 328, edge);
    const int maxY = std::max (H - 16 - cardH, 0) + edge;
    const auto clampX = [maxX] (int v) { return v < edge ? edge : std::min (v, maxX); };
    const auto clampY = [maxY] (int v) { return v < edge ? edge : std::min (v, maxY); };

    // 5, 6. Placement.
    bool sideways = false, verticalWinner = false;
    if (ringBounds.isEmpty())
    {
        const int x = W - 16 < cardWidth ? edge : std::min ((W - 16) / 2 - 152, maxX);
        cardBase = { x, clampY ((H - 16) / 2 - cardH / 2 + edge) };
    }
    else
    {
        const int x = ringBounds.getX(), y = ringBounds.getY(), w = ringBounds.getWidth(), h = ringBounds.getHeight();
        const juce::Point<int> candidates[] { { clampX (x + w / 2 - 160), clampY (y + h + 10) },
                                              { clampX (x + w / 2 - 160), clampY (y - cardH - 10) },
                                              { clampX (x + w + 10), clampY (y + h / 2 - cardH / 2) },
                                              { clampX (x - 330), clampY (y + h / 2 - cardH / 2) } };
        int best = -1;
        std::int64_t bestOverlap = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto overlapArea = juce::Rectangle<int> (candidates[i].x, candidates[i].y, cardWidth, cardH)
                                         .getIntersection (ringBounds);
            const auto overlap = (std::int64_t) overlapArea.getWidth() * overlapArea.getHeight();
            if (overlap == 0)
            {
                best = i;
                break;
            }
            if (best < 0 || overlap < bestOverlap)
            {
                best = i;
                bestOverlap = overlap;
            }
        }
        cardBase = candidates[best];
        sideways = best >= 2;
        verticalWinner = best < 2;
    }

    // 7. The card with the user's drag.
    cardBounds = { juce::jlimit (edge, maxX, cardBase.x + dragOffset.x), juce::jlimit (edge, maxY, cardBase.y + dragOffset.y),
                   std::min (cardWidth, W - 16), std::min (cardH, H - 16) };

    // 8. The arrow.
    arrowTip = {};
    if (! ringBounds.isEmpty() && ! cardBounds.intersects (ringBounds))
    {
        const auto ring = ringBounds.toFloat();
        const auto card = cardBounds.toFloat();
        const bool spansOverlap = card.getX() < ring.getRight() && ring.getX() < card.getRight();
        if (verticalWinner || spansOverlap || ! sideways)
        {
            const float tipX = juce::jlimit (card.getX() + 12.0f, card.getRight() - 12.0f, ring.getCentreX());
            const float targetY = card.getY() < ring.getBottom() ? ring.getY() : ring.getBottom();
            arrowTip = { tipX, juce::jlimit (card.getY() - 24.0f, card.getBottom() + 24.0f, targetY) };
        }
        else
        {
            const float targetX = card.getX() < ring.getRight() ? ring.getX() : ring.getRight();
            arrowTip = { juce::jlimit (card.getX() - 24.0f, card.getRight() + 24.0f, targetX),
                         juce::jlimit (card.getY() + 12.0f, card.getBottom() - 12.0f, ring.getCentreY()) };
        }
    }

    // 9. Link and counter.
    if (hasLink)
    {
        float widest = 0.0f;
        for (int i = 0; i < linkLayout.getNumLines(); ++i)
            widest = std::max (widest, linkLayout.getLine (i).getLineBoundsX().getLength());
        linkBounds = { cardBounds.getX() + 14, cardBounds.getY() + titleHeight + bodyHeight + 26, (int) std::ceil (widest) + 30,
                       linkH };
    }
    else
        linkBounds = {};

    // 10. Controls.
    const int x = cardBounds.getX(), b = cardBounds.getBottom();
    backButton.setBounds (x + 10, b - 37, 26, 26);
    pauseButton.setBounds (x + 38, b - 37, 26, 26);
    nextButton.setBounds (x + 284, b - 37, 26, 26);
    if (exploreChip.isVisible())
    {
        const int w = exploreChip.preferredWidth();
        const int s = std::min (w, 212);
        exploreChip.setBounds (x + 72 + (s - w) / 2, b - 36, w, 24);
        counterBounds = { x + 72 + s, b - 38, std::max (212 - s - 4, 0), 28 };
    }
    else
        counterBounds = { x + 64, b - 38, 216, 28 };
    closeButton.setBounds (cardBounds.getRight() - 22, cardBounds.getY() + 4, 18, 18);
    tagBounds = {};
    if (tagText.isNotEmpty())
    {
        const auto close = closeButton.getBounds();
        const int chipWidth = tourTagWidth (tagText) + 12;
        tagBounds = { close.getX() - chipWidth - 6, close.getY() + 1, chipWidth, close.getHeight() - 2 };
    }
}

void TutorialOverlay::paint (juce::Graphics& g)
{
    // 1. Dimming everywhere but the ring.
    juce::Path dim;
    dim.addRectangle (getLocalBounds());
    if (! ringBounds.isEmpty())
        dim.addRoundedRectangle (ringBounds.toFloat(), 5.0f);
    dim.setUsingNonZeroWinding (false);
    g.setColour (juce::Colour (0xBD000000));
    g.fillPath (dim);

    // 2. The ring.
    if (! ringBounds.isEmpty())
    {
        g.setColour (juce::Colour (tourAmber).withAlpha ((juce::uint8) 0xE6));
        g.drawRoundedRectangle (ringBounds.toFloat(), 5.0f, 2.0f);
    }
    if (cardBounds.isEmpty())
        return;

    // 3. The card, a bubble when it points at the ring.
    const auto card = cardBounds.toFloat();
    juce::Path body;
    if (arrowTip == juce::Point<float>())
        body.addRoundedRectangle (card, 6.0f);
    else
        body.addBubble (card, card.getUnion ({ arrowTip.x, arrowTip.y, 1.0f, 1.0f }), arrowTip, 6.0f, 16.0f);
    g.setColour (juce::Colour (tourCardFill));
    g.fillPath (body);
    g.setColour (juce::Colour (tourAmber).withAlpha ((juce::uint8) 0x99));
    g.strokePath (body, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // 4. Title and body.
    titleLayout.draw (g, { card.getX() + 14.0f, card.getY() + 14.0f, titleLayout.getWidth(), (float) titleHeight });
    bodyLayout.draw (g, { card.getX() + 14.0f, card.getY() + (float) titleHeight + 20.0f, 292.0f, bodyLayout.getHeight() });

    // 5. The tag chip, left of the close control.
    if (tagText.isNotEmpty())
    {
        const auto colour = juce::Colour (tagText == "DEMO" ? tourAmber : tourGrey);
        g.setColour (colour);
        if (closeButton.getHeight() >= 3)
            g.drawRoundedRectangle (tagBounds.toFloat(), 3.0f, 1.0f);
        g.setFont (monoFont (10.0f));
        g.drawText (tagText, tagBounds, juce::Justification::centred, false);
    }

    // 6. The manual link.
    if (! linkBounds.isEmpty())
    {
        const auto link = linkBounds.toFloat();
        g.setColour (linkHovered ? tourBrighter (juce::Colour (0xFF262626), 1.12) : juce::Colour (0xFF262626));
        g.fillRoundedRectangle (link, 4.0f);
        g.setColour (juce::Colour (tourAmber).withAlpha ((juce::uint8) (linkHovered ? 0x99 : 0x4C)));
        g.drawRoundedRectangle (link.reduced (0.5f), 4.0f, 1.0f);
        auto* look = dynamic_cast<ostrel::LookAndFeel_V4*> (&getLookAndFeel());
        if (look != nullptr)
        {
            const auto colour = linkHovered ? tourBrighter (juce::Colour (tourAmber), 1.2) : juce::Colour (tourAmber);
            if (auto* icon = look->markIcon (ostrel::menu::markIds::tutorial, colour, 0))
                icon->drawWithin (g, { (float) linkBounds.getX() + 6.0f, (float) linkBounds.getCentreY() - 7.0f, 14.0f, 14.0f },
                                  juce::RectanglePlacement::centred, 1.0f);
        }
        const float h = linkLayout.getHeight();
        linkLayout.draw (g, { link.getX() + 24.0f, link.getCentreY() - h / 2.0f, link.getWidth() - 24.0f, h });
    }

    // 7. The counter.
    g.setColour (juce::Colour (tourGrey));
    g.setFont (monoFont (11.0f));
    g.drawText (counterText(), counterBounds, juce::Justification::centredRight, false);

    // 8. The progress bar, over the card's outline.
    const float fraction = paused ? 0.0f : juce::jlimit (0.0f, 1.0f, (float) elapsedMs / (float) std::max (durationMs, 1));
    g.setColour (juce::Colour (tourAmber));
    g.fillRect (card.getX(), card.getBottom() - 3.0f, card.getWidth() * fraction, 3.0f);
}

//==============================================================================
void TutorialOverlay::setHovered (bool hovered)
{
    if (hovered == linkHovered)
        return;
    linkHovered = hovered;
    layoutCard();
    repaint (linkBounds.expanded (2).getIntersection (getLocalBounds()));
}

void TutorialOverlay::mouseMove (const juce::MouseEvent& event)
{
    const auto p = event.getPosition();
    setHovered (linkBounds.contains (p));
    setMouseCursor (linkHovered                 ? juce::MouseCursor::PointingHandCursor
                    : cardBounds.contains (p) ? juce::MouseCursor::DraggingHandCursor
                                              : juce::MouseCursor::NormalCursor);
}

void TutorialOverlay::mouseExit (const juce::MouseEvent&)
{
    setHovered (false);
}

void TutorialOverlay::mouseDown (const juce::MouseEvent& event)
{
    linkPressed = linkBounds.contains (event.getPosition());
    dragArmed = cardBounds.contains (event.getPosition());
    dragging = false;
    dragStartOffset = dragOffset;
}

void TutorialOverlay::mouseDrag (const juce::MouseEvent& event)
{
    if (! dragArmed)
        return;
    const auto moved = event.getPosition() - event.getMouseDownPosition();
    if (! dragging)
    {
        if (juce::roundToInt (moved.getDistanceFromOrigin()) < 4)
            return;
        dragging = true;
        if (! paused)
        {
            paused = true;
            refreshButtons();
            repaint();
        }
    }
    dragOffset = dragStartOffset + moved;
    layoutCard();
    dragOffset = cardBounds.getPosition() - cardBase;
    repaint();
}

void TutorialOverlay::mouseUp (const juce::MouseEvent& event)
{
    const bool dragged = dragging;
    const bool linkClicked = linkPressed && linkBounds.contains (event.getPosition());
    dragArmed = dragging = linkPressed = false;
    if (dragged)
        return;
    if (linkClicked)
        openManual();
    else if (! cardBounds.contains (event.getPosition()))
        next();
}

bool TutorialOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
        finish();
    else if (code == juce::KeyPress::spaceKey || code == juce::KeyPress::rightKey)
        next();
    else if (code == juce::KeyPress::leftKey)
        previous();
    else
        return false;
    return true;
}

void TutorialOverlay::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
    layoutCard();
}

TutorialOverlay::Anchor TutorialOverlay::findAnchor (const std::vector<TutorialStep>& tour, juce::Component* component,
                                                     juce::Point<int> screenPoint)
{
    Anchor best;
    std::int64_t bestSize = 0;
    bool bestIsSub = false;
    const auto consider = [&] (const TutorialStep& step, int i, int j)
    {
        auto* target = step.target.get();
        if (target == nullptr && step.findTarget)
            target = step.findTarget();
        if (! tourComponentUsable (target) || component == nullptr
            || ! (target == component || target->isParentOf (component)))
            return;
        std::int64_t size = 0;
        if (step.area)
        {
            const auto area = step.area();
            if (area.isEmpty() || ! area.contains (target->getLocalPoint (nullptr, screenPoint)))
                return;
            size = (std::int64_t) area.getWidth() * area.getHeight();
        }
        else
            size = (std::int64_t) target->getWidth() * target->getHeight();
        const bool isSub = j >= 0;
        const bool better = best.step < 0 || size < bestSize || (! isSub && size == bestSize && bestIsSub);
        if (better)
        {
            best = { i, j };
            bestSize = size;
            bestIsSub = isSub;
        }
    };
    for (int i = 0; i < (int) tour.size(); ++i)
    {
        consider (tour[(size_t) i], i, -1);
        for (int j = 0; j < (int) tour[(size_t) i].subSteps.size(); ++j)
            consider (tour[(size_t) i].subSteps[(size_t) j], i, j);
    }
    return best;
}

namespace
{
TutorialHost* hostOf (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* host = dynamic_cast<TutorialHost*> (c))
            return host;
    return nullptr;
}

bool holdsRealItem (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            return true;
    return false;
}
} // namespace

bool addTutorialItem (juce::PopupMenu& menu, juce::Component& component, juce::Point<int> screenPoint)
{
    auto* host = hostOf (&component);
    if (host == nullptr || ! host->hasTutorialStepFor (&component, screenPoint))
        return false;

    if (holdsRealItem (menu))
        menu.addSeparator();

    juce::PopupMenu::Item item ("Explain this");
    item.itemID = explainThisItemId;
    item.image = std::make_unique<ostrel::menu::MenuMark> (ostrel::menu::MenuMark::plain, ostrel::menu::markIds::tutorial);
    item.action = [weak = juce::WeakReference<juce::Component> (&component), screenPoint]
    {
        if (auto* target = weak.get())
            if (auto* found = hostOf (target))
                found->explainComponent (target, screenPoint);
    };
    menu.addItem (std::move (item));
    return true;
}

void tutorialMenuHook (juce::PopupMenu& menu, const juce::PopupMenu::Options& options)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID == explainThisItemId || item.text == "Tutorial" || item.text == "Explain this")
            return;
    }

    const auto point = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    auto* component = options.getTargetComponent();
    if (component == nullptr)
        component = juce::Desktop::getInstance().findComponentAt (point);
    if (component != nullptr)
        addTutorialItem (menu, *component, point);
}

void addTutorialItemAt (juce::PopupMenu& menu, juce::Point<int> screenPoint)
{
    if (auto* component = juce::Desktop::getInstance().findComponentAt (screenPoint))
        addTutorialItem (menu, *component, screenPoint);
}
} // namespace Gui
