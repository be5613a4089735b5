// The protein network two benchmarks share: the C-alpha atoms of a structure file, every pair
// closer than 8, listed atom by atom.
#ifndef TRILAX_BENCH_PROTEIN_H
#define TRILAX_BENCH_PROTEIN_H

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/network.h"

// ---- The structure -----------------------------------------------------------------------

// The structure file: TRILAX_BENCH_STRUCTURE from the environment, else the one the build was
// configured with (the macro of the same name).
inline const char *benchStructurePath() {
    const char *path = std::getenv("TRILAX_BENCH_STRUCTURE");
    return path != nullptr ? path : TRILAX_BENCH_STRUCTURE;
}

// Builds the network on the structure's C-alpha atoms into `network` and the atoms' true
// positions into `atoms`. False with `why` saying what failed: no such structure, or a network
// the generator cannot make of it.
inline bool makeProteinNetwork(Network &network, std::vector<NetworkPoint> &atoms,
                               std::string &why) {
    if (!readStructureAtoms(benchStructurePath(), true, atoms)) {
        why = std::string("no protein structure with C-alpha atoms at '") + benchStructurePath() +
              "': set TRILAX_BENCH_STRUCTURE to a PDB file such as 2XHE.pdb";
        return false;
    }
    NetworkOptions options;
    options.radius = 8.0;
    options.order = DistanceOrder::byPoint;
    if (!makeNetworkAt(atoms, options, network)) {
        why = std::string("no network could be made of the C-alpha atoms at '") +
              benchStructurePath() + "'";
        return false;
    }
    return true;
}

#endif  // TRILAX_BENCH_PROTEIN_H
