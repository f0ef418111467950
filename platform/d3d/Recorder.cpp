/*
 * Turns what a recorder has kept, and what a surface holds, into plain arrays that tests and tools
 * can compare. The queries on SD3DCall and CD3DRecorder read the list of calls the device appends
 * to once AttachRecorder has bound the recorder. The two surface readers go to the pixel buffer
 * directly and pack its rows without gaps, answering false for null arguments or the wrong kind of
 * format.
 */
#include "platform/d3d/Objects.h"
#include "platform/d3d/SoftD3D.h"
#include "platform/d3d/SoftDevice.h"
#include "platform/d3d/VertexPipeline.h"

#include <cstring>

namespace mirabu {

// The result is empty for a call that is not a draw, or when the stride is shorter than the FVF's
// vertex. A partial vertex at the end of vertexData is dropped by the division. Attributes the FVF
// lacks keep SRecordedVertex's defaults, such as rhw 1 and white diffuse.
std::vector<SRecordedVertex> SD3DCall::Vertices() const {
    std::vector<SRecordedVertex> out;
    d3d::SFvfLayout l;
    if (call != ED3DCall::Draw || stride == 0 || !d3d::ParseFvf(value, &l) || stride < l.size) {
        return out;
    }
    const size_t n = vertexData.size() / stride;
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const BYTE* v = vertexData.data() + i * stride;
        SRecordedVertex& r = out[i];
        std::memcpy(&r.x, v, 4);
        std::memcpy(&r.y, v + 4, 4);
        std::memcpy(&r.z, v + 8, 4);
        if (l.rhw) {
            std::memcpy(&r.rhw, v + 12, 4);
        }
        if (l.normal >= 0) {
            std::memcpy(&r.nx, v + l.normal, 12);
        }
        if (l.diffuse >= 0) {
            std::memcpy(&r.diffuse, v + l.diffuse, 4);
        }
        if (l.specular >= 0) {
            std::memcpy(&r.specular, v + l.specular, 4);
        }
        for (UINT t = 0; t < l.texCount; ++t) {
            // A set with two coordinates copies 8 bytes, so the last two of its four floats stay
            // 0.
            std::memcpy(r.tex[t], v + l.tex[t], 4 * static_cast<size_t>(l.texDim[t]));
        }
    }
    return out;
}

// The pointers lead into `calls` and hold until that vector grows or is cleared.
std::vector<const SD3DCall*> CD3DRecorder::Find(ED3DCall call) const {
    std::vector<const SD3DCall*> out;
    for (const SD3DCall& c : calls) {
        if (c.call == call) {
            out.push_back(&c);
        }
    }
    return out;
}

// Searches from the newest call back and passes over refused ones, whose value the device did not
// take.
bool CD3DRecorder::LastRenderState(D3DRENDERSTATETYPE state, DWORD* value) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->call == ED3DCall::SetRenderState && it->type == state && SUCCEEDED(it->result)) {
            if (value != nullptr) {
                *value = it->value;
            }
            return true;
        }
    }
    return false;
}

void AttachRecorder(IDirect3DDevice9* device, CD3DRecorder* recorder, bool rasterise) {
    if (device != nullptr) {
        d3d::CSoftDevice::From(device)->SetRecorder(recorder, rasterise);
    }
}

bool ReadSurfaceArgb(IDirect3DSurface9* surface, std::vector<uint32_t>* argb, UINT* width, UINT* height) {
    if (surface == nullptr || argb == nullptr) {
        return false;
    }
    d3d::CSoftSurface* s = d3d::CSoftSurface::From(surface);
    const d3d::CPixelBuffer& p = s->Pixels();
    if (!d3d::IsColorFormat(p.Format())) {
        return false;
    }
    argb->resize(static_cast<size_t>(p.Width()) * p.Height());
    for (UINT y = 0; y < p.Height(); ++y) {
        d3d::UnpackRow(p.Format(), p.Row(y), argb->data() + static_cast<size_t>(y) * p.Width(), static_cast<int>(p.Width()));
    }
    if (width != nullptr) {
        *width = p.Width();
    }
    if (height != nullptr) {
        *height = p.Height();
    }
    return true;
}

bool ReadSurfaceDepth(IDirect3DSurface9* surface, std::vector<uint16_t>* depth) {
    if (surface == nullptr || depth == nullptr) {
        return false;
    }
    d3d::CSoftSurface* s = d3d::CSoftSurface::From(surface);
    const d3d::CPixelBuffer& p = s->Pixels();
    if (!d3d::IsDepthFormat(p.Format())) {
        return false;
    }
    depth->resize(static_cast<size_t>(p.Width()) * p.Height());
    for (UINT y = 0; y < p.Height(); ++y) {
        std::memcpy(depth->data() + static_cast<size_t>(y) * p.Width(), p.Row(y), p.Width() * 2u);
    }
    return true;
}

} // namespace mirabu
