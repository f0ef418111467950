#include "platform/base/Random.h"

#include <atomic>

namespace {
// One state for the process, as the C library has it (seeded 1 until srand).
std::atomic<unsigned> g_state{1};
} // namespace

namespace mirabu {

void CrtSrand(unsigned seed) {
    g_state.store(seed, std::memory_order_relaxed);
}

int CrtRand() {
    unsigned cur = g_state.load(std::memory_order_relaxed);
    unsigned next;
    do {
        next = cur * 214013u + 2531011u;
    } while (!g_state.compare_exchange_weak(cur, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFFu);
}

} // namespace mirabu
