/*
 * Animates a character's mouth on a bust-up object while that character's voice plays. Start
 * derives the speaker and the mouth picture names from the tag of the owner's bust-up picture,
 * loads the pictures and works out the rectangle they cover. Step moves through a pattern of
 * picture numbers while the voice sounds and reports that rectangle to the owner as dirty, and
 * Apply then copies the current mouth picture into the dirty parts of the object's slot. Start
 * must run before the others have anything to show; until it has made pictures, Apply declines.
 */
#include "common/advobject/AdvObjectLipSync.h"

#include "common/directgraphics/GsCopy.h"
#include "common/gameres/GameTables.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/soundcontrol/SoundObject.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"
#include "lib/app/MosaicAreaVx.h"
#include "platform/base/Format.h"
#include "platform/base/Random.h"
#include "platform/base/Text.h"

namespace AdvObject {

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

constexpr DWORD kEffectKindAnimation = 2;
constexpr DWORD kSoundKindVoice = 2;
constexpr DWORD kNoSpeaker = 12;
// The bust-up kind times the kind step, 2 * 10,000,000, so adding a picture number gives a
// complete image id.
constexpr INT32 kMouthImageBase = 20000000;

} // namespace

// Each row holds its length and then the mouth picture numbers to show in turn. Step picks a row
// with a mask of 3, so the table must keep four rows, and the length must not exceed the numbers
// listed.
const SLipSyncPattern g_LipSyncPatterns[4] = {
    {12, {0, 1, 2, 1, 2, 0, 2, 1, 2, 0, 2, 1}},
    {8, {0, 1, 2, 1, 2, 1, 2, 1}},
    {4, {0, 1, 2, 1}},
    {4, {0, 2, 0, 2}},
};

CModule* CModule_Animation_LipSync::Create(CModule* module) {
    return CreateModuleOf<CModule_Animation_LipSync>(module);
}

CModule_Animation_LipSync::~CModule_Animation_LipSync() {
    if (m_Owner != nullptr) {
        m_Owner->SetStateBits(OBJSTATE_INPUTS_CHANGED);
    }
    ReleasePictures();
    m_Speaker = kNoSpeaker;
}

// Resetting the count matters as much as freeing the array, because Apply tests only the count
// before it indexes the pictures.
void CModule_Animation_LipSync::ReleasePictures() {
    delete[] m_Pictures;
    m_Pictures = nullptr;
    m_PictureCount = 0;
}

// Only the option is stored. Pictures, speaker and mouth rectangle are not in the record; Start
// derives them again from the owner's image.
HRESULT CModule_Animation_LipSync::Load(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    const SBufferField field{&m_Option, sizeof(m_Option)};
    if (!ReadFieldsFromBuffer(&field, 1, cursor, remaining, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CModule_Animation_LipSync::Save(BYTE** cursor, DWORD* room, WORD* crc) {
    const SBufferField field{&m_Option, sizeof(m_Option)};
    if (!WriteFieldsToBuffer(&field, 1, cursor, room, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

bool CModule_Animation_LipSync::GetDescription(WCHAR* text, DWORD length) {
    if (text == nullptr || length == 0) {
        return false;
    }
    mirabu::FormatW(text, length, u"Option=0x%08x", m_Option);
    return true;
}

bool CModule_Animation_LipSync::SetParameters(const void* record, DWORD size) {
    if (size != sizeof(m_Option) || record == nullptr) {
        LOG_ERROR();
        return false;
    }
    m_Option = *static_cast<const DWORD*>(record);
    return true;
}

bool CModule_Animation_LipSync::GetParameters(void* record, DWORD size) {
    if (size != sizeof(m_Option) || record == nullptr) {
        LOG_ERROR();
        return false;
    }
    *static_cast<DWORD*>(record) = m_Option;
    return true;
}

void CModule_Animation_LipSync::MarkMouthChanged() {
    if (m_Owner != nullptr) {
        m_Owner->AddDirtyRect(&m_MouthRect);
    }
}

// An owner whose image offers no mouth is not an error: the result is S_OK with a picture count of
// 0, which turns Apply off.
HRESULT CModule_Animation_LipSync::Start() {
    if (m_Owner == nullptr) {
        return LogPrintfHr(MakeHr(0x8000000Au), SRCLOC, LogLevelError, u"error");
    }
    ReleasePictures();
    for (DWORD& id : m_ImageIds) {
        id = 0;
    }
    m_Speaker = kNoSpeaker;
    const INT32 imageId = m_Owner->GetImageId();
    // Image 20000123 passes, as 20000123 / 10000000 is 2, and its number within the bank is 123.
    if (imageId < 1 || ImageKind(imageId) != kImageKindBustup) {
        return S_OK;
    }
    WCHAR bank[MAX_PATH] = {};
    DWORD index = 0;
    WCHAR tag[261] = {};
    HRESULT hr = MakeBustupBankFileName(bank, &index, static_cast<DWORD>(imageId % kImageKindStep));
    if (SUCCEEDED(hr)) {
        hr = GetKavPictureTagTextByName(bank, index, tag);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return S_OK;
    }
    WCHAR base[261] = {};
    mirabu::WStrCopy(base, 261, GetFileNamePart(tag));
    // The extension is cut off so that the base name can serve for the speaker lookup and take the
    // numbered suffix below.
    if (WCHAR* extension = FindExtension(base); extension != nullptr) {
        *extension = 0;
    }
    m_Speaker = FindSpeakerByImageName(base);
    for (DWORD n = 0; n < kLipSyncPictures; ++n) {
        // Numbering in the names starts at 1: base "abc" gives "abc_01.png" for n = 0.
        WCHAR name[261];
        mirabu::FormatW(name, 261, u"%s_%02u.png", base, n + 1);
        const C4agContentsInfo2::SContentsEntry* entry = g_BustupContents.Find(name);
        // The set is all or nothing. One missing name ends here before the array is allocated, so
        // the object is shown without mouth animation.
        if (entry == nullptr) {
            return S_OK;
        }
        m_ImageIds[n] = kMouthImageBase + entry->number;
    }
    m_Pictures = new (std::nothrow) CMaLipSyncImage[kLipSyncPictures];
    if (m_Pictures == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    m_PictureCount = kLipSyncPictures;
    for (DWORD n = 0; n < kLipSyncPictures; ++n) {
        CMaLipSyncImage& mouth = m_Pictures[n];
        if (mouth.m_Picture.GetTexture() != nullptr) {
            continue;
        }
        CVxMosaicArea mosaic;
        hr = CObject::LoadObjectImage(&mouth.m_Picture, &mosaic, &mouth.m_Size, &mouth.m_Origin,
                                      static_cast<INT32>(m_ImageIds[n]), nullptr);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    const SIntPair origin = m_Owner->GetOrigin();
    // Lines up the mouth's origin with the object's. With object origin x 400, mouth origin x 30
    // and width 60, the rectangle runs from 370 to 430. Picture 0 sets it for the whole set, so
    // the others must share its size and origin.
    m_MouthRect.left = origin.x - m_Pictures[0].m_Origin.x;
    m_MouthRect.top = origin.y - m_Pictures[0].m_Origin.y;
    m_MouthRect.right = m_MouthRect.left + m_Pictures[0].m_Size.cx;
    m_MouthRect.bottom = m_MouthRect.top + m_Pictures[0].m_Size.cy;
    m_Timer = 0;
    m_Position = 0;
    MarkMouthChanged();
    return S_OK;
}

// The first voice sound of this speaker decides the answer; later ones are not looked at. The kind
// is the top byte of the sound id, so 0x02000005 counts as a voice.
bool CModule_Animation_LipSync::IsSpeaking() const {
    for (AdvSound::CSndObject* sound = g_SoundManager.GetFirstObject(); sound != nullptr;
         sound = g_SoundManager.GetNextObject()) {
        if ((sound->GetSoundId() >> 24) == kSoundKindVoice && sound->GetVoiceParam() == m_Speaker) {
            return sound->IsPlayerPlaying() && sound->IsFlaggedAtPlayPosition();
        }
    }
    return false;
}

bool CModule_Animation_LipSync::Step(DWORD elapsedMs) {
    if (IsFinished() || !g_SystemInf.IsEffectKindEnabled(kEffectKindAnimation, false)) {
        return true;
    }
    if (IsSpeaking()) {
        m_Timer += elapsedMs;
        if (m_Timer >= kLipSyncStepMs) {
            // With a pattern of length 8 the positions run from 0 to 7; reaching 8 restarts at 0
            // with a randomly chosen row, which may be the same one again.
            if (++m_Position >= m_Pattern->length) {
                m_Position = 0;
                m_Pattern = &g_LipSyncPatterns[mirabu::CrtRand() & 3];
            }
            // The time beyond the step is dropped.
            m_Timer = 0;
            MarkMouthChanged();
        }
    } else {
        // Once speech stops the mouth returns to the pattern's start. It is marked dirty only if
        // it had moved, so a silent character causes no repeated copying.
        if (m_Position != 0) {
            MarkMouthChanged();
        }
        m_Position = 0;
        m_Timer = 0;
    }
    if (m_Owner != nullptr) {
        m_Owner->SetStateBits(OBJSTATE_INPUTS_CHANGED);
    }
    return true;
}

// Returns false when there are no pictures or an argument is missing, but true when there is
// simply nothing to copy.
bool CModule_Animation_LipSync::Apply(CVTexture* page, void*, const RECT* slot,
                                      const SDirtyRectList* dirty) {
    if (m_PictureCount == 0) {
        return false;
    }
    CMaLipSyncImage& mouth = m_Pictures[GetShownPicture()];
    if (page == nullptr || slot == nullptr) {
        LOG_ERROR();
        return false;
    }
    if (mouth.m_Picture.GetTexture() == nullptr) {
        return true;
    }
    CSTexture* source = page->GetSource();
    IDirect3DTexture9* target =
        (source != nullptr ? static_cast<CTexture*>(source) : page)->GetTexture();
    // The mouth stays inside the object's picture, whatever origin the data gives it.
    const RECT picture{0, 0, m_Owner != nullptr ? LONG(m_Owner->GetPictureWidth()) : 0,
                       m_Owner != nullptr ? LONG(m_Owner->GetPictureHeight()) : 0};
    RECT mouthRect{};
    if (!Intersect(&mouthRect, m_MouthRect, picture)) {
        return true;
    }
    // Without a dirty list one pass is made, with the whole picture as the changed area.
    const DWORD count = dirty != nullptr ? dirty->count : 1;
    for (DWORD i = 0; i < count; ++i) {
        RECT part{};
        if (!Intersect(&part, dirty != nullptr ? dirty->rects[i] : picture, mouthRect)) {
            continue;
        }
        // Converts from object to mouth coordinates. If the mouth spans x 370 to 430 and the dirty
        // area 400 to 500, the part is 400 to 430 and is read from 30 to 60 of the mouth picture.
        const RECT from{part.left - m_MouthRect.left, part.top - m_MouthRect.top,
                        part.right - m_MouthRect.left, part.bottom - m_MouthRect.top};
        CopyTextureRect(target, slot->left + part.left, slot->top + part.top,
                        mouth.m_Picture.GetTexture(), &from);
    }
    return true;
}

} // namespace AdvObject
