#include "Gui/Panels/Side/ClipsPanel.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Overlays/FileDialog.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/Overlays/MidiImportDialog.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Ostrel.h"
#include "Gui/EditorServices.h"
#include "Style/Abbreviation.h"
#include "Style/Icons.h"
#include "Style/TextMeasure.h"
#include "Utility/Log.h"

#include <algorithm>
#include <cmath>

namespace Gui
{
namespace clipsPanelDetail
{
constexpr int margin = 8, optionRow = 26, optionGap = 2, captionWidth = 64, optionsGap = 6;
constexpr int buttonRow = 26, importWidth = 90, saveAllWidth = 110, buttonGap = 6;
constexpr int statusHeight = 16, statusGap = 4, prepareRow = 30, prepareWidth = 84, listGap = 4;
constexpr float toggleFontHeight = 15.0f, tickAllowance = 20.8f;
constexpr float clipDimOpacity = 0.45f;
constexpr int clipStepCap = 16384;
const juce::Colour clipAmber { 0xffffb000 }, clipRowBackground { 0xff262626 }, clipDetailGrey { 0xff9a9a9a };
const juce::Colour clipDragAllBackground { 0xff1a1a1a }, clipDragAllOutline { 0xff444444 };
constexpr const char* clipIncludePrefix = "clips/include/";

int clipRoundEven (double v)
{
    return (int) std::nearbyint (v);
}

/** The piece of `request` the area still has, from its top. */
int clipTakeTop (int& y, int& remaining, int request)
{
    const int taken = std::clamp (request, 0, std::max (remaining, 0));
    const int at = y;
    y += taken;
    remaining -= taken;
    return at;
}

int clipTakeBottom (int y, int& remaining, int request, int& taken)
{
    taken = std::clamp (request, 0, std::max (remaining, 0));
    remaining -= taken;
    return y + remaining;
}

ostrel::SettingsFile* clipSettingsOf (OstrelEngine& engine)
{
    return engine.globalSettings.getUserSettings();
}

bool clipIsUsableFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}

juce::Colour clipScaled (juce::Colour colour, float opacity)
{
    return colour.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (colour.getAlpha() * opacity)));
}

void clipDrawIcon (juce::Graphics& g, juce::Drawable* icon, int w, int h, float opacity)
{
    if (icon != nullptr)
        icon->drawWithin (g, juce::Rectangle<int> (w - 22, 2, 16, std::max (0, h - 4)).toFloat(),
                          juce::RectanglePlacement::centred, opacity);
}

bool clipMovedEnough (juce::Point<int> from, juce::Point<int> to, int threshold)
{
    return (int) from.getDistanceFrom (to) >= threshold;
}
} // namespace clipsPanelDetail

//==============================================================================
ClipsPanel::ClipsPanel (OstrelEngine& e)
    : engine (e), dragAll (*this), preparation (e, Service::Export::ClipPreparation::newTempFolder())
{
    using namespace clipsPanelDetail;
    for (auto* label : { &barsCaption, &barsValue, &transposeCaption, &transposeValue })
        label->setColour (juce::Label::textColourId, clipAmber);
    barsValue.setJustificationType (juce::Justification::centredRight);
    transposeValue.setJustificationType (juce::Justification::centredRight);
    for (auto* slider : { &barsSlider, &transposeSlider })
    {
        slider->setLookAndFeel (&sliderLook);
        slider->setColour (juce::Slider::thumbColourId, clipAmber);
        slider->setColour (juce::Slider::trackColourId, clipAmber.withAlpha ((juce::uint8) 128));
        slider->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff555555));
    }
    barsSlider.setRange (0.0, (double) maxBars, 1.0);
    barsSlider.setSkewFactorFromMidPoint (64.0);
    barsSlider.setValue (0.0, juce::dontSendNotification);
    barsSlider.setTooltip ("Clip length\nIn bars. Natural = each clip's own loop (deviations unrolled); a bar count makes "
                           "every clip that long.");
    barsSlider.onValueChange = [this] { barsChanged(); };
    transposeSlider.setRange (-maxTranspose, maxTranspose, 1.0);
    transposeSlider.setValue (0.0, juce::dontSendNotification);
    transposeSlider.setTooltip ("Transpose\nSemitones on the melodic and chord clips (drums are instruments, not pitches).");
    transposeSlider.onValueChange = [this] { transposeChanged(); };

    combineMelodic.setTooltip ("Combine Melodic\nOne Melodic clip carrying device A and device B, instead of a Melodic A and "
                               "a Melodic B clip.");
    combineRhythm.setTooltip ("Combine Rhythm\nOne Rhythm clip with every voice at its own note, instead of one clip per voice.");
    for (auto* toggle : { &combineMelodic, &combineRhythm })
    {
        toggle->onStateChange = [toggle]
        {
            const juce::String line = toggle->getToggleState() ? "on" : "off";
            if (toggle->getProperties()[ostrel::props::ostrelHolds].toString() != line)
                setHolds (*toggle, { line });
        };
        toggle->onClick = [this] { optionChanged(); };
        toggle->onStateChange();
    }

    emptyLabel.setColour (juce::Label::textColourId, clipDetailGrey);
    emptyLabel.setFont (juce::Font (12.0f));
    emptyLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, clipDetailGrey);
    statusLabel.setFont (juce::Font (11.0f));
    statusLabel.setJustificationType (juce::Justification::centredLeft);

    prepareButton.setTooltip ("Prepare\nPrepare the clips from the piece as it is now. An edit afterwards dims the rows until "
                              "you prepare them again.");
    prepareButton.onClick = [this]
    {
        if (preparation.isRunning())
            cancelPreparation ("Cancelled.");
        else
            startPreparation();
    };
    addAndMakeVisible (prepareButton);
    importButton.setTooltip ("Import\nImport a MIDI file: chords land as a progression, a melodic line as the phrase Ostrel "
                             "keeps varying, a drum track as rhythm voices.");
    importButton.onClick = [this] { importMidi(); };
    addAndMakeVisible (importButton);
    saveAllButton.setTooltip ("Save all\nWrite every included clip as a .mid file into a folder.");
    saveAllButton.onClick = [this] { saveAll(); };

    for (juce::Component* c : { (juce::Component*) &barsCaption, (juce::Component*) &barsSlider, (juce::Component*) &barsValue,
                                (juce::Component*) &transposeCaption, (juce::Component*) &transposeSlider,
                                (juce::Component*) &transposeValue, (juce::Component*) &combineMelodic,
                                (juce::Component*) &combineRhythm, (juce::Component*) &dragAll })
        addAndMakeVisible (c);
    viewport.setViewedComponent (&rowsContainer, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    addChildComponent (emptyLabel);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (saveAllButton);

    dragIcon = loadIcon ("panel-drag", [] (const juce::String& error) { Utility::log ("%s", error.toRawUTF8()); });
    if (dragIcon != nullptr)
    {
        dragIcon->replaceColour (juce::Colour (0xff808080), juce::Colour (0x80808080));
        dragIcon->replaceColour (juce::Colours::black, juce::Colour (0xff808080));
    }

    restoringOptions = true;
    if (auto* settings = clipSettingsOf (engine))
    {
        const int bars = settings->getIntValue ("clips/bars", 0);
        barsSlider.setValue (bars < 1 ? 0 : std::min (bars, maxBars), juce::dontSendNotification);
        transposeSlider.setValue (std::clamp (settings->getIntValue ("clips/transpose", 0), -maxTranspose, maxTranspose),
                                  juce::dontSendNotification);
        combineMelodic.setToggleState (settings->getBoolValue ("clips/combineMelodic", false), juce::dontSendNotification);
        combineRhythm.setToggleState (settings->getBoolValue ("clips/combineRhythm", false), juce::dontSendNotification);
    }
    // The value labels are filled while still restoring: nothing is stored again or marked stale.
    barsChanged();
    transposeChanged();
    restoringOptions = false;

    startRevision = (std::uint64_t) engine.changeSerial.load();
    refreshStatus();
    startTimer (idleIntervalMs);
}

ClipsPanel::~ClipsPanel()
{
    stopTimer();
    barsSlider.setLookAndFeel (nullptr);
    transposeSlider.setLookAndFeel (nullptr);
    chips.clear();
}

//==============================================================================
void ClipsPanel::startPreparation()
{
    startRevision = (std::uint64_t) engine.changeSerial.load();
    Service::Export::ClipRequest request;
    request.bars = clipsPanelDetail::clipRoundEven (barsSlider.getValue());
    request.combineMelodic = combineMelodic.getToggleState();
    request.combineRhythm = combineRhythm.getToggleState();
    request.transpose = clipsPanelDetail::clipRoundEven (transposeSlider.getValue());
    request.stepCap = clipsPanelDetail::clipStepCap;
    request.barCap = maxBars;
    const auto started = preparation.start (request);
    if (started.failed())
    {
        statusText = started.getErrorMessage();
        statusIsMessage = true;
        refreshStatus();
        return;
    }
    preparing = true;
    statusLabel.setText ("preparing...", juce::dontSendNotification);
    refreshStatus();
    startTimer (busyIntervalMs);
}

void ClipsPanel::cancelPreparation (const juce::String& message)
{
    if (! preparation.isRunning())
        return;
    preparation.cancel();
    preparing = false;
    if (prepared)
        stale = true;
    statusText = message;
    statusIsMessage = true;
    startTimer (idleIntervalMs);
    refreshStatus();
}

void ClipsPanel::markStale()
{
    if (preparation.isRunning())
        cancelPreparation ("The piece changed while preparing. Press Prepare again.");
    else if (prepared && ! stale)
    {
        stale = true;
        refreshStatus();
    }
}

void ClipsPanel::refreshStatus()
{
    using namespace clipsPanelDetail;
    const juce::String buttonText = preparing ? "Cancel" : "Prepare";
    if (prepareButton.getButtonText() != buttonText)
        prepareButton.setButtonText (buttonText);
    const bool highlighted = ! preparing && (! prepared || stale);
    prepareButton.setColour (juce::TextButton::buttonColourId, highlighted ? clipAmber : clipRowBackground);
    prepareButton.setColour (juce::TextButton::textColourOffId, highlighted ? juce::Colours::black : juce::Colours::white);
    if (! preparing)
        statusLabel.setText (stale && ! statusIsMessage ? juce::String ("Out of date: press Prepare.") : statusText,
                             juce::dontSendNotification);
    saveAllButton.setEnabled (clipsCurrent() && ! rows().empty());
    for (auto& chip : chips)
        chip->refresh();
    const bool empty = rows().empty();
    emptyLabel.setVisible (empty);
    if (empty)
    {
        juce::String text;
        if (preparing)
            text = "Preparing...";
        else if (! prepared)
            text = "Press Prepare to make the clips.";
        else if (! result().messages.isEmpty())
            text = result().messages.joinIntoString (" ");
        else
            text = "Nothing is sounding.";
        emptyLabel.setText (text, juce::dontSendNotification);
    }
    dragAll.repaint();
}

void ClipsPanel::saveSettings()
{
    if (auto* settings = clipsPanelDetail::clipSettingsOf (engine))
    {
        settings->setValue ("clips/bars", clipsPanelDetail::clipRoundEven (barsSlider.getValue()));
        settings->setValue ("clips/transpose", clipsPanelDetail::clipRoundEven (transposeSlider.getValue()));
        settings->setValue ("clips/combineMelodic", combineMelodic.getToggleState());
        settings->setValue ("clips/combineRhythm", combineRhythm.getToggleState());
    }
}

void ClipsPanel::timerCallback()
{
    const auto revision = (std::uint64_t) engine.changeSerial.load();
    if (revision != startRevision)
    {
        startRevision = revision;
        markStale();
    }
    if (! preparation.isRunning())
        return;
    if (isShowing() && getWidth() > 0 && getHeight() > 0)
    {
        if (preparation.advance (Service::Export::ClipPreparation::sliceBudgetMs))
            finishPreparation();
    }
    else
    {
        cancelPreparation ("Cancelled: the panel was closed.");
    }
}

void ClipsPanel::finishPreparation()
{
    startTimer (idleIntervalMs);
    preparing = false;
    prepared = true;
    stale = false;
    statusLabel.setTooltip ({});
    setHolds (statusLabel, {});
    statusIsMessage = false;

    const auto& clipRows = rows();
    statusText = {};
    juce::StringArray holds;
    if (! clipRows.empty())
        statusText = juce::String ((int) clipRows.size()) + (clipRows.size() == 1 ? " clip" : " clips");
    if (! result().shortened.isEmpty())
    {
        statusText << ", shortened to fit";
        statusLabel.setTooltip ("Clips status\nA clip holds up to " + juce::String (maxBars) + " bars or "
                                + juce::String (clipsPanelDetail::clipStepCap) + " steps, whichever comes first.");
        holds.add ("shortened: " + result().shortened.joinIntoString (", "));
    }
    // A clip whose file could not be written cannot be dragged or saved: say so rather than let
    // its row merely look dim.
    juce::StringArray unwritten;
    for (const auto& row : clipRows)
        if (row.file.getFullPathName().isEmpty())
            unwritten.add (row.clip.name.isNotEmpty() ? row.clip.name : row.clip.id);
    if (! unwritten.isEmpty())
    {
        statusText << ", " << unwritten.size() << " not written";
        holds.add ("not written: " + unwritten.joinIntoString (", "));
    }
    // Rows alone would not tell that a muted part made no clip: the status line names each one
    // left out, and its hover gives the reasons in full.
    if (! clipRows.empty() && ! result().leftOut.isEmpty())
    {
        statusText << "; left out: " << result().leftOut.joinIntoString (", ");
        holds.add (result().messages.joinIntoString (" "));
    }
    if (! holds.isEmpty())
        setHolds (statusLabel, holds);

    chips.clear();
    for (size_t i = 0; i < clipRows.size(); ++i)
    {
        auto chip = std::make_unique<Chip> (*this, i);
        rowsContainer.addAndMakeVisible (*chip);
        chips.push_back (std::move (chip));
    }
    layoutChips();
    refreshStatus();
}

//==============================================================================
juce::StringArray ClipsPanel::collectDragFiles() const
{
    juce::StringArray paths;
    for (const auto& row : rows())
        if (row.included && clipsPanelDetail::clipIsUsableFile (row.file))
            paths.add (row.file.getFullPathName());
    return paths;
}

void ClipsPanel::startDrag (juce::Component& source, const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return;
    if (performFileDrag)
        performFileDrag (source, paths);
    else
        juce::DragAndDropContainer::performExternalDragDropOfFiles (paths, false, &source, [] {});
}

void ClipsPanel::saveAll()
{
    if (! clipsCurrent())
    {
        engine.postToast (2, "Nothing to save", prepared ? "The clips are out of date: press Prepare." : "Press Prepare first.");
        return;
    }
    juce::Array<juce::File> files;
    for (const auto& path : collectDragFiles())
        files.add (juce::File (path));
    if (files.isEmpty())
    {
        engine.postToast (2, "Nothing to save", "No clip is included.");
        return;
    }
    fileDialog::Question question;
    question.title = "Save the clips into a folder";
    question.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectDirectories;
    auto* editor = Gui::EditorServices::of (*this);
    juce::Component::SafePointer<ClipsPanel> safe (this);
    fileDialog::ask (editor != nullptr ? &editor->editorComponent() : nullptr, fileDialog::inWindowFor (engine),
                     question,
                     [safe, files] (const juce::File& folder)
                     {
                         if (safe != nullptr)
                             safe->saveAllInto (folder, files);
                     });
}

void ClipsPanel::saveAllInto (const juce::File& folder, const juce::Array<juce::File>& files)
{
    if (folder.getFullPathName().isEmpty())
        return;
    juce::StringArray replaced;
    if (folder.isDirectory())
        for (const auto& file : files)
            if (folder.getChildFile (file.getFileName()).exists())
                replaced.add (file.getFileName());
    if (replaced.isEmpty())
    {
        copyInto (folder, files);
        return;
    }
    juce::WeakReference<ClipsPanel> weak (this);
    auto answer = [weak, folder, files] (bool replace)
    {
        if (replace && weak != nullptr)
            weak->copyInto (folder, files);
    };
    if (confirmReplace)
    {
        confirmReplace (replaced, answer);
        return;
    }
    const auto question = replaced.size() == 1 ? "\"" + replaced[0] + "\" is already in " + folder.getFullPathName() + "."
                                               : juce::String (replaced.size()) + " clips of the same names are already in "
                                                     + folder.getFullPathName() + ".";
    juce::NativeMessageBox::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace the files?", question, this,
                                             juce::ModalCallbackFunction::create ([answer] (int result) { answer (result != 0); }));
}

void ClipsPanel::copyInto (const juce::File& folder, const juce::Array<juce::File>& files)
{
    const auto report = Service::Export::ClipPreparation::saveInto (folder, files);
    if (report.error.isNotEmpty())
    {
        engine.postToast (3, "Save failed", report.error);
        return;
    }
    engine.postToast (report.copied == report.total ? 1 : 2, "Clips saved",
                      juce::String (report.copied) + " of " + juce::String (report.total) + " clips written to "
                          + folder.getFullPathName());
}

void ClipsPanel::importMidi()
{
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    auto* editor = Gui::EditorServices::of (*this);
    if (editor == nullptr)
        return;
    MidiImportDialog::launchWithChooser (editor->editorComponent(), engine);
}

juce::Colour ClipsPanel::barColour (const juce::String& key) const
{
    if (key == "chord")
        return juce::Colour (ostrel::palette::chordPurple);
    if (key.startsWith ("rhythm:"))
    {
        const auto voice = ostrel::leadingDecimal (key.fromFirstOccurrenceOf (":", false, false).trimStart());
        if (voice >= 0 && voice <= 20)
        {
            auto hue = std::fmod ((double) engine.rhythmVoiceHue ((int) voice), 360.0);
            if (hue < 0.0)
                hue += 360.0;
            return juce::Colour::fromHSL ((float) (hue / 360.0), 1.0f, 0.5f, 1.0f);
        }
        return juce::Colour (ostrel::palette::rhythmGreen);
    }
    if (key.startsWith ("rhythm"))
        return juce::Colour (ostrel::palette::rhythmGreen);
    if (key == "melodicB")
        return juce::Colour (ostrel::palette::melodicBBlue);
    return juce::Colour (ostrel::palette::melodicRed);
}

//==============================================================================
void ClipsPanel::barsChanged()
{
    const int n = clipsPanelDetail::clipRoundEven (barsSlider.getValue());
    const juce::String text = n < 1 ? juce::String ("natural") : juce::String (n) + (n == 1 ? " bar" : " bars");
    barsValue.setText (text, juce::dontSendNotification);
    const juce::String line = n < 1 ? juce::String ("natural: each clip's own loop") : text;
    setHolds (barsSlider, { line });
    optionChanged();
}

void ClipsPanel::transposeChanged()
{
    const int t = clipsPanelDetail::clipRoundEven (transposeSlider.getValue());
    const juce::String text = t == 0 ? juce::String ("0") : (t > 0 ? "+" : "") + juce::String (t);
    transposeValue.setText (text, juce::dontSendNotification);
    const juce::String line = t == 0 ? juce::String ("no transpose")
                                     : text + (std::abs (t) == 1 ? " semitone" : " semitones");
    setHolds (transposeSlider, { line });
    optionChanged();
}

void ClipsPanel::optionChanged()
{
    if (restoringOptions)
        return;
    saveSettings();
    markStale();
}

//==============================================================================
void ClipsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void ClipsPanel::resized()
{
    using namespace clipsPanelDetail;
    const int x = margin, w = std::max (0, getWidth() - 2 * margin);
    int y = margin, remaining = std::max (0, getHeight() - 2 * margin);
    const int c = std::min (captionWidth, w), v = std::min (captionWidth, w - c);

    auto optionRowAt = [&] (juce::Label& caption, juce::Slider& slider, juce::Label& value)
    {
        const int r = std::min (optionRow, remaining);
        const int top = clipTakeTop (y, remaining, r);
        caption.setBounds (x, top, c, r);
        value.setBounds (x + w - v, top, v, r);
        slider.setBounds (x + c, top, w - c - v, r);
    };
    optionRowAt (barsCaption, barsSlider, barsValue);
    clipTakeTop (y, remaining, optionGap);
    optionRowAt (transposeCaption, transposeSlider, transposeValue);
    clipTakeTop (y, remaining, optionGap);

    const int half = w / 2;
    const juce::Font toggleFont (toggleFontHeight);
    auto shortest = [&] (const juce::String& text)
    {
        const auto ladder = ostrel::abbreviationLadder (text, ostrel::wordByWord);
        return ostrel::textWidth (toggleFont, ladder.isEmpty() ? text : ladder[ladder.size() - 1]);
    };
    auto setToggleText = [] (juce::ToggleButton& toggle, const juce::String& text)
    {
        if (toggle.getButtonText() != text)
        {
            toggle.setButtonText (text);
            toggle.repaint();
        }
    };
    if (shortest ("Combine Melodic") + tickAllowance <= (float) half && shortest ("Combine Rhythm") + tickAllowance <= (float) half)
    {
        const int r = std::min (optionRow, remaining);
        const int top = clipTakeTop (y, remaining, r);
        combineMelodic.setBounds (x, top, half, r);
        combineRhythm.setBounds (x + half, top, w - half, r);
        setToggleText (combineMelodic, ostrel::abbreviateToWidth (toggleFont, "Combine Melodic", (float) half - tickAllowance,
                                                                  ostrel::wordByWord));
        setToggleText (combineRhythm, ostrel::abbreviateToWidth (toggleFont, "Combine Rhythm", (float) (w - half) - tickAllowance,
                                                                 ostrel::wordByWord));
    }
    else
    {
        for (auto* toggle : { &combineMelodic, &combineRhythm })
        {
            const int r = std::min (optionRow, remaining);
            toggle->setBounds (x, clipTakeTop (y, remaining, r), w, r);
        }
        setToggleText (combineMelodic, ostrel::abbreviateToWidth (toggleFont, "Combine Melodic", (float) w - tickAllowance,
                                                                  ostrel::wordByWord));
        setToggleText (combineRhythm, ostrel::abbreviateToWidth (toggleFont, "Combine Rhythm", (float) w - tickAllowance,
                                                                 ostrel::wordByWord));
    }
    clipTakeTop (y, remaining, optionsGap);

    int b = 0;
    const int buttonsY = clipTakeBottom (y, remaining, buttonRow, b);
    const int s = std::min (saveAllWidth, w);
    saveAllButton.setBounds (x + w - s, buttonsY, s, b);
    const int gap = std::min (buttonGap, w - s);
    const int i = std::min (importWidth, std::max (0, w - s - gap));
    importButton.setBounds (x + w - s - gap - i, buttonsY, i, b);
    int taken = 0;
    clipTakeBottom (y, remaining, statusGap, taken);
    const int statusY = clipTakeBottom (y, remaining, statusHeight, taken);
    statusLabel.setBounds (x, statusY, w, taken);
    clipTakeBottom (y, remaining, statusGap, taken);

    const int p = std::min (prepareRow, remaining);
    const int prepareY = clipTakeTop (y, remaining, p);
    const int q = std::min (prepareWidth, half);
    prepareButton.setBounds (x, prepareY + 1, q, std::max (0, p - 2));
    const int g = std::min (buttonGap, w - q);
    dragAll.setBounds (x + q + g, prepareY, std::max (0, w - q - g), p);
    clipTakeTop (y, remaining, listGap);

    viewport.setBounds (x, y, w, std::max (0, remaining));
    emptyLabel.setBounds (viewport.getBounds());
    layoutChips();
}

void ClipsPanel::layoutChips()
{
    const int n = (int) chips.size();
    int width = viewport.getWidth();
    if (rowPitch * n > viewport.getHeight())
        width -= viewport.getScrollBarThickness();
    width = std::max (0, width);
    dragAll.setSize (std::max (0, viewport.getX() + width - dragAll.getX()), rowHeight);
    for (int k = 0; k < n; ++k)
        chips[(size_t) k]->setBounds (0, rowPitch * k, width, rowHeight);
    rowsContainer.setSize (width, std::max (1, rowPitch * n));
}

//==============================================================================
ClipsPanel::Chip::Chip (ClipsPanel& p, size_t i) : panel (p), index (i)
{
    includeBox.setClickingTogglesState (true);
    if (index < panel.rows().size())
        includeBox.setToggleState (panel.rows()[index].included, juce::dontSendNotification);
    includeBox.onClick = [this]
    {
        if (index >= panel.rows().size())
            return;
        panel.preparation.setIncluded (index, includeBox.getToggleState());
        refresh();
        panel.dragAll.repaint();
    };
    addAndMakeVisible (includeBox);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

ClipsPanel::Chip::~Chip() = default;

float ClipsPanel::Chip::opacity() const
{
    if (index >= panel.rows().size())
        return clipsPanelDetail::clipDimOpacity;
    const auto& row = panel.rows()[index];
    return row.included && panel.clipsCurrent() && clipsPanelDetail::clipIsUsableFile (row.file) ? 1.0f
                                                                                             : clipsPanelDetail::clipDimOpacity;
}

juce::String ClipsPanel::Chip::detailText() const
{
    if (index >= panel.rows().size())
        return {};
    const auto& clip = panel.rows()[index].clip;
    const auto& result = panel.result();
    const double beatsPerBar = std::max (1, result.numerator) * 4.0 / std::max (1, result.denominator);
    const double bars = clip.length / beatsPerBar;
    const double whole = std::round (bars);
    juce::String length;
    if (std::abs (bars - whole) <= 0.01)
        length = juce::String ((juce::int64) whole) + (whole == 1.0 ? " bar" : " bars");
    else
        length = juce::String (bars, 2) + " bars";
    return length + " / " + juce::String (clip.steps) + " steps / " + juce::String ((int) clip.notes.size()) + " notes";
}

void ClipsPanel::Chip::refresh()
{
    if (index < panel.rows().size())
        includeBox.setToggleState (panel.rows()[index].included, juce::dontSendNotification);
    setMouseCursor (panel.clipsCurrent() ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void ClipsPanel::Chip::mouseDown (const juce::MouseEvent& e)
{
    downPosition = e.getPosition();
    dragStarted = false;
}

void ClipsPanel::Chip::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStarted || ! clipsPanelDetail::clipMovedEnough (downPosition, e.getPosition(), dragThreshold))
        return;
    if (index >= panel.rows().size() || ! panel.clipsCurrent())
        return;
    const auto& row = panel.rows()[index];
    if (! row.included || ! clipsPanelDetail::clipIsUsableFile (row.file))
        return;
    dragStarted = true;
    panel.startDrag (*this, juce::StringArray (row.file.getFullPathName()));
}

void ClipsPanel::Chip::mouseUp (const juce::MouseEvent&)
{
    dragStarted = false;
}

void ClipsPanel::Chip::parentHierarchyChanged()
{
    if (auto* editor = Gui::EditorServices::of (*this))
    {
        juce::Component::SafePointer<Chip> safe (this);
        editor->hoverBubbles().registerInfo (*this, [safe] (juce::Point<int> point)
        {
            HoverBubbleManager::Info info;
            if (safe == nullptr)
                return info;
            const auto spot = safe->textSpots.textAt (-1, point);
            if (spot.text.isNotEmpty())
            {
                info.title = spot.text;
                info.anchor = spot.area;
            }
            return info;
        });
    }
}

void ClipsPanel::Chip::paint (juce::Graphics& g)
{
    using namespace clipsPanelDetail;
    if (index >= panel.rows().size())
        return;
    const auto& row = panel.rows()[index];
    const int w = getWidth(), h = getHeight();
    const float alpha = opacity();
    g.setColour (clipScaled (clipRowBackground, alpha));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) std::max (0, w - 2), (float) std::max (0, h - 2), 4.0f);
    g.setColour (clipScaled (panel.barColour (row.clip.id), alpha));
    g.fillRoundedRectangle (30.0f, 6.0f, 6.0f, (float) std::max (0, h - 12), 2.0f);

    textSpots.clearKey (-1);
    const int room = w - 68;
    const int nameWidth = std::min (room, std::max (40, room / 2));
    g.setFont (juce::Font (13.0f));
    g.setColour (clipScaled (juce::Colours::white, alpha));
    // A clip without a name (a voice never labelled) is shown by its key rather than as a blank.
    textSpots.drawText (g, row.clip.name.isNotEmpty() ? row.clip.name : row.clip.id, 42, 0, nameWidth, h,
                        juce::Justification::centredLeft);
    g.setFont (juce::Font (11.0f));
    g.setColour (clipScaled (clipDetailGrey, alpha));
    textSpots.drawText (g, detailText(), 42 + nameWidth, 0, room - nameWidth, h, juce::Justification::centredRight);
    clipDrawIcon (g, panel.dragIcon.get(), w, h, alpha);
}

void ClipsPanel::Chip::resized()
{
    includeBox.setBounds (4, 0, 22, getHeight());
}

//==============================================================================
ClipsPanel::DragAllChip::DragAllChip (ClipsPanel& p) : panel (p) {}

float ClipsPanel::DragAllChip::opacity() const
{
    return panel.clipsCurrent() && ! panel.collectDragFiles().isEmpty() ? 1.0f : clipsPanelDetail::clipDimOpacity;
}

juce::String ClipsPanel::DragAllChip::text() const
{
    const int count = panel.collectDragFiles().size();
    return count >= 1 ? "Drag all (" + juce::String (count) + ")" : juce::String ("Drag all");
}

void ClipsPanel::DragAllChip::mouseDown (const juce::MouseEvent& e)
{
    downPosition = e.getPosition();
    dragStarted = false;
}

void ClipsPanel::DragAllChip::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStarted || ! clipsPanelDetail::clipMovedEnough (downPosition, e.getPosition(), dragThreshold) || ! panel.clipsCurrent())
        return;
    const auto paths = panel.collectDragFiles();
    if (paths.isEmpty())
        return;
    dragStarted = true;
    panel.startDrag (*this, paths);
}

void ClipsPanel::DragAllChip::mouseUp (const juce::MouseEvent&)
{
    dragStarted = false;
}

void ClipsPanel::DragAllChip::paint (juce::Graphics& g)
{
    using namespace clipsPanelDetail;
    const int w = getWidth(), h = getHeight();
    const float alpha = opacity();
    const juce::Rectangle<float> box (1.0f, 1.0f, (float) std::max (0, w - 2), (float) std::max (0, h - 2));
    g.setColour (clipScaled (clipDragAllBackground, alpha));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (clipScaled (clipDragAllOutline, alpha));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    g.setColour (clipScaled (juce::Colours::white, alpha));
    g.setFont (juce::Font (13.0f));
    g.drawText (text(), juce::Rectangle<int> (10, 0, std::max (0, w - 20), h), juce::Justification::centredLeft, true);
    clipDrawIcon (g, panel.dragIcon.get(), w, h, alpha);
}
//==============================================================================
std::vector<TutorialStep> ClipsPanel::tutorialSteps()
{
    std::vector<TutorialStep> steps;
    appendTutorialStep (steps, &barsSlider, "Bars", "How long each clip is: the phrase's natural length (as long as a clip can hold), or a fixed bar count so every clip lines up in the DAW.");
    appendTutorialStep (steps, &transposeSlider, "Transpose", "Shift the notes in semitones - the grid stays as it is, only the files move.");
    appendTutorialStep (steps, &combineMelodic, "Combine Melodic", "One clip for both melodic devices instead of one per device.");
    appendTutorialStep (steps, &combineRhythm, "Combine Rhythm", "One clip for every rhythm voice instead of one per voice.");
    appendTutorialStep (steps, &prepareButton, "Prepare", "Make the clips from the piece as it is now. Edit afterwards and the rows dim until you prepare them again, so a drag is always what you hear.");
    appendTutorialStep (steps, &dragAll, "Drag all", "Drag every ticked clip in one go - drop it on a DAW track and each clip lands on its own track.");
    if (! chips.empty())
        appendTutorialStep (steps, chips.front().get(), "A clip", "One prepared player: tick it to include it in Drag all and Save all, or drag this row alone. The colour is the player's own.");
    appendTutorialStep (steps, &viewport, "The clips", "Press Prepare and each player that has something to play appears here as a row you can drag into your DAW.");
    appendTutorialStep (steps, &importButton, "Import", "The mirror: bring a MIDI file in and it lands as a live phrase on the grid - notes, hits or chords - not a frozen recording.");
    appendTutorialStep (steps, &saveAllButton, "Save all", "Write every ticked clip to a folder as MIDI files.");
    // The panel has no send-to-device button, so that step of the walk is left out.
    return steps;
}
} // namespace Gui
