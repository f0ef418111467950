/*
 * Shows the start-up dialog in which the player picks monitor, device type, screen mode and
 * drawing options, and writes the accepted choice into a BootSetting. RunBootSettingDialog puts a
 * BootSettingWork on its stack and hands it to the dialog, whose procedure finds it again through
 * DWLP_USER. Each list offers what the choices before it allow, so lists are filled in a fixed
 * order and refilled when an earlier one changes. A choice is tested with Direct3D before it is
 * stored. When the dialog is switched off in the settings, the same path runs and accepts the
 * stored choice during initialisation.
 */
#include "common/systemoption/BootSetting.h"

#include <string>

#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/directgraphics/DeviceCaps.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/SettingUtil.h"
#include "common/utilitys/Utility.h"
#include "common/utilitys/WindowUtil.h"
#include "lib/app/Logger.h"
#include "platform/base/CodePage.h"
#include "platform/base/Format.h"
#include "platform/dialog/DialogSystem.h"
#include "platform/window/HtmlHelp.h"

// Passed to the adapter enumeration as its capability test. Six of the eight checks refuse the
// device; the last two only write to the log. A texture width limit of 512 is refused, while a
// single blend stage is logged and accepted.
bool CheckBootDeviceCaps(const D3DCAPS9* caps, void* /*unused*/) {
    if (caps == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    struct SCheck {
        bool ok;
        // False marks a shortfall that is logged but does not reject the device.
        bool refuses;
        const WCHAR* text;
    };
    const SCheck checks[] = {
        {(caps->PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0, true,
         u"no support : D3DPMISCCAPS_BLENDOP"},
        {caps->MaxTextureWidth >= 1024, true, u"no support : MaxTextureWidth 1024"},
        {caps->MaxTextureHeight >= 1024, true, u"no support : MaxTextureHeight 1024"},
        {caps->MaxStreams != 0, true, u"no support : MaxStreams 1"},
        {caps->MaxStreamStride >= 128, true, u"no support : MaxStreamStride 128"},
        {caps->NumSimultaneousRTs != 0, true, u"no support : NumSimultaneousRTs 1"},
        {caps->MaxTextureBlendStages >= 2, false, u"no support : MaxTextureBlendStages 2"},
        {(caps->DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES) != 0, false,
         u"no support : D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES"},
    };
    // Every test runs, so the log lists every shortfall.
    bool accepted = true;
    for (const SCheck& check : checks) {
        if (!check.ok) {
            LogPrintf(SRCLOC, LogLevelError, u"%s", check.text);
            // The flag can only fall: once a refusing check has failed, later checks cannot
            // restore it.
            accepted = accepted && !check.refuses;
        }
    }
    return accepted;
}

namespace {

constexpr size_t kTextChars = 512;
constexpr size_t kHelpAddressLimit = 1024;
constexpr WCHAR kUnavailable[] = u"選択不可";

// Each id is paired by index with work->Items when the dialog opens, and every control listed must
// exist in the template or initialisation fails. Adding one means raising kBootItemCount as well.
constexpr int kItemIds[kBootItemCount] = {IDC_BOOT_MONITOR,
                                          IDC_BOOT_DEVICETYPE,
                                          IDC_BOOT_SCREENMODE,
                                          IDC_BOOT_TEXTUREDEPTH,
                                          IDC_BOOT_FILTER,
                                          IDC_BOOT_ANTIALIAS,
                                          IDC_BOOT_TNL,
                                          IDC_BOOT_PIXELSHADER,
                                          IDC_BOOT_VERTEXSHADER,
                                          IDC_BOOT_MIPMAP,
                                          IDC_BOOT_VSYNC,
                                          IDC_BOOT_IGNORECAPS,
                                          IDC_BOOT_HIDEDIALOG,
                                          IDOK,
                                          IDCANCEL,
                                          IDC_BOOT_SETTINGS,
                                          IDC_BOOT_HELP};

struct SDescription {
    int id;
    const WCHAR* text;
};
// Searched by id, so the order is free. A control without an entry here gets an empty description.
constexpr SDescription kDescriptions[] = {
    {IDC_BOOT_MONITOR, u"使用するモニターと３Ｄデバイスを設定します。\n\nフルスクリーン表示する際は"
                       u"、ここで指定したモニ"
                       u"ターにフルスクリーン表示されることになります。\n環境によっては指定したモニ"
                       u"ター以外にウィンドウ"
                       u"を移動させると描画が遅くなることがあります。"},
    {IDC_BOOT_DEVICETYPE, u"デバイスの基本動作タイプを設定します。\n\n『HAL』\nハードウェア（３Ｄデ"
                          u"バイス）を使用して描画"
                          u"します。高速に描画できます。\n\n『REF』\nソフトウェア（ＣＰＵ）を使用し"
                          u"て描画します。非常に低"
                          u"速に動作します。"},
    {IDC_BOOT_SCREENMODE,
     u"ゲーム画面の表示方法を設定します。\n\nフルスクリーンの場合は画面の色数も指定できます。"},
    {IDC_BOOT_TEXTUREDEPTH, u"画像（テクスチャ）の色数を設定します。\n\nbit "
                            u"数が多いほど画像が綺麗に表示されますが、その分ビ"
                            u"デオメモリを多く消費します。"},
    {IDC_BOOT_FILTER, u"拡大や縮小した画像（テクスチャ）を滑らかに表示する方法を設定します。\n\n『"
                      u"なし』\n拡大した画像"
                      u"がモザイク状に表示されますが、最も高速に描画できます。\n\n『バイリニア』\n"
                      u"標準的な方法です。\n\n"
                      u"『異方性』\nバイリニアよりも詳細な処理を行います。倍率が大きいほど精度が高"
                      u"くなりますが、その分"
                      u"処理が重くなります。"},
    {IDC_BOOT_ANTIALIAS, u"３Ｄオブジェクトのポリゴンの境界線を滑らかに表示する度合いを設定します。"
                         u"\n\n倍率が上がるほどよ"
                         u"り滑らかに表示されますが、その分処理が重くなります。\nまた、通常よりビデ"
                         u"オメモリを多く消費しま"
                         u"す。\n\n正常に描画できない場合は「なし」に設定してください。"},
    {IDC_BOOT_TNL, u"３Ｄデバイスを使用して頂点処理と光源処理を行うようにします。\n\nこの機能を使用"
                   u"すると３Ｄオブジェ"
                   u"クトの表示が高速化します。\n正常に描画されない場合はチェックマークを外してくだ"
                   u"さい。\n\n３Ｄデバ"
                   u"イスを使用しない場合はＣＰＵを使用して処理を行います。"},
    {IDC_BOOT_PIXELSHADER,
     u"ピクセルシェーダを使用します。\n\n正常に描画できない場合はこのチェックをはずしてください。"},
    {IDC_BOOT_VERTEXSHADER, u"バーテックスシェーダを使用します。\n\n正常に描画できない場合はこのチ"
                            u"ェックをはずしてください。"},
    {IDC_BOOT_MIPMAP, u"ミップマップを使用します。\n\nこの機能を使用すると、縮小した画像（テクスチ"
                      u"ャ）が滑らかに表示さ"
                      u"れます。\n\nこの機能を使用するとより多くのビデオメモリが必要になります。\n"
                      u"正常に描画できない場合"
                      u"はこのチェックをはずしてください。"},
    {IDC_BOOT_VSYNC, u"モニターのリフレッシュレートに従って描画します。\n\nちらつきが抑えられますが"
                     u"、フレームレートがモ"
                     u"ニターのリフレッシュレートに依存することになります。"},
    {IDC_BOOT_HIDEDIALOG,
     u"次回の起動時から、起動設定を表示せずに同じ設定でゲームを起動するようにします。"},
    {IDOK, u"ゲームを始めます。"},
    {IDCANCEL, u"『Kanuwel』を終了します。"},
    {IDC_BOOT_SETTINGS,
     u"環境設定を表示します。\n\n環境設定はゲームの動作に関する詳細な設定が行えます。"},
};

// Lets a caller log and return false in one statement; the location passed in is the caller's, so
// the log points there.
bool Failed(const SSrcLocation* at) {
    LogPrintf(at, LogLevelError, u"error");
    return false;
}

// Null until OnInitBootDialog has stored the pointer, which matters because a dialog receives some
// messages before WM_INITDIALOG.
BootSettingWork* WorkOf(HWND dialog) {
    return reinterpret_cast<BootSettingWork*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// AdapterPos is a position in the adapter list, not the Direct3D ordinal; the ordinal comes from
// GetAdapterOrdinal.
CDeviceInfo* CurrentAdapter(BootSettingWork* work) {
    CDeviceInfo* info = work->pAdapters->GetDeviceInfo(work->AdapterPos);
    if (info == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    return info;
}

void AddComboItem(HWND dialog, int list, const WCHAR* text, DWORD data) {
    const LRESULT index =
        SendDlgItemMessageW(dialog, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The data goes to the index the control returned, which stays right even if the list places
    // the text somewhere other than the end.
    if (index != CB_ERR) {
        SendDlgItemMessageW(dialog, list, CB_SETITEMDATA, static_cast<WPARAM>(index),
                            static_cast<LPARAM>(data));
    }
}

void ResetCombo(HWND dialog, int list) {
    SendDlgItemMessageW(dialog, list, CB_RESETCONTENT, 0, 0);
}

// The item data of the selected entry; 0 with nothing selected.
DWORD SelectedData(HWND dialog, int list) {
    const LRESULT index = SendDlgItemMessageW(dialog, list, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) {
        // Zero is also the data of the window entry and of the unavailable placeholder, so a
        // caller cannot tell these apart from an empty selection.
        return 0;
    }
    return static_cast<DWORD>(
        SendDlgItemMessageW(dialog, list, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

// A list with nothing to offer shows "選択不可" and is disabled.
void FinishList(HWND dialog, int list, bool anyEntry) {
    if (!anyEntry) {
        // The placeholder carries 0, which ValidateBootSelection rejects when it stands in the
        // texture depth list.
        AddComboItem(dialog, list, kUnavailable, 0);
    }
    EnableWindow(GetDlgItem(dialog, list), anyEntry ? TRUE : FALSE);
}

// Returns true even when the value is not offered: the first entry is chosen instead and the flag
// is cleared. The flag is never set to true here, so one variable can pass through several lists
// and ends up false if any of them had to fall back.
bool SelectComboItemByData(HWND dialog, int list, DWORD value, bool* same) {
    const LRESULT count = SendDlgItemMessageW(dialog, list, CB_GETCOUNT, 0, 0);
    if (count == CB_ERR) {
        return Failed(SRCLOC);
    }
    for (LRESULT i = 0; i < count; ++i) {
        if (static_cast<DWORD>(SendDlgItemMessageW(dialog, list, CB_GETITEMDATA,
                                                   static_cast<WPARAM>(i), 0)) == value) {
            SendDlgItemMessageW(dialog, list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return true;
        }
    }
    SendDlgItemMessageW(dialog, list, CB_SETCURSEL, 0, 0);
    if (same != nullptr) {
        *same = false;
    }
    return true;
}

bool FillMonitorCombo(BootSettingWork* work) {
    HWND dialog = work->hDialog;
    ResetCombo(dialog, IDC_BOOT_MONITOR);
    const DWORD count = work->pAdapters->GetCount();
    for (DWORD p = 0; p < count; ++p) {
        CDeviceInfo* info = work->pAdapters->GetDeviceInfo(p);
        // An adapter that offers neither device type could not fill the next list, so it gets no
        // entry.
        if (info == nullptr || (!info->HasHal() && !info->HasRef())) {
            continue;
        }
        D3DADAPTER_IDENTIFIER9 id{};
        const HRESULT hr = work->pD3D->GetAdapterIdentifier(info->GetAdapterOrdinal(), 0, &id);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            return false;
        }
        WCHAR description[kTextChars] = {};
        // The driver's description is a byte string and is read as code page 932. The buffer's
        // last character is then forced to zero because a failed or overlong conversion need not
        // terminate the text.
        MultiByteToWideChar(932, 0, id.Description, -1, description, static_cast<int>(kTextChars));
        description[kTextChars - 1] = 0;
        WCHAR text[kTextChars];
        // The label counts from 1 while the item data keeps the position from 0, so the second
        // adapter shows as 2 and carries 1.
        mirabu::FormatW(text, kTextChars, u"[モニター%u] %s", p + 1, description);
        AddComboItem(dialog, IDC_BOOT_MONITOR, text, p);
    }
    return true;
}

void FillDeviceType(BootSettingWork* work) {
    HWND dialog = work->hDialog;
    ResetCombo(dialog, IDC_BOOT_DEVICETYPE);
    CDeviceInfo* info = CurrentAdapter(work);
    if (info == nullptr) {
        return;
    }
    if (info->HasHal()) {
        AddComboItem(dialog, IDC_BOOT_DEVICETYPE, u"HAL", D3DDEVTYPE_HAL);
    }
    if (info->HasRef()) {
        AddComboItem(dialog, IDC_BOOT_DEVICETYPE, u"REF", D3DDEVTYPE_REF);
    }
}

void FillScreenMode(BootSettingWork* work) {
    HWND dialog = work->hDialog;
    ResetCombo(dialog, IDC_BOOT_SCREENMODE);
    CDeviceInfo* info = CurrentAdapter(work);
    if (info == nullptr) {
        return;
    }
    // The window entry has data 0, which the rest of the dialog reads as "windowed". It is left
    // out when the setting allows full screen only.
    if (work->pSetting->FullScreenOnly == 0) {
        AddComboItem(dialog, IDC_BOOT_SCREENMODE, u"ウィンドウ", 0);
    }
    const auto* modes = info->ModesOf(work->DeviceType);
    if (modes == nullptr) {
        return;
    }
    for (const CDeviceModeInfo& mode : *modes) {
        if (mode.IsFullScreen()) {
            WCHAR text[kTextChars];
            mirabu::FormatW(text, kTextChars, u"フルスクリーン %s",
                            GetFormatDepthText(mode.GetFormat()));
            // Full-screen entries carry their display format, so the selection can be used
            // directly as ScreenFormat.
            AddComboItem(dialog, IDC_BOOT_SCREENMODE, text, static_cast<DWORD>(mode.GetFormat()));
        }
    }
}

// The mode of the current device type and screen format (the desktop's for the window).
CDeviceModeInfo* CurrentMode(BootSettingWork* work, CDeviceInfo* info) {
    // ScreenFormat and DeviceType must already hold the current selection, since the mode looked
    // up here decides which texture depths and anti-aliasing levels are offered.
    const bool fullScreen = work->ScreenFormat != 0;
    const D3DFORMAT format =
        fullScreen ? static_cast<D3DFORMAT>(work->ScreenFormat) : info->GetDesktopFormat();
    const INT32 index = info->FindModeIndex(work->DeviceType, format, fullScreen);
    // A negative index means this device type has no such mode; the callers then leave their list
    // empty.
    if (index < 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    return info->GetMode(work->DeviceType, static_cast<DWORD>(index));
}

// The offer is the render target formats of the current mode. If there is no mode the list stays
// empty; a mode without formats shows the disabled placeholder.
void FillTextureDepth(BootSettingWork* work) {
    HWND dialog = work->hDialog;
    ResetCombo(dialog, IDC_BOOT_TEXTUREDEPTH);
    CDeviceInfo* info = CurrentAdapter(work);
    CDeviceModeInfo* mode = info != nullptr ? CurrentMode(work, info) : nullptr;
    if (mode == nullptr) {
        return;
    }
    const DWORD count = mode->GetRenderTargetFormatCount();
    for (DWORD i = 0; i < count; ++i) {
        const D3DFORMAT format = mode->GetRenderTargetFormat(i);
        AddComboItem(dialog, IDC_BOOT_TEXTUREDEPTH, GetFormatDepthText(format),
                     static_cast<DWORD>(format));
    }
    FinishList(dialog, IDC_BOOT_TEXTUREDEPTH, count != 0);
}

void FillFilter(BootSettingWork* work) {
    HWND dialog = work->hDialog;
    ResetCombo(dialog, IDC_BOOT_FILTER);
    CDeviceInfo* info = CurrentAdapter(work);
    if (info == nullptr) {
        return;
    }
    bool any = false;
    for (INT32 filter = 0; filter < kTextureFilterCount; ++filter) {
        // Filter support is kept separately for the two device types, so changing the type can
        // change this list on the same adapter.
        const bool supported = work->DeviceType == D3DDEVTYPE_HAL
                                   ? info->IsHalFilterSupported(filter)
                                   : info->IsRefFilterSupported(filter);
        if (supported) {
            AddComboItem(dialog, IDC_BOOT_FILTER, GetTextureFilterTextJp(filter),
                         static_cast<DWORD>(filter));
            any = true;
        }
    }
    FinishList(dialog, IDC_BOOT_FILTER, any);
}

// Depends on the current mode just as the texture depths do, so it must be filled after the device
// type and screen mode are known.
void FillAntiAlias(BootSettingWork* work) {
    HWND dialog = work->hDialog;
    ResetCombo(dialog, IDC_BOOT_ANTIALIAS);
    CDeviceInfo* info = CurrentAdapter(work);
    CDeviceModeInfo* mode = info != nullptr ? CurrentMode(work, info) : nullptr;
    if (mode == nullptr) {
        return;
    }
    const DWORD count = mode->GetMultiSampleTypeCount();
    for (DWORD i = 0; i < count; ++i) {
        const D3DMULTISAMPLE_TYPE type = mode->GetMultiSampleType(i);
        AddComboItem(dialog, IDC_BOOT_ANTIALIAS, GetMultiSampleText(type),
                     static_cast<DWORD>(type));
    }
    FinishList(dialog, IDC_BOOT_ANTIALIAS, count != 0);
}

// The switches the device type cannot use are disabled and unchecked.
void UpdateSwitches(BootSettingWork* work) {
    CDeviceInfo* info = CurrentAdapter(work);
    if (info == nullptr) {
        return;
    }
    // Hardware vertex processing is limited to the HAL device; the other switches ask the adapter
    // about the chosen type.
    const DWORD type = work->DeviceType;
    const struct {
        int id;
        bool usable;
    } switches[] = {
        {IDC_BOOT_TNL, type == D3DDEVTYPE_HAL && info->HasHardwareTnL()},
        {IDC_BOOT_PIXELSHADER, info->IsPixelShaderOk(type)},
        {IDC_BOOT_VERTEXSHADER, info->IsVertexShaderOk(type)},
        {IDC_BOOT_MIPMAP, info->HasMipmap(type)},
    };
    for (const auto& s : switches) {
        EnableWindow(GetDlgItem(work->hDialog, s.id), s.usable ? TRUE : FALSE);
        if (!s.usable) {
            // Clearing the mark makes CollectBootSetting store 0 for a feature that cannot be
            // used. Returning to a capable device enables the switch again but does not restore
            // the mark.
            SetDlgItemCheck(work->hDialog, s.id, false);
        }
    }
}

using FillProc = void (*)(BootSettingWork*);

// Refills a list keeping its selection where it is still offered.
void RefreshList(BootSettingWork* work, int list, FillProc fill, DWORD* current) {
    // The selection has to be read before filling, which empties the list. If filter 2 was chosen
    // and the new list offers only 0 and 1, the first entry is selected and 0 is stored.
    const DWORD previous = SelectedData(work->hDialog, list);
    fill(work);
    SelectComboItemByData(work->hDialog, list, previous, nullptr);
    *current = SelectedData(work->hDialog, list);
}

// The switches depend on the device type too, so they are updated once its new value has been
// stored.
void RefreshDeviceType(BootSettingWork* work) {
    RefreshList(work, IDC_BOOT_DEVICETYPE, FillDeviceType, &work->DeviceType);
    UpdateSwitches(work);
}
void RefreshScreenMode(BootSettingWork* work) {
    RefreshList(work, IDC_BOOT_SCREENMODE, FillScreenMode, &work->ScreenFormat);
}
void RefreshTextureDepth(BootSettingWork* work) {
    RefreshList(work, IDC_BOOT_TEXTUREDEPTH, FillTextureDepth, &work->TextureFormat);
}
void RefreshFilter(BootSettingWork* work) {
    RefreshList(work, IDC_BOOT_FILTER, FillFilter, &work->TextureFilter);
}
void RefreshAntiAlias(BootSettingWork* work) {
    RefreshList(work, IDC_BOOT_ANTIALIAS, FillAntiAlias, &work->MultiSampleType);
}

bool ApplyBootSettingToControls(BootSettingWork* work, const BootSetting& record, bool* same) {
    HWND dialog = work->hDialog;
    // All dependent lists are emptied first, so a missing adapter leaves no entries from an
    // earlier one.
    for (int list : {IDC_BOOT_DEVICETYPE, IDC_BOOT_SCREENMODE, IDC_BOOT_TEXTUREDEPTH,
                     IDC_BOOT_FILTER, IDC_BOOT_ANTIALIAS}) {
        ResetCombo(dialog, list);
    }
    if (CurrentAdapter(work) == nullptr) {
        return false;
    }
    // The order matters: each fill reads values that earlier steps stored in work. The modes need
    // the device type, and the texture depths need the device type and the screen format.
    const struct {
        int list;
        FillProc fill;
        DWORD wanted;
        DWORD* current;
    } steps[] = {
        {IDC_BOOT_DEVICETYPE, FillDeviceType, record.DeviceType, &work->DeviceType},
        {IDC_BOOT_SCREENMODE, FillScreenMode, record.ScreenFormat, &work->ScreenFormat},
        {IDC_BOOT_TEXTUREDEPTH, FillTextureDepth, record.TextureFormat, &work->TextureFormat},
        {IDC_BOOT_FILTER, FillFilter, record.TextureFilter, &work->TextureFilter},
        {IDC_BOOT_ANTIALIAS, FillAntiAlias, record.MultiSampleType, &work->MultiSampleType},
    };
    for (const auto& step : steps) {
        step.fill(work);
        // What gets stored afterwards is the entry really selected, not the wanted value, so the
        // next fill works from something the list offers.
        SelectComboItemByData(dialog, step.list, step.wanted, same);
        *step.current = SelectedData(dialog, step.list);
    }
    SetDlgItemCheck(dialog, IDC_BOOT_TNL, record.HardwareTnL != 0);
    SetDlgItemCheck(dialog, IDC_BOOT_VSYNC, record.VSync != 0);
    SetDlgItemCheck(dialog, IDC_BOOT_PIXELSHADER, record.PixelShader != 0);
    SetDlgItemCheck(dialog, IDC_BOOT_VERTEXSHADER, record.VertexShader != 0);
    SetDlgItemCheck(dialog, IDC_BOOT_MIPMAP, record.MipMap != 0);
    return true;
}

// The setting holds a Direct3D ordinal, which is searched for here to get the list position. If
// that adapter is gone, the position stays at the 0 set during initialisation and the log reports
// a new selection.
bool SelectInitialBootSetting(BootSettingWork* work) {
    bool same = false;
    const DWORD count = work->pAdapters->GetCount();
    for (DWORD p = 0; p < count; ++p) {
        CDeviceInfo* info = work->pAdapters->GetDeviceInfo(p);
        if (info != nullptr && info->GetAdapterOrdinal() == work->pSetting->AdapterID) {
            work->AdapterPos = p;
            same = true;
            break;
        }
    }
    SendDlgItemMessageW(work->hDialog, IDC_BOOT_MONITOR, CB_SETCURSEL, work->AdapterPos, 0);
    if (!ApplyBootSettingToControls(work, *work->pSetting, &same)) {
        return false;
    }
    // The switches were just marked from the stored record without regard to the hardware. This
    // pass disables and clears those the selected device cannot use.
    RefreshDeviceType(work);
    LogPrintf(SRCLOC, LogLevelInfo,
              same ? u"前回と同じ設定を選択しました。\n" : u"新しい設定を選択しました。\n");
    return true;
}

// AdapterID receives the list position here, not the ordinal; AcceptBootSetting converts it before
// the setting is final. Only the fields shown in the dialog and NoFullScreenMode are written, so
// the caller must supply a filled record for the rest.
bool CollectBootSetting(BootSettingWork* work, BootSetting* out) {
    HWND dialog = work->hDialog;
    const LRESULT monitor = SendDlgItemMessageW(dialog, IDC_BOOT_MONITOR, CB_GETCURSEL, 0, 0);
    // Without a selected monitor the function leaves before it has touched the record.
    if (monitor == CB_ERR) {
        return Failed(SRCLOC);
    }
    out->AdapterID = static_cast<DWORD>(monitor);
    out->DeviceType = SelectedData(dialog, IDC_BOOT_DEVICETYPE);
    out->ScreenFormat = SelectedData(dialog, IDC_BOOT_SCREENMODE);
    out->TextureFormat = SelectedData(dialog, IDC_BOOT_TEXTUREDEPTH);
    out->TextureFilter = SelectedData(dialog, IDC_BOOT_FILTER);
    out->MultiSampleType = SelectedData(dialog, IDC_BOOT_ANTIALIAS);
    out->HardwareTnL = IsDlgItemChecked(dialog, IDC_BOOT_TNL) ? 1 : 0;
    out->VSync = IsDlgItemChecked(dialog, IDC_BOOT_VSYNC) ? 1 : 0;
    out->PixelShader = IsDlgItemChecked(dialog, IDC_BOOT_PIXELSHADER) ? 1 : 0;
    out->VertexShader = IsDlgItemChecked(dialog, IDC_BOOT_VERTEXSHADER) ? 1 : 0;
    out->MipMap = IsDlgItemChecked(dialog, IDC_BOOT_MIPMAP) ? 1 : 0;
    const CDeviceInfo* info = work->pAdapters->GetDeviceInfo(out->AdapterID);
    // The negated test joins with the null test before the choice is made, so an adapter that
    // cannot be found also counts as having no full-screen mode.
    out->NoFullScreenMode = info == nullptr || !info->HasFullScreenMode(out->DeviceType) ? 1 : 0;
    return true;
}

bool ValidateBootSelection(BootSettingWork* work) {
    // Works on a copy, so testing a combination leaves the stored setting as it was. The test can
    // therefore run after every list change.
    BootSetting scratch = *work->pSetting;
    // A texture format of 0 means the list is empty or shows only the placeholder, so there is
    // nothing to start with.
    if (!CollectBootSetting(work, &scratch) || scratch.TextureFormat == 0) {
        return false;
    }
    CDeviceInfo* info = work->pAdapters->GetDeviceInfo(scratch.AdapterID);
    if (info == nullptr) {
        return Failed(SRCLOC);
    }
    const UINT adapter = info->GetAdapterOrdinal();
    D3DFORMAT displayFormat = static_cast<D3DFORMAT>(scratch.ScreenFormat);
    D3DFORMAT backBufferFormat = displayFormat;
    BOOL windowed = FALSE;
    // A window has no display format of its own, so the adapter's present one is asked for.
    // D3DFMT_UNKNOWN tells Direct3D to use that same format for the back buffer.
    if (scratch.ScreenFormat == 0) {
        D3DDISPLAYMODE mode{};
        const HRESULT hr = work->pD3D->GetAdapterDisplayMode(adapter, &mode);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            return false;
        }
        displayFormat = mode.Format;
        backBufferFormat = D3DFMT_UNKNOWN;
        windowed = TRUE;
    }
    // For full screen the display and back buffer formats are the same. Any result other than
    // D3D_OK counts as unusable.
    return work->pD3D->CheckDeviceType(adapter, static_cast<D3DDEVTYPE>(scratch.DeviceType),
                                       displayFormat, backBufferFormat, windowed) == D3D_OK;
}

// Reached from the OK button and, when the dialog is switched off, from initialisation. Returning
// without EndDialog leaves the dialog open for another choice.
void AcceptBootSetting(BootSettingWork* work) {
    HWND dialog = work->hDialog;
    if (!ValidateBootSelection(work)) {
        MessageBoxW(dialog, u"指定されたモードで起動することはできません。", nullptr,
                    MB_ICONEXCLAMATION);
        // If an automatic start was refused, the next start must show the dialog again, or the
        // player would have no way to choose.
        g_SystemInf.SetShowBootDialog(true);
        return;
    }
    BootSetting* record = work->pSetting;
    if (!CollectBootSetting(work, record)) {
        return;
    }
    CDeviceInfo* info = work->pAdapters->GetDeviceInfo(record->AdapterID);
    if (info == nullptr) {
        Failed(SRCLOC);
        return;
    }
    // From here the record holds the ordinal, the form in which SelectInitialBootSetting looks it
    // up at the next start.
    record->AdapterID = info->GetAdapterOrdinal();
    if (work->pCenter != nullptr) {
        WINDOWPLACEMENT placement{};
        // GetWindowPlacement fails unless the length is set beforehand.
        placement.length = sizeof(placement);
        GetWindowPlacement(dialog, &placement);
        const RECT& r = placement.rcNormalPosition;
        const LONG width = r.right - r.left;
        const LONG height = r.bottom - r.top;
        // The normal rectangle is used, so a minimised dialog still gives a usable centre. Odd
        // sizes are rounded up: a width of 423 adds (423 + 1) / 2 = 212 to the left edge.
        work->pCenter->x = r.left + (width + (width & 1)) / 2;
        work->pCenter->y = r.top + (height + (height & 1)) / 2;
    }
    // During an automatic start the check box was never offered, so its state must not overwrite
    // the stored preference.
    if (work->DialogWanted != 0) {
        const bool hide = IsDlgItemChecked(dialog, IDC_BOOT_HIDEDIALOG);
        if (hide && IsWindowVisible(dialog)) {
            MessageBoxW(dialog,
                        u"「次回からこのダイアログを表示しない」オプションを有効にしました。\n\n再"
                        u"びこのダイアログを表示するようにするには\n「環境設定」→「その他」→「起"
                        u"動設定ダイアログを表示」\nにチェックマークを付けてください。",
                        g_GameTitle, MB_ICONINFORMATION);
        }
        g_SystemInf.SetShowBootDialog(!hide);
    }
    EndDialog(dialog, IDOK);
}

void StopClearTimer(BootSettingWork* work) {
    // A nonzero value means a timer is running. Resetting it to 0 lets the next mouse move over
    // the dialog start a new one.
    if (work->ClearTimer != 0) {
        KillTimer(work->hDialog, work->ClearTimer);
        work->ClearTimer = 0;
    }
}

void ShowItemDescription(BootSettingWork* work, int id) {
    // Stopped even when the item is unchanged, since the pointer is back on a control and its text
    // should remain.
    StopClearTimer(work);
    // Mouse moves arrive in quick succession; the text is written only when the pointer reaches
    // another control.
    if (id == work->DescribedId) {
        return;
    }
    work->DescribedId = id;
    const WCHAR* text = u"";
    HWND control = GetDlgItem(work->hDialog, id);
    // A hidden control gets an empty text, even if the table has an entry for it.
    if (control != nullptr && IsWindowVisible(control)) {
        for (const SDescription& d : kDescriptions) {
            if (d.id == id) {
                text = d.text;
                break;
            }
        }
    }
    SetDlgItemTextW(work->hDialog, IDC_BOOT_DESCRIPTION, text);
}

void ClearDescription(BootSettingWork* work) {
    // With -1 stored, returning to the same control counts as a change and brings its text back.
    work->DescribedId = -1;
    SetDlgItemTextW(work->hDialog, IDC_BOOT_DESCRIPTION, u"");
    StopClearTimer(work);
}

// The picture beside the controls; a missing file leaves the area blank.
void LoadPicture(BootSettingWork* work) {
    const std::u16string path = std::u16string(g_DataFolder) + kBootPictureFile;
    // The bitmap stays the dialog code's property after being handed to the control;
    // RunBootSettingDialog deletes it once the dialog has closed.
    work->Picture = mirabu::dialog::LoadBitmapFromPng(path);
    if (work->Picture != nullptr) {
        SendDlgItemMessageW(work->hDialog, IDC_BOOT_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(work->Picture));
    }
}

// Any false result makes the dialog procedure end the dialog as cancelled. The order is fixed: the
// adapters must be enumerated before the lists are filled, and the lists must be filled before the
// choice can be tested or accepted.
bool OnInitBootDialog(HWND dialog, BootSettingWork* work) {
    // Stored first, because the calls below can send messages to the dialog and its procedure
    // needs the pointer to handle them.
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(work));
    work->hDialog = dialog;
    CenterWindowOnParent(dialog, true);
    HMENU menu = GetSystemMenu(dialog, FALSE);
    if (menu != nullptr) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_BOOT_CENTER, u"メインモニターの中央に移動(&W)");
    }
    for (size_t i = 0; i < kBootItemCount; ++i) {
        // Set before subclassing, so a control that receives a mouse move already knows where to
        // show its description.
        work->Items[i].m_pWork = work;
        if (!work->Items[i].Subclass(GetDlgItem(dialog, kItemIds[i]))) {
            return Failed(SRCLOC);
        }
    }
    LoadPicture(work);
    const BootSetting* s = work->pSetting;
    // Runs the capability test on the devices it examines, with the size and shader limits of the
    // stored setting.
    const HRESULT hr =
        work->pAdapters->Enumerate(work->pD3D, s->Width, s->Height, s->PixelShaderLimit,
                                   s->VertexShaderLimit, work->pCheckCaps, work->pCheckCapsArg);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return false;
    }
    // Enumeration can succeed and still find nothing usable; the player is told before the dialog
    // gives up.
    if (work->pAdapters->GetCount() == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"no device");
        MessageBoxW(nullptr,
                    u"利用可能な３Ｄデバイスが無いためゲームを起動することができません。\nアプリ"
                    u"ケーションを終了します。",
                    g_GameTitle, MB_ICONEXCLAMATION | MB_SETFOREGROUND);
        return false;
    }
    // Starting values only: selecting the initial setting replaces them with what the lists really
    // offer.
    work->AdapterPos = 0;
    work->DeviceType = s->DeviceType;
    work->ScreenFormat = s->ScreenFormat;
    work->TextureFormat = s->TextureFormat;
    work->MultiSampleType = s->MultiSampleType;
    if (!FillMonitorCombo(work)) {
        return false;
    }
    SendDlgItemMessageW(dialog, IDC_BOOT_MONITOR, CB_SETCURSEL, 0, 0);
    if (!SelectInitialBootSetting(work)) {
        return false;
    }
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    DWORD revision = 0;
    GetVersionNumbers(&major, &minor, &build, &revision);
    WCHAR title[kTextChars];
    mirabu::FormatW(title, kTextChars, u"%s ver. %u.%u.%u.%u - 起動設定", g_GameTitle, major, minor,
                    build, revision);
    SetWindowTextW(dialog, title);
    SetDlgItemTextW(dialog, IDC_BOOT_DESCRIPTION, u"");
    work->DescribedId = -1;
    ValidateBootSelection(work);
    work->DialogWanted = g_SystemInf.IsShowBootDialog() ? 1 : 0;
    // An automatic start goes through the same test as a click on OK. If it passes, the dialog
    // ends during initialisation; if not, it stays for the player to choose.
    if (work->DialogWanted == 0) {
        AcceptBootSetting(work);
    }
    return true;
}

// A changed list stores its choice, refreshes the lists after it and offers OK only for a
// usable combination.
void OnListChanged(BootSettingWork* work, int list) {
    HWND dialog = work->hDialog;
    // The lists refreshed after the change: [first, last) of the refresh order.
    size_t first = 0;
    // The indexes are 0 device type, 1 screen mode, 2 texture depth, 3 filter and 4 anti-aliasing.
    // The defaults refresh all five, as a monitor or device type change needs; a screen mode
    // change starts at 1 and leaves the device type alone.
    size_t last = 5;
    switch (list) {
        case IDC_BOOT_MONITOR: {
            const LRESULT index = SendDlgItemMessageW(dialog, list, CB_GETCURSEL, 0, 0);
            // Without a selection the first adapter is used, so the refreshes below still have one
            // to ask.
            work->AdapterPos = index == CB_ERR ? 0 : static_cast<DWORD>(index);
            break;
        }
        case IDC_BOOT_DEVICETYPE:
            work->DeviceType = SelectedData(dialog, list);
            break;
        case IDC_BOOT_SCREENMODE:
            work->ScreenFormat = SelectedData(dialog, list);
            first = 1;
            break;
        case IDC_BOOT_TEXTUREDEPTH:
            work->TextureFormat = SelectedData(dialog, list);
            first = 2;
            last = 4;
            break;
        case IDC_BOOT_FILTER:
            work->TextureFilter = SelectedData(dialog, list);
            first = 3;
            last = 4;
            break;
        default:
            return;
    }
    using RefreshProc = void (*)(BootSettingWork*);
    const RefreshProc refreshes[] = {RefreshDeviceType, RefreshScreenMode, RefreshTextureDepth,
                                     RefreshFilter, RefreshAntiAlias};
    for (size_t i = first; i < last; ++i) {
        // Ascending order is needed because each refresh stores a value that later ones read.
        refreshes[i](work);
    }
    // Tested after the refreshes, since they may have replaced selections that are no longer
    // offered.
    EnableWindow(GetDlgItem(dialog, IDOK), ValidateBootSelection(work) ? TRUE : FALSE);
}

void OnBootCommand(BootSettingWork* work, int id, int code) {
    switch (id) {
        case IDOK:
            AcceptBootSetting(work);
            break;
        case IDCANCEL:
            EndDialog(work->hDialog, IDCANCEL);
            break;
        case IDC_BOOT_HELP:
            ShowBootHelp(work->hDialog);
            break;
        case IDC_BOOT_SETTINGS:
            RunSettingsDialog(work->hDialog, nullptr, nullptr, nullptr, true, true);
            break;
        case IDC_BOOT_MONITOR:
        case IDC_BOOT_DEVICETYPE:
        case IDC_BOOT_SCREENMODE:
        case IDC_BOOT_TEXTUREDEPTH:
        case IDC_BOOT_FILTER:
            // Lists also report opening, closing and focus changes through WM_COMMAND; only a new
            // selection needs the refresh. The anti-aliasing list is absent here because no other
            // list depends on it, and its value is read when the setting is collected.
            if (code == CBN_SELCHANGE) {
                OnListChanged(work, id);
            }
            break;
        default:
            break;
    }
}

void OnBootSysCommand(BootSettingWork* work, WPARAM command) {
    if (command == IDM_BOOT_CENTER) {
        CenterWindowInWorkArea(work->hDialog, true);
    } else if ((command & 0xFFF0) == SC_CONTEXTHELP) {
        ShowBootHelp(work->hDialog);
    }
}

} // namespace

bool CBSItem::WindowProc(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT*) {
    // Mouse moves over a control go to that control and not to the dialog, so each one is
    // subclassed to report them here.
    if (message == WM_MOUSEMOVE && m_pWork != nullptr) {
        ShowItemDescription(m_pWork, GetDlgCtrlID(hwnd));
    }
    return false;
}

INT_PTR CALLBACK BootSettingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // At WM_INITDIALOG the pointer is not stored yet and arrives in lParam instead. Messages sent
    // before that see null and must be handled without it.
    BootSettingWork* work = message == WM_INITDIALOG ? nullptr : WorkOf(dialog);
    switch (message) {
        case WM_INITDIALOG:
            if (!OnInitBootDialog(dialog, reinterpret_cast<BootSettingWork*>(lParam))) {
                EndDialog(dialog, IDCANCEL);
            }
            return TRUE;
        case WM_COMMAND:
            if (work == nullptr) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            OnBootCommand(work, LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_SYSCOMMAND:
            if (work == nullptr) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            OnBootSysCommand(work, wParam);
            // FALSE leaves the command to Windows, so moving and closing through the system menu
            // keep working.
            return FALSE;
        case WM_MOUSEMOVE:
            // Leaving the controls clears the description after a while.
            if (work != nullptr && work->DescribedId != -1 && work->ClearTimer == 0) {
                // Armed once per visit to the background: further moves find ClearTimer set and do
                // not postpone the clearing. Entering a control stops the timer.
                work->ClearTimer = SetTimer(dialog, kBootClearTimer, kBootClearDelayMs, nullptr);
            }
            return FALSE;
        case WM_TIMER:
            if (work != nullptr && wParam == kBootClearTimer) {
                ClearDescription(work);
            }
            return TRUE;
        case WM_DESTROY:
            if (work != nullptr) {
                StopClearTimer(work);
            }
            return FALSE;
        default:
            return FALSE;
    }
}

void ShowBootHelp(HWND dialog) {
    WCHAR address[kHelpAddressLimit];
    // Builds a topic address inside the help file. The folder and file name are joined without a
    // separator, so g_InstallFolder has to end with one.
    mirabu::FormatW(address, kHelpAddressLimit, u"%s:%s%s::%s", u"mk:@MSITStore", g_InstallFolder,
                    u"help.chm", u"/res/Settings/BootSetting.html");
    if (HtmlHelpW(nullptr, address, HH_DISPLAY_TOPIC, 0) == nullptr) {
        MsgBox(dialog, MB_ICONEXCLAMATION, g_GameTitle,
               u"ヘルプファイル \"%s\" を開くことができませんでした。", address);
    }
}

// Builds the dialog in code, in dialog units, and registers it under IDD_BOOTSETTING. This must
// happen before DialogBoxParamW asks for that id.
void RegisterBootSettingTemplate() {
    mirabu::dialog::SDialogTemplate t;
    t.id = IDD_BOOTSETTING;
    t.caption = u"起動設定";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.cx = 423;
    t.cy = 285;
    AddItem(&t, IDC_BOOT_PICTURE, u"STATIC", u"", WS_VISIBLE | SS_BITMAP, 0, 0, 159, 285);
    const struct {
        int labelId;
        const char16_t* label;
        int list;
    } lists[] = {
        {1073, u"モニター(&D) :", IDC_BOOT_MONITOR},
        {IDC_STATIC, u"デバイスタイプ(&T) :", IDC_BOOT_DEVICETYPE},
        {IDC_STATIC, u"画面モード(&S)", IDC_BOOT_SCREENMODE},
        {IDC_STATIC, u"画像の補間方法(&X)", IDC_BOOT_FILTER},
        {IDC_STATIC, u"画像の色数(&C)", IDC_BOOT_TEXTUREDEPTH},
        {1308, u"アンチエイリアス(&A)", IDC_BOOT_ANTIALIAS},
    };
    // Six rows of 18 units run from 9 to 99, which leaves the check boxes free to start at 122.
    // Labels sit 2 units lower to line up with the text in the lists.
    int y = 9;
    for (const auto& l : lists) {
        AddLabel(&t, l.labelId, l.label, 167, y + 2, 78);
        AddDropDownList(&t, l.list, 248, y, 168);
        y += 18;
    }
    AddCheck(&t, IDC_BOOT_TNL, u"HardwareT&&L(&L)", 167, 122, 120);
    AddCheck(&t, IDC_BOOT_MIPMAP, u"ミップマップ(&M)", 167, 136, 120);
    // Both shader boxes start disabled and without WS_VISIBLE. UpdateSwitches may enable them but
    // does not show them, and their marks are still set from the record and collected again.
    AddItem(&t, IDC_BOOT_PIXELSHADER, u"BUTTON", u"ピクセルシェーダ(&P)",
            WS_DISABLED | WS_TABSTOP | BS_AUTOCHECKBOX, 294, 122, 120, 10);
    AddItem(&t, IDC_BOOT_VERTEXSHADER, u"BUTTON", u"バーテックスシェーダ(&V)",
            WS_DISABLED | WS_TABSTOP | BS_AUTOCHECKBOX, 294, 136, 120, 10);
    AddCheck(&t, IDC_BOOT_VSYNC, u"垂直同期(&Y)", 167, 150, 120);
    AddCheck(&t, IDC_BOOT_HIDEDIALOG, u"次回からこのダイアログを表示しない(&W)", 167, 168, 249);
    AddCheck(&t, IDC_BOOT_IGNORECAPS, u"デバイス能力を無視(&N)", 294, 150, 120, false);
    AddGroup(&t, IDC_STATIC, u"説明", 167, 184, 249, 74);
    AddItem(&t, IDC_BOOT_DESCRIPTION, u"STATIC", u"", WS_VISIBLE, 173, 195, 237, 58);
    AddItem(&t, IDC_BOOT_SETTINGS, u"BUTTON", u"環境設定(&E)",
            WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 167, 264, 70, 14);
    AddItem(&t, IDOK, u"BUTTON", u"ゲームを起動", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 276,
            264, 68, 14);
    AddItem(&t, IDCANCEL, u"BUTTON", u"終了する", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 348, 264,
            68, 14);
    // Also created disabled and hidden; the context help system command opens the same page.
    AddItem(&t, IDC_BOOT_HELP, u"BUTTON", u"ヘルプ(&H)", WS_DISABLED | WS_TABSTOP | BS_PUSHBUTTON,
            240, 264, 32, 14);
    mirabu::dialog::RegisterDialogTemplate(t);
}

// Runs until the dialog closes and returns true only for an accepted choice; cancelling and a
// failure to open both give false. The setting supplies the initial selection and receives the
// accepted one. The centre point may be null, and then no position is reported.
bool RunBootSettingDialog(HINSTANCE instance, HWND parent, IDirect3D9* d3d, BootSetting* setting,
                          CDeviceInfoList* adapters, POINT* center) {
    if (instance == nullptr || parent == nullptr || d3d == nullptr || setting == nullptr) {
        return Failed(SRCLOC);
    }
    RegisterBootSettingTemplate();
    CDeviceInfoList own;
    BootSettingWork work;
    work.pD3D = d3d;
    work.pSetting = setting;
    // A list passed by the caller is filled by the dialog and remains usable afterwards; otherwise
    // a local one serves until the return.
    work.pAdapters = adapters != nullptr ? adapters : &own;
    work.pCheckCaps = CheckBootDeviceCaps;
    work.pCheckCapsArg = nullptr;
    work.pCenter = center;
    // The call is modal, so the work record on this stack outlives every message that uses it.
    const INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_BOOTSETTING), parent,
                                           BootSettingDialogProc, reinterpret_cast<LPARAM>(&work));
    // Deleted only after the dialog is gone, because its picture control uses the bitmap until
    // then.
    if (work.Picture != nullptr) {
        mirabu::dialog::DeleteBitmap(work.Picture);
    }
    return result == IDOK;
}
