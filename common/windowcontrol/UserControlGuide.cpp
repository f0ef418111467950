/*
 * Keeps a row of control hints and draws it from a single texture through a resident task.
 * LoadControlGuide decodes the picture into g_UserControlGuide and starts the task if there is
 * none yet; from then on ControlGuideDrawProc draws whatever items the guide holds. Items are
 * added after loading, because AddItem refuses them without a texture and Load drops the ones
 * already there. A hint that brings its own texture is copied into the guide's picture when added,
 * so drawing needs no texture switch.
 */
#include "common/windowcontrol/UserControlGuide.h"

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/GsCopy.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/PngUtility.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

CUserControlGuide g_UserControlGuide;

namespace {

constexpr WCHAR kGuideArchive[] = u"gd.arc";
constexpr WCHAR kGuidePicture[] = u"ControlGuide.png";
// Above every screen, the dialogs and the effects.
constexpr DWORD kGuideDrPrio = 0xFFFFFF00;

// Non-null means the task has been created, which keeps a second LoadControlGuide from starting
// another.
CTaskInfo* s_GuideTask = nullptr;

} // namespace

CUserControlGuide::~CUserControlGuide() {
    Release();
}

// Can be called again to reload: the old picture and items go first. A failure partway keeps what
// was made so far until the next Release.
HRESULT CUserControlGuide::Load() {
    Release();
    HRESULT hr = m_Sprite.Initialize(kSpriteQuads);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    CPartialFile file;
    hr = OpenDataFile(&file, kGuideArchive, kGuidePicture, nullptr);
    if (SUCCEEDED(hr)) {
        LARGE_INTEGER zero = {};
        hr = file.Seek(&zero, FILE_BEGIN);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadPngForSTexture(&m_STexture, nullptr, file.GetNativeHandle(), 0, kGuidePicture, 0,
                                true, nullptr, nullptr);
    }
    // Reached on success and failure alike, so a failed seek or decode does not leave the file
    // open.
    file.Close();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The decode has to come first, since the size is taken from m_STexture; the upload in turn
    // needs that source attached.
    hr = g_Graphics.CreateVTexture(&m_pVTexture, m_STexture.GetSize(), 1, 0, false, u"");
    if (SUCCEEDED(hr)) {
        hr = m_pVTexture->AttachSource(&m_STexture);
    }
    if (SUCCEEDED(hr)) {
        hr = m_pVTexture->Upload(true);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Each successful load also resets the placement, so a position, opacity or alignment chosen
    // earlier has to be set again.
    m_X = 0;
    m_Y = 0;
    m_Opacity = 255;
    m_Align = ControlGuideLeftBelow;
    m_Changed = 0;
    m_CopiedHeight = 0;
    return S_OK;
}

void CUserControlGuide::Release() {
    m_ItemCount = 0;
    m_CopiedHeight = 0;
    m_Changed = 1;
    m_Sprite.Release();
    // The video texture goes before m_STexture, which was attached to it as its source. Clearing
    // the pointer makes a repeated Release skip the deletion and AddItem and Draw return
    // E_PENDING.
    if (m_pVTexture != nullptr) {
        g_Graphics.DeleteVTexture(m_pVTexture);
        m_pVTexture = nullptr;
    }
    m_STexture.Release();
}

// Returns 1 if the position was already set and 0 if it changed, so a nonzero result is not an
// error.
INT32 CUserControlGuide::SetPosition(INT32 x, INT32 y) {
    if (m_X == x && m_Y == y) {
        return 1;
    }
    m_X = x;
    m_Y = y;
    m_Changed = 1;
    return 0;
}

INT32 CUserControlGuide::SetOpacity(WORD value) {
    // Clamped before the comparison: 300 on an opacity of 255 counts as no change and returns 1.
    if (value > 255) {
        value = 255;
    }
    if (m_Opacity == value) {
        return 1;
    }
    m_Opacity = value;
    m_Changed = 1;
    return 0;
}

HRESULT CUserControlGuide::SetAlign(DWORD mode) {
    if (mode >= ControlGuideAlignCount) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (m_Align == mode) {
        // 1 is a success code, so FAILED does not tell an unchanged alignment from a new one;
        // E_INVALIDARG is the failure.
        return 1;
    }
    m_Align = mode;
    m_Changed = 1;
    return S_OK;
}

void CUserControlGuide::ClearItems() {
    m_ItemCount = 0;
    // Unlike Release, this keeps the textures. With the height back at 0, the next copied pictures
    // overwrite the earlier ones from the top.
    m_CopiedHeight = 0;
    m_Changed = 1;
}

HRESULT CUserControlGuide::AddItem(const SUserControlGuideItem* item) {
    if (item == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (m_ItemCount >= kMaxItems) {
        return LogPrintfHr(HR_NO_MORE_ITEMS, SRCLOC, LogLevelError, u"error");
    }
    if (m_pVTexture == nullptr) {
        return LogPrintfHr(E_PENDING, SRCLOC, LogLevelError, u"error");
    }
    SUserControlGuideItem& slot = m_Items[m_ItemCount];
    // The caller's item stays untouched; the changes below go to the stored copy, which keeps the
    // size, offsets and advance.
    slot = *item;
    if (item->texture == nullptr) {
        // Without a texture, the item's coordinates count from the corner at kPictureX, kPictureY
        // within the guide's own picture.
        slot.sourceX += kPictureX;
        slot.sourceY += kPictureY;
    } else {
        // Into the guide's own picture, so that the whole row comes from one texture.
        slot.sourceX = kPictureX;
        // Copied pictures stack downwards: with heights 24 and 30, the first starts at kPictureY,
        // the second at kPictureY + 24 and a third at kPictureY + 54.
        slot.sourceY = kPictureY + static_cast<INT32>(m_CopiedHeight);
        slot.texture = nullptr;
        const RECT rect{item->sourceX, item->sourceY, item->sourceX + item->width,
                        item->sourceY + item->height};
        HRESULT hr = CopyTextureRect(m_STexture.GetTexture(), slot.sourceX, slot.sourceY,
                                     item->texture->GetTexture(), &rect);
        // A failed copy or upload is logged but the item is still added, so S_OK does not prove
        // that its picture arrived.
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        // The copy changed m_STexture, while Draw uses m_pVTexture, so the change has to be
        // uploaded.
        hr = m_pVTexture->Upload(true);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        m_CopiedHeight += static_cast<DWORD>(item->height);
    }
    ++m_ItemCount;
    m_Changed = 1;
    return S_OK;
}

// The array ends with a null pointer; one holding just that empties the row. A given source
// replaces the texture of each item, in a local copy. If an item fails, those before it stay in
// the row.
HRESULT CUserControlGuide::SetItems(const SUserControlGuideItem* const* items, CSTexture* source) {
    if (items == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    ClearItems();
    for (; *items != nullptr; ++items) {
        SUserControlGuideItem item = **items;
        if (source != nullptr) {
            item.texture = source;
        }
        if (const HRESULT hr = AddItem(&item); FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

HRESULT CUserControlGuide::Draw() {
    m_Changed = 0;
    if (m_pVTexture == nullptr) {
        return E_PENDING;
    }
    m_Sprite.SetTexture(m_pVTexture);
    // Each hint takes its width in the row; its picture sits at its offsets from the hint's
    // left edge and the row's baseline.
    const INT32 baseline = m_Y + (m_Align == ControlGuideLeftBelow ? kHangingBaseline : 0);
    INT32 edge = m_X;
    for (DWORD i = 0; i < m_ItemCount; ++i) {
        const SUserControlGuideItem& item = m_Items[i];
        INT32 left = edge;
        // With m_X at 100 and advances of 40 and 30, right alignment puts the left edges at 100
        // and 140. The other modes subtract first, giving 60 and 30, so the first item ends up
        // rightmost.
        if (m_Align == ControlGuideRight) {
            edge += item.advance;
        } else {
            edge -= item.advance;
            left = edge;
        }
        const RECT source{item.sourceX, item.sourceY, item.sourceX + item.width,
                          item.sourceY + item.height};
        const HRESULT hr = m_Sprite.AddSpriteSimple(left + item.offsetX, baseline + item.offsetY,
                                                    &source, m_Opacity);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return m_Sprite.Draw(&g_Graphics, nullptr);
}

// The picture is loaded anew on each call, the task started just once. If loading fails, no task
// is started.
HRESULT LoadControlGuide() {
    const HRESULT hr = g_UserControlGuide.Load();
    if (FAILED(hr)) {
        return hr;
    }
    return s_GuideTask != nullptr ? S_OK : StartControlGuideTask(&s_GuideTask);
}

HRESULT StartControlGuideTask(CTaskInfo** slot) {
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    if (task == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    task->SetWorkReleaseProc(DetachTaskWorkProc);
    task->SetMoveProc(IdleTaskProc, nullptr);
    task->SetDrawProc(ControlGuideDrawProc, nullptr);
    task->DrPrio() = kGuideDrPrio;
    // Added to the flags already set, so those are kept.
    task->SetFlags(task->GetFlags() | TASKFLAG_RESIDENT);
    ShowTask(task);
    if (!AddTask(nullptr, task, 0)) {
        // A task that could not be added is still this function's to delete.
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

CTaskResult ControlGuideDrawProc(CTaskInfo*) {
    CUserControlGuide& guide = g_UserControlGuide;
    // Tested before the scene is opened, so an empty or invisible row costs no scene, and a guide
    // without a texture does not log E_PENDING on each call.
    if (guide.GetItemCount() == 0 || guide.GetOpacity() == 0 || guide.GetVTexture() == nullptr) {
        return CTaskResult::Continue;
    }
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    // Earlier drawing may have left other states or a smaller viewport, which would alter or clip
    // the row.
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    const HRESULT hr = guide.Draw();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    // Runs even if Draw failed, because the successful BeginScene needs its matching end.
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
