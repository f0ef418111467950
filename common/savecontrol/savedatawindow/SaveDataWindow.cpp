/*
 * Runs the save, load and delete screen as a task whose per-frame update first collects finished
 * background slot reads and then steps a state machine. Button decisions and direct input choose
 * the next state; confirmation states start a dialog, the states after them wait for it and act on
 * the shared answer. The slot records are the common data: numbered slots are filled by jobs, the
 * auto and quick pages from lists in memory. The chosen slot and mode are written into the
 * caller's request before the screen closes. A page change has to cancel pending jobs first,
 * because page jobs are tied to positions on the current page.
 */
#include "common/savecontrol/savedatawindow/SaveDataWindow.h"

#include <algorithm>
#include <iterator>

#include "common/savecontrol/savedatawindow/CommentDialog.h"

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/gameres/SystemVoice.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/Thumbnail.h"
#include "common/directgraphics/GsCopy.h"
#include "common/utilitys/ThreadJob.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/windowcontrol/MessageDialog.h"
#include "common/windowcontrol/UserControlGuide.h"
#include "common/windowcontrol/QueryDialog.h"
#include "lib/app/InputPlus.h"
#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"
#include "platform/dialog/WinDialog.h"

namespace {

constexpr DWORD kFadeMs = 200;
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionDecide = 0x80;
constexpr DWORD kActionCancel = 0x100;
constexpr DWORD kActionPreviousPage = 0x400;
constexpr DWORD kActionNextPage = 0x800;
constexpr DWORD kActionSave = 0x100000;
constexpr DWORD kActionLoad = 0x200000;
constexpr DWORD kSeCursor = 1;
constexpr DWORD kSeClose = 4;
constexpr DWORD kSeSaved = 15;
constexpr DWORD kSeLoad = 16;
// The voice set after a save or a load.
constexpr DWORD kVoiceSetDone = 1;
constexpr DWORD kDeleteStyle = 0x1;
constexpr DWORD kQueryStyle = 0x101;
constexpr DWORD kQueryDefaultCursor = 0x20;
constexpr DWORD kQueryPriority = 10;
constexpr DWORD kQueryDrawPriority = 0xFE00C738;

bool FastForwardHeld() {
    return (g_Input.GetHeldActions() & kActionFastForward) != 0;
}

// Any one of the three conditions ends a fade at once: animation switched off in the settings,
// skip input, or the fast-forward action being held.
bool AnimationSkipped() {
    return !g_SystemInf.IsInterfaceAnimation() || IsSkipInputActive() || FastForwardHeld();
}

} // namespace

// The polling and cancelling loops treat THREADJOB_INVALID_ID as "no job here", so both tables
// must hold it before the first Update or Release.
CTWork_SaveDataWindow::CTWork_SaveDataWindow() : m_ScreenBlink(1000) {
    std::fill(std::begin(m_PageJobs), std::end(m_PageJobs), THREADJOB_INVALID_ID);
    std::fill(std::begin(m_SlotJobs), std::end(m_SlotJobs), THREADJOB_INVALID_ID);
}

CTWork_SaveDataWindow::~CTWork_SaveDataWindow() {
    Release();
}

// The order matters: jobs were posted with pointers into m_Infos, so they are cancelled before the
// records are reset. The dialog goes first, since it was started with pointers to m_Answer and
// m_MouseMode.
void CTWork_SaveDataWindow::Release() {
    StopTaskAndClearSlot(m_pDialog);
    ReleaseItems();
    CancelJobs();
    if (m_pAtlasVideo != nullptr) {
        g_Graphics.DeleteVTexture(m_pAtlasVideo);
        m_pAtlasVideo = nullptr;
    }
    m_Atlas.Clear();
    for (CSaveDataContent& content : m_Contents) {
        content.Release();
    }
    for (CSaveDataInfo2& info : m_Infos) {
        info.Reset();
    }
    m_HeaderSprite.Release();
}

// Builds the records for all pages. Numbered records get slot numbers counted from 1 and are
// marked for a background read; the rest start with number 0 and take their real data from the
// auto and quick lists.
HRESULT CTWork_SaveDataWindow::PrepareSlotInfos() {
    const SaveDataSlotFilter filter = m_pRequest->slotFilter;
    for (DWORD n = 0; n < kSaveDataInfoCount; ++n) {
        CSaveDataInfo2& info = m_Infos[n];
        const HRESULT hr = info.Setup(n < kSaveDataNumberedSlots ? n + 1 : 0, filter);
        if (FAILED(hr)) {
            return hr;
        }
        // A first verdict without a header, as nothing has been read yet. The auto and quick
        // entries are judged again below, once their header is known.
        info.allowed = info.Passes(nullptr) ? 1 : 0;
        info.needsRead = n < kSaveDataNumberedSlots ? 1 : 0;
        info.jobPosted = 0;
    }
    for (CSaveDataContent& content : m_Contents) {
        const HRESULT hr = content.Initialize();
        if (FAILED(hr)) {
            return hr;
        }
    }
    CLocalSaveDeque* const lists[] = {&g_AutoSaveSlots, &g_QuickSaveSlots};
    for (DWORD l = 0; l < 2; ++l) {
        CLocalSaveDeque& list = *lists[l];
        // The auto page is followed directly by the quick page, so l = 0 and l = 1 select the
        // first record of each. The loop below stops at the page size or at the end of the list,
        // whichever comes first.
        const DWORD first = (kSaveDataAutoPage + l) * kSaveDataSlotsPerPage;
        for (DWORD k = 0; k < kSaveDataSlotsPerPage && k < list.GetUsedCount(); ++k) {
            CLocalSaveInfo* entry = list.GetUsed(k);
            CSaveDataInfo2& info = m_Infos[first + k];
            info.index = entry->slot;
            info.header = entry->header;
            info.exists = 1;
            // The header and picture are already in memory, so the record counts as read and no
            // job is posted for it.
            info.loaded = 1;
            info.allowed = info.Passes(&info.header) ? 1 : 0;
            const HRESULT hr = CopySurfaceRect(info.thumbnail.GetSurface(), 0, 0,
                                               entry->thumbnail.GetSurface(), nullptr);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return hr;
            }
        }
    }
    return S_OK;
}

// Queues reads for the visible slots. jobPosted guards against a second job on the same record,
// whether it was posted here or by PostAllJobs.
HRESULT CTWork_SaveDataWindow::PostPageJobs() {
    for (DWORD j = 0; j < kSaveDataSlotsPerPage; ++j) {
        CSaveDataInfo2& info = InfoAt(j);
        if (info.needsRead == 0 || info.jobPosted != 0) {
            continue;
        }
        const HRESULT hr = PostSaveDataInfoLoadJob(&m_PageJobs[j], &info);
        if (FAILED(hr)) {
            return hr;
        }
        info.jobPosted = 1;
    }
    return S_OK;
}

// Queues the remaining numbered slots so that later page changes find them read. It has to run
// after PostPageJobs: the visible records are then already marked and stay in the page table,
// whose poll also builds their content.
HRESULT CTWork_SaveDataWindow::PostAllJobs() {
    for (DWORD n = 0; n < kSaveDataNumberedSlots; ++n) {
        CSaveDataInfo2& info = m_Infos[n];
        if (info.needsRead == 0 || info.jobPosted != 0) {
            continue;
        }
        const HRESULT hr = PostSaveDataInfoLoadJob(&m_SlotJobs[n], &info);
        if (FAILED(hr)) {
            return hr;
        }
        info.jobPosted = 1;
    }
    return S_OK;
}

namespace {

// S_FALSE while the job runs; S_OK once it is collected (done or cancelled: *done says which).
HRESULT CollectJob(DWORD* id, CSaveDataInfo2& info, bool* done) {
    *done = false;
    // A cancelled job is not an error here. It frees the id and jobPosted but leaves needsRead
    // set, so the next RefreshPage can post the read again.
    const HRESULT hr = GetThreadJobResult(*id);
    if (hr == S_FALSE) {
        return S_FALSE;
    }
    if (FAILED(hr) && hr != HR_CANCELLED) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    *id = THREADJOB_INVALID_ID;
    info.jobPosted = 0;
    if (hr == S_OK) {
        info.needsRead = 0;
        *done = true;
    }
    return S_OK;
}

} // namespace

// Collects reads for the visible positions and builds the slot's thumbnail and texts as soon as
// its record is complete. Positions are resolved through the current page, so the table must not
// outlive a page change.
HRESULT CTWork_SaveDataWindow::PollPageJobs() {
    for (DWORD j = 0; j < kSaveDataSlotsPerPage; ++j) {
        if (m_PageJobs[j] == THREADJOB_INVALID_ID) {
            continue;
        }
        bool done = false;
        HRESULT hr = CollectJob(&m_PageJobs[j], InfoAt(j), &done);
        if (SUCCEEDED(hr) && done) {
            hr = PrepareSlotContent(j);
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CTWork_SaveDataWindow::PollAllJobs() {
    for (DWORD n = 0; n < kSaveDataNumberedSlots; ++n) {
        if (m_SlotJobs[n] == THREADJOB_INVALID_ID) {
            continue;
        }
        bool done = false;
        // These records lie outside the visible page, so nothing is drawn from them now;
        // RefreshPage builds their content when their page is opened.
        const HRESULT hr = CollectJob(&m_SlotJobs[n], m_Infos[n], &done);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// Must run while m_Page still names the page the jobs were posted for, because InfoAt uses it to
// find the record. needsRead stays set, so the slot is read again on the next refresh.
void CTWork_SaveDataWindow::CancelPageJobs() {
    for (DWORD j = 0; j < kSaveDataSlotsPerPage; ++j) {
        if (m_PageJobs[j] != THREADJOB_INVALID_ID) {
            g_Worker.CancelJob(m_PageJobs[j]);
            m_PageJobs[j] = THREADJOB_INVALID_ID;
            InfoAt(j).jobPosted = 0;
        }
    }
}

void CTWork_SaveDataWindow::CancelAllJobs() {
    for (DWORD n = 0; n < kSaveDataNumberedSlots; ++n) {
        if (m_SlotJobs[n] != THREADJOB_INVALID_ID) {
            g_Worker.CancelJob(m_SlotJobs[n]);
            m_SlotJobs[n] = THREADJOB_INVALID_ID;
            m_Infos[n].jobPosted = 0;
        }
    }
}

void CTWork_SaveDataWindow::CancelJobs() {
    if (!g_Worker.IsStarted()) {
        return;
    }
    // The earlier pause state is remembered so that a worker somebody else had paused is not
    // resumed by accident.
    const bool paused = g_Worker.IsPaused();
    g_Worker.Pause();
    CancelPageJobs();
    CancelAllJobs();
    if (!paused) {
        g_Worker.Resume();
    }
}

// Lists the modes the two switch buttons can lead to, leaving out the current mode and those the
// request forbids. With SAVEWIN_NO_SAVE set in load mode, for example, save is missing from the
// list. A third entry is refused, as Decide has just the ids 0 and 1 for these buttons.
HRESULT CTWork_SaveDataWindow::BuildModeSwitchList() {
    m_SwitchModeCount = 0;
    const DWORD flags = m_pRequest->flags;
    for (DWORD mode = SAVEWIN_MODE_SAVE; mode <= SAVEWIN_MODE_DELETE; ++mode) {
        if (mode == m_Mode || (mode == SAVEWIN_MODE_SAVE && (flags & SAVEWIN_NO_SAVE) != 0) ||
            (mode == SAVEWIN_MODE_LOAD && (flags & SAVEWIN_NO_LOAD) != 0)) {
            continue;
        }
        if (m_SwitchModeCount == 2) {
            return E_FAIL;
        }
        m_SwitchModes[m_SwitchModeCount++] = mode;
    }
    return S_OK;
}

// Prepares everything while the task is hidden; the SDWS_OPEN state shows it on the first update.
// The request is kept by pointer and written to later, so it must stay alive as long as the
// screen.
HRESULT CTWork_SaveDataWindow::Initialize(CTaskInfo* task, SaveDataWindowRequest* request) {
    if (task == nullptr || request == nullptr) {
        return E_INVALIDARG;
    }
    // Delete mode has no forbidding flag; save and load are refused when the request excludes
    // them.
    const bool allowed =
        (request->mode == SAVEWIN_MODE_SAVE && (request->flags & SAVEWIN_NO_SAVE) == 0) ||
        (request->mode == SAVEWIN_MODE_LOAD && (request->flags & SAVEWIN_NO_LOAD) == 0) ||
        request->mode == SAVEWIN_MODE_DELETE;
    if (!allowed) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    m_pRequest = request;
    m_pTask = task;
    m_Mode = request->mode;
    m_MouseMode = request->mouseFlag != nullptr ? *request->mouseFlag : 0;
    task->SetMoveProc(SaveDataWindowMoveProc, nullptr);
    task->SetDrawProc(SaveDataWindowDrawProc, nullptr);
    task->Hide();
    HRESULT hr = m_HeaderSprite.Initialize(100);
    if (SUCCEEDED(hr)) {
        hr = LoadResources();
    }
    if (SUCCEEDED(hr)) {
        hr = PrepareSlotInfos();
    }
    if (SUCCEEDED(hr)) {
        hr = BuildModeSwitchList();
    }
    if (SUCCEEDED(hr)) {
        hr = CreateItems();
    }
    if (SUCCEEDED(hr)) {
        hr = SetupFrames();
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_Page = g_SystemInf.GetSaveScreenPage();
    // The remembered page may come from another mode. Auto and quick pages exist in load mode
    // alone, so a remembered auto page opens as page 0 when saving or deleting, as does a page
    // number out of range.
    if (m_Page >= kSaveDataPages || (m_Mode != SAVEWIN_MODE_LOAD && m_Page >= kSaveDataAutoPage)) {
        m_Page = 0;
    }
    m_State = SDWS_OPEN;
    m_NoFocusSound = 0;
    // Static storage keeps the items and the null-terminated pointer list valid after this
    // function returns, whatever the guide keeps of them.
    static const SUserControlGuideItem kGuide[4] = {
        {kActionNextPage, 0, 0, -13, 75, 376, 79, 75, 16, nullptr},
        {kActionPreviousPage, 0, 0, -13, 75, 376, 63, 75, 16, nullptr},
        {kActionDecide, 0, 0, -13, 32, 376, 95, 32, 16, nullptr},
        {kActionCancel, 0, 0, -13, 87, 376, 127, 87, 16, nullptr},
    };
    static const SUserControlGuideItem* const kGuideItems[5] = {&kGuide[0], &kGuide[1], &kGuide[2],
                                                                &kGuide[3], nullptr};
    g_UserControlGuide.SetAlign(ControlGuideLeftBelow);
    g_UserControlGuide.SetPosition(796, 5);
    g_UserControlGuide.ClearItems();
    hr = g_UserControlGuide.SetItems(kGuideItems, m_Atlas.GetAt(0));
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

// Load mode counts the auto and quick pages as well; the other modes stop before them. Paging
// wraps on this count, so those pages cannot be reached by wheel or keys while saving or deleting.
DWORD CTWork_SaveDataWindow::PageCount() const {
    return m_Mode == SAVEWIN_MODE_LOAD ? kSaveDataPages : kSaveDataAutoPage;
}

// Rebuilds the visible page. Records already read get their content at once; for the others the
// texts stay empty until PollPageJobs collects their job. The visible slots are queued ahead of
// the rest.
HRESULT CTWork_SaveDataWindow::RefreshPage() {
    for (CSaveDataContent& content : m_Contents) {
        content.ClearTexts();
    }
    const bool numbered = m_Page < kSaveDataAutoPage;
    for (DWORD j = 0; j < kSaveDataSlotsPerPage; ++j) {
        CSaveDataInfo2& info = InfoAt(j);
        // Auto and quick records have no file job, so a reread request on these pages is dropped
        // here and the content is rebuilt from the record.
        if (!numbered) {
            info.needsRead = 0;
        }
        if (info.needsRead == 0) {
            const HRESULT hr = PrepareSlotContent(j);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    if (numbered) {
        const HRESULT hr = PostPageJobs();
        if (FAILED(hr)) {
            return hr;
        }
    }
    return PostAllJobs();
}

// Cancelling comes before the new page number is stored, because the page jobs are matched to
// records through the old one. Unfinished reads are posted again by RefreshPage, with the new page
// at the front.
HRESULT CTWork_SaveDataWindow::ChangePage(DWORD page) {
    CancelJobs();
    m_Page = page;
    const HRESULT hr = RefreshPage();
    if (SUCCEEDED(hr)) {
        SetupNavigation();
    }
    return hr;
}

// Used after a save, a delete or a failed load, when the record may no longer match the file.
// Until the new read is collected, Decide ignores the slot.
HRESULT CTWork_SaveDataWindow::RereadSlot(DWORD position) {
    CSaveDataInfo2& info = InfoAt(position);
    info.loaded = 0;
    info.needsRead = 1;
    return RefreshPage();
}

// Input is blocked before the decision is handled, so a second button cannot be decided while a
// state change is pending. If Decide left the state alone, the buttons are enabled again here;
// otherwise SDWS_RESTORE_FOCUS does it later and returns the focus to m_RestoreId.
void CTWork_SaveDataWindow::OnButtonDecided(DWORD id) {
    const DWORD state = m_State;
    m_RestoreId = m_FocusId;
    if (m_pRoot != nullptr) {
        m_pRoot->Enable(false);
    }
    Decide(id);
    if (m_State == state) {
        if (m_pRoot != nullptr) {
            m_pRoot->Enable(true);
        }
        if (m_MouseMode != 0) {
            FocusButton(m_RestoreId);
        }
    }
}

// Turns a button id into the next state. Ids 0 and 1 switch the mode, 2 to 11 are slot positions 0
// to 9, 12 to 23 are page tabs, and 24 to 28 are the single buttons named below. Id 14, for
// instance, asks for page 2.
void CTWork_SaveDataWindow::Decide(DWORD id) {
    constexpr DWORD kFirstSlot = 2;
    constexpr DWORD kFirstTab = 12;
    constexpr DWORD kQuit = 24;
    constexpr DWORD kTitle = 25;
    constexpr DWORD kClose = 26;
    constexpr DWORD kPreviousPage = 27;
    constexpr DWORD kNextPage = 28;
    if (id < kFirstSlot) {
        if (id < m_SwitchModeCount && m_SwitchModes[id] != m_Mode) {
            m_TargetMode = m_SwitchModes[id];
            PlayStaticSe(kSeCursor);
            Next(SDWS_MODE_SWITCH_START);
        }
    } else if (id < kFirstTab) {
        m_SelectedPosition = id - kFirstSlot;
        const CSaveDataInfo2& info = InfoAt(m_SelectedPosition);
        // The record's exists and allowed values cannot be relied on until the read is collected,
        // so the click is dropped and the state stays as it was.
        if (info.needsRead != 0 || info.jobPosted != 0) {
            return; // still being read
        }
        if (m_Mode == SAVEWIN_MODE_SAVE) {
            PlayStaticSe(kSeCursor);
            Next(SDWS_SAVE_CONFIRM);
        } else if (m_Mode == SAVEWIN_MODE_LOAD) {
            PlayStaticSe(kSeCursor);
            Next(SDWS_LOAD_CONFIRM);
        } else if (m_Mode == SAVEWIN_MODE_DELETE && info.exists != 0) {
            PlayStaticSe(kSeCursor);
            Next(SDWS_DELETE_CONFIRM);
        }
    } else if (id < kQuit) {
        if (id - kFirstTab != m_Page) {
            m_NewPage = id - kFirstTab;
            PlayStaticSe(kSeCursor);
            Next(SDWS_PAGE_SWITCH);
        }
    } else if (id == kQuit) {
        Next(SDWS_QUIT_GAME);
    } else if (id == kTitle) {
        PlayStaticSe(kSeCursor);
        Next(SDWS_TITLE_CONFIRM);
    } else if (id == kClose) {
        PlayStaticSe(kSeCursor);
        // Overwrites any slot number in the request, so that closing by this button does not look
        // like a choice.
        m_pRequest->slot = SAVEWIN_NO_SLOT;
        Next(SDWS_CLOSE);
    } else if (id == kPreviousPage || id == kNextPage) {
        const DWORD pages = PageCount();
        PlayStaticSe(kSeCursor);
        // Both directions wrap. The page count is added before subtracting so the unsigned value
        // cannot go below zero: from page 0 of 12, the previous page is (0 + 12 - 1) % 12 = 11.
        m_NewPage = id == kNextPage ? (m_Page + 1) % pages : (m_Page + pages - 1) % pages;
        Next(SDWS_PAGE_SWITCH);
    }
}

DWORD CTWork_SaveDataWindow::SlotIndexAt(DWORD position) const {
    return m_Infos[m_Page * kSaveDataSlotsPerPage + position].index;
}

// Numbered slots count on across pages, while the auto and quick pages start again at 1. With ten
// slots to a page, position 2 on page 1 gives "no.13", and position 2 on the auto page gives
// "auto.03".
std::u16string CTWork_SaveDataWindow::FormatSlotName(DWORD position) const {
    WCHAR name[32];
    if (m_Page < kSaveDataAutoPage) {
        mirabu::FormatW(name, 32, u"%s.%02u", u"no", m_Page * kSaveDataSlotsPerPage + position + 1);
    } else {
        mirabu::FormatW(name, 32, u"%s.%02u", m_Page == kSaveDataAutoPage ? u"auto" : u"quick",
                        position + 1);
    }
    return name;
}

namespace {

void ShowBox(const WCHAR* format, const WCHAR* text) {
    ReportToDebugWindow(SRCLOC, nullptr, MB_ICONERROR, nullptr, format, text);
}

// A message box of the screen over a capture, always shown.
HRESULT ShowMessage(BYTE* mouseMode, const WCHAR* format, const WCHAR* name) {
    WCHAR text[256];
    mirabu::FormatW(text, 256, format, name);
    const HRESULT hr = StartMessageDialogInter(nullptr, mouseMode, text, CONFIRM_ALWAYS, 0);
    return FAILED(hr) ? hr : S_OK;
}

// A missing file and a folder both count as not read-only; callers that care about those cases
// test for them separately.
bool IsReadOnlyFile(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

const WCHAR kNoOverwrite[] = u"%s のデータは上書きが禁止されています。";

} // namespace

// Decides whether loading may go on. m_Answer ends as 1 to proceed; any other value returns to
// input. It is set to 2 up front so that each early return means "no".
HRESULT CTWork_SaveDataWindow::LoadConfirm() {
    GetDialogControl().SetFocus(nullptr, false);
    const CSaveDataInfo2& info = InfoAt(m_SelectedPosition);
    const std::u16string name = FormatSlotName(m_SelectedPosition);
    m_Answer = 2;
    // A slot rejected by the request's filter is turned down without a message.
    if (info.allowed == 0) {
        return S_OK;
    }
    // Kept for DoLoad, which must act on what the player was told: a slot shown as missing starts
    // from the beginning instead of being loaded.
    m_LoadFileSeen = info.exists != 0;
    if (!g_SystemInf.IsConfirmationEnabled(CONFIRM_LOAD)) {
        m_Answer = 1;
        return S_OK;
    }
    WCHAR text[256];
    mirabu::FormatW(text, 256,
                    m_LoadFileSeen
                        ? u"%s のデータをロードします。よろしいですか？"
                        : u"%s のデータは存在していません。\n初めから始めます。よろしいですか？",
                    name.c_str());
    // The default-cursor style is added when the mouse is not in use, for this and the other
    // queries of the screen.
    return ShowQuery(text, u"はい", u"キャンセル",
                     kQueryStyle | (m_MouseMode == 0 ? kQueryDefaultCursor : 0), CONFIRM_LOAD);
}

// Puts the result into the request. S_OK lets the screen leave; S_FALSE keeps it open after an
// unreadable file, and a failure code ends up as an error of the task.
HRESULT CTWork_SaveDataWindow::DoLoad() {
    const DWORD slot = SlotIndexAt(m_SelectedPosition);
    g_SystemInf.SetSaveScreenValue208(slot);
    if (!m_LoadFileSeen) {
        // Slot 0 stands for starting from the beginning; numbered slots count from 1, so the two
        // cannot be confused.
        m_pRequest->slot = 0;
        return S_OK;
    }
    const HRESULT hr = VerifyLocalSaveSlot(slot);
    if (SUCCEEDED(hr)) {
        m_pRequest->slot = slot;
        return S_OK;
    }
    // The screen stays open and the running game is kept: the slot word is not written.
    ReportToDebugWindow(SRCLOC, nullptr, MB_ICONERROR, nullptr,
                        u"セーブファイルの読み込みに失敗しました。\nファイルが壊れている可能性があ"
                        u"ります。\nfile=%u\n",
                        slot);
    const HRESULT reread = RereadSlot(m_SelectedPosition);
    // S_FALSE passes the FAILED test in Update, so the task goes on, but SDWS_LOAD sees that it is
    // not S_OK and returns to input.
    return FAILED(reread) ? reread : S_FALSE;
}

HRESULT CTWork_SaveDataWindow::DeleteConfirm() {
    GetDialogControl().SetFocus(nullptr, false);
    const DWORD slot = SlotIndexAt(m_SelectedPosition);
    const std::u16string name = FormatSlotName(m_SelectedPosition);
    m_Answer = 2;
    // The result is a set of file attributes, not a yes or no. INVALID_FILE_ATTRIBUTES has every
    // bit set, so it must be ruled out before the read-only bit is tested, or a missing file would
    // be reported as write-protected.
    const DWORD attributes = LocalSaveSlotExists(slot);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        ShowBox(u"%s のデータは存在していません。", name.c_str());
        return S_OK;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ShowMessage(&m_MouseMode,
                           u"%s のデータは上書きが禁止されています。\n削除することはできません。",
                           name.c_str());
    }
    if (!g_SystemInf.IsConfirmationEnabled(CONFIRM_DELETE)) {
        m_Answer = 1;
        PlayStaticSe(kSeCursor);
        return S_OK;
    }
    WCHAR text[256];
    mirabu::FormatW(text, 256, u"%s のデータを削除します。よろしいですか？", name.c_str());
    return ShowQuery(text, u"はい", u"キャンセル",
                     kDeleteStyle | (m_MouseMode == 0 ? kQueryDefaultCursor : 0), CONFIRM_DELETE);
}

// A failed delete is reported but is not an error of the screen. The slot is read again either
// way, so the display follows what is really on disk.
HRESULT CTWork_SaveDataWindow::DoDelete() {
    const DWORD slot = SlotIndexAt(m_SelectedPosition);
    if (!DeleteLocalSaveSlot(slot)) {
        WCHAR path[MAX_PATH] = {};
        MakeLocalSaveFileName(path, slot);
        ShowBox(u"ファイル \"%s\" の削除に失敗しました。", path);
    }
    return RereadSlot(m_SelectedPosition);
}

HRESULT CTWork_SaveDataWindow::SaveConfirm() {
    GetDialogControl().SetFocus(nullptr, false);
    const std::u16string name = FormatSlotName(m_SelectedPosition);
    m_Answer = 2;
    const DWORD attributes = LocalSaveSlotExists(SlotIndexAt(m_SelectedPosition));
    if (IsReadOnlyFile(attributes)) {
        return ShowMessage(&m_MouseMode,
                           u"%s のデータは上書きが禁止されています。\nセーブすることはできません。",
                           name.c_str());
    }
    const bool file =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // There is nothing to overwrite without a file, so an empty slot is saved without asking. A
    // folder of the same name also passes here and is reported by SaveSlot.
    if (!file || !g_SystemInf.IsConfirmationEnabled(CONFIRM_SAVE)) {
        m_Answer = 1;
        return S_OK;
    }
    WCHAR text[256];
    mirabu::FormatW(text, 256, u"%s のデータに上書きします。よろしいですか？", name.c_str());
    return ShowQuery(text, u"はい", u"キャンセル",
                     kQueryStyle | (m_MouseMode == 0 ? kQueryDefaultCursor : 0), CONFIRM_SAVE);
}

HRESULT CTWork_SaveDataWindow::SaveSlot() {
    const std::u16string name = FormatSlotName(m_SelectedPosition);
    // Asked again because a confirmation may have been open for many frames since SaveConfirm
    // looked, and the file may have changed meanwhile. Both refusals below count as handled, so
    // the screen stays open.
    const DWORD attributes = LocalSaveSlotExists(SlotIndexAt(m_SelectedPosition));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ShowBox(u"%s のデータと同名のフォルダが存在している為、セーブファイルを作成できませんでし"
                u"た。\n",
                name.c_str());
        return S_OK;
    }
    if (IsReadOnlyFile(attributes)) {
        return ShowMessage(&m_MouseMode, kNoOverwrite, name.c_str());
    }
    return DoSave(m_SelectedPosition);
}

// Writes the session to the slot: optional comment, thumbnail, header flags, file, and then the
// settings. The settings, sound and voice follow only a successful write, so a failed save does
// not become the last saved slot.
HRESULT CTWork_SaveDataWindow::DoSave(DWORD position) {
    const DWORD slot = SlotIndexAt(position);
    UpdateSessionTitle();
    if (g_SystemInf.IsSaveCommentInput()) {
        SaveCommentDialogParam param;
        param.number = slot;
        const CSaveDataInfo2& info = InfoAt(position);
        // The old comment is offered for editing when the slot's header has been read; otherwise
        // the dialog gets none.
        param.initialComment = info.loaded != 0 ? info.header.comment : nullptr;
        const HRESULT hr = ShowCommentDialog(&param);
        if (FAILED(hr)) {
            return S_OK; // cancelled or failed: nothing is saved
        }
        // The whole array is cleared first, so a shorter comment leaves no characters of a longer
        // one behind its terminator.
        std::fill(std::begin(g_SessionHeader.comment), std::end(g_SessionHeader.comment), 0);
        mirabu::WStrCopy(g_SessionHeader.comment, SLOT_COMMENT_CHARS, param.comment.c_str());
        if (param.dontAskAgain) {
            g_SystemInf.SetSaveCommentInput(false);
        }
    }
    UpdateSessionTitle();
    CSSurface thumbnail;
    HRESULT hr = CreateThumbnailSurface(&thumbnail);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Without a capture (it failed when the screen opened) the slot keeps a cleared picture
    // rather than the save failing.
    hr = MakeThumbnail(&thumbnail);
    if (FAILED(hr) && hr != HR_MISSING_OBJECT) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // A clear-data save sets bits 0 and 1; an ordinary save removes bit 0 alone. Bit 0 is dropped
    // again after the write, so it marks this file and not the running session, while bit 1
    // remains: flags 0 become 3 in the file and 2 afterwards, and a later ordinary save writes 2.
    if ((m_pRequest->flags & SAVEWIN_CLEAR_SAVE) != 0) {
        g_SessionHeader.headerFlags |= 0x3;
    } else {
        g_SessionHeader.headerFlags &= ~0x1;
    }
    const HRESULT saved = SaveLocalSaveSlot(slot, &thumbnail);
    g_SessionHeader.headerFlags &= ~0x1;
    if (FAILED(saved)) {
        LogHResultError(SRCLOC, saved);
        ShowSaveWriteError(saved, static_cast<INT32>(slot) - 1);
        // The write may have stopped partway, so the slot is read again to show its actual
        // condition.
        return RereadSlot(position);
    }
    hr = RereadSlot(position);
    if (FAILED(hr)) {
        return hr;
    }
    g_SystemInf.SetSaveScreenValue208(slot);
    // The settings keep the last saved slot as its index less one.
    g_SystemInf.SetLastSaveSlot(static_cast<INT32>(slot) - 1);
    SaveSettingsAfterSave();
    PlayStaticSe(kSeSaved);
    g_SystemVoice.Prepare(kVoiceSetDone);
    g_SystemVoice.Play();
    return S_OK;
}

// The wait states rely on this being false both when no dialog was started and when one has
// finished. A step that needed no question therefore passes straight on.
bool CTWork_SaveDataWindow::DialogRunning() const {
    return m_pDialog != nullptr && m_pDialog->IsActive();
}

// A repeat request sticks until Update clears it, so a later call in the same pass without one
// cannot withdraw it.
void CTWork_SaveDataWindow::Next(DWORD state, bool repeat) {
    m_State = state;
    m_Repeat = m_Repeat || repeat;
}

// The buttons hold their own copy of the alpha, which has to follow the screen's during the fades.
void CTWork_SaveDataWindow::SetAlpha(WORD alpha) {
    m_Alpha = alpha;
    for (SaveDataButtonEntry& entry : m_Buttons) {
        entry.alpha = alpha;
    }
}

// Advances the fade clock; true when the fade has reached its end.
bool CTWork_SaveDataWindow::FadeStep(DWORD elapsed) {
    // The clock is clamped to kFadeMs, which keeps the callers' alpha within 0 to 255. After 50
    // ms, fading in gives 50 * 255 / 200 = 63 and fading out gives 255 - 63 = 192.
    m_FadeTime += elapsed;
    if (AnimationSkipped() || m_FadeTime >= kFadeMs) {
        m_FadeTime = kFadeMs;
    }
    return m_FadeTime >= kFadeMs;
}

void CTWork_SaveDataWindow::RememberPage() {
    g_SystemInf.SetSaveScreenPage(m_Page);
}

// Starts a two-button query that reports through m_Answer and m_MouseMode; the state after it
// reads the answer once DialogRunning turns false. Callers set m_Answer to 2 beforehand.
HRESULT CTWork_SaveDataWindow::ShowQuery(const WCHAR* message, const WCHAR* button1,
                                         const WCHAR* button2, DWORD style, DWORD kind) {
    SQueryRecord record;
    record.message = message;
    record.captions[0] = button1;
    record.captions[1] = button2;
    record.style = style | 0x10000000;
    record.kind = kind;
    const HRESULT hr = StartQueryDialogVx(&m_pDialog, m_pTask, kQueryPriority, kQueryDrawPriority,
                                          &m_Answer, &m_MouseMode, record);
    // A return of 1 is taken as the first button having been chosen, so the waiting state goes
    // ahead.
    if (hr == 1) {
        m_Answer = 1;
    }
    return FAILED(hr) ? hr : S_OK;
}

// Handles the wheel and action keys that do not go through a button. One kind of input is served
// per call, in the order next page, previous page, cancel, mode shortcut.
HRESULT CTWork_SaveDataWindow::InputState() {
    if (IsQuitQueryActive()) {
        return S_OK;
    }
    const DWORD pages = PageCount();
    const UINT64 repeat = g_Input.GetRepeatActions();
    const UINT64 pressed = g_Input.GetPressedActions();
    if (g_WheelNotches < 0 || (repeat & kActionNextPage) != 0) {
        // Each wheel notch moves one page, a key press exactly one. Whichever device was used also
        // sets m_MouseMode, which later decides whether focus and query cursor are placed for the
        // keyboard.
        const DWORD notches = g_WheelNotches < 0 ? static_cast<DWORD>(-g_WheelNotches) : 0;
        m_MouseMode = notches != 0 ? 1 : 0;
        PlayStaticSe(kSeCursor);
        return ChangePage((m_Page + (notches != 0 ? notches : 1) % pages) % pages);
    }
    if (g_WheelNotches > 0 || (repeat & kActionPreviousPage) != 0) {
        const DWORD notches = g_WheelNotches > 0 ? static_cast<DWORD>(g_WheelNotches) : 0;
        m_MouseMode = notches != 0 ? 1 : 0;
        PlayStaticSe(kSeCursor);
        // The step is reduced modulo the page count before subtracting, so many notches cannot
        // underflow: three notches back from page 1 of 10 give (1 + 10 - 3) % 10 = 8.
        return ChangePage((m_Page + pages - (notches != 0 ? notches : 1) % pages) % pages);
    }
    if ((pressed & (kActionCancel | kActionRightClick)) != 0) {
        m_MouseMode = (pressed & kActionRightClick) != 0 ? 1 : 0;
        m_pRequest->slot = SAVEWIN_NO_SLOT;
        PlayStaticSe(kSeClose);
        m_pRoot->Enable(false);
        // The repeat makes Update run the new state in the same frame instead of waiting for the
        // next one.
        Next(SDWS_CLOSE, true);
        return S_OK;
    }
    // Going through the switch list means a shortcut to the current mode or to a forbidden one has
    // no effect. Delete mode has no key here.
    for (DWORD i = 0; i < m_SwitchModeCount; ++i) {
        const DWORD mode = m_SwitchModes[i];
        if ((mode == SAVEWIN_MODE_SAVE && (pressed & kActionSave) != 0) ||
            (mode == SAVEWIN_MODE_LOAD && (pressed & kActionLoad) != 0)) {
            m_TargetMode = mode;
            PlayStaticSe(kSeCursor);
            Next(SDWS_MODE_SWITCH_START, true);
            return S_OK;
        }
    }
    return S_OK;
}

// Runs one step of the current state. Each state names its successor through Next, which takes
// effect on the next update unless a repeat was asked for. A failure code returned from here ends
// in an error of the task.
HRESULT CTWork_SaveDataWindow::RunState(DWORD elapsed) {
    HRESULT hr = S_OK;
    switch (m_State) {
        case SDWS_IDLE:
            break;
        case SDWS_OPEN:
            m_pTask->Show();
            hr = RefreshPage();
            SetupNavigation();
            // Without animation the screen is opaque at once. If fast-forward is held the fade
            // state is entered anyway, but FadeStep finishes it on its first step.
            if (!g_SystemInf.IsInterfaceAnimation() && !FastForwardHeld()) {
                SetAlpha(255);
                Next(SDWS_ACTIVATE);
            } else {
                SetAlpha(0);
                Next(SDWS_FADE_IN);
            }
            m_FadeTime = 0;
            if (m_pRequest->openMessage != nullptr) {
                hr = StartMessageDialogVx(&m_pDialog, m_pTask, 0, m_pTask->DrPrio() + 1,
                                          &m_MouseMode, m_pRequest->openMessage, 21, 0, 0);
                hr = FAILED(hr) ? hr : S_OK;
            }
            break;
        case SDWS_FADE_IN: {
            const bool done = FadeStep(elapsed);
            SetAlpha(static_cast<WORD>(m_FadeTime * 255 / kFadeMs));
            if (done) {
                Next(SDWS_FADE_IN_DONE);
            }
            break;
        }
        case SDWS_FADE_IN_DONE:
            Next(SDWS_ACTIVATE);
            break;
        case SDWS_ACTIVATE:
            // The opening message, if there is one, has to be gone before the buttons accept
            // input.
            if (!DialogRunning()) {
                m_pRoot->Enable(true);
                if (m_MouseMode == 0) {
                    FocusButton(SDB_SLOT);
                }
                Next(SDWS_INPUT);
            }
            break;
        case SDWS_CLOSE:
            RememberPage();
            m_FadeTime = 0;
            Next(SDWS_FADE_OUT);
            break;
        case SDWS_FADE_OUT: {
            const bool done = FadeStep(elapsed);
            SetAlpha(static_cast<WORD>(255 - m_FadeTime * 255 / kFadeMs));
            if (done) {
                Next(SDWS_FADE_OUT_DONE);
            }
            break;
        }
        case SDWS_FADE_OUT_DONE:
            Next(SDWS_DEACTIVATE);
            break;
        case SDWS_DEACTIVATE:
            m_pTask->Stop();
            Next(SDWS_IDLE);
            break;
        case SDWS_LEAVE_FADE:
            RememberPage();
            hr = StartFade(&m_pDialog, m_pTask, kFadeMs, 0, 0, 0, 0, m_pTask->DrPrio() + 1);
            Next(SDWS_LEAVE_FADE_WAIT);
            break;
        // The way out for requests with SAVEWIN_FADE_OUT. Stopping the fade task early empties
        // m_pDialog, so the test below falls through and the screen leaves in the same step.
        case SDWS_LEAVE_FADE_WAIT: {
            if (!g_SystemInf.IsInterfaceAnimation() || IsSkipInputActive()) {
                StopTaskAndClearSlot(m_pDialog);
            }
            if (m_pDialog != nullptr && IsFadeRunning(m_pDialog)) {
                break;
            }
            // The guide's own task draws it while it is opaque: it leaves with the screen,
            // which is not faded out on this way.
            g_UserControlGuide.SetOpacity(0);
            TaskChildResult result = {m_pTask, 0, 0};
            m_pTask->SendMessageToParent(TASKMSG_CHILD_RESULT,
                                         reinterpret_cast<TaskMsgParam>(&result));
            m_pTask->Stop();
            Next(SDWS_IDLE);
            break;
        }
        case SDWS_INPUT:
            hr = InputState();
            break;
        case SDWS_RESTORE_FOCUS:
            Next(SDWS_INPUT);
            m_pRoot->Enable(true);
            FocusButton(m_RestoreId);
            break;
        case SDWS_MODE_SWITCH_START:
            Next(SDWS_MODE_SWITCH);
            break;
        case SDWS_MODE_SWITCH:
            // The new mode must be stored before the tabs, the switch list and the button pictures
            // are updated, and it is copied to the request so the caller sees which mode was last
            // in use.
            m_Mode = m_TargetMode;
            m_pRequest->mode = m_Mode;
            m_Buttons[SDB_AUTO_TAB].disabled = m_Mode == SAVEWIN_MODE_LOAD ? 0 : 1;
            m_Buttons[SDB_QUICK_TAB].disabled = m_Buttons[SDB_AUTO_TAB].disabled;
            hr = BuildModeSwitchList();
            SetModeButtonPictures();
            // Leaving load mode while on an auto or quick page would keep a page that the new mode
            // does not count, so page 0 is opened instead.
            if (m_Buttons[SDB_AUTO_TAB].disabled != 0 && m_Page >= kSaveDataAutoPage) {
                m_NewPage = 0;
                Next(SDWS_PAGE_SWITCH);
            } else {
                Next(SDWS_RESTORE_FOCUS);
            }
            break;
        case SDWS_PAGE_SWITCH:
            hr = ChangePage(m_NewPage);
            Next(SDWS_RESTORE_FOCUS);
            break;
        case SDWS_SPARE16:
            Next(SDWS_SPARE17);
            break;
        case SDWS_SPARE17:
            Next(SDWS_RESTORE_FOCUS);
            break;
        case SDWS_SAVE_CONFIRM:
            hr = SaveConfirm();
            Next(SDWS_SAVE_CONFIRM_WAIT);
            break;
        case SDWS_SAVE_CONFIRM_WAIT:
            if (!DialogRunning()) {
                Next(m_Answer == 1 ? SDWS_SAVE : SDWS_RESTORE_FOCUS);
            }
            break;
        case SDWS_SAVE:
            Next(SDWS_RESTORE_FOCUS);
            hr = SaveSlot();
            break;
        case SDWS_LOAD_CONFIRM:
            hr = LoadConfirm();
            Next(SDWS_LOAD_CONFIRM_WAIT);
            break;
        case SDWS_LOAD_CONFIRM_WAIT:
            if (!DialogRunning()) {
                Next(m_Answer == 1 ? SDWS_LOAD : SDWS_RESTORE_FOCUS);
            }
            break;
        case SDWS_DELETE_CONFIRM:
            hr = DeleteConfirm();
            Next(SDWS_DELETE);
            break;
        // Waits and acts in one state, where save and load use two. DeleteConfirm may have set the
        // answer without a dialog, in which case this runs on the next update.
        case SDWS_DELETE:
            if (!DialogRunning()) {
                if (m_Answer == 1) {
                    hr = DoDelete();
                }
                Next(SDWS_RESTORE_FOCUS);
            }
            break;
        case SDWS_LOAD:
            hr = DoLoad();
            // Catches S_FALSE as well as failures: the screen goes back to input without the load
            // sound, and a real failure is still returned to Update.
            if (hr != S_OK) {
                Next(SDWS_RESTORE_FOCUS);
                break;
            }
            PlayStaticSe(kSeLoad);
            g_SystemVoice.Prepare(kVoiceSetDone);
            g_SystemVoice.Play();
            Next((m_pRequest->flags & SAVEWIN_FADE_OUT) != 0 ? SDWS_LEAVE_FADE : SDWS_CLOSE);
            break;
        case SDWS_QUIT_GAME:
            if (g_pTaskController != nullptr) {
                g_pTaskController->RequestQuitQuery();
            }
            Next(SDWS_RESTORE_FOCUS);
            break;
        case SDWS_TITLE_CONFIRM:
            m_Answer = 2;
            if (g_SystemInf.IsConfirmationEnabled(CONFIRM_TITLE)) {
                hr = ShowQuery(g_ReturnToTitleQuery.message, g_ReturnToTitleQuery.captions[0],
                               g_ReturnToTitleQuery.captions[1],
                               kQueryStyle | (m_MouseMode == 0 ? kQueryDefaultCursor : 0),
                               CONFIRM_TITLE);
            } else {
                m_Answer = 1;
            }
            Next(SDWS_TITLE_CONFIRM_WAIT);
            break;
        case SDWS_TITLE_CONFIRM_WAIT:
            if (DialogRunning()) {
                break;
            }
            if (m_Answer == 1) {
                // The title choice travels back to the caller as a special mode value in the
                // request, not as a slot.
                m_pRequest->mode = SAVEWIN_MODE_RETURN_TO_TITLE;
                Next((m_pRequest->flags & SAVEWIN_FADE_OUT) != 0 ? SDWS_LEAVE_FADE : SDWS_CLOSE);
            } else {
                Next(SDWS_RESTORE_FOCUS);
            }
            break;
        default:
            return E_FAIL;
    }
    return hr;
}

// Reads are collected in every state, also while a dialog is open, so slots keep filling in behind
// it.
HRESULT CTWork_SaveDataWindow::Update(DWORD elapsed) {
    HRESULT hr = PollPageJobs();
    if (SUCCEEDED(hr)) {
        hr = PollAllJobs();
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_ScreenBlink.Update(elapsed);
    m_CursorBlink.Update(elapsed);
    // Repeats while a state asked to continue at once. Each pass gets the same elapsed time, which
    // does not shorten the closing fade: SDWS_CLOSE resets the clock and asks for no repeat, so
    // the fade starts on the next frame.
    do {
        m_Repeat = false;
        hr = RunState(elapsed);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    } while (m_Repeat);
    return S_OK;
}

// Any failure from the screen is recorded as the program's exit error and stops the task with an
// error result.
CTaskResult SaveDataWindowMoveProc(CTaskInfo* task) {
    CTWork_SaveDataWindow* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Update(g_FrameElapsedMs);
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

// Unlike the move procedure, a failed lookup or scene start merely skips the drawing for this
// frame. EndScene is called only when BeginScene succeeded, as the two must be paired.
CTaskResult SaveDataWindowDrawProc(CTaskInfo* task) {
    CTWork_SaveDataWindow* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return CTaskResult::Continue;
    }
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        work->Draw();
        g_Graphics.EndScene();
    }
    return CTaskResult::Continue;
}
