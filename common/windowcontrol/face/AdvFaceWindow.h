// The face window: small character pictures beside the message text, kept by slot. Each face
// holds its picture, its placement, the offsets its vibration adds, and a queue of motions that
// run in sequence (a wait holds the queue, the others run beside what follows them).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CGraphics;
// Only declared here. The members that own a CSTexture or a motion need the full type when they
// are destroyed, which is why the destructor of CFaceObject is defined in the .cpp.
class CSTexture;
class CVTexture;
struct SFaceWindowSkin;

namespace AdvFaceWindow {

class IFaceObjectMotion;

// The source decides where the origin comes from: the skin for a face picture, the picture's own
// file for a bustup. The range checks in SetSource and SetFace use the literal 2 and have to grow
// with this list.
enum : DWORD { FaceSourceFace = 0, FaceSourceBustup = 1 };

// Placement is held in two layers, the face's own values and the motion values on top, and they
// meet only in Draw. That lets a vibration run beside a move and end without disturbing where the
// move has brought the face.
class CFaceObject : public virtual CDebugHierarchy {
public:
    explicit CFaceObject(DWORD slot);
    virtual ~CFaceObject();
    CFaceObject(const CFaceObject&) = delete;
    CFaceObject& operator=(const CFaceObject&) = delete;

    HRESULT SetSource(DWORD kind, DWORD id);
    HRESULT Load();
    // The face owns the motion; it starts at the next StartFirstMotion.
    void AddMotion(IFaceObjectMotion* motion);
    HRESULT StartFirstMotion();
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw(CGraphics* graphics, INT32 x, INT32 y, DWORD windowAlpha);
    // Started and not finished; `asking` itself is not counted.
    bool HasRunningMotion(DWORD type, const IFaceObjectMotion* asking = nullptr) const;
    // The origin again from the skin (kind 0 with a picture).
    void SetSkin(const SFaceWindowSkin* skin);
    HRESULT RequestTempRelease();
    HRESULT TempRestore();

    void SetPosition(float x, float y) {
        m_PosX = x;
        m_PosY = y;
    }
    void SetScale(float x, float y) {
        m_ScaleX = x;
        m_ScaleY = y;
    }
    void SetAngle(float a) { m_Angle = a; }
    // Values above 255 are capped, so the alpha computed in Draw cannot exceed the window's own.
    void SetOpacity(WORD opacity) { m_Opacity = opacity > 255 ? 255 : opacity; }
    void SetMotionOffset(float x, float y) {
        m_MotionX = x;
        m_MotionY = y;
    }
    void SetMotionScale(float x, float y) {
        m_MotionScaleX = x;
        m_MotionScaleY = y;
    }
    void SetMotionAngle(float a) { m_MotionAngle = a; }

    DWORD GetSlot() const { return m_Slot; }
    DWORD GetPictureId() const { return m_PictureId; }
    DWORD GetSourceKind() const { return m_SourceKind; }
    POINT GetOrigin() const { return m_Origin; }
    SIZE GetPictureSize() const { return {m_Width, m_Height}; }
    // Tells whether a picture is loaded, not whether one is chosen: after SetSource with an id it
    // stays false until Load succeeds.
    bool HasPicture() const { return m_Video != nullptr; }
    float GetX() const { return m_PosX; }
    float GetY() const { return m_PosY; }
    float GetScaleX() const { return m_ScaleX; }
    float GetScaleY() const { return m_ScaleY; }
    float GetAngle() const { return m_Angle; }
    WORD GetOpacity() const { return m_Opacity; }
    float GetMotionX() const { return m_MotionX; }
    float GetMotionY() const { return m_MotionY; }
    float GetMotionScaleX() const { return m_MotionScaleX; }
    float GetMotionScaleY() const { return m_MotionScaleY; }
    float GetMotionAngle() const { return m_MotionAngle; }
    // Counts finished motions too, since nothing takes them out of the queue.
    DWORD GetMotionCount() const { return static_cast<DWORD>(m_Motions.size()); }
    // The face keeps ownership; an index past the end gives null.
    IFaceObjectMotion* GetMotion(DWORD i) const {
        return i < m_Motions.size() ? m_Motions[i].get() : nullptr;
    }
    DWORD GetCurrentIndex() const { return m_Current; }

private:
    void ReleasePicture();
    void TakeSkinOrigin();

    std::unique_ptr<CSTexture> m_Picture;
    // Owned, but released through g_Graphics.DeleteVTexture in ReleasePicture and not by delete.
    CVTexture* m_Video = nullptr;
    INT32 m_Width = 0;
    INT32 m_Height = 0;
    DWORD m_Slot = 0;
    DWORD m_PictureId = 0;
    DWORD m_SourceKind = FaceSourceFace;
    // In pixels of the picture, measured from its top left corner.
    POINT m_Origin = {0, 0};
    float m_PosX = 0.0f;
    float m_PosY = 0.0f;
    float m_ScaleX = 1.0f;
    float m_ScaleY = 1.0f;
    float m_Angle = 0.0f;
    WORD m_Opacity = 255;
    float m_MotionX = 0.0f;
    float m_MotionY = 0.0f;
    float m_MotionScaleX = 1.0f;
    float m_MotionScaleY = 1.0f;
    float m_MotionAngle = 0.0f;
    // Borrowed and not copied, so the skin has to outlive its use here or be replaced through
    // SetSkin.
    const SFaceWindowSkin* m_Skin = nullptr;
    std::vector<std::unique_ptr<IFaceObjectMotion>> m_Motions;
    // The motion the queue has reached. Equal to the number of motions when the queue has run
    // through, or when AddMotion has set it there to hold everything back.
    DWORD m_Current = 0;
};

class CFaceManager : public virtual CDebugHierarchy {
public:
    CFaceManager() = default;
    virtual ~CFaceManager() = default;
    CFaceManager(const CFaceManager&) = delete;
    CFaceManager& operator=(const CFaceManager&) = delete;

    HRESULT SetFace(DWORD slot, DWORD kind, DWORD id);
    CFaceObject* FindFace(DWORD slot) const;
    // Destroys the faces with their pictures and motions but keeps m_Skin.
    void Clear() { m_Faces.clear(); }
    void Reset() { Clear(); }
    void SetSkin(const SFaceWindowSkin* skin);
    HRESULT ReloadAll();
    HRESULT StartAll();
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw(CGraphics* graphics, INT32 x, INT32 y, DWORD windowAlpha);
    HRESULT RequestTempRelease();
    HRESULT TempRestore();
    bool IsEmpty() const { return m_Faces.empty(); }
    DWORD GetFaceCount() const { return static_cast<DWORD>(m_Faces.size()); }

private:
    // Sorted by slot, which fixes the order of loading, updating and drawing.
    std::map<DWORD, std::unique_ptr<CFaceObject>> m_Faces;
    const SFaceWindowSkin* m_Skin = nullptr;
};

} // namespace AdvFaceWindow
