// The short staged scene of training with the chosen partner: her animated picture, one card per
// character, her sounds and voice, and the gains of the training table added to every member of
// the formation. The player can cut it short.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "game/battlepart/TweenValue.h"
#include "game/gamemenu/status/SZSprite.h"
#include "game/training/SZSound.h"
#include "game/training/TrainingDefineLoader.h"

class CCharData;
namespace GsUIF {
class CControl;
class CItem;
} // namespace GsUIF

constexpr DWORD kTrainingSlots = 5;
constexpr DWORD kTrainingCardValues = 5;
constexpr DWORD kTrainingGains = 4;

class CTWork_TrainingScene : public ITaskWork {
public:
    struct SCard {
        INT32 values[kTrainingCardValues] = {};
        INT32 gains[kTrainingGains] = {};
    };

    CTWork_TrainingScene() = default;
    ~CTWork_TrainingScene() override;
    CTWork_TrainingScene(const CTWork_TrainingScene&) = delete;
    CTWork_TrainingScene& operator=(const CTWork_TrainingScene&) = delete;

    HRESULT Setup(CTaskInfo* task, INT32 partner);
    HRESULT LoadTable();
    void RecordMember(CCharData* member);
    HRESULT ApplyGains(CCharData* member);
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();
    HRESULT DrawCard(INT32 x, INT32 y, INT32 alpha, DWORD slot);
    void Release();

    CSZDigit m_Digits;
    CSTexture m_Pictures[3];
    CSZTexture m_Panel;
    CSZTexture m_Portrait;
    INT32 m_ArrowOffset = 0;
    STrainingData m_Records[kTrainingRecords] = {};
    CTrainingDefineLoader m_Loader;
    CTweenValue m_ScreenTween;
    CTweenValue m_BannerTween;
    DWORD m_State = 0;
    WORD m_ScreenAlpha = 0;
    WORD m_BannerAlpha = 0;
    DWORD m_PoseStep = 0;
    bool m_EffectOn = false;
    DWORD m_Counter = 0;
    CTaskInfo* m_Task = nullptr;
    SCard m_Cards[kTrainingSlots];
    INT32 m_Partner = 0;
    CSZSound m_Effect;
    CSZSound m_Voice;

private:
    bool SkipRequested() const;
    void Skip();
    void ShowPose();
    void ApplyGainsToFormation();
    HRESULT LoadPartner();
};

// The widget arguments are not used.
HRESULT StartTrainingScene(CTaskInfo* parent, CTaskInfo** slot, DWORD movePriority,
                           DWORD drawPriority, GsUIF::CControl* control, GsUIF::CItem* parentItem,
                           WORD itemId, INT32 partner);

CTaskResult TrainingSceneMoveProc(CTaskInfo* task);
CTaskResult TrainingSceneDrawProc(CTaskInfo* task);
CTaskResult TrainingSceneReleaseProc(CTaskInfo* task);
