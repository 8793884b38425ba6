#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <memory>

namespace ostrel
{
/** Deepest element nesting accepted: far deeper than any drawn icon, shallow enough that
    JUCE's recursive XML and SVG parsers stay well inside a thread's stack. */
inline constexpr int maxSvgNestingDepth = 128;

/** Longest SVG text accepted, in bytes. */
inline constexpr std::size_t maxSvgTextBytes = 4u * 1024u * 1024u;

/** Turns SVG text (zero-terminated UTF-8, may be null) into a drawable. Never returns null:
    text that is missing, is not well-formed XML, nests deeper than maxSvgNestingDepth, is
    longer than maxSvgTextBytes or is not SVG yields an empty juce::DrawableComposite.
    Parts of the SVG that could make JUCE's parser recurse without end or read local files
    (self-referring <use> chains, groups inside clip paths, <image> links to files) are left
    out of the drawing.

    Threads: message thread. */
std::unique_ptr<juce::Drawable> drawableFromSvg (const char* svgText);
} // namespace ostrel
