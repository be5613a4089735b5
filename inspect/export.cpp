// The five export formats. Each writer formats a line into a local buffer and writes it whole.
#include "inspect/export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "inspect/residuals.h"

namespace {

constexpr int pdbMaxPoints = 99999;
constexpr double pdbLowest = -999.9995;   // %8.3f fits in eight columns above this
constexpr double pdbHighest = 9999.9995;  // ... and below this
constexpr double pdbLargestFactor = 999.99;

float residualOf(const BtExportNetwork &network, const Dist &dist) {
    return fittedLength(network.positions[dist.point1], network.positions[dist.point2]) -
           dist.length;
}

void writeCsv(std::ostream &out, const BtExportNetwork &network) {
    char line[256];
    out << "record,number,x,y,z,fixed,point1,point2,required,fitted,residual\n";
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        const FlagSet &flags = network.known[i];
        std::snprintf(line, sizeof line, "point,%d,%.9g,%.9g,%.9g,%s%s%s,,,,,\n", i + 1, at.x, at.y,
                      at.z, flags.x ? "x" : "", flags.y ? "y" : "", flags.z ? "z" : "");
        out << line;
    }
    for (int k = 0; k < network.dists.count; ++k) {
        const Dist &dist = network.dists[k];
        if (dist.point1 == dist.point2) continue;
        const float fitted =
            fittedLength(network.positions[dist.point1], network.positions[dist.point2]);
        std::snprintf(line, sizeof line, "link,%d,,,,,%d,%d,%.9g,%.9g,%.9g\n", k + 1,
                      dist.point1 + 1, dist.point2 + 1, dist.length, fitted, fitted - dist.length);
        out << line;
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
    char line[160];
    out << network.positions.count << "\n"
        << "trilax-inspect: fitted points; O fully fixed, N partly fixed, C free\n";
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        std::snprintf(line, sizeof line, "%s %.9g %.9g %.9g\n", elementOf(network.known[i]), at.x,
                      at.y, at.z);
        out << line;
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
                 << network.positions.count << "\n";
        return false;
    }
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        for (float value : {at.x, at.y, at.z}) {
            if (value > pdbLowest && value < pdbHighest) continue;
            messages << "trilax-inspect: PDB holds coordinates from -999.999 to 9999.999 only; "
                        "point "
                     << i + 1 << " lies beyond\n";
            return false;
        }
    }
    return true;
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
        << "REMARK   1 B-FACTOR: LARGEST ABSOLUTE RESIDUAL AT THE POINT\n";
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        const char *element = elementOf(network.known[i]);
        std::snprintf(line, sizeof line,
                      "ATOM  %5d  %-3s PNT A   1    %8.3f%8.3f%8.3f  1.00%6.2f          %2s\n",
                      i + 1, element, at.x, at.y, at.z, largest[i], element);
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

void writePly(std::ostream &out, const BtExportNetwork &network) {
    out << "ply\n"
        << "format ascii 1.0\n"
        << "comment trilax-inspect: fitted points and the distances between them\n"
        << "element vertex " << network.positions.count << "\n"
        << "property float x\n"
        << "property float y\n"
        << "property float z\n"
        << "property uchar fixed\n"
        << "element edge " << linkCount(network) << "\n"
        << "property int vertex1\n"
        << "property int vertex2\n"
        << "property float residual\n"
        << "end_header\n";
    char line[160];
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g %d\n", at.x, at.y, at.z,
                      fixedAxisCount(network.known[i]));
        out << line;
    }
    for (int k = 0; k < network.dists.count; ++k) {
        const Dist &dist = network.dists[k];
        if (dist.point1 == dist.point2) continue;
        std::snprintf(line, sizeof line, "%d %d %.9g\n", dist.point1, dist.point2,
                      residualOf(network, dist));
        out << line;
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
    char line[160];
    for (int i = 0; i < points; ++i) {
        const BtPoint &at = network.positions[i];
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", at.x, at.y, at.z);
        out << line;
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
            std::snprintf(line, sizeof line, "%.9g\n", residualOf(network, dist));
            out << line;
        }
    }
    if (points > 0) {
        out << "POINT_DATA " << points << "\n"
            << "SCALARS fixed int 1\n"
            << "LOOKUP_TABLE default\n";
        for (int i = 0; i < points; ++i)
            out << fixedAxisCount(network.known[i]) << "\n";
    }
}

}  // namespace

bool writeNetwork(std::ostream &out, ExportFormat format, const BtExportNetwork &network,
                  std::ostream &messages) {
    switch (format) {
    case ExportFormat::csv: writeCsv(out, network); return true;
    case ExportFormat::xyz: writeXyz(out, network); return true;
    case ExportFormat::pdb:
        if (!pdbHolds(network, messages)) return false;
        writePdb(out, network);
        return true;
    case ExportFormat::ply: writePly(out, network); return true;
    case ExportFormat::vtk: writeVtk(out, network); return true;
    case ExportFormat::none: break;
    }
    return false;
}

bool exportNetwork(const char *path, ExportFormat format, const BtExportNetwork &network,
                   std::ostream &messages) {
    if (format == ExportFormat::pdb && !pdbHolds(network, messages)) return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        messages << "Couldn't open " << path << "\n";
        return false;
    }
    if (!writeNetwork(file, format, network, messages)) return false;
    file.close();
    if (file.fail()) {
        messages << "Couldn't write " << path << "\n";
        return false;
    }
    return true;
}
