// The direct tree reader against JUCE's parser: for every text, the tree must be the one that
// juce::parseXML followed by juce::ValueTree::fromXml gives (same types, property names, values
// and value kinds, same children), whether the reader reads it itself or hands it on.

#include "Utility/TreeXmlReader.h"
#include "Utility/TreeXmlWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

#include <sched.h>

namespace treexmlreadertests
{
juce::ValueTree viaJuce (const juce::String& text)
{
    if (const auto xml = juce::parseXML (text))
        return juce::ValueTree::fromXml (*xml);
    return {};
}

/** Two trees alike in every respect the engine reads, including the kind of each value (a binary
    value stays binary, everything else is text). */
::testing::AssertionResult sameTree (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.isValid() != b.isValid())
        return ::testing::AssertionFailure() << "valid " << a.isValid() << " vs " << b.isValid();
    if (! a.isValid())
        return ::testing::AssertionSuccess();
    if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties() || a.getNumChildren() != b.getNumChildren())
        return ::testing::AssertionFailure() << "shape of " << a.getType().toString() << " differs:\n"
                                             << a.toXmlString() << "\nvs\n" << b.toXmlString();

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);
        if (b.getPropertyName (i) != name)
            return ::testing::AssertionFailure() << "property order differs at " << name.toString();
        const auto& x = a[name];
        const auto& y = b[name];
        if (x.isString() != y.isString() || x.isBinaryData() != y.isBinaryData() || ! x.equalsWithSameType (y))
            return ::testing::AssertionFailure() << "value of " << name.toString() << " differs";
    }

    for (int i = 0; i < a.getNumChildren(); ++i)
        if (auto result = sameTree (a.getChild (i), b.getChild (i)); ! result)
            return result;

    return ::testing::AssertionSuccess();
}

/** Keeps the calling thread to two of the cores it may use while it lives, as a host that gives
    the process two would: how a large text is spread depends on that count. */
class TwoCores
{
public:
    TwoCores()
    {
        sched_getaffinity (0, sizeof (before), &before);
        cpu_set_t two;
        CPU_ZERO (&two);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET (cpu, &before))
            {
                CPU_SET (cpu, &two);
                ++taken;
            }
        if (taken == 2)
            sched_setaffinity (0, sizeof (two), &two);
    }

    ~TwoCores() { sched_setaffinity (0, sizeof (before), &before); }

private:
    cpu_set_t before;

    JUCE_DECLARE_NON_COPYABLE (TwoCores)
};

/** Leaves the children of every "voice", "c" and "a" out. */
bool leaveTestElementsEmpty (const juce::ValueTree&, const juce::Identifier& type)
{
    return type.toString() == "voice" || type.toString() == "c" || type.toString() == "a";
}

/** JUCE's tree, with the children of what the filter names taken out. */
juce::ValueTree viaJuceLeavingEmpty (const juce::String& text)
{
    auto tree = viaJuce (text);
    std::vector<juce::ValueTree> open { tree };
    while (! open.empty())
    {
        auto node = open.back();
        open.pop_back();
        for (auto child : node)
        {
            if (leaveTestElementsEmpty (node, child.getType()))
                child.removeAllChildren (nullptr);
            else
                open.push_back (child);
        }
    }
    return tree;
}

TEST (TreeXmlReader, ReadsEveryTextAsJucesParserDoes)
{
    const juce::StringArray texts {
        // What the program writes, and its variations that stay in the plain subset.
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Ostrel a=\"1\" b=\"x y\">\r\n  <PARAM id=\"A\" value=\"0.5\"/>\r\n</Ostrel>\r\n",
        "<Ostrel/>",
        "  <Ostrel a='single' b=\"double\"  ></Ostrel>  ",
        "<Ostrel a = \"spaced\"\n\tb=\"2\"><c/><d e=\"\"/></Ostrel>",
        "<Ostrel t=\"&amp;&quot;&apos;&lt;&gt;&#38;&#10;&#13;&#127929;&AMP;&Lt;\"/>",
        "<Ostrel t=\"raw < and > and ' inside\" u='\"'/>",
        juce::String (juce::CharPointer_UTF8 ("<Ostrel name=\"Gr\xc3\xbc\xc3\x9f\"/>")),
        "<a.b-c:d_e x.y-z:w_v=\"1\"><a.b-c:d_e/></a.b-c:d_e>",
        // What the reader hands to JUCE: each must still come out as JUCE reads it.
        "<Ostrel>text</Ostrel>",
        "<Ostrel><!-- a comment --><a/></Ostrel>",
        "<!DOCTYPE Ostrel><Ostrel/>",
        "<?other instruction?><Ostrel/>",
        "<Ostrel a=\"1\" a=\"2\"/>",
        "<Ostrel base64:blob=\"AAEC/w==\"/>",
        "<Ostrel base64:blob=\"not base64!\"/>",
        "<Ostrel a=\"1\"b=\"2\"/>",
        "<Ostrel t=\"&#x41;&#0;&#55296;&nbsp;&unknown\"/>",
        "<Ostrel><a></b></Ostrel>",
        "<Ostrel/><Another/>",
        "<Ostrel/> trailing text",
        "<Ostrel a=\"unterminated/>",
        "<Ostrel",
        "",
        "no xml at all",
        "<?xml version=\"1.0\"?>",
        juce::String (juce::CharPointer_UTF8 ("<Gr\xc3\xbc\xc3\x9f/>")),
        "<Ostrel a=1/>",
        // Children left out by a filter: read and checked all the same.
        "<Ostrel><voice i=\"1\"><s v=\"1\"/><s v=\"&amp;\"><t/></s></voice><b><c x='2'><d/></c></b></Ostrel>",
        "<Ostrel><voice><s v=\"1\"></t></voice></Ostrel>",
        "<Ostrel><voice><s v=\"1\" v=\"2\"/></voice></Ostrel>",
        "<Ostrel><voice><s base64:v=\"AAEC\"/></voice></Ostrel>",
        "<Ostrel><voice><s v=\"&bogus;\"/></voice></Ostrel>",
        "<Ostrel><voice><s v=\"1\"b=\"2\"/></voice></Ostrel>",
        "<Ostrel><voice><!-- note --><s/></voice></Ostrel>",
        "<Ostrel><voice>text<s/></voice></Ostrel>",
        "<Ostrel><voice><s v=\"1\"/>",
        // Three levels and more, where a text read by several threads is cut into stretches: the
        // cut counts tags only, and each stretch must still read as the whole text does.
        "<Ostrel><b><c x='>' y=\"/>\"><d/></c><c y=\"<\"/><c/></b><e/><b><c><d><f/></d></c></b></Ostrel>",
        "<Ostrel><b><c>te'xt</c><c>\"</c></b></Ostrel>",
        "<Ostrel><b><c><d></c></d></b></Ostrel>",
        "<Ostrel><b><c><d/></c></b><b><c></b></Ostrel>",
        "<Ostrel><b><c><!-- <d> --></c></b></Ostrel>",
        "<Ostrel><b><c><?pi?></c></b></Ostrel>",
        "<Ostrel><b><c><d x=\"1\" x=\"2\"/></c></b></Ostrel>",
        "<Ostrel><b><c><d x=\"&bogus;\"/></c></b></Ostrel>",
        "<Ostrel><b><c></c ></b ></Ostrel>",
        "<Ostrel><b><c></c></b><b><c><d/></c>",
        "<Ostrel><b><voice><s/><s><t/></s></voice><c><voice><s/></voice></c></b></Ostrel>",
        "<Ostrel><b><voice><s></t></voice></b></Ostrel>",
        "<Ostrel><b><c><d/></c>",
        // A tag whose first ">" is inside a value, seen twice: the second must be read in full
        // again, not taken for the tag its bytes up to that ">" would begin.
        "<Ostrel><s v='><t/><u w='/><s v='><t/><u w='/>' x='1'/></Ostrel>",
    };

    for (const auto& text : texts)
    {
        EXPECT_TRUE (sameTree (Utility::parseXmlAsTree (text), viaJuce (text))) << text;
        EXPECT_TRUE (sameTree (Utility::parseXmlAsTree (text, &leaveTestElementsEmpty), viaJuceLeavingEmpty (text))) << text;
        // Read by several threads, however small the text.
        EXPECT_TRUE (sameTree (Utility::parseXmlAsTree (text, nullptr, 0), viaJuce (text))) << text;
        EXPECT_TRUE (sameTree (Utility::parseXmlAsTree (text, &leaveTestElementsEmpty, 0), viaJuceLeavingEmpty (text))) << text;
    }
}

TEST (TreeXmlReader, ReadsBackWhatTheTreeWriterWrote)
{
    juce::ValueTree root ("Ostrel");
    root.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("\"quoted\" <&> \xe2\x82\xac\r\n\t")), nullptr);
    root.setProperty ("number", 42, nullptr);
    juce::MemoryBlock bytes ("\x01\x02", 2);
    root.setProperty ("blob", juce::var (bytes), nullptr);

    for (int v = 0; v < 21; ++v)
    {
        juce::ValueTree voice ("voice");
        voice.setProperty ("index", v, nullptr);
        for (int s = 0; s < 64; ++s)
            voice.appendChild (juce::ValueTree ("step").setProperty ("step", s, nullptr).setProperty ("prob", s * 0.5, nullptr), nullptr);
        root.appendChild (voice, nullptr);
    }

    for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
    {
        juce::MemoryOutputStream out;
        ASSERT_TRUE (Utility::writeTreeAsXml (out, root, format));
        const auto text = out.toString();
        const auto read = Utility::parseXmlAsTree (text);
        EXPECT_TRUE (sameTree (read, viaJuce (text)));
        EXPECT_EQ (read.getNumChildren(), 21);
        EXPECT_EQ (read["text"].toString(), root["text"].toString());
    }
}

TEST (TreeXmlReader, LargeDocumentsReadBySeveralThreadsAsByOne)
{
    // Shaped as a state: parts below the root, voices and lanes below them, steps below those,
    // and a slot (its children left out by the filter) as large as the parts.
    juce::ValueTree root ("Ostrel");
    root.setProperty ("schemaVersion", 20, nullptr);
    const auto part = [] (const char* type, int voices)
    {
        juce::ValueTree tree (type);
        for (int v = 0; v < voices; ++v)
        {
            juce::ValueTree voice ("voice");
            voice.setProperty ("index", v, nullptr);
            juce::ValueTree lane ("lane");
            for (int s = 0; s < 60; ++s)
                lane.appendChild (juce::ValueTree ("step").setProperty ("value", (s * 7 + v) % 101, nullptr), nullptr);
            voice.appendChild (lane, nullptr);
            voice.appendChild (juce::ValueTree ("c").setProperty ("label", "a\"b<c>&d", nullptr), nullptr);
            tree.appendChild (voice, nullptr);
        }
        return tree;
    };
    for (int i = 0; i < 50; ++i)
        root.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "P" + juce::String (i), nullptr), nullptr);
    root.appendChild (part ("rhythm", 21), nullptr);
    root.appendChild (part ("automations", 9), nullptr);
    juce::ValueTree slots ("variants");
    for (const auto& [slotName, voices] : { std::pair { "a", 12 }, std::pair { "b", 2 } })
    {
        juce::ValueTree slot (slotName);
        slot.appendChild (part ("rhythm", voices), nullptr);
        slots.appendChild (slot, nullptr);
    }
    root.appendChild (slots, nullptr);

    juce::MemoryOutputStream out;
    ASSERT_TRUE (Utility::writeTreeAsXml (out, root, {}));
    const auto text = out.toString();

    // Read by a helper thread beside the calling one, whatever the cores.
    const auto inPieces = [] (const juce::String& t, Utility::ChildrenFilter filter = nullptr)
    {
        return Utility::parseXmlAsTree (t, filter, 0);
    };
    const auto inOnePiece = [] (const juce::String& t, Utility::ChildrenFilter filter = nullptr)
    {
        return Utility::parseXmlAsTree (t, filter, Utility::neverSpread);
    };

    // On two cores: the helper only checks what the filter leaves out.
    const auto leftOutApart = [] (const juce::String& t)
    {
        const TwoCores pinned;
        return Utility::parseXmlAsTree (t, &leaveTestElementsEmpty, 1);
    };

    EXPECT_TRUE (sameTree (inPieces (text), viaJuce (text)));
    EXPECT_TRUE (sameTree (inPieces (text, &leaveTestElementsEmpty), viaJuceLeavingEmpty (text)));
    EXPECT_EQ (inPieces (text).toXmlString(), inOnePiece (text).toXmlString());
    EXPECT_TRUE (sameTree (leftOutApart (text), viaJuceLeavingEmpty (text)));

    // A fault in the last stretch, in the middle one, or past the root: refused or handed to
    // JUCE's parser as when the text is read in one piece.
    const auto lastLane = text.lastIndexOf ("<step");
    const auto middle = text.indexOf (text.length() / 2, "<step");
    const juce::StringArray faulty {
        text.replaceSection (lastLane, 5, "<step x=\"1\" x=\"2\""),
        text.replaceSection (lastLane, 0, "<!-- note -->"),
        text.replaceSection (middle, 5, "</step"),
        text.replaceSection (middle, 0, "text"),
        text.replaceSection (middle, 5, "<step a='>'"),
        text.substring (0, text.length() - 20),
        text + "<Another/>",
    };
    for (const auto& t : faulty)
    {
        EXPECT_TRUE (sameTree (inPieces (t), viaJuce (t)));
        EXPECT_TRUE (sameTree (inPieces (t, &leaveTestElementsEmpty), inOnePiece (t, &leaveTestElementsEmpty)));
        EXPECT_TRUE (sameTree (leftOutApart (t), inOnePiece (t, &leaveTestElementsEmpty)));
    }
}

// The end of an element whose children are left out is looked for as the first closing tag of
// its type; where that is not its end, the text is read as in one piece all the same.
TEST (TreeXmlReader, LeftOutContentCheckedApartReadsAsInOnePiece)
{
    const juce::String steps = juce::String::repeatedString ("<step value=\"1\"/>", 50);
    const juce::String cases[] {
        "<r><voice i=\"0\">" + steps + "</voice><p/></r>",
        // Another element of the type inside the one left out: its closing tag comes first.
        "<r><voice i=\"0\"><x><voice></voice></x>" + steps + "</voice><p/></r>",
        "<r><voice i=\"0\"><voice>" + steps + "</voice></voice></r>",
        "<r><voice i=\"0\"><s v=\"</voice>\"/>" + steps + "</voice><p/></r>",
        // The closing tag's bytes inside a value, and with a space before its ">".
        "<r><voice i=\"0\"><s v=\"</voice>\"/>" + steps + "</voice><p/></r>",
        "<r><voice i=\"0\">" + steps + "</voice ><p/></r>",
        // No end at all, and an end that is not there.
        "<r><voice i=\"0\">" + steps + "</r>",
        "<r><voice i=\"0\">" + steps + "</voice></voice></r>",
        // Comments, and what JUCE's parser alone reads, inside and after.
        "<r><voice i=\"0\"><!-- </voice> -->" + steps + "</voice><p/></r>",
        "<r><voice i=\"0\">" + steps + "</voice>text<p/></r>",
    };

    for (const auto& text : cases)
    {
        SCOPED_TRACE (text.substring (0, 80));
        const auto expected = viaJuceLeavingEmpty (text);
        EXPECT_TRUE (sameTree (Utility::parseXmlAsTree (text, &leaveTestElementsEmpty, Utility::neverSpread), expected));

        const TwoCores pinned;
        EXPECT_TRUE (sameTree (Utility::parseXmlAsTree (text, &leaveTestElementsEmpty, 1), expected));
        EXPECT_TRUE (sameTree (Utility::parseXmlAsTree (text, nullptr, 1), viaJuce (text)));
    }
}

TEST (TreeXmlReader, MutatedDocumentsReadAsJucesParserReadsThem)
{
    const juce::String seedText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Ostrel a=\"1\" b=\"&amp;x&#233;\">\r\n"
                                  "  <rhythm><voice index=\"0\"><step s=\"1\" t='2'/></voice></rhythm>\r\n"
                                  "  <PARAM id=\"A\" value=\"0.5\"/>\r\n</Ostrel>\r\n";
    const std::string alphabet = "<>/=\"'&#;! ?-abcxyz019\r\n\t";
    std::mt19937 random (20261214);

    for (int round = 0; round < 3000; ++round)
    {
        std::string text = seedText.toStdString();
        const int edits = 1 + (int) (random() % 4);
        for (int e = 0; e < edits && ! text.empty(); ++e)
        {
            const auto at = random() % text.size();
            switch (random() % 3)
            {
                case 0: text[at] = alphabet[random() % alphabet.size()]; break;
                case 1: text.erase (at, 1 + random() % 3); break;
                default: text.insert (at, 1, alphabet[random() % alphabet.size()]); break;
            }
        }

        const auto mutated = juce::String::fromUTF8 (text.data(), (int) text.size());
        const auto expected = viaJuce (mutated);
        const auto expectedLeavingEmpty = viaJuceLeavingEmpty (mutated);
        ASSERT_TRUE (sameTree (Utility::parseXmlAsTree (mutated), expected)) << "round " << round << ": " << text;
        // The voice's step is read without being built: taken or refused exactly alike.
        ASSERT_TRUE (sameTree (Utility::parseXmlAsTree (mutated, &leaveTestElementsEmpty), expectedLeavingEmpty))
            << "round " << round << ": " << text;
        // Read by several threads: the voices' content (and the step left out) is read apart.
        // Every third round: each such read starts a thread, which the sanitizer builds make slow.
        if (round % 3 != 0)
            continue;
        ASSERT_TRUE (sameTree (Utility::parseXmlAsTree (mutated, nullptr, 0), expected)) << "round " << round << ": " << text;
        ASSERT_TRUE (sameTree (Utility::parseXmlAsTree (mutated, &leaveTestElementsEmpty, 0), expectedLeavingEmpty))
            << "round " << round << ": " << text;
    }
}
} // namespace treexmlreadertests

namespace treexmlreadertests
{
/** `levels` elements nested in one another; the innermost one closes itself when asked. */
juce::String nested (int levels, bool innermostClosesItself, const char* before = "")
{
    juce::String text (before);
    const int open = innermostClosesItself ? levels - 1 : levels;
    text << juce::String::repeatedString ("<a x=\"1>\">", open);
    if (innermostClosesItself)
        text << "<a/>";
    text << juce::String::repeatedString ("</a>", open);
    return text;
}

TEST (TreeXmlReader, NestingPastTheLimitIsRefusedOnEveryPath)
{
    const int limit = Utility::maxXmlTreeDepth;

    struct Case
    {
        const char* name;
        juce::String text;
        bool readable;
    };

    const Case cases[] {
        { "at the limit", nested (limit, false), true },
        { "at the limit, closing itself", nested (limit, true), true },
        { "at the limit, through JUCE's parser", nested (limit, false, "<!-- a <b> inside -->"), true },
        { "one past", nested (limit + 1, false), false },
        { "one past, closing itself", nested (limit + 1, true), false },
        { "one past, through JUCE's parser", nested (limit + 1, false, "<?other?>"), false },
        { "one past, with text in it", nested (limit + 1, false).replace ("</a></a>", "</a>t</a>"), false },
        { "far past (would run the parser off its stack)", nested (200000, false, "<!-- -->"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tree = Utility::parseXmlAsTree (c.text);
        EXPECT_EQ (tree.isValid(), c.readable);
        if (c.readable)
            EXPECT_TRUE (sameTree (tree, viaJuce (c.text)));

        const auto spread = Utility::parseXmlAsTree (c.text, nullptr, 0);
        EXPECT_EQ (spread.isValid(), c.readable);
        if (c.readable)
            EXPECT_TRUE (sameTree (spread, tree));

        // Below an element whose children are left out, the limit holds all the same.
        const auto filtered = Utility::parseXmlAsTree (c.text, &leaveTestElementsEmpty);
        EXPECT_EQ (filtered.isValid(), c.readable);
        if (c.readable)
            EXPECT_TRUE (sameTree (filtered, viaJuceLeavingEmpty (c.text)));
    }
}
} // namespace treexmlreadertests

namespace treexmlreadertests
{
/** A chain of `levels` "d" elements, each inside the one before; the innermost closes itself. */
juce::String chain (int levels)
{
    return juce::String::repeatedString ("<d k=\"1\">", levels - 1) + "<d/>" + juce::String::repeatedString ("</d>", levels - 1);
}

// Read in one piece, the content of an element whose children are left out is checked once the
// root's children are read, and a child of it that repeats one of them is passed by comparing
// bytes. Whatever it holds, a text must be taken, refused or handed to JUCE's parser as before.
TEST (TreeXmlReader, LeftOutContentThatRepeatsTheRootsChildrenReadsAsBefore)
{
    const juce::String parts = "<p n=\"1\"><q v=\"x y\"/><q v='z'/></p><s k=\"&amp;\"/><PARAM id=\"A\" value=\"1\"/>"
                               "<PARAM id=\"B\" value=\"2\"/>";
    const auto slot = [] (const juce::String& content) { return "<voice i=\"0\">" + content + "</voice>"; };
    const auto root = [] (const juce::String& content) { return "<r>" + content + "</r>"; };
    const int limit = Utility::maxXmlTreeDepth;

    struct Case
    {
        const char* name;
        juce::String text;
        bool tooDeep = false;
    };

    const Case cases[] {
        { "a repeat before the parts", root (slot (parts) + parts) },
        { "a repeat after the parts", root (parts + slot (parts)) },
        { "white-space runs of other lengths", root (slot ("\n  <p  n=\"1\">\n\t<q v=\"x y\" />\n  <q\tv='z'/></p >"
                                                          "\r\n<s k = \"&amp;\"/>")
                                                    + parts) },
        { "white space that differs inside a value", root (slot ("<p n=\"1\"><q v=\"x  y\"/><q v='z'/></p>") + parts) },
        { "another kind of quote", root (slot ("<p n='1'><q v=\"x y\"/><q v='z'/></p>") + parts) },
        { "a part left out and a value that differs",
          root (slot ("<p n=\"1\"><q v=\"x y\"/><q v='z'/></p><PARAM id=\"A\" value=\"7\"/><PARAM id=\"B\" value=\"2\"/>") + parts) },
        { "the parts out of their order", root (slot ("<PARAM id=\"B\" value=\"2\"/><s k=\"&amp;\"/><p n=\"1\"><q v=\"x y\"/><q v='z'/></p>")
                                                + parts) },
        { "a repeat and more", root (slot (parts + "<u w=\"1\"><q v=\"x y\"/></u>" + parts) + parts) },
        { "a part that holds content left out", root (slot ("<p n=\"2\"><voice><q/></voice></p>") + "<p n=\"2\"><voice><q/></voice></p>") },
        { "a comment in the repeat", root (slot ("<p n=\"1\"><q v=\"x y\"/><!-- --><q v='z'/></p>") + parts) },
        { "text after a repeated part", root (slot ("<s k=\"&amp;\"/>t") + parts) },
        { "a repeat cut short", root (slot ("<p n=\"1\"><q v=\"x y\"/>") + parts) },
        { "the closing tag's bytes in a value", root (slot ("<q v=\"</voice>\"/>" + parts) + parts) },
        { "an unknown entity in a repeat", root (slot ("<s k=\"&nope;\"/>") + parts) },
        // The limit counts from the root: the root's child lies at 2, the slot's at 3, or at 5
        // below two more elements.
        { "a repeat one deeper that passes the limit", root (slot (chain (limit - 1)) + chain (limit - 1)), true },
        { "a repeat one deeper that reaches the limit", root (slot (chain (limit - 2)) + chain (limit - 2)) },
        { "a repeat three deeper that passes the limit", root ("<e><e>" + slot (chain (limit - 3)) + "</e></e>" + chain (limit - 3)), true },
        { "a repeat three deeper that reaches the limit", root ("<e><e>" + slot (chain (limit - 4)) + "</e></e>" + chain (limit - 4)) },
        { "a repeat one deeper that passes the limit inside content left out",
          root (slot ("<p><c>" + chain (limit - 3) + "</c></p>") + "<p><c>" + chain (limit - 3) + "</c></p>"), true },
        { "a repeat one deeper that reaches the limit inside content left out",
          root (slot ("<p><c>" + chain (limit - 4) + "</c></p>") + "<p><c>" + chain (limit - 4) + "</c></p>") },
        { "too deep in the slot, a comment after it", root (slot (chain (limit)) + "<!-- -->" + parts), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto spreadFrom : { Utility::neverSpread, Utility::spreadReadFromBytes })
        {
            const auto tree = Utility::parseXmlAsTree (c.text, &leaveTestElementsEmpty, spreadFrom);
            EXPECT_TRUE (sameTree (tree, c.tooDeep ? juce::ValueTree() : viaJuceLeavingEmpty (c.text)));
        }
    }
}

// A child of content left out is passed as a repeat of one of the root's children only where
// the two texts differ in nothing but the lengths of white-space runs outside quoted values,
// each run meeting one on the other side. Anything else must be read, so that a text is taken
// or refused as JUCE's parser takes it: copies of sound children with their runs changed
// (to none: a run on one side only), a space put in, or one byte changed.
TEST (TreeXmlReader, LeftOutContentIsPassedAsARepeatOnlyWhereWhiteSpaceRunsAloneDiffer)
{
    const std::string parts[] {
        "<p n=\"1\" m='a  b'>\n  <q v=\"x ' y\"/>\n  <q\tv='z \" w'/>\n</p>",
        "<step value=\"2\" seed=\"17\"\n      lane=\"a  b\"/>",
        "<pattern>\n    <step v=\"1\"/>\n    <step v=\"2\"/>\n  </pattern>",
        "<b a='1'><b a=\"2\"></b></b>",
    };
    const std::string alphabet = "<a/=\"' \n\t>b";
    const std::string spaces = " \t\r\n";

    std::mt19937 random (67);
    int taken = 0, refused = 0;
    for (int round = 0; round < 4000; ++round)
    {
        const auto& part = parts[random() % std::size (parts)];
        std::string copy;
        switch (random() % 3)
        {
            case 0:
                for (const char c : part)
                {
                    if (spaces.find (c) == std::string::npos)
                        copy += c;
                    else
                        for (auto n = random() % 4; n-- > 0;)
                            copy += spaces[random() % spaces.size()];
                }
                break;
            case 1:
                copy = part;
                copy.insert (random() % (copy.size() + 1), 1, spaces[random() % spaces.size()]);
                break;
            default:
                copy = part;
                copy[random() % copy.size()] = alphabet[random() % alphabet.size()];
                break;
        }

        const auto text = juce::String ("<r><voice i=\"0\">") + copy + "</voice>" + part + "</r>";
        const auto expected = viaJuceLeavingEmpty (text);
        (expected.isValid() ? taken : refused)++;
        ASSERT_TRUE (sameTree (Utility::parseXmlAsTree (text, &leaveTestElementsEmpty, Utility::neverSpread), expected))
            << copy;
    }
    EXPECT_GT (taken, 1000);
    EXPECT_GT (refused, 300);
}
} // namespace treexmlreadertests

namespace treexmlreadertests
{
// A tag read again is its first reading's node copied, so a text of repeated tags is where the
// reader could go wrong: a tag that differs from an earlier one only past where the two are
// compared, one that reads differently though its bytes up to a ">" are the same, or one first
// only checked below an element whose children are left out and later built.
TEST (TreeXmlReader, RepeatedTagsReadAsJucesParserReadsThem)
{
    const juce::StringArray pieces {
        "<s v=\"1\"/>", "<s v=\"1\" />", "<s v='1'/>", "<s v=\"12\"/>", "<s v=\"1\" w=\"2\"/>", "<s w=\"2\" v=\"1\"/>",
        "<s v=\"a>b\"/>", "<s v=\"&amp;\"/>", "<s v=\"1\"><t/></s>", "<s v=\"1\"></s>", "<t/>", "<s/>",
    };
    std::mt19937 random (20261215);
    const std::string alphabet = "<>/=\"'&; abs1v\n";

    for (int round = 0; round < 600; ++round)
    {
        // Two parts, the first left out by the filter, each of the same random run of pieces.
        juce::String run;
        for (int i = 0; i < 24; ++i)
            run << pieces[(int) (random() % (unsigned) pieces.size())];
        std::string text = ("<Ostrel><voice>" + run + "</voice><b>" + run + "<s v=\"1\"/></b><c>" + run + "</c></Ostrel>").toStdString();

        // Mutations late in the text, where most tags have been read before.
        for (int e = 0; e < 1 + (int) (random() % 2); ++e)
        {
            const auto at = text.size() / 2 + random() % (text.size() / 2);
            switch (random() % 3)
            {
                case 0: text[at] = alphabet[random() % alphabet.size()]; break;
                case 1: text.erase (at, 1); break;
                default: text.insert (at, 1, alphabet[random() % alphabet.size()]); break;
            }
        }

        const auto mutated = juce::String::fromUTF8 (text.data(), (int) text.size());
        ASSERT_TRUE (sameTree (Utility::parseXmlAsTree (mutated), viaJuce (mutated))) << text;
        ASSERT_TRUE (sameTree (Utility::parseXmlAsTree (mutated, &leaveTestElementsEmpty), viaJuceLeavingEmpty (mutated))) << text;
        if (round % 10 == 0)
            ASSERT_TRUE (sameTree (Utility::parseXmlAsTree (mutated, nullptr, 0), viaJuce (mutated))) << text;
    }
}

// The node a repeated tag is copied from is the first node read from it, in the tree itself: once
// read, each node is its own (a change to the first reaches no copy) and held by its parent
// alone, as the release of a replaced state expects of every node nothing else holds.
TEST (TreeXmlReader, NodesReadFromOneTagAreEachTheirOwnAndHeldByTheTreeAlone)
{
    const juce::String text ("<Ostrel><lane><s v=\"1\"/><s v=\"1\"/><s v=\"1\"/></lane>"
                             "<lane><s v=\"1\"/><s v=\"2\"/><s v=\"1\"/></lane></Ostrel>");

    for (const size_t spreadFrom : { Utility::spreadReadFromBytes, (size_t) 0 })
    {
        auto tree = Utility::parseXmlAsTree (text, nullptr, spreadFrom);
        ASSERT_EQ (tree.getNumChildren(), 2);
        {
            auto first = tree.getChild (0).getChild (0);
            first.setProperty ("v", 9, nullptr);
            first.setProperty ("w", 3, nullptr);
        }

        const std::vector<std::pair<int, int>> sameTag { { 0, 1 }, { 0, 2 }, { 1, 0 }, { 1, 2 } };
        for (const auto& [lane, step] : sameTag)
        {
            const auto node = tree.getChild (lane).getChild (step);
            EXPECT_EQ (node.getProperty ("v").toString(), "1") << lane << "/" << step;
            EXPECT_FALSE (node.hasProperty ("w")) << lane << "/" << step;
        }
        EXPECT_EQ (tree.getChild (1).getChild (1).getProperty ("v").toString(), "2");

        // The parent's list and the handle taken here.
        for (const auto& lane : tree)
            for (const auto& step : lane)
                EXPECT_EQ (step.getReferenceCount(), 2);
    }
}

TEST (TreeXmlReader, ManyNamesInOneTagAndManyDistinctTags)
{
    // Hundreds of names met inside one tag (the reader's tables grow while it holds the tag's
    // type), and more distinct tags than the reader remembers.
    juce::String text ("<Ostrel");
    for (int i = 0; i < 300; ++i)
        text << " a" << i << "=\"" << i % 7 << "\"";
    text << ">";
    for (int i = 0; i < 10000; ++i)
        text << "<s" << i % 500 << " v=\"" << i << "\"/>";
    text << "</Ostrel>";

    const auto expected = viaJuce (text);
    ASSERT_EQ (expected.getNumProperties(), 300);
    EXPECT_TRUE (sameTree (Utility::parseXmlAsTree (text), expected));
    EXPECT_TRUE (sameTree (Utility::parseXmlAsTree (text, nullptr, 0), expected));
}
} // namespace treexmlreadertests

namespace treexmlreadertests
{
TEST (TreeXmlReader, ATextIsPlainAsciiUnlessSomeByteIsZeroOrPastTheRange)
{
    // Every length up to a few of the blocks the text is tested in, with the one other byte at
    // every place: first and last bytes of a block, and the tail after the blocks.
    for (size_t size = 0; size <= 100; ++size)
    {
        const std::string plain (size, 'a');
        EXPECT_TRUE (Utility::isPlainAscii (plain.data(), plain.size())) << size;

        for (size_t at = 0; at < size; ++at)
        {
            for (const char other : { '\0', '\x80', '\xff', '\xc3' })
            {
                auto text = plain;
                text[at] = other;
                EXPECT_FALSE (Utility::isPlainAscii (text.data(), text.size())) << size << " at " << at;
            }

            // 0x7f and 0x01 are ASCII, next to the bytes that are not.
            auto edge = plain;
            edge[at] = at % 2 == 0 ? '\x7f' : '\x01';
            EXPECT_TRUE (Utility::isPlainAscii (edge.data(), edge.size())) << size << " at " << at;
        }
    }
}

TEST (TreeXmlReader, ParsedTextBytesAreJucesCountAndBytesReadAsTheirText)
{
    // A character past the ASCII range in the word-wise part and in the tail, valid and not
    // (a lone continuation byte decodes to zero, where JUCE stops; an overlong form counts short).
    const std::string texts[] {
        "",
        "<a/>",
        "<Ostrel a=\"1\"><b/></Ostrel>  ",
        "<Ostrel name=\"Gr\xc3\xbc\xc3\x9f\"/>",
        "<Ostrel a=\"1\"/>\xc3\xbc",
        "<Ostrel a=\"\x80\"><b/></Ostrel>",
        "<Ostrel a=\"\xc1\x81\"><b/></Ostrel>",
        "<Ostrel a=\"\xf0\x9f\x8e\xb9\"/>",
        std::string ("<Ostrel/>\0<b/>", 14),
        std::string ("<Ostrel a=\"1\0\"/>", 16),
    };

    for (const auto& bytes : texts)
    {
        const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        EXPECT_EQ (Utility::parsedTextBytes (text), text.getNumBytesAsUTF8()) << bytes;
        EXPECT_TRUE (sameTree (Utility::parseXmlAsTree (text), viaJuce (text))) << bytes;

        // Read from the bytes themselves, as a state block is: as the text made of them reads.
        EXPECT_TRUE (sameTree (Utility::parseXmlAsTree (bytes.data(), (int) bytes.size()), viaJuce (text))) << bytes;
        EXPECT_TRUE (sameTree (Utility::parseXmlAsTree (bytes.data(), (int) bytes.size(), nullptr, 0), viaJuce (text))) << bytes;
    }
}
} // namespace treexmlreadertests

namespace treexmlreadertests
{
TEST (TreeXmlReader, CountsTheChildrenOfOneTypeOfEachElementItBuilds)
{
    // Each element is named by its "id"; the counts are those of its own "step" children.
    const juce::String text = "<r id=\"root\">\n"
                              "  <lane id=\"three\"><step v=\"1\"/><step v=\"2\"/><step v=\"3\"/></lane>\n"
                              "  <lane id=\"two\"><step/><other/>\n    <step></step></lane>\n"
                              "  <p id=\"outer\"><q id=\"inner\"><step/></q><step/></p>\n"
                              "  <none id=\"none\"><stepping/><x><y/></x></none>\n"
                              "  <voice id=\"voice\"><step/><step/><step/><step/></voice>\n"
                              "  <step id=\"alone\"/>\n"
                              "</r>";
    using Counts = std::map<juce::String, int>;
    // The root holds one "step" of its own; the voice's four are not built where it is left out.
    const Counts built { { "root", 1 }, { "three", 3 }, { "two", 2 }, { "outer", 1 }, { "inner", 1 } };
    auto withVoice = built;
    withVoice["voice"] = 4;

    const auto countsOf = [] (const Utility::ChildCounts& counts)
    {
        Counts found;
        for (const auto& element : counts.elements)
            EXPECT_TRUE (found.emplace (element.node["id"].toString(), element.count).second)
                << "listed twice: " << element.node["id"].toString();
        return found;
    };

    struct Case
    {
        const char* name;
        size_t spreadFrom;
        Utility::ChildrenFilter filter;
        bool twoCores;
        Counts expected;
    };
    const Case cases[] {
        { "in one piece", Utility::neverSpread, nullptr, false, withVoice },
        { "spread", 0, nullptr, false, withVoice },
        { "in one piece, the voice left out", Utility::neverSpread, &leaveTestElementsEmpty, false, built },
        { "spread on two cores, the voice left out", 1, &leaveTestElementsEmpty, true, built },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::optional<TwoCores> pinned;
        if (c.twoCores)
            pinned.emplace();

        Utility::ChildCounts counts { "step", {} };
        const auto tree = Utility::parseXmlAsTree (text, c.filter, c.spreadFrom, nullptr, &counts);
        ASSERT_TRUE (tree.isValid());
        EXPECT_EQ (countsOf (counts), c.expected);

        // Each listed node is the tree's own, not a copy.
        for (const auto& element : counts.elements)
            EXPECT_EQ (element.node.getRoot(), tree);
    }

    // The same text as bytes, once plain and once with a character past ASCII (read through
    // JUCE's text, still by the direct reader).
    const auto plain = text.toStdString();
    auto beyondAscii = plain;
    beyondAscii.replace (beyondAscii.find ("v=\"2\""), 5, "v=\"\xc3\xa9\"");
    for (const auto& utf8 : { plain, beyondAscii })
    {
        Utility::ChildCounts counts { "step", {} };
        EXPECT_TRUE (Utility::parseXmlAsTree (utf8.data(), (int) utf8.size(), nullptr, Utility::neverSpread, nullptr, &counts)
                         .isValid());
        EXPECT_EQ (countsOf (counts), withVoice);
    }

    // A text JUCE's parser reads lists nothing, and a count left from an earlier read goes.
    Utility::ChildCounts counts { "step", { { juce::ValueTree ("stale"), 9 } } };
    EXPECT_TRUE (Utility::parseXmlAsTree (text.replace ("<other/>", "<!-- c --><other/>"), nullptr, Utility::neverSpread,
                                          nullptr, &counts)
                     .isValid());
    EXPECT_TRUE (counts.elements.empty());

    // Nothing is counted without a type.
    Utility::ChildCounts none;
    Utility::parseXmlAsTree (text, nullptr, Utility::neverSpread, nullptr, &none);
    EXPECT_TRUE (none.elements.empty());
}
} // namespace treexmlreadertests
