#include "Gui/Fingerprint/Figures.h"

#include <cmath>
#include <cwctype>

namespace Gui::fingerprint
{
namespace figuresvg
{
struct RampRow
{
    float position;
    float r, g, b;
};

const RampRow rampZero[5] { { -1.0f, 0, 217, 192 }, { -0.45f, 50, 205, 50 }, { 0.0f, 255, 176, 0 },
                            { 0.55f, 255, 69, 0 }, { 1.0f, 165, 99, 240 } };
const RampRow rampOne[4] { { -1.0f, 91, 63, 214 }, { -0.4f, 165, 99, 240 }, { 0.2f, 240, 85, 192 }, { 1.0f, 255, 176, 0 } };
const RampRow rampTwo[5] { { -1.0f, 20, 20, 255 }, { -0.35f, 120, 90, 230 }, { 0.0f, 255, 0, 0 },
                           { 0.55f, 255, 140, 0 }, { 1.0f, 255, 80, 200 } };

juce::String hexByte (int value)
{
    static const char* digits = "0123456789abcdef";
    juce::String text;
    text << digits[(value >> 4) & 15] << digits[value & 15];
    return text;
}

juce::String colourText (const FigureColour& colour)
{
    const auto rgb = figureColour (colour);
    return "#" + hexByte ((int) (rgb & 0xff)) + hexByte ((int) ((rgb >> 8) & 0xff)) + hexByte ((int) ((rgb >> 16) & 0xff));
}

juce::String attribute (const char* name, const juce::String& value)
{
    return juce::String (" ") + name + "=\"" + value + "\"";
}
} // namespace figuresvg

using namespace figuresvg;

Figure Figure::line (std::vector<juce::Point<float>> pts, FigureColour c, float o, float w)
{
    Figure f;
    f.kind = polylineKind;
    f.colour = c;
    f.opacity = o;
    f.strokeWidth = w;
    f.points = std::move (pts);
    return f;
}

Figure Figure::disc (float cx, float cy, float r, FigureColour c, float o, float w, bool fill)
{
    Figure f;
    f.kind = circleKind;
    f.colour = c;
    f.opacity = o;
    f.strokeWidth = w;
    f.filled = fill;
    f.circle[0] = cx;
    f.circle[1] = cy;
    f.circle[2] = r;
    return f;
}

Figure Figure::box (float x, float y, float w, float h, FigureColour c, float o, float sw, bool fill)
{
    Figure f;
    f.kind = rectKind;
    f.colour = c;
    f.opacity = o;
    f.strokeWidth = sw;
    f.filled = fill;
    f.rect[0] = x;
    f.rect[1] = y;
    f.rect[2] = w;
    f.rect[3] = h;
    return f;
}

void addUndecidedMarker (std::vector<Figure>& figures, float cx, float cy, float R, FigureColour colour,
                         float discOpacity, float rayOpacity)
{
    figures.push_back (Figure::disc (cx, cy, R, colour, discOpacity, 1.0f, true));
    figures.push_back (Figure::disc (cx, cy, R, colour, 0.8f, 1.0f, false));
    for (int k = 0; k < 6; ++k)
    {
        const float a = (float) k * juce::MathConstants<float>::pi / 3.0f + 0.2617994f;
        figures.push_back (Figure::line ({ { cx + 1.3f * R * std::cos (a), cy + 1.3f * R * std::sin (a) },
                                           { cx + 1.8f * R * std::cos (a), cy + 1.8f * R * std::sin (a) } },
                                         colour, rayOpacity, 0.9f));
    }
}

void readStyleNames (const juce::var& style, juce::String& id, juce::String& name)
{
    if (const auto* found = findProperty (style, "id"))
        id = found->toString();
    if (const auto* found = findProperty (style, "name"))
        name = found->toString();
}

int roundEven (double value)
{
    if (! std::isfinite (value))
        return 0;
    return (int) std::nearbyint (juce::jlimit (-2.0e9, 2.0e9, value));
}

std::uint32_t figureColour (const FigureColour& colour)
{
    if (colour.tone == 1)
        return 140u | (140u << 8) | (140u << 16);
    if (colour.tone == 2)
        return 26u | (26u << 8) | (26u << 16);

    const auto p = std::isfinite (colour.position) ? juce::jlimit (-1.0f, 1.0f, colour.position) : 0.0f;
    const RampRow* rows = rampZero;
    int k = 0;
    if (colour.palette == 1)
    {
        rows = rampOne;
        k = p <= -0.4f ? 0 : (p <= 0.2f ? 1 : 2);
    }
    else if (colour.palette == 2)
    {
        rows = rampTwo;
        k = p <= -0.35f ? 0 : (p <= 0.0f ? 1 : (p <= 0.55f ? 2 : 3));
    }
    else
    {
        k = p <= -0.45f ? 0 : (p <= 0.0f ? 1 : (p <= 0.55f ? 2 : 3));
    }
    const auto& a = rows[k];
    const auto& b = rows[k + 1];
    const auto span = b.position - a.position;
    const auto t = span > 0.0f ? (p - a.position) / span : 0.0f;
    const auto mute = std::isfinite (colour.mute) ? colour.mute : 0.0f;
    const auto m = mute < 0.0f ? 0.0f : 0.45f * std::pow (juce::jmin (mute, 1.0f), 1.4f);
    std::uint32_t packed = 0;
    const float from[3] { a.r, a.g, a.b }, to[3] { b.r, b.g, b.b };
    for (int i = 0; i < 3; ++i)
    {
        auto c = from[i] + (to[i] - from[i]) * t;
        c = c + (140.0f - c) * m;
        packed |= (std::uint32_t) juce::jlimit (0, 255, roundEven (c)) << (8 * i);
    }
    return packed;
}

void smoothPath (Figure& figure, const std::vector<juce::Point<float>>& pts, FigureColour colour, float s,
                 float opacity, float strokeWidth)
{
    figure = Figure();
    figure.kind = Figure::pathKind;
    figure.colour = colour;
    figure.opacity = opacity;
    figure.strokeWidth = strokeWidth;
    const auto n = (int) pts.size();
    if (n < 2)
        return;
    figure.segments.push_back ({ PathSegment::moveTo, pts[0].x, pts[0].y });
    for (int i = 1; i < n; ++i)
    {
        const auto a = i == 1 ? 0 : i - 2;
        const auto b = juce::jmin (i + 1, n - 1);
        const auto c1 = pts[(size_t) i - 1] + (pts[(size_t) i] - pts[(size_t) a]) * (s / 3.0f);
        const auto c2 = pts[(size_t) i] - (pts[(size_t) b] - pts[(size_t) i - 1]) * (s / 3.0f);
        figure.segments.push_back ({ PathSegment::cubicTo, c1.x, c1.y, c2.x, c2.y, pts[(size_t) i].x, pts[(size_t) i].y });
    }
}

const juce::var* findProperty (const juce::var& value, const juce::Identifier& name)
{
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return nullptr;
    return object->getProperties().getVarPointer (name);
}

//==============================================================================
juce::String svgNumber (float value)
{
    if (! std::isfinite (value))
        value = 0.0f;
    const float hundredths = std::nearbyint (value * 100.0f);
    const float rounded = hundredths / 100.0f + 0.0f;
    auto text = juce::String::formatted ("%.2f", (double) rounded).replaceCharacter (',', '.');
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    if (text == "-0")
        text = "0";
    return text;
}

juce::String escapeXml (const juce::String& text)
{
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
}

namespace figuresvg
{
juce::String pointsText (const std::vector<juce::Point<float>>& points)
{
    juce::StringArray parts;
    for (const auto& p : points)
        parts.add (svgNumber (p.x) + "," + svgNumber (p.y));
    return parts.joinIntoString (" ");
}

juce::String pathText (const std::vector<PathSegment>& segments)
{
    juce::String d;
    for (const auto& s : segments)
    {
        if (s.op == PathSegment::moveTo || s.op == PathSegment::lineTo)
            d << (s.op == PathSegment::moveTo ? "M " : "L ") << svgNumber (s.x1) << " " << svgNumber (s.y1) << " ";
        else if (s.op == PathSegment::cubicTo)
            d << "C " << svgNumber (s.x1) << " " << svgNumber (s.y1) << ", " << svgNumber (s.x2) << " "
              << svgNumber (s.y2) << ", " << svgNumber (s.x3) << " " << svgNumber (s.y3) << " ";
    }
    return d.trim();
}

juce::String strokeAttributes (const juce::String& c, const Figure& f)
{
    return attribute ("fill", "none") + attribute ("stroke", c) + attribute ("stroke-opacity", svgNumber (f.opacity))
         + attribute ("stroke-width", svgNumber (f.strokeWidth));
}

juce::String fillAttributes (const juce::String& c, const Figure& f)
{
    return attribute ("fill", c) + attribute ("fill-opacity", svgNumber (f.opacity));
}

juce::String figureElement (const Figure& f)
{
    const auto c = colourText (f.colour);
    switch (f.kind)
    {
        case Figure::polylineKind:
        {
            const auto points = attribute ("points", pointsText (f.points));
            if (f.filled)
                return "<polygon" + points + fillAttributes (c, f) + "/>";
            return juce::String (f.closed ? "<polygon" : "<polyline") + points + strokeAttributes (c, f)
                 + attribute ("stroke-linejoin", "miter") + "/>";
        }
        case Figure::pathKind:
        {
            const auto d = attribute ("d", pathText (f.segments));
            if (f.filled)
                return "<path" + d + fillAttributes (c, f) + "/>";
            return "<path" + d + strokeAttributes (c, f) + attribute ("stroke-linecap", "round") + "/>";
        }
        case Figure::circleKind:
        {
            const auto geometry = attribute ("cx", svgNumber (f.circle[0])) + attribute ("cy", svgNumber (f.circle[1]))
                                + attribute ("r", svgNumber (f.circle[2]));
            return "<circle" + geometry + (f.filled ? fillAttributes (c, f) : strokeAttributes (c, f)) + "/>";
        }
        case Figure::rectKind:
        {
            const auto geometry = attribute ("x", svgNumber (f.rect[0])) + attribute ("y", svgNumber (f.rect[1]))
                                + attribute ("width", svgNumber (f.rect[2])) + attribute ("height", svgNumber (f.rect[3]));
            return "<rect" + geometry + (f.filled ? fillAttributes (c, f) : strokeAttributes (c, f)) + "/>";
        }
        default:
            return {};
    }
}
} // namespace figuresvg

juce::String writeSvg (const std::vector<Figure>& figures, const juce::String& background, const Caption& caption,
                       float w, float h)
{
    const bool band = caption.glyphPath.isNotEmpty() || caption.subtitle.isNotEmpty() || caption.title.isNotEmpty();
    const float b = band ? juce::jmax (caption.bandHeight, 10.0f) : 0.0f;
    const float total = h + b;

    juce::MemoryOutputStream out;
    out << "<svg" << attribute ("xmlns", "http://www.w3.org/2000/svg")
        << attribute ("viewBox", "0 0 " + svgNumber (w) + " " + svgNumber (total)) << attribute ("width", svgNumber (w))
        << attribute ("height", svgNumber (total)) << ">";
    out << "<rect" << attribute ("width", svgNumber (w)) << attribute ("height", svgNumber (total))
        << attribute ("fill", background) << "/>";
    for (const auto& f : figures)
        out << figureElement (f);

    if (band)
    {
        out << "<rect" << attribute ("x", "0") << attribute ("y", svgNumber (h)) << attribute ("width", svgNumber (w))
            << attribute ("height", svgNumber (b)) << attribute ("fill", "#101010") << "/>";
        out << "<rect" << attribute ("x", "0") << attribute ("y", svgNumber (h)) << attribute ("width", svgNumber (w))
            << attribute ("height", "0.6") << attribute ("fill", "#ffb000") << attribute ("fill-opacity", "0.28") << "/>";
        const float pad = 0.28f * b;
        float cursor = pad;
        if (caption.glyphPath.isNotEmpty() && caption.glyphHeight > 0.0f)
        {
            const float s = (b - 2.0f * pad) / caption.glyphHeight;
            out << "<g"
                << attribute ("transform", "translate(" + svgNumber (pad - caption.glyphX * s) + " "
                                               + svgNumber (h + pad - caption.glyphY * s) + ") scale(" + svgNumber (s) + ")")
                << ">";
            out << "<path" << attribute ("d", caption.glyphPath) << attribute ("fill", "#ffb000")
                << attribute ("fill-opacity", "0.85") << "/>";
            out << "</g>";
            cursor = s * caption.glyphWidth + 1.9f * pad;
        }
        const float baseline = h + 0.68f * b;
        if (caption.title.isNotEmpty())
            out << "<text" << attribute ("x", svgNumber (cursor)) << attribute ("y", svgNumber (baseline))
                << attribute ("font-family", "Copperplate, 'Copperplate Gothic Bold', Georgia, serif")
                << attribute ("font-size", svgNumber (0.46f * b)) << attribute ("letter-spacing", svgNumber (0.04f * b))
                << attribute ("fill", "#ffb000") << attribute ("fill-opacity", "0.9") << ">" << escapeXml (caption.title)
                << "</text>";
        auto right = escapeXml (caption.subtitle);
        if (caption.styleLabel.isNotEmpty())
        {
            if (right.isNotEmpty())
                right << "  |  ";
            right << escapeXml (caption.styleLabel);
        }
        if (right.isNotEmpty())
            out << "<text" << attribute ("x", svgNumber (w - pad)) << attribute ("y", svgNumber (baseline))
                << attribute ("text-anchor", "end")
                << attribute ("font-family", "Helvetica Neue, Helvetica, Arial, sans-serif")
                << attribute ("font-size", svgNumber (0.4f * b)) << attribute ("fill", "#dddddd")
                << attribute ("fill-opacity", "0.75") << ">" << right << "</text>";
    }
    out << "</svg>";
    return out.toUTF8();
}

//==============================================================================
void skipPathSeparators (juce::String::CharPointerType& p)
{
    while (! p.isEmpty())
    {
        const auto c = *p;
        if (c == ',' || (c < 128 && std::iswspace ((wint_t) c)))
            ++p;
        else
            break;
    }
}

bool readPathNumber (juce::String::CharPointerType& p, float& value)
{
    skipPathSeparators (p);
    if (p.isEmpty())
        return false;
    const auto c = *p;
    if (! (juce::CharacterFunctions::isDigit (c) || c == '+' || c == '-' || c == '.'))
        return false;
    auto start = p;
    const auto parsed = juce::CharacterFunctions::readDoubleValue (p);
    if (p == start)
        return false;
    value = (float) parsed;
    return true;
}

juce::Rectangle<float> pathDataBounds (const juce::String& pathData)
{
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    int pointsRead = 0;
    auto widen = [&] (float x, float y)
    {
        minX = juce::jmin (minX, x);
        minY = juce::jmin (minY, y);
        maxX = juce::jmax (maxX, x);
        maxY = juce::jmax (maxY, y);
        ++pointsRead;
    };

    auto p = pathData.getCharPointer();
    juce::juce_wchar command = 0;
    float cx = 0, cy = 0, startX = 0, startY = 0;
    for (;;)
    {
        skipPathSeparators (p);
        if (p.isEmpty())
            break;
        auto c = *p;
        if (juce::CharacterFunctions::isLetter (c))
        {
            command = c;
            ++p;
            if (c == 'Z' || c == 'z')
            {
                cx = startX;
                cy = startY;
                continue;
            }
        }
        else if (command == 'M')
            command = 'L';
        else if (command == 'm')
            command = 'l';
        if (command == 0)
            break;

        const bool relative = juce::CharacterFunctions::isLowerCase (command);
        const auto upper = juce::CharacterFunctions::toUpperCase (command);
        const float ox = relative ? cx : 0.0f, oy = relative ? cy : 0.0f;
        auto readPoint = [&] (float& x, float& y)
        {
            if (! readPathNumber (p, x) || ! readPathNumber (p, y))
                return false;
            x += ox;
            y += oy;
            return true;
        };
        float x = 0, y = 0;
        bool ok = true;
        if (upper == 'M' || upper == 'L' || upper == 'T')
        {
            ok = readPoint (x, y);
            if (ok)
            {
                widen (x, y);
                cx = x;
                cy = y;
                if (upper == 'M')
                {
                    startX = x;
                    startY = y;
                }
            }
        }
        else if (upper == 'S' || upper == 'Q' || upper == 'C')
        {
            const int count = upper == 'C' ? 3 : 2;
            for (int i = 0; i < count && ok; ++i)
                if ((ok = readPoint (x, y)))
                    widen (x, y);
            if (ok)
            {
                cx = x;
                cy = y;
            }
        }
        else if (upper == 'H' || upper == 'V')
        {
            float v = 0;
            ok = readPathNumber (p, v);
            if (ok)
            {
                if (upper == 'H')
                    cx = v + ox;
                else
                    cy = v + oy;
                widen (cx, cy);
            }
        }
        else if (upper == 'A')
        {
            float skip = 0;
            for (int i = 0; i < 5 && ok; ++i)
                ok = readPathNumber (p, skip);
            if (ok && (ok = readPoint (x, y)))
            {
                widen (x, y);
                cx = x;
                cy = y;
            }
        }
        else
            break;
        if (! ok)
            break;
    }
    if (pointsRead == 0 || maxX <= minX || maxY <= minY)
        return {};
    return { minX, minY, maxX - minX, maxY - minY };
}
} // namespace Gui::fingerprint
