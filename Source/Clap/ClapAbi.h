#pragma once

// The subset of the CLAP 1.2 binary interface that Ostrel and its test host use, declared from
// the published ABI: plain C structs, C linkage, the same layout and identifiers as any CLAP host
// expects. Nothing here knows JUCE or the engine.

#include <cstddef>
#include <cstdint>

extern "C"
{
namespace clap
{
using Id = std::uint32_t;
inline constexpr Id invalidId = 0xFFFFFFFFu;

inline constexpr std::size_t nameSize = 256;
inline constexpr std::size_t pathSize = 1024;

struct Version
{
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

inline constexpr Version abiVersion { 1, 2, 7 };

inline constexpr bool isCompatible (Version v) noexcept { return v.major >= 1; }

//==============================================================================
// Host

struct Host
{
    Version clapVersion;
    void* hostData;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*getExtension) (const Host* host, const char* extensionId);
    void (*requestRestart) (const Host* host);
    void (*requestProcess) (const Host* host);
    void (*requestCallback) (const Host* host);
};

//==============================================================================
// Events

inline constexpr std::uint16_t coreEventSpaceId = 0;

struct EventHeader
{
    std::uint32_t size;
    std::uint32_t time;
    std::uint16_t spaceId;
    std::uint16_t type;
    std::uint32_t flags;
};

enum EventFlags : std::uint32_t
{
    eventIsLive = 1u << 0,
    eventDontRecord = 1u << 1,
};

enum EventType : std::uint16_t
{
    eventNoteOn = 0,
    eventNoteOff = 1,
    eventNoteChoke = 2,
    eventNoteEnd = 3,
    eventNoteExpression = 4,
    eventParamValue = 5,
    eventParamMod = 6,
    eventParamGestureBegin = 7,
    eventParamGestureEnd = 8,
    eventTransport = 9,
    eventMidi = 10,
    eventMidiSysex = 11,
    eventMidi2 = 12,
};

struct EventNote
{
    EventHeader header;
    std::int32_t noteId;
    std::int16_t portIndex;
    std::int16_t channel;
    std::int16_t key;
    double velocity;
};

struct EventParamValue
{
    EventHeader header;
    Id paramId;
    void* cookie;
    std::int32_t noteId;
    std::int16_t portIndex;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

struct EventParamGesture
{
    EventHeader header;
    Id paramId;
};

using BeatTime = std::int64_t;
using SecTime = std::int64_t;
inline constexpr double beatTimeFactor = static_cast<double> (1LL << 31);
inline constexpr double secTimeFactor = static_cast<double> (1LL << 31);

enum TransportFlags : std::uint32_t
{
    transportHasTempo = 1u << 0,
    transportHasBeatsTimeline = 1u << 1,
    transportHasSecondsTimeline = 1u << 2,
    transportHasTimeSignature = 1u << 3,
    transportIsPlaying = 1u << 4,
    transportIsRecording = 1u << 5,
    transportIsLoopActive = 1u << 6,
    transportIsWithinPreRoll = 1u << 7,
};

struct EventTransport
{
    EventHeader header;
    std::uint32_t flags;
    BeatTime songPosBeats;
    SecTime songPosSeconds;
    double tempo;
    double tempoInc;
    BeatTime loopStartBeats;
    BeatTime loopEndBeats;
    SecTime loopStartSeconds;
    SecTime loopEndSeconds;
    BeatTime barStart;
    std::int32_t barNumber;
    std::uint16_t tsigNum;
    std::uint16_t tsigDenom;
};

struct EventMidi
{
    EventHeader header;
    std::uint16_t portIndex;
    std::uint8_t data[3];
};

struct EventMidiSysex
{
    EventHeader header;
    std::uint16_t portIndex;
    const std::uint8_t* buffer;
    std::uint32_t size;
};

struct InputEvents
{
    void* ctx;
    std::uint32_t (*size) (const InputEvents* list);
    const EventHeader* (*get) (const InputEvents* list, std::uint32_t index);
};

struct OutputEvents
{
    void* ctx;
    bool (*tryPush) (const OutputEvents* list, const EventHeader* event);
};

//==============================================================================
// Processing

struct AudioBuffer
{
    float** data32;
    double** data64;
    std::uint32_t channelCount;
    std::uint32_t latency;
    std::uint64_t constantMask;
};

enum ProcessStatus : std::int32_t
{
    processError = 0,
    processContinue = 1,
    processContinueIfNotQuiet = 2,
    processTail = 3,
    processSleep = 4,
};

struct Process
{
    std::int64_t steadyTime;
    std::uint32_t framesCount;
    const EventTransport* transport;
    const AudioBuffer* audioInputs;
    AudioBuffer* audioOutputs;
    std::uint32_t audioInputsCount;
    std::uint32_t audioOutputsCount;
    const InputEvents* inEvents;
    const OutputEvents* outEvents;
};

//==============================================================================
// Plug-in, factory and entry

struct PluginDescriptor
{
    Version clapVersion;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manualUrl;
    const char* supportUrl;
    const char* version;
    const char* description;
    const char* const* features;
};

struct Plugin
{
    const PluginDescriptor* desc;
    void* pluginData;
    bool (*init) (const Plugin* plugin);
    void (*destroy) (const Plugin* plugin);
    bool (*activate) (const Plugin* plugin, double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void (*deactivate) (const Plugin* plugin);
    bool (*startProcessing) (const Plugin* plugin);
    void (*stopProcessing) (const Plugin* plugin);
    void (*reset) (const Plugin* plugin);
    std::int32_t (*process) (const Plugin* plugin, const Process* process);
    const void* (*getExtension) (const Plugin* plugin, const char* id);
    void (*onMainThread) (const Plugin* plugin);
};

inline constexpr char pluginFactoryId[] = "clap.plugin-factory";

struct PluginFactory
{
    std::uint32_t (*getPluginCount) (const PluginFactory* factory);
    const PluginDescriptor* (*getPluginDescriptor) (const PluginFactory* factory, std::uint32_t index);
    const Plugin* (*createPlugin) (const PluginFactory* factory, const Host* host, const char* pluginId);
};

struct PluginEntry
{
    Version clapVersion;
    bool (*init) (const char* pluginPath);
    void (*deinit)();
    const void* (*getFactory) (const char* factoryId);
};

//==============================================================================
// Extensions

inline constexpr char extParams[] = "clap.params";
inline constexpr char extState[] = "clap.state";
inline constexpr char extNotePorts[] = "clap.note-ports";
inline constexpr char extAudioPorts[] = "clap.audio-ports";
inline constexpr char extGui[] = "clap.gui";
inline constexpr char extTimerSupport[] = "clap.timer-support";
inline constexpr char extPosixFdSupport[] = "clap.posix-fd-support";
inline constexpr char extTrackInfo[] = "clap.track-info";
inline constexpr char extTrackInfoDraft[] = "clap.track-info.draft/1";
inline constexpr char extTransportControl2[] = "clap.transport-control/2";
inline constexpr char extTransportControl1[] = "clap.transport-control/1";
inline constexpr char extThreadCheck[] = "clap.thread-check";

// params
enum ParamInfoFlags : std::uint32_t
{
    paramIsStepped = 1u << 0,
    paramIsPeriodic = 1u << 1,
    paramIsHidden = 1u << 2,
    paramIsReadonly = 1u << 3,
    paramIsBypass = 1u << 4,
    paramIsAutomatable = 1u << 5,
    paramIsModulatable = 1u << 10,
    paramRequiresProcess = 1u << 15,
    paramIsEnum = 1u << 16,
};

struct ParamInfo
{
    Id id;
    std::uint32_t flags;
    void* cookie;
    char name[nameSize];
    char module[pathSize];
    double minValue;
    double maxValue;
    double defaultValue;
};

struct PluginParams
{
    std::uint32_t (*count) (const Plugin* plugin);
    bool (*getInfo) (const Plugin* plugin, std::uint32_t paramIndex, ParamInfo* info);
    bool (*getValue) (const Plugin* plugin, Id paramId, double* value);
    bool (*valueToText) (const Plugin* plugin, Id paramId, double value, char* buffer, std::uint32_t capacity);
    bool (*textToValue) (const Plugin* plugin, Id paramId, const char* text, double* value);
    void (*flush) (const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

/** params.rescan: the values changed (a state was loaded); the host reads them again. */
inline constexpr std::uint32_t paramRescanValues = 1u << 0;

struct HostParams
{
    void (*rescan) (const Host* host, std::uint32_t flags);
    void (*clear) (const Host* host, Id paramId, std::uint32_t flags);
    void (*requestFlush) (const Host* host);
};

// state
struct InputStream
{
    void* ctx;
    std::int64_t (*read) (const InputStream* stream, void* buffer, std::uint64_t size);
};

struct OutputStream
{
    void* ctx;
    std::int64_t (*write) (const OutputStream* stream, const void* buffer, std::uint64_t size);
};

struct PluginState
{
    bool (*save) (const Plugin* plugin, const OutputStream* stream);
    bool (*load) (const Plugin* plugin, const InputStream* stream);
};

struct HostState
{
    void (*markDirty) (const Host* host);
};

// note ports
enum NoteDialect : std::uint32_t
{
    noteDialectClap = 1u << 0,
    noteDialectMidi = 1u << 1,
    noteDialectMidiMpe = 1u << 2,
    noteDialectMidi2 = 1u << 3,
};

struct NotePortInfo
{
    Id id;
    std::uint32_t supportedDialects;
    std::uint32_t preferredDialect;
    char name[nameSize];
};

struct PluginNotePorts
{
    std::uint32_t (*count) (const Plugin* plugin, bool isInput);
    bool (*get) (const Plugin* plugin, std::uint32_t index, bool isInput, NotePortInfo* info);
};

// audio ports
enum AudioPortFlags : std::uint32_t
{
    audioPortIsMain = 1u << 0,
};

inline constexpr char portMono[] = "mono";
inline constexpr char portStereo[] = "stereo";

struct AudioPortInfo
{
    Id id;
    char name[nameSize];
    std::uint32_t flags;
    std::uint32_t channelCount;
    const char* portType;
    Id inPlacePair;
};

struct PluginAudioPorts
{
    std::uint32_t (*count) (const Plugin* plugin, bool isInput);
    bool (*get) (const Plugin* plugin, std::uint32_t index, bool isInput, AudioPortInfo* info);
};

// gui
inline constexpr char windowApiX11[] = "x11";

struct Window
{
    const char* api;
    union
    {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct GuiResizeHints
{
    bool canResizeHorizontally;
    bool canResizeVertically;
    bool preserveAspectRatio;
    std::uint32_t aspectRatioWidth;
    std::uint32_t aspectRatioHeight;
};

struct PluginGui
{
    bool (*isApiSupported) (const Plugin* plugin, const char* api, bool isFloating);
    bool (*getPreferredApi) (const Plugin* plugin, const char** api, bool* isFloating);
    bool (*create) (const Plugin* plugin, const char* api, bool isFloating);
    void (*destroy) (const Plugin* plugin);
    bool (*setScale) (const Plugin* plugin, double scale);
    bool (*getSize) (const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*canResize) (const Plugin* plugin);
    bool (*getResizeHints) (const Plugin* plugin, GuiResizeHints* hints);
    bool (*adjustSize) (const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*setSize) (const Plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*setParent) (const Plugin* plugin, const Window* window);
    bool (*setTransient) (const Plugin* plugin, const Window* window);
    void (*suggestTitle) (const Plugin* plugin, const char* title);
    bool (*show) (const Plugin* plugin);
    bool (*hide) (const Plugin* plugin);
};

struct HostGui
{
    void (*resizeHintsChanged) (const Host* host);
    bool (*requestResize) (const Host* host, std::uint32_t width, std::uint32_t height);
    bool (*requestShow) (const Host* host);
    bool (*requestHide) (const Host* host);
    void (*closed) (const Host* host, bool wasDestroyed);
};

// timer and file-descriptor support (Linux hosts drive the plug-in's event loop through these)
struct PluginTimerSupport
{
    void (*onTimer) (const Plugin* plugin, Id timerId);
};

struct HostTimerSupport
{
    bool (*registerTimer) (const Host* host, std::uint32_t periodMs, Id* timerId);
    bool (*unregisterTimer) (const Host* host, Id timerId);
};

enum PosixFdFlags : std::uint32_t
{
    posixFdRead = 1u << 0,
    posixFdWrite = 1u << 1,
    posixFdError = 1u << 2,
};

struct PluginPosixFdSupport
{
    void (*onFd) (const Plugin* plugin, int fd, std::uint32_t flags);
};

struct HostPosixFdSupport
{
    bool (*registerFd) (const Host* host, int fd, std::uint32_t flags);
    bool (*modifyFd) (const Host* host, int fd, std::uint32_t flags);
    bool (*unregisterFd) (const Host* host, int fd);
};

// track info
enum TrackInfoFlags : std::uint64_t
{
    trackInfoHasTrackName = 1u << 0,
    trackInfoHasTrackColor = 1u << 1,
    trackInfoHasAudioChannel = 1u << 2,
};

struct Color
{
    std::uint8_t alpha;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

struct TrackInfo
{
    std::uint64_t flags;
    char name[nameSize];
    Color color;
    std::int32_t audioChannelCount;
    const char* audioPortType;
};

struct PluginTrackInfo
{
    void (*changed) (const Plugin* plugin);
};

struct HostTrackInfo
{
    bool (*get) (const Host* host, TrackInfo* info);
};

// transport control: only the first four operations are used; the rest of the host's table
// follows them and is never read.
struct HostTransportControl
{
    void (*requestStart) (const Host* host);
    void (*requestStop) (const Host* host);
    void (*requestContinue) (const Host* host);
    void (*requestPause) (const Host* host);
};

// What a host hands out for transport control: the four operations above, then the rest of the
// table, which a host fills in full because a plug-in may call any of them.
struct HostTransportControlTable
{
    HostTransportControl basic;
    void (*requestTogglePlay) (const Host* host);
    void (*requestJump) (const Host* host, BeatTime position);
    void (*requestLoopRegion) (const Host* host, BeatTime start, BeatTime duration);
    void (*requestToggleLoop) (const Host* host);
    void (*requestEnableLoop) (const Host* host, bool isEnabled);
    void (*requestRecord) (const Host* host, bool isRecording);
    void (*requestToggleRecord) (const Host* host);
};

// thread check
struct HostThreadCheck
{
    bool (*isMainThread) (const Host* host);
    bool (*isAudioThread) (const Host* host);
};
} // namespace clap
} // extern "C"
