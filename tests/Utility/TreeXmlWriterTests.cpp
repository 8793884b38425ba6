// The tree writer against JUCE's own element writer: for every tree and format, the text must be
// the same bytes that createXml followed by writeTo gives.

#include "Utility/TreeXmlWriter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace treexmlwritertests
{
juce::String viaElements (const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format,
                          const Utility::TreeXmlAdditions& additions = {})
{
    auto xml = tree.createXml();
    for (const auto& [name, value] : additions.rootAttributes)
        xml->setAttribute (name, value);
    for (const auto& child : additions.rootChildren)
        xml->addChildElement (child.createXml().release());

    juce::MemoryOutputStream out;
    xml->writeTo (out, format);
    return out.toString();
}

juce::String viaTree (const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format,
                      const Utility::TreeXmlAdditions& additions = {})
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (Utility::writeTreeAsXml (out, tree, format, additions));
    return out.toString();
}

juce::ValueTree leaf (const char* type, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree tree (type);
    for (const auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);
    return tree;
}

/** Values of every kind a state holds, and text that needs each escape. */
juce::ValueTree mixedTree()
{
    auto root = leaf ("Ostrel", { { "schemaVersion", 19 }, { "bpm", 120.5 }, { "negative", -2147483647 - 1 },
                                  { "big", (juce::int64) 1234567890123 }, { "on", true }, { "off", false },
                                  { "name", "Dub \"set\" <1> & 'two'" }, { "lines", "a\nb\r\tc" },
                                  { "accents", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f \xf0\x9f\x8e\xb9")) },
                                  { "empty", "" }, { "nothing", juce::var() }, { "tiny", 1.0e-300 } });

    juce::MemoryBlock bytes ("\x00\x01\x02\xff", 4);
    root.setProperty ("blob", juce::var (bytes), nullptr);

    auto rhythm = leaf ("rhythm", {});
    for (int v = 0; v < 3; ++v)
    {
        auto voice = leaf ("voice", { { "index", v }, { "voiceSteps", 16 } });
        for (int s = 0; s < 4; ++s)
            voice.appendChild (leaf ("step", { { "step", s }, { "trig", s % 2 == 0 }, { "prob", 0.25 * s },
                                               { "cnd", 3 }, { "ratA", 1 }, { "ratB", 2 }, { "ratNot", false } }),
                               nullptr);
        rhythm.appendChild (voice, nullptr);
    }

    root.appendChild (rhythm, nullptr);
    root.appendChild (leaf ("unifiedLocal", {}), nullptr);
    root.appendChild (leaf ("PARAM", { { "id", "RHYTHM:MUTE" }, { "value", 0.0 } }), nullptr);
    return root;
}

/** A root whose attributes run over the wrap length at several points, and deep nesting. */
juce::ValueTree wrappingTree()
{
    auto root = leaf ("a", {});
    for (int i = 0; i < 40; ++i)
        root.setProperty (juce::Identifier ("p" + juce::String (i)), juce::String::repeatedString ("x", i % 9), nullptr);

    auto node = root;
    for (int depth = 0; depth < 30; ++depth)
    {
        auto child = leaf ("level", { { "depth", depth }, { "sixtyCharactersOfTextInOneAttributeValueToCrossTheWrap", depth } });
        node.appendChild (child, nullptr);
        node = child;
    }
    return root;
}

/** Nesting whose indents (and the indents of wrapped attributes) run past a hundred columns. */
juce::ValueTree deepTree()
{
    auto root = leaf ("deep", {});
    auto node = root;
    for (int depth = 0; depth < 90; ++depth)
    {
        auto child = leaf ("level", { { "depth", depth }, { "first", "a value long enough to wrap the line after it" },
                                      { "second", depth * 2 } });
        node.appendChild (child, nullptr);
        node = child;
    }
    return root;
}

/** Text much longer than the writer's buffer, with one value longer than the buffer itself. */
juce::ValueTree largeTree()
{
    auto root = mixedTree();
    for (int i = 0; i < 2000; ++i)
        root.appendChild (leaf ("step", { { "step", i }, { "prob", i * 0.001 }, { "text", "<&>" } }), nullptr);
    root.setProperty ("long", juce::String::repeatedString ("ab\"", 40000), nullptr);
    return root;
}

/** Neighbours at one depth whose names differ from the one before in every way a name can: the
    same names in another order, one more or one fewer, one name swapped for another, another
    type with the same names, a binary value under a name written as text before, and the same
    names again after each of those. */
juce::ValueTree changingNeighboursTree()
{
    juce::MemoryBlock bytes ("\x00\x7f\x80\xff", 4);
    auto root = leaf ("Ostrel", {});
    const std::vector<juce::ValueTree> neighbours {
        leaf ("step", { { "a", 1 }, { "b", 2 }, { "c", 3 } }),
        leaf ("step", { { "a", 4 }, { "b", 5 }, { "c", 6 } }),
        leaf ("step", { { "b", 7 }, { "a", 8 }, { "c", 9 } }),
        leaf ("step", { { "c", 10 }, { "b", 11 }, { "a", 12 } }),
        leaf ("step", { { "a", 13 }, { "b", 14 } }),
        leaf ("step", { { "a", 15 }, { "b", 16 }, { "c", 17 }, { "d", 18 } }),
        leaf ("step", { { "a", 19 }, { "b", 20 }, { "e", 21 } }),
        leaf ("step", {}),
        leaf ("note", { { "a", 22 }, { "b", 23 }, { "e", 24 } }),
        leaf ("step", { { "a", "text" }, { "b", juce::var (bytes) }, { "e", 2.5 } }),
        leaf ("step", { { "a", 25 }, { "b", 26 }, { "e", 27 } }),
    };

    // Each neighbour also holds the same sequence one level down, behind a child of its own.
    for (const auto& node : neighbours)
    {
        auto copy = node.createCopy();
        for (const auto& inner : neighbours)
            copy.appendChild (inner.createCopy(), nullptr);
        root.appendChild (copy, nullptr);
        root.appendChild (node.createCopy(), nullptr);
    }

    // Properties set in another order than the first time give another order of names.
    auto reordered = leaf ("step", { { "c", 1 }, { "a", 2 } });
    reordered.removeProperty ("c", nullptr);
    reordered.setProperty ("c", 3, nullptr);
    root.appendChild (reordered, nullptr);
    root.appendChild (leaf ("step", { { "c", 4 }, { "a", 5 } }), nullptr);
    return root;
}

/** Doubles on both sides of each edge of the whole numbers written in their short form (a size
    above 1e-5 and below 1e6), both signs, zeros and halves among them. */
juce::ValueTree doublesTree()
{
    const double values[] { 0.0, -0.0, 1.0e-5, 2.0e-5, 0.5, 1.0, -1.0, 3.0, -3.0, 25.0, 100.0, 128.0, 999999.0,
                            -999999.0, 999999.5, 1.0e6, -1.0e6, 2147483647.0, -2147483648.0, 4294967296.0, 1.0e15,
                            16.000000000000004, 127.99999999999999, -0.25 };
    auto root = leaf ("Ostrel", {});
    for (const auto value : values)
        root.appendChild (leaf ("step", { { "value", value }, { "twice", value * 2.0 } }), nullptr);
    return root;
}

/** Doubles that are not whole, in every decade whose number of decimals differs (1e-5 to 1e6),
    on both sides of each decade's edge, ties exactly halfway between two written texts (a
    dyadic fraction one digit longer than the decimals), fractions that round to a whole number
    or carry into the next decade, float values as the parameters hold them, and a spread of
    random ones; huge, tiny and non-finite values go through var's own text. */
juce::ValueTree fractionsTree()
{
    std::vector<double> values { 0.1, 0.2, 0.3, 1.0 / 3.0, 2.0 / 3.0, 0.123456789, 3.14159265358979, 1.5, -1.5,
                                 0.999999999999999, 0.9999999999999999, 1.0000000000000002, 9.999999999999998,
                                 99.99999999999999, 999999.9999, 999999.99999999988, 123456.789, 1.0e-5 * 1.5,
                                 1.0000000000000001e-5, 9.9999999999999e-6, 1.0e-7, 1.0e6 + 0.5, 1.0e21 + 0.5,
                                 std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min() };

    for (double edge = 1.0e-5; edge < 1.5e6; edge *= 10.0)
        for (const auto near : { std::nextafter (edge, 0.0), std::nextafter (edge, 2.0 * edge), edge * (1.0 - 1.0e-12),
                                 edge * (1.0 + 1.0e-12), edge * 1.25 })
            for (const auto sign : { 1.0, -1.0 })
                values.push_back (sign * near);

    // Exactly halfway: 1 + 1/65536 has sixteen decimals and is written with fifteen, and so on.
    for (int bits = 10; bits <= 40; ++bits)
        for (const double whole : { 0.0, 1.0, 7.0, 42.0, 500.0, 4321.0, 65432.0, 765432.0 })
            values.push_back (whole + std::ldexp (1.0, -bits) * (bits % 2 == 0 ? 1.0 : 3.0));

    for (const float f : { 0.1f, 0.25f, 0.3f, 0.7f, 0.123f, 0.999f, 1.0f / 3.0f, 1.0e-4f, 0.05f })
        values.push_back ((double) f);

    juce::Random random (20261217);
    for (int i = 0; i < 4000; ++i)
    {
        const auto decade = std::pow (10.0, random.nextInt ({ -5, 6 }));
        values.push_back ((random.nextBool() ? -1.0 : 1.0) * decade * (1.0 + 9.0 * random.nextDouble()));
        values.push_back ((double) random.nextFloat());
    }

    auto root = leaf ("Ostrel", {});
    for (const auto value : values)
        root.appendChild (leaf ("step", { { "value", value } }), nullptr);
    return root;
}

TEST (TreeXmlWriter, WritesTheBytesOfJucesElementWriter)
{
    const std::vector<std::pair<const char*, juce::ValueTree>> trees {
        { "bare root", juce::ValueTree ("Ostrel") },
        { "mixed values", mixedTree() },
        { "wrapping and nesting", wrappingTree() },
        { "larger than the buffer", largeTree() },
        { "deep nesting", deepTree() },
        { "neighbours with changing names", changingNeighboursTree() },
        { "doubles", doublesTree() },
        { "fractions", fractionsTree() },
    };

    auto narrow = juce::XmlElement::TextFormat();
    narrow.lineWrapLength = 0;
    auto crlfLess = juce::XmlElement::TextFormat();
    crlfLess.newLineChars = "\n";
    auto noHeader = juce::XmlElement::TextFormat().withoutHeader();
    auto custom = juce::XmlElement::TextFormat();
    custom.customEncoding = "ISO-8859-1";
    custom.dtd = "<!DOCTYPE Ostrel>";

    const std::vector<std::pair<const char*, juce::XmlElement::TextFormat>> formats {
        { "default", {} }, { "single line", juce::XmlElement::TextFormat().singleLine() }, { "wrap 0", narrow },
        { "newline", crlfLess }, { "no header", noHeader }, { "encoding and dtd", custom },
    };

    for (const auto& [treeName, tree] : trees)
        for (const auto& [formatName, format] : formats)
            EXPECT_EQ (viaTree (tree, format), viaElements (tree, format)) << treeName << ", " << formatName;
}

TEST (TreeXmlWriter, AdditionsLandWhereSetAttributeAndAddChildElementPutThem)
{
    const auto stores = leaf ("rigs", { { "count", 2 } });
    const auto states = leaf ("pluginStates", {});

    struct Case
    {
        const char* name;
        juce::ValueTree tree;
        Utility::TreeXmlAdditions additions;
    };

    auto withDate = mixedTree();
    withDate.setProperty ("date", "old", nullptr);

    const std::vector<Case> cases {
        { "new attributes follow the root's", mixedTree(), { { { "date", "1700000000000" }, { "user", "Anonymous" } }, {} } },
        { "a present attribute is replaced in place", withDate, { { { "date", "1700000000000" } }, {} } },
        { "a name given twice keeps the later value", mixedTree(), { { { "user", "a" }, { "user", "b" } }, {} } },
        { "stores follow the children", mixedTree(), { {}, { stores, states } } },
        { "a childless root gains children", juce::ValueTree ("Ostrel"), { { { "date", "1" } }, { stores } } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (viaTree (c.tree, {}, c.additions), viaElements (c.tree, {}, c.additions)) << c.name;
        EXPECT_EQ (viaTree (c.tree, juce::XmlElement::TextFormat().singleLine(), c.additions),
                   viaElements (c.tree, juce::XmlElement::TextFormat().singleLine(), c.additions))
            << c.name;
    }
}

/** Replaces one property of chosen children of the root, as a save writes a moved parameter. */
class ReplacingRewrite : public Utility::TreeXmlRewrite
{
public:
    std::vector<std::pair<juce::ValueTree, Utility::TreeXmlProperty>> replaced;

    bool rewritesChildren (const juce::ValueTree&, int depth) override { return depth == 0; }
    void rewriteChildren (const juce::ValueTree&, int, std::vector<juce::ValueTree>&) override {}

    const Utility::TreeXmlProperty* replacedProperty (const juce::ValueTree& child, int) override
    {
        for (const auto& [node, property] : replaced)
            if (node == child)
                return &property;
        return nullptr;
    }
};

// A value written in place of a node's own must give the text of a copy given that value: in the
// property's place, after the others when the node lacks it, and no trace on the neighbours that
// share the node's shape.
TEST (TreeXmlWriter, ReplacedPropertyIsWhatSetPropertyOnACopyWrites)
{
    auto root = leaf ("Ostrel", { { "schemaVersion", 19 } });
    const std::vector<std::pair<juce::ValueTree, Utility::TreeXmlProperty>> replacements {
        { leaf ("PARAM", { { "id", "A" }, { "value", 0.5 }, { "extra", 1 } }), { "value", 0.3f } },
        { leaf ("PARAM", { { "id", "B" }, { "value", 2 } }), { "value", juce::var() } },
        { leaf ("PARAM", { { "id", "C" } }), { "value", 0.125f } },
        { leaf ("PARAM", {}), { "value", "a <long> text & more, long enough to wrap the line after it" } },
        { leaf ("PARAM", { { "id", "E" }, { "value", 7 } }), { "id", "renamed" } },
    };

    ReplacingRewrite rewrite;
    for (const auto& [node, property] : replacements)
    {
        // Each neighbour has the replaced node's shape and keeps its own values.
        root.appendChild (node, nullptr);
        root.appendChild (node.createCopy(), nullptr);
        rewrite.replaced.emplace_back (node, property);
    }

    auto copy = root.createCopy();
    for (size_t i = 0; i < replacements.size(); ++i)
        copy.getChild ((int) i * 2).setProperty (replacements[i].second.name, replacements[i].second.value, nullptr);

    auto narrow = juce::XmlElement::TextFormat();
    narrow.lineWrapLength = 0;
    for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine(), narrow })
    {
        Utility::TreeXmlAdditions additions;
        additions.rewrite = &rewrite;
        EXPECT_EQ (viaTree (root, format, additions), viaElements (copy, format));
    }
}

// A small block, and one of about half a megabyte that the block has to grow several times for.
TEST (TreeXmlWriter, BinaryBlockIsTheProcessorsStateBlock)
{
    auto large = largeTree();
    for (int i = 0; i < 8000; ++i)
        large.appendChild (leaf ("step", { { "step", i }, { "prob", i * 0.001 } }), nullptr);

    for (const auto& tree : { mixedTree(), large })
    {
        Utility::TreeXmlAdditions additions;
        additions.rootChildren.push_back (leaf ("rigs", { { "a", 1 } }));

        auto xml = tree.createXml();
        xml->addChildElement (additions.rootChildren.front().createXml().release());
        juce::MemoryBlock expected;
        juce::AudioProcessor::copyXmlToBinary (*xml, expected);

        // The length a caller expects from its previous save: none, far too short (the block
        // grows from it), exact, and far too long (the block is cut to the text).
        for (const size_t expectedSize : { (size_t) 0, (size_t) 16, expected.getSize(), expected.getSize() * 10 })
        {
            juce::MemoryBlock written ("stale bytes that must go", 24);
            Utility::writeTreeAsBinaryXml (written, tree, additions, expectedSize);
            EXPECT_EQ (written, expected) << expected.getSize() << " bytes, " << expectedSize << " expected";

            // And the processor reads it back as the same tree.
            const auto back = juce::AudioProcessor::getXmlFromBinary (written.getData(), (int) written.getSize());
            ASSERT_NE (back, nullptr);
            EXPECT_TRUE (back->isEquivalentTo (xml.get(), false));
        }
    }
}

TEST (TreeXmlWriter, InvalidTreeWritesNothing)
{
    juce::MemoryOutputStream out;
    EXPECT_FALSE (Utility::writeTreeAsXml (out, juce::ValueTree()));
    EXPECT_EQ (out.getDataSize(), 0u);

    juce::MemoryBlock block ("x", 1);
    Utility::writeTreeAsBinaryXml (block, juce::ValueTree());
    EXPECT_EQ (block.getSize(), 0u);
}
} // namespace treexmlwritertests
