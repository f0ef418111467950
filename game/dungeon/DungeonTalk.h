// Voiced talks between two party members while the party walks: speech balloons at the bottom
// of the screen, one sliding in from each side, the lines alternating between them.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "game/battlepart/TextLabel.h"
#include "game/battlepart/TweenValue.h"
#include "game/datachar/dungeondata/CDTalkTable.h"
#include "game/gamemenu/status/SZSprite.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// A sprite of the balloon picture: where, which part, how turned, scaled and tinted.
struct STalkSprite {
    INT32 x = 0;
    INT32 y = 0;
    RECT source{};
    float rotation = 0;
    float scaleX = 1;
    float scaleY = 1;
    DWORD colour = 0xFFFFFFFF;
    INT32 alpha = 255;
};

class CWork_DungeonTalkElm : public ITaskWork {
public:
    static constexpr DWORD kHeardMs = 1000;

    CWork_DungeonTalkElm() = default;
    ~CWork_DungeonTalkElm() override = default;

    HRESULT Setup(CSZTexture* picture, const SDTalkTableElement* line, DWORD side);
    HRESULT SetupLabel(const WCHAR* text);
    void StartFrameTweens();
    // The line's voice when it has one; the timer starts again.
    void PlayLine();
    bool AnyTweenRunning() const;
    void AdvanceTweens(DWORD ms);
    HRESULT Draw();
    void Release() { m_Label.Release(); }

    BYTE m_Shown = 0;
    BYTE m_Done = 0;
    DWORD m_Side = 0;
    CTweenValue m_Slide;
    CTweenValue m_Lift;
    CTweenValue m_FrameScaleX;
    CTweenValue m_FrameScaleY;
    const SDTalkTableElement* m_pLine = nullptr;
    CSZTexture* m_pPicture = nullptr;
    STalkSprite m_Face;
    CTextLabel m_Label;
    DWORD m_Timer = 0;
};

class CWork_DungeonTalk : public ITaskWork {
public:
    CWork_DungeonTalk() = default;
    ~CWork_DungeonTalk() override = default;

    void Init(CSZTexture* picture, CDTalkTable* table, INT32 talkId);
    // 1 when every line has been started; else the next line goes to its side's balloon.
    HRESULT NextLine();
    void CloseBalloons();
    // The balloons end after the work: they must not write into it.
    void Release();

    CTaskInfo* m_pTask = nullptr;
    CTaskInfo* m_pBalloons[2] = {};
    CSZTexture* m_pPicture = nullptr;
    INT32 m_TalkId = 0;
    CDTalkTable* m_pTable = nullptr;
    DWORD m_Side = 0;
    INT32 m_NextLine = 0;
    const SDTalk* m_pTalk = nullptr;
};

// The picture may be null or hold no texture: the lines still advance, nothing is drawn. A
// running talk is only started again with the new talk.
HRESULT StartDungeonTalk(CTaskInfo* parent, CTaskInfo** slot, DWORD movePriority,
                         DWORD drawPriority, CSZTexture* picture, CDTalkTable* table, INT32 talkId);
void CloseDungeonTalk(CTaskInfo* task);
HRESULT StartTalkBalloon(DWORD movePriority, CSZTexture* picture, const SDTalkTableElement* line,
                         DWORD side, CTaskInfo* parent, CTaskInfo** slot);
