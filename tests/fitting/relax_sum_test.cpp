#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

#include "fitting/relax_internal.h"

namespace {

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Sums handed over many times in a row, of every size from none up, each with a different
// slot order: whichever thread adds one up, finish() gives what the sum gives directly. A lost
// hand-over would hang here rather than fail.
TEST(FileOrderSummer, GivesTheDirectSumWhicheverThreadAddsUp) {
    std::mt19937 rng(7);
    std::vector<float> residual;
    std::vector<std::int32_t> slotOf;
    for (const bool helper : {true, false}) {
        SCOPED_TRACE(helper ? "with a helper thread" : "without");
        BtFileOrderSummer summer;
        if (helper) {
            ASSERT_TRUE(summer.startHelper());
        }
        EXPECT_EQ(helper, summer.hasHelper());
        for (int round = 0; round < 3000; ++round) {
            const int count = round % 300;
            residual.resize(count);
            slotOf.resize(count);
            for (int i = 0; i < count; ++i) {
                residual[i] = std::uniform_real_distribution<float>(-4.0f, 4.0f)(rng);
                slotOf[i] = i;
            }
            if (count > 0 && round % 7 == 0) residual[round % count] = residual[0];  // a tie
            std::shuffle(slotOf.begin(), slotOf.end(), rng);
            const PassResult direct = btSumInFileOrder(residual.data(), slotOf.data(), count);
            summer.post(residual.data(), slotOf.data(), count);
            if (round % 5 == 0) std::this_thread::yield();  // let the helper come first
            const PassResult handed = summer.finish();
            ASSERT_EQ(bitsOf(direct.sum), bitsOf(handed.sum)) << "round " << round;
            ASSERT_EQ(bitsOf(direct.maxError), bitsOf(handed.maxError)) << "round " << round;
            ASSERT_EQ(direct.maxIndex, handed.maxIndex) << "round " << round;
        }
    }
}

}  // namespace
