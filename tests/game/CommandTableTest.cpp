// The game's command table against the table of every command: each id on its own handler, the
// unused ids passed over, the empty ids empty, and each id written by exactly one registration.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "game/GameUtil.h"
#include "common/scenariocontrol/AdvObjectCommands.h"
#include "common/scenariocontrol/MathCommands.h"
#include "common/scenariocontrol/StdCommands.h"
#include "game/AdvPart/ScriptHandlers/APS_Animation.h"
#include "game/AdvPart/ScriptHandlers/APS_Bg.h"
#include "game/AdvPart/ScriptHandlers/APS_Bustup.h"
#include "game/AdvPart/ScriptHandlers/APS_Character.h"
#include "game/AdvPart/ScriptHandlers/APS_Face.h"
#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"
#include "game/AdvPart/ScriptHandlers/APS_Generic.h"
#include "game/AdvPart/ScriptHandlers/APS_HandOver.h"
#include "game/AdvPart/ScriptHandlers/APS_Object3D.h"
#include "game/AdvPart/ScriptHandlers/APS_SaveData.h"
#include "game/AdvPart/ScriptHandlers/APS_ScreenEffect.h"
#include "game/AdvPart/ScriptHandlers/APS_Selection.h"
#include "game/AdvPart/ScriptHandlers/APS_Sound.h"
#include "game/AdvPart/ScriptHandlers/APS_Text.h"
#include "game/AdvPart/ScriptHandlers/APS_Theater.h"
#include "game/AdvPart/ScriptHandlers/APS_Transition.h"
#include "game/dungeon/DungeonScript.h"
#include "game/fieldmap/scripthandlers/FMS_FieldMap.h"

namespace {

// Checks the script command table in two passes against lists written out by hand. kCommands pairs
// ids with expected handlers, kEmptyIds names the ids whose entry must be null, and an id in
// neither list must hold ScriptSkipCommand. The first test walks the finished table id by id and
// sorts each id into one of those three cases. The second runs each function of kRegistrations on
// a scratch table of its own, counts which ids it wrote, and compares what it wrote with the
// finished table. Together they pin both the content of the table and which functions fill it, so
// a new command needs its row in kCommands, and a new registration function its entry in
// kRegistrations.
struct SCommand {
    // Position in the command table, used directly as the index. The rows leave gaps, for example
    // from 175 to 259, so a row's place in kCommands does not give its id.
    DWORD id;
    // Printed when a check fails, and also compared as text: rows that share a handler must spell
    // the name the same way, as ids 1 and 60 do with APS_ShowText. The class qualifier of the
    // handler is left out of the name.
    const char* name;
    // The expected function. The tests only compare its address with the table entry; they do not
    // run the command.
    ScriptCommandHandler handler;
};

// Every id that has a command (id 0 and the unused ids pass over their records).
const SCommand kCommands[] = {
    {1, "APS_ShowText", AdvTextCommands::APS_ShowText},
    {2, "ScriptAdvance", ScriptAdvance},
    {3, "ScriptAdvance", ScriptAdvance},
    {4, "ScriptAdvance", ScriptAdvance},
    {5, "ScriptAdvance", ScriptAdvance},
    {6, "ScriptAdvance", ScriptAdvance},
    {7, "ScriptAdvance", ScriptAdvance},
    {8, "ScriptAdvance", ScriptAdvance},
    {9, "ScriptAdvance", ScriptAdvance},
    {10, "ScriptReturn", ScriptReturn},
    {11, "ScriptAdvance", ScriptAdvance},
    {12, "ScriptCallWithArgs", ScriptCallWithArgs},
    {13, "ScriptJump", ScriptJump},
    {14, "ScriptIfRvEqual", ScriptIfRvEqual},
    {15, "ScriptIfEqual", ScriptIfEqual},
    {16, "ScriptIfNotEqual", ScriptIfNotEqual},
    {17, "ScriptIfLess", ScriptIfLess},
    {18, "ScriptIfGreater", ScriptIfGreater},
    {19, "ScriptIfLessEqual", ScriptIfLessEqual},
    {20, "ScriptIfGreaterEqual", ScriptIfGreaterEqual},
    {21, "ScriptUnimplemented", ScriptUnimplemented},
    {22, "ScriptSwitch", ScriptSwitch},
    {23, "ScriptCall", ScriptCall},
    {24, "ScriptIfRvEqual", ScriptIfRvEqual},
    {25, "ScriptIfEqual", ScriptIfEqual},
    {26, "ScriptIfNotEqual", ScriptIfNotEqual},
    {27, "ScriptIfLess", ScriptIfLess},
    {28, "ScriptIfGreater", ScriptIfGreater},
    {29, "ScriptIfLessEqual", ScriptIfLessEqual},
    {30, "ScriptIfGreaterEqual", ScriptIfGreaterEqual},
    {31, "ScriptUnimplemented", ScriptUnimplemented},
    {32, "ScriptSwitch", ScriptSwitch},
    {33, "ScriptMathSet", ScriptMathSet},
    {34, "ScriptMathAdd", ScriptMathAdd},
    {35, "ScriptMathSub", ScriptMathSub},
    {36, "ScriptMathMul", ScriptMathMul},
    {37, "ScriptMathDiv", ScriptMathDiv},
    {38, "ScriptMathAnd", ScriptMathAnd},
    {39, "ScriptMathOr", ScriptMathOr},
    {40, "ScriptMathXor", ScriptMathXor},
    {41, "ScriptMathSetByRv", ScriptMathSetByRv},
    {42, "ScriptMathAddByRv", ScriptMathAddByRv},
    {43, "ScriptMathSubByRv", ScriptMathSubByRv},
    {44, "ScriptMathMulByRv", ScriptMathMulByRv},
    {45, "ScriptMathDivByRv", ScriptMathDivByRv},
    {46, "ScriptMathAndByRv", ScriptMathAndByRv},
    {47, "ScriptMathOrByRv", ScriptMathOrByRv},
    {48, "ScriptMathXorByRv", ScriptMathXorByRv},
    {49, "ScriptBitSet", ScriptBitSet},
    {50, "ScriptBitClear", ScriptBitClear},
    {51, "ScriptBitTestAll", ScriptBitTestAll},
    {52, "ScriptBitTestAny", ScriptBitTestAny},
    {53, "ScriptRandom", ScriptRandom},
    {54, "ScriptNopIntText", ScriptNopIntText},
    {55, "APS_SetSaveTitle", APS_SetSaveTitle},
    {56, "APS_PushSaveTitle", APS_PushSaveTitle},
    {57, "APS_PopSaveTitle", APS_PopSaveTitle},
    {58, "APS_ClearSaveTitleStack", APS_ClearSaveTitleStack},
    {59, "APS_SetSceneParamValue", APS_SetSceneParamValue},
    {60, "APS_ShowText", AdvTextCommands::APS_ShowText},
    {61, "APS_OpenMessageWindow", AdvTextCommands::APS_OpenMessageWindow},
    {62, "APS_CloseMessageWindow", AdvTextCommands::APS_CloseMessageWindow},
    {63, "APS_SetMessageWindowVisible", AdvTextCommands::APS_SetMessageWindowVisible},
    {64, "APS_WaitMessageWindowMotion", AdvTextCommands::APS_WaitMessageWindowMotion},
    {65, "APS_FinishMessageWindowMotion", AdvTextCommands::APS_FinishMessageWindowMotion},
    {66, "APS_EnableSystemTray", AdvTextCommands::APS_EnableSystemTray},
    {67, "APS_AddRuby", AdvTextCommands::APS_AddRuby},
    {68, "APS_DeleteRuby", AdvTextCommands::APS_DeleteRuby},
    {69, "APS_SetBaseFont", AdvTextCommands::APS_SetBaseFont},
    {70, "APS_SetFontFace", AdvTextCommands::APS_SetFontFace},
    {71, "APS_AddFontRange", AdvTextCommands::APS_AddFontRange},
    {72, "APS_SetTextOutput", AdvTextCommands::APS_SetTextOutput},
    {73, "APS_SetTextMode", AdvTextCommands::APS_SetTextMode},
    {74, "APS_TextIgnored2", AdvTextCommands::APS_TextIgnored2},
    {75, "APS_TextIgnored1", AdvTextCommands::APS_TextIgnored1},
    {76, "APS_TextNop", AdvTextCommands::APS_TextNop},
    {77, "APS_SetMessageWindowSkin", AdvTextCommands::APS_SetMessageWindowSkin},
    {78, "APS_SetMessageWindowPosition", AdvTextCommands::APS_SetMessageWindowPosition},
    {79, "APS_TextNewLine", AdvTextCommands::APS_TextNewLine},
    {80, "APS_TextBreak", AdvTextCommands::APS_TextBreak},
    {81, "APS_TextBreakAlt", AdvTextCommands::APS_TextBreakAlt},
    {82, "APS_TextPageBreak", AdvTextCommands::APS_TextPageBreak},
    {83, "APS_ClearText", AdvTextCommands::APS_ClearText},
    {84, "APS_SetTextSpeaker", AdvTextCommands::APS_SetTextSpeaker},
    {85, "APS_PlayBgm", APS_PlayBgm},
    {86, "APS_StopBgm", APS_StopBgm},
    {87, "APS_ChangeBgm", APS_ChangeBgm},
    {88, "APS_SetBgmVolume", APS_SetBgmVolume},
    {89, "APS_PlaySe", APS_PlaySe},
    {90, "APS_StopSe", APS_StopSe},
    {91, "APS_SetSeVolume", APS_SetSeVolume},
    {92, "APS_PlayVoice", APS_PlayVoice},
    {93, "APS_StopVoice", APS_StopVoice},
    {94, "APS_PushSound", APS_PushSound},
    {95, "APS_PopSound", APS_PopSound},
    {96, "APS_ClearSoundStack", APS_ClearSoundStack},
    {97, "APS_ShowBg", APS_ShowBg},
    {98, "APS_SetBg", APS_SetBg},
    {99, "APS_SetColorBg", APS_SetColorBg},
    {100, "APS_Choice", APS_Choice},
    {101, "APS_ChoiceWithUsage", APS_ChoiceWithUsage},
    {102, "ScriptWaitTime", ScriptWaitTime},
    {103, "ScriptYield", ScriptYield},
    {104, "APS_WaitClick", APS_WaitClick},
    {105, "APS_WaitSe", APS_WaitSe},
    {106, "APS_WaitVoice", APS_WaitVoice},
    {107, "APS_GetSetting", APS_GetSetting},
    {108, "APS_Vibrate", APS_Vibrate},
    {109, "APS_VibrateEx", APS_VibrateEx},
    {110, "APS_StopVibrate", APS_StopVibrate},
    {111, "APS_Flash", APS_Flash},
    {112, "APS_FlashEx", APS_FlashEx},
    {113, "APS_Surprise", APS_Surprise},
    {114, "APS_NotImplemented114", APS_NotImplemented114},
    {115, "APS_Shake", APS_Shake},
    {116, "APS_ShakeEx", APS_ShakeEx},
    {117, "APS_StopShake", APS_StopShake},
    {118, "APS_FocusLine", APS_FocusLine},
    {119, "APS_FocusLineEx", APS_FocusLineEx},
    {120, "APS_StopFocusLine", APS_StopFocusLine},
    {121, "APS_PlayVxoEffect", APS_PlayVxoEffect},
    {122, "APS_PlayVxoEffectEx", APS_PlayVxoEffectEx},
    {123, "APS_StopVxoEffect", APS_StopVxoEffect},
    {124, "APS_StartTransition", APS_StartTransition},
    {125, "APS_WaitTransition", APS_WaitTransition},
    {126, "APS_FadeOut", APS_FadeOut},
    {127, "APS_NotImplemented127", APS_NotImplemented127},
    {128, "APS_FadeOutWhite", APS_FadeOutWhite},
    {129, "APS_NotImplemented129", APS_NotImplemented129},
    {130, "APS_FadeOutColor", APS_FadeOutColor},
    {131, "APS_NotImplemented131", APS_NotImplemented131},
    {132, "ObjectCreate", ObjectCreate},
    {133, "ObjectDelete", ObjectDelete},
    {134, "ObjectShow", ObjectShow},
    {135, "ObjectAlign", ObjectAlign},
    {136, "ObjectOffset", ObjectOffset},
    {137, "ObjectPosition", ObjectPosition},
    {138, "ObjectScale", ObjectScale},
    {139, "ObjectRotation", ObjectRotation},
    {140, "ObjectOpacity", ObjectOpacity},
    {141, "ObjectColor", ObjectColor},
    {142, "ObjectBlend", ObjectBlend},
    {143, "ObjectImage", ObjectImage},
    {144, "ObjectImageVariant", ObjectImageVariant},
    {145, "ObjectImageLoadWait", ObjectImageLoadWait},
    {146, "APS_SetObjectBustupMode", APS_SetObjectBustupMode},
    {148, "ObjectMove", ObjectMove},
    {149, "ObjectFade", ObjectFade},
    {150, "ObjectMoveWait", ObjectMoveWait},
    {151, "APS_ShowBustups", APS_ShowBustups},
    {152, "APS_ClearBustups", APS_ClearBustups},
    {153, "APS_SetBustupAlignment", APS_SetBustupAlignment},
    {154, "APS_Object3DStart", APS_Object3DStart},
    {155, "APS_Object3DWaitLoad", APS_Object3DWaitLoad},
    {156, "APS_Object3DShow", APS_Object3DShow},
    {157, "APS_Object3DStop", APS_Object3DStop},
    {158, "APS_Object3DSetCamPosition", APS_Object3DSetCamPosition},
    {159, "APS_Object3DSetCamLookAt", APS_Object3DSetCamLookAt},
    {160, "APS_Object3DSetCamFov", APS_Object3DSetCamFov},
    {161, "APS_Object3DPlaySubAnimation", APS_Object3DPlaySubAnimation},
    {162, "APS_Object3DWaitSubAnimation", APS_Object3DWaitSubAnimation},
    {163, "APS_Object3DReserved1", APS_Object3DReserved1},
    {164, "APS_Object3DReserved2", APS_Object3DReserved2},
    {165, "APS_Object3DStopSubAnimation", APS_Object3DStopSubAnimation},
    {166, "APS_SetFacePicture", AdvFaceCommands::APS_SetFacePicture},
    {167, "APS_RefreshScene", APS_RefreshScene},
    {168, "APS_SaveClearData", APS_SaveClearData},
    {169, "APS_SetSceneFlag", APS_SetSceneFlag},
    {170, "APS_ReturnFromChildAdventure", APS_ReturnFromChildAdventure},
    {171, "APS_IsChildAdventure", APS_IsChildAdventure},
    {172, "APS_EndAdventure", APS_EndAdventure},
    {173, "APS_PlayMovie", APS_PlayMovie},
    {174, "APS_SetSessionValue", APS_SetSessionValue},
    {175, "APS_GetSessionValue", APS_GetSessionValue},
    {259, "APS_Battle", APS_Battle},
    {269, "APS_Smooth", APS_Smooth},
    {270, "APS_SmoothEx", APS_SmoothEx},
    {271, "APS_CheckSmoothChange", APS_CheckSmoothChange},
    {272, "APS_StopSmooth", APS_StopSmooth},
    {287, "APS_PlayBgmOnce", APS_PlayBgmOnce},
    {294, "APS_OpenSaveScreen", APS_OpenSaveScreen},
    {295, "APS_QueryYesNo", APS_QueryYesNo},
    {296, "APS_MessageBox", APS_MessageBox},
    {307, "APS_MessageBoxFormat", APS_MessageBoxFormat},
    {314, "APS_SetRestorePoint123", APS_SetRestorePoint123},
    {318, "APS_SetGlobalFlag", APS_SetGlobalFlag},
    {332, "APS_QueryConfirm", APS_QueryConfirm},
    {333, "APS_OpenTheater", APS_OpenTheater},
    {334, "APS_CloseTheater", APS_CloseTheater},
    {335, "APS_StartTheaterScript", APS_StartTheaterScript},
    {336, "APS_ResetTheater", APS_ResetTheater},
    {337, "APS_WaitTheaterAnchor", APS_WaitTheaterAnchor},
    {338, "APS_PadVibration", APS_PadVibration},
    {339, "APS_SetCharEffect", AdvTextCommands::APS_SetCharEffect},
    {340, "APS_AddTextVoice", AdvTextCommands::APS_AddTextVoice},
    {341, "APS_EnterDungeon", APS_EnterDungeon},
    {342, "APS_HaltScript", APS_HaltScript},
    {344, "ScriptNopOneParam", ScriptNopOneParam},
    {345, "APS_SetTextDisplayMode", AdvTextCommands::APS_SetTextDisplayMode},
    {346, "APS_EnterFieldMap", APS_EnterFieldMap},
    {347, "FMS_SetFieldMap", FMS_SetFieldMap},
    {348, "FMS_AddEvent", FMS_AddEvent},
    {349, "APS_ReturnToFieldMap", APS_ReturnToFieldMap},
    {350, "FMS_StartFxAnimation", FMS_StartFxAnimation},
    {351, "FMS_WaitFxAnimation", FMS_WaitFxAnimation},
    {352, "FMS_SelectCamera", FMS_SelectCamera},
    {353, "FMS_SelectLight", FMS_SelectLight},
    {354, "FMS_SelectFog", FMS_SelectFog},
    {355, "FMS_SelectBloom", FMS_SelectBloom},
    {356, "FMS_AddEventEx", FMS_AddEventEx},
    {357, "FMS_CountEvents", FMS_CountEvents},
    {358, "FMS_CountEventsById", FMS_CountEventsById},
    {361, "FMS_ClearRecords", FMS_ClearRecords},
    {362, "FMS_RemoveEvents", FMS_RemoveEvents},
    {363, "FMS_RemoveRecord", FMS_RemoveRecord},
    {364, "FMS_SetPlaceFlag", FMS_SetPlaceFlag},
    {365, "FMS_SetDayAndTime", FMS_SetDayAndTime},
    {366, "FMS_SetPlaceFlag2", FMS_SetPlaceFlag2},
    {398, "APS_JoinCharacter", APS_JoinCharacter},
    {399, "APS_IgnoreCharacterName", APS_IgnoreCharacterName},
    {402, "APS_HealParty", APS_HealParty},
    {404, "APS_RefillPartySkills", APS_RefillPartySkills},
    {411, "APS_SetTrayButton", APS_SetTrayButton},
    {415, "APS_SetRestorePoint124", APS_SetRestorePoint124},
    {416, "APS_LoadRestorePoint124", APS_LoadRestorePoint124},
    {417, "APS_ReturnToRestorePoint124", APS_ReturnToRestorePoint124},
    {418, "APS_NotImplemented418", APS_NotImplemented418},
    {419, "APS_NotImplemented419", APS_NotImplemented419},
    {420, "APS_NoOperation420", APS_NoOperation420},
    {421, "APS_CopyRestorePointVariable", APS_CopyRestorePointVariable},
    {422, "APS_RemovePartyMember", APS_RemovePartyMember},
    {423, "APS_AddPartyMember", APS_AddPartyMember},
    {425, "FMS_SetDateMode", FMS_SetDateMode},
    {426, "FMS_SetScriptValue2", FMS_SetScriptValue2},
    {427, "FMS_SetMapName", FMS_SetMapName},
    {429, "APS_SetGlobalFlagB", APS_SetGlobalFlagB},
    {430, "FMS_SetScriptValues12", FMS_SetScriptValues12},
    {431, "APS_BattleEx", APS_BattleEx},
    {433, "APS_SetGlobalFlag3", APS_SetGlobalFlag3},
    {434, "APS_GetGlobalFlag3", APS_GetGlobalFlag3},
    {435, "APS_SetSaveHeaderFlag", APS_SetSaveHeaderFlag},
    {441, "FMS_SetScriptValue3", FMS_SetScriptValue3},
    {442, "APS_SetRestorePoint125", APS_SetRestorePoint125},
    {443, "APS_ReturnToRestorePoint125", APS_ReturnToRestorePoint125},
    {485, "APS_SetFace", AdvFaceCommands::APS_SetFace},
    {486, "APS_FaceWait", AdvFaceCommands::APS_FaceWait},
    {487, "APS_FaceMove", AdvFaceCommands::APS_FaceMove},
    {488, "APS_FaceWaitMove", AdvFaceCommands::APS_FaceWaitMove},
    {489, "APS_FaceScale", AdvFaceCommands::APS_FaceScale},
    {490, "APS_FaceWaitScale", AdvFaceCommands::APS_FaceWaitScale},
    {491, "APS_FaceRotate", AdvFaceCommands::APS_FaceRotate},
    {492, "APS_FaceWaitRotate", AdvFaceCommands::APS_FaceWaitRotate},
    {493, "APS_FaceFade", AdvFaceCommands::APS_FaceFade},
    {494, "APS_FaceWaitFade", AdvFaceCommands::APS_FaceWaitFade},
    {495, "APS_FaceVibrate", AdvFaceCommands::APS_FaceVibrate},
    {496, "APS_FaceWaitVibrate", AdvFaceCommands::APS_FaceWaitVibrate},
    {500, "ScriptStartThread", ScriptStartThread},
    {501, "ScriptKillThread", ScriptKillThread},
    {502, "ScriptKillAllThreads", ScriptKillAllThreads},
    {503, "ScriptWaitThread", ScriptWaitThread},
    {504, "ScriptExitThread", ScriptExitThread},
    {505, "ObjectZoom", ObjectZoom},
    {506, "ObjectSpin", ObjectSpin},
    {507, "APS_WaitVxoEffect", APS_WaitVxoEffect},
    {508, "APS_LoadAnimation", APS_LoadAnimation},
    {509, "APS_WaitAnimation", APS_WaitAnimation},
    {510, "APS_DeleteAnimation", APS_DeleteAnimation},
    {511, "APS_LeaveDungeon", APS_LeaveDungeon},
    {512, "APS_PlayAnimation", APS_PlayAnimation},
    {513, "APS_StopAnimation", APS_StopAnimation},
    {514, "APS_StartAnimation", APS_StartAnimation},
    {515, "APS_ReenterDungeon", APS_ReenterDungeon},
    {516, "DungeonCmd_Suspend", DungeonCmd_Suspend},
    {517, "DungeonCmd_Resume", DungeonCmd_Resume},
    {518, "APS_Training", APS_Training},
    {519, "APS_SelectScreen", APS_SelectScreen},
    {520, "APS_OpenGameMenu", APS_OpenGameMenu},
    {521, "APS_SetReviveStock", APS_SetReviveStock},
    {522, "DungeonCmd_Turn", DungeonCmd_Turn},
    {523, "APS_UnlockResult", APS_UnlockResult},
    {524, "DungeonCmd_GetMinPartyLevel", DungeonCmd_GetMinPartyLevel},
    {525, "APS_SetStarCountA", APS_SetStarCountA},
    {526, "APS_SetStarCountB", APS_SetStarCountB},
    {527, "DungeonCmd_BreakMapObject", DungeonCmd_BreakMapObject},
    {528, "APS_JoinCharacterAtLevel", APS_JoinCharacterAtLevel},
    {529, "APS_SetFormationSkill", APS_SetFormationSkill},
    {530, "APS_SetCharacterLevel", APS_SetCharacterLevel},
    {531, "APS_MakeWeapon", APS_MakeWeapon},
    {532, "APS_EquipWeapon", APS_EquipWeapon},
    {533, "APS_ClearFormation", APS_ClearFormation},
    {534, "APS_SetFormationMember", APS_SetFormationMember},
    {535, "APS_AllowDungeonSave", APS_AllowDungeonSave},
    {536, "DungeonCmd_RestoreMapObject", DungeonCmd_RestoreMapObject},
    {537, "APS_OpenGameMenuWithTexts", APS_OpenGameMenuWithTexts},
};

// Ids whose table entry must be a null pointer, unlike the other ids without a command, which hold
// ScriptSkipCommand. An id listed here must have no row in kCommands: the first test would then
// want null and pass over the row, while the second would want both one writer and none.
constexpr DWORD kEmptyIds[] = {147, 470, 471, 472};

using AddCommands = void (*)(ScriptCommandHandler*, DWORD);
// The functions whose writes the second test counts. An id in kCommands whose registration
// function is not listed here ends with a count of 0 and fails. The order has no effect on the
// result, because each function gets a fresh scratch table.
const AddCommands kRegistrations[] = {
    AddStandardScriptCommands,
    AddMathScriptCommands,
    AddAdvObjectScriptCommands,
    AddGenericScriptCommands,
    AddSaveDataScriptCommands,
    AddGameMenuScriptCommands,
    AddCharacterScriptCommands,
    AddSoundScriptCommands,
    AddBgScriptCommands,
    AddAnimationScriptCommands,
    AddBustupScriptCommands,
    AddScreenEffectScriptCommands,
    AddTransitionScriptCommands,
    AddTextScriptCommands,
    AddFaceScriptCommands,
    AddTheaterScriptCommands,
    AddSelectionScriptCommands,
    AddObject3DScriptCommands,
    AddHandOverScriptCommands,
    AddFieldMapScriptCommands,
    AddDungeonScriptCommands,
};

// Marker for scratch entries that a registration function has not written. It has the handler
// signature so that it can stand in the same array, and its address must differ from that of each
// real handler, or a write of that handler would look like no write. A null marker would not do,
// since a function that stored null could not be told from one that left the entry alone.
HRESULT Untouched(CTaskInfo*, CTWork_Scenario*, CScenarioThread*, bool*) {
    // The value plays no part in the tests, which look only at the function's address; the body is
    // there to satisfy the return type.
    return E_UNEXPECTED;
}

} // namespace

// Takes each id from 0 up to the table's size through three cases in order: listed as empty,
// without a row, or with a row. Id 147 must be null, id 176 has no row and must hold
// ScriptSkipCommand, and id 60 must hold AdvTextCommands::APS_ShowText.
TEST(CommandTableTest, EveryIdIsOnTheHandlerItsCommandNames) {
    // The size is one more than the highest id, 537, because ids start at 0. This is an ASSERT so
    // that a table of another size ends the test before the loop compares entries with lists made
    // for 538 ids. Adding a command past the end means changing this number too.
    ASSERT_EQ(538u, GetScriptCommandCount());
    const ScriptCommandHandler* table = GetScriptCommandTable();
    // Index from id to row, needed because the ids have gaps. The pointers stay valid since
    // kCommands is a constant array that outlives the test.
    std::map<DWORD, const SCommand*> commands;
    for (const SCommand& c : kCommands) {
        // If two rows carried the same id, the later one would replace the earlier here and only
        // the later would be compared with the table, so each id should appear in one row.
        commands[c.id] = &c;
    }
    const std::set<DWORD> empty(std::begin(kEmptyIds), std::end(kEmptyIds));
    // Remembers the first name seen for each handler address. std::map orders pointer keys through
    // std::less, which gives function pointers a usable total order.
    std::map<ScriptCommandHandler, std::string> nameOf;
    // Starts at 0 although no command has that id: id 0 has no row and is not listed as empty, so
    // it must hold ScriptSkipCommand.
    for (DWORD id = 0; id < GetScriptCommandCount(); ++id) {
        // Adds the id to each failure reported inside this pass of the loop, including those whose
        // own message does not name it.
        SCOPED_TRACE(testing::Message() << "id " << id);
        // Must come before the row lookup. An empty id has no row either, so it would otherwise
        // fall into the next case and be expected to hold ScriptSkipCommand instead of null.
        if (empty.count(id) != 0) {
            EXPECT_EQ(nullptr, table[id]);
            continue;
        }
        // Uses find and not the index operator, which would insert a null row pointer for an
        // unused id and make it look as if it had a row.
        const auto found = commands.find(id);
        // Covers the gaps between the rows, such as 176 to 258 or 343. When one of these ids gains
        // a command, this check fails until kCommands has a row for it.
        if (found == commands.end()) {
            EXPECT_EQ(ScriptSkipCommand, table[id]);
            continue;
        }
        const SCommand& c = *found->second;
        // Ends the whole test on a null entry, where the EXPECT checks let the loop go on to the
        // next id. It also keeps a null pointer from becoming a key in nameOf.
        ASSERT_NE(nullptr, table[id]);
        EXPECT_EQ(c.handler, table[id]) << c.name;
        // Two names are two handlers.
        const auto [handled, newHandler] = nameOf.emplace(table[id], c.name);
        // On a handler's first appearance emplace stores its name and the comparison holds. On a
        // later one emplace changes nothing and returns the stored entry: id 2 stores
        // "ScriptAdvance", and id 3 finds it and matches. Differently named handlers that shared
        // one address, for example after a linker folded identical functions together, would fail
        // here even though the address check above passes.
        EXPECT_EQ(handled->second, c.name);
    }
    // Ids 21 and 31 have rows as well, so the loop has already compared them. Naming them again by
    // number keeps the expectation in place even if their rows are edited.
    EXPECT_EQ(ScriptUnimplemented, table[21]);
    EXPECT_EQ(ScriptUnimplemented, table[31]);
}

// Finds out who fills each id by giving every registration function a table full of markers and
// seeing which entries change. An id written by one function ends with a count of 1, by two with
// 2, and by none with 0.
TEST(CommandTableTest, EachCommandIsRegisteredByExactlyOneFile) {
    const ScriptCommandHandler* table = GetScriptCommandTable();
    // Number of registration functions that wrote each id. It counts functions and not
    // assignments, so a function that sets the same id twice still adds 1.
    std::map<DWORD, int> writers;
    for (AddCommands add : kRegistrations) {
        // Created anew for each function. With one table shared by the whole loop, entries written
        // by an earlier function would still differ from the marker and be counted again for each
        // later one.
        std::vector<ScriptCommandHandler> scratch(kScriptCommandCount, Untouched);
        // The function gets the full table size, so its ids have the same range as in the real
        // table and scratch has an entry for each of them.
        add(scratch.data(), kScriptCommandCount);
        for (DWORD id = 0; id < kScriptCommandCount; ++id) {
            // Any value other than the marker counts as a write, null included.
            if (scratch[id] != Untouched) {
                ++writers[id];
                // The finished table must hold what this function wrote. If two functions put
                // different handlers on one id, the table can agree with only one of them, so this
                // fails for the other in addition to the count below.
                EXPECT_EQ(table[id], scratch[id]) << id;
            }
        }
    }
    // Goes by the rows and not by the counts, so that a command nobody registered is noticed too:
    // the index operator then creates its entry with 0, which is not 1.
    for (const SCommand& c : kCommands) {
        EXPECT_EQ(1, writers[c.id]) << c.id << " " << c.name;
    }
    // Zero writers means that the null in these entries comes from no registration function
    // storing anything there, not even a null pointer. Ids in neither list are left to the first
    // test, which holds them to ScriptSkipCommand.
    for (DWORD id : kEmptyIds) {
        EXPECT_EQ(0, writers[id]) << id;
    }
}
