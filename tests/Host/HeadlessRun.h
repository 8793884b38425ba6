#pragma once

// Parts written by ostrel-headless (which runs the engine's own generators) for the host-level
// tests: running the tool, reading the state it saved, and the notes a generated part must play.

#include "PlaybackFixture.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

extern char** environ;

namespace ostrel::hosttests::headless
{
/** The value of an attribute inside one tag's text, or nothing. */
inline std::optional<std::string> attributeOf (const std::string& tag, const std::string& name)
{
    const auto key = " " + name + "=\"";
    const auto at = tag.find (key);
    if (at == std::string::npos)
        return std::nullopt;
    const auto begin = at + key.size();
    return tag.substr (begin, tag.find ('"', begin) - begin);
}

struct ExpectedHit
{
    int voice = 0;
    int step = 0;
    int key = 0;
};

/** The plain hits of the state's rhythm part: visible, unmuted voices, steps within the voice's
    own length that fire every pass (no probability below 100, no condition, no ratio), and not
    a first step pulled before the start. */
inline std::vector<ExpectedHit> plainHits (const std::string& xml, int& patternSteps)
{
    std::vector<ExpectedHit> hits;
    const auto rhythmAt = xml.find ("<rhythm ");
    if (rhythmAt == std::string::npos)
        return hits;
    const auto rhythmTag = xml.substr (rhythmAt, xml.find ('>', rhythmAt) - rhythmAt);
    patternSteps = std::atoi (attributeOf (rhythmTag, "steps").value_or ("0").c_str());
    const auto rhythmEnd = xml.find ("</rhythm>", rhythmAt);

    for (auto at = xml.find ("<voice ", rhythmAt); at != std::string::npos && at < rhythmEnd; at = xml.find ("<voice ", at + 1))
    {
        const auto tag = xml.substr (at, xml.find ('>', at) - at);
        if (attributeOf (tag, "hidden").value_or ("0") == "1" || attributeOf (tag, "muted").value_or ("0") == "1")
            continue;
        const int voice = std::atoi (attributeOf (tag, "index").value_or ("-1").c_str());
        const int note = std::atoi (attributeOf (tag, "note").value_or ("-1").c_str());
        const int ownSteps = std::atoi (attributeOf (tag, "voiceSteps").value_or ("0").c_str());
        const int length = ownSteps > 0 && ownSteps < patternSteps ? ownSteps : patternSteps;

        const auto patternAt = xml.find ("<pattern>", at);
        const auto patternEnd = xml.find ("</pattern>", patternAt);
        int step = 0;
        for (auto s = xml.find ("<step", patternAt); s != std::string::npos && s < patternEnd; s = xml.find ("<step", s + 1), ++step)
        {
            const auto stepTag = xml.substr (s, xml.find ('>', s) - s);
            if (step >= length || attributeOf (stepTag, "trig").value_or ("0") != "1")
                continue;
            if (std::atoi (attributeOf (stepTag, "prob").value_or ("100").c_str()) < 100 || attributeOf (stepTag, "cnd")
                || attributeOf (stepTag, "ratB"))
                continue;
            // A first step pulled early would sound before the transport starts.
            if (step == 0 && std::atoi (attributeOf (stepTag, "micro").value_or ("0").c_str()) < 0)
                continue;
            const int key = std::atoi (attributeOf (stepTag, "note").value_or (std::to_string (note)).c_str());
            hits.push_back ({ voice, step, key });
        }
    }
    return hits;
}

/** Runs ostrel-headless with the test's own environment; its exit code, or -1. */
inline int runHeadless (const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    std::vector<std::string> all { OSTREL_HEADLESS_PATH };
    all.insert (all.end(), arguments.begin(), arguments.end());
    for (auto& argument : all)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    pid_t child = 0;
    if (posix_spawn (&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid (child, &status, 0) != child || ! WIFEXITED (status))
        return -1;
    return WEXITSTATUS (status);
}

/** The state block ostrel-headless saves with these arguments (and --out), as its bytes; empty
    when the tool failed. */
inline Bytes generatedState (std::vector<std::string> arguments)
{
    char folderTemplate[] = "/tmp/ostrel-generated-XXXXXX";
    if (mkdtemp (folderTemplate) == nullptr)
        return {};
    const std::string file = std::string (folderTemplate) + "/generated.state";
    arguments.push_back ("--out");
    arguments.push_back (file);
    const int exitCode = runHeadless (arguments);

    Bytes bytes;
    if (exitCode == 0)
    {
        std::ifstream in (file, std::ios::binary);
        bytes.assign ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    }
    std::remove (file.c_str());
    rmdir (folderTemplate);
    return bytes;
}

/** The XML text of a state block. */
inline std::string stateXml (const Bytes& bytes)
{
    if (bytes.size() < 9)
        return {};
    std::uint32_t length = 0;
    std::memcpy (&length, bytes.data() + 4, 4);
    return std::string (reinterpret_cast<const char*> (bytes.data()) + 8, std::min<std::size_t> (length, bytes.size() - 8));
}

/** One whole element of the given type ("<melodic ...>...</melodic>"), or empty. */
inline std::string elementOf (const std::string& xml, const std::string& type)
{
    auto begin = xml.find ("<" + type + " ");
    if (begin == std::string::npos)
        begin = xml.find ("<" + type + ">");
    if (begin == std::string::npos)
        return {};
    const auto close = "</" + type + ">";
    const auto end = xml.find (close, begin);
    return end == std::string::npos ? std::string() : xml.substr (begin, end + close.size() - begin);
}

/** The attribute tags of the "step" children of the first element of a type inside xml. */
inline std::vector<std::string> stepTags (const std::string& xml, const std::string& type)
{
    std::vector<std::string> tags;
    const auto element = elementOf (xml, type);
    for (auto at = element.find ("<step"); at != std::string::npos; at = element.find ("<step", at + 1))
        tags.push_back (element.substr (at, element.find ('>', at) - at));
    return tags;
}

inline int intAttribute (const std::string& tag, const std::string& name, int fallback)
{
    const auto value = attributeOf (tag, name);
    return value ? std::atoi (value->c_str()) : fallback;
}
} // namespace ostrel::hosttests::headless
