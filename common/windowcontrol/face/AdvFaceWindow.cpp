/*
 * Loads, animates and draws the pictures of the face window. SetFace puts an empty face into a
 * slot, ReloadAll loads the picture its source names, and StartAll begins the motion queues that
 * Update then carries forward frame by frame. Motions write into the placement fields of their
 * face, and Draw combines those fields with the window's position and opacity. The manager walks
 * its faces in slot order and stops at the first failure, so the faces after a failing one are not
 * handled in that call.
 */
#include "common/windowcontrol/face/AdvFaceWindow.h"

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/Texture.h"
#include "common/utilitys/KavUtility.h"
#include "common/windowcontrol/AdvWindowSkinInfo.h"
#include "common/windowcontrol/face/AdvFaceWindowMotion.h"
#include "lib/app/Logger.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")
// Used as a return value throughout, so the failure is logged and passed on in one step.
#define LOG_HR(hr) LogPrintfHr(hr, SRCLOC, LogLevelError, u"error")

namespace AdvFaceWindow {

CFaceObject::CFaceObject(DWORD slot) : m_Slot(slot) {}

CFaceObject::~CFaceObject() {
    ReleasePicture();
}

// Brings the face back to the state without a picture. Load calls it at the start and on each
// failure, so a face never keeps half a picture or the size of an old one.
void CFaceObject::ReleasePicture() {
    if (m_Video != nullptr) {
        g_Graphics.DeleteVTexture(m_Video);
        m_Video = nullptr;
    }
    m_Picture.reset();
    m_Width = 0;
    m_Height = 0;
}

// Only notes what to load; the picture on screen stays the old one until the next Load.
HRESULT CFaceObject::SetSource(DWORD kind, DWORD id) {
    if (kind >= 2) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_SourceKind = kind;
    m_PictureId = id;
    return S_OK;
}

// Needs m_Width and m_Height, so Load calls it after the size is known. Without a skin, a picture
// of 120 by 160 gets the origin (60, 160).
void CFaceObject::TakeSkinOrigin() {
    if (m_Skin != nullptr) {
        m_Origin = {ResolveAnchor(0, m_Width, m_Skin->origin[0]),
                    ResolveAnchor(0, m_Height, m_Skin->origin[1])};
    } else {
        // Hangs from its bottom centre.
        m_Origin = {m_Width / 2, m_Height};
    }
}

void CFaceObject::SetSkin(const SFaceWindowSkin* skin) {
    m_Skin = skin;
    // A bustup keeps the origin that Load read from its file; the skin's origin applies to face
    // pictures alone.
    if (m_SourceKind == FaceSourceFace) {
        TakeSkinOrigin();
    }
}

HRESULT CFaceObject::Load() {
    ReleasePicture();
    // Id 0 stands for no picture: the load succeeds and Draw then has nothing to do.
    if (m_PictureId == 0) {
        return S_OK;
    }
    m_Picture = std::make_unique<CSTexture>();
    SIZE size = {};
    HRESULT hr = S_OK;
    if (m_SourceKind == FaceSourceFace) {
        hr = LoadFaceImage(m_Picture.get(), m_PictureId, true, &size, nullptr);
        if (FAILED(hr)) {
            ReleasePicture();
            return LOG_HR(hr);
        }
        m_Width = size.cx;
        m_Height = size.cy;
        TakeSkinOrigin();
    } else {
        // Bustup ids are stored one higher than the image number, which keeps 0 free for "none":
        // id 1 loads image 0. Face ids are passed on unchanged.
        hr = LoadBustupImage(m_Picture.get(), m_PictureId - 1, true, &size, nullptr, nullptr);
        if (FAILED(hr)) {
            ReleasePicture();
            return LOG_HR(hr);
        }
        m_Width = size.cx;
        m_Height = size.cy;
        WCHAR name[MAX_PATH];
        DWORD index = 0;
        hr = MakeBustupBankFileName(name, &index, m_PictureId - 1);
        if (FAILED(hr)) {
            ReleasePicture();
            return LOG_HR(hr);
        }
        POINT origin = {0, 0};
        hr = ReadKavFileOrigin(&origin, name, index, nullptr, 0);
        // A missing origin is no error and counts as (0, 0); another failure drops the picture
        // that was already loaded.
        if (hr == HR_NOT_FOUND) {
            origin = {0, 0}; // a bank without origins
        } else if (FAILED(hr)) {
            ReleasePicture();
            return LOG_HR(hr);
        }
        m_Origin = origin;
    }
    hr = g_Graphics.CreateVTextureFromSource(&m_Video, m_Picture.get(), 1, false, u"", true);
    if (FAILED(hr)) {
        // Cleared first so that ReleasePicture does not hand a failed texture to DeleteVTexture.
        m_Video = nullptr;
        ReleasePicture();
        return LOG_HR(hr);
    }
    return S_OK;
}

void CFaceObject::AddMotion(IFaceObjectMotion* motion) {
    if (motion == nullptr) {
        LOG_ERROR();
        return;
    }
    m_Motions.emplace_back(motion);
    // Nothing queued starts before the next StartFirstMotion.
    m_Current = static_cast<DWORD>(m_Motions.size());
}

// Starts the first motion only; Update starts the others as the queue reaches them. Motions stay
// in the list when finished, so a second call plays the queue again from the front.
HRESULT CFaceObject::StartFirstMotion() {
    m_Current = 0;
    if (m_Motions.empty()) {
        return S_OK;
    }
    const HRESULT hr = m_Motions[0]->Start(this);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    return S_OK;
}

// Makes one pass over the queue. While the motion at m_Current does not block, m_Current moves on
// and the next motion is started and updated in the same pass. With a move, a wait and a fade
// queued, the first pass updates the move and starts the wait; the fade starts in the pass in
// which the wait stops blocking. Motions before m_Current go on being updated until they finish.
HRESULT CFaceObject::Update(DWORD elapsedMs) {
    bool startNext = false;
    for (DWORD i = 0; i < m_Motions.size(); ++i) {
        IFaceObjectMotion* motion = m_Motions[i].get();
        if (startNext) {
            startNext = false;
            const HRESULT hr = motion->Start(this);
            if (FAILED(hr)) {
                return LOG_HR(hr);
            }
        }
        if (!motion->IsFinished()) {
            const HRESULT hr = motion->Update(elapsedMs);
            if (FAILED(hr)) {
                return LOG_HR(hr);
            }
        }
        if (i == m_Current && !motion->IsBlocking()) {
            ++m_Current;
            startNext = true;
        }
    }
    return S_OK;
}

bool CFaceObject::HasRunningMotion(DWORD type, const IFaceObjectMotion* asking) const {
    for (const auto& motion : m_Motions) {
        if (motion.get() != asking && motion->GetType() == type && !motion->IsFinished()) {
            return true;
        }
    }
    return false;
}

HRESULT CFaceObject::Draw(CGraphics* graphics, INT32 x, INT32 y, DWORD windowAlpha) {
    if (m_Video == nullptr) {
        return S_OK;
    }
    const RECT source = {0, 0, m_Width, m_Height};
    // Both opacities count 255 as full, so the product is scaled back: 128 in a window at 128
    // gives 64, and 255 with 255 stays 255.
    const auto alpha = static_cast<WORD>(static_cast<DWORD>(m_Opacity) * windowAlpha / 255);
    // Offsets and angles of the motion are added to the face's own, while scales are multiplied,
    // so 0 and 1 are the neutral values.
    const HRESULT hr = DrawTextureF(graphics, nullptr, m_PosX + static_cast<float>(x) + m_MotionX,
                                    m_PosY + static_cast<float>(y) + m_MotionY, m_Video, &source,
                                    static_cast<float>(m_Origin.x), static_cast<float>(m_Origin.y),
                                    m_ScaleX * m_MotionScaleX, m_ScaleY * m_MotionScaleY,
                                    m_Angle + m_MotionAngle, 0xFFFFFF, alpha, BLEND_NORMAL);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    return S_OK;
}

HRESULT CFaceObject::RequestTempRelease() {
    return m_Video != nullptr ? m_Video->RequestTempRelease() : S_OK;
}

HRESULT CFaceObject::TempRestore() {
    return m_Video != nullptr ? m_Video->TempRestore() : S_OK;
}

HRESULT CFaceManager::SetFace(DWORD slot, DWORD kind, DWORD id) {
    // Checked before the erase, so a bad kind leaves the slot's present face alone.
    if (kind >= 2) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The old face goes with its picture, placement and motions; pointers from FindFace to it end
    // here.
    m_Faces.erase(slot);
    auto face = std::make_unique<CFaceObject>(slot);
    const HRESULT hr = face->SetSource(kind, id);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    m_Faces.emplace(slot, std::move(face));
    return S_OK;
}

CFaceObject* CFaceManager::FindFace(DWORD slot) const {
    const auto it = m_Faces.find(slot);
    return it != m_Faces.end() ? it->second.get() : nullptr;
}

void CFaceManager::SetSkin(const SFaceWindowSkin* skin) {
    m_Skin = skin;
    for (auto& [slot, face] : m_Faces) {
        face->SetSkin(skin);
    }
}

HRESULT CFaceManager::ReloadAll() {
    for (auto& [slot, face] : m_Faces) {
        const HRESULT hr = face->Load();
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    return S_OK;
}

HRESULT CFaceManager::StartAll() {
    for (auto& [slot, face] : m_Faces) {
        const HRESULT hr = face->StartFirstMotion();
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    // No time passes, but each queue runs forward to its first blocking motion, so motions queued
    // side by side start together.
    return Update(0);
}

HRESULT CFaceManager::Update(DWORD elapsedMs) {
    for (auto& [slot, face] : m_Faces) {
        const HRESULT hr = face->Update(elapsedMs);
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    return S_OK;
}

HRESULT CFaceManager::Draw(CGraphics* graphics, INT32 x, INT32 y, DWORD windowAlpha) {
    // Set once for the whole row of faces. Higher slots are drawn later, and so over lower ones.
    graphics->ApplyTextureFilter(0);
    for (auto& [slot, face] : m_Faces) {
        const HRESULT hr = face->Draw(graphics, x, y, windowAlpha);
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    return S_OK;
}

HRESULT CFaceManager::RequestTempRelease() {
    for (auto& [slot, face] : m_Faces) {
        const HRESULT hr = face->RequestTempRelease();
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    return S_OK;
}

HRESULT CFaceManager::TempRestore() {
    for (auto& [slot, face] : m_Faces) {
        const HRESULT hr = face->TempRestore();
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    return S_OK;
}

} // namespace AdvFaceWindow
