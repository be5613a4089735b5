// Writing the fitted network for other viewers: CSV, XYZ, PDB, PLY and legacy VTK.
#ifndef TRILAX_INSPECT_EXPORT_H
#define TRILAX_INSPECT_EXPORT_H

#include <iosfwd>

#include "fitting/pointset.h"
#include "inspect/options.h"

// ---- Network -----------------------------------------------------------------------------

// What an export holds: every point at `positions` and every distance between two different
// points as a link, with its residual (fitted minus required length at `positions`).
// `known` marks fixed coordinates. All three arrays are borrowed.
struct BtExportNetwork {
    const BtDArray<Dist> &dists;
    const BtDArray<BtPoint> &positions;
    const BtDArray<FlagSet> &known;  // as many elements as `positions`
};

// ---- Writing -----------------------------------------------------------------------------

// True when `format` can hold `network`: every format but PDB always, PDB up to 99999 points
// with coordinates from -999.999 to 9999.999. Otherwise false with one message on `messages`
// that names the limit and suggests another format.
bool formatHolds(ExportFormat format, const BtExportNetwork &network, std::ostream &messages);

// Writes `network` to `out` in `format` (not none). Reals are written as the shortest decimal
// that reads back to the same single-precision value (102.157, not 102.156998), except in
// PDB's fixed columns.
//   csv  a header, then one row per point ("point", number, x, y, z, fixed axes such as "xz")
//        and one per link ("link", item number, ..., point1, point2, required, fitted,
//        residual), points numbered from 1
//   xyz  count, comment, one line per point; element O fully fixed, N partly, C free
//   pdb  an ATOM record per point, the point number as atom serial, each point its own
//        residue PNT: the residue number is the point number's last four digits and the chain
//        counts its ten-thousands (A for points 1 to 9999, B from 10000, up to J), so no two
//        points share a residue; the coordinates in the format's 8.3 columns, the B-factor the
//        largest absolute residual at the point (at most 999.99); CONECT records for the
//        distinct links; END
//   ply  ASCII; vertex x, y, z, fixed (number of fixed axes); edge vertex1, vertex2 (from 0),
//        residual
//   vtk  legacy ASCII polydata; POINTS, LINES, residual as cell data, fixed as point data
// False, with formatHolds' message on `messages` and `out` untouched, when the format cannot
// hold the network.
bool writeNetwork(std::ostream &out, ExportFormat format, const BtExportNetwork &network,
                  std::ostream &messages);

// writeNetwork into the file at `path`, created or cut to empty. False with "Couldn't open
// <path>\n" or "Couldn't write <path>\n" when the file fails, or writeNetwork's message.
bool exportNetwork(const char *path, ExportFormat format, const BtExportNetwork &network,
                   std::ostream &messages);

#endif  // TRILAX_INSPECT_EXPORT_H
