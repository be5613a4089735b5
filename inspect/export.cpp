// The five export formats. Each writer formats a line into a local buffer and writes it whole.
#include "inspect/export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "inspect/residuals.h"

namespace {

// Writes fitted points and the distances between them as CSV, XYZ, PDB, PLY or VTK text.
// exportNetwork asks formatHolds whether the format can carry the network, opens the file and
// passes the stream to writeNetwork, which picks the writer. The writers share the number
// formatting, the residual and the rule that a distance from a point to itself is no link. Formats
// that announce their link count up front take it from linkCount, so its filter and those of the
// writing loops must stay the same.
constexpr int pdbMaxPoints = 99999;
constexpr double pdbLowest = -999.9995;   // %8.3f fits in eight columns above this
constexpr double pdbHighest = 9999.9995;  // ... and below this
// The largest value that "%6.2f" prints in its six columns; a wider one would shift the fields
// after it.
constexpr double pdbLargestFactor = 999.99;
// The residue number has four columns: each point is residue (its number mod 10000) in chain
// A, B, ... (its number / 10000), so no two points share a residue, even past 9999.
constexpr int pdbResidueWrap = 10000;

// A float as the shortest decimal that reads back to the same float: "102.157", "1e-30", "-0",
// "inf", "nan".
struct Shortest {
    char text[24];  // the longest, "-1.17549435e-38", takes 15
};

// std::to_chars writes no terminator and returns the end of the text, so one byte is held back for
// the '\0' put there. It ignores the locale, so the decimal sign is a point everywhere.
Shortest shortest(float value) {
    Shortest out;
    *std::to_chars(out.text, out.text + sizeof out.text - 1, value).ptr = '\0';
    return out;
}

std::ostream &operator<<(std::ostream &out, const Shortest &value) {
    return out << value.text;
}

// Fitted minus required: positive when the points ended up too far apart. A required 10 fitted as
// 10.5 gives 0.5.
float residualOf(const BtExportNetwork &network, const Dist &dist) {
    return fittedLength(network.positions[dist.point1], network.positions[dist.point2]) -
           dist.length;
}

// Points and links share one table of 11 columns, so every row needs ten commas. Point rows end in
// five empty columns, and link rows leave the four from x to fixed empty; a new column means
// changing the header and both kinds of row.
void writeCsv(std::ostream &out, const BtExportNetwork &network) {
    out << "record,number,x,y,z,fixed,point1,point2,required,fitted,residual\n";
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        const FlagSet &flags = network.known[i];
        out << "point," << i + 1 << ',' << shortest(at.x) << ',' << shortest(at.y) << ','
            << shortest(at.z) << ',' << (flags.x ? "x" : "") << (flags.y ? "y" : "")
            << (flags.z ? "z" : "") << ",,,,,\n";
    }
    for (int k = 0; k < network.dists.count; ++k) {
        const Dist &dist = network.dists[k];
        // Skipped items still use up their number, so a link's number is its place among all
        // distances and the column can have gaps.
        if (dist.point1 == dist.point2) continue;
        const float fitted =
            fittedLength(network.positions[dist.point1], network.positions[dist.point2]);
        out << "link," << k + 1 << ",,,,," << dist.point1 + 1 << ',' << dist.point2 + 1 << ','
            << shortest(dist.length) << ',' << shortest(fitted) << ','
            << shortest(fitted - dist.length) << '\n';
    }
}

// Uses the element as a colour code that molecule viewers show without setup. One and two fixed
// coordinates both give "N".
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
    // Every link goes in from both ends, so each point later finds its neighbours under its own
    // number. Sorting brings repeats together, which std::unique needs, and also leaves each list
    // ascending. Distances 0-1, 1-0 and 0-2 give the lists {1, 2}, {0} and {0}.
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

// Runs before anything is written and stops at the first problem, naming the point by its
// one-based number.
bool pdbHolds(const BtExportNetwork &network, std::ostream &messages) {
    if (network.positions.count > pdbMaxPoints) {
        messages << "trilax-inspect: PDB holds at most " << pdbMaxPoints << " points, not "
                 << network.positions.count << "; use --export vtk or ply\n";
        return false;
    }
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        for (float value : {at.x, at.y, at.z}) {
            // Passing requires both comparisons to be true, so NaN is refused along with values
            // too large. The limits sit half a unit past the third decimal because the printed
            // value is rounded: 9999.9996 would print as 10000.000, nine columns wide.
            if (value > pdbLowest && value < pdbHighest) continue;
            messages << "trilax-inspect: PDB holds coordinates from -999.999 to 9999.999 only; "
                        "point "
                     << i + 1 << " lies beyond; use --export vtk or ply\n";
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
        // A NaN residual takes the largest factor and so stands out. Without this std::max would
        // keep the old value and the point would look like a good fit.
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
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        const char *element = elementOf(network.known[i]);
        // The widths are the format: coordinates fill columns 31 to 54, the B-factor 61 to 66 and
        // the element 77 to 78. Point 12345 becomes chain B, residue 2345; the limit of 99999
        // points keeps the chain letter between A and J.
        std::snprintf(line, sizeof line,
                      "ATOM  %5d  %-3s PNT %c%4d    %8.3f%8.3f%8.3f  1.00%6.2f          %2s\n",
                      i + 1, element, 'A' + (i + 1) / pdbResidueWrap, (i + 1) % pdbResidueWrap,
                      at.x, at.y, at.z, largest[i], element);
        out << line;
    }
    const std::vector<std::vector<int>> lists = linkLists(network);
    for (int i = 0; i < network.positions.count; ++i) {
        const std::vector<int> &links = lists[i];
        // A CONECT record has room for four neighbours, so nine links take three records of 4, 4
        // and 1. Points without links write none.
        for (std::size_t first = 0; first < links.size(); first += 4) {
            int length = std::snprintf(line, sizeof line, "CONECT%5d", i + 1);
            for (std::size_t j = first; j < links.size() && j < first + 4; ++j)
                length += std::snprintf(line + length, sizeof line - length, "%5d", links[j] + 1);
            out << line << "\n";
        }
    }
    out << "END\n";
}

// Counts repeated distances separately, unlike linkLists, because PLY and VTK write one line and
// one residual for each.
int linkCount(const BtExportNetwork &network) {
    int count = 0;
    for (int k = 0; k < network.dists.count; ++k)
        count += network.dists[k].point1 != network.dists[k].point2;
    return count;
}

// The data lines must give their values in the order of the property lines, and the two element
// counts must match the lines that follow. Edges refer to vertices by zero-based position, so the
// point numbers go out unchanged.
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
    for (int i = 0; i < network.positions.count; ++i) {
        const BtPoint &at = network.positions[i];
        out << shortest(at.x) << ' ' << shortest(at.y) << ' ' << shortest(at.z) << ' '
            << fixedAxisCount(network.known[i]) << '\n';
    }
    for (int k = 0; k < network.dists.count; ++k) {
        const Dist &dist = network.dists[k];
        if (dist.point1 == dist.point2) continue;
        out << dist.point1 << ' ' << dist.point2 << ' ' << shortest(residualOf(network, dist))
            << '\n';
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
        // The second number is the count of integers in the section: a leading 2 and two point
        // numbers for each link, hence 3 * links. Four links announce 12.
        out << "LINES " << links << " " << 3 * links << "\n";
        for (int k = 0; k < network.dists.count; ++k) {
            const Dist &dist = network.dists[k];
            if (dist.point1 != dist.point2)
                out << "2 " << dist.point1 << " " << dist.point2 << "\n";
        }
        out << "CELL_DATA " << links << "\n"
            << "SCALARS residual float 1\n"
            << "LOOKUP_TABLE default\n";
        // Residuals are matched to lines by position alone, so this loop must visit the same
        // distances in the same order as the one above.
        for (int k = 0; k < network.dists.count; ++k) {
            const Dist &dist = network.dists[k];
            if (dist.point1 == dist.point2) continue;
            out << shortest(residualOf(network, dist)) << '\n';
        }
    }
    // A network without points leaves out this section as well.
    if (points > 0) {
        out << "POINT_DATA " << points << "\n"
            << "SCALARS fixed int 1\n"
            << "LOOKUP_TABLE default\n";
        for (int i = 0; i < points; ++i)
            out << fixedAxisCount(network.known[i]) << "\n";
    }
}

}  // namespace

// PDB is the one format with limits to test; the others pass without a message.
bool formatHolds(ExportFormat format, const BtExportNetwork &network, std::ostream &messages) {
    return format != ExportFormat::pdb || pdbHolds(network, messages);
}

bool writeNetwork(std::ostream &out, ExportFormat format, const BtExportNetwork &network,
                  std::ostream &messages) {
    // Tested here too, so that callers who bring their own stream get the same refusal before the
    // first byte goes out.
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
    // Comes before the open, which empties an existing file: a network that PDB cannot hold leaves
    // the old file untouched.
    if (!formatHolds(format, network, messages)) return false;
    // Binary mode keeps "\n" as one byte on every platform, so the same network gives the same
    // file.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        messages << "Couldn't open " << path << "\n";
        return false;
    }
    if (!writeNetwork(file, format, network, messages)) return false;
    // Buffered text may reach the disk only at the close, so a full disk can show up this late.
    // Testing the stream after closing catches that as well as earlier write errors.
    file.close();
    if (file.fail()) {
        messages << "Couldn't write " << path << "\n";
        return false;
    }
    return true;
}
