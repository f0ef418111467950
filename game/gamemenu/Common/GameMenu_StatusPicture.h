// A character's full-body picture behind the menu pages: decoded on the worker into a surface,
// copied into the reserved area of the common menu texture and faded in. A new request cancels
// the pending one, so only the latest picture ever reaches the texture.
#pragma once

#include "game/gamemenu/Common/WorkerPicture.h"

inline constexpr const WCHAR* kStatusPictures = u"StatusPicture.kav";
inline constexpr const WCHAR* kStatusPicturesSpArmor = u"StatusPicture2.kav";
// Where the picture lies in the common menu texture.
constexpr INT32 kStatusPictureAreaX = 1;
constexpr INT32 kStatusPictureAreaY = 423;

class CGameMenu_StatusPicture {
public:
    enum : DWORD {
        StateIdle = CWorkerPicture::StateIdle,
        StateLoading = CWorkerPicture::StateLoading,
        StateFadeIn = CWorkerPicture::StateFadeIn,
        StateFadeOut = CWorkerPicture::StateFadeOut,
    };

    CGameMenu_StatusPicture() = default;
    virtual ~CGameMenu_StatusPicture();
    CGameMenu_StatusPicture(const CGameMenu_StatusPicture&) = delete;
    CGameMenu_StatusPicture& operator=(const CGameMenu_StatusPicture&) = delete;

    HRESULT Load(CVTexture* target, bool spArmor);
    // The picture found by its name tag; an unknown name is logged and nothing starts.
    HRESULT Show(const WCHAR* name, INT32 x, bool dim);
    void Hide();
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();
    void Release();

    DWORD GetState() const { return m_Picture.GetState(); }
    bool IsShown() const { return m_Picture.IsShown(); }
    WORD GetAlpha() const { return m_Picture.GetAlpha(); }
    DWORD GetJobId() const { return m_Picture.GetJobId(); }
    INT32 GetX() const { return m_X; }
    bool IsDim() const { return m_Dim != 0; }

private:
    CWorkerPicture m_Picture;
    CVTexture* m_pTarget = nullptr;
    BYTE m_SpArmor = 0;
    INT32 m_X = 0;
    BYTE m_Dim = 0;
};
