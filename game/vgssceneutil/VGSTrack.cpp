/*
 * Plays key-frame animation, measured in milliseconds. A key list read from the file is given to a
 * track, which finds the current key's command in a command table and installs that row's handler.
 * RunFrame passes the frame's time to the handler; what an ended key leaves over travels through
 * m_carried to the next key, and the last key wraps to the first. Tweens turn elapsed time into a
 * value that moves on a straight or parabolic curve.
 */
#include "game/vgssceneutil/VGSTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

#include "game/vgssceneutil/VGSIO.h"
#include "lib/app/ByteOrder.h"

// Cut toward zero: 1.5 seconds gives 1500, and -0.5 gives -500 in its unsigned 32-bit form.
DWORD SVGSKey::DurationMs() const {
    const double ms = double(duration) * 1000.0;
    // Truncated as the file's integer milliseconds; values beyond the integer range saturate.
    if (!(ms > -2147483648.0)) {
        // NaN fails the comparison above and so lands here too; it becomes 0.
        return ms != ms ? 0 : 0x80000000u;
    }
    if (ms >= 2147483647.0) {
        return 0x7FFFFFFFu;
    }
    return DWORD(INT32(ms));
}

float SVGSKey::ParamFloat(DWORD i) const {
    float f;
    std::memcpy(&f, &params[i], 4);
    return f;
}

// With s = t seconds, Advance evaluates s * (acceleration * s / 2 + speed) + start + offset.
// Accelerating from 0 to 10 over 2000 ms gives acceleration 5, so the value is 2.5 after one
// second and 10 after two. A zero duration starts at the end value.
void CVGSTween::Init(INT32 durationMs, float startValue, float endValue, int mode) {
    elapsed = 0;
    offset = 0;
    current = previous = startValue;
    duration = durationMs;
    start = startValue;
    end = endValue;
    speed = 0;
    acceleration = 0;
    if (durationMs != 0) {
        const float delta = endValue - startValue;
        const float t = float(DWORD(durationMs)) / 1000.0f;
        if (mode == ModeAccelerate) {
            acceleration = 2.0f * delta / (t * t);
        } else if (mode == ModeDecelerate) {
            // The same parabola run backwards: elapsed climbs from -duration to 0 and offset lifts
            // the curve by delta. For 0 to 10 over 2000 ms the value is 0 at -2 s, 7.5 at -1 s and
            // 10 at 0.
            acceleration = -(2.0f * delta / (t * t));
            offset = delta;
            // Negated in 32 bits, as the duration is read above: the most negative stays itself.
            elapsed = INT32(0u - DWORD(durationMs));
            duration = 0;
        } else {
            speed = delta / t;
        }
    } else {
        current = previous = endValue;
    }
    if (std::fabs(endValue - startValue) < 1e-6f) {
        current = endValue;
    }
}

int CVGSTween::Advance(INT32 ms) {
    previous = current;
    // Summed in 64 bits and clamped, so a huge step ends the tween instead of wrapping to a
    // negative time.
    const LONGLONG next = LONGLONG(elapsed) + ms;
    elapsed = INT32(std::clamp<LONGLONG>(next, INT32_MIN, INT32_MAX));
    if (elapsed >= duration) {
        current = end;
        return 0;
    }
    const float t = float(elapsed) / 1000.0f;
    current = t * (acceleration * t / 2.0f + speed) + start + offset;
    return 1;
}

int CVGSTween::ModeFromEasing(DWORD easing) {
    return easing == 1 ? ModeAccelerate : easing == 2 ? ModeDecelerate : ModeLinear;
}

bool FindVGSCommand(const SVGSCommandTable& table, const WCHAR* name, DWORD* id) {
    for (DWORD i = 0; name != nullptr && i < table.count; ++i) {
        if (std::u16string_view(table.rows[i].name) == name) {
            *id = i;
            return true;
        }
    }
    return false;
}

void CVGSKeyTrack::Install(void* context, const SVGSCommandTable* table) {
    const DWORD command = m_keys[m_index].command;
    // A command id beyond the table installs no handler; Run then answers RunIdle and RunFrame
    // moves on to the next key.
    m_handler = command < table->count ? table->rows[command].start : nullptr;
    m_context = context;
}

void CVGSKeyTrack::Start(void* context, const SVGSCommandTable* table) {
    m_index = 0;
    m_carried = 0;
    m_handler = nullptr;
    m_context = nullptr;
    if (m_count > 0 && m_keys != nullptr && table != nullptr) {
        Install(context, table);
    }
}

int CVGSKeyTrack::Run(DWORD ms) {
    if (m_handler == nullptr || m_context == nullptr) {
        return RunIdle;
    }
    const int r = m_handler(this, ms);
    // Dropping the handler keeps an ended key from running again before Next installs one.
    if (r == RunIdle || r == RunEnded) {
        m_handler = nullptr;
        m_context = nullptr;
    }
    return r;
}

void CVGSKeyTrack::Next(void* context, const SVGSCommandTable* table) {
    if (table == nullptr || m_keys == nullptr || m_count == 0) {
        return;
    }
    m_index = m_index + 1 < m_count ? m_index + 1 : 0;
    Install(context, table);
}

void CVGSKeyTrack::RunFrame(DWORD ms, void* context, const SVGSCommandTable* table) {
    DWORD given = ms;
    const int r = Run(ms);
    if (r == RunIdle || r == RunEnded) {
        Next(context, table);
    }
    if (r != RunIdle && r != 2 && r != RunEnded) {
        return;
    }
    // Keys that ended without using any of the time they were given; a whole pass of them
    // would hand the same time round forever.
    DWORD idle = (r == RunEnded && m_carried < given) || r == 2 ? 0 : 1;
    // With three keys that take no time, the first run counts as one idle key and the loop allows
    // two more.
    const DWORD bound = std::max<DWORD>(m_count, 1);
    while (idle < bound) {
        given = m_carried;
        const int r2 = Run(given);
        if (r2 != RunIdle && r2 != RunEnded) {
            return;
        }
        Next(context, table);
        if (r2 != RunEnded) {
            return;
        }
        idle = m_carried < given ? 0 : idle + 1;
    }
}

HRESULT ReadVGSKeyList(CVGSIO* element, HANDLE file,
                       HRESULT (CVGSIO::*readBytes)(HANDLE, void*, DWORD), SVGSKey** keys,
                       DWORD* count) {
    // The old list must be null or come from new[]; the outputs stay empty unless the whole list
    // is read.
    delete[] * keys;
    *keys = nullptr;
    *count = 0;
    BYTE raw[4];
    HRESULT hr = (element->*readBytes)(file, raw, 4);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD n = le::Load32(raw);
    if (n == 0) {
        return S_OK;
    }
    // The 64-bit product cannot wrap, so an oversized count is rejected before memory is allocated
    // for it.
    if (FAILED(hr = element->CheckAvailable(ULONGLONG(n) * vgs::kKeyBytes))) {
        return hr;
    }
    auto* list = new (std::nothrow) SVGSKey[n];
    if (list == nullptr) {
        return E_OUTOFMEMORY;
    }
    for (DWORD i = 0; i < n; ++i) {
        BYTE key[vgs::kKeyBytes];
        if (FAILED(hr = (element->*readBytes)(file, key, sizeof(key)))) {
            delete[] list;
            return hr;
        }
        list[i].command = le::Load32(key);
        const DWORD duration = le::Load32(key + 4);
        std::memcpy(&list[i].duration, &duration, 4);
        for (DWORD p = 0; p < vgs::kKeyParams; ++p) {
            list[i].params[p] = le::Load32(key + 8 + 4 * p);
        }
    }
    *keys = list;
    *count = n;
    return S_OK;
}
