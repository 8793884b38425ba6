#include "Gui/Panels/Side/HistoryPanel.h"

#include "Gui/ComponentProperties.h"
#include "Gui/GestureLabel.h"
#include "Gui/Led.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Style/Menus.h"
#include "Style/TextMeasure.h"
#include "Utility/TransactionLabels.h"

#include <algorithm>
#include <cmath>

namespace Gui
{
namespace historyPanelDetail
{
const juce::Colour historyAmber { 0xffffb000 }, historyTextGrey { 0xff9a9a9a }, historyCurrentFill { 0xff262626 }, historyHoverFill { 0xff1a1a1a };
const juce::Colour historySeparator { 0xff444444 }, historyFooterGrey { 0xff808080 };
constexpr juce::uint8 historyHaloAlpha = 0x47;
constexpr int historyRefreshMs = 250, historyTicksPerAgeRefresh = 4;
constexpr const char* historyFooter = "This session only. Not saved with the preset or the DAW project; starts empty when the plugin opens.";

bool historyIsViewChange (const juce::String& name)
{
    return name.startsWith ("view-") || name == "mcp-set-view";
}

juce::Colour historyFaded (juce::Colour colour, float factor)
{
    return colour.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (colour.getAlpha() * factor)));
}

/** The raw name of the k-th description (1-based), or of the last when k is beyond them. */
juce::String historyNameAt (const juce::StringArray& descriptions, int k)
{
    if (descriptions.isEmpty())
        return {};
    const auto& text = descriptions[std::min (k, descriptions.size()) - 1];
    return text.upToFirstOccurrenceOf ("|", false, false);
}
} // namespace historyPanelDetail

juce::String ageText (std::int64_t timeMs, std::int64_t nowMs)
{
    if (timeMs <= 0)
        return {};
    const auto age = nowMs - timeMs;
    if (age < 2000)
        return "now";
    if (age <= 59999)
        return juce::String (age / 1000) + "s";
    if (age > 3599999)
        return juce::String (age / 3600000) + "h";
    return juce::String (age / 60000) + "m";
}

juce::String ageText (std::int64_t timeMs)
{
    return ageText (timeMs, ostrel::wallClockMs());
}

//==============================================================================
HistoryPanel::HistoryPanel (OstrelEngine& e) : body (*this), engine (e)
{
    editsButton.setTitle ("Edits only");
    editsButton.setTooltip ("Edits\nList the changes to the music");
    editsButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    allButton.setTitle ("Everything");
    allButton.setTooltip ("All\nAlso list view changes (panels opened and closed); they are undoable too");
    allButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    for (auto* button : { &editsButton, &allButton })
    {
        button->setColour (juce::TextButton::buttonOnColourId, historyPanelDetail::historyAmber);
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
        addAndMakeVisible (button);
    }
    editsButton.onClick = [this] { setShowAll (false); };
    allButton.onClick = [this] { setShowAll (true); };

    juce::WeakReference<HistoryPanel> weak (this);
    ostrel::detail::attachContextItems (body, [weak] (juce::PopupMenu& menu)
    {
        if (weak == nullptr)
            return;
        const int y = weak->body.getMouseXYRelative().y;
        if (weak->body.rowAt (y) < 0)
            return;
        ostrel::menu::addAction (menu, "Jump here", ostrel::menu::markIds::history, [weak, y]
        {
            if (weak == nullptr)
                return;
            const int row = weak->body.rowAt (y);
            if (row >= 0)
            {
                weak->focusRow = row;
                weak->jumpTo (row);
            }
        });
    });
    setShowAll (false);
    viewport.setViewedComponent (&body, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    refreshView (true);
    startTimer (historyPanelDetail::historyRefreshMs);
}

HistoryPanel::~HistoryPanel()
{
    stopTimer();
}

void HistoryPanel::setShowAll (bool everything)
{
    showAll = everything;
    editsButton.setToggleState (! everything, juce::dontSendNotification);
    allButton.setToggleState (everything, juce::dontSendNotification);
    refreshView (true);
}

void HistoryPanel::rebuild()
{
    auto& undo = engine.undoManager;
    juce::StringArray undoTexts = undo.getUndoDescriptions(), redoTexts = undo.getRedoDescriptions();
    std::vector<Entry> built;
    built.reserve ((size_t) (undoTexts.size() + redoTexts.size() + 1));
    auto entryOf = [] (const ostrel::TransactionLabel& label, int position, int count)
    {
        Entry entry;
        entry.tag = label.variant;
        entry.label = gestureLabel (label.name, label.detail);
        entry.age = ageText (label.timeMs);
        entry.values = label.values;
        entry.isView = historyPanelDetail::historyIsViewChange (label.name);
        entry.position = position;
        if (count >= 0)
            entry.countText = juce::String (count) + (count == 1 ? " edit" : " edits");
        return entry;
    };
    for (int i = redoTexts.size(); i >= 1; --i)
    {
        const auto label = ostrel::decodeTransactionName (redoTexts[i - 1]);
        built.push_back (entryOf (label, i, label.actionCount));
    }
    for (int i = 0; i < undoTexts.size(); ++i)
    {
        const auto label = ostrel::decodeTransactionName (undoTexts[i]);
        int count = label.actionCount;
        if (i == 0 && count < 0 && undo.hasOpenTransaction())
        {
            const int open = undo.getNumActionsInCurrentTransaction();
            if (open > 0)
                count = open;
        }
        built.push_back (entryOf (label, -i, count));
    }
    Entry start;
    start.label = "Start";
    start.isStart = true;
    start.position = -undoTexts.size();
    built.push_back (start);
    entries = std::move (built);

    rows.clear();
    for (int i = 0; i < (int) entries.size(); ++i)
        if (showAll || ! entries[(size_t) i].isView || entries[(size_t) i].isStart)
            rows.push_back (i);
    currentRow = -1;
    for (int r = 0; r < (int) rows.size(); ++r)
        if (entries[(size_t) rows[(size_t) r]].position <= 0)
        {
            currentRow = r;
            break;
        }
}

void HistoryPanel::jumpTo (int row)
{
    if (row < 0 || row >= (int) rows.size())
        return;
    auto& undo = engine.undoManager;
    const int p = entries[(size_t) rows[(size_t) row]].position;
    if (p < 0 && undo.canUndo())
    {
        undo.sealPendingTransaction();
        const int k = -p;
        const auto text = juce::String (k) + " steps to " + historyPanelDetail::historyNameAt (undo.getUndoDescriptions(), k);
        {
            const OstrelEngine::EditSourceScope scope (engine, "undo", text);
            for (int i = 0; i < k && undo.canUndo(); ++i)
                undo.undo();
            engine.connectValues();
            engine.armRoutingRefresh_();
        }
    }
    else if (p > 0 && undo.canRedo())
    {
        const auto text = juce::String (p) + " steps to " + historyPanelDetail::historyNameAt (undo.getRedoDescriptions(), p);
        const OstrelEngine::EditSourceScope scope (engine, "redo", text);
        for (int i = 0; i < p && undo.canRedo(); ++i)
            undo.redo();
        engine.connectValues();
        engine.armRoutingRefresh_();
    }
    refreshView (true);
}

juce::String HistoryPanel::summaryText() const
{
    auto& undo = engine.undoManager;
    const int u = undo.getUndoDescriptions().size(), r = undo.getRedoDescriptions().size();
    if (u == 0 && r == 0)
        return "nothing to undo yet";
    juce::String text = juce::String (u) + (u == 1 ? " change" : " changes");
    if (r > 0)
        text << ", " << r << " undone";
    const int units = undo.getNumberOfUnitsTakenUpByStoredCommands();
    text << "  " << (units > 1023 ? juce::String (units / 1024) + " kB" : juce::String (units) + " B");
    return text;
}

std::vector<TutorialStep> HistoryPanel::tutorialSteps()
{
    std::vector<TutorialStep> steps;
    appendTutorialStep (steps, &editsButton, "Edits", "The list holds the music: every roll, every drawn step, every parameter move, one row each.");
    appendTutorialStep (steps, &allButton, "All", "Also the view changes - a panel opened, a sequencer switched - so you can walk back through everything you did.");
    appendTutorialStep (steps, &viewport, "The list", "Newest at the top, where you are now marked: where (the pattern slot), what, how big, when. Click any row and the session jumps there - forward or back - with nothing lost: the rows past it stay until you edit.");
    return steps;
}

void HistoryPanel::refreshView (bool scroll)
{
    rebuild();
    body.setRowCount ((int) rows.size(), viewport.getWidth());
    body.repaint();
    repaint();
    if (scroll)
        scrollToCurrent();
}

void HistoryPanel::scrollToCurrent()
{
    if (currentRow < 0)
        return;
    const int top = rowHeight * currentRow + rowTop, bottom = top + rowHeight;
    const auto visible = viewport.getViewArea();
    if (top >= visible.getY() && bottom <= visible.getBottom())
        return;
    viewport.setViewPosition (0, std::max (0, top - visible.getHeight() / 3));
}

void HistoryPanel::timerCallback()
{
    if (! isShowing() || getHeight() <= 0)
        return;
    auto& undo = engine.undoManager;
    const int u = undo.getUndoDescriptions().size(), r = undo.getRedoDescriptions().size();
    const int open = undo.getNumActionsInCurrentTransaction();
    const auto serial = undo.transactionSerial.load();
    if (u != lastUndoCount || r != lastRedoCount || open != lastOpenActions || serial != lastSerial)
    {
        lastUndoCount = u;
        lastRedoCount = r;
        lastOpenActions = open;
        lastSerial = serial;
        refreshView (true);
        return;
    }
    if (++tickCount % historyPanelDetail::historyTicksPerAgeRefresh == 0)
    {
        rebuild();
        body.repaint();
    }
}

void HistoryPanel::parentHierarchyChanged()
{
    auto* editor = Gui::EditorServices::of (*this);
    if (editor == nullptr)
        return;
    juce::WeakReference<HistoryPanel> weak (this);
    editor->hoverBubbles().registerInfo (body, [weak] (juce::Point<int> point)
    {
        return weak != nullptr ? weak->hoverInfo (point) : HoverBubbleManager::Info();
    }, 0);
}

HoverBubbleManager::Info HistoryPanel::hoverInfo (juce::Point<int> point) const
{
    // No title: the lines are the cut text in full, then the row's values.
    HoverBubbleManager::Info info;
    const auto spot = textSpots.textAt (-1, point);
    if (spot.text.isNotEmpty())
    {
        info.holds.add (spot.text);
        info.anchor = spot.area;
    }
    // The row counts from the first row's top, rounded toward zero, so a point just above the
    // Body still reads the first row.
    const int row = point.y >= -19 ? (point.y - rowTop) / rowHeight : -1;
    if (row >= 0 && row < (int) rows.size())
    {
        info.holds.addArray (entries[(size_t) rows[(size_t) row]].values);
        if (info.anchor.isEmpty())
            info.anchor = { 0, rowHeight * row + rowTop, body.getWidth(), rowHeight };
    }
    return info;
}

void HistoryPanel::paint (juce::Graphics& g)
{
    using namespace historyPanelDetail;
    g.fillAll (juce::Colours::black);
    const int b = std::max (getWidth() - 16, 0), d = std::max (getHeight() - 8, 0), top = std::min (d, 26);
    g.setColour (historyTextGrey);
    g.setFont (juce::Font (11.0f));
    g.drawFittedText (summaryText(), 8, 4, std::max (b - 96, 0), top, juce::Justification::centredLeft, 1);
    const int y = d - std::min (d, 30) + 4;
    g.setColour (historySeparator);
    g.fillRect (8, y, b, 1);
    g.setColour (historyFooterGrey);
    g.setFont (juce::Font (10.5f));
    g.drawFittedText (historyFooter, 8, y + 4, b, std::max (std::min (d, 30) - 4, 0), juce::Justification::topLeft, 2);
}

void HistoryPanel::resized()
{
    const int b = std::max (getWidth() - 16, 0), m = std::min (b, 92), half = m / 2;
    const int d = std::max (getHeight() - 8, 0), top = std::min (d, 26), bh = std::max (top - 6, 0);
    editsButton.setBounds (b - m + 8, 7, half, bh);
    allButton.setBounds (b + half - m + 7, 7, std::max (m - half + 1, 0), bh);
    const int gap = std::min (d - top, 4), rest = d - top - gap;
    viewport.setBounds (8, top + gap + 4, b, rest - std::min (rest, 34));
    body.setRowCount ((int) rows.size(), viewport.getWidth());
}

//==============================================================================
HistoryPanel::Body::Body (HistoryPanel& p) : panel (p)
{
    setTitle ("History");
    setWantsKeyboardFocus (true);
}

void HistoryPanel::Body::setRowCount (int rowCount, int viewportWidth)
{
    const int width = (viewportWidth < 23 ? 22 : viewportWidth) - 12;
    setSize (width, rowCount > 0 ? rowCount * rowHeight + 4 : 10);
}

int HistoryPanel::Body::rowAt (int y) const
{
    if (y < 0)
        return -1;
    const int row = (y - rowTop) / rowHeight;
    return row >= 0 && row < (int) panel.rows.size() ? row : -1;
}

void HistoryPanel::Body::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.y);
    if (row != panel.hoverRow)
    {
        panel.hoverRow = row;
        repaint();
    }
}

void HistoryPanel::Body::mouseExit (const juce::MouseEvent&)
{
    panel.hoverRow = -1;
    repaint();
}

void HistoryPanel::Body::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        return;
    const int row = rowAt (e.y);
    if (row >= 0)
    {
        panel.focusRow = row;
        panel.jumpTo (row);
    }
}

bool HistoryPanel::Body::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int count = (int) panel.rows.size();
    if (count == 0 || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
    {
        giveAwayKeyboardFocus();
        return true;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        const int step = code == juce::KeyPress::upKey ? -1 : 1;
        panel.focusRow = std::clamp (std::max (panel.focusRow, 0) + step, 0, count - 1);
        const int viewHeight = panel.viewport.getHeight();
        const int y = std::clamp (rowHeight * panel.focusRow + rowTop - viewHeight / 2, 0, std::max (getHeight() - viewHeight, 0));
        panel.viewport.setViewPosition (0, y);
        repaint();
        return true;
    }
    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey)
    {
        panel.jumpTo (panel.focusRow);
        return true;
    }
    return false;
}

void HistoryPanel::Body::focusGained (FocusChangeType)
{
    const int count = (int) panel.rows.size();
    if (panel.focusRow < 0 || panel.focusRow >= count)
        panel.focusRow = std::min (std::max (panel.currentRow, 0), std::max (count - 1, 0));
    repaint();
}

void HistoryPanel::Body::focusLost (FocusChangeType)
{
    repaint();
}

void HistoryPanel::Body::paint (juce::Graphics& g)
{
    using namespace historyPanelDetail;
    auto& spots = panel.textSpots;
    spots.clearKey (-1);
    if (panel.rows.empty())
        return;
    const int w = getWidth();
    int inner = w - 18;
    if (inner < 7)
        inner = 6;
    int s = inner - 6;
    const int tw = std::min (s, 34), ageX = inner - tw + 12;
    s -= tw;
    const int cw = std::min (s, 52);
    s -= cw;
    const int countX = s + 18;
    const int fw = std::min (s, 30), labelX = 18 + fw, labelW = s - fw;

    auto cell = [&] (const juce::String& text, int x, int y, int width, float fontHeight, juce::Colour colour,
                     juce::Justification justification)
    {
        g.setFont (juce::Font (fontHeight));
        g.setColour (colour);
        spots.drawText (g, text, x, y, width, rowHeight, justification);
    };

    for (int r = 0; r < (int) panel.rows.size(); ++r)
    {
        const auto& entry = panel.entries[(size_t) panel.rows[(size_t) r]];
        const int y = rowTop + rowHeight * r;
        const juce::Rectangle<float> box (1.0f, (float) (y + 1), (float) std::max (w - 2, 0), 20.0f);
        const float factor = entry.position >= 1 ? 0.4f : (entry.isView ? 0.65f : 1.0f);
        if (r == panel.currentRow)
        {
            g.setColour (historyCurrentFill);
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (historyAmber.withAlpha (historyHaloAlpha));
            g.fillEllipse (5.5f, (float) y + 5.5f, 11.0f, 11.0f);
            paintLed (g, historyAmber, false, 8.0f, (float) (y + 8), 6.0f, 6.0f);
        }
        else if (r == panel.hoverRow)
        {
            g.setColour (historyHoverFill);
            g.fillRoundedRectangle (box, 4.0f);
        }
        cell (entry.tag, 18, y, fw, 10.5f, historyFaded (historyTextGrey, factor), juce::Justification::centredLeft);
        cell (entry.label, labelX, y, labelW, entry.isStart ? 11.0f : 12.0f,
              historyFaded (entry.isStart ? historyTextGrey : juce::Colours::white, factor), juce::Justification::centredLeft);
        cell (entry.countText, countX, y, cw, 10.5f, historyFaded (historyTextGrey, factor), juce::Justification::centredRight);
        cell (entry.age, ageX, y, tw, 10.5f, historyFaded (historyTextGrey, factor), juce::Justification::centredRight);
        if (r == panel.currentRow && r > 0)
        {
            g.setColour (historySeparator);
            g.drawLine (6.0f, (float) y, (float) (w - 6), (float) y, 1.0f);
        }
        if (r == panel.focusRow && hasKeyboardFocus (false) && w >= 3)
        {
            float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
            if (scale <= 0.0f)
                scale = 1.2f;
            const float thickness = std::max (1.0f, std::floor (1.2f * scale + 0.5f)) / scale;
            g.setColour (historyAmber);
            g.drawRoundedRectangle (box, 2.0f, thickness);
        }
    }
}
} // namespace Gui
