/*
 * Keeps one drawable scene object: its saved state, its picture, its place in the shared image
 * buffer and the modules that change it. Each frame Update requests or finishes the image load,
 * steps the modules and lists the changed areas; Draw then refreshes the slot from the picture and
 * the modules and draws the slot as a quad. m_StateBits carries what is pending between these
 * steps. For a save, WriteRecord comes before WriteModules; loading calls ReadRecord, ReadModules
 * and then Restore, which loads the picture again and starts the modules.
 */
#include "common/advobject/AdvObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/advobject/ImageBuffer.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/GsCopy.h"
#include "common/main.h"
#include "common/systemoption/configmode/ConfigMode.h"
#include "common/utilitys/KavUtility.h"
#include "common/utilitys/ThreadJob.h"
#include "common/utilitys/Utility.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Format.h"

namespace AdvObject {

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

constexpr BYTE kObjectTag[4] = {'O', 'B', 'J', 'C'};
constexpr BYTE kModuleHeaderTag[4] = {'O', 'M', 'o', 'd'};
constexpr BYTE kModuleRecordTag[4] = {'M', 'o', 'd', 'l'};
// Must equal the number of entries in StateFields, because the arrays of WriteRecord and
// ReadRecord are sized from it.
constexpr DWORD kObjectFieldCount = 27;
// Fields and name written straight after the tag.
constexpr DWORD kObjectBodySize = kObjectFieldsSize + kSavedNameLength * 2;
// The float 2 pi the rotation is turned into radians with.
constexpr float kTwoPi = 6.2831854820251465f;
// A blank picture's edge when no image buffer tells the page size.
constexpr DWORD kDefaultPageEdge = 1024;

// A negative id means no image, so it is ruled out before its kind is worked out.
bool IsBlankKind(INT32 id) {
    return id >= 0 && (ImageKind(id) == kImageKindBlank || ImageKind(id) == kImageKindSavedBlank);
}

// The two stored bytes of crc, high byte first, continuing crc over them.
bool WriteStoredCrc(BYTE** cursor, DWORD* room, WORD* crc) {
    // Both bytes are taken before the write, because WriteToBuffer changes *crc as it goes.
    const BYTE stored[2] = {crc16::StoredHigh(*crc), crc16::StoredLow(*crc)};
    return WriteToBuffer(cursor, room, stored, sizeof(stored), crc);
}

// The 27 saved fields in their stored order.
void StateFields(SObjectState* s, SBufferField* fields) {
    // WriteRecord and ReadRecord share this table, so a change of order or width here changes the
    // save format. The widths add up to 97 bytes. The entries point into *s, which must outlive
    // their use.
    const SBufferField list[kObjectFieldCount] = {
        {&s->id, 4},
        {&s->flags, 4},
        {&s->x, 4},
        {&s->y, 4},
        {&s->originX, 4},
        {&s->originY, 4},
        {&s->offsetX, 4},
        {&s->offsetY, 4},
        {&s->drawPriority, 4},
        {&s->width, 4},
        {&s->height, 4},
        {&s->clip[0], 4},
        {&s->clip[1], 4},
        {&s->clip[2], 4},
        {&s->clip[3], 4},
        {&s->imageId, 4},
        {&s->imageVariant, 4},
        {&s->slot, 2},
        {&s->location.page, 4},
        {&s->location.x, 2},
        {&s->location.y, 2},
        {&s->scaleX, 4},
        {&s->scaleY, 4},
        {&s->rotation, 4},
        {&s->alpha, 2},
        {&s->blendMode, 1},
        {&s->colour, 4},
    };
    std::copy(std::begin(list), std::end(list), fields);
}

// An object without a manager, or whose manager has no graphics, uses the global one.
CGraphics* GraphicsOf(CManager* manager) {
    return manager != nullptr && manager->GetGraphics() != nullptr ? manager->GetGraphics()
                                                                   : &g_Graphics;
}

} // namespace

CObject::CObject(DWORD id, DWORD drawPriority, DWORD flags, const WCHAR* name)
    : m_Name(name != nullptr ? name : u"unknown") {
    key = id;
    value = this;
    m_State.id = id;
    // The priority keeps 24 bits, because GetLayerDrawPriority puts the layer in the top byte.
    m_State.drawPriority = drawPriority & 0xFFFFFF;
    m_State.flags = flags;
}

CObject::~CObject() {
    // This must come first: it stops a running load that fills m_LoadPicture and m_LoadMosaic, and
    // returns the slot through m_Manager, which therefore has to be alive still if it is set.
    ReleaseImage();
    DeleteAllModules();
    m_Mosaic.Destroy();
    m_LoadMosaic.Destroy();
    m_DirtyArea.Release();
    m_Picture.Release();
    m_LoadPicture.Release();
}

// ---- accessors

bool CObject::SetPosition(INT32 x, INT32 y) {
    m_State.x = x;
    m_State.y = y;
    return true;
}

bool CObject::SetPosition(const SIntPair* position) {
    if (position == nullptr) {
        LOG_ERROR();
        return false;
    }
    return SetPosition(position->x, position->y);
}

bool CObject::SetOrigin(const SIntPair* origin) {
    if (origin == nullptr) {
        LOG_ERROR();
        return false;
    }
    m_State.originX = origin->x;
    m_State.originY = origin->y;
    return true;
}

bool CObject::SetOffset(const SIntPair* offset) {
    if (offset == nullptr) {
        LOG_ERROR();
        return false;
    }
    m_State.offsetX = offset->x;
    m_State.offsetY = offset->y;
    return true;
}

bool CObject::SetSize(const SIntPair* size) {
    if (size == nullptr) {
        LOG_ERROR();
        return false;
    }
    return SetSize(size->x, size->y);
}

bool CObject::SetSize(INT32 width, INT32 height) {
    // Zero is a valid size; a negative one is refused and leaves the old size in place.
    if (width < 0 || height < 0) {
        LOG_ERROR();
        return false;
    }
    return SetSizeValue(width, height);
}

bool CObject::SetSizeValue(INT32 width, INT32 height) {
    m_State.width = width;
    m_State.height = height;
    const SIZE size{width, height};
    // The dirty area has to know the new size as well, so width and height are changed together
    // with it.
    return m_DirtyArea.SetSize(&size);
}

bool CObject::SetScale(const SFloatPair* scale) {
    if (scale == nullptr) {
        LOG_ERROR();
        return false;
    }
    m_State.scaleX = scale->x;
    m_State.scaleY = scale->y;
    return true;
}

bool CObject::SetRotation(float rotation) {
    m_State.rotation = rotation;
    return true;
}

bool CObject::SetAlpha(INT16 alpha) {
    // Values outside the range are clamped, not refused: 300 becomes 255 and -5 becomes 0.
    m_State.alpha = std::clamp<INT16>(alpha, 0, 255);
    return true;
}

bool CObject::SetColor(DWORD colour) {
    m_State.colour = colour;
    return true;
}

bool CObject::SetBlendMode(BYTE mode) {
    if (mode > 20) {
        LOG_ERROR();
        return false;
    }
    m_State.blendMode = mode;
    return true;
}

bool CObject::SetAlignment(DWORD bits) {
    // Bits outside the alignment mask are dropped, so the caller cannot change other flags by
    // accident.
    m_State.flags = (m_State.flags & ~OBJFLAG_ALIGN_MASK) | (bits & OBJFLAG_ALIGN_MASK);
    return true;
}

bool CObject::SetVisible(bool visible) {
    // The flag is what gets saved; the task holds its own visibility, so both are set here, and
    // Restore copies the flag to the task again after loading.
    m_State.flags = visible ? m_State.flags | OBJFLAG_VISIBLE : m_State.flags & ~OBJFLAG_VISIBLE;
    SetTaskVisible(m_Task, visible);
    return true;
}

bool CObject::SetEdgeTrim(bool horizontal, bool vertical) {
    m_State.flags &= ~(OBJFLAG_TRIM_X | OBJFLAG_TRIM_Y);
    m_State.flags |= (horizontal ? OBJFLAG_TRIM_X : 0) | (vertical ? OBJFLAG_TRIM_Y : 0);
    return true;
}

bool CObject::SetClipRect(const RECT* clip) {
    if (clip == nullptr) {
        // Null turns clipping off through the flag alone; the old rectangle stays in the state and
        // Draw ignores it.
        m_State.flags &= ~OBJFLAG_CLIP;
        return true;
    }
    m_State.clip[0] = clip->left;
    m_State.clip[1] = clip->top;
    m_State.clip[2] = clip->right;
    m_State.clip[3] = clip->bottom;
    m_State.flags |= OBJFLAG_CLIP;
    return true;
}

void CObject::GetAlignmentAnchor(INT32* x, INT32* y) const {
    // The anchor is the point of the picture that lies on the object's position, measured from the
    // picture's top left. Both axes choose between near edge, middle, far edge and the stored
    // origin. The middle rounds down: a width of 101 gives 50.
    switch (m_State.flags & OBJFLAG_ALIGN_X_MASK) {
        case 0:
            *x = 0;
            break;
        case 1:
            *x = m_State.width >> 1;
            break;
        case 2:
            *x = m_State.width;
            break;
        default:
            *x = m_State.originX;
            break;
    }
    switch (m_State.flags & OBJFLAG_ALIGN_Y_MASK) {
        case 0:
            *y = 0;
            break;
        case 4:
            *y = m_State.height >> 1;
            break;
        case 8:
            *y = m_State.height;
            break;
        default:
            *y = m_State.originY;
            break;
    }
}

void CObject::GetDrawAnchor(INT32* x, INT32* y) const {
    // The offset is added to the anchor, which Draw subtracts from the position, so a positive
    // offset moves the picture left and up. With x 100, width 40, centred, and offset 5, the
    // anchor is 25 and the left edge 75.
    GetAlignmentAnchor(x, y);
    *x += m_State.offsetX;
    *y += m_State.offsetY;
}

bool CObject::IsImageDirty() const {
    return (m_StateBits & (OBJSTATE_PICTURE_CHANGED | OBJSTATE_APPLIED)) != 0;
}

void CObject::ResetState() {
    // Identity, flags, priority and buffer place survive the reset. Slot and location must be
    // carried over, or the block held in the image buffer could no longer be freed by FreeSlot.
    SObjectState kept;
    kept.id = m_State.id;
    kept.flags = m_State.flags;
    kept.drawPriority = m_State.drawPriority;
    kept.slot = m_State.slot;
    kept.location = m_State.location;
    kept.scaleX = kept.scaleY = 100.0f;
    kept.imageId = -1;
    kept.alpha = 255;
    kept.colour = 0xFFFFFF;
    m_State = kept;
}

DWORD CObject::GetLayerDrawPriority() const {
    // The two layer bits of the flags index this table, and the result fills the top byte above
    // the 24-bit priority. Entry 2 with priority 16 gives 0x06000010, so the layer outweighs any
    // priority within it.
    static constexpr DWORD kLayerBits[4] = {0, 0x04000000, 0x06000000, 0xFE000000};
    return m_State.drawPriority | kLayerBits[(m_State.flags & OBJFLAG_LAYER_MASK) >> 4];
}

void CObject::SetLayerAndPriority(DWORD layer, DWORD drawPriority) {
    // The layer is expected in its place within the flags, not as an index from 0 to 3.
    m_State.flags = (m_State.flags & ~OBJFLAG_LAYER_MASK) | (layer & OBJFLAG_LAYER_MASK);
    m_State.drawPriority = drawPriority & 0xFFFFFF;
}

// ---- picture

void CObject::SetImageId(INT32 id, bool hold) {
    // An unchanged id keeps a running load and ignores hold. A new id marks the picture changed
    // and drops whatever was being loaded; the new load starts with the next RequestImageLoad.
    if (id != m_State.imageId) {
        m_State.imageId = id;
        // With hold set, CompleteImageLoad leaves a finished load waiting until
        // ApplyLoadedImageIfReady is called. Applying a picture clears the bit again.
        m_StateBits = hold ? m_StateBits | OBJSTATE_HOLD : m_StateBits & ~OBJSTATE_HOLD;
        m_StateBits &= ~OBJSTATE_LOAD_FINISHED;
        m_StateBits |= OBJSTATE_PICTURE_CHANGED;
        m_DirtyArea.Add(nullptr);
        CancelImageLoad();
    }
    // A blank picture is made at the object's current size, so setting the same id again must
    // still rebuild it.
    if (IsBlankKind(id)) {
        m_StateBits |= OBJSTATE_RELOAD;
    }
}

bool CObject::SetImageVariant(DWORD variant) {
    // False here means that nothing changed; it is not an error.
    if (variant == m_State.imageVariant) {
        return false;
    }
    m_State.imageVariant = variant;
    m_StateBits |= OBJSTATE_PICTURE_CHANGED;
    m_DirtyArea.Add(nullptr);
    return true;
}

// Empties the targets, then splits the id into a kind and a number within that kind. Background
// and bust-up images go to their loaders, which may answer with a job in *jobId that is still
// filling the targets. Blank kinds return S_OK at once with no job, leaving the targets empty.
HRESULT CObject::LoadObjectImage(CSTexture* picture, CVxMosaicArea* mosaic, SIZE* size,
                                 POINT* origin, INT32 imageId, DWORD* jobId) {
    if (picture == nullptr || mosaic == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    picture->Release();
    mosaic->Clear();
    const INT32 kind = ImageKind(imageId);
    const DWORD number = static_cast<DWORD>(imageId % kImageKindStep);
    switch (kind) {
        case kImageKindBlank:
        case kImageKindSavedBlank:
            return S_OK;
        case kImageKindBackground:
        case kImageKindBustup: {
            const bool background = kind == kImageKindBackground;
            // The origin is optional, and failing to read it does not fail the load: it falls back
            // to 0, 0. RequestImageLoad passes null and skips this step.
            if (origin != nullptr) {
                WCHAR name[MAX_PATH] = {};
                DWORD index = 0;
                HRESULT hr = background ? MakeBackgroundBankFileName(name, &index, number)
                                        : MakeBustupBankFileName(name, &index, number);
                if (FAILED(hr) || FAILED(ReadKavFileOrigin(origin, name, index, nullptr, 0))) {
                    *origin = POINT{0, 0};
                }
            }
            const HRESULT hr = background
                                   ? LoadBackgroundImage(picture, number, true, size, mosaic, jobId)
                                   : LoadBustupImage(picture, number, true, size, mosaic, jobId);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
            }
            return hr;
        }
        // These kinds are told apart from unknown ones by their result: E_NOTIMPL here,
        // E_INVALIDARG below.
        case 3:
        case 4:
        case 5:
            LOG_ERROR();
            return E_NOTIMPL;
        default:
            LOG_ERROR();
            return E_INVALIDARG;
    }
}

HRESULT CObject::RequestImageLoad() {
    // One load runs at a time. With none running, a load starts if the id differs from the one
    // last requested or OBJSTATE_RELOAD asks for it, which makes the call cheap enough for each
    // Update.
    if (IsLoadPending()) {
        return S_OK;
    }
    if (m_State.imageId == m_RequestedImageId && (m_StateBits & OBJSTATE_RELOAD) == 0) {
        return S_OK;
    }
    m_StateBits &= ~(OBJSTATE_RELOAD | OBJSTATE_PACKER_PLACED);
    // Noted before the load begins, so later calls with the same id do not start it again, even if
    // it fails, unless OBJSTATE_RELOAD is set.
    m_RequestedImageId = m_State.imageId;
    // No image: the picture goes and its size becomes 0. This is a success, not an error.
    if (m_State.imageId < 0) {
        m_Picture.Release();
        m_PictureWidth = 0;
        m_PictureHeight = 0;
        return S_OK;
    }
    m_LoadJob = kNoJob;
    HRESULT hr = LoadObjectImage(&m_LoadPicture, &m_LoadMosaic, &m_LoadSize, nullptr,
                                 m_State.imageId, &m_LoadJob);
    if (FAILED(hr)) {
        m_LoadJob = kNoJob;
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Without a job the result is already there, as with blank kinds, so it is applied at once,
    // whatever OBJSTATE_HOLD says.
    if (m_LoadJob == kNoJob) {
        hr = ApplyLoadedImage();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CObject::CompleteImageLoad(bool wait) {
    // Update polls with wait false, Restore blocks with wait true. S_OK marks the load finished, a
    // cancelled job is dropped without an error, and a failure is dropped and returned. Any other
    // success code leaves the job in place for the next call.
    if (IsLoadPending()) {
        if (wait && FAILED(WaitThreadJob(m_LoadJob))) {
            return E_FAIL;
        }
        const HRESULT hr = GetThreadJobResult(m_LoadJob);
        if (hr == S_OK) {
            m_StateBits |= OBJSTATE_LOAD_FINISHED;
            m_LoadJob = kNoJob;
        } else if (hr == HR_CANCELLED) {
            m_LoadJob = kNoJob;
            return S_OK;
        } else if (FAILED(hr)) {
            m_LoadJob = kNoJob;
            return hr;
        }
    }
    // A held picture stays in the load buffers. Otherwise it is applied now; S_FALSE for "not
    // finished yet" is no failure and passes through.
    if ((m_StateBits & OBJSTATE_HOLD) == 0) {
        const HRESULT hr = ApplyLoadedImageIfReady();
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CObject::ApplyLoadedImageIfReady() {
    if ((m_StateBits & OBJSTATE_LOAD_FINISHED) == 0) {
        return S_FALSE;
    }
    return ApplyLoadedImage();
}

// Turns the load buffers, or a blank request, into m_Picture, then finds it a slot and marks it
// applied. The load buffers must no longer be in use by a job when this runs.
HRESULT CObject::ApplyLoadedImage() {
    const INT32 id = m_State.imageId;
    if (id < 0) {
        return S_OK;
    }
    CGraphics* graphics = GraphicsOf(m_Manager);
    if (IsBlankKind(id)) {
        ClearLoadPicture();
        // The texture is square, so the longer side decides: 300 by 200 gives an edge of 512,
        // while m_PictureWidth and m_PictureHeight keep 300 and 200.
        const DWORD longer = DWORD(std::max(m_State.width, m_State.height));
        CImageBuffer* buffer = m_Manager != nullptr ? m_Manager->GetImageBuffer() : nullptr;
        // A page's edge is its cell size times its cells per side; 16 cells of 64 would give 1024.
        const DWORD page = buffer != nullptr ? buffer->GetCellSize() * buffer->GetCellsPerSide()
                                             : kDefaultPageEdge;
        // A damaged save must not ask for a texture larger than any slot.
        if (longer > page) {
            return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error : %ux%u", m_State.width,
                               m_State.height);
        }
        const HRESULT hr = m_Picture.Create(graphics, RoundUpToPowerOfTwo(longer), 0);
        if (FAILED(hr)) {
            LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, g_GameTitle,
                          u"空のサーフェイスを作成できませんでした。");
            return hr;
        }
        m_PictureWidth = DWORD(m_State.width);
        m_PictureHeight = DWORD(m_State.height);
    } else {
        // Copied into locals because ClearLoadPicture sets m_LoadSize back to 0 before SetSize
        // needs the values.
        const DWORD width = DWORD(m_LoadSize.cx);
        const DWORD height = DWORD(m_LoadSize.cy);
        HRESULT hr = m_Picture.Create(graphics, RoundUpToPowerOfTwo(std::max(width, height)), 0);
        const RECT source{0, 0, LONG(width), LONG(height)};
        if (SUCCEEDED(hr)) {
            hr = CopyTextureRect(m_Picture.GetTexture(), 0, 0, m_LoadPicture.GetTexture(), &source);
        }
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        // The mosaic areas have to be copied before ClearLoadPicture empties their source.
        m_Mosaic.CopyFrom(&m_LoadMosaic, nullptr);
        m_PictureWidth = width;
        m_PictureHeight = height;
        ClearLoadPicture();
        // A loaded picture dictates the object's size, unlike a blank one, and this also resizes
        // the dirty area to match.
        if (!SetSize(INT32(width), INT32(height))) {
            LOG_ERROR();
            return E_FAIL;
        }
    }
    const HRESULT hr = PlaceImage();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_StateBits &= ~(OBJSTATE_HOLD | OBJSTATE_LOAD_FINISHED);
    // OBJSTATE_APPLIED makes Update mark the whole picture dirty, so that the new slot gets filled
    // completely.
    m_StateBits |= OBJSTATE_APPLIED;
    return S_OK;
}

void CObject::ClearLoadPicture() {
    m_LoadPicture.Release();
    m_LoadMosaic.Clear();
    m_LoadSize = SIZE{0, 0};
}

void CObject::CancelImageLoad() {
    if (IsLoadPending()) {
        CancelThreadJob(m_LoadJob);
        g_Worker.Resume();
        m_LoadJob = kNoJob;
        LogPrintf(SRCLOC, LogLevelCancel, u"cancel");
    }
    // Done even with no job running, because a finished but held picture may still be lying in the
    // load buffers.
    ClearLoadPicture();
}

void CObject::FreeSlot() {
    if (m_State.slot != kNoSlot && m_Manager != nullptr) {
        m_Manager->FreeImage(m_State.slot);
    }
    // Forgetting the slot makes a second call harmless; otherwise the same block could be freed
    // twice, perhaps after another object has taken it.
    m_State.slot = kNoSlot;
}

// Gives up the old slot and gets a new one for the current picture size. A restored object, or one
// with OBJSTATE_PACKER_PLACED set, asks for the place in m_State.location; otherwise the manager
// chooses the place and stores it there. A full buffer is not returned as a failure: it sets
// OBJSTATE_NO_SLOT, and Draw then skips the object.
HRESULT CObject::PlaceImage() {
    FreeSlot();
    if (m_Manager == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    m_StateBits &= ~OBJSTATE_NO_SLOT;
    if ((m_StateBits & (OBJSTATE_RESTORING | OBJSTATE_PACKER_PLACED)) != 0) {
        const HRESULT hr = m_Manager->PlaceImageAt(m_PictureWidth, m_PictureHeight,
                                                   &m_State.location, &m_State.slot);
        m_StateBits &= ~OBJSTATE_PACKER_PLACED;
        if (hr == HR_NO_MORE_ITEMS) {
            LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, g_GameTitle,
                          u"画像バッファに空きが無いか、画像が大きすぎます。");
            m_StateBits |= OBJSTATE_NO_SLOT;
        } else if (FAILED(hr)) {
            return hr;
        }
        return S_OK;
    }
    const HRESULT hr =
        m_Manager->PlaceImage(m_PictureWidth, m_PictureHeight, &m_State.location, &m_State.slot);
    if (hr == HR_NO_MORE_ITEMS) {
        m_StateBits |= OBJSTATE_NO_SLOT;
    } else if (FAILED(hr)) {
        return hr;
    }
    // Lets the next placement ask for the same location again, unless RequestImageLoad starts a
    // new load first and clears the bit.
    m_StateBits |= OBJSTATE_PACKER_PLACED;
    return S_OK;
}

void CObject::AddDirtyRect(const RECT* rect) {
    // A null rectangle marks the whole picture. Others go to the manager's work list, which Update
    // clears before the modules step, so a rectangle added earlier than that is lost for the
    // frame.
    m_StateBits |= OBJSTATE_PICTURE_CHANGED;
    if (rect == nullptr) {
        m_DirtyArea.Add(nullptr);
        return;
    }
    if (m_Manager != nullptr) {
        // The sort key is the low byte of top, shifted up: a top of 0x123 gives 0x2300. Tops that
        // lie 256 apart therefore share a key.
        m_Manager->AddWorkRect(static_cast<WORD>((rect->top & 0xFF) << 8), rect);
    }
}

void CObject::ModuleDirtyArea(CModule* module) {
    RECT area{0, 0, 0, 0};
    // A kind other than these two adds nothing, whatever was written to area.
    const DWORD kind = module->GetDirtyRect(&area);
    if (kind == MODULEDIRTY_RECT) {
        m_DirtyArea.Add(&area);
    } else if (kind == MODULEDIRTY_WHOLE) {
        m_DirtyArea.Add(nullptr);
    }
}

// Merges the manager's work rectangles and the modules' areas into m_DirtyArea, then lists them in
// m_DirtyRects for RefreshSlot. OBJSTATE_RECTS_LISTED tells Draw that this has been done for the
// frame.
void CObject::UpdateDirtyRects() {
    if (m_Manager != nullptr) {
        CManager::WorkRectList* work = m_Manager->GetWorkRects();
        // Head() is the list's end marker, not an entry, so reaching it ends the walk.
        for (auto* n = work->First(); n != work->Head(); n = n->next) {
            m_DirtyArea.Add(&n->value);
        }
    }
    for (auto* n = m_ModulesByStep.First(); n != m_ModulesByStep.Head(); n = n->next) {
        if ((n->value->GetAttributes() & MODULEATTR_NO_PIXELS) == 0) {
            ModuleDirtyArea(n->value);
        }
    }
    // A count of 0 can mean that everything is dirty, so readers must look at m_DirtyArea.whole
    // first. It is also 0 before Init, when there is no array to fill.
    m_DirtyRects.count = m_DirtyArea.whole || m_DirtyRects.rects == nullptr
                             ? 0
                             : CDirtyArea::GetRects(m_DirtyRects.rects, m_RectLimit, &m_DirtyArea);
    m_DirtyRects.bounds = m_DirtyArea.bounds;
    m_StateBits |= OBJSTATE_RECTS_LISTED;
}

// ---- modules

CModule* CObject::AddModule(DWORD moduleKey, CModule* module) {
    // Refuses null, a module this object already has, and a key already in use. On null the caller
    // still owns the module and must destroy it, as ReadModules does.
    if (module == nullptr || module->m_Owner == this || FindModule(moduleKey) != nullptr) {
        LOG_ERROR();
        return nullptr;
    }
    // All three nodes are obtained before any is linked, so running out of memory cannot leave the
    // module in some lists but not in others.
    ModuleList::Node* nodes[3] = {m_ModulesByKey.AllocNode(), m_ModulesByStep.AllocNode(),
                                  m_ModulesByApply.AllocNode()};
    if (nodes[0] == nullptr || nodes[1] == nullptr || nodes[2] == nullptr) {
        for (ModuleList::Node* n : nodes) {
            delete n;
        }
        LOG_ERROR();
        return nullptr;
    }
    module->m_Key = moduleKey;
    for (ModuleList::Node* n : nodes) {
        n->SetValue(module);
    }
    m_ModulesByKey.InsertSorted(moduleKey, nodes[0]);
    // The same module sits in three lists: by key for lookup and saving, by step order for Update,
    // by apply order for RefreshSlot. The orders are read here once, so changing them later does
    // not move the module.
    m_ModulesByStep.InsertSorted(module->m_StepOrder, nodes[1]);
    m_ModulesByApply.InsertSorted(module->m_ApplyOrder, nodes[2]);
    module->m_Owner = this;
    return module;
}

CModule* CObject::FindModule(DWORD moduleKey) {
    for (auto* n = m_ModulesByKey.First(); n != m_ModulesByKey.Head(); n = n->next) {
        if (n->key == moduleKey) {
            return n->value;
        }
    }
    return nullptr;
}

bool CObject::DetachModule(CModule* module) {
    if (module == nullptr || module->m_Owner != this) {
        LOG_ERROR();
        return false;
    }
    // Asked before the module leaves the lists, since UpdateDirtyRects visits listed modules and
    // would miss the area it used to cover.
    ModuleDirtyArea(module);
    for (ModuleList* list : {&m_ModulesByKey, &m_ModulesByStep, &m_ModulesByApply}) {
        for (auto* n = list->First(); n != list->Head(); n = n->next) {
            if (n->value == module) {
                list->ReleaseNode(n);
                // The node is gone after ReleaseNode, so the walk must not go on to read its next
                // pointer.
                break;
            }
        }
    }
    // The module itself is not destroyed here; RemoveModule does that, and any other caller takes
    // it over.
    module->m_Owner = nullptr;
    UpdateDirtyRects();
    return true;
}

bool CObject::RemoveModule(CModule* module) {
    if (!DetachModule(module)) {
        return false;
    }
    DestroyModule(module);
    return true;
}

bool CObject::RemoveModuleByKey(DWORD moduleKey) {
    CModule* module = FindModule(moduleKey);
    return module != nullptr && RemoveModule(module);
}

void CObject::DeleteAllModules() {
    // The step list drives the deletion, and the other two are emptied first so that no node still
    // points to a destroyed module. Unlike RemoveModule, this collects no dirty areas.
    while (!m_ModulesByStep.IsEmpty()) {
        CModule* module = m_ModulesByStep.First()->value;
        m_ModulesByKey.UnlinkAll();
        m_ModulesByApply.UnlinkAll();
        m_ModulesByStep.ReleaseNode(m_ModulesByStep.First());
        module->m_Owner = nullptr;
        DestroyModule(module);
    }
    m_ModulesByKey.UnlinkAll();
    m_ModulesByApply.UnlinkAll();
}

DWORD CObject::GetModuleCount() const {
    DWORD count = 0;
    for (const auto* n = m_ModulesByKey.Head()->next; n != m_ModulesByKey.Head(); n = n->next) {
        ++count;
    }
    return count;
}

CModule* CObject::FirstModuleByApplyOrder() {
    return m_ModulesByApply.IsEmpty() ? nullptr : m_ModulesByApply.First()->value;
}

// ---- life and tasks

HRESULT CObject::Init(DWORD rectLimit) {
    // Releases what an earlier Init allocated, so calling it again does not leak the rectangle
    // array. It also cancels a running load and frees the slot.
    ReleaseImage();
    if (!m_DirtyArea.Create(rectLimit, rectLimit)) {
        LOG_ERROR();
        return E_FAIL;
    }
    const SIZE size{m_State.width, m_State.height};
    m_DirtyArea.SetSize(&size);
    // At least one element is allocated even for a limit of 0, while m_RectLimit keeps the real
    // limit. A null array means that Init has not run.
    m_DirtyRects.rects = new (std::nothrow) RECT[rectLimit != 0 ? rectLimit : 1];
    if (m_DirtyRects.rects == nullptr) {
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    m_RectLimit = rectLimit;
    m_Mosaic.Create(1, 1024, 1024);
    m_LoadMosaic.Create(1, 1024, 1024);
    return S_OK;
}

std::u16string CObject::MakeTaskName() const {
    WCHAR name[300] = {};
    mirabu::FormatW(name, 300, u"AdvObject-%u[\"%s\"]", m_State.id, m_Name.c_str());
    return name;
}

HRESULT CObject::CreateTask(DWORD drawPriority, DWORD movePriority, const WCHAR* name) {
    // An existing task is renamed and nothing more: the priorities passed in are ignored then.
    if (m_Task != nullptr) {
        m_Task->SetName(name);
        return S_OK;
    }
    // The task holds the object as its work pointer and m_Task points back to the task. Releasing
    // the task ends in ReleaseTask, which deletes the object.
    CTaskInfo* task = ::CreateTask(SRCLOC, &m_Task, name);
    if (task == nullptr) {
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    task->SetWork(this);
    task->SetWorkReleaseProc(ReleaseTask);
    task->SetMoveProc(UpdateProc, nullptr);
    task->SetDrawProc(DrawProc, nullptr);
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    return S_OK;
}

CTaskResult CObject::ReleaseTask(CTaskInfo* task) {
    CObject* object = nullptr;
    // The manager deletes the object only if it owns it; otherwise the task reports an error and
    // the object stays.
    if (FAILED(GetTaskWork(task, &object)) || object->m_Manager == nullptr ||
        !object->m_Manager->DeleteObjectIfOwned(object)) {
        LOG_ERROR();
        return CTaskResult::Error;
    }
    // The object no longer exists at this point, so the task must not keep pointing to it.
    task->SetWork(nullptr);
    return CTaskResult::Continue;
}

CTaskResult CObject::UpdateProc(CTaskInfo* task) {
    CObject* object = nullptr;
    if (FAILED(GetTaskWork(task, &object))) {
        return CTaskResult::Error;
    }
    const HRESULT hr = object->Update(g_FrameElapsedMs);
    // A failed update is not a passing problem: its code is recorded as the program's exit error.
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

CTaskResult CObject::DrawProc(CTaskInfo* task) {
    CObject* object = nullptr;
    if (FAILED(GetTaskWork(task, &object))) {
        return CTaskResult::Error;
    }
    CGraphics* graphics = GraphicsOf(object->m_Manager);
    // A scene that cannot begin costs one frame of this object and no more. EndScene is reached
    // only after a successful BeginScene.
    if (FAILED(graphics->BeginScene())) {
        LOG_ERROR();
        return CTaskResult::Continue;
    }
    graphics->RestoreDefaultStates();
    graphics->ResetViewport();
    graphics->ApplyTextureFilter(0);
    object->Draw(graphics);
    graphics->EndScene();
    return CTaskResult::Continue;
}

HRESULT CObject::Update(DWORD elapsedMs) {
    // The load comes first, so a picture that finished since the last frame is applied before the
    // modules step and the areas are listed.
    HRESULT hr = RequestImageLoad();
    if (SUCCEEDED(hr)) {
        hr = CompleteImageLoad(false);
    }
    if (FAILED(hr)) {
        return hr;
    }
    // The modules' contributions are saved, set back to neutral and built up again by Step, so a
    // removed module leaves nothing behind. A scale of 100 is neutral because scales are
    // percentages. The comparison below then shows whether the sum has moved.
    const SIntPair offset = m_ModuleOffset;
    const SFloatPair scale = m_ModuleScale;
    const float rotation = m_ModuleRotation;
    m_ModuleOffset = SIntPair{0, 0};
    m_ModuleScale = SFloatPair{100.0f, 100.0f};
    m_ModuleRotation = 0.0f;
    if (m_Manager != nullptr) {
        m_Manager->ClearWorkRects();
    }
    if ((m_StateBits & OBJSTATE_APPLIED) != 0) {
        m_DirtyArea.Add(nullptr);
    }
    for (auto* n = m_ModulesByStep.First(); n != m_ModulesByStep.Head();) {
        CModule* module = n->value;
        module->Step(elapsedMs);
        // The next node is read after Step, so modules added or removed behind this one are seen,
        // but before the removal below, which frees the current node. Step must therefore not
        // remove its own module; it reports IsFinished instead.
        n = n->next;
        if (module->IsFinished()) {
            RemoveModuleByKey(module->m_Key);
        }
    }
    if (offset.x != m_ModuleOffset.x || offset.y != m_ModuleOffset.y ||
        scale.x != m_ModuleScale.x || scale.y != m_ModuleScale.y || rotation != m_ModuleRotation) {
        m_StateBits |= OBJSTATE_INPUTS_CHANGED;
    }
    if (IsImageDirty()) {
        UpdateDirtyRects();
    }
    return S_OK;
}

HRESULT CObject::RefreshSlot() {
    CImageBuffer* buffer = m_Manager != nullptr ? m_Manager->GetImageBuffer() : nullptr;
    // With a load running or no slot held there is nothing to refresh, and the dirty state is kept
    // for a later call.
    if (IsLoadPending() || buffer == nullptr || m_State.slot == kNoSlot) {
        return S_OK;
    }
    m_CellsWide = buffer->CellsFor(m_PictureWidth);
    m_CellsHigh = buffer->CellsFor(m_PictureHeight);
    CVTexture* page = nullptr;
    RECT slot{};
    HRESULT hr = buffer->GetSlot(m_State.slot, &page, &slot);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    CSTexture* target = page->GetSource();
    const RECT picture{0, 0, LONG(m_PictureWidth), LONG(m_PictureHeight)};
    const bool whole = m_DirtyArea.whole != 0;
    // The clean picture goes into the slot first, whole or by dirty rectangles, because the
    // modules below work on top of it and would otherwise add to their own last result.
    if (whole) {
        hr = CopyTextureRect(target->GetTexture(), slot.left, slot.top, m_Picture.GetTexture(),
                             &picture);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    } else {
        for (DWORD i = 0; i < m_DirtyRects.count; ++i) {
            RECT part{};
            // Dirty rectangles are cut to the picture so a copy cannot spill into a neighbouring
            // slot. In a 100 by 100 picture, columns 90 to 120 become 90 to 100; with the slot at
            // 256 they land from 346.
            if (Intersect(&part, m_DirtyRects.rects[i], picture)) {
                CopyTextureRect(target->GetTexture(), slot.left + part.left, slot.top + part.top,
                                m_Picture.GetTexture(), &part);
            }
        }
    }
    for (auto* n = m_ModulesByApply.First(); n != m_ModulesByApply.Head(); n = n->next) {
        // A null list tells the module that the whole slot is to be done; otherwise it gets the
        // same rectangles as the picture copy.
        n->value->Apply(page, nullptr, &slot, whole ? nullptr : &m_DirtyRects);
    }
    hr = page->Upload(false);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    m_StateBits &= ~(OBJSTATE_PICTURE_CHANGED | OBJSTATE_APPLIED);
    m_DirtyArea.Reset();
    return S_OK;
}

bool CObject::Draw(CGraphics* graphics) {
    CImageBuffer* buffer = m_Manager != nullptr ? m_Manager->GetImageBuffer() : nullptr;
    if (buffer == nullptr || graphics == nullptr) {
        LOG_ERROR();
        return false;
    }
    // PlaceImage found no room for this picture; drawing nothing counts as success.
    if ((m_StateBits & OBJSTATE_NO_SLOT) != 0) {
        return true;
    }
    // Clamped again because ReadRecord fills the state directly, without going through SetAlpha.
    const WORD alpha = WORD(std::clamp<INT16>(m_State.alpha, 0, 255));
    // Both scales are percentages, so their product is divided by 100: 50 from a module and 200
    // from the object give 100, the original size.
    float scaleX = m_ModuleScale.x * m_State.scaleX / 100.0f;
    float scaleY = m_ModuleScale.y * m_State.scaleY / 100.0f;
    const float rotation = m_ModuleRotation + m_State.rotation;
    const INT32 x = m_State.x + m_ModuleOffset.x;
    const INT32 y = m_State.y + m_ModuleOffset.y;
    INT32 anchorX = 0;
    INT32 anchorY = 0;
    GetDrawAnchor(&anchorX, &anchorY);
    INT32 left = x - anchorX;
    INT32 top = y - anchorY;
    graphics->SetMipFilter(0, true);
    const RECT clipRect{m_State.clip[0], m_State.clip[1], m_State.clip[2], m_State.clip[3]};
    const RECT* clip = (m_State.flags & OBJFLAG_CLIP) != 0 ? &clipRect : nullptr;
    if (m_State.imageId < 0) {
        LOG_ERROR();
        m_StateBits &=
            ~(OBJSTATE_PICTURE_CHANGED | OBJSTATE_RECTS_LISTED | OBJSTATE_INPUTS_CHANGED);
        return true;
    }
    if (m_Picture.GetTexture() == nullptr) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"AdvObject",
                      u"画像がロードされていません。: %s", m_Name.c_str());
        LOG_ERROR();
        return false;
    }
    if (IsImageDirty()) {
        // No list was made for these changes, for example because they came after Update, so the
        // whole picture is refreshed.
        if ((m_StateBits & OBJSTATE_RECTS_LISTED) == 0) {
            const SIZE size{LONG(m_PictureWidth), LONG(m_PictureHeight)};
            m_DirtyArea.SetSize(&size);
            m_DirtyArea.Add(nullptr);
            UpdateDirtyRects();
        }
        RefreshSlot();
    }
    CVTexture* page = nullptr;
    RECT source{};
    HRESULT hr = buffer->GetSlot(m_State.slot, &page, &source);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return false;
    }
    // The picture may be smaller than the slot, so the source ends at the picture's real size.
    source.right = source.left + LONG(m_PictureWidth);
    source.bottom = source.top + LONG(m_PictureHeight);
    // Trimming drops one pixel at both ends of the axis. The plain path draws from left and the
    // transformed path from anchorX, so both are shifted by one to keep the remaining pixels where
    // they were.
    if ((m_State.flags & OBJFLAG_TRIM_X) != 0) {
        ++source.left;
        --source.right;
        ++left;
        --anchorX;
    }
    if ((m_State.flags & OBJFLAG_TRIM_Y) != 0) {
        ++source.top;
        --source.bottom;
        ++top;
        --anchorY;
    }
    IDirect3DDevice9* device = graphics->GetDevice();
    const DWORD rgb = m_State.colour;
    const DWORD mode = m_State.blendMode;
    CVxMosaicArea* areas = GetTaskDirtyArea();
    // Without scaling or rotation the quad is placed by its top left corner. Otherwise it is
    // placed by the object's position, with the anchor as the fixed point of the transform.
    if (std::fabs(scaleX - 100.0f) < 0.00001f && std::fabs(scaleY - 100.0f) < 0.00001f &&
        std::fabs(rotation) < 0.00001f) {
        hr = DrawSpriteQuad(device, clip, left, top, page->GetTexture(), &source, page->GetSize(),
                            0.0f, 0.0f, 1.0f, 1.0f, 0.0f, rgb, alpha, mode);
        // The mosaic areas follow the picture with the same position and transform, provided the
        // task has a list to collect them in.
        if (areas != nullptr) {
            CVxMosaicArea::AddMoved(areas, &m_Mosaic, clip, left, top);
        }
    } else {
        scaleX /= 100.0f;
        scaleY /= 100.0f;
        // Rotation is kept in tenths of a degree, 3600 to a full turn: 900 gives a quarter of 2
        // pi, about 1.571.
        const float radians = rotation / 3600.0f * kTwoPi;
        hr = DrawSpriteQuad(device, clip, x, y, page->GetTexture(), &source, page->GetSize(),
                            float(anchorX), float(anchorY), scaleX, scaleY, radians, rgb, alpha,
                            mode);
        if (areas != nullptr) {
            CVxMosaicArea::AddTransformed(areas, &m_Mosaic, clip, x, y, float(anchorX),
                                          float(anchorY), scaleX, scaleY, radians);
        }
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    m_StateBits &= ~(OBJSTATE_PICTURE_CHANGED | OBJSTATE_RECTS_LISTED | OBJSTATE_INPUTS_CHANGED);
    return true;
}

HRESULT CObject::Restore() {
    // Brings an object back after ReadRecord and ReadModules. This bit makes PlaceImage use the
    // saved location; it must be set before the load and is cleared on success and failure alike.
    m_StateBits |= OBJSTATE_RESTORING;
    SetTaskVisible(m_Task, IsVisible());
    // Forces the load even if the saved id equals the one last requested.
    m_StateBits |= OBJSTATE_RELOAD;
    HRESULT hr = RequestImageLoad();
    if (SUCCEEDED(hr)) {
        // Waits for the picture, so that it is in place before the modules start. They start in
        // key order, and the first failure stops the rest.
        hr = CompleteImageLoad(true);
    }
    for (auto* n = m_ModulesByKey.First(); SUCCEEDED(hr) && n != m_ModulesByKey.Head();
         n = n->next) {
        hr = n->value->Start();
    }
    if (SUCCEEDED(hr)) {
        m_StateBits |= OBJSTATE_INPUTS_CHANGED;
        if ((m_StateBits & OBJSTATE_PICTURE_CHANGED) != 0) {
            UpdateDirtyRects();
        }
    }
    m_StateBits &= ~OBJSTATE_RESTORING;
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

void CObject::StopTask() {
    ::StopTask(m_Task);
}

void CObject::ReleaseImage() {
    // The load is cancelled before its targets are destroyed. m_Picture is kept; the destructor
    // releases it separately.
    CancelImageLoad();
    FreeSlot();
    m_DirtyArea.Release();
    delete[] m_DirtyRects.rects;
    // The null pointer and the zero limit make a second call harmless and keep UpdateDirtyRects
    // from writing to the freed array.
    m_DirtyRects = SDirtyRectList{0, {0, 0, 0, 0}, nullptr};
    m_RectLimit = 0;
    m_Mosaic.Destroy();
    m_LoadMosaic.Destroy();
}

// ---- saving

bool CObject::IsSaveable() {
    // Temporary objects and those with a kImageKindBlank picture are left out, while
    // kImageKindSavedBlank passes. A single module marked as not saved keeps the whole object out.
    if ((m_State.flags & OBJFLAG_TEMPORARY) != 0 ||
        (m_State.imageId >= 0 && ImageKind(m_State.imageId) == kImageKindBlank)) {
        return false;
    }
    for (auto* n = m_ModulesByKey.First(); n != m_ModulesByKey.Head(); n = n->next) {
        if ((n->value->GetAttributes() & MODULEATTR_NOT_SAVED) != 0) {
            return false;
        }
    }
    return true;
}

DWORD CObject::GetSaveSize() {
    DWORD size = kObjectRecordSize;
    // Has to agree with what WriteRecord and WriteModules write, module by module, or the buffer
    // will not fit.
    for (auto* n = m_ModulesByKey.First(); n != m_ModulesByKey.Head(); n = n->next) {
        size += kModuleHeaderSize + kModuleRecordFixedSize + n->value->GetSaveSize();
    }
    return size;
}

HRESULT CObject::WriteRecord(BYTE** cursor, DWORD* room) {
    // One CRC runs over tag, fields, name and module count, and its two bytes close the record.
    WORD crc = GetCrc16Init();
    if (!WriteToBuffer(cursor, room, kObjectTag, sizeof(kObjectTag), &crc) || room == nullptr ||
        *room < kObjectBodySize) {
        LOG_ERROR();
        return E_FAIL;
    }
    SBufferField fields[kObjectFieldCount + 1];
    StateFields(&m_State, fields);
    BYTE name[kSavedNameLength * 2] = {};
    // The name is cut at kSavedNameLength units and padded with zeros. A name of the full length
    // has no terminator, which the limit of the reading loop allows for.
    for (DWORD i = 0; i < kSavedNameLength && i < m_Name.size(); ++i) {
        le::Store16(name + i * 2, m_Name[i]);
    }
    fields[kObjectFieldCount] = SBufferField{name, sizeof(name)};
    DWORD count = GetModuleCount();
    if (!WriteFieldsToBuffer(fields, kObjectFieldCount + 1, cursor, room, &crc) ||
        !WriteToBuffer(cursor, room, &count, sizeof(count), &crc) ||
        !WriteStoredCrc(cursor, room, &crc)) {
        LOG_ERROR();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CObject::ReadRecord(const BYTE** cursor, DWORD* remaining, DWORD* moduleCount) {
    // Length, CRC and tag are checked before anything is stored, so a damaged record changes
    // neither the object nor the cursor. The CRC includes its own stored bytes and must come to 0.
    if (cursor == nullptr || *cursor == nullptr || remaining == nullptr ||
        *remaining < kObjectRecordSize) {
        return LogPrintfHr(HR_OBJECT_RECORD_DAMAGED, SRCLOC, LogLevelError, u"error");
    }
    const BYTE* record = *cursor;
    if (CalcCrc16(record, kObjectRecordSize, nullptr) != 0 ||
        std::memcmp(record, kObjectTag, sizeof(kObjectTag)) != 0) {
        return LogPrintfHr(HR_OBJECT_RECORD_DAMAGED, SRCLOC, LogLevelError, u"error");
    }
    const BYTE* at = record + sizeof(kObjectTag);
    DWORD left = kObjectRecordSize - sizeof(kObjectTag);
    SBufferField fields[kObjectFieldCount];
    // The values go straight into m_State, past the checks of the setters, so code that uses them
    // must cope with values out of range.
    StateFields(&m_State, fields);
    ReadFieldsFromBuffer(fields, kObjectFieldCount, &at, &left, nullptr);
    m_Name.clear();
    for (DWORD i = 0; i < kSavedNameLength; ++i) {
        const WCHAR unit = static_cast<WCHAR>(le::Load16(at + i * 2));
        if (unit == 0) {
            break;
        }
        m_Name.push_back(unit);
    }
    at += kSavedNameLength * 2;
    // The list key has to follow the id just read, or lookups would use the old one.
    key = m_State.id;
    // The stored slot named a block of the buffer at saving time; freeing it here could free
    // another object's block. The stored location places the picture again.
    m_State.slot = kNoSlot;
    if (moduleCount != nullptr) {
        *moduleCount = le::Load32(at);
    }
    *cursor += kObjectRecordSize;
    *remaining -= kObjectRecordSize;
    return S_OK;
}

HRESULT CObject::WriteModules(BYTE** cursor, DWORD* room) {
    for (auto* n = m_ModulesByKey.First(); n != m_ModulesByKey.Head(); n = n->next) {
        CModule* module = n->value;
        // A module is written as two records with separate CRCs. The first holds the type in 7
        // bytes, so the reader can create the right module; the second holds 18 fixed bytes plus
        // whatever the module saves.
        WORD crc = GetCrc16Init();
        const BYTE type = module->GetType();
        if (!WriteToBuffer(cursor, room, kModuleHeaderTag, 4, &crc) ||
            !WriteToBuffer(cursor, room, &type, 1, &crc) || !WriteStoredCrc(cursor, room, &crc)) {
            LOG_ERROR();
            return E_FAIL;
        }
        crc = GetCrc16Init();
        if (!WriteToBuffer(cursor, room, kModuleRecordTag, 4, &crc) ||
            !WriteToBuffer(cursor, room, &module->m_Key, 4, &crc) ||
            !WriteToBuffer(cursor, room, &module->m_ApplyOrder, 4, &crc) ||
            !WriteToBuffer(cursor, room, &module->m_StepOrder, 4, &crc)) {
            LOG_ERROR();
            return E_FAIL;
        }
        // Save must pass all its bytes through this crc, since the stored CRC below covers them
        // too.
        const HRESULT hr = module->Save(cursor, room, &crc);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        if (!WriteStoredCrc(cursor, room, &crc)) {
            LOG_ERROR();
            return E_FAIL;
        }
    }
    return S_OK;
}

namespace {

// One module's "Modl" record into a new module: E_FAIL for a short read, HR_RECORD_CHECK for a
// wrong tag or CRC, or the module's own failure.
HRESULT ReadModuleRecord(CModule* module, const BYTE** cursor, DWORD* remaining) {
    WORD crc = GetCrc16Init();
    BYTE tag[4];
    if (!ReadFromBuffer(cursor, remaining, tag, 4, &crc)) {
        return E_FAIL;
    }
    if (std::memcmp(tag, kModuleRecordTag, 4) != 0) {
        return HR_RECORD_CHECK;
    }
    // The orders must be read in the sequence WriteModules uses, and before AddModule, which sorts
    // the module by them.
    if (!ReadFromBuffer(cursor, remaining, &module->m_Key, 4, &crc) ||
        !ReadFromBuffer(cursor, remaining, &module->m_ApplyOrder, 4, &crc) ||
        !ReadFromBuffer(cursor, remaining, &module->m_StepOrder, 4, &crc)) {
        return E_FAIL;
    }
    // Load has to consume exactly the bytes that Save wrote and carry them into crc; otherwise the
    // final check fails.
    const HRESULT hr = module->Load(cursor, remaining, &crc);
    if (FAILED(hr)) {
        return hr;
    }
    BYTE stored[2];
    if (!ReadFromBuffer(cursor, remaining, stored, 2, &crc)) {
        return E_FAIL;
    }
    return crc == 0 ? S_OK : HR_RECORD_CHECK;
}

} // namespace

HRESULT CObject::ReadModules(const BYTE** cursor, DWORD* remaining, DWORD count) {
    if (m_Manager == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    // The saved modules replace those already present. If a later record fails, the modules read
    // up to then stay attached.
    DeleteAllModules();
    for (DWORD i = 0; i < count; ++i) {
        WORD crc = GetCrc16Init();
        BYTE tag[4];
        BYTE type = 0;
        BYTE stored[2];
        if (!ReadFromBuffer(cursor, remaining, tag, 4, &crc)) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
        if (std::memcmp(tag, kModuleHeaderTag, 4) != 0) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        if (!ReadFromBuffer(cursor, remaining, &type, 1, &crc)) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
        // The type is checked against its limit before it gets as far as CreateModule.
        if (type >= kModuleTypeLimit) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        if (!ReadFromBuffer(cursor, remaining, stored, 2, &crc)) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
        if (crc != 0) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        CModule* module = m_Manager->CreateModule(type);
        if (module == nullptr) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
        const HRESULT hr = ReadModuleRecord(module, cursor, remaining);
        // Until AddModule accepts it, the module belongs to this function and must be destroyed on
        // failure. A key that occurs twice in the save is refused by AddModule and ends here as
        // E_FAIL.
        if (FAILED(hr)) {
            DestroyModule(module);
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        if (AddModule(module->m_Key, module) == nullptr) {
            DestroyModule(module);
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// ---- preset module set

bool CPresetModuleSet::ApplyFirstModule(CVTexture* page, void* reserved, const RECT* slot,
                                        const SDirtyRectList* dirty) {
    // Applies the first module by apply order and leaves the others out; with no module it still
    // clears the changed bit and returns true.
    if (CModule* first = FirstModuleByApplyOrder(); first != nullptr) {
        first->Apply(page, reserved, slot, dirty);
    }
    ClearStateBits(OBJSTATE_PICTURE_CHANGED);
    return true;
}

bool Intersect(RECT* out, const RECT& a, const RECT& b) {
    out->left = std::max(a.left, b.left);
    out->top = std::max(a.top, b.top);
    out->right = std::min(a.right, b.right);
    out->bottom = std::min(a.bottom, b.bottom);
    // *out is written in either case but is usable only on true. Rectangles that merely touch do
    // not count: columns 0 to 10 and 10 to 20 give left 10 and right 10.
    return out->left < out->right && out->top < out->bottom;
}

} // namespace AdvObject
