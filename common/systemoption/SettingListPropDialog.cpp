// The settings dialog as the program opens it: the page table, the modal and the modeless
// dialog, and the page and help callbacks.
#include <string>

#include "common/Folders.h"
#include "common/ErrorReport.h"
#include "common/MainWindow.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/SettingUtil.h"
#include "common/systemoption/settinglistpropproc/SettingPages.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/window/HtmlHelp.h"

namespace {

constexpr const WCHAR* kKeyHelp = u"/res/Settings/EnvSetting_Key.html";
constexpr size_t kHelpAddressLimit = 1024;

bool Failed(const SSrcLocation* at) {
    LogPrintf(at, LogLevelError, u"error");
    return false;
}

// Builds one row of the table below. Fields without a parameter stay zero, so helpFile is null and
// OnPageChanged falls back to help.chm.
SettingPageRecord Page(INT32 id, INT32 parent, const WCHAR* title, DWORD dialog, DLGPROC proc,
                       DWORD flags, const SettingControlHelp* help, const WCHAR* helpPage,
                       DWORD parameter) {
    SettingPageRecord r{};
    r.pageId = id;
    r.parentId = parent;
    r.title = title;
    r.dialogTemplate = dialog;
    r.dialogProc = proc;
    r.flags = flags;
    r.help = help;
    r.helpPage = helpPage;
    r.parameter = parameter;
    return r;
}

constexpr DWORD kResettable = SETTING_PAGE_RESETTABLE;

// The hint page of the key configuration.
void RegisterHintTemplate() {
    mirabu::dialog::SDialogTemplate t = PageTemplate(219);
    AddItem(&t, IDC_STATIC, u"STATIC",
            u"左の一覧からキー設定を変更したいデバイスの種類を選択してください。",
            WS_VISIBLE | SS_LEFT, 7, 7, 273, 20);
    mirabu::dialog::RegisterDialogTemplate(t);
}

void Setup(CSettingListProp* frame, CSettingWork* work, CSystemInf* record, bool outsideGame,
           bool applyOnClose) {
    SettingListPropDesc desc{};
    desc.flags = 0;
    desc.startPage = -1;
    desc.pages = g_SettingPages;
    desc.pageSize = sizeof(SettingPageRecord);
    desc.onInit = &SettingListPropProc::OnInit;
    desc.onDestroy = &SettingListPropProc::OnDestroy;
    desc.onOk = &StoreSettingsFromWork;
    desc.onCancel = &SettingListPropProc::OnCancel;
    desc.onReset = &SettingListPropProc::OnReset;
    desc.onPageChanged = &SettingListPropProc::OnPageChanged;
    desc.onCanLeave = &SettingListPropProc::OnCanLeave;
    desc.onHelp = &SettingListPropProc::OnHelp;
    // The frame keeps only this pointer, so work has to live as long as the dialog;
    // CSettingLPDialog holds both.
    desc.context = work;
    work->m_pRecord = record;
    work->m_pFrame = frame;
    work->m_OutsideGame = outsideGame;
    work->m_ApplyOnClose = applyOnClose;
    work->m_Modified = false;
    work->m_ClosedWithOk = false;
    // Replaces the -1 set above with the page stored in the record being edited, or in g_SystemInf
    // when no record is given.
    desc.startPage = (record != nullptr ? record : &g_SystemInf)->GetLastSettingsPage();
    frame->SetDesc(&desc);
}

// Accepts a record and keys together, or neither. With neither, Setup takes the start page from
// g_SystemInf and Prepare skips the key copy.
bool CheckPair(const CSystemInf* record, const CKeyAssignInfo* keys) {
    if ((record == nullptr) != (keys == nullptr)) {
        return Failed(SRCLOC);
    }
    return true;
}

} // namespace

// Rows go to the sheet in this order, and each child stands after its parent. Some pages share a
// template and procedure and differ in the last value: 5, 20 and 21 use template 165 with 0, 1 and
// 2, while 17 and 18 use 222 with 1 and 2. Page 19 has no reset flag, so the frame disables the
// page reset button there. The row with id -1 must stay last, as it ends the frame's walk.
const SettingPageRecord g_SettingPages[] = {
    Page(1, -1, u"サウンド", 138, &SettingPage01Proc, kResettable, g_SettingPage01Help,
         u"/res/Settings/EnvSetting_Sound.html", 0),
    Page(10, -1, u"キャラクター", 197, &SettingPage10Proc, kResettable, g_SettingPage10Help,
         u"/res/Settings/EnvSetting_Chara.html", 0),
    Page(2, -1, u"テキスト", 141, &SettingPage02Proc, kResettable, g_SettingPage02Help,
         u"/res/Settings/EnvSetting_Text.html", 0),
    Page(7, -1, u"マウス", 174, &SettingPage07Proc, kResettable, g_SettingPage07Help,
         u"/res/Settings/EnvSetting_Mouse.html", 0),
    Page(14, -1, u"ゲームコントローラ", 216, &SettingPage14Proc, kResettable, g_SettingPage14Help,
         kKeyHelp, 0),
    Page(15, 14, u"DirectInput", 220, &SettingPage15Proc, kResettable, g_SettingPage14Help,
         kKeyHelp, 0),
    Page(17, 15, u"アナログ入力調整", 222, &SettingPage17Proc, kResettable, g_SettingPage17Help,
         kKeyHelp, 1),
    Page(16, 14, u"XInput", 221, &SettingPage16Proc, kResettable, g_SettingPage14Help, kKeyHelp, 0),
    Page(18, 16, u"アナログ入力調整", 222, &SettingPage17Proc, kResettable, g_SettingPage18Help,
         kKeyHelp, 2),
    Page(19, -1, u"キーコンフィグ", 219, &SettingPlainPageProc, 0, nullptr, kKeyHelp, 0),
    Page(5, 19, u"キーボード", 165, &SettingPage05Proc, kResettable, g_SettingPage05Help, kKeyHelp,
         0),
    Page(20, 19, u"ゲームコントローラ(DI)", 165, &SettingPage05Proc, kResettable,
         g_SettingPage05Help, kKeyHelp, 1),
    Page(21, 19, u"ゲームコントローラ(XI)", 165, &SettingPage05Proc, kResettable,
         g_SettingPage05Help, kKeyHelp, 2),
    Page(11, -1, u"画面", 206, &SettingPage11Proc, kResettable, g_SettingPage11Help,
         u"/res/Settings/EnvSetting_Graphics.html", 0),
    Page(6, -1, u"警告・確認表示", 172, &SettingPage06Proc, kResettable, g_SettingPage06Help,
         u"/res/Settings/EnvSetting_Confirmation.html", 0),
    Page(3, -1, u"その他", 151, &SettingPage03Proc, kResettable, g_SettingPage03Help,
         u"/res/Settings/EnvSetting_Others.html", 0),
    Page(-1, -1, nullptr, 0, nullptr, 0, nullptr, nullptr, 0),
};

// Handles no message, which is enough for a page that has only fixed text.
INT_PTR CALLBACK SettingPlainPageProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// Has to run before a dialog opens, since the frame itself registers only its own two templates.
// Template 219 stands for the whole set in the check, so a second call adds nothing. Pages 18, 20
// and 21 have no call of their own because they use the template ids of 17 and 5.
void RegisterSettingTemplates() {
    RegisterSettingFrameTemplates();
    if (mirabu::dialog::FindDialogTemplate(219) != nullptr) {
        return;
    }
    RegisterHintTemplate();
    RegisterSettingPage01Template();
    RegisterSettingPage02Template();
    RegisterSettingPage03Template();
    RegisterSettingPage06Template();
    RegisterSettingPage07Template();
    RegisterSettingPage10Template();
    RegisterSettingPage11Template();
    RegisterSettingPage05Template();
    RegisterSettingPage14Template();
    RegisterSettingPage15Template();
    RegisterSettingPage16Template();
    RegisterSettingPage17Template();
}

namespace SettingListPropProc {

// Remembers the row and the help target of the page just shown, for OnHelp to use later. The row
// comes back through initValue, where the frame put its address; the cast to SettingPageRecord
// holds because g_SettingPages consists of such records.
bool OnPageChanged(HWND, LPARAM argument, void* context) {
    auto* work = static_cast<CSettingWork*>(context);
    const auto* notify = reinterpret_cast<const SListPropPageNotify*>(argument);
    if (work == nullptr || notify == nullptr || notify->newPage == nullptr) {
        return Failed(SRCLOC);
    }
    const auto* record =
        reinterpret_cast<const SettingPageRecord*>(notify->newPage->info.initValue);
    work->m_pPage = record;
    work->m_HelpFile =
        record != nullptr && record->helpFile != nullptr ? record->helpFile : u"help.chm";
    work->m_HelpPage = record != nullptr && record->helpPage != nullptr
                           ? record->helpPage
                           : u"/res/Settings/EnvSetting.html";
    return true;
}

bool OnHelp(HWND window, LPARAM, void* context) {
    auto* work = static_cast<CSettingWork*>(context);
    if (work == nullptr) {
        return Failed(SRCLOC);
    }
    if (GetMainWindowGraphics().GetScreenMode() == 1) {
        ShowWindow(window, SW_HIDE);
        ShowWindow(g_hMainWnd, SW_MINIMIZE);
    }
    // Help can be asked for before a page change has filled these, so the same defaults are
    // applied again.
    const WCHAR* file = work->m_HelpFile != nullptr ? work->m_HelpFile : u"help.chm";
    const WCHAR* page =
        work->m_HelpPage != nullptr ? work->m_HelpPage : u"/res/Settings/EnvSetting.html";
    WCHAR address[kHelpAddressLimit];
    // Folder and file are joined with nothing between them, so g_InstallFolder has to end with a
    // separator. For page 1 the last two parts are help.chm and
    // /res/Settings/EnvSetting_Sound.html.
    mirabu::FormatW(address, kHelpAddressLimit, u"mk:@MSITStore:%s%s::%s", g_InstallFolder, file,
                    page);
    if (HtmlHelpW(nullptr, address, HH_DISPLAY_TOPIC, 0) == nullptr) {
        MsgBox(window, MB_ICONEXCLAMATION, g_GameTitle,
               u"ヘルプファイル \"%s\" を開くことができませんでした。", address);
    }
    return true;
}

} // namespace SettingListPropProc

// ---- entry points ------------------------------------------------------------------------------

CSettingLPDialog::~CSettingLPDialog() {
    // Closing in the destructor's body runs the callbacks while m_Work, their context, still
    // exists.
    m_Frame.Close();
}

// Fills the frame and the work data without opening a window. The pair check comes first, so a
// mismatched call changes nothing. Null keys or analog leave that part of m_Work as it is.
bool CSettingLPDialog::Prepare(CSystemInf* record, const CKeyAssignInfo* keys,
                               const CAnalogKeySettingPack* analog, bool outsideGame,
                               bool applyOnClose) {
    if (!CheckPair(record, keys)) {
        return false;
    }
    Setup(&m_Frame, &m_Work, record, outsideGame, applyOnClose);
    if (keys != nullptr && !CopyAllKeyAssigns(m_Work.m_Keys, keys)) {
        return Failed(SRCLOC);
    }
    if (analog != nullptr) {
        m_Work.m_Analog.CopyFrom(*analog);
    }
    RegisterSettingTemplates();
    return true;
}

bool CSettingLPDialog::OpenSettingsDialogModeless(HWND parent, CSystemInf* record,
                                                  const CKeyAssignInfo* keys, bool outsideGame,
                                                  bool applyOnClose) {
    // An open dialog makes the call fail, because Prepare would replace the description and work
    // data that dialog is using.
    if (m_Frame.GetWindow() != nullptr) {
        return Failed(SRCLOC);
    }
    if (!Prepare(record, keys, nullptr, outsideGame, applyOnClose)) {
        return false;
    }
    m_Work.m_Modified = false;
    if (m_Frame.CreateModeless(parent) == nullptr) {
        return Failed(SRCLOC);
    }
    return true;
}

// Returns true only when the dialog was closed with OK; cancelling, a failed Prepare and a window
// that could not be made all give false. The object can sit on the stack because RunModal returns
// only after the dialog has ended.
bool RunSettingsDialog(HWND parent, CSystemInf* record, const CKeyAssignInfo* keys,
                       const CAnalogKeySettingPack* analog, bool outsideGame, bool applyOnClose) {
    CSettingLPDialog dialog;
    if (!dialog.Prepare(record, keys, analog, outsideGame, applyOnClose)) {
        return false;
    }
    const INT_PTR result = dialog.m_Frame.RunModal(parent);
    if (result == -1) {
        return Failed(SRCLOC);
    }
    return result == 1;
}

// One object for the whole program, made at the first call. It has to outlast the function that
// opens the window, since opening a modeless dialog returns at once.
CSettingLPDialog& GetModelessSettingsDialog() {
    static CSettingLPDialog s_Dialog;
    return s_Dialog;
}

// Covers the modeless dialog only; one run by RunSettingsDialog has its own object and is not seen
// here.
bool IsSettingsDialogOpen() {
    return GetModelessSettingsDialog().m_Frame.GetWindow() != nullptr;
}

HWND GetSettingsDialogWindow() {
    return GetModelessSettingsDialog().m_Frame.GetWindow();
}
