/*
 * Converts code page 932 text to wide characters and evaluates animation curves. The functions
 * keep no state: results go into the caller's buffer or are computed from the arguments alone.
 */
#include "lib/app/DataFileUtil.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/base/CodePage.h"

WCHAR* MultiByteToWide932(WCHAR (&buffer)[kWide932Chars], const char* text) {
    // Clearing first makes null text an empty string and keeps a cut-off string terminated.
    std::memset(buffer, 0, sizeof(buffer));
    if (text != nullptr) {
        // A string that does not fit keeps what was written; the last character stays 0.
        MultiByteToWideChar(CP_932, 0, text, -1, buffer, int(kWide932Chars - 1));
    }
    return buffer;
}

float InterpolateTCB(float* out, float previousSpan, float span, float nextSpan, float p0, float p1,
                     float p2, float p3, const float* tcb1, const float* tcb2, float t) {
    static constexpr float kZero[3] = {0.0f, 0.0f, 0.0f};
    const float* k1 = tcb1 != nullptr ? tcb1 : kZero;
    const float* k2 = tcb2 != nullptr ? tcb2 : kZero;
    const float t2 = t * t;
    const float t3 = t2 * t;
    // Hermite weights: at t = 0 only h1 is 1 and the result is p1, at t = 1 only h2 is 1 and it is
    // p2.
    const float h2 = 3.0f * t2 - 2.0f * t3;
    const float h1 = 1.0f - h2;
    const float h3 = t3 - 2.0f * t2 + t;
    const float h4 = t3 - t2;

    const float tension1 = 1.0f - k1[0];
    // The span ratio adapts the tangent to uneven key spacing. With equal spans and all parameters
    // 0 it is (p2 - p0) / 2.
    const float ts = ((p1 - p0) * tension1 * (1.0f + k1[1]) * (1.0f + k1[2]) +
                      (p2 - p1) * tension1 * (1.0f - k1[1]) * (1.0f - k1[2])) *
                     span / (previousSpan + span);
    const float tension2 = 1.0f - k2[0];
    const float td = ((p2 - p1) * tension2 * (1.0f - k2[1]) * (1.0f + k2[2]) +
                      (p3 - p2) * tension2 * (1.0f + k2[1]) * (1.0f - k2[2])) *
                     span / (span + nextSpan);
    const float value = h1 * p1 + h2 * p2 + h3 * ts + h4 * td;
    if (out != nullptr) {
        *out = value;
    }
    return value;
}

double EaseCosine(double t) {
    return 0.5 + 0.5 * std::cos(2.0 * std::numbers::pi * t);
}

float EaseSine(float t) {
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    // The two halves meet at 0.5: the sine climbs from -1 to 0 here and from 0 to 1 below.
    if (t < 0.5f) {
        return 0.5f + 0.5f * std::sin(kTwoPi * (0.75f - t / 2.0f));
    }
    return 0.5f + 0.5f * std::sin(kTwoPi * (t - 0.5f) / 2.0f);
}
