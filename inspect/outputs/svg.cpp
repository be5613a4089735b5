// The SVG picture. Everything is placed on a fixed canvas: a title band, three square panels
// on one scale, and a legend band below them.
#include "inspect/outputs/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

#include "inspect/outputs/ellipsoids.h"
#include "inspect/outputs/output_file.h"
#include "inspect/residuals.h"

namespace {

constexpr double panelSize = 400;
constexpr double panelPadding = 24;
constexpr double margin = 20;
constexpr double gap = 20;
constexpr double titleBand = 70;
constexpr double legendBand = 120;
constexpr double canvasWidth = 2 * margin + 3 * panelSize + 2 * gap;
constexpr double canvasHeight = titleBand + panelSize + legendBand;

struct Colour {
    int red, green, blue;
};
// The colours, as the HTML page draws them (`colours` in inspect/page/drawing.js): change the
// two together. Those of the residual scale, then those of the precision figures.
constexpr Colour neutral{190, 190, 190};
constexpr Colour tooShort{33, 102, 172};
constexpr Colour tooLong{178, 24, 43};
constexpr Colour wHigh{230, 97, 1};
constexpr Colour blunder{215, 25, 28};
constexpr Colour weak{178, 150, 215};
constexpr Colour uncontrolled{118, 42, 170};
constexpr Colour noFigure{220, 220, 220};
constexpr Colour misplacedMark{118, 42, 170};
constexpr Colour ellipseColour{58, 127, 193};
constexpr double flaggedWidth = 2.4;  // the stroke of a flagged link

// Text for an XML attribute or element: markup characters escaped, bytes outside printable
// ASCII replaced, so any file name gives well-formed output.
std::string escaped(const std::string &text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += (ch >= 32 && ch < 127) ? ch : '?';
        }
    }
    return out;
}

std::string colourText(Colour colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

// The colour `share` (0 to 1) of the way from `from` to `to`.
std::string mixed(Colour from, Colour to, double share) {
    auto mix = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
    return colourText(
        Colour{mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)});
}

// The colour of a residual on the diverging scale from -range to +range.
std::string residualColour(float residual, double range) {
    if (!std::isfinite(residual)) return "#000000";
    double t = range > 0 ? residual / range : 0.0;
    t = std::max(-1.0, std::min(1.0, t));
    return mixed(neutral, t < 0 ? tooShort : tooLong, std::fabs(t));
}

// The figures the picture draws from: the precision record when it was computed with a known
// scale and fits the network, else null.
const BtPrecision *usableFigures(const BtDrawing &drawing) {
    const BtPrecision *precision = drawing.precision;
    if (precision == nullptr || precision->status != BtPrecisionStatus::computed ||
        !precision->scaleKnown)
        return nullptr;
    if (precision->points.size() != static_cast<std::size_t>(drawing.positions.count) ||
        precision->distances.size() != static_cast<std::size_t>(drawing.dists.count))
        return nullptr;
    return precision;
}

// |w| of distance k, 0 where it was not tested.
double wMagnitude(const BtPrecision &precision, int k) {
    const BtDistancePrecision &distance = precision.distances[k];
    return distance.tested && std::isfinite(distance.w) ? std::fabs(distance.w) : 0.0;
}

// A link's colour by its w-test: its flag's colour, or grey to orange up to the critical value.
std::string wColour(const BtPrecision &precision, int k) {
    const BtDistancePrecision &distance = precision.distances[k];
    switch (distance.flag) {
    case BtDistanceFlag::blunder: return colourText(blunder);
    case BtDistanceFlag::uncontrolled: return colourText(uncontrolled);
    case BtDistanceFlag::weak: return colourText(weak);
    case BtDistanceFlag::none:
    case BtDistanceFlag::misplaced: break;
    }
    if (!distance.tested) return colourText(noFigure);
    const double critical = precision.wCritical > 0 ? precision.wCritical : 1.0;
    return mixed(neutral, wHigh, std::min(1.0, wMagnitude(precision, k) / critical));
}

// Whether a link is drawn thick: a suspected blunder, weakly controlled or uncontrolled, as
// the page draws them too.
bool flagged(const BtPrecision &precision, int k) {
    const BtDistanceFlag flag = precision.distances[k].flag;
    return flag == BtDistanceFlag::blunder || flag == BtDistanceFlag::weak ||
           flag == BtDistanceFlag::uncontrolled;
}

bool finitePoint(const BtPoint &at) {
    return std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z);
}

struct Projection {
    double low[3], high[3];
    double scale;
    double panelLeft(int view) const { return margin + view * (panelSize + gap); }
    double across(int view, int axis, const BtPoint &at) const {
        const double center = (low[axis] + high[axis]) / 2;
        return panelLeft(view) + panelSize / 2 + (coordinateOf(at, axis) - center) * scale;
    }
    double down(int axis, const BtPoint &at) const {
        const double center = (low[axis] + high[axis]) / 2;
        return titleBand + panelSize / 2 - (coordinateOf(at, axis) - center) * scale;
    }
};

constexpr int viewAxes[3][2] = {{0, 1}, {0, 2}, {1, 2}};
const char *const viewNames[3] = {"x-y", "x-z", "y-z"};
const char *const axisNames[3] = {"x", "y", "z"};

// The largest extent over the three axes fills a panel; no finite point or no extent gives
// scale 1 about the origin.
Projection fitViews(const BtDArray<BtPoint> &positions) {
    Projection view{{0, 0, 0}, {0, 0, 0}, 1.0};
    bool anyPoint = false;
    for (int i = 0; i < positions.count; ++i) {
        if (!finitePoint(positions[i])) continue;
        for (int axis = 0; axis < 3; ++axis) {
            const double value = coordinateOf(positions[i], axis);
            view.low[axis] = anyPoint ? std::min(view.low[axis], value) : value;
            view.high[axis] = anyPoint ? std::max(view.high[axis], value) : value;
        }
        anyPoint = true;
    }
    double extent = 0;
    for (int axis = 0; axis < 3; ++axis)
        extent = std::max(extent, view.high[axis] - view.low[axis]);
    if (extent > 0 && std::isfinite(extent)) view.scale = (panelSize - 2 * panelPadding) / extent;
    return view;
}

// What the picture shows, chosen from the network and its residuals.
struct Content {
    const BtPrecision *figures = nullptr;  // usableFigures: links by |w|, ellipses
    std::vector<BtResidual> links;         // drawn, the worst last so it lies on top
    std::vector<BtResidual> labelled;      // the worst links that can carry a label, worst first
    int linkTotal = 0;                     // distances between two different points
    double range = 0;                      // of the colour scale: the largest finite |residual|
    double rms = 0;                        // over every distance, self-distances included
    std::vector<int> points;               // drawn
    bool thinnedPoints = false;
};

// The rows of the residual table in the order the links are ranked: the table's own, or with
// figures the report's order by |w| followed by the untested distances in the table's order.
std::vector<const BtResidual *> rankedRows(const BtResidualTable &table,
                                           const BtPrecision *figures) {
    std::vector<const BtResidual *> ranked;
    ranked.reserve(table.rows.size());
    if (figures == nullptr) {
        for (const BtResidual &row : table.rows)
            ranked.push_back(&row);
        return ranked;
    }
    std::vector<const BtResidual *> rowOf(figures->distances.size(), nullptr);
    for (const BtResidual &row : table.rows)
        rowOf[row.distance] = &row;
    for (int k : figures->byW)
        ranked.push_back(rowOf[k]);
    for (const BtResidual &row : table.rows)
        if (!figures->distances[row.distance].tested) ranked.push_back(&row);
    return ranked;
}

// The worst links (all of them up to svgLinkLimit) in rankedRows' order, and the first
// svgLabelCount of them with a finite residual (and a w, with figures) and finite ends.
void chooseLinks(const BtDrawing &drawing, Content &content) {
    content.rms = drawing.residuals.rms;
    const BtPrecision *figures = content.figures;
    for (const BtResidual *row : rankedRows(drawing.residuals, figures)) {
        const Dist &dist = drawing.dists[row->distance];
        if (dist.point1 == dist.point2) continue;
        ++content.linkTotal;
        if (std::isfinite(row->residual))
            content.range = std::max(content.range, std::fabs(double(row->residual)));
        if (static_cast<int>(content.links.size()) < svgLinkLimit) content.links.push_back(*row);
    }
    for (const BtResidual &row : content.links) {
        if (static_cast<int>(content.labelled.size()) == svgLabelCount) break;
        const Dist &dist = drawing.dists[row.distance];
        const bool hasW = figures == nullptr || figures->distances[row.distance].tested;
        if (std::isfinite(row.residual) && hasW && finitePoint(drawing.positions[dist.point1]) &&
            finitePoint(drawing.positions[dist.point2]))
            content.labelled.push_back(row);
    }
    std::reverse(content.links.begin(), content.links.end());
}

// All points, or every stride-th and the fixed ones while they are few.
void choosePoints(const BtDrawing &drawing, Content &content) {
    const BtDArray<BtPoint> &positions = drawing.positions;
    int fixedTotal = 0;
    for (int i = 0; i < positions.count; ++i)
        fixedTotal += fixedAxisCount(drawing.known[i]) > 0;
    const int stride =
        positions.count > svgPointLimit ? (positions.count + svgPointLimit - 1) / svgPointLimit : 1;
    const bool allFixed = fixedTotal <= svgPointLimit / 4;
    for (int i = 0; i < positions.count; ++i) {
        const bool fixed = fixedAxisCount(drawing.known[i]) > 0;
        if (finitePoint(positions[i]) && (i % stride == 0 || (fixed && allFixed)))
            content.points.push_back(i);
    }
    content.thinnedPoints = stride > 1;
}

// A number for the picture: %+.4g or %.4g, with a real minus sign (U+2212), which no line or
// font can mistake for a hyphen.
std::string pictureNumber(double value, bool withSign) {
    char text[32];
    std::snprintf(text, sizeof text, withSign ? "%+.4g" : "%.4g", value);
    std::string out;
    for (const char *at = text; *at != '\0'; ++at)
        out += *at == '-' ? "\u2212" : std::string(1, *at);
    return out;
}

// A rectangle on the canvas: left, top, right, bottom.
struct Box {
    double left, top, right, bottom;
    bool overlaps(const Box &other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
    bool inside(const Box &other) const {
        return left >= other.left && right <= other.right && top >= other.top &&
               bottom <= other.bottom;
    }
};

constexpr double labelSize = 10;  // font size of the labels
constexpr double labelPadding = 1.5;
constexpr double labelRowHeight = 14;  // a label box is 13.5 high
constexpr int labelRows = 3;           // how far off its line a label may go, in rows

// The width `text` takes at `size`, from sans-serif advance widths rounded up (digits 0.64 em
// in the widest common faces), so a box drawn to it covers the text in any of them.
double textWidth(const std::string &text, double size) {
    double width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (text.compare(i, 3, "\u2212") == 0) {
            width += 0.84;
            i += 2;
        } else if (ch == '+') {
            width += 0.84;
        } else if (ch == ':' || ch == '.' || ch == ' ') {
            width += 0.34;
        } else if (ch == '-') {
            width += 0.38;
        } else if (ch == 'w') {  // the w of a standardised residual
            width += 0.82;
        } else {
            width += 0.64;
        }
    }
    return width * size;
}

// The box a label takes with its text's baseline starting at (x, y), padding included.
Box labelBox(double x, double y, double width) {
    return Box{x - labelPadding, y - 0.8 * labelSize - labelPadding, x + width + labelPadding,
               y + 0.25 * labelSize + labelPadding};
}

// Where a label goes: its text's start, and the point of its line it belongs to.
struct Place {
    double x, y;
    double atX, atY;
};

// A label placed in one view: its text on a light box.
struct PlacedLabel {
    Box box;
    Place place;
    std::string text;
};

// Where the labels of one view go, and how many found no place.
struct LabelLayout {
    std::vector<PlacedLabel> placed;
    int unplaced = 0;
};

// The panel's own text, which labels must leave free: its title at the top left.
std::vector<Box> reservedBoxes(double left) {
    return {Box{left, titleBand, left + 160, titleBand + 22}};
}

// The first place for a label of `width` beside its line from (x1, y1) to (x2, y2): beside a
// point at the middle of the line, then nearer either end, right or left of the point, above
// or below it; then the same one row further off, and so on for labelRows rows. It must lie
// inside `panel` and clear of every box in `avoid`. False when there is none.
bool findPlace(double x1, double y1, double x2, double y2, double width, const Box &panel,
               const std::vector<const std::vector<Box> *> &avoid, Place &place) {
    for (int row = 0; row < labelRows; ++row) {
        for (double t : {0.5, 0.3, 0.7, 0.15, 0.85}) {
            const double mx = x1 + t * (x2 - x1), my = y1 + t * (y2 - y1);
            const double off = 3 + row * labelRowHeight;
            const double xs[2] = {mx + 3, mx - 3 - width};                // right of it, left
            const double ys[2] = {my - off, my + off + 0.8 * labelSize};  // above it, below
            for (int corner = 0; corner < 4; ++corner) {
                const Box box = labelBox(xs[corner % 2], ys[corner / 2], width);
                if (!box.inside(panel)) continue;
                const bool clear =
                    std::none_of(avoid.begin(), avoid.end(), [&box](const auto *boxes) {
                        return std::any_of(boxes->begin(), boxes->end(), [&box](const Box &other) {
                            return box.overlaps(other);
                        });
                    });
                if (!clear) continue;
                place = Place{xs[corner % 2], ys[corner / 2], mx, my};
                return true;
            }
        }
    }
    return false;
}

// Each label, worst link first, takes the first free place beside its line that covers no
// other label, no panel text and, where it can, no point; a label with no place is left out.
LabelLayout placeLabels(const BtDrawing &drawing, const Projection &view, const Content &content,
                        int v) {
    const int a = viewAxes[v][0], b = viewAxes[v][1];
    const double left = view.panelLeft(v);
    const Box panel{left + 2, titleBand + 2, left + panelSize - 2, titleBand + panelSize - 2};
    std::vector<Box> taken = reservedBoxes(left);
    std::vector<Box> marks;
    for (int i : content.points) {
        const double x = view.across(v, a, drawing.positions[i]);
        const double y = view.down(b, drawing.positions[i]);
        marks.push_back(Box{x - 4, y - 4, x + 4, y + 4});
    }
    LabelLayout layout;
    for (const BtResidual &link : content.labelled) {
        const Dist &dist = drawing.dists[link.distance];
        const BtPoint &p = drawing.positions[dist.point1];
        const BtPoint &q = drawing.positions[dist.point2];
        const std::string text =
            std::to_string(dist.point1 + 1) + "-" + std::to_string(dist.point2 + 1) + ": " +
            (content.figures != nullptr
                 ? "w " + pictureNumber(content.figures->distances[link.distance].w, true)
                 : pictureNumber(link.residual, true));
        const double width = textWidth(text, labelSize);
        const double x1 = view.across(v, a, p), y1 = view.down(b, p);
        const double x2 = view.across(v, a, q), y2 = view.down(b, q);
        Place place{0, 0, 0, 0};
        if (findPlace(x1, y1, x2, y2, width, panel, {&taken, &marks}, place) ||
            findPlace(x1, y1, x2, y2, width, panel, {&taken}, place)) {
            taken.push_back(labelBox(place.x, place.y, width));
            layout.placed.push_back(PlacedLabel{taken.back(), place, text});
        } else {
            ++layout.unplaced;
        }
    }
    return layout;
}

void writeHead(std::ostream &out, const BtDrawing &drawing, const Content &content) {
    char line[400];
    std::snprintf(line, sizeof line,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%.0f\" "
                  "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\">\n",
                  canvasWidth, canvasHeight, canvasWidth, canvasHeight);
    out << line;
    out << "<defs>\n<linearGradient id=\"residualScale\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">\n"
        << "<stop offset=\"0\" stop-color=\"" << colourText(tooShort) << "\"/>\n"
        << "<stop offset=\"0.5\" stop-color=\"" << colourText(neutral) << "\"/>\n"
        << "<stop offset=\"1\" stop-color=\"" << colourText(tooLong) << "\"/>\n"
        << "</linearGradient>\n";
    if (content.figures != nullptr)
        out << "<linearGradient id=\"wScale\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">\n"
            << "<stop offset=\"0\" stop-color=\"" << colourText(neutral) << "\"/>\n"
            << "<stop offset=\"1\" stop-color=\"" << colourText(wHigh) << "\"/>\n"
            << "</linearGradient>\n";
    out << "</defs>\n";
    out << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    std::snprintf(line, sizeof line,
                  "<text x=\"%.0f\" y=\"28\" font-size=\"18\">trilax-inspect: ", margin);
    out << line << escaped(drawing.title) << "</text>\n";
    std::snprintf(line, sizeof line,
                  "; %d points, %d links; root mean square residual %.6g</text>\n",
                  drawing.positions.count, content.linkTotal, content.rms);
    out << "<text x=\"" << margin << "\" y=\"50\" font-size=\"12\">" << escaped(drawing.source)
        << line;
}

// The scale from a covariance's square-rooted eigenvalues to the ellipses' semi-axes on the
// canvas: the confidence region in two dimensions, the magnification and the view's scale.
double ellipseScale(const BtDrawing &drawing, const BtPrecision &figures, const Projection &view) {
    return confidenceScale(2, figures.confidence, figures.sigma.given, figures.degreesOfFreedom) *
           drawing.magnification * view.scale;
}

// Each drawn point's confidence ellipse in view v; none below a fifth of a pixel.
void writeEllipses(std::ostream &out, const BtDrawing &drawing, const Projection &view,
                   const Content &content, int v) {
    if (content.figures == nullptr) return;
    const double scale = ellipseScale(drawing, *content.figures, view);
    if (!std::isfinite(scale)) return;
    const int a = viewAxes[v][0], b = viewAxes[v][1];
    char line[300];
    out << "<g class=\"ellipses\" fill=\"none\" stroke=\"" << colourText(ellipseColour)
        << "\" stroke-width=\"0.8\">\n";
    for (int i : content.points) {
        const BtPointPrecision &point = content.figures->points[i];
        if (!point.figures) continue;
        const BtEllipse ellipse = viewEllipse(point.covariance, a, b, scale);
        if (!(ellipse.major >= 0.2) || !std::isfinite(ellipse.major)) continue;
        const double x = view.across(v, a, drawing.positions[i]);
        const double y = view.down(b, drawing.positions[i]);
        // The canvas's y runs down, so an angle towards the view's second axis turns back.
        std::snprintf(line, sizeof line,
                      "<ellipse cx=\"%.1f\" cy=\"%.1f\" rx=\"%.2f\" ry=\"%.2f\" "
                      "transform=\"rotate(%.1f %.1f %.1f)\"/>\n",
                      x, y, ellipse.major, ellipse.minor, -ellipse.angle * 180 / M_PI, x, y);
        out << line;
    }
    out << "</g>\n";
}

// A ring round each misplaced point and a dashed line to where its own distances place it.
void writeMisplaced(std::ostream &out, const BtDrawing &drawing, const Projection &view, int v) {
    if (drawing.misplaced == nullptr || drawing.misplaced->empty()) return;
    const int a = viewAxes[v][0], b = viewAxes[v][1];
    char line[300];
    out << "<g class=\"misplaced\" fill=\"none\" stroke=\"" << colourText(misplacedMark)
        << "\" stroke-width=\"1.5\">\n";
    for (const BtMisplacedPoint &point : *drawing.misplaced) {
        const BtPoint &at = drawing.positions[point.point];
        const BtPoint to{static_cast<float>(point.suggested[0]),
                         static_cast<float>(point.suggested[1]),
                         static_cast<float>(point.suggested[2])};
        if (!finitePoint(at)) continue;
        const double x = view.across(v, a, at), y = view.down(b, at);
        std::snprintf(line, sizeof line, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"7\"/>\n", x, y);
        out << line;
        if (!finitePoint(to)) continue;
        const double toX = view.across(v, a, to), toY = view.down(b, to);
        std::snprintf(line, sizeof line,
                      "<path d=\"M %.1f %.1f L %.1f %.1f\" stroke-dasharray=\"3 2\"/>\n"
                      "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\"/>\n",
                      x, y, toX, toY, toX, toY);
        out << line;
    }
    out << "</g>\n";
}

// One view: its frame and title, the links, the points and the labels.
void writePanel(std::ostream &out, const BtDrawing &drawing, const Projection &view,
                const Content &content, const LabelLayout &labels, int v) {
    const BtDArray<BtPoint> &positions = drawing.positions;
    const BtDArray<Dist> &dists = drawing.dists;
    const int a = viewAxes[v][0], b = viewAxes[v][1];
    const double left = view.panelLeft(v);
    char line[400];
    std::snprintf(line, sizeof line,
                  "<g class=\"view\">\n<rect x=\"%.1f\" y=\"%.1f\" width=\"%.0f\" height=\"%.0f\" "
                  "fill=\"none\" stroke=\"#999999\"/>\n"
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\">%s (%s right, %s up)</text>\n",
                  left, titleBand, panelSize, panelSize, left + 6, titleBand + 16, viewNames[v],
                  axisNames[a], axisNames[b]);
    out << line;
    out << "<g stroke-width=\"1.2\">\n";
    const BtPrecision *figures = content.figures;
    for (const BtResidual &link : content.links) {
        const BtPoint &p = positions[dists[link.distance].point1];
        const BtPoint &q = positions[dists[link.distance].point2];
        if (!finitePoint(p) || !finitePoint(q)) continue;
        const std::string colour = figures != nullptr
                                       ? wColour(*figures, link.distance)
                                       : residualColour(link.residual, content.range);
        const bool thick = figures != nullptr && flagged(*figures, link.distance);
        std::snprintf(line, sizeof line,
                      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\"%s/>\n",
                      view.across(v, a, p), view.down(b, p), view.across(v, a, q), view.down(b, q),
                      colour.c_str(), thick ? " stroke-width=\"2.4\"" : "");
        out << line;
    }
    out << "</g>\n";
    writeEllipses(out, drawing, view, content, v);
    writeMisplaced(out, drawing, view, v);
    for (int i : content.points) {
        const BtPoint &at = positions[i];
        const int fixed = fixedAxisCount(drawing.known[i]);
        const double x = view.across(v, a, at), y = view.down(b, at);
        if (fixed == 0)
            std::snprintf(line, sizeof line,
                          "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.2\" fill=\"#333333\"/>\n", x, y);
        else
            std::snprintf(line, sizeof line,
                          "<rect x=\"%.1f\" y=\"%.1f\" width=\"7\" height=\"7\" fill=\"%s\" "
                          "stroke=\"#000000\"/>\n",
                          x - 3.5, y - 3.5, fixed == 3 ? "#000000" : "#ffffff");
        out << line;
    }
    out << "<g class=\"labels\" font-size=\"" << labelSize << "\">\n";
    for (const PlacedLabel &label : labels.placed) {
        // A label a row or more off its line gets a thin leader back to it.
        const double nearX = std::max(label.box.left, std::min(label.place.atX, label.box.right));
        const double nearY = std::max(label.box.top, std::min(label.place.atY, label.box.bottom));
        if (std::hypot(nearX - label.place.atX, nearY - label.place.atY) > labelRowHeight / 2) {
            std::snprintf(line, sizeof line,
                          "<path d=\"M %.1f %.1f L %.1f %.1f\" stroke=\"#666666\" "
                          "stroke-width=\"0.6\"/>\n",
                          label.place.atX, label.place.atY, nearX, nearY);
            out << line;
        }
        std::snprintf(line, sizeof line,
                      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
                      "fill=\"#ffffff\" fill-opacity=\"0.85\"/>\n"
                      "<text x=\"%.1f\" y=\"%.1f\">",
                      label.box.left, label.box.top, label.box.right - label.box.left,
                      label.box.bottom - label.box.top, label.place.x, label.place.y);
        out << line << label.text << "</text>\n";
    }
    out << "</g>\n";
    out << "</g>\n";
}

// The residual colour scale, for links coloured by residual.
void writeResidualScale(std::ostream &out, const Content &content, double legendTop) {
    char line[400];
    std::snprintf(
        line, sizeof line,
        "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\">residual: fitted minus required "
        "length</text>\n"
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"240\" height=\"14\" fill=\"url(#residualScale)\" "
        "stroke=\"#999999\"/>\n",
        margin, legendTop, margin, legendTop + 8);
    out << line;
    std::snprintf(line, sizeof line, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">", margin,
                  legendTop + 36);
    out << line << pictureNumber(content.range > 0 ? -content.range : 0.0, false)
        << " (too short)</text>\n";
    std::snprintf(line, sizeof line,
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" text-anchor=\"middle\">0</text>\n"
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" text-anchor=\"end\">",
                  margin + 120, legendTop + 36, margin + 240, legendTop + 36);
    out << line << pictureNumber(content.range, true) << " (too long)</text>\n";
}

// The |w| colour scale and the flags, for links coloured by the w-test.
void writeWScale(std::ostream &out, const BtPrecision &figures, double legendTop) {
    char line[600];
    std::snprintf(line, sizeof line,
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\">|w|: standardised "
                  "residual</text>\n"
                  "<rect x=\"%.1f\" y=\"%.1f\" width=\"240\" height=\"14\" fill=\"url(#wScale)\" "
                  "stroke=\"#999999\"/>\n"
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">0</text>\n"
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" text-anchor=\"end\">",
                  margin, legendTop, margin, legendTop + 8, margin, legendTop + 36, margin + 240,
                  legendTop + 36);
    out << line << pictureNumber(figures.wCritical, false) << " (critical)</text>\n";
    const double left = margin + 700;
    const struct {
        Colour colour;
        std::string text;
    } flags[] = {
        {blunder, "suspected blunder (|w| > " + pictureNumber(figures.wCritical, false) + ")"},
        {weak, "weakly controlled (r < " + pictureNumber(weakBelow, false) + ")"},
        {uncontrolled, "uncontrolled (r < " + pictureNumber(uncontrolledBelow, false) + ")"},
    };
    for (int row = 0; row < 3; ++row) {
        const double y = legendTop + 18 * row;
        std::snprintf(line, sizeof line,
                      "<path d=\"M %.1f %.1f h 20\" stroke=\"%s\" stroke-width=\"%.1f\"/>\n"
                      "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">",
                      left, y - 4, colourText(flags[row].colour).c_str(), flaggedWidth, left + 26,
                      y);
        out << line << escaped(flags[row].text) << "</text>\n";
    }
}

// What the ellipses and the misplaced marks mean.
void writeEllipseLegend(std::ostream &out, const BtDrawing &drawing, const Content &content,
                        double legendTop) {
    char line[400];
    const double left = margin + 930;
    if (content.figures != nullptr) {
        std::snprintf(line, sizeof line,
                      "<ellipse cx=\"%.1f\" cy=\"%.1f\" rx=\"9\" ry=\"5\" fill=\"none\" "
                      "stroke=\"%s\" stroke-width=\"0.8\" transform=\"rotate(-30 %.1f %.1f)\"/>\n"
                      "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">",
                      left + 10, legendTop - 4, colourText(ellipseColour).c_str(), left + 10,
                      legendTop - 4, left + 26, legendTop);
        out << line << pictureNumber(100 * content.figures->confidence, false)
            << "% confidence ellipse";
        if (drawing.magnification != 1)
            out << ", drawn " << pictureNumber(drawing.magnification, false) << " times its size";
        out << "</text>\n";
    }
    if (drawing.misplaced == nullptr || drawing.misplaced->empty()) return;
    std::snprintf(line, sizeof line,
                  "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"none\" stroke=\"%s\" "
                  "stroke-width=\"1.5\"/>\n"
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">misplaced point; dashed: to "
                  "where its</text>\n"
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">own distances place it</text>\n",
                  left + 10, legendTop + 14, colourText(misplacedMark).c_str(), left + 26,
                  legendTop + 18, left + 26, legendTop + 32);
    out << line;
}

// The colour scale, the marks, the length scale and what the precision figures add.
void writeLegend(std::ostream &out, const BtDrawing &drawing, const Projection &view,
                 const Content &content) {
    char line[400];
    const double legendTop = titleBand + panelSize + 24;
    if (content.figures != nullptr)
        writeWScale(out, *content.figures, legendTop);
    else
        writeResidualScale(out, content, legendTop);
    writeEllipseLegend(out, drawing, content, legendTop);

    const double marksLeft = margin + 330;
    std::snprintf(line, sizeof line,
                  "<rect x=\"%.1f\" y=\"%.1f\" width=\"7\" height=\"7\" fill=\"#000000\" "
                  "stroke=\"#000000\"/>\n"
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">fully fixed point</text>\n"
                  "<rect x=\"%.1f\" y=\"%.1f\" width=\"7\" height=\"7\" fill=\"#ffffff\" "
                  "stroke=\"#000000\"/>\n"
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">partly fixed point</text>\n",
                  marksLeft, legendTop - 8, marksLeft + 14, legendTop, marksLeft, legendTop + 10,
                  marksLeft + 14, legendTop + 18);
    out << line;
    std::snprintf(line, sizeof line,
                  "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.2\" fill=\"#333333\"/>\n"
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">free point</text>\n",
                  marksLeft + 3.5, legendTop + 31.5, marksLeft + 14, legendTop + 36);
    out << line;

    const double barLength = roundNumberAtMost(0.25 * (panelSize - 2 * panelPadding) / view.scale);
    const double scaleLeft = margin + 560;
    if (barLength > 0) {
        const double pixels = barLength * view.scale;
        std::snprintf(line, sizeof line,
                      "<path d=\"M %.1f %.1f v 8 h %.1f v -8\" fill=\"none\" stroke=\"#000000\" "
                      "stroke-width=\"1.5\"/>\n"
                      "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">length %g</text>\n",
                      scaleLeft, legendTop + 4, pixels, scaleLeft, legendTop + 30, barLength);
        out << line;
    }
}

// How many labels found no free place, by view, when any did not.
void writeLabelNote(std::ostream &out, const LabelLayout (&labels)[3]) {
    std::string counts;
    for (int v = 0; v < 3; ++v) {
        if (labels[v].unplaced == 0) continue;
        if (!counts.empty()) counts += ", ";
        counts += std::to_string(labels[v].unplaced) + " in " + viewNames[v];
    }
    if (counts.empty()) return;
    char line[200];
    std::snprintf(line, sizeof line,
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\">Labels not placed, for want "
                  "of free room: ",
                  margin, canvasHeight - 34);
    out << line << counts << ".</text>\n";
}

void writeThinningNote(std::ostream &out, const BtDrawing &drawing, const Content &content) {
    if (content.linkTotal > svgLinkLimit || content.thinnedPoints) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"#aa0000\">Thinned: "
                      "%d of %d links drawn (the largest %s), %d of %d points.</text>\n",
                      margin, canvasHeight - 16, static_cast<int>(content.links.size()),
                      content.linkTotal, content.figures != nullptr ? "|w|" : "residuals",
                      static_cast<int>(content.points.size()), drawing.positions.count);
        out << line;
    }
}

}  // namespace

void drawSvg(std::ostream &out, const BtDrawing &drawing) {
    const Projection view = fitViews(drawing.positions);
    Content content;
    content.figures = usableFigures(drawing);
    chooseLinks(drawing, content);
    choosePoints(drawing, content);
    LabelLayout labels[3];
    for (int v = 0; v < 3; ++v)
        labels[v] = placeLabels(drawing, view, content, v);
    writeHead(out, drawing, content);
    for (int v = 0; v < 3; ++v)
        writePanel(out, drawing, view, content, labels[v], v);
    writeLegend(out, drawing, view, content);
    writeLabelNote(out, labels);
    writeThinningNote(out, drawing, content);
    out << "</svg>\n";
}

bool writeSvg(const char *path, const BtDrawing &drawing, std::ostream &messages) {
    return writeOutputFile(path, messages,
                           [&drawing](std::ostream &out) { drawSvg(out, drawing); });
}
