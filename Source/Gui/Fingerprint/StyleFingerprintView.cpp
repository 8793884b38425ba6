#include "Gui/Fingerprint/StyleFingerprintView.h"

#include "BinaryData.h"
#include "Gui/ComponentProperties.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Ostrel.h"
#include "Service/Grammar/RhythmGrammar.h"
#include "Service/State/CopyPaste.h"
#include "Service/State/RhythmTree.h"
#include "Service/Style/StyleLoader.h"
#include "Style/Menus.h"
#include "Utility/Log.h"
#include "Utility/SafeFileWrite.h"

#include <cmath>

namespace Gui
{
namespace fingerprintview
{
const char* const rhythmDials[8] { "density", "syncopation", "surface", "accent", "looseness", "polymeter", "mutation", "fill" };
const char* const rhythmFigureNames[9] { "Beat blocks", "Horizon", "Triangles", "Gap arcs", "Waves",
                                         "Discs", "Loose impulses", "Polymeter rings", "The surprise" };
const char* const triangleHueNames[6] { "swing depth", "ghost share", "spine share", "velocity spread", "uncertainty", "density" };
const int triangleHues[6] { 1, 4, 3, 5, 6, 9 };
const int sweepSeeds[4] { 16, 32, 48, 96 };

/** The running cook: stops between seeds once the pool asks its job to. */
class RhythmJob : public juce::ThreadPoolJob
{
public:
    explicit RhythmJob (StyleFingerprintView::RhythmCookRequest r) : juce::ThreadPoolJob ("fingerprint"), request (std::move (r)) {}

    JobStatus runJob() override
    {
        auto result = StyleFingerprintView::cookRhythm (request, [this] { return shouldExit(); });
        if (shouldExit())
            return jobHasFinished;
        juce::MessageManager::callAsync ([view = request.view, alive = request.alive, result = std::move (result)]() mutable
        {
            if (auto token = alive.lock())
                view->adoptCookResult (result);
        });
        return jobHasFinished;
    }

private:
    StyleFingerprintView::RhythmCookRequest request;
};
} // namespace fingerprintview

StyleFingerprintView::StyleFingerprintView (OstrelEngine& e) : engine (e)
{
    setTitle ("Abstract Impression");
    if (auto* settings = engine.globalSettings.getUserSettings())
    {
        rhythmOptions.figureMask = juce::jlimit (1, 511, settings->getIntValue ("fingerprint/figures", 511));
        rhythmOptions.triangleHue = juce::jlimit (0, 11, settings->getIntValue ("fingerprint/triangle-hue", 1));
        seedCount = juce::jlimit (8, 256, settings->getIntValue ("fingerprint/seeds", 32));
    }
    statusText = "no style";
}

StyleFingerprintView::~StyleFingerprintView()
{
    if (watchedChordPattern.isValid())
        watchedChordPattern.removeListener (this);
    if (watchedRhythm.isValid())
        watchedRhythm.removeListener (this);
    // A running cook sees the stop request between two seeds, so this returns at once.
    pool.removeAllJobs (true, 4000);
    fileChooser.reset();
    aliveToken.reset();
}

//==============================================================================
juce::String StyleFingerprintView::documentHash (const juce::String& id)
{
    // Serialising the document every tick is the costly part of the key: it is hashed once per
    // library revision and style.
    auto& loader = *engine.styleLoader;
    const auto revision = loader.getRevision();
    if (revision == hashedRevision && id == hashedId)
        return hashedText;
    juce::var document;
    {
        const juce::ScopedReadLock lock (loader.getLock());
        if (const auto* entry = loader.find (id))
            document = entry->effective.isObject() ? entry->effective : entry->document;
    }
    hashedText = document.isObject() ? juce::String (juce::JSON::toString (document, true).hashCode64()) : juce::String ("-");
    hashedRevision = revision;
    hashedId = id;
    return hashedText;
}

juce::String StyleFingerprintView::cookKey()
{
    const auto dial = [this] (const juce::String& id) -> juce::String
    {
        auto* parameter = engine.apvts.getParameter (id);
        if (parameter == nullptr)
            return {};
        const auto plain = parameter->convertFrom0to1 (parameter->getValue());
        return "|" + juce::String (fingerprint::roundEven (engine.effectiveParameter (id.toRawUTF8(), plain)));
    };
    if (part != 0)
        return {}; // only the rhythm part is measured so far
    const auto id = engine.rhythmStyleId();
    if (id.isEmpty() || engine.rhythmSourceIsTrained())
        return {};
    juce::String key;
    key << "rhythm|" << id << "|" << engine.styleLoader->flavourFor (id) << "|" << documentHash (id);
    for (auto* name : fingerprintview::rhythmDials)
        key << dial ("RHYTHM:GEN:" + juce::String (name).toUpperCase());
    const auto* settings = engine.globalSettings.getUserSettings();
    key << "|" << (settings != nullptr && settings->getBoolValue ("generator/rhythm-fill-condition", false) ? "f" : "-");
    key << "|" << seedCount;
    const auto steps = RhythmTree::numSteps (engine.rhythmTree());
    key << "|" << (steps > 0 ? steps : engine.generatorSteps);
    return key;
}

void StyleFingerprintView::refreshFromEngine()
{
    const auto chordPattern = engine.state.getChildWithName ("chord").getChildWithName ("pattern");
    const auto rhythmChild = engine.state.getChildWithName ("rhythm");
    for (auto [found, watched] : { std::pair { chordPattern, &watchedChordPattern }, std::pair { rhythmChild, &watchedRhythm } })
        if (found != *watched)
        {
            if (watched->isValid())
                watched->removeListener (this);
            *watched = found;
            if (watched->isValid())
                watched->addListener (this);
            ++treeRevision;
        }

    const auto shown = engine.chordViewShown ? 1 : (engine.rhythmViewShown ? 0 : 2);
    if (shown != part)
    {
        part = shown;
        figures.clear();
        cookedKey = {};
        pendingKey = {};
        settleTicks = 0;
        repaint();
    }

    const auto key = cookKey();
    if (key.isNotEmpty())
    {
        if (key == cookedKey)
        {
            pendingKey = {};
            settleTicks = 0;
        }
        else if (key == pendingKey)
        {
            if (settleTicks++ >= 6)
            {
                settleTicks = 0;
                startCook (false);
            }
        }
        else
        {
            pendingKey = key;
            settleTicks = 0;
            startCook (true);
        }
        return;
    }

    juce::String reason;
    if (part == 1)
        reason = engine.chordTrainedAvailable() ? "source is Trained" : "no style";
    else if (part == 2)
        reason = engine.melodicSourceIsTrained() ? "source is Trained" : "no style";
    else
        reason = engine.rhythmStyleId().isEmpty() ? "no rhythm style" : "source is Trained";
    if (! figures.empty() || statusText != reason)
    {
        figures.clear();
        rhythm = {};
        cookedKey = {};
        statusText = reason;
        repaint();
    }
    pendingKey = {};
}

void StyleFingerprintView::startCook (bool quick)
{
    const auto key = pendingKey;
    if (key.isEmpty() || part != 0)
        return;
    const auto n = quick ? juce::jmin (seedCount, 32) : seedCount;
    const bool capped = n < seedCount;
    if (key == cookingKey && capped == cookingCapped)
        return;
    if (! quick && key == cookedKey)
        return;

    auto& loader = *engine.styleLoader;
    const auto id = engine.rhythmStyleId();
    // The job gets its own deep copy: the library may reload its documents while it runs.
    const auto style = loader.document (id).clone();
    if (! style.isObject())
    {
        statusText = "no rhythm style";
        figures.clear();
        repaint();
        return;
    }

    RhythmCookRequest request;
    request.view = this;
    request.alive = aliveToken;
    request.generation = ++generation;
    request.style = style;
    const auto rhythmTree = engine.rhythmTree();
    const auto treeSteps = RhythmTree::numSteps (rhythmTree);
    request.steps = juce::jlimit (4, 128, treeSteps > 0 ? treeSteps : engine.generatorSteps);
    request.seeds = n;
    request.seedBase = 1;
    request.representativeSeed = (juce::int64) rhythmTree.getProperty ("grammarSeed", 0);
    request.flavour = loader.flavourFor (id);
    if (const auto* settings = engine.globalSettings.getUserSettings())
        request.fillCondition = settings->getBoolValue ("generator/rhythm-fill-condition", false);
    for (auto* name : fingerprintview::rhythmDials)
    {
        const auto parameterId = "RHYTHM:GEN:" + juce::String (name).toUpperCase();
        if (auto* parameter = engine.apvts.getParameter (parameterId))
        {
            const auto plain = parameter->convertFrom0to1 (parameter->getValue());
            request.dials[name] = juce::jlimit (0, 100, fingerprint::roundEven (engine.effectiveParameter (parameterId.toRawUTF8(), plain)));
        }
    }
    request.cookKey = key;
    request.styleLabel = id;
    request.capped = capped;
    request.options = rhythmOptions;
    request.viewWidth = viewWidth;
    request.viewHeight = viewHeight;

    cooking = true;
    cookingKey = key;
    cookingCapped = capped;
    pool.addJob (new fingerprintview::RhythmJob (std::move (request)), true);
}

StyleFingerprintView::CookResult StyleFingerprintView::cookRhythm (const RhythmCookRequest& request,
                                                                   const std::function<bool()>& stop)
{
    CookResult result;
    result.cookKey = request.cookKey;
    result.styleLabel = request.styleLabel;
    result.generation = request.generation;
    result.capped = request.capped;
    result.part = 0;

    const auto steps = juce::jlimit (1, 128, request.steps);
    const auto runner = [&request, steps] (std::uint64_t seed, fingerprint::RhythmRun& run)
    {
        Service::RhythmGrammar::Params params;
        params.steps = steps;
        params.seed = seed;
        params.dials = request.dials;
        params.flavour = request.flavour;
        params.fillCondition = request.fillCondition;
        std::vector<Service::RhythmGrammar::Track> tracks;
        Service::RhythmGrammar::Report report;
        if (! Service::RhythmGrammar::generate (request.style, params, tracks, report))
        {
            run.error = report.error;
            return false;
        }
        run.barSteps = report.barSteps;
        run.bars = report.bars;
        run.repairs = report.repairs;
        for (const auto& track : tracks)
        {
            fingerprint::RhythmRun::Lane lane;
            lane.name = track.name;
            lane.timingGroup = track.timingGroup;
            lane.skeleton = track.skeleton;
            lane.active = track.placed;
            lane.dropped = track.dropped;
            lane.cycleLength = track.laneSteps;
            lane.swing = track.swing;
            lane.nudgeMs = track.nudgeMs;
            lane.spreadMs = track.spreadMs;
            for (int k = 0; k < steps; ++k)
            {
                lane.trig.push_back (track.trig[(size_t) k] != 0);
                lane.accent.push_back (track.accent[(size_t) k] != 0);
                lane.ratchet.push_back (track.ratchet[(size_t) k] != 0);
                lane.probability.push_back (track.probability[(size_t) k]);
                lane.velocity.push_back (track.velocity[(size_t) k]);
                lane.micro.push_back (track.microMs[(size_t) k]);
            }
            run.lanes.push_back (std::move (lane));
        }
        return true;
    };

    result.rhythm = fingerprint::measureRhythm (request.style, steps, request.seeds, request.seedBase,
                                                request.representativeSeed, runner, stop);
    if (result.rhythm.error.isEmpty())
    {
        result.figures = fingerprint::rhythmFigures (result.rhythm, request.options, request.viewWidth, request.viewHeight);
        result.caption = fingerprint::rhythmCaption (result.rhythm, fingerprint::rhythmFeatures (result.rhythm));
    }
    return result;
}

void StyleFingerprintView::adoptCookResult (CookResult& result)
{
    if (result.generation != generation)
        return;
    cooking = false;
    cookingKey = {};
    if (result.part != part)
        return;
    rhythm = std::move (result.rhythm);
    figures = std::move (result.figures);
    styleLabel = result.styleLabel;
    const auto error = rhythm.error;
    if (! result.capped)
    {
        cookedKey = result.cookKey;
        if (pendingKey == cookedKey)
            pendingKey = {};
        setTooltip ("Abstract Impression\nWhat this style does, drawn from the generator itself; context menu to save it as SVG.");
        const auto lines = juce::StringArray::fromLines (error.isNotEmpty() ? error : result.caption);
        const int severity = 0;
        Gui::setHolds (*this, lines.begin(), lines.size(), &severity, 0);
    }
    statusText = error;
    repaint();
}

void StyleFingerprintView::rebuildFigures()
{
    if (part == 0 && ! rhythm.roles.empty())
        figures = fingerprint::rhythmFigures (rhythm, rhythmOptions, viewWidth, viewHeight);
    else
        figures.clear();
}

void StyleFingerprintView::forgetCookedKey()
{
    cookedKey = {};
    pendingKey = {};
    settleTicks = 0;
}

void StyleFingerprintView::resized()
{
    viewWidth = (float) juce::jmax (1, getWidth());
    viewHeight = (float) juce::jmax (1, getHeight());
    rebuildFigures();
}

//==============================================================================
void StyleFingerprintView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff181818));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    if (figures.empty())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
        g.setFont (juce::Font (11.0f));
        g.drawFittedText (cooking ? juce::String ("cooking") : statusText, getLocalBounds(), juce::Justification::centred, 2);
        return;
    }
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (getLocalBounds());
    for (const auto& f : figures)
    {
        const auto rgb = fingerprint::figureColour (f.colour);
        const auto alpha = f.opacity <= 0.0f ? 0 : (f.opacity >= 1.0f ? 255 : fingerprint::roundEven (f.opacity * 255.0));
        g.setColour (juce::Colour ((juce::uint8) (rgb & 0xff), (juce::uint8) ((rgb >> 8) & 0xff),
                                   (juce::uint8) ((rgb >> 16) & 0xff), (juce::uint8) alpha));
        const juce::PathStrokeType stroke (f.strokeWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded);
        if (f.kind == fingerprint::Figure::polylineKind || f.kind == fingerprint::Figure::pathKind)
        {
            juce::Path path;
            bool drawn = false;
            if (f.kind == fingerprint::Figure::polylineKind)
            {
                if (f.points.size() < 2)
                    continue;
                path.startNewSubPath (f.points[0]);
                for (size_t i = 1; i < f.points.size(); ++i)
                    path.lineTo (f.points[i]);
                if (f.closed && f.points.size() >= 3)
                    path.closeSubPath();
                drawn = true;
            }
            else
                for (const auto& s : f.segments)
                {
                    if (s.op == fingerprint::PathSegment::moveTo)
                        path.startNewSubPath (s.x1, s.y1);
                    else if (s.op == fingerprint::PathSegment::lineTo)
                    {
                        path.lineTo (s.x1, s.y1);
                        drawn = true;
                    }
                    else if (s.op == fingerprint::PathSegment::cubicTo)
                    {
                        path.cubicTo (s.x1, s.y1, s.x2, s.y2, s.x3, s.y3);
                        drawn = true;
                    }
                }
            if (! drawn)
                continue;
            if (f.filled)
                g.fillPath (path);
            else
                g.strokePath (path, stroke);
        }
        else if (f.kind == fingerprint::Figure::circleKind)
        {
            const juce::Rectangle<float> r (f.circle[0] - f.circle[2], f.circle[1] - f.circle[2], 2 * f.circle[2], 2 * f.circle[2]);
            f.filled ? g.fillEllipse (r) : g.drawEllipse (r, f.strokeWidth);
        }
        else if (f.kind == fingerprint::Figure::rectKind)
        {
            const juce::Rectangle<float> r (f.rect[0], f.rect[1], f.rect[2], f.rect[3]);
            f.filled ? g.fillRect (r) : g.drawRect (r, f.strokeWidth);
        }
    }
}

juce::String StyleFingerprintView::buildSvgText (int scale)
{
    if (figures.empty())
        return {};
    fingerprint::Caption caption;
    int size = 0;
    if (const char* logo = BinaryData::getNamedResource ("ostrel_svg", size); logo != nullptr && size > 0)
    {
        const juce::String text (juce::CharPointer_UTF8 (logo), (size_t) size);
        const auto start = text.indexOf ("<path");
        if (start >= 0)
        {
            const auto tag = text.substring (start, text.indexOfChar (start, '>') + 1);
            const auto d = tag.indexOf ("d=\"");
            if (d >= 0)
                caption.glyphPath = tag.substring (d + 3).upToFirstOccurrenceOf ("\"", false, false);
        }
        const auto box = fingerprint::pathDataBounds (caption.glyphPath);
        if (! box.isEmpty())
        {
            caption.glyphX = box.getX();
            caption.glyphY = box.getY();
            caption.glyphWidth = box.getWidth();
            caption.glyphHeight = box.getHeight();
        }
    }
    auto& loader = *engine.styleLoader;
    if (styleLabel.isNotEmpty())
        caption.subtitle = Service::StyleLoader::displayName (styleLabel);
    const auto id = engine.rhythmStyleId();
    const auto flavour = loader.flavourFor (id);
    caption.styleLabel = flavour.isNotEmpty() ? loader.flavourDisplayName (id, flavour) + " - rhythm style"
                                              : juce::String ("rhythm style");
    caption.bandHeight = juce::jmax (viewHeight * 0.13f, 14.0f);
    auto text = fingerprint::writeSvg (figures, "#1a1a1a", caption, viewWidth, viewHeight);
    if (scale >= 2)
    {
        const auto p = text.indexOf ("width=");
        if (p > 0)
            text = text.substring (0, p) + "width=\"" + juce::String (fingerprint::roundEven (viewWidth * scale))
                 + "\" height=\"" + juce::String (fingerprint::roundEven (viewHeight * scale)) + "\">"
                 + text.substring (text.indexOfChar ('>') + 1);
    }
    return text;
}

juce::String StyleFingerprintView::defaultFileName (const juce::String& label)
{
    auto base = label.toLowerCase().replaceCharacter (' ', '-').replaceCharacter ('/', '-');
    // The label is outside text: no separator, no leading dots, nothing that leaves the folder.
    base = base.replaceCharacter ('\\', '-').retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-_.()");
    while (base.startsWithChar ('.'))
        base = base.substring (1);
    if (base.isEmpty())
        base = "style";
    return base + "-abstract-impression.svg";
}

bool StyleFingerprintView::writeSvgFile (const juce::File& file, const juce::String& svgText)
{
    auto crlf = svgText.replace ("\r\n", "\n").replace ("\n", "\r\n");
    return Utility::replaceFileWhenWritten (file, [&crlf] (juce::OutputStream& out)
    { return out.write (crlf.toRawUTF8(), crlf.getNumBytesAsUTF8()); });
}

void StyleFingerprintView::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! e.mods.isPopupMenu())
        return;
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (! c->isEnabled())
            return;
    showMenu (e.getScreenPosition());
}

void StyleFingerprintView::showMenu (juce::Point<int> mouse)
{
    juce::PopupMenu menu;
    ostrel::menu::addItem (menu, 1, "Save SVG...", 16, ! figures.empty());
    ostrel::menu::addItem (menu, 2, "Copy SVG", 2, ! figures.empty());
    menu.addSeparator();
    juce::PopupMenu figuresMenu, colourMenu, sweepMenu;
    for (int i = 0; i < 9; ++i)
        ostrel::menu::addToggleItem (figuresMenu, 100 + i, fingerprintview::rhythmFigureNames[i], true,
                                     (rhythmOptions.figureMask & (1 << i)) != 0, 0);
    figuresMenu.addSeparator();
    ostrel::menu::addToggleItem (figuresMenu, 199, "All", true, rhythmOptions.figureMask == 511, 0);
    menu.addSubMenu ("Figures", figuresMenu);
    for (int i = 0; i < 6; ++i)
        ostrel::menu::addRadioItem (colourMenu, 200 + i, fingerprintview::triangleHueNames[i], true,
                                    rhythmOptions.triangleHue == fingerprintview::triangleHues[i], {}, 0);
    menu.addSubMenu ("Triangle colour", colourMenu);
    for (int i = 0; i < 4; ++i)
        ostrel::menu::addRadioItem (sweepMenu, 300 + i, juce::String (fingerprintview::sweepSeeds[i]) + " seeds", true,
                                    seedCount == fingerprintview::sweepSeeds[i], {}, 0);
    menu.addSubMenu ("Sweep", sweepMenu);
    Gui::addTutorialItem (menu, *this, mouse);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (this), ostrel::menu::Trigger::contextClick,
                        [safe = juce::WeakReference<StyleFingerprintView> (this)] (int id)
                        {
                            if (auto* view = safe.get())
                                view->menuChosen (id);
                        });
}

void StyleFingerprintView::menuChosen (int id)
{
    if (id <= 0)
        return;
    if (id == 2)
    {
        if (engine.clipboard != nullptr)
            engine.clipboard->setText (buildSvgText (1));
        return;
    }
    if (id == 1)
    {
        const auto text = buildSvgText (3);
        if (text.isEmpty())
            return;
        const auto file = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                              .getChildFile (defaultFileName (styleLabel));
        fileChooser = std::make_unique<juce::FileChooser> ("Save the Abstract Impression", file, "*.svg");
        fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                      | juce::FileBrowserComponent::warnAboutOverwriting,
                                  [safe = juce::WeakReference<StyleFingerprintView> (this), text] (const juce::FileChooser& chooser)
                                  {
                                      const auto target = chooser.getResult();
                                      if (target == juce::File())
                                          return;
                                      if (writeSvgFile (target, text))
                                          return;
                                      Utility::log ("%s", ("StyleFingerprintView: could not write " + target.getFullPathName()).toRawUTF8());
                                      // The user asked for the file: say it was not written.
                                      if (auto* view = safe.get())
                                          view->engine.postToast (3, "Save SVG", "Could not write " + target.getFullPathName());
                                  });
        return;
    }
    if (id == 199)
        rhythmOptions.figureMask = 511;
    else if (id >= 100 && id <= 108)
    {
        const int bit = 1 << (id - 100);
        rhythmOptions.figureMask = rhythmOptions.figureMask == bit ? 511 : rhythmOptions.figureMask ^ bit;
    }
    else if (id >= 200 && id <= 205)
        rhythmOptions.triangleHue = fingerprintview::triangleHues[id - 200];
    else if (id >= 300 && id <= 303)
    {
        seedCount = fingerprintview::sweepSeeds[id - 300];
        forgetCookedKey();
    }
    if (auto* settings = engine.globalSettings.getUserSettings())
    {
        settings->setValue ("fingerprint/figures", rhythmOptions.figureMask);
        settings->setValue ("fingerprint/triangle-hue", rhythmOptions.triangleHue);
        settings->setValue ("fingerprint/seeds", seedCount);
    }
    rebuildFigures();
    repaint();
}
} // namespace Gui
