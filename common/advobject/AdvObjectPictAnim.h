// The picture animation: a numbered sequence of JPEG pictures from the effect archive played on
// a scene object, one picture per interval, once or in a loop. Frames load on the worker thread
// or at once, all of them when the animation starts or streamed (the current and the next).
#pragma once

#include "common/advobject/AdvObject.h"
#include "common/advobject/AdvObjectModule.h"
#include "common/directgraphics/Texture.h"

namespace AdvObject {

constexpr BYTE kModuleTypePictAnim = 105;

// Flags of a picture animation.
constexpr DWORD PICTANIM_LOOP = 0x1;
constexpr DWORD PICTANIM_STREAM = 0x2;
constexpr DWORD PICTANIM_PLAYING = 0x4;
constexpr DWORD PICTANIM_FINISHED = 0x10;

constexpr DWORD kPictAnimNameChars = 128;
constexpr DWORD kPictAnimSavedNameChars = 64;
constexpr DWORD kPictAnimSaveSize = 152;
// Each frame may hold a page-sized texture.
constexpr DWORD kPictAnimFramesMax = 1000;
constexpr DWORD kNoFrameJob = 0xFFFFFFFF;

struct SPictAnimParams {
    DWORD flags;
    WCHAR name[kPictAnimNameChars]; // the frames' file-name stem
    DWORD first;
    DWORD last;
    DWORD interval; // ms per frame
    DWORD current;  // frame index
    DWORD elapsed;  // ms in the current frame
};

// One frame.
class CMaPictAnimImage {
public:
    virtual ~CMaPictAnimImage() = default;

    bool IsReady() const { return m_JobId == kNoFrameJob && m_Picture.GetTexture() != nullptr; }

    DWORD m_JobId = kNoFrameJob;
    CSTexture m_Picture;
    SIZE m_Size{0, 0};
};

class CModule_Animation_PictAnim : public CModule {
public:
    CModule_Animation_PictAnim() = default;
    ~CModule_Animation_PictAnim() override;

    static CModule* Create(CModule* module);

    DWORD GetSaveSize() override { return kPictAnimSaveSize; }
    HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Save(BYTE** cursor, DWORD* room, WORD* crc) override;
    HRESULT Start() override;
    bool GetDescription(WCHAR* text, DWORD length) override;
    BYTE GetType() override { return kModuleTypePictAnim; }
    const WCHAR* GetName() override { return u"Animation-PictAnim"; }
    DWORD GetAttributes() override { return MODULEATTR_ANIMATION; }
    DWORD GetDirtyRect(RECT*) override { return MODULEDIRTY_NONE; }
    bool SetParameters(const void* record, DWORD size) override;
    bool GetParameters(void* record, DWORD size) override;
    bool Apply(CVTexture* page, void* reserved, const RECT* slot,
               const SDirtyRectList* dirty) override;
    bool Step(DWORD elapsedMs) override;
    bool IsRunning() override { return (m_Params.flags & PICTANIM_PLAYING) != 0; }
    bool Finish() override;

    // A frame still waits for its load job.
    bool HasPendingFrameLoad() const;
    void SetPlaying(bool playing);

    const SPictAnimParams& GetParams() const { return m_Params; }
    DWORD GetFrameCount() const { return m_FrameCount; }
    const CMaPictAnimImage* GetFrame(DWORD i) const {
        return i < m_FrameCount ? &m_Frames[i] : nullptr;
    }

private:
    void ReleaseFrames();
    HRESULT LoadFrame(DWORD i, bool background);
    void MarkPictureChanged();

    SPictAnimParams m_Params{};
    CMaPictAnimImage* m_Frames = nullptr;
    DWORD m_FrameCount = 0;
};

} // namespace AdvObject
