// The files a run writes from its analysis: what the export, the SVG picture and the HTML page
// each hold.
#ifndef TRILAX_INSPECT_OUTPUTS_OUTPUTS_H
#define TRILAX_INSPECT_OUTPUTS_OUTPUTS_H

#include "inspect/analysis.h"
#include "inspect/options.h"
#include "inspect/outputs/export.h"
#include "inspect/outputs/svg.h"
#include "inspect/page/html.h"

// ---- Contents ----------------------------------------------------------------------------

// Each record borrows from `analysis`, which must outlive it. Positions are the analysis's:
// the result's, or the parameter file's starting positions without a result file. The
// precision figures go in when they were computed; every ellipsoid is drawn by the one
// factor ellipsoidMagnification chooses.

// The export: the network, its precision figures and, with options.ellipsoids, the PLY meshes.
BtExportNetwork exportedNetwork(const BtAnalysis &analysis, const InspectOptions &options);

// The picture, titled with the parameter file, its source line naming the file the positions
// come from, with the links by |w|, the ellipses and the misplaced points when computed.
BtDrawing drawingOf(const BtAnalysis &analysis, const InspectOptions &options);

// The page: the title and source as the picture's, the version (versionText's first line), the
// input files, the findings of the checks and of the result's comparison with their points,
// the misplaced points with the report's text, and with the precision figures the points'
// covariances, standard deviations and ellipsoids (NaN for a point without figures), the
// distances' r, w and MDB (NaN where there is none) and flags (a distance a misplaced point
// explains is not flagged), and notes giving f, sigma0-hat, the global test and the confidence.
BtHtmlPage pageOf(const BtAnalysis &analysis, const InspectOptions &options);

#endif  // TRILAX_INSPECT_OUTPUTS_OUTPUTS_H
