// The two ways the relaxation runs its passes, for relax*.cpp and their tests only. Both give
// the same bits: the plain way sweeps the distances in file order; the level way runs
// independent updates side by side and falls back to the plain sweep where order would show.
// Each group names the file that defines it.
#ifndef TRILAX_FITTING_RELAX_INTERNAL_H
#define TRILAX_FITTING_RELAX_INTERNAL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>

#include "fitting/pointset.h"
#include "fitting/relax.h"

// ---- One pass (relax.cpp) ----------------------------------------------------------------

// The values of one pass before they become a summary.
struct PassResult {
    float sum;       // sum of squared residuals, added in file order
    float maxError;  // largest absolute residual; -1 when none compared
    int maxIndex;    // file index of the distance holding maxError; -1 when none
};

// A point padded to 16 bytes, so that one aligned vector load holds it; `pad` is never read
// as part of a result.
struct BtPaddedPoint {
    float x, y, z, pad;
};

// One sweep over `count` distances in file order, moving both end points of each at once, then
// nothing else (the restore of fixed coordinates is the caller's). Draws drand48() three times
// for every distance whose current length is exactly zero. Defined for BtPoint and
// BtPaddedPoint.
template <class Point>
PassResult runPlainPass(const Dist *dists, int count, Point *points, float step);

// ---- The pass loop (relax.cpp) -----------------------------------------------------------

// Runs `runPass` (handed the step factor) until the step factor falls below its floor, tells
// `observer` after every pass and returns the last pass's summary, taking the pair from
// `dists`. Every pass must leave the restored positions behind.
using BtPassRunner = PassResult (*)(void *context, float step);
FitSummary btRunPasses(const BtDArray<Dist> &dists, BtPassRunner runPass, void *context,
                       const PassObserver *observer);

// ---- The plain way (relax.cpp) -----------------------------------------------------------

// One run the plain way, pass by pass. The arrays must outlive the object; `fitted` is set to
// a copy of `coords` at construction and holds the positions after every pass.
class BtPlainRelaxation {
  public:
    BtPlainRelaxation(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                      const BtDArray<FlagSet> &known, BtDArray<BtPoint> &fitted);

    // One pass with step factor `step`, then the restore of the fixed coordinates.
    PassResult runPass(float step);

  private:
    const BtDArray<Dist> &dists;
    const BtDArray<BtPoint> &coords;
    const BtDArray<FlagSet> &known;
    BtDArray<BtPoint> &fitted;
};

// relaxPoints(), always the plain way.
FitSummary relaxPointsPlain(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                            const BtDArray<FlagSet> &known, BtDArray<BtPoint> &fitted,
                            const PassObserver *observer);

// ---- Level records -----------------------------------------------------------------------

// Updates per chunk: what one 128-bit vector holds of each value.
constexpr int chunkLanes = 4;

// Four updates of one level, lane by lane. Levels are padded to whole chunks with updates
// between two spare points that never move.
struct BtLevelChunk {
    std::int32_t point1[chunkLanes];
    std::int32_t point2[chunkLanes];
    float length[chunkLanes];
};

// The fixed coordinates of one point, in the level numbering; bits 0, 1 and 2 of `axes` stand
// for x, y and z.
struct BtFixedPoint {
    std::int32_t point;
    std::int32_t axes;
    float x, y, z;
};

// ---- Level kernels (relax_kernels.cpp) ---------------------------------------------------

// Runs the updates of the chunks [chunk, end) of one level with step factor `step`, four side
// by side, and stores each slot's residual at `residual` (chunkLanes per chunk). Every update
// gives the plain pass's bits. False when some length was exactly zero: the moves of such a
// lane are then meaningless, and the pass must start again and run the plain way.
bool btRunLevelFour(const BtLevelChunk *chunk, const BtLevelChunk *end, BtPaddedPoint *points,
                    float *residual, float step);

// The same, eight side by side; an odd last chunk runs four wide. Call only where the
// processor and the system support AVX (__builtin_cpu_supports("avx")).
bool btRunLevelEight(const BtLevelChunk *chunk, const BtLevelChunk *end, BtPaddedPoint *points,
                     float *residual, float step);

// ---- The file-order sum (relax_sum.cpp) --------------------------------------------------

// Adds up one pass's residuals, stored by slot, in file order (`slotOf` maps each of the
// `count` file indices to its slot): the sum of their squares, added one by one, and the
// largest absolute residual with its file index, the first on ties, never not-a-number.
PassResult btSumInFileOrder(const float *residual, const std::int32_t *slotOf, int count);

// Hands one file-order sum at a time from the thread that runs the passes to a helper thread.
// Whichever of the two comes to a posted sum first adds it up, so a helper that the system
// does not run in time costs little more than the handing over. Without a helper (not
// started, or the thread could not be created) finish() adds it up.
class BtFileOrderSummer {
  public:
    BtFileOrderSummer() = default;
    ~BtFileOrderSummer();  // stops and joins the helper
    BtFileOrderSummer(const BtFileOrderSummer &) = delete;
    BtFileOrderSummer &operator=(const BtFileOrderSummer &) = delete;

    // Starts the helper thread, which blocks every signal; false when the system could not
    // create it (sums are then added up by finish()). Call before the first post().
    bool startHelper();

    // Posts the sum of btSumInFileOrder(residual, slotOf, count); the arrays must stay as they
    // are until finish() returns. One sum at a time: each post() is followed by finish().
    void post(const float *residual, const std::int32_t *slotOf, int count);

    // The posted sum's result, once added up by either thread.
    PassResult finish();

    bool hasHelper() const { return started; }

  private:
    enum State { idle, posted, taken, finished };

    static void *helperMain(void *context);

    bool started = false;
    pthread_t thread{};
    std::mutex mutex;
    std::condition_variable wake;  // a sum was posted, or the helper must stop
    std::condition_variable done;  // the helper finished a sum
    bool stopping = false;         // guarded by `mutex`
    std::atomic<int> state{idle};
    const float *residual = nullptr;
    const std::int32_t *slotOf = nullptr;
    int count = 0;
    PassResult result{0.0f, -1.0f, -1};
};

// ---- The level way (relax_levels.cpp) ----------------------------------------------------

// Sets `level` (one element per distance, 1 and up) so that the updates of one level touch
// distinct points and depend only on lower levels, and returns the number of levels (0 with
// no distances). Point indices must be below `pointCount`.
int btAssignLevels(const BtDArray<Dist> &dists, int pointCount, BtDArray<std::int32_t> &level);

// True when some distance joins a point to itself (its length is zero in every pass).
bool btHasSelfDistance(const BtDArray<Dist> &dists);

// How many updates the level way runs side by side: the widest the processor supports (eight
// with AVX, found at run time), or four on every x86-64.
enum class BtLaneChoice { widest, four };

// Where a pass's file-order sum is added up: on a helper thread while the next pass's levels
// run, or on the thread that runs the passes, after those levels; `chosen` takes the helper
// where helperPays().
enum class BtSumPlace { chosen, helperThread, thisThread };

// One run the level way, pass by pass, with its own copies of the positions and the
// distances, so the arrays need not outlive the object. There may be at most 268,435,455
// distances (levelsPay() says no above). Otherwise any distances are accepted; passes that the
// level order cannot run with the plain pass's bits are run the plain way.
class BtLevelRelaxation {
  public:
    BtLevelRelaxation(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                      const BtDArray<FlagSet> &known, BtLaneChoice lanes = BtLaneChoice::widest,
                      BtSumPlace sumPlace = BtSumPlace::chosen);

    // One pass with step factor `step`, then the restore of the fixed coordinates. Its
    // result is exact whatever the factor; the next pass may already have run ahead in the
    // object's own copy, which copyPositions() leaves out.
    PassResult runPass(float step);

    // Writes the positions after the last pass of the points that appear in a distance into
    // `fitted`, which must have one element per point; the others are left as they are.
    void copyPositions(BtDArray<BtPoint> &fitted) const;

    int levelCount() const { return levelEnd.count; }

    // True when a helper thread adds up the file-order sums.
    bool sumsOnHelper() const { return summer.hasHelper(); }

  private:
    // The run-ahead rule. While the helper thread adds up a pass's sum, the next pass's levels
    // run ahead with the same step factor, which is right unless the pass fails to improve
    // (then the factor halves, at most 14 times in a run).
    enum class Ahead {
        none,     // nothing ran ahead: `points` hold the positions after the last pass
        ran,      // the next pass's levels ran with `aheadStep`, fixed coordinates restored,
                  // residuals in `residual`; `snapshot` holds the positions after the last
                  // pass, for the case that the factor has halved
        metZero,  // running ahead met a zero length, so those moves are void; `snapshot`
                  // holds the positions after the last pass, which must run the plain way
    };
    // How a pass starts, once the run-ahead state is settled.
    enum class PassStart {
        levelsRanAhead,  // its levels already ran: only its sum is left
        levels,          // run its levels now
        plain,           // a self-distance, or the level way rests after a zero length
        plainAfterZero,  // its levels met a zero length: run it plain and rest the levels
    };

    int usedCount = 0;                // points that appear in a distance
    bool selfDistance = false;        // some distance joins a point to itself
    bool wide = false;                // eight lanes rather than four
    BtDArray<std::int32_t> levelEnd;  // one past the last chunk of each level
    BtDArray<BtLevelChunk> chunks;
    BtDArray<std::int32_t> slotOf;    // file index -> residual slot (chunk * 4 + lane)
    BtDArray<std::int32_t> original;  // level numbering -> original point index
    BtDArray<Dist> renumbered;        // the distances in file order, in the level numbering
    BtDArray<BtFixedPoint> fixedPoints;
    BtDArray<BtPaddedPoint> points;    // used points, then the two spare points
    BtDArray<BtPaddedPoint> snapshot;  // the positions at the start of the last pass tried
    BtDArray<float> residual;          // by slot, from the last pass whose levels ran
    BtDArray<float> summedResidual;    // by slot, from the pass being summed
    int plainPassesLeft = 0;           // passes to run plain before trying levels again
    int plainStreak = 0;               // level passes in a row that met a zero length
    float lastStep = 0.0f;             // the step factor of the previous pass
    Ahead ahead = Ahead::none;
    float aheadStep = 0.0f;
    BtFileOrderSummer summer;

    PassStart settleAhead(float step);
    void runAhead(float step);
    bool runLevelsFromSnapshot(float step);
    PassResult runPlain(float step);
    PassResult runPlainAfterZero(float step);
    bool runLevels(float step);
    void restoreFixed();
    void saveSnapshot();
    void restoreSnapshot();
};

// relaxPoints(), always the level way, whatever the structure; same contract and same bits.
FitSummary relaxPointsLevels(const BtDArray<Dist> &dists, const BtDArray<BtPoint> &coords,
                             const BtDArray<FlagSet> &known, BtDArray<BtPoint> &fitted,
                             const PassObserver *observer,
                             BtLaneChoice lanes = BtLaneChoice::widest,
                             BtSumPlace sumPlace = BtSumPlace::chosen);

// ---- The choice (relax_choice.cpp) -------------------------------------------------------

// True when the level way is expected to be clearly faster than the plain way for these
// distances over `pointCount` points: enough distances to matter, at least two updates side by
// side on average, and no distance from a point to itself (its length is zero in every pass,
// so every pass would run plain).
bool levelsPay(const BtDArray<Dist> &dists, int pointCount);

// True when handing the sums of a level way over these distances, which join `usedPoints`
// points, to a helper thread is expected to pay: points beyond the caches, a listing whose
// consecutive distances mostly share a point, and a second processor this process may run on.
bool helperPays(const BtDArray<Dist> &dists, int usedPoints);

#endif  // TRILAX_FITTING_RELAX_INTERNAL_H
