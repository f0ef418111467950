/*
 * Draws the pieces of a save slot on screen and prepares its texts. The buttons take pictures from
 * a shared atlas and layer them according to the focus mode, while the content object owns the
 * textures and text fields of one slot. MakeSlotTexts turns a slot's info into up to three strings
 * and a colour, and FormatSlotTexts lays those out in the fields. The content must be initialised
 * before its thumbnail can be uploaded.
 */
#include "common/savecontrol/savedatawindow/SaveDataParts.h"

#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/savecontrol/SystemInf.h"
#include "common/savecontrol/savedatawindow/SaveDataInfo.h"
#include "common/textcontrol/TextFieldUtility.h"
#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"

namespace {

constexpr DWORD kGrey = 0x808080;
constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kRingColour = 0xB4FFB4;
constexpr DWORD kClearSaveColour = 0x00FFFF;
constexpr UINT kThumbnailTextureSize = 128;
constexpr UINT kGlyphTextureSize = 256;
constexpr INT32 kFieldWidth = 220;
constexpr INT32 kFieldHeight = 72;

// Right and bottom are exclusive, as usual for a RECT: sourceX 10 with width 20 gives right 30.
RECT SourceOf(const SaveDataPicture& picture) {
    return RECT{picture.sourceX, picture.sourceY, picture.sourceX + picture.width,
                picture.sourceY + picture.height};
}

} // namespace

// A missing picture or atlas counts as success, so button sets can leave out layers and their
// callers need no null checks.
HRESULT DrawSaveDataPicture(const SaveDataPicture* picture, CTexture* atlas, INT32 x, INT32 y,
                            DWORD colour, WORD alpha) {
    if (picture == nullptr || atlas == nullptr) {
        return S_OK;
    }
    const RECT source = SourceOf(*picture);
    return DrawTexture(&g_Graphics, nullptr, x + picture->offsetX, y + picture->offsetY, atlas,
                       &source, 0, 0, 1, 1, 0, colour, alpha, picture->blend);
}

HRESULT CSaveDataButtonB::Draw(DWORD focusMode, bool disabled, INT32 x, INT32 y, INT32, INT32,
                               WORD alpha, WORD blink) const {
    if (m_pSet == nullptr) {
        return S_OK;
    }
    // Being disabled changes the colour alone; the pictures are still picked by focus mode.
    const DWORD colour = disabled ? kGrey : kWhite;
    const SaveDataPicture* back = focusMode != 0 ? m_pSet->focusBackground : m_pSet->background;
    HRESULT hr = DrawSaveDataPicture(back, m_pAtlas, x, y, colour, alpha);
    if (FAILED(hr)) {
        return hr;
    }
    switch (focusMode) {
        case 0:
            return DrawSaveDataPicture(m_pSet->normal, m_pAtlas, x, y, colour, alpha);
        case 1:
            // Only the focused face blinks, over a steady background. Alpha 200 with blink 128
            // gives 25600 / 255 = 100.
            return DrawSaveDataPicture(m_pSet->focused, m_pAtlas, x, y, colour,
                                       static_cast<WORD>(alpha * blink / 255));
        default:
            return DrawSaveDataPicture(m_pSet->pressed, m_pAtlas, x, y, colour, alpha);
    }
}

HRESULT CSaveDataButton::BuildList(std::vector<SElement>* list,
                                   const SaveDataFrameElement* elements, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        const SaveDataFrameElement& element = elements[i];
        if (element.kind != SAVEDATA_ELEMENT_FRAME && element.kind != SAVEDATA_ELEMENT_PICTURE) {
            continue;
        }
        // The entry keeps a pointer into the description table, so the table must live as long as
        // the button. A window that stays null marks a plain picture, which is how DrawList tells
        // the two kinds apart.
        SElement entry{&element, nullptr};
        if (element.kind == SAVEDATA_ELEMENT_FRAME) {
            entry.window.reset(new (std::nothrow) CPolyWindow());
            if (entry.window == nullptr) {
                return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
            }
            // A copy, so that setting the atlas does not alter the shared description.
            SPolyWindowDesc desc = static_cast<const SaveDataFrameWindow*>(element.data)->desc;
            desc.texture = m_pAtlas;
            const HRESULT hr = entry.window->Setup(&desc);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return hr;
            }
        }
        list->push_back(std::move(entry));
    }
    return S_OK;
}

HRESULT CSaveDataButton::Setup(const SaveDataFrameDesc* desc, CVTexture* atlas) {
    if (desc == nullptr || atlas == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Emptied first because BuildList appends; a second Setup would otherwise draw the old
    // elements too.
    m_Foreground.clear();
    m_Background.clear();
    m_Highlight.clear();
    m_pDesc = desc;
    m_pAtlas = atlas;
    HRESULT hr = BuildList(&m_Foreground, desc->foreground, desc->foregroundCount);
    if (SUCCEEDED(hr)) {
        hr = BuildList(&m_Background, desc->background, desc->backgroundCount);
    }
    if (SUCCEEDED(hr)) {
        hr = BuildList(&m_Highlight, desc->highlight, desc->highlightCount);
    }
    return hr;
}

HRESULT CSaveDataButton::DrawList(std::vector<SElement>& list, INT32 x, INT32 y, WORD alpha,
                                  WORD glow) {
    // With a glow the list is drawn again, added at the glow's share of the alpha.
    const int passes = glow > 0 ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        // Alpha 255 with glow 100 gives 100 for the added pass. Alpha and glow are expected in 0
        // to 255, since the window's opacity below is cut to a byte.
        const WORD a = pass == 0 ? alpha : static_cast<WORD>(alpha * glow / 255);
        for (SElement& entry : list) {
            HRESULT hr = S_OK;
            if (entry.window != nullptr) {
                const auto* frame = static_cast<const SaveDataFrameWindow*>(entry.element->data);
                // Position and size are set at each draw because the window stores them, while the
                // caller may move the button between frames.
                entry.window->SetPosition(x + frame->x, y + frame->y);
                entry.window->SetSize(frame->width, frame->height);
                // Set in both passes: the window is reused, and the additive mode of a glow pass
                // would otherwise carry over into the next frame's normal pass.
                entry.window->SetDrawMode(pass == 0 ? frame->drawMode : BLEND_ADD);
                entry.window->SetOpacity(static_cast<BYTE>(a));
                hr = entry.window->Draw(&g_Graphics, nullptr);
            } else {
                // Drawn from a copy, because the glow pass changes the blend mode and the table is
                // shared.
                SaveDataPicture picture = *static_cast<const SaveDataPicture*>(entry.element->data);
                if (pass != 0) {
                    picture.blend = BLEND_ADD;
                }
                hr = DrawSaveDataPicture(&picture, m_pAtlas, x, y, kWhite, a);
            }
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    return S_OK;
}

HRESULT CSaveDataButton::Draw(DWORD focusMode, bool, INT32 x, INT32 y, WORD alpha, WORD glow) {
    // Layers go from back to front, so the highlight lies over the background but under the
    // foreground. Only the highlight receives the glow, and only in focus modes 1 and 2.
    HRESULT hr = DrawList(m_Background, x, y, alpha, 0);
    if (SUCCEEDED(hr) && (focusMode == 1 || focusMode == 2)) {
        hr = DrawList(m_Highlight, x, y, alpha, glow);
    }
    if (SUCCEEDED(hr)) {
        hr = DrawList(m_Foreground, x, y, alpha, 0);
    }
    return hr;
}

HRESULT CSaveDataContent::Initialize() {
    // Frees what an earlier call created, so the content can be initialised again. After that each
    // step runs only if those before it succeeded, and a failure leaves the finished ones for
    // Release.
    Release();
    HRESULT hr = m_Thumbnail.Create(&g_Graphics, kThumbnailTextureSize, 0);
    if (SUCCEEDED(hr)) {
        // Made from m_Thumbnail, which must therefore exist first. Later changes to that texture
        // reach the video copy through Upload.
        hr = g_Graphics.CreateVTextureFromSource(&m_pThumbnailVideo, &m_Thumbnail, 1, false, u"",
                                                 false);
    }
    const UINT sizes[1] = {kGlyphTextureSize};
    if (SUCCEEDED(hr)) {
        hr = m_Glyphs.Create(&g_Graphics, 1, sizes);
    }
    for (CTextField& field : m_Fields) {
        if (SUCCEEDED(hr)) {
            hr = field.Initialize(&g_Graphics, nullptr, nullptr, 0);
        }
        if (SUCCEEDED(hr)) {
            hr = m_Glyphs.Attach(&field);
        }
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CSaveDataContent::Upload() {
    if (m_pThumbnailVideo == nullptr) {
        return HR_MISSING_OBJECT;
    }
    const HRESULT hr = m_pThumbnailVideo->Upload(true);
    // Success is 1, not S_OK. It passes SUCCEEDED, but a caller comparing with S_OK would take it
    // for something else.
    return FAILED(hr) ? hr : 1;
}

void CSaveDataContent::Release() {
    // Users go before what they depend on: the video texture before its source, the text fields
    // before the glyph textures they are attached to. Clearing the pointer keeps a second call
    // from deleting it twice.
    if (m_pThumbnailVideo != nullptr) {
        g_Graphics.DeleteVTexture(m_pThumbnailVideo);
        m_pThumbnailVideo = nullptr;
    }
    m_Thumbnail.Release();
    for (CTextField& field : m_Fields) {
        field.Uninitialize();
    }
    m_Glyphs.Release();
}

void CSaveDataContent::ClearTexts() {
    for (CTextField& field : m_Fields) {
        field.Clear();
    }
}

SSlotTexts MakeSlotTexts(const CSaveDataInfo2& info, const WCHAR* prefix, DWORD number,
                         bool autoOrQuick) {
    SSlotTexts texts;
    WCHAR line[256];
    // A file that exists but could not be read is treated like an empty slot, since its header
    // holds nothing to show. Only the first line is filled; prefix "No" and number 3 give "No.03 -
    // はじめから".
    if (info.exists == 0 || info.loaded == 0) {
        mirabu::FormatW(line, 256, u"%s.%02u - はじめから", prefix, number);
        texts.lines[0] = line;
    } else {
        const SLocalSaveHeader& header = info.header;
        // Label, scene title and comment share the first field as three rows, cut to the buffer's
        // 256 characters.
        mirabu::FormatW(line, 256, u"%s.%02u\n%s\n%s", prefix, number, header.sceneTitle,
                        header.comment);
        texts.lines[0] = line;
        DWORD hours = 0;
        DWORD minutes = 0;
        DWORD seconds = 0;
        DWORD millis = 0;
        SplitPlayTime(header.playTimeMs, &hours, &minutes, &seconds, &millis);
        mirabu::FormatW(line, 256, u"%4u時間 %2u分 %2u秒", hours, minutes, seconds);
        texts.lines[1] = line;
        SYSTEMTIME saved = {};
        // This conversion applies no time zone, so the date is shown just as it was stored. The
        // zeroed struct prints as zeros if the conversion fails.
        FileTimeToSystemTime(&header.saveTime, &saved);
        mirabu::FormatW(line, 256, u"%4u年 %2u月 %2u日  %2u時 %2u分 %2u秒", saved.wYear,
                        saved.wMonth, saved.wDay, saved.wHour, saved.wMinute, saved.wSecond);
        texts.lines[2] = line;
    }
    // The ring colour wins over the clear-save colour. The header flag is looked at only after a
    // successful load; with neither case the default colour stays.
    if (autoOrQuick) {
        texts.colour = kRingColour;
    } else if (info.loaded != 0 && (info.header.headerFlags & 0x1) != 0) {
        texts.colour = kClearSaveColour;
    }
    return texts;
}

HRESULT FormatSlotTexts(const CSaveDataInfo2* info, CTextField* fields, const WCHAR* prefix,
                        DWORD number, bool autoOrQuick) {
    if (info == nullptr || fields == nullptr || prefix == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Must stay alive through the loop, because format.text points into its strings. The caller's
    // array needs at least three fields.
    const SSlotTexts texts = MakeSlotTexts(*info, prefix, number, autoOrQuick);
    for (DWORD i = 0; i < 3; ++i) {
        CTextField& field = fields[i];
        // Clearing comes before the empty test, so a slot without play time and date does not keep
        // the lines of the slot shown before.
        field.Clear();
        field.SetSize(kFieldWidth, kFieldHeight);
        field.SetLayoutFlags(i == 0 ? 768 : 512);
        if (texts.lines[i].empty()) {
            continue;
        }
        STextFormat format;
        InitTextFormat(&format, 0);
        format.text = texts.lines[i].c_str();
        format.faceId = 0;
        format.size = 12;
        format.style.faceColor = texts.colour;
        format.style.effectFlags = 0x20000;
        format.style.quality = static_cast<BYTE>(g_SystemInf.GetTextAntialiasMode());
        format.style.shadowX = 1;
        format.style.shadowY = 1;
        format.style.shadowAlpha = 0x100;
        format.align = i == 0 ? 56 : 58;
        const HRESULT hr = field.SetText(&format);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

const SaveDataPicture* GetSaveDataWindowPicture(DWORD index, DWORD table) {
    // Both tables are empty pictures in this build.
    static const SaveDataPicture kTables[2][6] = {};
    if (index >= 6) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    // Any non-zero table selects the second one. The entry has static storage, so the caller may
    // keep the pointer but must not free it.
    return &kTables[table != 0 ? 1 : 0][index];
}
