// The lip-sync: while a character's voice is loud, the mouth of its bust-up steps through a
// pattern of three mouth pictures every 100 ms, painted over the object's picture.
#pragma once

#include "common/advobject/AdvObject.h"
#include "common/advobject/AdvObjectModule.h"
#include "common/directgraphics/Texture.h"

namespace AdvObject {

constexpr BYTE kModuleTypeLipSync = 104;
constexpr DWORD kLipSyncPictures = 3;
constexpr DWORD kLipSyncStepMs = 100;

// Mouth picture indices; every pattern begins with the closed mouth (picture 0).
struct SLipSyncPattern {
    DWORD length;
    BYTE pictures[12];
};
extern const SLipSyncPattern g_LipSyncPatterns[4];

// One mouth picture with the anchor stored in its bank.
class CMaLipSyncImage {
public:
    virtual ~CMaLipSyncImage() = default;

    CSTexture m_Picture;
    SIZE m_Size{0, 0};
    POINT m_Origin{0, 0};
};

class CModule_Animation_LipSync : public CModule {
public:
    CModule_Animation_LipSync() = default;
    ~CModule_Animation_LipSync() override;

    static CModule* Create(CModule* module);

    DWORD GetSaveSize() override { return sizeof(m_Option); }
    HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Save(BYTE** cursor, DWORD* room, WORD* crc) override;
    HRESULT Start() override;
    bool GetDescription(WCHAR* text, DWORD length) override;
    BYTE GetType() override { return kModuleTypeLipSync; }
    const WCHAR* GetName() override { return u"Animation-LipSync"; }
    DWORD GetAttributes() override { return MODULEATTR_ANIMATION; }
    DWORD GetDirtyRect(RECT*) override { return MODULEDIRTY_NONE; }
    bool SetParameters(const void* record, DWORD size) override;
    bool GetParameters(void* record, DWORD size) override;
    bool Apply(CVTexture* page, void* reserved, const RECT* slot,
               const SDirtyRectList* dirty) override;
    bool Step(DWORD elapsedMs) override;
    bool IsRunning() override { return false; }

    // The speaker's first voice object plays a loud block.
    bool IsSpeaking() const;

    DWORD GetPictureCount() const { return m_PictureCount; }
    DWORD GetImageId(DWORD i) const { return i < kLipSyncPictures ? m_ImageIds[i] : 0; }
    const RECT& GetMouthRect() const { return m_MouthRect; }
    DWORD GetSpeaker() const { return m_Speaker; }
    // The mouth picture shown now.
    DWORD GetShownPicture() const { return m_Pattern->pictures[m_Position]; }

private:
    void ReleasePictures();
    void MarkMouthChanged();

    DWORD m_Option = 0;
    CMaLipSyncImage* m_Pictures = nullptr;
    DWORD m_PictureCount = 0;
    DWORD m_ImageIds[kLipSyncPictures] = {};
    RECT m_MouthRect{0, 0, 0, 0};
    DWORD m_Timer = 0;
    DWORD m_Position = 0;
    const SLipSyncPattern* m_Pattern = &g_LipSyncPatterns[0];
    DWORD m_Speaker = 12;
};

} // namespace AdvObject
