/*
 * Replaces the program's nothrow operator new and new[] so that one chosen allocation returns null
 * as if memory had run out. Both forms share one counter, which restarts whenever a failing index
 * is set.
 */
#include "NothrowFaults.h"

#include <cstddef>
#include <new>

namespace {

long g_failAt = -1;
long g_seen = 0;

bool ShouldFail() {
    if (g_failAt < 0) {
        return false;
    }
    // The failing call is counted too, so with failAt 1 the first call succeeds, the second fails
    // and later ones succeed.
    return g_seen++ == g_failAt;
}

} // namespace

void FailNothrowAllocation(long failAt) {
    g_failAt = failAt;
    g_seen = 0;
}

long NothrowAllocationsSeen() {
    return g_seen;
}

// The memory still comes from the ordinary operators, so the sanitizers' pairing holds.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (ShouldFail()) {
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (ShouldFail()) {
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
