#pragma once

#include "Service/Style/StyleSchema.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace Service
{
/** Who is writing when a style is saved; one record per thread (see StyleLoader::stampOrigin). */
struct StyleAuthorContext
{
    juce::String by { "Ostrel" };
    juce::String agent;
    juce::String brief;
    juce::String reasoning;
    juce::String tool;
    bool agentFlag = false;
    juce::StringArray basis;
    juce::String sourcesNote;
    bool sourcesVerified = false;

    /** The calling thread's record, created with the start values on first use. */
    static StyleAuthorContext& forThisThread();
};

/** Owns every style document: reads the factory and user style folders, resolves "extends"
    chains, flavours and user patches, compiles chord styles into the chord-genre table, and
    answers catalogue queries.

    Threads: loads and changes (reload, setFlavour, createUserStyle, deleteUserStyle,
    resetUserPatch, resetToBakedTable) hold the write lock and run on the message thread.
    Every query takes the read lock itself, except find(), getStyles() and getChordGenres(),
    whose callers hold it (getLock()) for as long as they use what they return; any thread
    may read. The lock is re-entrant for its writer. getRevision() needs no lock. */
class StyleLoader
{
public:
    using Schema = StyleSchema;

    /** One loaded style file. */
    struct Loaded
    {
        juce::String id;
        juce::String file;
        juce::String extends;
        bool hidden = false;
        bool user = false;
        juce::String kind;
        bool hasChord = false;
        bool hasRhythm = false;
        bool hasMelodic = false;
        juce::var document;
        juce::var resolved;
        juce::var flavourPatch;
        juce::var userPatch;
        juce::var effective;
        juce::String problem;
    };

    /** A voicing-density option of a chord genre: a base value and the span a macro adds. */
    struct DensityPair
    {
        double base = 0.0;
        double span = 0.0;
    };

    /** The numbers of one chord genre, copied and compared as a whole. */
    struct ChordBlock
    {
        const char* genreName = nullptr;
        int32_t scaleIndex = 0;
        double richness = 0.0, sparseness = 0.0, suspension = 0.0, flow = 0.0,
               smoothness = 0.0, surprise = 0.0, natural = 0.0;
        double roleWalk[3][3] {};
        double substitutionGate = 0.0;
        double substitutionThresholds[3] {};
        DensityPair addSeventh, addNinth, addUpper, suspend;
        double sus2Preference = 0.0;
        DensityPair dropFifth, thinTop, openThird, dropThird;
        double topTravel = 0.0, inversionPull = 0.0, octavePull = 0.0, naturalFloor = 0.0;
        double degreeWeights[12] {};
    };

    /** The part of a chord-genre row that chordGenre() hands out. */
    struct ChordGenreInfo
    {
        juce::String id;
        juce::String label;
        juce::String description;
        bool fromStyle = false;
        bool patched = false;
        bool matchesBaked = true;
        bool user = false;
        int32_t genreIndex = -1;
        juce::String flavour;
        juce::StringArray flavourNames;
        juce::String trailing;
    };

    /** One row of the chord-genre table: the compiled block and the name it was compiled from. */
    struct ChordGenre : ChordGenreInfo
    {
        ChordBlock block;
        juce::String name;
    };

    /** What aliasInfo() finds for an id or alias. */
    struct AliasInfo
    {
        juce::String entryId;
        juce::String aliasFlavour;
        bool isAlias = false;
    };

    static constexpr int bakedGenreCount = 12;

    /** The largest style, patch or schema file that is read, and how deeply it may nest. */
    static constexpr juce::int64 maximumFileBytes = 4 * 1024 * 1024;
    static constexpr int maximumNestingDepth = 64;

    /** How long an "extends" chain may be before it counts as broken. */
    static constexpr int maximumExtendsDepth = 64;

    StyleLoader (juce::File factoryFolder, juce::File userFolder);

    const juce::File& getFactoryFolder() const noexcept { return factoryFolder; }
    const juce::File& getUserFolder() const noexcept { return userFolder; }

    //==============================================================================
    // Loading

    /** Rebuilds everything from the style files; the outcome is getStatus(). */
    void reload();

    /** Back to the twelve baked chord genres and no styles. */
    void resetToBakedTable();

    juce::String getStatus() const;
    std::int64_t getRevision() const noexcept { return revision.load(); }
    const juce::ReadWriteLock& getLock() const noexcept { return lock; }

    /** Every style file read by the last load, in load order. Hold the read lock. */
    const juce::Array<Loaded>& getStyles() const noexcept { return styles; }

    /** The chord-genre table: the 12 genres, then user chord styles. Hold the read lock. */
    const std::vector<ChordGenre>& getChordGenres() const noexcept { return chordGenres; }

    /** Validates a document against the installed schema (see StyleSchema::validate). */
    juce::String validate (const juce::var& document) const { return schema.validate (document); }

    //==============================================================================
    // Documents

    static juce::var propertyCopy (const juce::var& object, const juce::String& name);
    static juce::StringArray flavourNames (const juce::var& document);
    static juce::String drawRuleOfStage (const juce::var& document, const juce::String& stageId);
    static juce::String drawRuleOf (const juce::var& rules, const juce::var& stage);

    /** The inheritance merge: derived over base, objects merged member by member. */
    static juce::var mergeInherited (const juce::var& base, const juce::var& derived);

    /** The patch operation of flavours, user patches and flavour aliases. */
    static juce::var applyPatch (const juce::var& base, const juce::var& patch);

    //==============================================================================
    // Chord styles and the chord-genre table

    /** Checks a chord style's effective document; on success (empty result) writes its numbers
        into block and its genre name into genreName, which block.genreName then points at. */
    static juce::String compileChordStyle (const juce::var& effective, ChordBlock& block, juce::String& genreName);

    /** The macro bias that sets a chord voicing-density option, as (base, span). */
    static std::optional<DensityPair> findDensityBias (const juce::var& rules, const juce::String& optionName);

    /** Adds a hint to a validator message about misplaced knobs and rules written in pieces. */
    static juce::String describeProblems (const juce::var& document, const juce::String& message);

    static std::optional<double> readNumber (const juce::var& object, const juce::String& name);
    static std::optional<double> readWeight (const juce::var& object, const juce::String& name);

    /** The baked numbers of genre 0..11 and the genre names in table order. */
    static const ChordBlock& bakedBlock (int genre);
    static const juce::StringArray& genreNames();

    /** Whether two blocks hold the same scale, genre name and numbers. */
    static bool sameNumbers (const ChordBlock& a, const ChordBlock& b);

    ChordGenreInfo chordGenre (int n) const;

    //==============================================================================
    // Catalogue

    /** The style with this id or alias; null when none. Hold the read lock while using it. */
    const Loaded* find (const juce::String& idOrAlias, juce::String* aliasFlavour = nullptr) const;

    juce::String flavourFor (const juce::String& idOrAlias) const;
    juce::Result setFlavour (const juce::String& idOrAlias, const juce::String& flavour);
    AliasInfo aliasInfo (const juce::String& idOrAlias) const;
    juce::var document (const juce::String& idOrAlias) const;
    juce::StringArray rhythmStyleIds() const;
    juce::StringArray melodicStyleIds() const;
    juce::String flavourDisplayName (const juce::String& idOrAlias, const juce::String& flavour) const;
    static juce::String displayName (const juce::String& id);

    //==============================================================================
    // User styles

    juce::Result createUserStyle (const juce::String& name, const juce::String& baseId, const juce::var& knobValues,
                                  juce::String& newId, const juce::String& family);
    juce::Result deleteUserStyle (const juce::String& id);
    juce::Result resetUserPatch (const juce::String& id);
    int patchScope (const juce::String& id) const;
    juce::String basedOn (const juce::String& id) const;

    static juce::String userStyleId (const juce::String& name);
    static bool sameValue (const juce::var& a, const juce::var& b);
    static juce::var rulesOnly (const juce::var& document);

    //==============================================================================
    // Provenance

    juce::var originOf (const juce::String& id) const;
    juce::String originText (const juce::String& id) const;
    bool isAiWritten (const juce::String& id) const;
    static int parseOriginKind (const juce::String& text);
    static juce::var originObject (const juce::var& document);
    static void stampOrigin (juce::var& newDocument, const juce::var& baseEffective, const Loaded& baseEntry);

    /** The file in folder named name, or an invalid File when name could leave the folder
        (a separator, "..", or a resolved path outside it). */
    static juce::File safeChildFile (const juce::File& folder, const juce::String& name);

private:
    void readFolder (const juce::File& folder, bool user, juce::StringArray& messages, const juce::String& kind);
    juce::File userPatchFile (const juce::String& id) const;
    void resolveAll (juce::Array<Loaded>& entries);
    void resolveEntry (juce::Array<Loaded>& entries, int index, juce::StringArray& chain);
    void registerAliases (const juce::String& styleId, juce::StringArray& messages,
                          const juce::var& aliasList, const juce::String& flavour);
    void setPartFlags (Loaded& entry) const;
    bool ancestryPatched (const Loaded& entry) const;
    struct ChordRowCounts
    {
        int factoryRows = 0, userRows = 0, patchedRows = 0, differingRows = 0;
    };

    ChordRowCounts writeChordRows (std::vector<ChordGenre>& table, juce::StringArray& messages);
    void installSchema (juce::StringArray& messages);

    const juce::File factoryFolder;
    const juce::File userFolder;

    juce::ReadWriteLock lock;
    Schema schema;
    juce::String status;
    std::vector<ChordGenre> chordGenres;
    juce::Array<Loaded> styles;
    std::map<juce::String, juce::String> flavourChoices;
    std::atomic<std::int64_t> revision { 0 };
    mutable juce::CriticalSection patchScopeLock;
    mutable std::map<juce::String, int> patchScopeCache;
    std::map<juce::String, std::pair<juce::String, juce::String>> aliases;

    JUCE_DECLARE_NON_COPYABLE (StyleLoader)
};
} // namespace Service
