#pragma once

// The product header: the engine that every part of Ostrel works on, and the identifiers of its
// state tree.

#include <juce_audio_processors/juce_audio_processors.h>

#include "Platform/MidiDeviceListWatch.h"
#include "Service/Sound/DemoSound.h"
#include "Service/Sound/NoteScheduler.h"
#include "Service/Sound/NoteState.h"
#include "Service/Sound/VisualKeyboard.h"
#include "Service/State/OriginLedger.h"
#include "Service/Style/StyleLoader.h"
#include "Service/Bond/BrainSync.h"
#include "Service/Generation/GrammarRequest.h"
#include "Service/State/CopyPaste.h"
#include "Service/State/ParameterRepair.h"
#include "Service/State/StateUpgrade.h"
#include "Service/State/VariantManager.h"
#include "Service/State/VoiceMaps.h"
#include "Service/State/TrigSpice.h"
#include "Sequencer/PassLanes.h"
#include "Sequencer/RhythmStage.h"
#include "Sequencer/Sequencer.h"
#include "Sequencer/SnapshotFill.h"
#include "Sequencer/StepClock.h"
#include "Sequencer/TrigConditions.h"
#include "Sequencer/ChordStage.h"
#include "Sequencer/MelodicStage.h"
#include "Sequencer/MidiClockReceiver.h"
#include "Sequencer/MidiUiState.h"
#include "Utility/SnapshotPublisher.h"
#include "Utility/EditSources.h"
#include "Utility/GlobalSettings.h"
#include "Utility/MacroSettings.h"
#include "Utility/ParameterValueTreeState.h"
#include "Utility/ParameterLayout.h"
#include "Utility/ParameterSlots.h"
#include "Utility/RootProperties.h"
#include "Utility/ToastQueue.h"
#include "Utility/ActivityList.h"
#include "Utility/BackgroundWorker.h"
#include "Utility/TransactionLabels.h"
#include "Style/PaletteColour.h"
#include "Utility/UndoTransactions.h"
#include "Utility/VariantLabels.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

class OstrelProcessor;

namespace Service
{
class PresetManager;
class GeneratedPhrases;
class iCloudSync;
class BrainSync;
class StateBindings;
class RhythmBindings;
class KeptBindings;
class ChordBindings;
class OutputRouting;
class MelodicEditing;
struct ParameterLookup;
struct ChordWalkParams;
struct ChordRuleTables;
} // namespace Service

namespace ostrel
{
inline constexpr const char* productName = "Ostrel";
inline constexpr const char* productVersion = "2.0.0";
inline constexpr int schemaVersion = 19;
} // namespace ostrel

namespace ostrel::ids
{
inline const juce::Identifier root { "Ostrel" };
inline const juce::Identifier version { "version" };
inline const juce::Identifier schemaVersion { "schemaVersion" };
inline const juce::Identifier presetName { "presetName" };
inline const juce::Identifier virgin { "virgin" };
inline const juce::Identifier bpm { "bpm" };
inline const juce::Identifier channelA { "channelA" };
inline const juce::Identifier channelB { "channelB" };
inline const juce::Identifier syncType { "syncType" };
inline const juce::Identifier unifiedLocal { "unifiedLocal" };
inline const juce::Identifier demoSound { "demoSound" };
inline const juce::Identifier variants { "variants" };
inline const juce::Identifier current { "current" };
inline const juce::Identifier future { "future" };
inline const juce::Identifier rigs { "rigs" };
inline const juce::Identifier pluginStates { "pluginStates" };
inline const juce::Identifier rhythm { "rhythm" };
inline const juce::Identifier param { "PARAM" };
inline const juce::Identifier id { "id" };
inline const juce::Identifier value { "value" };
} // namespace ostrel::ids

// The GUI's shared constants: the colour palette and the names of the component properties
// that panels, look-and-feels and hover help read. Colours are 32-bit ARGB, alpha first, built at
// compile time (see PaletteColour), so they can be read from anywhere, static start-up included.
namespace ostrel::palette
{
inline constexpr PaletteColour white { 0xffffffffu };
inline constexpr PaletteColour black { 0xff000000u };
inline constexpr PaletteColour grey { 0xff808080u };
inline constexpr PaletteColour lightGrey { 0xffd3d3d3u };
inline constexpr PaletteColour darkGrey { 0xff555555u };
inline constexpr PaletteColour transparentBlack { 0x00000000u };
inline constexpr PaletteColour transparentWhite { 0x00ffffffu };
inline constexpr PaletteColour red { 0xffff0000u };
inline constexpr PaletteColour blue { 0xff0000ffu };
inline constexpr PaletteColour orange { 0xffffa500u };
inline constexpr PaletteColour yellow { 0xffffff00u };
inline constexpr PaletteColour green { 0xff008000u };
inline constexpr PaletteColour lime { 0xff00ff00u };
inline constexpr PaletteColour limeGreen { 0xff32cd32u };
inline constexpr PaletteColour cyan { 0xff00ffffu };
inline constexpr PaletteColour magenta { 0xffff00ffu };
inline constexpr PaletteColour purple { 0xff800080u };
inline constexpr PaletteColour violet { 0xffee82eeu };
inline constexpr PaletteColour orangeRed { 0xffff4500u };
inline constexpr PaletteColour darkViolet { 0xff9400d3u };
inline constexpr PaletteColour stepWhite { 0xffffffffu };
inline constexpr PaletteColour inactiveGrey { 0xff808080u };
inline constexpr PaletteColour accent { 0xffffb000u };
inline constexpr PaletteColour steelGrey { 0xffb4b6bau };
inline constexpr PaletteColour iconLight { 0xffeeeeeeu };
inline constexpr PaletteColour flowAccent { 0xffffb000u };
inline constexpr PaletteColour chordPurple { 0xffa563f0u };
inline constexpr std::array<PaletteColour, 3> chordWheelColours { { chordPurple, PaletteColour { 0xff3ad9acu }, PaletteColour { 0xfff3a536u } } };
inline constexpr PaletteColour melodicRed { 0xffff0000u };
inline constexpr PaletteColour deepBlue { 0xff1414ffu };
inline constexpr PaletteColour melodicBBlue { 0xff6c6cffu };
inline constexpr PaletteColour rhythmGreen { 0xff00ff15u };
inline constexpr PaletteColour deepGreen { 0xff0f931au };
inline constexpr PaletteColour automationPurple { 0xff9c27b0u };
inline constexpr std::array<PaletteColour, 6> chordDeviationColours { { PaletteColour { 0xffd07be0u }, PaletteColour { 0xff4fc3a1u }, PaletteColour { 0xffe0a04fu }, PaletteColour { 0xff5f9de0u }, PaletteColour { 0xff7ddc6au }, PaletteColour { 0xffe06a6au } } };
inline constexpr std::array<PaletteColour, 9> originColours { { PaletteColour { 0xffff6ec7u }, PaletteColour { 0xffb6f04au }, PaletteColour { 0xff14c9a6u }, PaletteColour { 0xffff5214u }, PaletteColour { 0xffffb000u }, PaletteColour { 0xff6c8cffu }, PaletteColour { 0xfff7e45au }, PaletteColour { 0xff5ee7ffu }, PaletteColour { 0xffc27bffu } } };
inline constexpr PaletteColour panelBlack { 0xff000000u };
inline constexpr PaletteColour chipCharcoal { 0xff262626u };
inline constexpr PaletteColour dockBackground { 0xff1a1a1au };
inline constexpr PaletteColour overlayBackground { 0xff222222u };
inline constexpr PaletteColour headerBlack { 0xff000000u };
inline constexpr PaletteColour resizerBar { 0xff333333u };
inline constexpr PaletteColour faintWhite { 0x09ffffffu };
inline constexpr PaletteColour gridDark { 0xff2a2a2au };
inline constexpr PaletteColour outlineGrey { 0xff777777u };
inline constexpr PaletteColour borderGrey { 0xff444444u };
inline constexpr PaletteColour macroPanelBackground { 0xff2c2c2cu };
inline constexpr PaletteColour controlGrey { 0xff555555u };
inline constexpr PaletteColour controlDark { 0xff2a2a2au };
inline constexpr PaletteColour controlLight { 0xffdfdfdfu };
inline constexpr PaletteColour panelText { 0xffffffffu };
inline constexpr PaletteColour panelTextDim { 0xff9a9a9au };
inline constexpr PaletteColour bubbleDim { 0xff898989u };
inline constexpr PaletteColour warningRed { 0xffff3b3bu };
inline constexpr PaletteColour outlineMid { 0xff808080u };
inline constexpr PaletteColour highlightedText { 0xff000000u };
inline constexpr PaletteColour linkBlue { 0xff6c6cffu };
inline constexpr PaletteColour laneShade { 0xff333333u };
inline constexpr PaletteColour menuBackground { 0xff222222u };
inline constexpr PaletteColour menuBorder { 0xff6f5416u };
inline constexpr PaletteColour menuPink { 0xffff6ec7u };
inline constexpr PaletteColour destructiveRed { 0xffff4d4du };
} // namespace ostrel::palette

// Keys of a component's property set; what each means to its readers is documented where they
// are read (hover help, the look-and-feel, context menus).
namespace ostrel::props
{
inline const juce::Identifier abbreviate { "abbreviate" };
inline const juce::Identifier paragraph { "paragraph" };
inline const juce::Identifier wholeValue { "wholeValue" };
inline const juce::Identifier textInsetRight { "textInsetRight" };
inline const juce::Identifier wholeTail { "wholeTail" };
inline const juce::Identifier ostrelFullText { "ostrelFullText" };
inline const juce::Identifier ostrelLongForm { "ostrelLongForm" };
inline const juce::Identifier ostrelGestures { "ostrelGestures" };
inline const juce::Identifier ostrelHolds { "ostrelHolds" };
inline const juce::Identifier ostrelHoldsSeverity { "ostrelHoldsSeverity" };
inline const juce::Identifier ostrelContextRoute { "ostrelContextRoute" };
inline const juce::Identifier ostrelContextItems { "ostrelContextItems" };
inline const juce::Identifier ostrelContextOpener { "ostrelContextOpener" };
} // namespace ostrel::props

/** The one engine of a plug-in instance, held by value in OstrelProcessor.

    Threads: construction, destruction, the state tree, transactions, settings and the state
    block belong to the message thread. processBlock and processBlockBypassed run on the audio
    thread and touch only atomics and buffers sized beforehand. parameterChanged may run on any
    thread; off the message thread it neither locks nor allocates for a known parameter. */
class OstrelEngine : public juce::ChangeBroadcaster,
                     public juce::DragAndDropContainer,
                     public juce::AudioProcessorValueTreeState::Listener,
                     public juce::MidiInputCallback,
                     public juce::ValueTree::Listener,
                     public ostrel::EditTracker
{
public:
    using ParameterDef = ostrel::ParameterDef;
    using GestureUndoManager = ostrel::GestureUndoManager;
    using EditSourceScope = ostrel::EditSourceScope;
    using RecentChange = ostrel::RecentChange;
    using TransactionLabel = ostrel::TransactionLabel;
    using Toast = ostrel::Toast;
    using ActivityList = ostrel::ActivityList;

    explicit OstrelEngine (OstrelProcessor& owner);
    ~OstrelEngine() override;

    /** What an open editor hears from the engine beside the change broadcaster, whose messages
        it merges and filters: each call names one thing to show again. Message thread only. */
    struct ViewListener
    {
        virtual ~ViewListener() = default;
        /** A start or stop, or a change of the transport the instance follows. */
        virtual void transportControlsChanged() = 0;
        /** The preset was edited by a paste or a repair. */
        virtual void presetEdited() = 0;
        /** The temperature the next roll uses changed: show `generatorTemperature`. */
        virtual void generatorTemperatureChanged() = 0;
    };
    void addViewListener (ViewListener& listener) { viewListeners.add (&listener); }
    void removeViewListener (ViewListener& listener) { viewListeners.remove (&listener); }

    //==============================================================================
    // Audio thread
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** True on the thread that is running this engine's audio callback. */
    bool isInAudioCallback() const noexcept;

    //==============================================================================
    // Transport (message thread, except where noted)
    void requestPlay();
    void requestStop();
    void togglePlay();
    bool transportFollowsBond() const noexcept;
    /** True when this instance takes its transport from its bond (a standalone follower whose
        bond page is open); playing and position are then the bond's. Any thread, no lock. */
    bool followBondTransport (bool& playing, std::int64_t& position) const noexcept;
    /** A follower of its bond's transport asks the bond to play or stop through this member's
        slot, and records the request; the members whose hosts can be driven carry it out. */
    void requestBondTransport_ (bool play);
    /** Start and stop preparation; also from the audio thread on host transport edges. */
    void preparePlay();
    void prepareStop();
    /** Records a tempo: the host's on the audio thread, else the state's "bpm". */
    void updateBpm (double bpm);
    void applyStandaloneTimeSignature_ (int numerator, int denominator);
    /** The time-signature control's edit, one undoable step. */
    void setStandaloneTimeSignature (int numerator, int denominator);
    /** Brings the generator settings in line with the melodic pattern, on the message thread
        after the caller's work (a posted call that finds the engine gone does nothing). Calls
        made before the posted one runs share it. */
    void reflectPatternSetup();
    void runPatternSetupReflection_();
    std::atomic<bool> patternSetupReflectionPosted_ { false };
    /** Tells an open editor that the preset was edited (after pastes and repairs). */
    void notifyPresetEdited_();
    /** Ends a temporary scale of the chord part. */
    void restoreUserScaleKeys() noexcept;
    /** Bits 0..47 of a user-scale request word for twelve keys; the caller adds the flags. */
    static std::uint64_t packKeyMap (const std::array<int, 12>& keys) noexcept { return ostrel::packKeyMap (keys); }

    /** Asks the audio thread to audition one rhythm voice. Any thread. */
    void auditionRhythmVoice (int voice) noexcept { rhythmStage.requestAudition (voice); }

    //==============================================================================
    // Value binding and publication (message thread)

    /** Binds every value the real-time code reads to its place in the state tree. */
    void connectValues();
    /** Binds again what a change of the melodic sides, the pass lanes or the automation lanes
        alone can have moved; the rest keeps its bindings. */
    void connectMelodic();
    void connectRhythm();
    void connectChord();
    void connectMacroValues_ (int slot);
    juce::ValueTree paramNodeFor_ (const juce::String& id);

    /** Brings a state into the shape the engine relies on; the live state is bound afterwards. */
    void ensureParameters (juce::ValueTree& tree, bool repairLanes, bool forceVirtualMidi, bool macrosToSettings,
                           bool allowTrainedMelodic);
    /** Resets both melodic sides to this many empty steps and reseeds the lanes. */
    void emptyMelodicPattern (juce::ValueTree& tree, int steps, bool asTransaction);
    /** The value of step 0..127 of pass lane 0..42 on a melodic side; an automation lane that
        follows the rhythm or chord part reads its own step table. Any thread (atomic loads). */
    int laneStepValue (int step, int lane, bool sideB) const noexcept;
    /** Writes it, inside the caller's named transaction; false when nothing could be written. */
    bool setLaneStepValue (int step, int lane, int value, bool sideB);
    /** Rebuilds an automation lane's steps from a seed (0: a fresh one) at the length it plays. */
    bool reseedLaneSteps (const juce::String& laneId, std::uint64_t seed);
    /** Sets a property of an automation lane and rebinds its target. */
    void setLaneProperty (const juce::String& laneId, const juce::Identifier& property, const juce::var& value);

    /** Resizes the melodic pattern, one named transaction ("melodic-length"). */
    void setMelodicLength (int steps);
    /** Stores melodic side A (which 0 or 1) or B (which 2) as a phrase file; returns its name,
        or an empty text when nothing was stored or the file could not be written. */
    juce::String storePattern (const juce::ValueTree& tree, int which);
    /** Loads a phrase into the side(s) the pattern target names ("melodic-load"). */
    bool loadPattern (const juce::ValueTree& phrase, const juce::String& name);

    /** Copies the live values into a free record and publishes it, at once or at the next pass. */
    bool publishEngineSnapshot_ (bool deferred);
    /** After a host restored a whole state: on the message thread, publishes what playback reads
        at once instead of at the next 60 Hz tick, so that a host which loads a state and starts
        playing hears it from the first block. Elsewhere the next tick publishes, as before. */
    void publishRestoredState();

    /** What the saved state holds besides the parameter values (whose changes the host hears
        as parameter events) changed this many times: every tree change except a parameter's
        value and the values the host itself reports (its tempo and time signature). Any
        thread. */
    std::atomic<std::int64_t> savedStateChanges { 0 };
    /** After a host restored a whole state: what the restore changed is the host's own
        session, not a change to tell it of. Message thread. */
    void takeStateAsHostsOwn() noexcept { hostToldOfChanges_ = savedStateChanges.load(); }

    /** Recomputes the output routes and the channels in use. */
    void refreshRouting();
    void armRoutingRefresh_();
    /** Recomputes the mask of MIDI channels in use (-1: the stored chord channel). */
    void refreshChannelMask (int channel);

    //==============================================================================
    // Devices, files and lookups (message thread)

    /** The names of every MIDI input, then of every MIDI output, in the system's order. */
    static juce::StringArray currentMidiDeviceNames();
    /** The folder of the manual, the styles, the model files and the controller database. */
    static juce::File bundleResourcesFolder();
    /** The parameter record with this id, or null; cached after the first lookup. */
    const ParameterDef* findParameterDef (const juce::String& id);

    /** The four lane order caches: rebuilt from the state when marked dirty. */
    void rebuildRhythmLaneOrder();
    void rebuildMelodicDeviationOrder();
    void rebuildRhythmDeviationOrder();
    void rebuildChordDeviationOrder();

    //==============================================================================
    // Clock-out ports: MIDI outputs that receive the clock (message thread)
    bool isClockOutPort (const juce::String& portName) const;
    /** Adds or removes the port and stores the list in the global settings. */
    void setClockOutPort (const juce::String& portName, bool on);

    //==============================================================================
    // Lookups for placing imported material (message thread)
    /** All 21 rhythm voices in display order: the stored order, then the voices it leaves out. */
    juce::Array<int> rhythmVoiceOrder();
    /** A voice's instrument code: its own, else the code the voice has by default. */
    juce::String rhythmVoiceInstrument (int voice);
    /** The voice a text names (label, then instrument code, then voice number), or -1. */
    int rhythmVoiceByName (const juce::String& text);
    /** The first slot other than the current one that stores no pattern, or -1. */
    int firstFreeVariantSlot();

    //==============================================================================
    // What the tree listener keeps in step (message thread unless noted)

    /** The state's "rhythm" child; cached on the message thread, looked up afresh elsewhere. */
    juce::ValueTree rhythmTree();
    /** Names a transaction that a tree change opened without a name. */
    void nameForeignTransaction (const juce::ValueTree& tree, const juce::String& property);
    /** Begins the transaction of a parameter change that reaches the engine from the parameter
        (a host, a controller), named as nameForeignTransaction would name its write. */
    void beginParameterTransaction_ (const juce::String& parameterId);
    /** While the newest step is this parameter's change, its label names the value it ends with. */
    void relabelParameterTransaction_ (const juce::String& parameterId);
    /** Posts one style-origin refresh unless one is posted already. Any thread. */
    void armStyleOriginRefresh_();
    /** The style reflections and the "styleOrigin" records of all three parts. */
    void refreshStyleOrigins();
    /** The posted refresh: the reflections always, the records only when an edit made them due. */
    void runPostedStyleOriginRefresh_();
    /** In the standalone build a stored sync type other than 0 goes back to 0. */
    void keepStandaloneSyncType_();
    void refreshDeviceOwned_();

    //==============================================================================
    // Chord generation (message thread)

    /** The walk parameters from the chord dials (macros applied), the register and the rule
        tables of the current chord genre, copied into tables (which the walk then points at). */
    void readChordGeneratorDials (Service::ChordWalkParams& params, Service::ChordRuleTables& tables);
    /** Draws the melodic "pattern" side, the "antiPattern" side or (side empty) both from
        melodic model slot 1..20 (0: any of 1..16), as "melodic-generate-trained" unless a whole
        state is being applied. A side whose model yields nothing is left as it was. */
    void generateMelodicTrained (juce::ValueTree& tree, int slot, int steps, const juce::String& side, float temperature);
    /** Rewrites the whole rhythm part from the trained rhythm model of the current training set
        (style empty: the "rhythm/style" setting) as "rhythm-generate-trained". False when no
        model could be read or steps is below 1: then only the voice rebuild has happened. */
    bool generateRhythmTrained (juce::ValueTree& tree, int steps, const juce::String& style, float temperature);
    /** Stores melodic side 1 (pattern) or 2 (antiPattern) as a phrase after a generation and
        names the side after the phrase; the caller rebinds the values once for all sides. The
        phrase file written, or an invalid file when none could be written. */
    juce::String storeGeneratedSide (int side);
    /** Takes back a melodic generation whose phrases could not be stored: its open transaction,
        the phrases it reserved, a log line and a toast. */
    void rollBackMelodicGeneration_ (const char* operation);
    /** The generation stands: its reserved phrase files are written behind it, off the click. */
    void commitGeneratedPhrases_();
    /** Message thread: the phrases written since the last call go to the cloud drive, a phrase
        that could not be written is reported, and a shown phrase list reloads. The names of the
        phrases that could not be written. */
    juce::StringArray deliverStoredPhrases_();

    /** The editor's phrase list, while it is shown. */
    struct PhraseList
    {
        virtual ~PhraseList() = default;
        /** Reads the stored phrase names again. */
        virtual void reloadList() = 0;
    };
    /** The editor attaches its phrase list while it shows it, and detaches it (nullptr) before
        the list goes. While a list is attached, a generation makes the melodic side's phrase
        name current and the list reloads once the generated phrases are on the disk. */
    void attachPhraseList (PhraseList* list);
    /** Blocks until the generated phrases are on the disk and delivers what was written. */
    void finishPhraseWrites();
    /** At destruction: writes the queued phrases and hands those written to the cloud drive. */
    void finishPhrasesBeforeGoing_();
    /** Points the trained-model calls of the edit commands at the model readers. */
    void connectTrainedModels_();
    /** Writes the whole chord part as "chord-generate": trained from the genre's model when
        sourceMode is negative and "CHORD:SOURCE" chooses it, else walked. seed 0 or less keeps the
        pattern's "genSeed"; steps are clamped to 1..128. False, with nothing written, when no
        chord was drawn. */
    bool generateChordProgression (int genre, std::int64_t seed, int steps, int sourceMode);
    /** Redraws the chord of the block that starts at step as "chord-block-mutate". */
    void mutateChordBlock (int step);
    /** Chooses a chord genre: its style, flavour and dials, as "chord-genre-preset". */
    void setChordGenre (int genre);
    void applyChordGenreDials();
    /** Whether "CHORD:SOURCE" chooses the trained model and the current genre's model file is there. */
    bool chordTrainedAvailable() const;
    /** 1 trained, 0 not, -1 without a chord pattern. */
    int chordPatternIsTrained();
    /** Gives chord deviation lane 0..5 a new seed and its values, as "chord-deviation-roll". */
    void rollChordDeviationLane (std::uint32_t lane);
    juce::String chordSection() const;
    static std::int64_t chordGenSeed (const juce::ValueTree& root);

    /** A parameter's value as the macros aimed at it move it, found by id: with the id's slot and
        range when the engine knows them (the pre-formatted lane ids are found without a lookup),
        else moved only by macros that name the id. Any thread, no allocation. */
    float effectiveParameter (const char* parameterId, float fallback) const noexcept;
    /** The same for a handle resolved at construction. Any thread, no allocation. */
    float macroModulated (const ostrel::ParameterHandle& handle, float base) const noexcept;
    /** The two above over a given record's macros instead of the calling thread's (its pinned
        record, else the published one). */
    float effectiveParameterOver_ (const char* parameterId, float fallback,
                                   const ostrel::EngineSnapshot* snapshot) const noexcept;
    float macroModulatedOver_ (const ostrel::ParameterHandle& handle, float base,
                               const ostrel::EngineSnapshot* snapshot) const noexcept;
    const ostrel::EngineSnapshot* readersSnapshot_() const noexcept;
    /** Rebuilds the per-slot masks of the macros aimed at each parameter. Message thread. */
    void refreshMacroMasks();


    //==============================================================================
    // State block and whole states (message thread)

    /** Replaces destination with the project state block. */
    void writeState (juce::MemoryBlock& destination);

    /** The same block made the way a state the upgrade still changes is written: from a changed
        copy of the whole state. Slower; the bytes are those of writeState. */
    void writeStateFromCopy (juce::MemoryBlock& destination);

    /** How many blocks writeState wrote from a whole copy (at once, or after throwing away the
        one written from the live state), for a test to see that a save kept to the live state.
        Message thread. */
    int savesFromWholeCopy = 0;

private:
    // The length of the last block written, which sizes the next one's before it is written.
    // Message thread.
    size_t lastStateBlockSize = 0;

public:

    /** Loads a whole tree: moves its stores out, announces a newer schema, upgrades it and
        applies it as one step under the edit source. The tree is taken: it is changed, and may
        become the live state itself, so the caller must not use it afterwards. */
    void load (juce::ValueTree& tree, const juce::String& source, const juce::String& label,
               bool restoreInstanceSettings, bool clearHistoryAfter, const juce::String& description,
               bool mergeInPlace, bool extractStores, const ostrel::UpgradeHints& upgradeHints = {});

    /** Applies a tree as one step: replacing the state, or merging it into the live tree (as
        one undoable step when it has a description and restores nothing of the instance). */
    void applyWholeState (juce::ValueTree& tree, bool keepVariants, bool restoreInstanceSettings,
                          bool clearHistoryAfter, const juce::String& description, bool insideTransaction,
                          bool mergeInPlace);
    /** The same, taking a tree its caller no longer needs instead of copying it. */
    void applyWholeState (juce::ValueTree&& tree, bool keepVariants, bool restoreInstanceSettings,
                          bool clearHistoryAfter, const juce::String& description, bool insideTransaction,
                          bool mergeInPlace)
    {
        applyWholeStateTaking_ (std::move (tree), keepVariants, restoreInstanceSettings, clearHistoryAfter,
                                description, insideTransaction, mergeInPlace);
    }

    /** Moves an incoming tree's "rigs" and "pluginStates" children into the engine's stores. */
    void extractRigs (juce::ValueTree& tree);
    void extractPluginStates (juce::ValueTree& tree);

    /** The demo-sound switch and its record in the state. */
    void setSoundDemo (bool on);
    void recordSoundDemo (bool on);
    juce::ValueTree unifiedLocalTree();

    void updateCurrentPass (bool force, int delayMs);

    //==============================================================================
    // Styles: the catalogue and the chord genre follow the styles the state names.
    void reflectChordStyle();
    void reflectRhythmStyle();
    void reflectMelodicStyle();
    juce::String chordStyleId() const;

    /** Replaces a stored alias id by the style it stands for (and its flavour, when the state
        names none); returns a note of the substitution, or an empty text. */
    static juce::String resolveStyleFlavour (Service::StyleLoader& catalogue, juce::ValueTree root,
                                             const juce::Identifier& idProperty, const juce::Identifier& flavourProperty);
    /** Keeps each distinct substitution note once, process-wide. */
    static void noteStyleSubstitution (const juce::String& note);
    static juce::StringArray styleSubstitutions();

    //==============================================================================
    // Generation: style picks, the grammar request, the grammar drivers, regeneration and
    // style provenance (message thread).
    using GrammarRequest = ostrel::GrammarRequest;
    using GrammarRhythmLane = ostrel::GrammarRhythmLane;

    /** The style each grammar-driven part plays: the stored one when installed, else the
        default, else the first listed, else the stored text. */
    juce::String rhythmStyleId() const;
    juce::String melodicStyleId() const;
    juce::String rhythmSection() const;
    juce::String melodicSection() const;
    /** Stores the style (an alias resolved), its flavour, drops the section and copies the
        style's macros onto the generator dials, as one named step. Generates nothing. */
    void pickRhythmStyle (const juce::String& idOrAlias);
    void pickMelodicStyle (const juce::String& idOrAlias);
    void applyRhythmStyleMacros();
    void applyMelodicStyleMacros();
    bool melodicSourceIsTrained() const;
    /** "pattern", "antiPattern", empty (both sides) or "none": the sides the grammar wrote. */
    juce::String melodicSource() const;
    /** A choice parameter's index, or -1 when it is missing or not a choice. */
    int choiceIndex (const juce::String& parameterId) const;

    void buildGrammarRequest (GrammarRequest& request);
    /** Writes the rhythm part from a rhythm style (seed 0: the stored seed, else a fresh one;
        an empty id: the current style) as the step "rhythm-generate-algorithmic". Returns
        false, with a log line, when nothing was written. */
    bool generateRhythmGrammar (std::uint64_t seed, int steps, const juce::String& styleId);
    /** Writes the melodic "pattern" side, "antiPattern" side or (side empty) both from a melodic
        style (seed 0: the side's stored seed, else a fresh one; an empty id: the current style)
        as the step "melodic-generate-algorithmic". False, with a log line, when no step was
        written. */
    bool generateMelodicGrammar (std::uint64_t seed, int steps, const juce::String& styleId, const juce::String& side);
    /** The melodic generate entry: the grammar with a fresh seed unless MELODIC:SOURCE chooses
        the trained model (index 1 or missing), which then draws from model slot modelIndex. */
    void generateMelodic (int modelIndex, int steps, const juce::String& side, float temperature);
    /** Counts of one generated side for the melodic report. */
    static juce::var melodicSideStatistics (const std::vector<Service::MelodicGrammar::Step>& side);
    /** Writes the part in view again with the generator that wrote it. */
    void regenerateGrammarParts();

    void writeStyleOrigin (const juce::String& part, const juce::String& styleId, bool wrote);
    /** Rebuilds the "styleOrigin" records of all three parts from the style library. */
    void refreshStyleOriginRecords();

    /** Which part the steps panel shows; the regeneration writes the part in view. */
    bool chordViewShown = false, rhythmViewShown = false;
    /** Set after a style pick; the editor's tick exchanges it back and refreshes its controls. */
    std::atomic<bool> controlsRefreshRequested { false };

    //==============================================================================
    // Bond (message thread, except where noted)

    /** The engine's bond sync, created on first use together with its host. */
    Service::BrainSync& brainSync();
    /** The "role" of the "unifiedLocal" tree; 0 (the follower role) when missing. */
    int bondRole() const;
    /** The name this instance shows in a bond. */
    juce::String instanceName() const;
    /** 1 when the transport comes from outside (a host, or a profile that says so), 2 for a
        free-running standalone instance. */
    static int transportSourceKind (int wrapperType);
    /** The "emit" mask of "unifiedLocal" when present, else the mask of the role's parts. */
    std::uint64_t bondEmitMask() const;
    /** The "primary" flag of "unifiedLocal". */
    bool bondPrimary() const;
    std::int64_t bondPrimaryClaim() const;
    /** Stores the parts this instance sends (low 48 bits) and the role they make, mirrors both in
        this member's slot, and recomputes the bond output. */
    void setBondEmit (std::uint64_t mask);
    /** Stores the director flag and claim, mirrors them in the slot, and tells listeners. */
    void setBondPrimary (bool primary, std::int64_t claim);
    /** Takes the director flag with a claim above every live member's. */
    void claimBondPrimary();

    /** The member that leads the bond: a following standalone member, else the strongest
        director, else the oldest live member. */
    struct BondLead
    {
        bool found = false, self = false, standaloneLead = false;
        std::int64_t claim = 0;
        juce::String trackName, instanceName;
    };
    BondLead findBondLead() const;
    bool leadsBond() const;
    /** The MIDI channels 1..16 on which a part (0 chord, 1 melodic, 2 rhythm) sends, ascending
        and without repeats; empty for any other part. */
    juce::Array<int> partOutputChannels (int part) const;
    /** The part (role bit) a joining member should send: the first nobody sends of melodic,
        chord and rhythm; 0 when all are sent or not connected. */
    int firstFreeBondPart() const;
    /** The bond's transport record; not valid without a connection. */
    Service::BrainSync::Transport readBondTransport() const;
    /** A 64-bit hash of the musical content: both melodic sides, the rhythm and the chords. */
    std::int64_t contentSignature() const;
    /** Follows a bond transport record (an invalid one stops following). */
    void applyBondTransport_ (const Service::BrainSync::Transport& record);
    /** Rejoins the bond that the restored state's "unifiedLocal" names. */
    void restoreBrainMembership();

    /** Writes the connected bond's membership into a tree (or clears it when no rejoin waits). */
    void storeBondMembership (juce::ValueTree& tree);
    /** After a restore or a rejoin: emit mask and flags again, join time, track name, membership. */
    void reassertBondMembership_();
    /** Writes the host's track name into this member's slot of the bond page when it changed. */
    void publishTrackName_();
    /** Recomputes which parts this instance plays and whether it follows its bond's clock. */
    void refreshBondOutput_();

    //==============================================================================
    // MIDI input devices (a MIDI input thread)

    /** Messages of the devices the engine opened. From a control input or the virtual port: the
        sustain pedal, the controller surface (a controller whose value differs from its table
        entry posts its macro's action; 1 and 33 carry a 14-bit macro position, 11 the fill
        flag), then the MIDI-driven UI state. From the clock input: start, continue, stop and
        ticks. No lock, no allocation; posts go through fixed mailbox slots. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** The held input chord: up to eight notes and whether it was latched by the pedal. */
    struct InputChord
    {
        int count = 0;
        std::array<int, 8> notes {};
        bool latched = false;
    };
    /** Reads the held input chord under its sequence counter (odd while it is written), at most
        eight attempts, else an empty chord. Any thread, lock-free. */
    InputChord readInputChord() const noexcept;

    /** Held keys to the input chord, root key, transposition, step entry, custom scale and the
        generator keys. Real-time threads; callers go through runMidiUIstate_, which lets one
        thread at a time run it. */
    void handleMidiUIstate() noexcept;
    /** Runs handleMidiUIstate unless another thread is running it, in which case that thread
        runs it once more on this caller's behalf. Never waits. */
    void runMidiUIstate_() noexcept;
    /** Releases every note sent to the host: at once on the message thread, else at the audio
        thread's next block. */
    void releaseAllDueMidiNotesNow_();
    /** The lane macro m (0..15) targets: a pass lane 0..42, 0x10000 | voice << 4 | lane for a
        rhythm deviation lane, or -1. Message thread. */
    int macroTargetLane (int macro);
    /** Carries out what the MIDI input and the UI state posted. Message thread (the 60 Hz tick). */
    void runMidiActions_();
    /** Opens the clock input, the two control inputs and ports and the virtual port that the
        state names, closing those it no longer names. Message thread. */
    void refreshMidiDevices_();

    //==============================================================================
    // Parameters
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Runs the parameter changes that arrived off the message thread since the last call. */
    void applyDeferredParameterChanges_();

    //==============================================================================
    // Toasts: posted from the message thread or background jobs, shown by the editor.
    void postToast (int kind, const juce::String& title, const juce::String& text,
                    const juce::String& actionLabel = {}, std::function<void()> action = {});
    std::deque<Toast> takeToasts() { return toastQueue.take(); }

    //==============================================================================
    // ---- Edit commands ---------------------------------------------------------------------
    // What the editor's panels, the MIDI controller surface and the generators change the
    // patterns with. Message thread only. Each command that a user undoes as one step opens one
    // named transaction; the drag-painting setters join the transaction their gesture opened.
    // A command writes the tree through the undo manager, then mirrors what the audio thread
    // reads into the live cells with atomic exchanges, so the change sounds at the next block.
    // Commands that return bool answer false, changing nothing, for arguments out of range.

    // Rhythm steps
    /** The rhythm tree with its 21 voices of the pattern's length, built where missing. */
    juce::ValueTree ensureRhythmVoices();
    int rhythmVoiceCount();
    /** The rhythm "steps", else the generator step count. */
    int rhythmSteps();
    /** The voice's label, else its instrument code. */
    juce::String rhythmVoiceLabel (int voice);
    /** 0 no hit, 5 a ratchet hit, 2 an accented hit, 1 a plain hit. */
    int rhythmStepKind (int voice, int step);
    bool rhythmStepFlag (int voice, const juce::String& aspect, int step);
    int rhythmStepLevel (int voice, const juce::String& aspect, int step);
    /** Inverts a step's hit as the transaction "rhythm-edit". */
    bool toggleRhythmStep (int voice, int step);
    bool setRhythmStepTrig (int voice, int step, bool value);
    bool setRhythmStepFlag (int voice, const juce::String& aspect, int step, bool value);
    bool setRhythmStepLevel (int voice, const juce::String& aspect, int step, int value);
    /** Writes a parameter by id, in its own range: its state entry inside the open transaction,
        else the plug-in parameter. */
    void setParameterValue (const juce::String& parameterId, float value);

    // Voice maps (the drum map chooses codes, the note map notes)
    using DrumMap = VoiceMaps::DrumMap;
    /** The drum map index of the "rhythm/map" setting, -1 when none is chosen. */
    int rhythmNoteMap();
    /** The "rhythm/notemap" setting, 0..3 (0 without a settings file). */
    int noteMapSetting();
    int rhythmVoiceNote (int voice);
    static int noteMapNote (int noteMap, const char* code) { return VoiceMaps::noteMapNote (noteMap, code); }
    static int fixedMapNote (const juce::ValueTree& rhythm, int noteMap, int voice, const juce::String& code)
    {
        return VoiceMaps::fixedMapNote (rhythm, noteMap, voice, code);
    }
    bool rhythmInstrumentsMatch (const char* const* codes);
    /** Lays the chosen drum map's voices into a tree without voices. */
    void buildRhythmVoices (juce::ValueTree rhythm, int steps);
    /** Lays the voices onto new codes: each takes the steps its instrument had, spare voices
        are named "AUX" + n and hidden, macros aimed at a moved voice's lanes follow it. */
    bool remapRhythmVoices (const char* const* codes, const juce::String& transactionName,
                            const char* const* labels, const int* fixedNotes, int voiceCount);
    /** Writes the stored rhythm channel, velocity ranges and mapped notes into a rhythm tree;
        only the state's own tree also gets its live cells. */
    void applyRhythmRouting (juce::ValueTree rhythm);

    // Voice settings
    bool setRhythmVoiceSteps (int voice, int steps, bool named);
    /** Fits the automation lanes that follow a rhythm voice or the chord part to its length, under
        undo. */
    void fitLanesFollowingParts_();
    /** The same for one automation lane; nothing for a lane that follows the melodic part. */
    void fitLaneFollowingPart_ (int lane);
    /** Fits pass lane 0 to 42 to MelodicEditing::passLaneStepCount, as the state tree has it
        now, under undo, and binds it again; nothing during undo or redo. */
    void fitPassLane_ (int lane);
    /** The same for every pass lane, for an edit that changed the melodic length. */
    void fitPassLanes_();
    /** Fits the chord part's lanes to its step count times their passes (creating the ones a
        pattern with steps lacks) under undo, for an edit that changed either; nothing during undo
        or redo. */
    void fitChordLanes_();
    /** The steps one pass of the lane walks, as the state tree has it now: the followed rhythm
        voice's or chord part's length for an automation lane that follows one, else the melodic
        part's. */
    int laneLengthNow_ (int lane);
    /** Gives the live rhythm n steps (the added ones from `kept`, as a length gesture keeps them)
        and fits its voices' lanes and the automation lanes that follow a voice inside the same
        undo step, so no later rebind resizes them outside the history. */
    void setRhythmStepCount_ (int n, const RhythmTree::KeptSteps& kept);
    /** The length each rhythm lane takes from its voice's lane parameters, for shaping the voices
        of the live rhythm tree; none (the lanes' own passes) for a rhythm tree elsewhere. */
    RhythmTree::LaneLengths rhythmLaneLengths_ (const juce::ValueTree& rhythm) const;
    bool setRhythmVoiceSwing (int voice, int swing, bool named);
    bool setRhythmVoiceNudge (int voice, int nudge, bool named);
    int rhythmVoiceHue (int voice);
    bool setRhythmVoiceHue (int voice, int hue, juce::String* error, bool named);
    static int familyHue (int family);
    /** The colour the display shows for a colour (hue turned, lightness capped), or the colour
        itself when asIs. */
    static juce::uint32 harmonisedColour (juce::uint32 argb, bool asIs);
    int rhythmVoiceVelocityLow (int voice);
    int rhythmVoiceVelocityHigh (int voice);
    bool setRhythmVoiceVelocityLow (int voice, int velocity);
    bool setRhythmVoiceVelocityHigh (int voice, int velocity);
    void setRhythmChannel (int channel);

    // Trig conditions and spice
    using SpiceCandidate = Utility::Trig::SpiceCandidate;
    using SpiceChange = Utility::Trig::SpiceChange;
    /** A draw 0..n-1 (0 for n of 0 or less) from this thread's own random generator. */
    static int randomDraw (int n);
    /** The step's condition fields; the defaults 100, 0, 1, 1, false where there is none. */
    void rhythmStepCondition (int voice, int step, int& prob, int& cnd, int& ratA, int& ratB, bool& ratNot);
    static void melodicStepCondition (const juce::ValueTree& root, int step, int& prob, int& cnd, int& ratA, int& ratB,
                                      bool& ratNot);
    /** Writes a rhythm step's five condition fields and mirrors them; no transaction. */
    void writeRhythmStepCondition (juce::ValueTree rhythm, int voice, int step, int prob, int cnd, int ratA, int ratB,
                                   bool ratNot);
    /** Writes the condition fields of any step tree, storing only values other than the defaults. */
    void writeTrigCondition (juce::ValueTree stepTree, int prob, int cnd, int ratA, int ratB, bool ratNot);
    bool setRhythmStepCondition (int voice, int step, int prob, int cnd, int ratA, int ratB, bool ratNot);
    /** Give one (with many about 5 %) unconditioned hit a condition; false when none was eligible. */
    bool spiceRhythmVoice (int voice, bool many, Utility::Trig::Flavour flavour);
    bool spiceMelodicPattern (bool many, Utility::Trig::Flavour flavour);
    /** A new seed for the hash that decides probabilistic melodic steps. */
    void rerollMelodicTrigs();
    bool clearRhythmVoiceConditions (int voice);
    bool clearMelodicConditions();
    /** While the transport plays, which of the voice's first voiceLength steps (up to 128) fail
        their condition in the current pass, into the voice's preview tables, with the voice of
        the row below as neighbour (-1 for none); cleared while stopped. Message thread: reads
        only what the audio thread publishes and writes only the preview tables. */
    void refreshRhythmTrigPreview (int voice, int voiceLength, int neighbourVoice);
    /** A lane evaluator's context for the message thread: the pinned snapshot, else the published one. */
    ostrel::PassLaneContext messageThreadLaneContext_() const noexcept;
    /** The melodic step count: the pinned snapshot's, else the live cell. */
    int melodicStepCountNow_() const noexcept;

    // Mutation and deviation lanes
    /** Swaps one hit (with many about 5 %) with an empty step; the density stays. */
    bool mutateRhythmVoice (int voice, bool many);
    /** Swaps values below and at or above the lane's threshold, on the current pass's page
        (with many over every page), leaving out steps that carry the aspect themselves. */
    bool mutateRhythmDeviation (int voice, const juce::String& lane, bool many);
    bool mutateMelodicDeviationLane (int lane, bool many);
    bool mutateChordDeviationLane (int lane, bool many);
    /** "RHYTHM:L<voice + 1>:<LANE>:<NAME>" for the six pass values; empty otherwise. */
    static juce::String rhythmLaneParamId (int voice, const juce::String& lane, const juce::String& name);
    int rhythmLaneParam (int voice, const juce::String& lane, const juce::Identifier& name);
    bool setRhythmLaneParam (int voice, const juce::String& lane, const juce::Identifier& name, int value);
    /** A new seed and the seed's values for the lane's steps. */
    bool rollRhythmDeviationLane (int voice, const juce::String& lane);

    // Trained-model queries. The trained models are loaded through these calls; while none is
    // set, no trained model is available and the queries answer as without a model file.
    struct TrainedModelCalls
    {
        /** Fills the instrument codes and style names of a trainset's rhythm model; false when
            it cannot be loaded. */
        std::function<bool (const juce::String& trainset, juce::StringArray& instruments, juce::StringArray& styles)>
            readRhythmModel;
        /** Writes a voice's steps from the rhythm model (style, voice, seed advanced in place,
            continue, temperature); false, writing nothing, when the model cannot serve it. */
        std::function<bool (juce::ValueTree rhythm, int style, int voice, std::int64_t& seed, bool continueHits,
                            float temperature, juce::UndoManager* undo)>
            generateRhythmVoice;
        struct ModelNote
        {
            int pitch = 0;
            bool accent = false, slide = false, mute = false;
        };
        /** A melodic line of this many notes for the training at the temperature; false when the
            model produced none. */
        std::function<bool (int training, int steps, std::vector<ModelNote>& notes, float temperature)> melodicLine;
    } trainedModels;
    /** The "rhythm/trainset" setting when it names a known set, else "X". */
    juce::String rhythmTrainset();
    bool trainedModelCovers (const juce::String& code);
    /** The style names of the trainset's model; just "all" without one. */
    const juce::StringArray& trainedRhythmStyles();
    bool rhythmSourceIsTrained();

    // The generator die's target
    struct DieTarget
    {
        int kind = 0, part = 0, lane = 0, voice = -1;
    };
    juce::String describeDieTarget (const DieTarget& target);
    /** The plug-in parameter ids of a targeted lane that exist. */
    juce::StringArray dieTargetParameterIds (const DieTarget& target);
    /** Random values for every step of automation lane 1..32 ("automation-randomise"). */
    bool randomiseAutomationLane (int lane);
    /** Gives the first free automation lane to a part ("sequencer" mode: 0 melodic, 16 + v rhythm
        voice v, 32 chord) as the step "automation-assign"; the lane's pass lane 11 to 42, or -1
        when none is free or the mode is not a part. */
    int assignAutomationLane (int mode);
    /** Writes a random value below 100 into each step the lane plays, inside the caller's step. */
    void randomiseLaneSteps (const juce::String& laneId);
    /** Writes one deviation value (-1 for none, else 0 to 100) of pass lane 0 to 42 at the entry
        that the step plays in the pass (a negative pass: the current one), through the given undo
        manager inside the caller's step. False when an argument is out of range. */
    bool setAutomationStepValue (int lane, int pass, int step, int value, juce::UndoManager* undo);
    /** A new seed and its values for pass lane 0..42 ("melodic-dice"). */
    bool diceMelodicLane (int lane);

    // Whole voices: frozen lines, regeneration, clearing, code and label
    /** One step of a line to write into a voice; kind 1 plays, 0 is silent. */
    struct FrozenStep
    {
        std::uint8_t kind = 0;
        int note = -1, vel = 0, len = 0;
        std::uint8_t accent = 0, ratchet = 0;
        int prob = 100, cnd = 0, ratA = 1, ratB = 1;
        std::uint8_t ratNot = 0;
        int intervalCount = 0;
        std::array<std::int8_t, 7> intervals {};
        int micro = 0;
        int origin = 0; // 1 "melodic-a", 2 "melodic-b", 3 "chord-trained", 4 "chord-algo"
        juce::String chord;
    };
    struct FrozenLineSettings
    {
        int frozen = 0;       // freeze level 0..3
        juce::String label;   // empty keeps the voice's
        int channel = 0;      // 1..16 sets the voice's channel
    };
    /** Writes a line into a voice inside the caller's transaction; false when nothing was written. */
    bool writeFrozenLine (int voice, const std::vector<FrozenStep>& line, const FrozenLineSettings& settings);
    /** Regenerates a voice by its code: drum codes from the rhythm model, "MONO" from the
        melodic model, "POLY" refused with a notice. Each is an undo step of its own. */
    bool regenerateRhythmVoice (int voice, bool continueHits);
    bool regenerateMonoVoice_ (int voice, bool continueHits);
    bool regenerateDrumVoice_ (int voice, bool continueHits);
    bool clearRhythmVoice (int voice);
    bool setRhythmLaneInstrument (int voice, const juce::String& code);
    bool setRhythmLaneLabel (int voice, const juce::String& label);

    // Lane lists: hide, show, mute. The lists are copies, rebuilt first when stale.
    juce::Array<int> rhythmLaneOrder();
    juce::Array<int> rhythmDeviationOrder();
    /** The shown lanes: the whole visible list, or the one lane of the single-lane view. */
    juce::Array<int> visibleMelodicDeviationLanes();
    juce::Array<int> visibleRhythmDeviationLanes();
    juce::Array<int> visibleChordDeviationLanes();
    static juce::String chordDeviationLaneTitle (int lane);
    bool setRhythmLaneHidden (int voice, bool hidden);
    bool setRhythmLaneMuted (int voice, bool muted);
    bool setMelodicDeviationHidden (int lane, bool hidden);
    bool setRhythmDeviationHidden (int lane, bool hidden);
    bool setChordDeviationHidden (int lane, bool hidden);

    // Length and shift of the shown part
    /** Rotates the shown part by one step (negative direction: left), lanes included. */
    bool shiftRhythm (int direction, bool oneVoice);
    /** Gives a melodic tree a count of steps (0 keep, -1 double, -2 halve), repeating or cutting;
        returns the count, or -1 when the tree has no steps. */
    int resizeMelodicPattern (juce::ValueTree tree, int count, bool publish);
    /** Resizes a melodic tree during a length drag from the copy kept at its start. */
    void growPatternFrom (int target, juce::ValueTree tree, const juce::ValueTree& kept, bool publish);
    /** The melodic length drag: one transaction from begin to end. */
    void beginMelodicLengthEdit();
    void setMelodicLengthDuringEdit (int steps);
    void endMelodicLengthEdit();
    /** The rhythm length drag: one transaction; every value is laid out from the pattern as the
        drag found it. */
    void beginRhythmLengthEdit();
    void setRhythmLength (int steps);
    void endRhythmLengthEdit();
    bool setFocusedPatternLength (bool doubleIt);
    void beginChordLengthEdit();
    void setChordLength (int steps);
    void endChordLengthEdit();

    /** Raised by edits for the editor's refresh: repaint, and rebuild the step grid. */
    std::atomic<bool> repaintRequested { false };

    /** Set to 1 by panels after a lane is selected, shown or hidden; the editor's refresh timer
        exchanges it back to 0 and refreshes the editor when it was set. */
    std::atomic<std::uint8_t> laneViewChanged { 0 };
    /** Set to 1 (by exchange) after a change other views show that the tree listener does not
        report: a pattern length or content changed from a panel, the shown bank. The refresh
        timer exchanges it back to 0 and refreshes every state-dependent view. */
    std::atomic<std::uint8_t> viewsDirty_ { 0 };
    /** Set to 1 by panels after they changed generator state outside an edit command; the
        refresh timer exchanges it back to 0 and reloads the macro panel and the lane views. */
    std::atomic<std::uint8_t> viewsChanged { 0 };
    // ---- end of edit commands --------------------------------------------------------------

    //==============================================================================
    // Labels
    static juce::String patternLabel (int slot) { return ostrel::patternLabel (slot); }
    static int patternIndexForLabel (const juce::String& label) { return ostrel::patternIndexForLabel (label); }
    juce::String versionLine() const;

    //==============================================================================
    /** Tracks the processor's parameter gestures, so that a knob drag counts as a knob edit
        even after the release, until another transaction is named. Message thread. */
    class KnobGestureListener : public juce::AudioProcessorListener
    {
    public:
        explicit KnobGestureListener (OstrelEngine& e) : engine (e) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override;
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override;

    private:
        OstrelEngine& engine;
    };

    /** The 60 Hz tick that replays deferred parameter changes. Message thread. */
    class EngineSnapshotTimer : public juce::Timer
    {
    public:
        explicit EngineSnapshotTimer (OstrelEngine& e) : engine (e) {}
        void timerCallback() override;

    private:
        OstrelEngine& engine;
    };

    /** Turns a burst of MIDI device-list changes into one report: a quiet gap of 400 ms ends a
        burst, and no burst lasts longer than 2 s. Message thread; times are wall-clock ms. */
    class DeviceChangeCoalescer : public juce::Timer
    {
    public:
        static constexpr int intervalMs = 100;
        static constexpr std::int64_t quietGapMs = 400;
        static constexpr std::int64_t longestBurstMs = 2000;

        ~DeviceChangeCoalescer() override { stopTimer(); }

        /** Records one change of the list, given the current device names. */
        void noteChange (const juce::StringArray& currentNames, std::int64_t nowMs);

        /** The timer's work: reports the burst once it is over. */
        void flush (std::int64_t nowMs);

        void timerCallback() override;

        bool pending = false;
        int eventCount = 0;
        std::int64_t firstEventMs = 0, lastEventMs = 0;
        juce::StringArray knownMidiDevices;
        juce::StringArray midiDeviceChanges;
    };

    /** What the on-screen keyboard reads of the engine while it applies its events. Message
        thread. */
    class VisualKeyHooks : public Service::VisualKeyboard::Hooks
    {
    public:
        explicit VisualKeyHooks (OstrelEngine& e) : engine (e) {}
        int channelA() override { return engine.channelA.load(); }
        int channelB() override { return engine.channelB.load(); }
        int stepHue (int voice, int step) override;
        int voiceHue (int voice) override;
        std::array<std::uint64_t, 2> heldInputKeys() override { return engine.inputHeldKeys.load(); }

    private:
        OstrelEngine& engine;
    };

    /** What a snapshot publication reads of the engine. Message thread. */
    class LiveValues : public ostrel::SnapshotLiveValues
    {
    public:
        explicit LiveValues (OstrelEngine& e) : engine (e) {}
        void readSettings (ostrel::SnapshotLiveSettings&) const override;
        void readMelodicStep (int side, int step, ostrel::MelodicStepRow&) const override;
        void readLaneParams (int lane, ostrel::LaneParams&) const override;
        void readLaneSteps (int lane, ostrel::LaneSteps&) const override;
        void readVoice (int voice, ostrel::SnapshotLiveVoice&) const override;
        void readRhythmStep (int voice, int step, ostrel::RhythmStepRecord&) const override;
        void readRhythmLane (int voice, int lane, ostrel::RhythmDeviationLane&) const override;
        void readChordLane (int lane, ostrel::ChordDeviationLane&) const override;
        void readChordStep (int step, ostrel::ChordStepRecord&) const override;
        void readAutomationLane (int lane, ostrel::AutomationLaneRecord&,
                                 std::array<std::int32_t, ostrel::automationStepCount>&) const override;
        void readMacro (int macro, ostrel::SnapshotLiveMacro&) const override;
        int macroMaskCount() const override;
        std::uint32_t macroMask (int slot) const override;
        void deriveTables (ostrel::EngineSnapshot&) const override;

    private:
        OstrelEngine& engine;
    };

    /** What the variant manager asks of the engine. Message thread. */
    class VariantHooks : public Service::VariantManager::EngineHooks
    {
    public:
        explicit VariantHooks (OstrelEngine& e) : engine (e) {}
        void publishSnapshot (bool deferred) override;
        void dropPendingSnapshot() override;
        bool transportRunning() override;
        double msLeftInPass() override;
        void refreshRouting() override;
        void clearVisualKeyboard() override;
        void variantApplyActive (bool active) override;

    private:
        OstrelEngine& engine;
    };

    /** What the bond sync asks of the engine. Message thread. */
    class BrainHost : public Service::BrainSync::Host
    {
    public:
        explicit BrainHost (OstrelEngine& e) : engine (e) {}
        std::uint64_t contentRevision() override;
        juce::ValueTree captureSnapshot() override;
        bool adoptBrainSnapshot (const juce::ValueTree& snapshot) override;
        void exchangeTransport (Service::BrainSync::Bus& bus) override;
        void exchangeKeys (Service::BrainSync::Bus& bus) override;
        bool driveHostTransport (int requestCode) override;
        void reviewMembership() override;

    private:
        void writeTransport_ (Service::BrainSync::Bus& bus);
        OstrelEngine& engine;
    };

    /** What the parameter repair may ask of the engine. Message thread. */
    class RepairHost : public Service::ParameterRepairHost
    {
    public:
        explicit RepairHost (OstrelEngine& e);
        bool isLiveState (const juce::ValueTree& tree) const override;
        int melodicStepCount() const override;
        int patternTarget() const override;
        bool macrosAreGlobal() const override;
        bool adoptingBondState() const override;
        void writeDeviceSettings (juce::ValueTree& tree, bool forceVirtualMidi) override;
        std::uint64_t seedFromText (const juce::String& text) const override;
        void syncLaneSteps (juce::ValueTree& tree, const juce::String& laneId, std::uint64_t seed) override;
        void readGlobalMacros (juce::ValueTree& tree) override;
        void emptyMelodicPattern (juce::ValueTree& tree, int steps, bool asTransaction) override;
        void generateMelodicTrained (juce::ValueTree& tree, const juce::String& side) override;
        void setDeviceChannels (std::optional<int> channelA, std::optional<int> channelB) override;
        void beginBulkApply() override;
        void endBulkApply() override;
        void writeGlobalMacros (juce::ValueTree& tree) override;
        juce::String currentPhraseName() override;
        void setCurrentPhraseName (const juce::String& name) override;
        void refreshOpenEditor() override;
        void queueVariantSwitch (int slot) override;
        void storeLiveVariant (const juce::String& label) override;
        void connectValues() override;
        void connectRepairedValues (std::vector<ostrel::KeptLaneValues>& lanesRead) override;
        void updateRealtimeTables (const Service::MacroControllerWords& macroWords) override;
        void updateCurrentPass() override;
        Service::ValidLanes* validLanes() override { return &lanes; }

    private:
        OstrelEngine& engine;
        Service::ValidLanes lanes;
    };

    /** What copy and paste ask of the engine. Message thread. */
    class CopyPasteHooks : public Service::CopyPasteManager::EngineHooks
    {
    public:
        explicit CopyPasteHooks (OstrelEngine& e) : engine (e) {}
        juce::ValueTree liveState() override;
        juce::ValueTree copyLiveState() override;
        juce::UndoManager& undoManager() override;
        void beginTransaction (const juce::String& name, const juce::String& description) override;
        juce::CriticalSection& editLock() override;
        juce::CriticalSection& stateLock() override;
        void repairState (juce::ValueTree& tree, const Service::RepairFlags& flags) override;
        void compactAutomationLanes (juce::ValueTree& tree) override;
        Stores stores() override;
        void setStores (const Stores& stores) override;
        void runAsEditSource (const juce::String& source, const juce::String& label,
                              const std::function<void()>& body) override;
        void markWholeTree (bool closing) override;
        void applyWholeState (juce::ValueTree& tree, const juce::String& label) override;
        juce::ValueTree ensureRhythmVoices() override;
        void setParameterValue (const juce::String& parameterId, float value) override;
        juce::PropertySet* userSettings() override;
        void applyPlayingVariant (const juce::String& label) override;
        void refreshVariantSlots() override;
        void connectValues() override;
        void connectRhythm() override;
        void connectChord() override;
        void applyMelodicPhrase (const juce::ValueTree& source, int toSide, const juce::String& name) override;
        void refreshRouting() override;
        void announceChange (const juce::String& kind) override;
        void notifyPresetEdited (const juce::String& changeName) override;

    private:
        OstrelEngine& engine;
    };

    /** A macro's values, bound to its "MACRO:n" node. */
    struct MacroValues
    {
        ostrel::CachedFloat value, min, max;
        ostrel::CachedText target, label;
    };

    //==============================================================================
    // Group 1: engine-wide basics
    ostrel::platform::MidiDeviceListConnection deviceListConnection;
    /** Emptied each time a whole state is applied. */
    std::map<juce::String, juce::var> wholeStateMap;
    /** Frees, off the message thread, the states that whole-state applies replace. */
    ostrel::BackgroundWorker replacedStateRelease;
    /** Parameter records by id, filled on first lookup. Message thread. */
    std::map<std::string, const ParameterDef*, std::less<>> parameterLookupCache;
    /** What the trained rhythm model of the current trainset covers, swapped in whole. */
    std::atomic<std::shared_ptr<const juce::String>> trainedInstrumentsTrainset { std::make_shared<const juce::String>() };
    juce::StringArray trainedInstruments;
    std::atomic<std::shared_ptr<const juce::String>> trainedStylesTrainset { std::make_shared<const juce::String>() };
    juce::StringArray trainedStyles;
    OstrelProcessor& processor;
    /** The MIDI devices the engine talks to; not owned. The MIDI input callback tells its
        sources apart by them, and macro moves are mirrored into the controller table only
        while a control port is open. */
    std::atomic<juce::MidiInput*> clockInput { nullptr }, controlInputA { nullptr }, controlInputB { nullptr };
    std::atomic<juce::MidiOutput*> controlPortA { nullptr }, controlPortB { nullptr };

    // Group 2: emitted notes and refresh markers
    /** Notes sent to the host's MIDI buffer and not yet released. */
    Service::NoteStateTable scheduledNotes;
    Service::ChordSoundingFlags chordSoundingFlags {};
    VisualKeyHooks visualKeyHooks { *this };
    Service::VisualKeyboard visualKeyboard { visualKeyHooks };
    /** The values the editor's refresh last acted on; it updates what depends on them only
        when one differs. */
    struct EditorRefreshCache
    {
        int values[4] { 0, 0, 1, 0 };
        bool flag = false;
    } editorRefreshCache;

    // Group 3: edit bookkeeping
    OriginLedger originLedger;
    bool applyingWholeState = false;
    bool wholeStateTransactionOpen = false;
    bool settingParameter = false;
    std::int64_t lastUserEditMs = 0;
    bool userEdited = false;
    int knobGestureDepth = 0;
    std::int64_t knobGestureSerial = 0;
    KnobGestureListener knobGestureListener { *this };

    // Group 4: clock-out ports and stored subtrees
    juce::StringArray clockOutPorts;
    juce::ValueTree rigStore;
    juce::ValueTree pluginStates;

    // Group 5: deferred parameter changes and bulk changes
    /** One flag per parameter record: set off the message thread, replayed by the 60 Hz tick. */
    std::unique_ptr<std::atomic<bool>[]> deferredParameterFlags;
    int deferredParameterCount = 0;
    /** Where the next tick's replay starts: one that runs out of time leaves the rest to the
        next, which carries on from there rather than from the first record. Message thread. */
    int deferredParameterCursor = 0;
    /** How long each record's last replay took (a lane fit takes milliseconds), counted against
        the time left before the next replay of it begins. Message thread. */
    std::unique_ptr<std::chrono::steady_clock::duration[]> deferredParameterCosts;
    /** Ticks in a row that had changes waiting and replayed none (the ticks before them in the
        host's call spent its share). Message thread. */
    int deferredTicksPassedOver = 0;
    /** Past this many such ticks a tick replays one change whatever the time, so that no
        instance waits for ever behind the others in one process. */
    static constexpr int maxDeferredTicksPassedOver = 8;
    /** Past this many actions the tick closes the open undo transaction. */
    static constexpr int maxActionsInOpenTransaction = 128;
    std::atomic<bool> deferredParametersPending { false };
    /** Raised while a bulk change (a whole-state apply, the editor's construction) runs, so that
        listeners hold back their per-change reactions. */
    std::atomic<int> bulkChangeDepth { 0 };
    /** Set by the variant swap while it replaces the state: the pattern list is not refreshed,
        the window size is applied later, no user edit is stamped. */
    bool swapHoldsPatternList = false, swapDefersWindowSize = false, variantSwapActive = false;
    /** Set by the variant swap when it moves the target's parts into the live tree itself (and
        the live ones into their slot) instead of handing over a copy: the apply lets it merge. */
    Service::VariantManager* partsExchange = nullptr;
    std::atomic<int> regenerationCount { 0 };
    int chordTrainedCacheKey = -1;
    std::int64_t chordTrainedCache = -1;

    // Group 6: lane order caches, rebuilt when marked dirty
    std::array<bool, ostrel::rhythmVoiceCount> rhythmVoiceHiddenCache {};
    juce::Array<int> rhythmLaneOrderCache, rhythmLaneVisibleCache;
    std::array<int, ostrel::numMelodicPassLanes> melodicDeviationKeys {};
    std::array<bool, ostrel::numMelodicPassLanes> melodicDeviationHiddenCache {};
    juce::Array<int> melodicDeviationOrderCache, melodicDeviationVisibleCache;
    std::array<int, ostrel::rhythmLaneCount> rhythmDeviationKeys {};
    std::array<bool, ostrel::rhythmLaneCount> rhythmDeviationHiddenCache {};
    juce::Array<int> rhythmDeviationOrderCache, rhythmDeviationVisibleCache;
    std::array<int, ostrel::chordLaneCount> chordDeviationKeys {};
    std::array<bool, ostrel::chordLaneCount> chordDeviationHiddenCache {};
    juce::Array<int> chordDeviationOrderCache, chordDeviationVisibleCache;

    // Group 7: bond, track and content identity
    /** When this instance last re-asserted its membership without the director flag; 0 while
        it holds the flag. */
    std::int64_t bondRejoinedAt_ = 0;
    bool bondFollowing_ = false, bondResyncPending_ = false;
    std::int32_t bondLastBar_ = 0;
    std::uint64_t bondLastStep_ = 0;
    std::atomic<bool> bondTransportActive_ { false }, bondStarted_ { false };
    /** In a bond that another member leads: the music comes from the lead, so the audio thread
        takes no notes from this track's host input. Written on the message thread. */
    std::atomic<bool> bondReceiving_ { false };
    /** A pair of values as last written to the bond's page while leading, and whether any was. */
    struct PublishedPair
    {
        std::int32_t first = 0, second = 0;
        bool valid = false;
    };
    PublishedPair bondPublishedNoteCounts, bondPublishedKey;
    std::uint64_t bondAdoptedSequence = 0;
    std::atomic<std::shared_ptr<const juce::String>> trackName { std::make_shared<const juce::String>() };
    std::atomic<juce::uint32> trackColour { 0 };
    std::atomic<bool> trackColourSet { false };
    std::atomic<std::shared_ptr<const juce::String>> publishedTrackName { std::make_shared<const juce::String>() };
    std::uint64_t savedContentSignature = 0;
    bool savedContentSignatureSet = false;

    // Group 8: generator values and switches read at start-up
    int terminationCallbackId = 0;
    float generatorTemperature = 1.0f;
    int generatorSteps = 16;
    /** The engine's last change, for listeners of its change messages ("temperature-changed"). */
    juce::String changeNotice;
    /** Copies kept during a length gesture, so that lengthening again restores cut steps. */
    struct LengthEditCopy
    {
        juce::ValueTree tree;
        int steps = 0;
    };
    struct MelodicLengthEdit
    {
        bool active = false;
        LengthEditCopy sideA, sideB;
    } melodicLengthEdit;
    std::array<LengthEditCopy, ostrel::numAutomationLanes> automationLengthEdits;
    struct TreeLengthEdit
    {
        bool active = false;
        juce::ValueTree tree;
        std::vector<std::vector<juce::ValueTree>> keptSteps; // rhythm: each child's steps as the drag began
    } rhythmLengthEdit, chordLengthEdit;
    int trainingIndex = 0;
    int chordGenreIndex = 2;
    int chordCouple = 0;
    int patternTarget = 2;
    std::atomic<bool> globalMacros { true };
    std::atomic<bool> adoptingBondState { false };
    std::atomic<bool> globalSettingsEnabled { true };

    // Group 9: the demo sound
    std::atomic<bool> demoSoundOn { false };
    DemoSound demoSound;

    // Group 10: device input and output values, one word each
    std::atomic<int> inputMode { 0 }, outputMode { 0 }, virtualMidi { 1 }, channelInputNotes { 0 };
    std::atomic<int> channelA { 1 }, channelB { 2 }, distributeA { 0 }, distributeB { 0 };
    std::atomic<int> seedA { 0 }, seedB { 0 }, trigSeed { 0 }, baseAccent { 100 };

    // Group 11: shared name lists, the schema and the lookups prepared from it
    const juce::StringArray* scaleNames = &ostrel::scaleNames();
    std::vector<ParameterDef> parameterDefs;
    /** Every record's {minimum, maximum} by id. Filled at construction, then only read. */
    ostrel::ParameterRangeMap parameterRanges;
    /** Every record's id, then the rhythm lane ids, to a slot: the index of the parameter in
        the macro masks. Filled at construction, then only read. */
    ostrel::ParameterSlotMap parameterSlots;
    /** "NOTE:LENGTH", "NOTE:VELOCITY", "PATTERN:ZOOM", "RHYTHM:SWING", "CHORD:LENGTH",
        "CHORD:VELOCITY", in this order. */
    std::array<ostrel::ParameterHandle, 6> fixedParameterHandles {};
    enum FixedParameter { noteLengthHandle = 0, noteVelocityHandle, patternZoomHandle, rhythmSwingHandle,
                          chordLengthHandle, chordVelocityHandle };
    /** One mask per slot: bit m set when macro m targets the slot's parameter. */
    std::unique_ptr<std::uint32_t[]> macroMaskBySlot;
    int macroMaskSlotCount = 0;
    ostrel::ParameterIndex parameterIndex;
    /** Record position by id, for parameterChanged off the message thread: built once, then
        only read, so lookups neither lock nor allocate. */
    std::unordered_map<juce::String, int> parameterIndexById;

    // Group 12: parameters and the state tree (the undo manager is built just below; the
    // value-tree state does not touch it before the constructor body runs)
    ostrel::ParameterValueTreeState apvts;
    juce::ValueTree& state;

    // Members of the start-up sequence
    GestureUndoManager undoManager;
    /** Notes held on the input side, and the on-screen keyboard. */
    juce::MidiKeyboardState screenKeyboard;
    /** The on-screen keyboard's keys held on channel 16, for the UI-state routine. */
    ostrel::HeldKeySet screenHeldKeys { screenKeyboard, 1 << 15 };
    const juce::StringArray melodicAspectNames { "key", "octave", "mute", "accent", "slide", "micro" };
    /** Property lists of the state root that whole-state application, the tree listener and
        the device-settings mirror consult. */
    const juce::StringArray viewPropertyNames { ostrel::rootProperties::view, (int) std::size (ostrel::rootProperties::view) };
    std::vector<juce::Identifier> viewPropertyIds;
    const juce::StringArray devicePropertyNames { ostrel::rootProperties::setup, (int) std::size (ostrel::rootProperties::setup) };
    const juce::StringArray seedPropertyNames { ostrel::rootProperties::seeds, (int) std::size (ostrel::rootProperties::seeds) };
    const juce::StringArray channelPropertyNames { ostrel::rootProperties::hostState, (int) std::size (ostrel::rootProperties::hostState) };
    const juce::StringArray& rootPropertyNames = ostrel::rootPropertyNames();

    /** Controller values per MIDI channel: what the automation output last sent (and three
        further values per channel), and what the device control inputs are compared with.
        All -1 until something is sent or received. */
    struct ControllerCaches
    {
        std::array<std::array<std::atomic<std::int32_t>, 128>, 16> sent;
        std::array<std::array<std::atomic<std::int32_t>, 3>, 16> channelValues;
        std::array<std::array<std::atomic<std::int32_t>, 128>, 16> table;
    } controllers;
    double sampleRate = 0.0;
    double sampleRateReciprocal = 0.0;

    /** The held input chord's record, written under a sequence counter. */
    struct InputChordBlock
    {
        std::atomic<std::int32_t> key { -1 };
        std::atomic<std::uint32_t> sequence { 0 };
        std::atomic<bool> releaseRequest { false };
        std::atomic<bool> held { false };
        std::atomic<std::int32_t> count { 0 };
        std::array<std::atomic<std::int32_t>, 8> notes {};
        std::atomic<bool> latched { false };
        /** Whether the previous UI-state call saw the pedal down; its runner only. */
        bool sustainSeen = false;
    } inputChordBlock;
    /** The MIDI clock received from the clock input, the fixed slots of what MIDI posts to the
        message thread, and the UI-state routine's memory (see MidiUiState.h). */
    ostrel::MidiClockReceiver midiClockReceiver;
    ostrel::MidiActionMailbox midiActions;
    ostrel::MidiUiMemory midiUiMemory;
    std::atomic<bool> midiUiBusy { false }, midiUiRerun { false };
    /** Whether output may sound with respect to input ("w/ Input": only while a key is held). */
    std::atomic<bool> inputGate { true };
    /** The macro whose position change last opened a lane transaction; -1 none. Message thread. */
    int lastMacroLaneTransaction = -1;
    /** When each macro's trigger (controller 5) last ran, in ms: a fast-toggling controller
        starts at most one generation per interval. Message thread. */
    std::array<std::int64_t, ostrel::macroCount> lastMacroTriggerMs {};
    /** The MIDI devices the engine opened and owns; closed in the destructor before any member
        their callbacks reach goes (after the last phrases are written, which no callback
        touches), so no device calls back into a half-destroyed engine. Message thread. */
    struct MidiDevices;
    struct MidiDevicesDeleter
    {
        void operator() (MidiDevices* devices) const noexcept;
    };
    std::unique_ptr<MidiDevices, MidiDevicesDeleter> midiDevices;
    /** Runs one of the engine's functions once on the message thread however many triggers came
        before it; a pending run is cancelled with the engine. Triggered from any thread. */
    class CoalescedCall : public juce::AsyncUpdater
    {
    public:
        CoalescedCall (OstrelEngine& e, void (OstrelEngine::*f)()) : engine (e), function (f) {}
        ~CoalescedCall() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { (engine.*function)(); }

    private:
        OstrelEngine& engine;
        void (OstrelEngine::*function)();
    };
    /** Follows the state's device choices once the tree notices that changed them have settled:
        a choice taken off and set again within one change (an undo putting a removed root
        property back in its place) leaves its device open. Triggered by the tree listener. */
    CoalescedCall midiDeviceRefresh { *this, &OstrelEngine::refreshSettledMidiDevices_ };
    void refreshSettledMidiDevices_();
    /** The macro parameters, found once, so that the MIDI input thread never looks one up. */
    std::array<juce::RangedAudioParameter*, ostrel::macroCount> macroParameters {};
    /** "NOTE:ROOTKEY" and "NOTE:TRANSPOSE", found once for the MIDI-driven UI state; and whether
        the global settings file could be opened, which the temperature keys need. */
    juce::RangedAudioParameter* rootKeyParameter = nullptr;
    juce::RangedAudioParameter* transposeParameter = nullptr;
    std::atomic<bool> userSettingsAvailable { false };

    /** An input chord that the MIDI input left for the audio thread, handed over under the
        processor's callback lock. */
    bool inputChordPending = false;
    int inputChordPendingCounter = 0;
    std::array<int, 8> pendingInputChord {};
    std::array<int, 8> currentInputChord {};

    /** The standalone clock's time signature and bar length. */
    std::mutex timeSignatureLock;
    int standaloneNumerator = 4, standaloneDenominator = 4;
    double standaloneBarLength = 4.0;

    ostrel::GlobalSettings globalSettings;
    std::unique_ptr<ostrel::MacroSettings> macroSettings;

    // The step clock's words that the transport and the prepare call reset.
    struct StepTimeMarker
    {
        std::atomic<bool> valid { false };
        std::atomic<std::int64_t> position { -1 };
    };
    StepTimeMarker stepStartMarker, stepEndMarker;
    std::atomic<bool> chordSounding { false };
    std::atomic<bool> chordHeld { false };
    std::atomic<int> chordSoundingCount { 0 };
    // The chord part's rule over the melodic part, for the toolbar's scale, key and transpose
    // combos: written by the chord step on the audio thread, read as plain values by the editor.
    std::atomic<std::uint8_t> chordRuleActive { 0 };
    std::atomic<int> chordRuleKind { 0 };        // 1 strict, 2 loose, 3 auto
    std::atomic<int> chordTranspose { 0 };       // semitones from the held input chord, -5 .. +6
    std::atomic<std::uint8_t> chordTransposeApplied { 0 };
    std::atomic<std::uint32_t> chordRuleScaleHash { 0 }; // the ruling scale's stamp, 0 for none
    std::atomic<int> keyStepCursor { -99 };
    std::atomic<bool> playing { false };
    std::atomic<bool> viewRefreshRequested { false };
    std::atomic<bool> releaseAllRequested { false };
    std::atomic<int> currentPass { -1 };

    /** None unless one is attached; the managers and the phrase store push through it. */
    std::unique_ptr<Service::iCloudSync> cloudSync;
    std::unique_ptr<Service::PresetManager> presetManager, patternManager;
    std::unique_ptr<Service::StyleLoader> styleLoader;

    ostrel::DelayedClearUndoHistory delayedClearUndoHistory { undoManager };
    ostrel::ToastQueue toastQueue;
    /** Running background activities (clip preparations), shown by the logo button. */
    ActivityList activities;

    /** Held for the whole of a whole-state apply, and by the variant manager's staging and
        copies.

        Lock order: stateApplyLock, then parameterLock. Whoever takes parameterLock holds
        stateApplyLock already (ScopedEditLocks takes both), because the repair under the
        parameter lock reaches the variant manager, which takes the state lock; nothing takes
        stateApplyLock while it holds parameterLock alone. Both are recursive, so a holder of both
        may take either again. */
    juce::CriticalSection stateApplyLock;
    /** Held by every generator for the whole of its writing. */
    std::mutex patternLock;
    /** Set by every change the real-time code must see; the 60 Hz tick publishes it. */
    std::atomic<bool> snapshotDirty { true };
    bool presetModified = false;

    DeviceChangeCoalescer deviceChangeCoalescer;

    //==============================================================================
    // Bound values and their publication
    /** One view per part: its sequencer code, its running step and its binding block. */
    MelodicSequencer melodicSequencer { *this };
    RhythmSequencer rhythmSequencer { *this };
    ChordSequencer chordSequencer { *this };
    std::unique_ptr<Service::StateBindings> stateBindings;
    std::unique_ptr<Service::RhythmBindings> rhythmBindings;
    /** The lanes of a state tree that a whole-tree swap just brought back, as the bindings had
        read them when it left: the next rebind after the swap binds those lanes from here while
        the record reports the tree unchanged. Set by the swap, cleared by the rebind and after
        every undo or redo. Message thread. */
    std::shared_ptr<Service::KeptBindings> keptForRebind;
    std::unique_ptr<Service::ChordBindings> chordBindings;
    std::unique_ptr<Service::OutputRouting> routing;
    std::array<MacroValues, ostrel::macroCount> macroValues;
    std::atomic<std::uint16_t> channelMask { 0 };
    bool bindingsReady = false;
    juce::ValueTree rhythmTreeCache;
    std::atomic<bool> styleOriginRefreshPending { false };
    /** Set by a change of a style choice or written-by mark that a user made; a whole-state
        apply clears it, so loading a state never rewrites its records. */
    std::atomic<bool> styleOriginRecordsDue { false };
    bool reflectingStyles_ = false;
    std::atomic<bool> rhythmLaneCacheDirty { true }, melodicDeviationCacheDirty { true },
        rhythmDeviationCacheDirty { true }, chordDeviationCacheDirty { true };
    std::atomic<bool> stepsViewDirty { false }, panelsDirty { false };
    bool deviceOwnedChanged = false;

    ostrel::SnapshotPublisher snapshots;
    LiveValues liveValues { *this };
    ostrel::VoiceSoundFamilies voiceSoundFamily {};
    ostrel::PassLaneNames passLaneNames;
    /** The pass-lane parameter ids formatted once, [lane][ITERATIONS, REPEATS, ROTATION,
        THRESHOLD, SPLIT, BASELINE, PULSES]. */
    decltype (ostrel::PassLaneNames::parameterIds)& passLaneParamIds = passLaneNames.parameterIds;
    ostrel::PartLaneParameterIds partLaneIds;
    /** Handles of the lane parameters, resolved once so that the audio thread finds a lane's
        macro slot and range by position. */
    std::array<std::array<std::array<ostrel::ParameterHandle, ostrel::rhythmLaneFieldCount>, ostrel::rhythmLaneCount>,
               ostrel::rhythmVoiceCount> rhythmLaneHandles {};
    std::array<std::array<ostrel::ParameterHandle, ostrel::passLaneParameterCount>, ostrel::passLaneCount> passLaneHandles {};
    std::array<std::array<ostrel::ParameterHandle, ostrel::chordLaneFieldCount>, ostrel::chordLaneCount> chordLaneHandles {};

    VariantHooks variantHooks { *this };
    RepairHost repairHost { *this };
    /** Held by the parameter repair and the macro mirror; recursive. Taken after
        stateApplyLock, never before it (see there). */
    juce::CriticalSection parameterLock;
    /** Takes stateApplyLock and then parameterLock, the one order of the two. */
    struct ScopedEditLocks
    {
        explicit ScopedEditLocks (OstrelEngine& engine) : state (engine.stateApplyLock), parameters (engine.parameterLock) {}

        const juce::ScopedLock state, parameters;
    };
    juce::String currentPhraseName;
    std::unique_ptr<Service::MelodicEditing> melodicEditing;
    CopyPasteHooks copyPasteHooks { *this };
    std::unique_ptr<Service::Clipboard> clipboard;
    /** Copy of the whole state to the clipboard, and every paste from it. */
    std::unique_ptr<Service::CopyPasteManager> copyPaste;
    std::unique_ptr<Service::VariantManager> variants;

    //==============================================================================
    // The audio callback's own state (audio thread unless noted)
    std::atomic<std::thread::id> audioCallbackThread {};
    juce::MidiKeyboardState inputKeyboard;
    /** The input keys held on any channel, for the UI-state routine. */
    ostrel::HeldKeySet inputHeldKeys { inputKeyboard, 0xffff };
    std::uint16_t inputChannelMask = 0;
    /** The sustain pedal: host MIDI on the audio thread, a control input on the MIDI thread. */
    std::atomic<bool> sustain { false };
    std::atomic<int> acceptedInputNotes { 0 }, ignoredInputNotes { 0 };
    std::atomic<std::uint64_t> userScaleRequest { 0 };
    /** Row 37 of the scale table and the keys a temporary scale keeps aside. The audio thread
        is their one writer: other threads leave a request word or a restore request. */
    ostrel::UserScaleKeys userScale;
    std::atomic<bool> userScaleRestoreRequested { false };
    /** A transport start or stop asks the chord stage to forget its sounding chord. */
    std::atomic<bool> chordResetRequested { false };
    std::atomic<float>* chordVelocityValue = nullptr;
    std::atomic<float>* chordLengthValue = nullptr;
    std::atomic<float>* chordMuteValue = nullptr;
    std::atomic<float>* melodicMuteValue = nullptr;
    std::atomic<float>* rhythmMuteValue = nullptr;
    std::atomic<int> melodicNoteCount { 0 }, rhythmNoteCount { 0 };
    /** Chord note-ons sent to the host; the chord stage raises it on the audio thread, the flow
        strip reads it. */
    std::atomic<int> chordNoteCount { 0 };
    std::uint32_t generationCounter = 0;
    std::int64_t sampleCounter = 0;
    std::atomic<std::int64_t> publishedSampleCounter { 0 };
    std::atomic<std::uint64_t> bondEmitCache_ { (std::uint64_t (1) << 48) - 1 };
    std::atomic<bool> bondClocked { false };
    ostrel::BondTransportCells bondTransportCells;
    ostrel::BondClock bondClock;

    /** Where this block's host buffer ends; forgotten at the start of every block. */
    Service::MidiAppendCursor midiCursor;
    ostrel::TrigConditionState trigConditions;
    ostrel::StepClock stepClock;
    ostrel::RhythmStage rhythmStage;
    ostrel::ChordStage chordStage;
    ostrel::MelodicStage melodicStage;
    ostrel::DistributionCache distributionCache;
    /** Rows 0..36 of the scale table, copied once; row 37 is userScale. */
    ostrel::ScaleTableRows scaleRows {};
    std::array<ostrel::RhythmVoiceRouting, ostrel::rhythmVoiceCount> blockRoutes {};
    std::array<int, ostrel::rhythmVoiceCount> visibleOrder {};

    /** Told by the step clock when a boundary begins a new pass. Audio thread. */
    struct PassChangeReceiver : ostrel::StepClock::PassChangeHandler
    {
        explicit PassChangeReceiver (OstrelEngine& e) : engine (e) {}
        void passChanged (int pass, int sampleOffset) noexcept override;
        OstrelEngine& engine;
    };
    PassChangeReceiver passChangeReceiver { *this };

    // Transport
    ostrel::TransportRecord transport;
    ostrel::InternalClock internalClock;
    std::atomic<bool> running { false };
    std::atomic<double> notedTempo { 110.0 }, currentTempo { 110.0 };
    std::atomic<int> pendingTimeSigNumerator { 0 }, pendingTimeSigDenominator { 0 };
    std::atomic<int> standaloneNumeratorCopy { 4 }, standaloneDenominatorCopy { 4 };
    std::atomic<bool> passLabelRefresh { false }, passLabelFlash { false };
    std::atomic<bool> transportControlsRefresh { false };
    /** The last transport request this follower passed to its bond: the playing state it asked
        for, when (wall clock, ms) and that one was made. Written by requestPlay and requestStop
        on the message thread; atomics, as any thread may read them. */
    std::atomic<bool> bondWantedPlaying { false }, bondTransportRequested { false };
    std::atomic<std::int64_t> bondRequestTimeMs { 0 };
    juce::ListenerList<ViewListener> viewListeners;
    std::atomic<bool> passChangedOnAudio { false };

    EngineSnapshotTimer snapshotTimer { *this };

    /** The rhythm re-binding, run once however many triggers came before it. */
    CoalescedCall rhythmConnectCoalescer { *this, &OstrelEngine::connectRhythm };

    // The bond: null until the bond is first used. The sync is also published as a plain
    // pointer for the real-time readers of its transport.
    std::unique_ptr<BrainHost> brainHost;
    std::unique_ptr<Service::BrainSync> brainSyncService;
    std::atomic<Service::BrainSync*> brainSyncForReaders { nullptr };

    // The phrase files of generated melodic sides, written off the message thread; and the
    // editor's phrase list that follows them.
    std::unique_ptr<Service::GeneratedPhrases> generatedPhrases;
    PhraseList* phraseList = nullptr;

    /** Runs a delayed pass-label update. Message thread. */
    struct PassUpdateTimer : juce::Timer
    {
        explicit PassUpdateTimer (OstrelEngine& e) : engine (e) {}
        ~PassUpdateTimer() override { stopTimer(); }
        void timerCallback() override;
        OstrelEngine& engine;
        bool flash = false;
    };
    PassUpdateTimer passUpdateTimer { *this };

protected:
    //==============================================================================
    // Edit bookkeeping hooks
    GestureUndoManager& editUndoManager() override { return undoManager; }
    void editMarkSnapshotDirty() noexcept override { snapshotDirty.store (true); }
    EditFlags editFlags() const override;
    void editRecordUserEdit (std::int64_t timeMs) override;
    juce::String editStateRootText (const juce::Identifier& property) const override;
    void editRecordOrigin (std::int64_t serial, ostrel::OriginKind kind, const juce::String& text, bool replace) override;
    void editRefreshAfterWholeTree() override;
    void editRefreshAfterUndoRedo (bool shapeChanged, bool shapeOutsideMelodic, bool shapeOutsideRhythm) override;

    //==============================================================================
    // Tree listener
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

private:
    // Audio callback stages
    std::uint16_t inputMaskFor_ (const ostrel::EngineSnapshot* snapshot) const noexcept;
    void feedInputNote_ (const juce::MidiMessage& message);
    void queueVariantFromAudio_ (int slot) noexcept;
    void takeHostMidi_ (juce::MidiBuffer& midi, const ostrel::EngineSnapshot* snapshot);
    void takeUserScaleRequest_() noexcept;
    void runClock_ (int numSamples);
    void runRhythmStage_ (const ostrel::EngineSnapshot& snapshot, juce::MidiBuffer& midi, int numSamples);
    void resetPartStages_() noexcept;
    void runChordAndMelodicStages_ (const ostrel::EngineSnapshot& snapshot, juce::MidiBuffer& midi, int numSamples);
    void renderDemoSound_ (juce::AudioBuffer<float>& buffer);
    bool rhythmEmitAllows (int channel) const noexcept;
    ostrel::PassLaneContext makeLaneContext_ (const ostrel::EngineSnapshot& snapshot) const noexcept;

    int loadSyncType_() const noexcept;
    void createBindings_();
    void createMelodicEditing_();
    void createCopyPaste_();
    Service::ParameterLookup parameterLookup_();
    void bindPass_ (bool melodicOnly);
    void armRhythmRebind_();
    void rebindAfterWholeTree_();
    void resetFireOnceMarks_() noexcept;
    void tick_();
    /** From the 60 Hz tick: the host is told once that the saved state changed since it last
        was (it then marks its session modified). */
    void tellHostOfStateChanges_();
    std::int64_t hostToldOfChanges_ = 0;
    /** Set while the tick writes what the host reported; such writes are no change of ours. */
    bool writingHostReport_ = false;
    void applyWholeStateTaking_ (juce::ValueTree tree, bool keepVariants, bool restoreInstanceSettings,
                                 bool clearHistoryAfter, const juce::String& description, bool insideTransaction,
                                 bool mergeInPlace);
    /** What a save changes in the root it writes: the ledger, the local settings, the stamps. */
    void stampSavedRoot_ (juce::ValueTree& root);
    /** Set while a preset is applied: the instance's untouched-start flag ends with it. */
    bool endingVirginState_ = false;
    void prepareParameterLookups_();
    void resetControllerCaches_() noexcept;
    /** What the host application's quit notice asks of a live engine. */
    void prepareForTermination_();
    void writeControllerColumn_ (int row, int column, int value, bool onlyWhenDifferent) noexcept;
    bool controlPortOpen_() const noexcept;
    void mirrorLaneController_ (const juce::String& parameterID, float newValue);
    void resolveLaneHandles_();
    const ostrel::ParameterHandle* handleForIdBuffer_ (const char* id) const noexcept;

    void treeChildChanged_ (juce::ValueTree& parent, juce::ValueTree& child);
    void countShapeChange_ (const juce::ValueTree& parent);
    void passLaneIterationsChanged_ (const juce::String& parameterID);
    void readStartupSettings_();
    void loadStyleLibrary_();
    void reflectPartStyle_ (const juce::Identifier& idProperty, const juce::Identifier& flavourProperty);
    void checkStyleFlavour_ (const juce::Identifier& flavourProperty, const juce::String& styleId);

    JUCE_DECLARE_WEAK_REFERENCEABLE (OstrelEngine)
    JUCE_DECLARE_NON_COPYABLE (OstrelEngine)
};

//==============================================================================
// Every file that includes this header leaves the engine's layout as it sees it among the
// binary's layout records, which the first engine made compares (nothing runs at load).
#include "Utility/EngineLayout.h"

#include <cstddef>

namespace
{
#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
[[maybe_unused]] OSTREL_ENGINE_LAYOUT_RECORD const ostrel::detail::EngineLayoutRecord ostrelEngineLayoutRecord {
    __FILE__, { sizeof (OstrelEngine), offsetof (OstrelEngine, apvts), offsetof (OstrelEngine, variants) }
};
#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif
} // namespace
