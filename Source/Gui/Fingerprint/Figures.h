#pragma once

// The neutral picture vocabulary of the style fingerprint: an ordered list of figures with
// colours from three ramps, drawn by the view and written by the SVG writer in the same order.
// Pure functions: any thread.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace Gui::fingerprint
{
struct PathSegment
{
    enum Op : int
    {
        moveTo = 0,
        lineTo = 1,
        cubicTo = 2
    };
    int op = moveTo;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
};

struct FigureColour
{
    int tone = 0;     // 0 ramp, 1 fixed grey, 2 fixed dark
    int palette = 0;  // ramp 0, 1 or 2
    float position = 0.0f;
    float mute = 0.0f;

    static FigureColour ramp (int palette, float position, float mute) { return { 0, palette, position, mute }; }
    static FigureColour grey() { return { 1, 0, 0.0f, 0.0f }; }
    static FigureColour dark() { return { 2, 0, 0.0f, 0.0f }; }
};

struct Figure
{
    enum Kind : int
    {
        polylineKind = 0,
        pathKind = 1,
        circleKind = 2,
        rectKind = 3
    };
    int kind = polylineKind;
    FigureColour colour;
    float opacity = 1.0f;
    float strokeWidth = 1.0f;
    bool filled = false;
    bool closed = false;
    std::vector<juce::Point<float>> points;
    std::vector<PathSegment> segments;
    float circle[3] {};
    float rect[4] {};

    static Figure line (std::vector<juce::Point<float>> points, FigureColour colour, float opacity, float strokeWidth);
    static Figure disc (float cx, float cy, float r, FigureColour colour, float opacity, float strokeWidth, bool filled);
    static Figure box (float x, float y, float w, float h, FigureColour colour, float opacity, float strokeWidth,
                       bool filled);
};

/** Red in the lowest byte, green in the next, blue in the third. */
std::uint32_t figureColour (const FigureColour& colour);

/** The figure becomes a smooth open path through the points (Catmull-Rom at tension 0.5). */
void smoothPath (Figure& figure, const std::vector<juce::Point<float>>& points, FigureColour colour, float tension,
                 float opacity, float strokeWidth);

/** The starred marker of a picture's most undecided place: a faint disc, its outline and six
    short rays (at 15 degrees and every 60 degrees on) from 1.3 to 1.8 radii out. */
void addUndecidedMarker (std::vector<Figure>& figures, float cx, float cy, float radius, FigureColour colour,
                         float discOpacity, float rayOpacity);

/** The element at index of a feature array, or 0 outside it. */
template <typename Array>
float featureAt (const Array& features, int index)
{
    return index >= 0 && index < (int) features.size() ? (float) features[(size_t) index] : 0.0f;
}

/** The stored value under name when value is a dynamic object that has it, else null. */
const juce::var* findProperty (const juce::var& value, const juce::Identifier& name);

/** A style document's "id" and "name", where it has them. */
void readStyleNames (const juce::var& style, juce::String& id, juce::String& name);

/** Nearest integer, halves to the even neighbour. */
int roundEven (double value);

//==============================================================================
// The SVG writer

struct Caption
{
    juce::String glyphPath;
    float glyphX = 0, glyphY = 0, glyphWidth = 0, glyphHeight = 0;
    juce::String title { "Ostrel" };
    juce::String subtitle;
    juce::String styleLabel;
    float bandHeight = 20.0f;
};

juce::String svgNumber (float value);
juce::String escapeXml (const juce::String& text);
juce::String writeSvg (const std::vector<Figure>& figures, const juce::String& background, const Caption& caption,
                       float width, float height);

/** Steps over white space and commas. */
void skipPathSeparators (juce::String::CharPointerType& p);
/** Reads one number of SVG path data; false (value unchanged) when none starts there. */
bool readPathNumber (juce::String::CharPointerType& p, float& value);
/** The bounding box of path data's points; empty when no point was read. */
juce::Rectangle<float> pathDataBounds (const juce::String& pathData);
} // namespace Gui::fingerprint
