// The C library's random generator, which the game's scripts and effects expect:
// state = state * 214013 + 2531011, result = bits 16..30 (0..32767). One state per process.
#pragma once

namespace mirabu {

constexpr int CRT_RAND_MAX = 32767;

void CrtSrand(unsigned seed);
int CrtRand();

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
