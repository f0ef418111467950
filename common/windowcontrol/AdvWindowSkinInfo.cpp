/*
 * Checks and stores the values that make up a window skin, copies whole skins, and turns stored
 * anchors and wait settings into numbers for use. Setters copy what they are given into member
 * records and report bad input through a logged E_INVALIDARG. Each window owns heap copies of its
 * layers, and the type tag at the head of a layer decides how it is copied and deleted. A skin
 * holds its three windows in an array, and its message, name and face records point into that
 * array. Those pointers must be set again whenever a record is overwritten as a whole.
 */
#include "common/windowcontrol/AdvWindowSkinInfo.h"

#include <algorithm>
#include <new>

#include "common/savecontrol/SystemInf.h"
#include "lib/app/Logger.h"
#include "platform/base/Text.h"

namespace {

// The location comes from the caller, so the log entry points at the check that failed and not at
// this helper.
HRESULT Refuse(const SSrcLocation* at) {
    LogPrintf(at, LogLevelError, u"error");
    return E_INVALIDARG;
}

// Stores each anchor given; the x anchor is stored before the y anchor is checked.
HRESULT StoreAnchors(const SSkinAnchor* x, const SSkinAnchor* y, SSkinAnchor* target) {
    if (x == nullptr && y == nullptr) {
        return Refuse(SRCLOC);
    }
    if (x != nullptr) {
        // The kind is unsigned, so this one comparison rejects everything outside 0 to 2.
        if (x->kind > SkinAnchorEnd) {
            return Refuse(SRCLOC);
        }
        target[0] = *x;
    }
    if (y != nullptr) {
        if (y->kind > SkinAnchorEnd) {
            return Refuse(SRCLOC);
        }
        target[1] = *y;
    }
    return S_OK;
}

} // namespace

INT32 ResolveAnchor(INT32 start, INT32 end, const SSkinAnchor& anchor) {
    switch (anchor.kind) {
        case SkinAnchorBegin:
            return start + anchor.offset;
        case SkinAnchorCenter:
            // The halving is integer division: start 10, end 21 and offset 3 give 10 + 5 + 3 = 18.
            return start + (end - start) / 2 + anchor.offset;
        case SkinAnchorEnd:
            return end + anchor.offset;
        default:
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return start + anchor.offset;
    }
}

namespace AdvWindow {

HRESULT CWindowSkinInfo::SetMaxSize(const SIZE* size) {
    m_MaxSize = size != nullptr ? *size : SIZE{-1, -1};
    return S_OK;
}

HRESULT CWindowSkinInfo::SetMinSize(const SIZE* size) {
    m_MinSize = size != nullptr ? *size : SIZE{-1, -1};
    return S_OK;
}

HRESULT CWindowSkinInfo::SetDefaultSize(const SIZE* size) {
    if (size == nullptr) {
        m_DefaultSize = {100, 100};
        return S_OK;
    }
    // Zero is accepted in either dimension; a refused size leaves the stored one unchanged.
    if (size->cx < 0 || size->cy < 0) {
        return Refuse(SRCLOC);
    }
    m_DefaultSize = *size;
    return S_OK;
}

HRESULT CWindowSkinInfo::GetDefaultSize(SIZE* out) const {
    if (out == nullptr) {
        return Refuse(SRCLOC);
    }
    *out = m_DefaultSize;
    return S_OK;
}

HRESULT CWindowSkinInfo::SetTextStyle(const SSkinTextStyle* style) {
    if (style == nullptr) {
        return Refuse(SRCLOC);
    }
    m_TextStyle = *style;
    return S_OK;
}

HRESULT CWindowSkinInfo::GetTextStyle(SSkinTextStyle* out) const {
    if (out == nullptr) {
        return Refuse(SRCLOC);
    }
    *out = m_TextStyle;
    return S_OK;
}

// The record must really be the derived type its tag names, because the cast copies the full
// derived record, not just the shared head.
HRESULT CWindowSkinInfo::AddLayer(const SSkinLayer* record) {
    if (record == nullptr) {
        return Refuse(SRCLOC);
    }
    SSkinLayer* copy = nullptr;
    switch (record->type) {
        case SkinLayerVariable:
            copy = new (std::nothrow)
                SSkinVariableLayer(*static_cast<const SSkinVariableLayer*>(record));
            break;
        case SkinLayerFixed:
            copy = new (std::nothrow) SSkinFixedLayer(*static_cast<const SSkinFixedLayer*>(record));
            break;
        default:
            return Refuse(SRCLOC);
    }
    if (copy == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_OUTOFMEMORY;
    }
    // The vector entry takes ownership here and frees the copy through SLayerDelete.
    m_Layers.emplace_back(copy);
    return S_OK;
}

// SSkinLayer has no virtual destructor, so the pointer must be cast back to the type that was
// allocated before it is deleted.
void CWindowSkinInfo::SLayerDelete::operator()(SSkinLayer* layer) const {
    if (layer != nullptr && layer->type == SkinLayerFixed) {
        delete static_cast<SSkinFixedLayer*>(layer);
    } else {
        delete static_cast<SSkinVariableLayer*>(layer);
    }
}

// The existing layers go first, so other must be a different object. If a layer fails to copy, the
// sizes, the text style and the layers added so far stay in place.
HRESULT CWindowSkinInfo::CopyFrom(const CWindowSkinInfo& other) {
    ClearLayers();
    m_MaxSize = other.m_MaxSize;
    m_MinSize = other.m_MinSize;
    m_TextStyle = other.m_TextStyle;
    for (const auto& layer : other.m_Layers) {
        const HRESULT hr = AddLayer(layer.get());
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// The two settings fall back to the user's values independently, on any negative number. With 50
// per character, a base of 1000 and 20 characters the result is 50 * 20 + 1000 = 2000.
DWORD CWindowSkinInfo::CalcTextTime(DWORD count) const {
    const DWORD perChar = m_TextStyle.pageFeedTimePerChar < 0
                              ? g_SystemInf.GetAutoWaitPerChar()
                              : static_cast<DWORD>(m_TextStyle.pageFeedTimePerChar);
    const DWORD base = m_TextStyle.pageFeedTimeBase < 0
                           ? g_SystemInf.GetAutoWaitBase()
                           : static_cast<DWORD>(m_TextStyle.pageFeedTimeBase);
    return perChar * count + base;
}

CSkinInfo::CSkinInfo() {
    PointWindows();
}

void CSkinInfo::PointWindows() {
    m_MessageWindow.info = &m_Windows[0];
    m_NameWindow.info = &m_Windows[1];
    m_FaceWindow.info = &m_Windows[2];
}

void CSkinInfo::Reset() {
    m_ImageSetName[0] = 0;
    m_DefaultPosition = {0, 0};
    m_NameWindow = {};
    m_FaceWindow = {};
    for (DWORD i = 0; i < kWaitIconKinds; ++i) {
        m_WaitIcons[i] = {};
        m_HiddenWaitIcons[i] = {};
    }
    m_Option = 0;
    // Assigning empty records above set their info pointers to null, so this has to come after
    // them.
    PointWindows();
}

HRESULT CSkinInfo::CopyFrom(const CSkinInfo& other) {
    const HRESULT named = SetImageSetName(other.m_ImageSetName);
    if (FAILED(named)) {
        return named;
    }
    for (int i = 0; i < 3; ++i) {
        const HRESULT hr = m_Windows[i].CopyFrom(other.m_Windows[i]);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    m_DefaultPosition = other.m_DefaultPosition;
    m_NameWindow = other.m_NameWindow;
    m_FaceWindow = other.m_FaceWindow;
    for (DWORD i = 0; i < kWaitIconKinds; ++i) {
        m_WaitIcons[i] = other.m_WaitIcons[i];
        m_HiddenWaitIcons[i] = other.m_HiddenWaitIcons[i];
    }
    m_Option = other.m_Option;
    // The record assignments also copied the other skin's info pointers. Without this call the
    // name and face records would refer to windows owned by other.
    PointWindows();
    return S_OK;
}

HRESULT CSkinInfo::SetImageSetName(const WCHAR* name) {
    if (name == nullptr) {
        return Refuse(SRCLOC);
    }
    const size_t length = mirabu::WStrLen(name);
    // Exactly 260 characters still fit, since the buffer has one more element for the terminator,
    // which the copy below includes.
    if (length > kSkinNameMaxChars) {
        return Refuse(SRCLOC);
    }
    std::copy(name, name + length + 1, m_ImageSetName);
    return S_OK;
}

HRESULT CSkinInfo::SetNameWindowPosition(const SSkinAnchor* x, const SSkinAnchor* y) {
    return StoreAnchors(x, y, m_NameWindow.position);
}

HRESULT CSkinInfo::SetFaceWindowPosition(const SSkinAnchor* x, const SSkinAnchor* y) {
    return StoreAnchors(x, y, m_FaceWindow.position);
}

HRESULT CSkinInfo::SetFaceOrigin(const SSkinAnchor* x, const SSkinAnchor* y) {
    return StoreAnchors(x, y, m_FaceWindow.origin);
}

// The record is stored whole or not at all. Opacity is 0, 1 or 2 plus a fixed value, so the limit
// admits fixed values up to 255 (2 + 255 = 257). A source width or height of zero passes, but a
// zero frame or interval does not.
HRESULT CSkinInfo::SetWaitIcon(bool plain, DWORD kind, const SWaitIconSkin* record) {
    if (record == nullptr || kind >= kWaitIconKinds || record->blend >= 7 ||
        record->opacity >= 258 || record->srcW < 0 || record->srcH < 0 || record->frame == 0 ||
        record->interval == 0) {
        return Refuse(SRCLOC);
    }
    (plain ? m_WaitIcons : m_HiddenWaitIcons)[kind] = *record;
    return S_OK;
}

HRESULT CSkinInfo::GetWaitIcon(bool plain, DWORD kind, SWaitIconSkin* out) const {
    if (out == nullptr || kind >= kWaitIconKinds) {
        return Refuse(SRCLOC);
    }
    *out = (plain ? m_WaitIcons : m_HiddenWaitIcons)[kind];
    return S_OK;
}

} // namespace AdvWindow
