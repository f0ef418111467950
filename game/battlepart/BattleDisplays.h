// The battle's displays: the cockpit, the character parameters, the damage numbers, the chain
// and finishing-blow captions, the results screen and the star award, with the slots of the
// battle's slot table they live in.
#pragma once

#include "game/battlepart/BattleTask.h"

class BattleParam;
class CBattleChar;
class CTextLabel;
class CVGSKVTextureList;

enum : DWORD {
    BattleSlotPartyMotion = 4,
    BattleSlotTargetSelect = 18,
    BattleSlotDamageFirst = 19,
    BattleSlotDamageCount = 12,
    BattleSlotSkillEffect = 43,
    BattleSlotFinishBlow = 45,
    BattleSlotCockpit = 46,
    BattleSlotChain = 47,
    BattleSlotCharParams = 48,
    BattleSlotResults = 51,
};

// ---- shared by the displays

template <class W> W* BattleWorkOf(const CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<W*>(task->GetWork()) : nullptr;
}
// Creates the label with one 128 x 128 glyph texture when needed, sets the display's text
// format (shadow layer at the offset, colour and alpha; resetFormat starts from the defaults)
// and the text.
HRESULT SetBattleLabelText(CTextLabel* label, const WCHAR* text, WORD size, INT32 shadowX,
                           INT32 shadowY, DWORD shadowColour, BYTE shadowAlpha, bool resetFormat);
// Draws a created label; the quad renderer binds its texture again afterwards.
HRESULT DrawBattleLabel(CWork_Battle* work, CTextLabel* label, INT32 x, INT32 y, INT32 alpha,
                        DWORD colour);
// A digit strip of ten glyphs in a row (records 10..15 empty) as CNumberSprite::Load takes it.
void MakeDigitRow(INT32 table[80], INT32 left, INT32 top, INT32 width, INT32 height, INT32 step,
                  INT32 advance);
SBattleSprite MakeBattleSprite(INT32 x, INT32 y, const RECT& source, DWORD colour = 0xFFFFFFu,
                               BYTE alpha = 255);

// ---- the cockpit

class CWork_BattleCocpit;
HRESULT StartBattleCockpit(CTaskInfo* parent, CTaskInfo** slotRef);
HRESULT SetCockpitActor(CTaskInfo* task, CBattleChar* actor);
HRESULT TurnCockpitDial(CTaskInfo* task, INT32 index);
bool IsCockpitDialTurning(const CTaskInfo* task);
// The dial's angle for a formation index (index 0's for one out of range).
INT32 GetCockpitDialAngle(INT32 index);

// ---- the character parameters and the chain display

HRESULT StartCharParamsDisplay(CTaskInfo* parent, CTaskInfo** slotRef);
HRESULT SetCharParamsFocus(CTaskInfo* task, INT32 side, INT32 slot);
HRESULT StartChainDisplay(CTaskInfo* parent, CTaskInfo** slotRef);
HRESULT UpdateChainDisplay(CTaskInfo* task, bool animate);

// ---- the damage numbers

enum : INT32 { DamageStyleDamage = 1, DamageStyleHealing = 3 };
HRESULT StartBattleDamageNumber(CTaskInfo* parent, CTaskInfo** slotRef, DWORD mvPrio, DWORD drPrio,
                                INT32 style, INT32 x, INT32 y, INT32 value, DWORD colour);
// A number in pool entry `entry` (-1: the first free one; with none free it is not shown).
HRESULT ShowDamageNumber(CTaskInfo* parent, INT32 entry, INT32 style, INT32 amount, INT32 x,
                         INT32 y);

// ---- the finishing-blow caption

HRESULT StartFinishBlowDisplay(CTaskInfo* parent, CTaskInfo** slotRef);

// ---- the results screen and the star award

HRESULT StartBattleResults(CTaskInfo* parent, CTaskInfo** slotRef, DWORD mvPrio, DWORD drPrio);
HRESULT StartResultFlash(CTaskInfo* parent, CTaskInfo** slotRef, DWORD priority,
                         CVGSKVTextureList* textures, INT32 x, INT32 y);

enum : INT32 { StarModeNone = -1, StarModeBlank = 0, StarModeTrial = 1, StarModeMaterial = 2 };
HRESULT StartGetStarResult(CTaskInfo* parent, CTaskInfo** slotRef, DWORD priority, INT32 kind);
HRESULT StartGetStarResultEx(CTaskInfo* parent, CTaskInfo** slotRef, bool hold, DWORD priority,
                             BattleParam* record, CVGSKVTextureList* textures,
                             const WCHAR* pictureName);
bool IsGetStarFinished(const CTaskInfo* task);
// The award's mode after its set-up, -1 without a task.
INT32 GetStarAwardMode(const CTaskInfo* task);
