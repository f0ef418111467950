/*
 * Runs the seed parser and the start-up fallback over values of MIRABU_SEED, with a scope object
 * that sets the variable for one case and puts the old state back. Since the environment belongs
 * to the whole process, the cases run one after another.
 */
#include "platform/base/Random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace mirabu;

namespace {

// Sets MIRABU_SEED (null: unset) for the scope and restores the value found.
class CSeedVariable {
public:
    explicit CSeedVariable(const char* value) {
        const char* old = std::getenv("MIRABU_SEED");
        if (old != nullptr) {
            // Copied, because the pointer from getenv may stop being valid once the variable is
            // changed.
            m_Old = old;
        }
        Set(value);
    }
    ~CSeedVariable() { Set(m_Old ? m_Old->c_str() : nullptr); }
    CSeedVariable(const CSeedVariable&) = delete;
    CSeedVariable& operator=(const CSeedVariable&) = delete;

private:
    static void Set(const char* value) {
        if (value != nullptr) {
            setenv("MIRABU_SEED", value, 1);
        } else {
            unsetenv("MIRABU_SEED");
        }
    }
    // Empty means the variable was unset, which differs from set to an empty string.
    std::optional<std::string> m_Old;
};

} // namespace

TEST(SeedVariable, ValuesGivenUnsetAndRefused) {
    struct Case {
        const char* value;
        bool usable;
        std::optional<std::uint32_t> seed;
    } cases[] = {
        {nullptr, true, std::nullopt},
        {"", true, std::nullopt},
        {"0", true, 0u},
        {"42", true, 42u},
        {"4294967295", true, 4294967295u},
        {"4294967296", false, std::nullopt},
        {"-1", false, std::nullopt},
        {" 7", false, std::nullopt},
        {"7x", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const CSeedVariable variable(c.value);
        // The 99 must be overwritten in every case: with the seed, or with nullopt for unset,
        // empty and refused values.
        std::optional<std::uint32_t> seed = 99u;
        std::string error;
        EXPECT_EQ(ReadSeedVariable(&seed, &error), c.usable) << (c.value ? c.value : "unset");
        EXPECT_EQ(seed, c.seed) << (c.value ? c.value : "unset");
        // The error starts with the variable's name exactly when the value is refused.
        EXPECT_EQ(error.find("MIRABU_SEED") == 0, !c.usable) << error;
        // The start-up falls back to its own seed unless a usable one is given.
        EXPECT_EQ(StartupSeed(1234u), c.seed.value_or(1234u)) << (c.value ? c.value : "unset");
    }
}
