/*
 * Steps one process-wide generator state atomically, so threads share a single sequence, and reads
 * an optional seed from the environment. StartupSeed only chooses the number; CrtSrand is what
 * stores it.
 */
#include "platform/base/Random.h"

#include <atomic>
#include <cstdlib>

#include "platform/base/Text.h"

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
        // A failed exchange reloads cur, so next is worked out afresh inside the loop. From state
        // 1 it becomes 2745024, and the result is 41.
        next = cur * 214013u + 2531011u;
    } while (!g_state.compare_exchange_weak(cur, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFFu);
}

bool ReadSeedVariable(std::optional<std::uint32_t>* seed, std::string* error) {
    seed->reset();
    const char* text = std::getenv("MIRABU_SEED");
    if (text == nullptr || *text == 0) {
        return true;
    }
    std::uint32_t v = 0;
    if (!ParseDecimalU32(text, &v)) {
        *error = std::string("MIRABU_SEED: expected a whole number from 0 to 4294967295, got \"") +
                 text + "\"";
        return false;
    }
    *seed = v;
    return true;
}

unsigned StartupSeed(unsigned fallback) {
    std::optional<std::uint32_t> seed;
    std::string ignored;
    // Tests presence, not value, so a seed of 0 counts; a malformed one yields the fallback and
    // its message is dropped.
    return ReadSeedVariable(&seed, &ignored) && seed ? *seed : fallback;
}

} // namespace mirabu
