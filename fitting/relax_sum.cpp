// The file-order sum of a level pass, and its hand-over to a helper thread.
//
// The levels store each update's residual by slot; the pass's sum and largest residual must
// still come in file order, which is one long chain of additions. Run apart from the levels,
// not woven in between their updates: there, its loads slowed the levels' scattered loads by
// more than the sum costs on its own. Where helperPays(), a helper thread adds it up while the
// thread that runs the passes goes on with the next pass's levels.
#include <cmath>
#include <immintrin.h>
#include <pthread.h>
#include <signal.h>

#include "fitting/relax_internal.h"

PassResult btSumInFileOrder(const float *residual, const std::int32_t *slotOf, int count) {
    PassResult result{0.0f, -1.0f, -1};
    for (int i = 0; i < count; ++i) {
        const float r = residual[slotOf[i]];
        if (std::fabs(r) > result.maxError) {
            result.maxError = std::fabs(r);
            result.maxIndex = i;
        }
        result.sum = result.sum + r * r;
    }
    return result;
}

// The helper thread waits for a posted sum, takes it unless the passes' thread took it first,
// and says when it is done.
void *BtFileOrderSummer::helperMain(void *context) {
    BtFileOrderSummer &summer = *static_cast<BtFileOrderSummer *>(context);
    std::unique_lock<std::mutex> lock(summer.mutex);
    for (;;) {
        summer.wake.wait(lock, [&summer] {
            return summer.stopping || summer.state.load(std::memory_order_acquire) == posted;
        });
        if (summer.stopping) return nullptr;
        int expected = posted;
        if (!summer.state.compare_exchange_strong(expected, taken, std::memory_order_acq_rel))
            continue;
        lock.unlock();
        summer.result = btSumInFileOrder(summer.residual, summer.slotOf, summer.count);
        lock.lock();
        summer.state.store(finished, std::memory_order_release);
        summer.done.notify_one();
    }
}

bool BtFileOrderSummer::startHelper() {
    if (started) return true;
    // The helper takes no signals: they go to the thread that runs the tool.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    started = pthread_create(&thread, nullptr, helperMain, this) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

BtFileOrderSummer::~BtFileOrderSummer() {
    if (!started) return;
    {
        std::lock_guard<std::mutex> hold(mutex);
        stopping = true;
    }
    wake.notify_one();
    pthread_join(thread, nullptr);
}

void BtFileOrderSummer::post(const float *residualBySlot, const std::int32_t *fileSlots,
                             int distanceCount) {
    residual = residualBySlot;
    slotOf = fileSlots;
    count = distanceCount;
    if (!started) {
        state.store(posted, std::memory_order_relaxed);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(mutex);
        state.store(posted, std::memory_order_release);
    }
    wake.notify_one();
}

PassResult BtFileOrderSummer::finish() {
    int expected = posted;
    if (state.compare_exchange_strong(expected, taken, std::memory_order_acq_rel)) {
        // The helper has not begun (or there is none): adding up here costs no more.
        state.store(idle, std::memory_order_relaxed);
        return btSumInFileOrder(residual, slotOf, count);
    }
    // The helper is adding up; it is running, so a short wait is usually all it takes.
    constexpr int spinLimit = 4096;
    for (int spin = 0; spin < spinLimit; ++spin) {
        if (state.load(std::memory_order_acquire) == finished) break;
        _mm_pause();
    }
    if (state.load(std::memory_order_acquire) != finished) {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return state.load(std::memory_order_acquire) == finished; });
    }
    state.store(idle, std::memory_order_relaxed);
    return result;
}
