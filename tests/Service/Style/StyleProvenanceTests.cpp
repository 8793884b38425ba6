#include "StyleTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using Service::StyleLoader;
using styletest::json;
using styletest::oneLine;
using styletest::StyleFolders;

namespace
{
juce::String provenanceStyle (const juce::String& id, const juce::String& extra)
{
    auto document = StyleLoader::applyPatch (json (R"({"spec": "ostrel-provenanceStyle/1", "name": "S", "entry": {"rhythm": "x"}})"), json (extra));
    document.getDynamicObject()->setProperty ("id", id);
    return juce::JSON::toString (document);
}

struct ProvenanceFolders : StyleFolders
{
    ProvenanceFolders()
    {
        writeFactory ("rhythm/parent.style.json", provenanceStyle ("parent", R"({"meta": {"origin": {"kind": "human", "by": "Ana", "at": "2024-05-01T10:00:00.000+02:00"}}})"));
        writeFactory ("rhythm/child.style.json", provenanceStyle ("child", R"({"extends": "parent", "meta": {"x-aliases": ["kid"]}})"));
        writeFactory ("rhythm/patched.style.json", provenanceStyle ("patched", R"({"meta": {"origin": {"kind": "factory"}}})"));
        writeUser ("patched.user.json", R"({"meta": {"origin": {"kind": " AI ", "agent": "helper", "at": "yesterday"}}})");
        writeFactory ("rhythm/bare.style.json", provenanceStyle ("bare", R"({"meta": {"origin": {"kind": "human"}}})"));
        writeFactory ("rhythm/odd.style.json", provenanceStyle ("odd", R"({"meta": {"origin": {"kind": "alien", "by": "X"}}})"));
        writeFactory ("rhythm/flavoured.style.json", provenanceStyle ("flavoured", R"({"meta": {"description": "d"},
            "flavours": {"signed": {"name": "Signed", "patch": {"meta.origin": {"kind": "ai-assisted"}}}}})"));
        writeFactory ("rhythm/none.style.json", provenanceStyle ("none", "{}"));
    }
};
} // namespace

TEST (StyleProvenance, OriginsComeFromPatchFileOrInheritance)
{
    ProvenanceFolders folders;
    auto loader = folders.load();
    ASSERT_TRUE (loader->setFlavour ("flavoured", "signed").wasOk());

    EXPECT_EQ (oneLine (loader->originOf ("child")),
               R"({"kind": "human", "by": "Ana", "at": "2024-05-01T10:00:00.000+02:00", "inheritedFrom": "parent"})");
    EXPECT_EQ (loader->originText ("child"), "Written by hand (Ana, 2024-05-01, inherited from parent)");
    EXPECT_FALSE (loader->originOf ("parent").hasProperty ("inheritedFrom")) << "the stored origin is not changed";

    EXPECT_EQ (loader->originText ("patched"), "AI-written (yesterday)") << "the user patch speaks for the provenanceStyle";
    EXPECT_TRUE (loader->isAiWritten ("patched"));

    EXPECT_EQ (loader->originText ("bare"), "Written by hand");
    EXPECT_EQ (loader->originText ("odd"), "");
    EXPECT_FALSE (loader->isAiWritten ("odd"));

    EXPECT_EQ (loader->originText ("flavoured"), "AI-assisted (inherited from a patched base)");
    EXPECT_TRUE (loader->isAiWritten ("flavoured"));

    EXPECT_TRUE (loader->originOf ("none").isVoid());
    EXPECT_EQ (loader->originText ("none"), "");
    EXPECT_TRUE (loader->originOf ("kid").isVoid()) << "aliases are not followed";
    EXPECT_FALSE (loader->isAiWritten ("nobody"));
}

TEST (StyleProvenance, OriginKinds)
{
    const std::pair<const char*, int> cases[] = {
        { "factory", 1 }, { "Human", 2 }, { "  ai ", 3 }, { "AI-Assisted", 4 }, { "derived", 5 },
        { "", 0 }, { "ai assisted", 0 }, { "robot", 0 },
    };

    for (auto& [text, kind] : cases)
        EXPECT_EQ (StyleLoader::parseOriginKind (text), kind) << text;

    EXPECT_TRUE (StyleLoader::originObject (json (R"({"meta": {"origin": []}})")).isVoid());
    EXPECT_TRUE (StyleLoader::originObject (json (R"({"meta": []})")).isVoid());
    EXPECT_EQ (oneLine (StyleLoader::originObject (json (R"({"meta": {"origin": {"kind": "ai"}}})"))), R"({"kind": "ai"})");
}

TEST (StyleProvenance, StampingKeepsAShortHistory)
{
    StyleLoader::Loaded base;
    base.id = "base";

    juce::String history;
    for (int i = 1; i <= 8; ++i)
        history << (i > 1 ? ", " : "") << R"({"kind": "human", "by": "v)" << i << R"("})";

    const auto baseDocument = json (R"({"meta": {"origin": {"kind": "ai", "by": "model", "history": [)" + history + "]}}}");

    auto document = json (R"({"meta": {"origin": {"kind": "stale"}}})");
    StyleLoader::stampOrigin (document, baseDocument, base);
    const auto origin = document["meta"]["origin"];

    EXPECT_EQ (origin["kind"].toString(), "ai-assisted") << "a base written by a model makes the copy ai-assisted";
    EXPECT_EQ (origin["by"].toString(), "Ostrel");
    EXPECT_FALSE (origin.hasProperty ("agent"));
    EXPECT_EQ (origin["basedOn"].toString(), "base");
    EXPECT_TRUE (std::regex_match (origin["at"].toString().toStdString(),
                                   std::regex (R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2}))")))
        << origin["at"].toString();

    const auto& entries = *origin["history"].getArray();
    ASSERT_EQ (entries.size(), 8);
    EXPECT_EQ (entries[0]["by"].toString(), "v2");
    EXPECT_EQ (entries[6]["by"].toString(), "v8");
    EXPECT_EQ (oneLine (entries[7]), R"({"kind": "ai", "by": "model"})");

    auto plain = json ("{}");
    StyleLoader::stampOrigin (plain, json (R"({"meta": {"origin": {"kind": "factory"}}})"), base);
    EXPECT_EQ (plain["meta"]["origin"]["kind"].toString(), "derived");
    EXPECT_EQ (plain["meta"]["origin"]["history"].size(), 1);

    auto orphan = json (R"({"meta": 5})");
    StyleLoader::stampOrigin (orphan, json ("{}"), StyleLoader::Loaded());
    EXPECT_FALSE (orphan["meta"]["origin"].hasProperty ("history"));
    EXPECT_FALSE (orphan["meta"]["origin"].hasProperty ("basedOn"));

    auto notAnObject = json ("[1]");
    StyleLoader::stampOrigin (notAnObject, baseDocument, base);
    EXPECT_EQ (oneLine (notAnObject), "[1]");
}

TEST (StyleProvenance, TheAuthorContextOfTheSavingThreadIsStamped)
{
    auto& author = Service::StyleAuthorContext::forThisThread();
    const auto saved = author;

    author.agentFlag = true;
    author.agent = "composer";
    author.tool = "panel";
    author.brief = "  " + juce::String::repeatedString ("b", 2500) + "  ";
    author.basis = { "listening", "scores" };
    author.sourcesNote = "notes";
    author.sourcesVerified = true;

    auto document = json ("{}");
    StyleLoader::stampOrigin (document, json ("{}"), StyleLoader::Loaded());
    author = saved;

    const auto origin = document["meta"]["origin"];
    EXPECT_EQ (origin["kind"].toString(), "ai-assisted");
    EXPECT_EQ (origin["agent"].toString(), "composer");
    EXPECT_EQ (origin["tool"].toString(), "panel");
    EXPECT_EQ (origin["brief"].toString().length(), 2000);
    EXPECT_FALSE (origin.hasProperty ("reasoning"));
    EXPECT_EQ (oneLine (origin["basis"]), R"(["listening", "scores"])");
    EXPECT_EQ (origin["sources"].toString(), "notes");
    EXPECT_TRUE (static_cast<bool> (origin["sourcesVerified"]));
}
