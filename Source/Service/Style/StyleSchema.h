#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Service
{
/** A JSON-Schema validator over juce::var documents, for the style schema.

    It answers with the first failure only, written as "<instance path>: <message>", and
    implements the keywords that the style schema uses; every other keyword is ignored.

    Threads: the style loader installs a schema on the message thread while a load holds its
    write lock; validations may run on any thread. One recursive lock guards the schema and
    the compiled-pattern cache, so a validation never sees the schema change under it. */
class StyleSchema
{
public:
    /** The names a schema node evaluated, for "unevaluatedProperties". */
    using NameSet = std::set<juce::String>;

    /** Replaces the schema and empties the pattern cache. A void var removes the schema. */
    void install (const juce::var& schemaDocument);

    /** True when the installed schema is an object, the only kind of schema that checks anything. */
    bool isLoaded() const;

    /** Empty text when the document conforms; otherwise the first failure. Without a usable
        schema nothing can be checked, and that is reported as a failure rather than a pass. */
    juce::String validate (const juce::var& document) const;

    /** The path (or "(root)" when it is empty), ": " and the message. */
    static juce::String failAt (const juce::String& path, const juce::String& message);

    /** The equality of "const", "enum" and "uniqueItems". */
    static bool equalValues (const juce::var& a, const juce::var& b);

    /** Whether value has the JSON type typeName; an unknown name matches every value. */
    static bool typeMatches (const juce::var& value, const juce::String& typeName);

    /** int and int64, and finite doubles equal to their floor. */
    static bool isWholeNumber (const juce::var& value);

    /** Of two failure texts, the one whose path (the text before its first ":") is longer;
        the first on a tie. */
    static const juce::String& deeperFailure (const juce::String& a, const juce::String& b);

    /** The failure reported when no schema is installed. */
    static juce::String noSchemaFailure();

private:
    struct Context
    {
        juce::var root;
        // "$ref" targets being followed, with the instance path they were entered at: meeting
        // one again at the same path means the schema loops without descending the instance.
        std::vector<std::pair<const void*, juce::String>> activeReferences;
        int depth = 0;
    };

    juce::String check (Context&, const juce::var& instance, const juce::var& node,
                        const juce::String& path, NameSet* callerNames) const;
    juce::String checkReference (Context&, const juce::var& instance, const juce::String& reference,
                                 const juce::String& path, NameSet& evaluated) const;
    juce::String checkNumber (const juce::var& instance, const juce::var& node, const juce::String& path) const;
    juce::String checkString (const juce::var& instance, const juce::var& node, const juce::String& path) const;
    juce::String checkArray (Context&, const juce::var& instance, const juce::var& node, const juce::String& path) const;
    juce::String checkProperties (Context&, const juce::var& instance, const juce::var& node,
                                  const juce::String& path, NameSet& evaluated) const;
    juce::String checkObject (Context&, const juce::var& instance, const juce::var& node,
                              const juce::String& path, NameSet& evaluated) const;
    juce::String checkCombinators (Context&, const juce::var& instance, const juce::var& node,
                                   const juce::String& path, NameSet& evaluated) const;

    /** Looks the pattern up in the cache (compiling it when absent) and searches text for it.
        A pattern that does not compile counts as found. */
    bool patternFound (const juce::String& pattern, const juce::String& text) const;

    juce::CriticalSection lock;
    juce::var schema;
    mutable std::map<std::string, std::regex> patternCache;
};
} // namespace Service
