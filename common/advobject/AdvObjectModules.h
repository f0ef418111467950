// The modules of the scene objects: the key-frame motion that moves, scales, turns and fades an
// object along keys; the colour filter that paints its picture in one colour; the null module;
// and the preset module through which an object takes the look of one of the manager's presets.
#pragma once

#include "common/advobject/AdvObject.h"
#include "common/advobject/AdvObjectModule.h"
#include "common/animationcontrol/KeyFrame.h"

struct SBufferField;

namespace AdvObject {

constexpr BYTE kModuleTypeNull = 0;
constexpr BYTE kModuleTypePreset = 1;
constexpr BYTE kModuleTypeFilterColor = 102;
constexpr BYTE kModuleTypeKeyFrameMotion = 103;

// Options of a key-frame motion.
constexpr DWORD KFM_REPEAT_MASK = 0x3;
constexpr DWORD KFM_VARIANT = 0x10;
constexpr DWORD KFM_OFFSET = 0x20;
constexpr DWORD KFM_POSITION = 0x40;
constexpr DWORD KFM_SCALE = 0x80;
constexpr DWORD KFM_ROTATION = 0x100;
constexpr DWORD KFM_OPACITY = 0x200;
constexpr DWORD KFM_STARTED = 0x1000;
constexpr DWORD KFM_RELATIVE = 0x2000;

// Key flags.
constexpr BYTE KFMKEY_TAKE_OBJECT = 0x1;

// Interpolation kinds of a segment (stored in the key that ends it).
constexpr BYTE KFM_HOLD = 0;
constexpr BYTE KFM_NEAREST = 1;
constexpr BYTE KFM_LINEAR = 2;
constexpr BYTE KFM_SPLINE = 3;

// Channels of the kinds and tension/continuity/bias triples.
enum KeyFrameMotionChannel {
    KFMCH_OFFSET,
    KFMCH_POSITION,
    KFMCH_SCALE,
    KFMCH_ROTATION,
    KFMCH_OPACITY,
    KFMCH_COUNT
};

struct SKeyFrameMotionKey {
    DWORD time; // from the start of the motion; key 0's is the virtual lead-in before it
    BYTE flags;
    BYTE variant;
    BYTE kind[KFMCH_COUNT];
    INT16 opacity;
    INT32 offsetX;
    INT32 offsetY;
    INT32 x;
    INT32 y;
    float scaleX;
    float scaleY;
    float rotation;
    float tcb[KFMCH_COUNT][3];
};

struct SKeyFrameMotionStart {
    INT32 offsetX;
    INT32 offsetY;
    INT32 x;
    INT32 y;
    float scaleX;
    float scaleY;
    float rotation;
    INT16 opacity;
};

struct SKeyFrameMotionParams {
    WORD keyCount;
    DWORD option;
    SKeyFrameMotionStart start;
    SKeyFrameMotionKey* keys;
};

constexpr DWORD kKeyFrameMotionKeysMax = 30000;
constexpr DWORD kKeyFrameMotionStartSize = 30;

class CModule_Animation_KeyFrameMotion : public CModule {
public:
    CModule_Animation_KeyFrameMotion() = default;
    ~CModule_Animation_KeyFrameMotion() override;

    static CModule* Create(CModule* module);

    DWORD GetSaveSize() override;
    HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Save(BYTE** cursor, DWORD* room, WORD* crc) override;
    HRESULT Start() override;
    bool GetDescription(WCHAR* text, DWORD length) override;
    BYTE GetType() override { return kModuleTypeKeyFrameMotion; }
    const WCHAR* GetName() override { return u"Animation-KeyFrameMotion"; }
    DWORD GetAttributes() override { return MODULEATTR_ANIMATION; }
    DWORD GetDirtyRect(RECT* area) override;
    bool SetParameters(const void* record, DWORD size) override;
    bool GetParameters(void* record, DWORD size) override;
    bool Step(DWORD elapsedMs) override;
    bool IsRunning() override;
    bool Finish() override;

    const SKeyFrameMotionParams& GetParams() const { return m_Params; }
    const CKeyFrameSequencer& GetSequencer() const { return m_Sequencer; }

private:
    void FreeKeys();
    bool ApplyFrame();
    // The key fields the option selects, in saved order, for key i.
    DWORD KeyFields(DWORD i, SBufferField* fields) const;

    SKeyFrameMotionParams m_Params{};
    CKeyFrameSequence m_Sequence;
    CKeyFrameSequencer m_Sequencer;
};

// The parameter record of the colour filter: 8 bytes.
#pragma pack(push, 1)
struct SColorFilterParams {
    WORD opacity;
    BYTE blendMode;
    DWORD colour; // 0x00BBGGRR
    BYTE reserved;
};
#pragma pack(pop)
constexpr DWORD kColorFilterSaveSize = 7;

class CModule_Filter_Color : public CModule {
public:
    static CModule* Create(CModule* module);

    DWORD GetSaveSize() override { return kColorFilterSaveSize; }
    HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Save(BYTE** cursor, DWORD* room, WORD* crc) override;
    HRESULT Start() override { return S_OK; }
    bool GetDescription(WCHAR* text, DWORD length) override;
    BYTE GetType() override { return kModuleTypeFilterColor; }
    const WCHAR* GetName() override { return u"Filter-Color"; }
    DWORD GetAttributes() override { return MODULEATTR_NO_PIXELS; }
    DWORD GetDirtyRect(RECT*) override { return MODULEDIRTY_WHOLE; }
    bool SetParameters(const void* record, DWORD size) override;
    bool GetParameters(void* record, DWORD size) override;
    bool Apply(CVTexture* page, void* reserved, const RECT* slot,
               const SDirtyRectList* dirty) override;

    WORD m_Opacity = 0;
    BYTE m_BlendMode = 0;
    DWORD m_Colour = 0;
};

class CModule_Null : public CModule {
public:
    static CModule* Create(CModule* module);

    DWORD GetSaveSize() override { return 0; }
    HRESULT Load(const BYTE**, DWORD*, WORD*) override { return S_OK; }
    HRESULT Save(BYTE**, DWORD*, WORD*) override { return S_OK; }
    HRESULT Start() override { return S_OK; }
    bool GetDescription(WCHAR*, DWORD) override { return true; }
    BYTE GetType() override { return kModuleTypeNull; }
    const WCHAR* GetName() override { return u"null"; }
    DWORD GetAttributes() override { return 0; }
    DWORD GetDirtyRect(RECT*) override { return MODULEDIRTY_NONE; }
    bool SetParameters(const void*, DWORD) override { return true; }
    bool GetParameters(void*, DWORD) override { return true; }
};

class CModule_Preset : public CModule {
public:
    static CModule* Create(CModule* module);

    DWORD GetSaveSize() override { return sizeof(m_PresetId); }
    HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Save(BYTE** cursor, DWORD* room, WORD* crc) override;
    HRESULT Start() override;
    bool GetDescription(WCHAR* text, DWORD length) override;
    BYTE GetType() override { return kModuleTypePreset; }
    const WCHAR* GetName() override { return u"PresetModule"; }
    DWORD GetAttributes() override;
    DWORD GetDirtyRect(RECT*) override;
    bool SetParameters(const void* record, DWORD size) override;
    bool GetParameters(void* record, DWORD size) override;
    bool Apply(CVTexture* page, void* reserved, const RECT* slot,
               const SDirtyRectList* dirty) override;
    bool Step(DWORD elapsedMs) override;

    DWORD m_PresetId = 0;
    CPresetModuleSet* m_Preset = nullptr;

private:
    CPresetModuleSet* LookUp() const;
    // A preset that is itself owned by a preset set forwards nothing.
    bool InsidePreset() const;
};

} // namespace AdvObject
