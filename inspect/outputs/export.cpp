// The five export formats. Each writer formats a line into a local buffer and writes it whole.
#include "inspect/outputs/export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "inspect/outputs/ellipsoids.h"
#include "inspect/outputs/output_file.h"
#include "inspect/residuals.h"

namespace {

constexpr int pdbMaxPoints = 99999;
constexpr double pdbLowest = -999.9995;   // %8.3f fits in eight columns above this
constexpr double pdbHighest = 9999.9995;  // ... and below this
constexpr double pdbLargestFactor = 999.99;
// The residue number has four columns: each point is residue (its number mod 10000) in chain
// A, B, ... (its number / 10000), so no two points share a residue, even past 9999.
constexpr int pdbResidueWrap = 10000;
// What the seven columns of an ANISOU value hold.
constexpr double pdbLowestU = -999999;
constexpr double pdbHighestU = 9999999;

float residualOf(const BtExportNetwork &network, const Dist &dist) {
    return fittedLength(network.positions[dist.point1], network.positions[dist.point2]) -
           dist.length;
}

// The figures of point i, or null when there are none to write.
const BtPointPrecision *pointFigures(const BtExportNetwork &network, int i) {
    if (!hasPrecisionFigures(network)) return nullptr;
    const BtPointPrecision &point = network.precision->points[i];
    return point.figures ? &point : nullptr;
}

// The figures of distance k, or null when it has no redundancy number.
const BtDistancePrecision *distanceFigures(const BtExportNetwork &network, int k) {
    if (!hasPrecisionFigures(network)) return nullptr;
    const BtDistancePrecision &distance = network.precision->distances[k];
    return distance.state == BtDistanceState::computed ? &distance : nullptr;
}

// A CSV field that may be empty: ",value" or ",".
struct Field {
    bool present;
    double value;
};

std::ostream &operator<<(std::ostream &out, const Field &field) {
    out << ',';
    return field.present ? out << shortest(static_cast<float>(field.value)) : out;
}

void writeCsv(std::ostream &out, const BtExportNetwork &network) {
    out << "record,number,x,y,z,fixed,point1,point2,required,fitted,residual,"
           "sx,sy,sz,cxx,cxy,cxz,cyy,cyz,czz,redundancy,w,mdb\n";
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        const FlagSet &flags = network.known[i];
        out << "point," << i + 1 << ',' << shortest(at.x) << ',' << shortest(at.y) << ','
            << shortest(at.z) << ',' << (flags.x ? "x" : "") << (flags.y ? "y" : "")
            << (flags.z ? "z" : "") << ",,,,,";
        const BtPointPrecision *figures = pointFigures(network, i);
        for (int axis = 0; axis < 3; ++axis)
            out << Field{figures != nullptr, figures ? figures->sigma[axis] : 0.0};
        for (int term = 0; term < 6; ++term)
            out << Field{figures != nullptr, figures ? figures->covariance[term] : 0.0};
        out << ",,,\n";
    }
    for (int k = 0; k < network.dists.count; ++k) {
        const Dist &dist = network.dists[k];
        if (dist.point1 == dist.point2) continue;
        const float fitted =
            fittedLength(network.positions[dist.point1], network.positions[dist.point2]);
        out << "link," << k + 1 << ",,,,," << dist.point1 + 1 << ',' << dist.point2 + 1 << ','
            << shortest(dist.length) << ',' << shortest(fitted) << ','
            << shortest(fitted - dist.length) << ",,,,,,,,,";
        const BtDistancePrecision *figures = distanceFigures(network, k);
        const bool tested = figures != nullptr && figures->tested;
        out << Field{figures != nullptr, figures ? figures->redundancy : 0.0}
            << Field{tested, tested ? figures->w : 0.0}
            << Field{tested, tested ? figures->mdb : 0.0} << '\n';
    }
}

const char *elementOf(const FlagSet &flags) {
    switch (fixedAxisCount(flags)) {
    case 3: return "O";
    case 0: return "C";
    default: return "N";
    }
}

void writeXyz(std::ostream &out, const BtExportNetwork &network) {
    out << network.positions.count << "\n"
        << "trilax-inspect: fitted points; O fully fixed, N partly fixed, C free\n";
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        out << elementOf(network.known[i]) << ' ' << shortest(at.x) << ' ' << shortest(at.y) << ' '
            << shortest(at.z) << '\n';
    }
}

// The distinct links of each point, ascending, without self-links.
std::vector<std::vector<int>> linkLists(const BtExportNetwork &network) {
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(network.dists.count * 2);
    for (int k = 0; k < network.dists.count; ++k) {
        const Dist &dist = network.dists[k];
        if (dist.point1 == dist.point2) continue;
        pairs.emplace_back(dist.point1, dist.point2);
        pairs.emplace_back(dist.point2, dist.point1);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<std::vector<int>> lists(network.positions.count);
    for (const auto &pair : pairs)
        lists[pair.first].push_back(pair.second);
    return lists;
}

bool pdbHolds(const BtExportNetwork &network, std::ostream &messages) {
    if (network.positions.count > pdbMaxPoints) {
        messages << "trilax-inspect: PDB holds at most " << pdbMaxPoints << " points, not "
                 << network.positions.count << "; use --export vtk or ply\n";
        return false;
    }
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        for (float value : {at.x, at.y, at.z}) {
            if (value > pdbLowest && value < pdbHighest) continue;
            messages << "trilax-inspect: PDB holds coordinates from -999.999 to 9999.999 only; "
                        "point "
                     << i + 1 << " lies beyond; use --export vtk or ply\n";
            return false;
        }
    }
    return true;
}

// The ANISOU fields of a covariance (xx, xy, xz, yy, yz, zz): U11 U22 U33 U12 U13 U23 times
// 10^4, rounded. False when one does not fit its seven columns (or is not a number), or when
// all of them round to 0, which would tell a reader nothing.
bool anisouValues(const double covariance[6], long values[6]) {
    static const int order[6] = {0, 3, 5, 1, 2, 4};
    bool anyValue = false;
    for (int k = 0; k < 6; ++k) {
        const double value = std::round(covariance[order[k]] * 1e4);
        if (!(value >= pdbLowestU && value <= pdbHighestU)) return false;
        values[k] = static_cast<long>(value);
        anyValue = anyValue || values[k] != 0;
    }
    return anyValue;
}

bool zeroCovariance(const BtPointPrecision &figures) {
    return std::all_of(figures.covariance, figures.covariance + 6,
                       [](double term) { return term == 0.0; });
}

// How many points with a covariance that is not zero get no ANISOU record.
int anisouLeftOut(const BtExportNetwork &network) {
    int count = 0;
    long values[6];
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPointPrecision *figures = pointFigures(network, i);
        count += figures != nullptr && !zeroCovariance(*figures) &&
                 !anisouValues(figures->covariance, values);
    }
    return count;
}

void writePdb(std::ostream &out, const BtExportNetwork &network) {
    std::vector<double> largest(network.positions.count, 0.0);
    for (int k = 0; k < network.dists.count; ++k) {
        const Dist &dist = network.dists[k];
        if (dist.point1 == dist.point2) continue;
        const float residual = residualOf(network, dist);
        const double size = std::isnan(residual) ? pdbLargestFactor : std::fabs(residual);
        for (int point : {dist.point1, dist.point2})
            largest[point] = std::min(pdbLargestFactor, std::max(largest[point], size));
    }
    char line[128];
    out << "REMARK   1 TRILAX-INSPECT: POINTS AS ATOMS, DISTANCES AS CONECT RECORDS\n"
        << "REMARK   1 ELEMENT O FULLY FIXED, N PARTLY FIXED, C FREE\n"
        << "REMARK   1 B-FACTOR: LARGEST ABSOLUTE RESIDUAL AT THE POINT\n"
        << "REMARK   1 EACH POINT ITS OWN RESIDUE PNT: CHAIN A FROM POINT 1, B FROM 10000,\n"
        << "REMARK   1 AND SO ON; RESIDUE NUMBER THE POINT NUMBER'S LAST FOUR DIGITS\n";
    if (hasPrecisionFigures(network)) {
        out << "REMARK   1 ANISOU: COVARIANCE OF THE FITTED POSITION (1 SIGMA), IN THE FILE'S\n"
            << "REMARK   1 UNIT SQUARED TIMES 10^4; NONE FOR POINTS WITHOUT ONE\n";
        const int leftOut = anisouLeftOut(network);
        if (leftOut > 0) {
            std::snprintf(line, sizeof line,
                          "REMARK   1 NO ANISOU FOR %d POINTS: ROUNDS TO 0 OR EXCEEDS THE "
                          "COLUMNS\n",
                          leftOut);
            out << line;
        }
    }
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        const char *element = elementOf(network.known[i]);
        const char chain = static_cast<char>('A' + (i + 1) / pdbResidueWrap);
        const int residue = (i + 1) % pdbResidueWrap;
        std::snprintf(line, sizeof line,
                      "ATOM  %5d  %-3s PNT %c%4d    %8.3f%8.3f%8.3f  1.00%6.2f          %2s\n",
                      i + 1, element, chain, residue, at.x, at.y, at.z, largest[i], element);
        out << line;
        const BtPointPrecision *figures = pointFigures(network, i);
        long u[6];
        if (figures == nullptr || zeroCovariance(*figures) || !anisouValues(figures->covariance, u))
            continue;
        std::snprintf(line, sizeof line,
                      "ANISOU%5d  %-3s PNT %c%4d  %7ld%7ld%7ld%7ld%7ld%7ld      %2s\n", i + 1,
                      element, chain, residue, u[0], u[1], u[2], u[3], u[4], u[5], element);
        out << line;
    }
    const std::vector<std::vector<int>> lists = linkLists(network);
    for (int i = 0; i < network.positions.count; ++i) {
        const std::vector<int> &links = lists[i];
        for (std::size_t first = 0; first < links.size(); first += 4) {
            int length = std::snprintf(line, sizeof line, "CONECT%5d", i + 1);
            for (std::size_t j = first; j < links.size() && j < first + 4; ++j)
                length += std::snprintf(line + length, sizeof line - length, "%5d", links[j] + 1);
            out << line << "\n";
        }
    }
    out << "END\n";
}

int linkCount(const BtExportNetwork &network) {
    int count = 0;
    for (int k = 0; k < network.dists.count; ++k)
        count += network.dists[k].point1 != network.dists[k].point2;
    return count;
}

// The points that get an ellipsoid mesh in a PLY export: with figures, finite positions and a
// largest semi-axis above 0.
std::vector<int> meshedPoints(const BtExportNetwork &network) {
    std::vector<int> points;
    if (!network.ellipsoids) return points;
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPointPrecision *figures = pointFigures(network, i);
        const BtPoint &at = network.positions[i];
        if (figures != nullptr && figures->semiAxes[0] > 0 && std::isfinite(at.x) &&
            std::isfinite(at.y) && std::isfinite(at.z))
            points.push_back(i);
    }
    return points;
}

void writePlyHeader(std::ostream &out, const BtExportNetwork &network, int meshes) {
    const bool withMeshes = network.ellipsoids && hasPrecisionFigures(network);
    out << "ply\n"
        << "format ascii 1.0\n"
        << "comment trilax-inspect: fitted points and the distances between them\n";
    if (withMeshes)
        out << "comment ellipsoids at " << network.precision->confidence << " confidence, drawn "
            << network.magnification << " times their size\n";
    out << "element vertex " << network.positions.count + meshes * ellipsoidMeshVertices << "\n"
        << "property float x\n"
        << "property float y\n"
        << "property float z\n"
        << "property uchar fixed\n";
    if (withMeshes) out << "property int ellipsoid\n";
    out << "element edge " << linkCount(network) << "\n"
        << "property int vertex1\n"
        << "property int vertex2\n"
        << "property float residual\n";
    if (withMeshes)
        out << "element face " << meshes * ellipsoidMeshTriangles << "\n"
            << "property list uchar int vertex_indices\n";
    out << "end_header\n";
}

void writePly(std::ostream &out, const BtExportNetwork &network) {
    const bool withMeshes = network.ellipsoids && hasPrecisionFigures(network);
    const std::vector<int> meshed = meshedPoints(network);
    writePlyHeader(out, network, static_cast<int>(meshed.size()));
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        out << shortest(at.x) << ' ' << shortest(at.y) << ' ' << shortest(at.z) << ' '
            << fixedAxisCount(network.known[i]) << (withMeshes ? " -1\n" : "\n");
    }
    for (int i : meshed) {
        const BtPoint &at = network.positions[i];
        const BtPointPrecision &figures = network.precision->points[i];
        const double centre[3] = {at.x, at.y, at.z};
        double vertices[ellipsoidMeshVertices][3];
        ellipsoidVertices(centre, figures.semiAxes, figures.axes, network.magnification, vertices);
        for (const auto &vertex : vertices)
            out << shortest(static_cast<float>(vertex[0])) << ' '
                << shortest(static_cast<float>(vertex[1])) << ' '
                << shortest(static_cast<float>(vertex[2])) << ' '
                << fixedAxisCount(network.known[i]) << ' ' << i << '\n';
    }
    for (int k = 0; k < network.dists.count; ++k) {
        const Dist &dist = network.dists[k];
        if (dist.point1 == dist.point2) continue;
        out << dist.point1 << ' ' << dist.point2 << ' ' << shortest(residualOf(network, dist))
            << '\n';
    }
    const BtSphereMesh &sphere = unitSphereMesh();
    for (std::size_t m = 0; m < meshed.size(); ++m) {
        const long first = network.positions.count + static_cast<long>(m) * ellipsoidMeshVertices;
        for (const auto &triangle : sphere.triangles)
            out << "3 " << first + triangle[0] << ' ' << first + triangle[1] << ' '
                << first + triangle[2] << '\n';
    }
}

// The point data of precision figures: the covariance tensor and where it holds.
void writeVtkPointFigures(std::ostream &out, const BtExportNetwork &network) {
    const int points = network.positions.count;
    out << "SCALARS figures int 1\n"
        << "LOOKUP_TABLE default\n";
    for (int i = 0; i < points; ++i)
        out << (pointFigures(network, i) != nullptr ? "1\n" : "0\n");
    out << "TENSORS covariance float\n";
    static const int term[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    for (int i = 0; i < points; ++i) {
        const BtPointPrecision *figures = pointFigures(network, i);
        for (const auto &row : term)
            out << shortest(figures ? static_cast<float>(figures->covariance[row[0]]) : 0.0f) << ' '
                << shortest(figures ? static_cast<float>(figures->covariance[row[1]]) : 0.0f) << ' '
                << shortest(figures ? static_cast<float>(figures->covariance[row[2]]) : 0.0f)
                << '\n';
    }
}

// The cell data of precision figures: w, the redundancy number and where w holds.
void writeVtkLinkFigures(std::ostream &out, const BtExportNetwork &network) {
    const struct {
        const char *name;
        const char *type;
        double (*value)(const BtDistancePrecision *);
    } arrays[] = {
        {"w", "float",
         [](const BtDistancePrecision *d) { return d != nullptr && d->tested ? d->w : 0.0; }},
        {"redundancy", "float",
         [](const BtDistancePrecision *d) { return d != nullptr ? d->redundancy : 0.0; }},
        {"tested", "int",
         [](const BtDistancePrecision *d) { return d != nullptr && d->tested ? 1.0 : 0.0; }},
    };
    for (const auto &array : arrays) {
        out << "SCALARS " << array.name << ' ' << array.type << " 1\n"
            << "LOOKUP_TABLE default\n";
        for (int k = 0; k < network.dists.count; ++k) {
            const Dist &dist = network.dists[k];
            if (dist.point1 == dist.point2) continue;
            out << shortest(static_cast<float>(array.value(distanceFigures(network, k)))) << '\n';
        }
    }
}

void writeVtk(std::ostream &out, const BtExportNetwork &network) {
    const int points = network.positions.count;
    const int links = linkCount(network);
    out << "# vtk DataFile Version 3.0\n"
        << "trilax-inspect: fitted points and the distances between them\n"
        << "ASCII\n"
        << "DATASET POLYDATA\n"
        << "POINTS " << points << " float\n";
    for (int i = 0; i < points; ++i) {
        const BtPoint &at = network.positions[i];
        out << shortest(at.x) << ' ' << shortest(at.y) << ' ' << shortest(at.z) << '\n';
    }
    // Readers refuse empty cell sections, so a network without links has none.
    if (links > 0) {
        out << "LINES " << links << " " << 3 * links << "\n";
        for (int k = 0; k < network.dists.count; ++k) {
            const Dist &dist = network.dists[k];
            if (dist.point1 != dist.point2)
                out << "2 " << dist.point1 << " " << dist.point2 << "\n";
        }
        out << "CELL_DATA " << links << "\n"
            << "SCALARS residual float 1\n"
            << "LOOKUP_TABLE default\n";
        for (int k = 0; k < network.dists.count; ++k) {
            const Dist &dist = network.dists[k];
            if (dist.point1 == dist.point2) continue;
            out << shortest(residualOf(network, dist)) << '\n';
        }
        if (hasPrecisionFigures(network)) writeVtkLinkFigures(out, network);
    }
    if (points > 0) {
        out << "POINT_DATA " << points << "\n"
            << "SCALARS fixed int 1\n"
            << "LOOKUP_TABLE default\n";
        for (int i = 0; i < points; ++i)
            out << fixedAxisCount(network.known[i]) << "\n";
        if (hasPrecisionFigures(network)) writeVtkPointFigures(out, network);
    }
}

}  // namespace

Shortest shortest(float value) {
    Shortest out;
    *std::to_chars(out.text, out.text + sizeof out.text - 1, value).ptr = '\0';
    return out;
}

std::ostream &operator<<(std::ostream &out, const Shortest &value) {
    return out << value.text;
}

bool hasPrecisionFigures(const BtExportNetwork &network) {
    const BtPrecision *precision = network.precision;
    return precision != nullptr && precision->status == BtPrecisionStatus::computed &&
           precision->scaleKnown &&
           precision->points.size() == static_cast<std::size_t>(network.positions.count) &&
           precision->distances.size() == static_cast<std::size_t>(network.dists.count);
}

bool formatHolds(ExportFormat format, const BtExportNetwork &network, std::ostream &messages) {
    return format != ExportFormat::pdb || pdbHolds(network, messages);
}

bool writeNetwork(std::ostream &out, ExportFormat format, const BtExportNetwork &network,
                  std::ostream &messages) {
    if (!formatHolds(format, network, messages)) return false;
    switch (format) {
    case ExportFormat::csv: writeCsv(out, network); return true;
    case ExportFormat::xyz: writeXyz(out, network); return true;
    case ExportFormat::pdb: writePdb(out, network); return true;
    case ExportFormat::ply: writePly(out, network); return true;
    case ExportFormat::vtk: writeVtk(out, network); return true;
    case ExportFormat::none: break;
    }
    return false;
}

bool exportNetwork(const char *path, ExportFormat format, const BtExportNetwork &network,
                   std::ostream &messages) {
    // Refused before the file is opened, so that an existing file is not cut to empty.
    if (!formatHolds(format, network, messages)) return false;
    bool written = false;
    const auto write = [&](std::ostream &out) {
        written = writeNetwork(out, format, network, messages);
    };
    return writeOutputFile(path, messages, write) && written;
}
