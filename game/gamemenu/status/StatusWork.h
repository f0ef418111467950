// The status page: one member of the current formation at a time, stepped through with the
// arrow buttons, the left/right and page keys or the wheel.
#pragma once

#include <vector>

#include "common/animationcontrol/KeyFrame.h"
#include "game/battlepart/TweenValue.h"
#include "game/gamemenu/Common/GameMenu_Page.h"
#include "game/gamemenu/status/SZSprite.h"

class CCharData;
class CGameMenuResources;
class CStdPartyInfo;
namespace GsUIF {
struct SNotify;
}

class CTWork_Status : public IGameMenuPage {
public:
    enum : DWORD { StateRunning = 1, StateOpening = 2, StateClosing = 3 };
    // Level, HP, maximum HP, experience to next level, stats 4-6, four signed stats, nine ranks.
    static constexpr DWORD kValueCount = 21;
    enum : DWORD { ValueSigned = 7, ValueRanks = 11 };

    CTWork_Status() = default;
    ~CTWork_Status() override;
    CTWork_Status(const CTWork_Status&) = delete;
    CTWork_Status& operator=(const CTWork_Status&) = delete;

    HRESULT Initialize(CTaskInfo* task, GsUIF::CControl* control, GsUIF::CItem* parentItem,
                       WORD itemId, CGameMenuResources* resources, CStdPartyInfo* party,
                       DWORD slot);
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();
    HRESULT Step(bool next);
    void Release();

    bool IsOpening() const override { return m_Fading != 0; }
    HRESULT Activate() override;

    // A displayed value clamped to the range of its place (logged when it was outside).
    static INT32 ShownValue(INT32 raw, DWORD which);

    static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR user);

    DWORD GetState() const { return m_State; }
    CCharData* GetMember() const { return m_pMember; }
    DWORD GetListIndex() const { return m_Index; }
    DWORD GetMemberCount() const { return static_cast<DWORD>(m_Members.size()); }
    const INT32* GetValues() const { return m_Values; }
    INT32 GetTableIndex(DWORD which) const { return m_Table[which]; }
    const CSZText& GetWeaponLabel() const { return m_WeaponLabel; }
    const CSZText& GetProfileLabel() const { return m_ProfileLabel; }
    GsUIF::CItem* GetItem() const { return m_pItem; }

private:
    HRESULT ReadValues();
    void SetLabels();
    void Select(DWORD index);
    void OnNotify(const GsUIF::SNotify* notify);

    CTaskInfo* m_pTask = nullptr;
    CGameMenuResources* m_pResources = nullptr;
    GsUIF::CControl* m_pControl = nullptr;
    GsUIF::CItem* m_pItem = nullptr;
    DWORD m_Buttons[2] = {};
    CGsSprite m_Signed; // on picture 0: signed numbers, then the condition marker
    CGsSprite m_Ranks;  // on picture 1
    std::vector<CCharData*> m_Members;
    CCharData* m_pMember = nullptr;
    INT32 m_Table[3] = {}; // current, previous, next
    DWORD m_Index = 0;
    CSZText m_WeaponLabel;
    CSZText m_ProfileLabel;
    INT32 m_Values[kValueCount] = {};
    DWORD m_State = 0;
    BYTE m_Fading = 0;
    WORD m_Alpha = 0;
    CTweenValue m_Fade;
    CCursorBlinkMotion m_Blink;
    CSZTexture m_Pictures[2];
    CSZDigit m_Digits;
};
