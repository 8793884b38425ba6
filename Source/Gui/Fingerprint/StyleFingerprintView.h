#pragma once

// "Abstract Impression": the picture of what the shown part's style does, drawn from the
// generator itself. Every panel tick derives a cook key; a new key is cooked at once with at most
// 32 seeds and, once it has rested seven ticks, in full, on the view's own single worker thread.
// A request is a deep copy of what the generator needs; the result comes back by value and is
// adopted only when it is the newest and its part is still shown. Closing the view stops a
// running cook between two seeds.
//
// Threads: message thread, except the cook jobs, which touch only their own request.

#include "Gui/Fingerprint/ChordFingerprint.h"
#include "Gui/Fingerprint/MelodicFingerprint.h"
#include "Gui/Fingerprint/RhythmFingerprint.h"
#include "Service/Generation/ChordGenres.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class OstrelEngine;

namespace Gui
{
class StyleFingerprintView : public juce::Component,
                             public juce::SettableTooltipClient,
                             public juce::ValueTree::Listener
{
public:
    using RhythmPrint = fingerprint::RhythmPrint;
    using ChordPrint = fingerprint::ChordPrint;
    using MelodicPrint = fingerprint::MelodicPrint;

    struct CookResult
    {
        RhythmPrint rhythm;
        ChordPrint chord;
        MelodicPrint melodic;
        std::vector<fingerprint::Figure> figures;
        juce::String cookKey, caption, styleLabel;
        int part = 0;
        int generation = 0;
        bool capped = false;
    };

    struct RhythmCookRequest
    {
        StyleFingerprintView* view = nullptr;
        std::weak_ptr<int> alive;
        juce::var style;
        int steps = 16, seeds = 32;
        std::int64_t seedBase = 1, representativeSeed = 0;
        juce::String flavour;
        bool fillCondition = false;
        std::map<juce::String, int> dials;
        juce::String cookKey, styleLabel;
        int generation = 0;
        bool capped = false;
        fingerprint::RhythmOptions options;
        float viewWidth = 260.0f, viewHeight = 150.0f;
    };

    struct ChordCookRequest
    {
        StyleFingerprintView* view = nullptr;
        std::weak_ptr<int> alive;
        Service::ChordWalkParams generator;
        // The job's own copies of the tables the walk reads; generator points at none of them
        // until the job points it here.
        Service::ChordRuleTables tables;
        int steps = 16, seeds = 32;
        std::int64_t seedBase = 1, representativeSeed = 0;
        juce::String cookKey, styleLabel;
        int generation = 0;
        bool capped = false;
        fingerprint::ChordOptions options;
        float viewWidth = 260.0f, viewHeight = 150.0f;
    };

    struct MelodicCookRequest
    {
        StyleFingerprintView* view = nullptr;
        std::weak_ptr<int> alive;
        juce::var style;
        int steps = 16, seeds = 32;
        std::int64_t seedBase = 1, representativeSeed = 0;
        juce::String role { "bass" }, flavour;
        std::map<juce::String, int> dials;
        Service::MelodicGrammar::Harmony harmony;
        Service::MelodicGrammar::Drums drums;
        juce::String cookKey, styleLabel;
        int generation = 0;
        bool capped = false;
        fingerprint::MelodicOptions options;
        float viewWidth = 260.0f, viewHeight = 150.0f;
    };

    explicit StyleFingerprintView (OstrelEngine& engine);
    ~StyleFingerprintView() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    void refreshFromEngine();
    void startCook (bool quick);
    void adoptCookResult (CookResult& result);
    void rebuildFigures();
    /** The next refresh takes the style as new and cooks it again. */
    void forgetCookedKey();

    juce::String cookKey();
    juce::String buildSvgText (int scale);
    void showMenu (juce::Point<int> mouse);
    void menuChosen (int id);
    /** The shown part's figure families and its colour feature, as the menu changes them. */
    int& figureMask();
    int& hue();
    /** Writes the SVG text to a file; false, with the target untouched, when it could not. */
    static bool writeSvgFile (const juce::File& file, const juce::String& svgText);
    /** The file name the save dialog offers for a style label. */
    static juce::String defaultFileName (const juce::String& styleLabel);

    /** Runs a rhythm request on the calling thread (the job's body). */
    static CookResult cookRhythm (const RhythmCookRequest& request, const std::function<bool()>& stop);
    /** Runs a chord request on the calling thread (the job's body). */
    static CookResult cookChord (const ChordCookRequest& request, const std::function<bool()>& stop);
    /** Runs a melodic request on the calling thread (the job's body). */
    static CookResult cookMelodic (const MelodicCookRequest& request, const std::function<bool()>& stop);

    /** The melodic line's harmony from the key, the scale and the chord pattern, over steps. */
    Service::MelodicGrammar::Harmony melodicHarmony (int steps);
    /** What the melodic line can lean on: the visible rhythm voices' hits and energy, and the
        hits of each role of the style that names a voice's instrument. */
    Service::MelodicGrammar::Drums melodicDrums (const juce::var& style, int steps);

    // juce::ValueTree::Listener
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++treeRevision; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++treeRevision; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++treeRevision; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++treeRevision; }
    void valueTreeRedirected (juce::ValueTree&) override { ++treeRevision; }

    OstrelEngine& engine;
    int part = 0; // 0 rhythm, 1 chord, 2 melodic
    fingerprint::RhythmOptions rhythmOptions;
    fingerprint::ChordOptions chordOptions;
    fingerprint::MelodicOptions melodicOptions;
    RhythmPrint rhythm;
    ChordPrint chord;
    MelodicPrint melodic;
    std::vector<fingerprint::Figure> figures;
    float viewWidth = 260.0f, viewHeight = 150.0f;
    juce::String styleLabel;
    juce::ValueTree watchedChordPattern, watchedRhythm;
    std::atomic<std::int64_t> treeRevision { 0 };
    juce::String cookedKey, pendingKey, cookingKey;
    bool cookingCapped = false;
    int settleTicks = 0;
    int generation = 0;
    bool cooking = false;
    juce::String statusText { "no style" };
    int seedCount = 32;
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);
    juce::ThreadPool pool { 1 };

private:
    juce::String documentHash (const juce::String& id);
    std::int64_t hashedRevision = -1;
    juce::String hashedId, hashedText;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StyleFingerprintView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleFingerprintView)
};
} // namespace Gui
