/*
 * Puts background pictures or solid colours on numbered planes, each an object in
 * g_AdvObjectManager. APS_ShowBg clears all planes and builds a fresh scene on plane 1, with an
 * optional second layer, while APS_SetBg and APS_SetColorBg change a single plane. Pictures go
 * through ShowBackground to SetBackground, which creates or deletes the object and marks CG
 * pictures as seen; ShowBackground can then complete the load before the command ends. Bad script
 * values are reported in a message box and mostly answered with S_OK, so they do not count as a
 * failure of the command.
 */
#include "game/AdvPart/ScriptHandlers/APS_Bg.h"

#include "common/ErrorReport.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/main.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/utilitys/KavUtility.h"
#include "lib/app/Logger.h"

using namespace AdvObject;

namespace {

// Background pictures below this index are CG pictures.
constexpr DWORD kCgPictureLimit = 455;
// The limits themselves are refused: 254 is the highest layer and 0xFFFFFE the highest priority
// that pass.
constexpr DWORD kLayerLimit = 255;
constexpr DWORD kPriorityLimit = 0xFFFFFF;
// Mode 2 of the show command lays this picture over the first one.
constexpr DWORD kSecondLayerPicture = 2;
constexpr DWORD kSecondLayerMode = 2;

// SetBackground; with wait the picture is there before the next command runs.
HRESULT ShowBackground(DWORD n, BYTE layer, DWORD priority, DWORD picture, bool cgFlag, bool wait) {
    HRESULT hr = SetBackground(n, layer, priority, picture, cgFlag);
    // The object is looked up only for a waiting call that succeeded. A background's object id is
    // its plain number n, and without such an object the result of SetBackground stands.
    CObject* object = wait && SUCCEEDED(hr) ? g_AdvObjectManager.FindObject(n) : nullptr;
    if (object != nullptr) {
        hr = object->CompleteImageLoad(true);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    }
    return hr;
}

// The checks of the commands that take a background, layer and priority: each problem is
// reported; true when there was none.
bool CheckPlacement(DWORD n, DWORD first, DWORD layer, DWORD priority) {
    // The checks run through without an early return, so one call reports each of several
    // problems. Negative script values arrive as huge unsigned numbers and fail the upper limits.
    bool ok = true;
    if (n < first || n > kBackgroundCount) {
        DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"", u" bg 番号が不正です。 ");
        ok = false;
    }
    if (layer >= kLayerLimit) {
        DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"", u"レイヤー番号が不正です。 ");
        ok = false;
    }
    if (priority >= kPriorityLimit) {
        DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"", u"描画優先度が不正です。 ");
        ok = false;
    }
    return ok;
}

} // namespace

HRESULT SetBackground(DWORD n, BYTE layer, DWORD priority, DWORD picture, bool cgFlag) {
    // Number 0 is tested before the picture, so it clears all planes whatever picture is given.
    if (n == 0) {
        DeleteAllBackgroundObjects(&g_AdvObjectManager);
        return S_OK;
    }
    if (picture == 0) {
        DeleteBackgroundObject(&g_AdvObjectManager, n);
        return S_OK;
    }
    // Scripts count pictures from 1, the banks from 0. Picture 455 becomes index 454, the last one
    // that can set a CG flag; picture 456 becomes 455 and sets none.
    const DWORD index = picture - 1;
    const HRESULT hr = CreateBackgroundObject(&g_AdvObjectManager, n, layer, priority,
                                              kBackgroundModePicture, index);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Reached only after the object was created, so a picture that failed is not marked as seen.
    if (cgFlag && index < kCgPictureLimit) {
        SetCgFlag(index);
    }
    return S_OK;
}

MIRABU_SCRIPT_HANDLER(APS_ShowBg) {
    (void)machineTask;
    (void)machine;
    return ScriptRunCommand(thread, keepRunning, 3, [](CParamCtrl3& p) {
        const DWORD mode = static_cast<DWORD>(p.GetInt(0));
        const DWORD picture = static_cast<DWORD>(p.GetInt(1));
        // Inverted in the script: 0 means wait for the picture, any other value lets the load
        // finish later.
        const bool wait = p.GetInt(2) == 0;
        // The old scene goes before the picture is checked, so picture 0 and a missing picture
        // both leave no background at all.
        DeleteAllBackgroundObjects(&g_AdvObjectManager);
        if (picture == 0) {
            return S_OK;
        }
        if (!CheckBackgroundImage(picture, nullptr)) {
            DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"script bg",
                        u"指定された画像 %u は存在していません。", picture);
            return S_OK;
        }
        HRESULT hr = ShowBackground(1, kAdvObjectTypeBg, 0, picture, true, wait);
        // The second layer is added only over a first one that succeeded. It takes plane 2 and
        // priority 1 against the first one's 0, and sets no CG flag.
        if (SUCCEEDED(hr) && mode == kSecondLayerMode) {
            hr = ShowBackground(2, kAdvObjectTypeBg, 1, kSecondLayerPicture, false, wait);
        }
        return hr;
    });
}

MIRABU_SCRIPT_HANDLER(APS_SetBg) {
    (void)machineTask;
    (void)machine;
    return ScriptRunCommand(thread, keepRunning, 6, [](CParamCtrl3& p) {
        const DWORD n = static_cast<DWORD>(p.GetInt(0));
        const DWORD layer = static_cast<DWORD>(p.GetInt(1));
        const DWORD priority = static_cast<DWORD>(p.GetInt(2));
        const DWORD picture = static_cast<DWORD>(p.GetInt(3));
        // The lower bound 1 refuses plane 0 here, so this command cannot reach the delete-all case
        // of SetBackground.
        bool ok = CheckPlacement(n, 1, layer, priority);
        // Picture 0 skips the existence check because it deletes the plane instead of showing
        // something.
        if (picture != 0 && !CheckBackgroundImage(picture, nullptr)) {
            DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"", u"指定された画像 %u が存在しません。", picture);
            ok = false;
        }
        // A reported problem leaves every background as it was.
        return ok ? ShowBackground(n, static_cast<BYTE>(layer), priority, picture, p.GetInt(4) != 0,
                                   p.GetInt(5) == 0)
                  : S_OK;
    });
}

MIRABU_SCRIPT_HANDLER(APS_SetColorBg) {
    (void)machineTask;
    (void)machine;
    return ScriptRunCommand(thread, keepRunning, 4, [](CParamCtrl3& p) {
        const DWORD n = static_cast<DWORD>(p.GetInt(0));
        const DWORD layer = static_cast<DWORD>(p.GetInt(1));
        const DWORD priority = static_cast<DWORD>(p.GetInt(2));
        // A bad layer or priority is only reported; a bad number changes nothing, as with a
        // picture background.
        CheckPlacement(n, 0, layer, priority);
        // The lower bound 0 above lets plane 0 pass unreported, since here it is the request to
        // delete all planes.
        if (n == 0) {
            DeleteAllBackgroundObjects(&g_AdvObjectManager);
            return S_OK;
        }
        if (n > kBackgroundCount) {
            return S_OK;
        }
        // Same call as for a picture, but in colour mode the last argument is the script's colour
        // value, passed on without the step down by one.
        const HRESULT hr =
            CreateBackgroundObject(&g_AdvObjectManager, n, static_cast<BYTE>(layer), priority,
                                   kBackgroundModeColor, static_cast<DWORD>(p.GetInt(3)));
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        return hr;
    });
}

void AddBgScriptCommands(ScriptCommandHandler* table, DWORD count) {
    static constexpr SScriptCommandEntry kEntries[] = {
        {kApsShowBgId, APS_ShowBg},
        {kApsSetBgId, APS_SetBg},
        {kApsSetColorBgId, APS_SetColorBg},
    };
    // Each handler is placed by the id in its entry, so a new command needs an id below count and
    // one more line above.
    PlaceScriptCommands(table, count, kEntries);
}
