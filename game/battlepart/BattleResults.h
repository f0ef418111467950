// The results screen after a won battle: party panels with the experience rolling in, the
// dropped items with their names on hover, the revive stock, revives, the star award and the
// fade to black.
#pragma once

#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/BattleTargetSelect.h"
#include "game/battlepart/TextLabel.h"
#include "game/datachar/NameMap.h"

class CCharData;
class CItemData;

class CWork_BattleDrawResult : public CWork_Battle {
public:
    static constexpr INT32 kMembers = 5;
    static constexpr INT32 kItemButtons = 24;
    struct SItemEntry {
        CItemData* item;
        INT32 count;
    };
    enum : INT32 {
        TweenDim,
        TweenBars,
        TweenReveal,
        TweenSlide0,
        TweenItems = TweenSlide0 + 5,
        TweenRevive,
        TweenCount
    };

    CWork_BattleDrawResult();
    ~CWork_BattleDrawResult() override;

    HRESULT Setup();
    HRESULT SetLabelText(CTextLabel* label, const WCHAR* text);
    void UpdateItemButtons();
    // The entry shown in item cell j (map order), null past the map.
    SItemEntry* GetItemEntry(INT32 j);
    bool AnyFlash() const;

    CBtlButtonSelect m_Buttons;
    INT32 m_Hovered = -1;
    CTextLabel m_ItemName;
    DWORD m_LevelUpSounded = 0;
    INT32 m_ReviveStock = 0;
    CTaskInfo* m_pStar = nullptr;
    CTaskInfo* m_pFlash[kMembers] = {};
    CCharData* m_pMembers[kMembers] = {};
    DWORD m_Revealed[kMembers] = {};
    INT32 m_Gained[kMembers] = {};
    INT32 m_Added[kMembers] = {};
    CFixedTween m_Roll[kMembers];
    CTweenValue m_Tweens[TweenCount];
    DWORD m_ItemsShown = 0;
    CNameMap m_Items;
    CTweenValue m_Wait;
};

class CWork_BattleResult_LV : public CWork_Battle {
public:
    CWork_BattleResult_LV() = default;
    ~CWork_BattleResult_LV() override = default;
    CTweenValue m_Flash;
    INT32 m_X = 0, m_Y = 0;
    CVGSKVTextureList* m_pTextures = nullptr;
};
