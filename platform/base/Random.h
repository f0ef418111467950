// The C library's random generator, which the game's scripts and effects expect:
// state = state * 214013 + 2531011, result = bits 16..30 (0..32767). One state per process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mirabu {

constexpr int CRT_RAND_MAX = 32767;

void CrtSrand(unsigned seed);
int CrtRand();

// MIRABU_SEED=N (0 to 4294967295) fixes the seed the start-up gives the generator, so that a run
// with a window repeats itself too. Unset or empty leaves *seed empty; an unusable value answers
// false with a message naming the variable.
bool ReadSeedVariable(std::optional<std::uint32_t>* seed, std::string* error);
// The seed the start-up uses: MIRABU_SEED when it is given and usable, else the fallback.
unsigned StartupSeed(unsigned fallback);

// The same generator as a value, for code that wants its own sequence.
class CCrtRandom {
public:
    explicit CCrtRandom(unsigned seed = 1) : m_state(seed) {}
    void Seed(unsigned seed) { m_state = seed; }
    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFFu);
    }
    unsigned State() const { return m_state; }

private:
    unsigned m_state;
};

} // namespace mirabu
