/*
 * Packs glyph coverage into paired system and video textures, then turns characters into coloured
 * quads that sample them. A rebuild runs from CTextFieldCharTextureBuffer::Update through the
 * bound fields' RefreshAll; Allocate picks a texture, Pack writes the layers into system memory,
 * and the upload follows once the fields are done. Drawing is a separate pass: Begin empties the
 * arrays, DrawChar appends vertices and opens or extends a batch, and Flush submits them. Batches
 * hold plain texture pointers, so the cache's textures must stay alive from DrawChar until Flush.
 */
#include "common/textcontrol/TextFieldCharRender.h"

#include <algorithm>
#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Functor.h"
#include "common/directgraphics/GsCopy.h"
#include "lib/app/Logger.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// ---------------------------------------------------------------------------------------------
// Texels.

void WriteCoverageAsPixels(BYTE* dst, INT32 dstPitch, const SPixelFormatInfo& format,
                           const CAlphaSurface& layer) {
    // There is no clipping here: dst must have room for layer.height rows of layer.width texels,
    // which WriteLayer ensures by locking a rectangle of that size. A texel is assembled in one
    // DWORD, hence the limit of 4 bytes.
    const DWORD bpp = format.bytesPerPixel;
    if (bpp == 0 || bpp > 4) {
        return;
    }
    // Colour channels are at most 8 bits wide: 255 fills each mask.
    const DWORD white = format.redMask | format.greenMask | format.blueMask;
    BYTE shift = 0;
    BYTE lowBit = 0;
    BYTE bits = 0;
    // The coverage byte loses its low bits and moves up to the mask. With a mask of 0xF000, a
    // shift of 4 and a low bit of 12, coverage 0xAB becomes 0xA and then 0xA000; with white 0x0FFF
    // the texel is 0xAFFF.
    MaskToShift(format.alphaMask, bpp, &shift, &lowBit, &bits);
    for (DWORD y = 0; y < layer.height; ++y) {
        const BYTE* in = layer.GetBits() + static_cast<ptrdiff_t>(y) * layer.pitch;
        BYTE* out = dst + static_cast<ptrdiff_t>(y) * dstPitch;
        for (DWORD x = 0; x < layer.width; ++x, out += bpp) {
            // A format without alpha bits gets plain white texels, and the coverage is lost.
            const DWORD alpha = bits != 0 ? (static_cast<DWORD>(in[x] >> shift) << lowBit) : 0;
            const DWORD pixel = white | alpha;
            // Storing the low byte first gives the little-endian layout for each texel size,
            // including 3 bytes, where a DWORD store would run into the next texel.
            for (DWORD b = 0; b < bpp; ++b) {
                out[b] = static_cast<BYTE>(pixel >> (8 * b));
            }
        }
    }
}

CTextFieldCharTexture::~CTextFieldCharTexture() {
    Release();
}

// May be called again on a live object, since it releases the old pair first. After a failure the
// parts already made stay until the next Release, Create or destruction.
HRESULT CTextFieldCharTexture::Create(CGraphics* graphics, UINT size) {
    if (graphics == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    Release();
    // Set before anything is created, because Release needs it to delete the video texture.
    m_graphics = graphics;
    HRESULT hr = m_system.Create(graphics, size, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = graphics->CreateVTextureFromSource(&m_video, &m_system, 1, false, u"", false);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    ResetCursor();
    return S_OK;
}

// The video texture goes before the system texture it was created from, and m_graphics is cleared
// last because the deletion goes through it. Repeated calls do no harm.
void CTextFieldCharTexture::Release() {
    if (m_video != nullptr && m_graphics != nullptr) {
        m_graphics->DeleteVTexture(m_video);
    }
    m_video = nullptr;
    m_system.Release();
    m_graphics = nullptr;
    ResetCursor();
}

void CTextFieldCharTexture::ResetCursor() {
    m_x = 0;
    m_y = 0;
    m_nextY = 0;
}

// Tests the current shelf first, then a new one starting at m_nextY. The subtractions are unsigned
// and rely on the cursor staying within the side. With side 256, m_x 240, m_y 0 and m_nextY 32, a
// 20 x 32 block does not fit the row but fits at (0, 32).
bool CTextFieldCharTexture::CanTake(DWORD width, DWORD height) const {
    const DWORD size = GetSize();
    if (width <= size - m_x && height <= size - m_y) {
        return true;
    }
    // A block that is narrow enough for the row but too tall is refused outright: m_nextY is never
    // above m_y, so a new shelf would have even less height.
    return width > size - m_x && width <= size && height <= size - m_nextY;
}

// Checks the width only, to choose between the row and a new shelf; the caller must have asked
// CanTake for the same block size first, as Allocate does through FindTextureFor.
HRESULT CTextFieldCharTexture::Pack(const SGlyphDrawRecord* record, POINT* position) {
    if (record == nullptr || position == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (record->blockWidth > GetSize() - m_x) {
        m_x = 0;
        m_y = m_nextY;
    }
    // Taken before the cursor moves, so it is the corner of the whole block. AddLayer later adds
    // each layer's sourceX and sourceY to it.
    position->x = static_cast<LONG>(m_x);
    position->y = static_cast<LONG>(m_y);
    // The layers stand side by side on the shelf; a null layer takes no width.
    for (DWORD i = 0; i < record->surfaceCount && i < 3; ++i) {
        const CAlphaSurface* layer = record->surfaces[i];
        if (layer == nullptr) {
            continue;
        }
        const HRESULT hr = WriteLayer(*layer, m_x, m_y);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        m_x += layer->width;
    }
    // The tallest block so far sets where the next shelf starts. Blocks 20 and 28 high on a shelf
    // at 0 put the next one at 28.
    m_nextY = std::max(m_nextY, m_y + record->blockHeight);
    return S_OK;
}

// The lock covers just the layer's rectangle, so bits already points at the layer's first texel
// and the writer needs no offset.
HRESULT CTextFieldCharTexture::WriteLayer(const CAlphaSurface& layer, DWORD x, DWORD y) {
    const RECT rect = {static_cast<LONG>(x), static_cast<LONG>(y),
                       static_cast<LONG>(x + layer.width), static_cast<LONG>(y + layer.height)};
    void* bits = nullptr;
    INT32 pitch = 0;
    HRESULT hr = m_system.LockRect(0, &rect, 0, &bits, &pitch);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    SPixelFormatInfo format;
    if (GetPixelFormatInfo(m_system.GetFormat(), &format)) {
        WriteCoverageAsPixels(static_cast<BYTE*>(bits), pitch, format, layer);
    } else {
        LOG_ERROR();
        hr = E_FAIL;
    }
    // Unlocks even when the format is unknown, since a texture left locked could not be uploaded.
    // The earlier error takes precedence over one from unlocking.
    const HRESULT unlocked = m_system.UnlockRect(0);
    if (FAILED(unlocked)) {
        LogHResultError(SRCLOC, unlocked);
        return FAILED(hr) ? hr : unlocked;
    }
    return hr;
}

// ---------------------------------------------------------------------------------------------
// The cache.

CTextFieldCharTextureBuffer::~CTextFieldCharTextureBuffer() {
    Release();
}

void CTextFieldCharTextureBuffer::DeleteTextures() {
    delete[] m_textures;
    m_textures = nullptr;
    m_count = 0;
    m_fill = 0;
}

// Releases the old state first, which also unbinds the fields, so fields have to be attached after
// Create. If a texture fails, m_created stays false and the array is kept until Release.
HRESULT CTextFieldCharTextureBuffer::Create(CGraphics* graphics, DWORD count, const UINT* sizes) {
    if (graphics == nullptr || count == 0 || sizes == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    Release();
    m_textures = new (std::nothrow) CTextFieldCharTexture[count];
    if (m_textures == nullptr) {
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    m_count = count;
    for (DWORD i = 0; i < count; ++i) {
        const HRESULT hr = m_textures[i].Create(graphics, sizes[i]);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    // Starts invalid so that the first Update builds the contents.
    m_invalid = true;
    m_updating = false;
    m_created = true;
    return S_OK;
}

// The fields are borrowed pointers and are called here, so a field must detach before it is
// destroyed. SetCharTextureBuffer must not change m_fields, because the list is being walked.
void CTextFieldCharTextureBuffer::Release() {
    m_invalid = true;
    for (ICharTextureClient* field : m_fields) {
        field->SetCharTextureBuffer(nullptr);
    }
    m_fields.clear();
    DeleteTextures();
    m_created = false;
}

// A field belongs to one cache at a time: binding it again to the same cache returns S_FALSE, and
// a field bound elsewhere must be detached there first.
HRESULT CTextFieldCharTextureBuffer::Attach(ICharTextureClient* field) {
    if (field == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    CTextFieldCharTextureBuffer* bound = field->GetCharTextureBuffer();
    if (bound == this) {
        return S_FALSE;
    }
    if (bound != nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    m_fields.push_back(field);
    field->SetCharTextureBuffer(this);
    Invalidate();
    return S_OK;
}

// Null and unbound fields count as success, so a field can detach without checking. The space its
// characters held is reclaimed by the next rebuild, which packs from empty textures.
HRESULT CTextFieldCharTextureBuffer::Detach(ICharTextureClient* field) {
    if (field == nullptr || field->GetCharTextureBuffer() == nullptr) {
        return S_OK;
    }
    if (field->GetCharTextureBuffer() != this) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_fields.erase(std::remove(m_fields.begin(), m_fields.end(), field), m_fields.end());
    field->SetCharTextureBuffer(nullptr);
    Invalidate();
    return S_OK;
}

// On failure m_invalid stays true, so the next call starts the whole rebuild again. Each way out
// after the flag is raised must clear m_updating; otherwise later calls would return S_OK without
// doing anything.
HRESULT CTextFieldCharTextureBuffer::Update() {
    if (m_updating) {
        return S_OK;
    }
    if (!m_invalid) {
        return S_FALSE;
    }
    // All cursors and the fill index go back to the start before the first field packs, because
    // the old block positions are given up as a whole.
    for (DWORD i = 0; i < m_count; ++i) {
        m_textures[i].ResetCursor();
    }
    m_fill = 0;
    m_updating = true;
    // By index: a field may bind or unbind fields while it refreshes.
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const HRESULT hr = m_fields[i]->RefreshAll(true);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            m_updating = false;
            return hr;
        }
    }
    // Uploading waits until the last field has packed, as fields share textures and one texture
    // may receive characters from several of them.
    for (DWORD i = 0; i < m_count; ++i) {
        CVTexture* video = m_textures[i].GetVTexture();
        const HRESULT hr = video != nullptr ? video->Upload(true) : HR_MISSING_OBJECT;
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            m_updating = false;
            return hr;
        }
    }
    // This also absorbs Invalidate calls made during the rebuild, such as the one in Attach; a
    // field attached then joins the end of the list and is still reached by the loop above.
    m_invalid = false;
    m_updating = false;
    return S_OK;
}

// The search never goes back before m_fill, so texture indices do not decrease within a rebuild.
// With m_fill at 1, a small glyph goes to texture 1 or later even if texture 0 has a gap;
// neighbouring characters thus tend to share a texture and a batch.
DWORD CTextFieldCharTextureBuffer::FindTextureFor(DWORD width, DWORD height) const {
    for (DWORD i = m_fill; i < m_count; ++i) {
        if (m_textures[i].CanTake(width, height)) {
            return i;
        }
    }
    return m_count;
}

HRESULT CTextFieldCharTextureBuffer::Allocate(const SGlyphDrawRecord* record, DWORD* textureIndex,
                                              POINT* position) {
    if (record == nullptr || textureIndex == nullptr || position == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const DWORD index = FindTextureFor(record->blockWidth, record->blockHeight);
    if (index >= m_count) {
        return LogPrintfHr(HR_NO_MORE_ITEMS, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = m_textures[index].Pack(record, position);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Moves on only after a successful Pack. The index is reported then too, whereas position may
    // already have been written when Pack fails.
    m_fill = index;
    *textureIndex = index;
    return S_OK;
}

CVTexture* CTextFieldCharTextureBuffer::GetTexture(DWORD index) const {
    if (index >= m_count) {
        LOG_ERROR();
        return nullptr;
    }
    return m_textures[index].GetVTexture();
}

// Carries on after a failure so that the remaining textures are still handled, and returns the
// first error. A missing video texture counts as a failure.
HRESULT CTextFieldCharTextureBuffer::ForEachVTexture(HRESULT (CVTexture::*operation)()) {
    if (m_count == 0) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    HRESULT result = S_OK;
    for (DWORD i = 0; i < m_count; ++i) {
        CVTexture* video = m_textures[i].GetVTexture();
        const HRESULT hr = video != nullptr ? (video->*operation)() : HR_MISSING_OBJECT;
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            if (SUCCEEDED(result)) {
                result = hr;
            }
        }
    }
    return result;
}

HRESULT CTextFieldCharTextureBuffer::TempRelease() {
    return ForEachVTexture(&CVTexture::TempRelease);
}

HRESULT CTextFieldCharTextureBuffer::RequestTempRelease() {
    return ForEachVTexture(&CVTexture::RequestTempRelease);
}

HRESULT CTextFieldCharTextureBuffer::TempRestore() {
    return ForEachVTexture(&CVTexture::TempRestore);
}

// ---------------------------------------------------------------------------------------------
// The renderer.

CTextFieldCharRender::~CTextFieldCharRender() {
    Reset();
}

// Vertex indices are stored as WORD, which is why the character count is capped: 2047 characters
// of 18 vertices make 36846, within 65535.
HRESULT CTextFieldCharRender::Initialize(DWORD charCapacity, DWORD batchCapacity) {
    if (charCapacity < 1 || charCapacity > kMaxChars || batchCapacity < 1) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    Reset();
    // A character opens at most one batch, so more batches than characters could not be used.
    batchCapacity = std::min(batchCapacity, charCapacity);
    const DWORD vertexCapacity = charCapacity * kVerticesPerChar;
    m_vertices = new (std::nothrow) SSpriteVertex[vertexCapacity];
    m_batches = new (std::nothrow) SCharBatch[batchCapacity];
    if (m_vertices == nullptr || m_batches == nullptr) {
        LOG_ERROR();
        Reset();
        return E_OUTOFMEMORY;
    }
    // Capacities are set only once both arrays exist; while they are 0, DrawChar refuses
    // characters before touching the arrays.
    m_charCapacity = charCapacity;
    m_vertexCapacity = vertexCapacity;
    m_batchCapacity = batchCapacity;
    Begin();
    return S_OK;
}

void CTextFieldCharRender::Reset() {
    delete[] m_vertices;
    m_vertices = nullptr;
    delete[] m_batches;
    m_batches = nullptr;
    m_charCapacity = 0;
    m_vertexCapacity = 0;
    m_batchCapacity = 0;
    Begin();
}

// Has to be called before each new set of characters, since Flush leaves the counts alone and a
// second Flush would draw the same batches again.
void CTextFieldCharRender::Begin() {
    m_charCount = 0;
    m_vertexCount = 0;
    m_batchCount = 0;
}

HRESULT CTextFieldCharRender::DrawChar(float x, float y, float pivotX, float pivotY, float scaleX,
                                       float scaleY, float rotation, const CTextCharaImage* image,
                                       const SGlyphDrawRecord* record, CVTexture* texture,
                                       INT32 textureX, INT32 textureY, DWORD opacity) {
    if (image == nullptr || record == nullptr || texture == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (m_charCount >= m_charCapacity) {
        LOG_ERROR();
        return E_FAIL;
    }
    // Counted even if no batch is left below. As a counted character adds at most 18 vertices,
    // this limit also keeps AddLayer inside the vertex array.
    ++m_charCount;
    SCharBatch* batch = nullptr;
    // Only the last batch can be extended, which keeps the drawing order. Textures A, A, B, A give
    // three batches, not two.
    if (m_batchCount > 0 && m_batches[m_batchCount - 1].texture == texture) {
        batch = &m_batches[m_batchCount - 1];
    } else {
        if (m_batchCount >= m_batchCapacity) {
            LOG_ERROR();
            return E_FAIL;
        }
        batch = &m_batches[m_batchCount++];
        batch->first = static_cast<WORD>(m_vertexCount);
        batch->end = static_cast<WORD>(m_vertexCount);
        batch->texture = texture;
    }
    const STextCharStyle& style = image->GetStyle();
    const float size = static_cast<float>(texture->GetSize());
    // Later quads cover earlier ones, as Flush turns depth testing off, so the shadow goes in
    // first and the face last.
    AddLayer(x, y, pivotX, pivotY, scaleX, scaleY, rotation, record->shadow, size, textureX,
             textureY, style.shadowColor, style.shadowAlpha, opacity, batch);
    AddLayer(x, y, pivotX, pivotY, scaleX, scaleY, rotation, record->edge, size, textureX, textureY,
             style.edgeColor, style.edgeAlpha, opacity, batch);
    AddLayer(x, y, pivotX, pivotY, scaleX, scaleY, rotation, record->face, size, textureX, textureY,
             style.faceColor, 255, opacity, batch);
    return S_OK;
}

void CTextFieldCharRender::AddLayer(float x, float y, float pivotX, float pivotY, float scaleX,
                                    float scaleY, float rotation,
                                    const SGlyphLayerPlacement& placement, float textureSize,
                                    INT32 textureX, INT32 textureY, DWORD color, DWORD alpha,
                                    DWORD opacity, SCharBatch* batch) {
    // A layer without width adds no vertices, so a character of blank layers can leave its batch
    // empty.
    if (placement.width < 1) {
        return;
    }
    // Direct3D 9 places pixel centres on whole coordinates; moving the quad back half a pixel
    // lines texels up with pixels.
    const float x0 = x + static_cast<float>(placement.dx) - 0.5f;
    const float y0 = y + static_cast<float>(placement.dy) - 0.5f;
    const float x1 = x0 + static_cast<float>(placement.width);
    const float y1 = y0 + static_cast<float>(placement.height);
    const float u0 = static_cast<float>(textureX + placement.sourceX) / textureSize;
    const float v0 = static_cast<float>(textureY + placement.sourceY) / textureSize;
    const float u1 =
        static_cast<float>(textureX + placement.sourceX + placement.width) / textureSize;
    const float v1 =
        static_cast<float>(textureY + placement.sourceY + placement.height) / textureSize;
    // Both factors are clamped first so that the product stays within 8 bits. Alpha 128 at opacity
    // 128 gives 16384 / 255 = 64.
    const DWORD a = std::min<DWORD>(alpha, 255) * std::min<DWORD>(opacity, 255) / 255;
    // The style colour has red in its low byte and D3DCOLOR has blue there, so the two are
    // swapped: 0x332211 becomes 0x112233 below the alpha.
    const D3DCOLOR diffuse =
        (a << 24) | ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
    SSpriteVertex* v = m_vertices + m_vertexCount;
    v[0] = {x0, y0, 0.0f, 1.0f, diffuse, u0, v0};
    v[1] = {x1, y0, 0.0f, 1.0f, diffuse, u1, v0};
    v[2] = {x0, y1, 0.0f, 1.0f, diffuse, u0, v1};
    v[3] = v[1];
    v[4] = {x1, y1, 0.0f, 1.0f, diffuse, u1, v1};
    v[5] = v[2];
    // Unscaled, unturned quads stay texel-exact.
    if (scaleX != 1.0f || scaleY != 1.0f || rotation != 0.0f) {
        // The pivot is measured from the character's origin; subtracting dx and dy measures it
        // from this quad's corner, so all layers turn about one point. A pivot of 12 with dx -2
        // becomes 14.
        TransformQuad(v, pivotX - static_cast<float>(placement.dx),
                      pivotY - static_cast<float>(placement.dy), scaleX, scaleY, rotation);
    }
    m_vertexCount += 6;
    batch->end = static_cast<WORD>(batch->end + 6);
}

// Must run inside a scene, as Direct3D 9 draw calls require. The states and viewport set here are
// not restored afterwards.
HRESULT CTextFieldCharRender::Flush(CGraphics* graphics, const RECT* viewport) {
    if (graphics == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    IDirect3DDevice9* device = graphics->GetDevice();
    if (device == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    // No vertex shader means the fixed-function path, which reads the vertices by the FVF code set
    // next.
    device->SetVertexShader(nullptr);
    device->SetFVF(FVF_SPRITE);
    GsBlendFunc::Normal::SetTextureRenderStates(device, 1);
    GsBlendFunc::Normal::SetTextureStageStates(device, 0);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
    if (viewport != nullptr) {
        D3DVIEWPORT9 vp;
        vp.X = static_cast<DWORD>(viewport->left);
        vp.Y = static_cast<DWORD>(viewport->top);
        vp.Width = static_cast<DWORD>(viewport->right - viewport->left);
        vp.Height = static_cast<DWORD>(viewport->bottom - viewport->top);
        vp.MinZ = 0.0f;
        vp.MaxZ = 1.0f;
        const HRESULT hr = device->SetViewport(&vp);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    HRESULT result = S_OK;
    for (DWORD i = 0; i < m_batchCount; ++i) {
        const SCharBatch& batch = m_batches[i];
        // Skips batches whose characters had no visible layer, avoiding a draw of zero triangles.
        if (batch.end <= batch.first) {
            continue;
        }
        device->SetTexture(0, batch.texture->GetTexture());
        // DrawPrimitiveUP is finished with the array when it returns, so the vertices can be
        // overwritten by the next pass.
        const HRESULT hr =
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (batch.end - batch.first) / 3u,
                                    m_vertices + batch.first, sizeof(SSpriteVertex));
        device->SetTexture(0, nullptr);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            // A failed batch does not stop the later ones; the last error is returned.
            result = hr;
        }
    }
    return result;
}
