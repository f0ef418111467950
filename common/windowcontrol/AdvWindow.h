// The message-window functions: the only way the rest of the game drives the message window.
// Each takes the window's task, finds its work and forwards. Functions marked "running only" do
// nothing (S_OK) for a null task or one whose move part is off.
#pragma once

#include "common/windowcontrol/AdvWindowWork.h"
#include "common/windowcontrol/face/AdvFaceWindowMotion.h"
#include "common/windowcontrol/face/AdvFaceWindowSaveData.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace AdvWindow {

// The voice control the window stops a text's voices with (op 0 stops; channel, sound, loop,
// fade in ms): the sound manager's ControlVoice unless another is set; null sets it back.
using VoiceControlProc = HRESULT (*)(DWORD op, DWORD channel, DWORD sound, DWORD loop,
                                     DWORD fadeMs);
void SetVoiceControl(VoiceControlProc proc);

HRESULT GetAdvWindowWork(CTaskInfo* task, CTWork_AdvWindow** out);

HRESULT Create(CTaskInfo** slot, CTaskInfo* parent, const SAdvWindowCreateInfo* info);
HRESULT ApplySkin(CTaskInfo* task, INT32 index, const SAdvWindowSkinState* skin);
HRESULT SetSkinByName(CTaskInfo* task, const WCHAR* name);
const SAdvWindowSkinState* GetSkinState(CTaskInfo* task);
HRESULT GetMessageSkinValue(CTaskInfo* task, DWORD* value);
HRESULT GetNameSkinValue(CTaskInfo* task, DWORD* value);
HRESULT SetRect(CTaskInfo* task, const POINT* position, const SIZE* size);
HRESULT SetRectOptional(CTaskInfo* task, const POINT* position, const SIZE* size);
HRESULT GetRect(CTaskInfo* task, POINT* position, SIZE* size);
bool IsShown(CTaskInfo* task);
HRESULT Show(CTaskInfo* task, bool animate);
HRESULT Hide(CTaskInfo* task, bool animate);
bool IsMotionPlaying(CTaskInfo* task);
HRESULT FinishMotion(CTaskInfo* task);
HRESULT RequestTempRelease(CTaskInfo* task);
HRESULT TempRestore(CTaskInfo* task);

HRESULT SetText(CTaskInfo* task, DWORD voiceId, DWORD scriptIndex, DWORD scriptCursor, bool hasName,
                DWORD stringCount, const BYTE* strings, const CTextFontInfoBuffer* fonts,
                const CTextRubyInfoBuffer* ruby, const CTextHyperlinkInfoBuffer* links,
                const CTextIndentInfoBuffer* indents, const CTextCharDefColorInfoBuffer* defColors,
                DWORD feedMode);
HRESULT SetNewPage(CTaskInfo* task);
HRESULT ClearText(CTaskInfo* task); // running only
HRESULT RelayoutText(CTaskInfo* task);
bool IsTextComplete(CTaskInfo* task);
HRESULT CompleteTextFeed(CTaskInfo* task);
HRESULT SetCharEffect(CTaskInfo* task, DWORD kind);
HRESULT SetPlainTextStyle(CTaskInfo* task, bool on);
HRESULT GetTextRect(CTaskInfo* task, RECT* rect);
HRESULT GetTextCounter(CTaskInfo* task, DWORD* value);
HRESULT NotImplemented(CTaskInfo* task);
HRESULT GetWaitIconSkin(CTaskInfo* task, const SWaitIconSkin** record, CSkinVTextureList** textures,
                        DWORD select, DWORD kind);
CAdvTextInfoPack* GetTextInfoPack(CTaskInfo* task);
HRESULT RedisplayText(CTaskInfo* task);  // running only
HRESULT StopTextVoices(CTaskInfo* task); // running only

HRESULT SetFace(CTaskInfo* task, DWORD slot, DWORD kind, DWORD id, bool showNow);
HRESULT ClearFace(CTaskInfo* task);            // running only
HRESULT UpdateFaceVisibility(CTaskInfo* task); // running only
// Takes the motion in every case (running only: dropped while the window is not running).
HRESULT AddFaceMotion(CTaskInfo* task, DWORD slot, AdvFaceWindow::IFaceObjectMotion* motion);
HRESULT AddFaceWaitMotion(CTaskInfo* task, DWORD slot, DWORD duration);
HRESULT AddFaceTypeWaitMotion(CTaskInfo* task, DWORD slot, DWORD type);
HRESULT AddFacePositionMotion(CTaskInfo* task, DWORD slot, DWORD duration, float x, float y);
HRESULT AddFaceScaleMotion(CTaskInfo* task, DWORD slot, DWORD duration, float x, float y);
HRESULT AddFaceAngleMotion(CTaskInfo* task, DWORD slot, DWORD duration, float angle);
HRESULT AddFaceOpacityMotion(CTaskInfo* task, DWORD slot, DWORD duration, WORD opacity);
HRESULT AddFaceVibrationMotion(CTaskInfo* task, DWORD slot, DWORD duration, DWORD p1, DWORD p2,
                               DWORD p3);
// Null replays the face commands of the window's text info pack. Running only.
HRESULT ReplayFaceCommands(CTaskInfo* task, const AdvFaceWindow::CFaceSaveData* saveData);

} // namespace AdvWindow
