// The star award: a panel with the material and trial star counters; a star flies into its
// counter and is added to the game-wide count. A blank star lets the player choose its kind.
#pragma once

#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/BattleTargetSelect.h"
#include "game/battlepart/TextLabel.h"

class CWork_BattleResult_GetStar : public CWork_Battle {
public:
    static constexpr INT32 kTweens = 10;
    static constexpr DWORD kPictureChars = 64;
    CWork_BattleResult_GetStar();
    ~CWork_BattleResult_GetStar() override;

    HRESULT Setup(BattleParam* record, INT32 kind, CVGSKVTextureList* textures,
                  const WCHAR* pictureName);
    CVTexture* GetPicture();

    CBtlButtonSelect m_Buttons;
    INT32 m_Mode = StarModeNone;
    CTweenValue m_T[kTweens];
    CTextLabel m_Message;
    bool m_Hold = false;
    bool m_Finished = false;
    INT32 m_Material = 0;
    INT32 m_Trial = 0;
    INT32 m_Focused = -1;
    INT32 m_Chosen = -1;
    CFixedTween m_NewStarFade;
    bool m_OwnsTextures = false;
    WCHAR m_PictureName[kPictureChars] = {};
    CVGSKVTextureList* m_pTextures = nullptr;
};
