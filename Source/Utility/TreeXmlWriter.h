#pragma once

// Writing a value tree as XML text without building an XmlElement tree first. The text is byte
// for byte what juce::ValueTree::createXml followed by juce::XmlElement::writeTo gives for the
// same tree and text format, so files and state blocks keep their format; on a dense state the
// element tree and its copies of every value were most of a save.
//
// Threads: any thread; the writer keeps no state between calls. The tree must not change while
// it is written (callers write on the message thread, where the tree lives).

#include <juce_data_structures/juce_data_structures.h>

#include <utility>
#include <vector>

namespace Utility
{
/** A property a node is written with in place of its own of that name (after its own when it has
    none), as setProperty on a copy of the node would give. */
struct TreeXmlProperty
{
    juce::Identifier name;
    juce::var value;
};

/** Changes which children a node is written with, node by node while the text is written, so a
    save can leave nodes out or write others in their place without copying the tree first. */
class TreeXmlRewrite
{
public:
    virtual ~TreeXmlRewrite() = default;

    /** Called for every node before its children are written (the root's at depth 0): true when
        rewriteChildren is to be asked for them. The others are written straight from the tree,
        with no list of their children made: most nodes of a state keep theirs, and each tree
        copied into a list costs two atomic counts. */
    virtual bool rewritesChildren (const juce::ValueTree& node, int depth) = 0;

    /** Called for a node that rewritesChildren answered true for; `children` holds the node's own
        children, and what it holds on return is what is written. */
    virtual void rewriteChildren (const juce::ValueTree& node, int depth, std::vector<juce::ValueTree>& children) = 0;

    /** Called for each child of a node whose children were rewritten, in the order written, just
        before it is written (at `depth`, its own): a property to write it with in place of its
        own, or nullptr. A changed value is written so without a copy of the node made to hold it. */
    virtual const TreeXmlProperty* replacedProperty (const juce::ValueTree&, int /*depth*/) { return nullptr; }
};

/** What a caller adds to the written root, as XmlElement::setAttribute and addChildElement on the
    created element would: an attribute whose name the root already has takes its place with the
    new value, the others follow the root's own in order; the trees are written after the root's
    children. */
struct TreeXmlAdditions
{
    std::vector<std::pair<juce::String, juce::String>> rootAttributes;
    std::vector<juce::ValueTree> rootChildren;

    /** When set, asked for every node's children (the trees in rootChildren excepted). */
    TreeXmlRewrite* rewrite = nullptr;
};

/** Writes the tree as a document in the given format; false (and nothing written) for an
    invalid tree, and false when the stream did not take all of the text. */
bool writeTreeAsXml (juce::OutputStream& out, const juce::ValueTree& tree,
                     const juce::XmlElement::TextFormat& format = {}, const TreeXmlAdditions& additions = {});

/** The tree in the block a plug-in's state is saved in, as juce::AudioProcessor::copyXmlToBinary
    writes it for the tree's element; an empty block for an invalid tree. expectedSize, the
    length of the caller's previous block of this kind (0 when there is none), sizes the block
    before the text is written, so a save of about the same length is written into one
    allocation rather than one that grows and moves as the text comes. */
void writeTreeAsBinaryXml (juce::MemoryBlock& destination, const juce::ValueTree& tree,
                           const TreeXmlAdditions& additions = {}, size_t expectedSize = 0);
} // namespace Utility
