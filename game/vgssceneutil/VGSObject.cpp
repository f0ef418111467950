/*
 * Places, draws and animates one scene object that refers to a mesh. Its pose is always the sum of
 * a base and an offset for position, rotation and scale; Read sets the base from the file values,
 * and the key commands mostly move the offsets. DrawMesh refreshes the mesh buffers, sets the
 * world matrix from that sum, then applies a material and issues one indexed draw for each usable
 * group. Animate runs the three key tracks, which find their commands in the table at the end and
 * reach the object through the track's context. All three tracks write to the same offsets, so
 * their effects combine.
 */
#include "game/vgssceneutil/VGSObject.h"

#include <algorithm>
#include <iterator>
#include <cstring>

#include "game/vgssceneutil/VGSMesh.h"

namespace {

constexpr float kDegreesToRadians = 0.01745329238474369f;

void Set3(float out[3], float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

} // namespace

// Translates object draw flags into material bits for Apply. Most flags select the material
// feature they work against, so wireframe yields the solid bit and flat yields the Gouraud bit.
DWORD VGSDrawMask(DWORD f) {
    DWORD mask = 0;
    if (f & VGSOBJ_NO_TEXTURES) {
        mask |= VGSMAT_TEXTURE1;
    }
    if (f & VGSOBJ_NO_TEXTURE2) {
        mask |= VGSMAT_TEXTURE2;
    }
    if (f & VGSOBJ_WIREFRAME) {
        mask |= VGSMAT_SOLID;
    }
    if (f & VGSOBJ_FLAT) {
        mask |= VGSMAT_GOURAUD;
    }
    // Both winding bits go in together, 0x20 and 0x40 giving 0x60, so the flag covers a material
    // with either cull direction.
    if (f & VGSOBJ_NO_CULL) {
        mask |= VGSMAT_CULL_CW | VGSMAT_CULL_CCW;
    }
    return mask | (f & (VGSMAT_LIGHTING | VGSMAT_FOG | VGSMAT_FILTER));
}

// The object owns the key arrays that Read fills. An unused slot is null, which delete[] accepts.
CVGSObject::~CVGSObject() {
    for (SVGSKey*& k : m_keys) {
        delete[] k;
    }
}

void CVGSObject::Reset() {
    ResetHeader(0);
    std::memset(m_meshName, 0, sizeof(m_meshName));
    m_mesh = nullptr;
    m_drawOrder = 0;
    for (float* v : {filePosition, fileRotation, fileScale, basePosition, positionOffset,
                     baseRotation, rotationOffset, scaleOffset}) {
        Set3(v, 0, 0, 0);
    }
    // Scale is summed as base plus offset like the other values, so its neutral state is a base of
    // one with an offset of zero.
    Set3(baseScale, 1, 1, 1);
    m_mag = m_min = D3DTEXF_POINT;
    for (DWORD i = 0; i < 3; ++i) {
        delete[] m_keys[i];
        m_keys[i] = nullptr;
        // Replacing the whole track drops its pointer to the keys just deleted. SetOwner has to
        // follow, since the assignment overwrites the track's earlier state.
        m_tracks[i] = CVGSKeyTrack();
        m_tracks[i].SetOwner(&m_tracks[i]);
    }
}

// Fields are read in file order, and the first failure returns at once. The base and offset values
// are written only after everything has been read, so a failed read leaves them as they were.
HRESULT CVGSObject::Read(HANDLE file, ByteReader readBytes, StringReader readString) {
    HRESULT hr;
    if (FAILED(hr = (this->*readString)(file, m_meshName, sizeof(m_meshName))) ||
        FAILED(hr = ReadU32(file, readBytes, &m_drawOrder)) ||
        FAILED(hr = ReadFloats(file, readBytes, filePosition, 3)) ||
        FAILED(hr = ReadFloats(file, readBytes, fileRotation, 3)) ||
        FAILED(hr = ReadFloats(file, readBytes, fileScale, 3))) {
        return hr;
    }
    for (DWORD i = 0; i < 3; ++i) {
        DWORD count = 0;
        if (FAILED(hr = ReadVGSKeyList(this, file, readBytes, &m_keys[i], &count))) {
            return hr;
        }
        m_tracks[i].SetKeys(m_keys[i], count);
    }
    // The file values stay untouched as the reference that the recover commands return to, while
    // the base is a working copy. Zero offsets make the starting pose equal the file pose.
    std::memcpy(basePosition, filePosition, sizeof(basePosition));
    std::memcpy(baseRotation, fileRotation, sizeof(baseRotation));
    std::memcpy(baseScale, fileScale, sizeof(baseScale));
    Set3(positionOffset, 0, 0, 0);
    Set3(rotationOffset, 0, 0, 0);
    Set3(scaleOffset, 0, 0, 0);
    return S_OK;
}

// Must agree with what Read consumes: a fixed part, the two strings and three key lists, with the
// key counts taken from the tracks.
DWORD CVGSObject::GetRecordSize() {
    DWORD size = vgs::kFixedObject + vgs::StringSize(VGSStringUnits(m_name)) +
                 vgs::StringSize(VGSStringUnits(m_meshName));
    for (const CVGSKeyTrack& t : m_tracks) {
        size += vgs::KeyListSize(t.GetCount());
    }
    return size;
}

void CVGSObject::GetMatrix(D3DXMATRIX* out) const {
    float r[3];
    for (int i = 0; i < 3; ++i) {
        r[i] = (baseRotation[i] + rotationOffset[i]) * kDegreesToRadians;
    }
    D3DXMATRIX t, s, rot;
    D3DXMatrixTranslation(&t, basePosition[0] + positionOffset[0],
                          basePosition[1] + positionOffset[1], basePosition[2] + positionOffset[2]);
    D3DXMatrixScaling(&s, baseScale[0] + scaleOffset[0], baseScale[1] + scaleOffset[1],
                      baseScale[2] + scaleOffset[2]);
    // D3DX matrices act on row vectors, so the leftmost factor applies first. This branch turns
    // about Y, then X, then Z; the yaw-pitch-roll call turns about Z, then X, then Y, so the same
    // angles give different poses.
    if (m_flags & VGSOBJ_ROTATE_YXZ) {
        D3DXMATRIX x, y, z;
        D3DXMatrixRotationY(&y, r[1]);
        D3DXMatrixRotationX(&x, r[0]);
        D3DXMatrixRotationZ(&z, r[2]);
        rot = y * x * z;
    } else {
        D3DXMatrixRotationYawPitchRoll(&rot, r[1], r[0], r[2]);
    }
    *out = s * rot * t;
}

HRESULT CVGSObject::SetWorld(IDirect3DDevice9* device, const D3DXMATRIX* pass) {
    D3DXMATRIX m;
    GetMatrix(&m);
    if (pass != nullptr) {
        // Multiplying on the right applies the pass matrix after the object's own scale, rotation
        // and translation.
        m = m * *pass;
    }
    return device->SetTransform(D3DTS_WORLD, &m);
}

void CVGSObject::StartTracks() {
    for (CVGSKeyTrack& t : m_tracks) {
        // The object passed here is the context that ObjectOf casts back, so Animate must pass the
        // same object and table.
        t.Start(this, &GetVGSObjectCommands());
    }
}

HRESULT CVGSObject::Animate(DWORD ms) {
    for (CVGSKeyTrack& t : m_tracks) {
        t.RunFrame(ms, this, &GetVGSObjectCommands());
    }
    return S_OK;
}

// Returns a negative value on failure, 1 when the material is not enabled and the group should be
// skipped, and S_OK when the device is ready. FAILED does not catch the 1, so callers must test
// for it.
HRESULT CVGSObject::ApplyMaterial(IDirect3DDevice9* device, CVGSMaterial* material,
                                  DWORD drawFlags) {
    if (material == nullptr) {
        return -1;
    }
    if (!(material->GetFlags() & VGSMAT_ENABLED)) {
        return 1;
    }
    HRESULT hr;
    if (FAILED(hr = material->Apply(device, VGSDrawMask(drawFlags), m_mag, m_min)) ||
        FAILED(hr = material->SetStage(device, 0)) || FAILED(hr = material->SetStage(device, 1))) {
        return hr;
    }
    return S_OK;
}

// A missing mesh is an error even for a hidden object, because it is checked before visibility.
// The streams and world matrix are set once and serve every group.
HRESULT CVGSObject::DrawMesh(IDirect3DDevice9* device, const D3DXMATRIX* pass, DWORD drawFlags) {
    if (m_mesh == nullptr) {
        return E_FAIL;
    }
    if (!(m_flags & VGSOBJ_VISIBLE)) {
        return S_OK;
    }
    HRESULT hr;
    if (FAILED(hr = m_mesh->UpdateBuffers(false)) || FAILED(hr = m_mesh->SetStreams(device)) ||
        FAILED(hr = SetWorld(device, pass))) {
        return hr;
    }
    for (DWORD i = 0; i < m_mesh->GetGroupCount() && (m_mesh->GetFlags() & VGSMESH_VISIBLE); ++i) {
        SVGSFaceGroup* group = m_mesh->GetGroup(i);
        hr = ApplyMaterial(device, group->material, m_flags | drawFlags);
        if (hr < 0) {
            return hr;
        }
        if (hr == 1) {
            continue;
        }
        const DWORD triangles = m_mesh->SetGroupIndices(device, i);
        // Zero also covers a failed index buffer call, so such a group is skipped and the
        // remaining ones still draw.
        if (triangles == 0) {
            continue;
        }
        // Group indices refer to the mesh's shared vertices, so the range passed is the whole
        // vertex count and not the group's own.
        if (FAILED(hr = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0,
                                                     m_mesh->GetVertexCount(), 0, triangles))) {
            return hr;
        }
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Object commands: a time tween from 0 to 1 over the key's duration ends the key and leaves
// the time beyond its end to the next key.
namespace {

CVGSObject* ObjectOf(CVGSKeyTrack* t) {
    return static_cast<CVGSObject*>(t->GetContext());
}

INT32 Clamped(DWORD ms) {
    // A frame time above INT32_MAX would turn negative in the cast; 3000000000 becomes 2147483647
    // instead.
    return INT32(std::min<DWORD>(ms, INT32_MAX));
}

int TimeRun(CVGSKeyTrack* t, DWORD ms) {
    CVGSTween& time = t->Work().time;
    if (time.Advance(Clamped(ms)) != 0) {
        return CVGSKeyTrack::RunBusy;
    }
    // With a duration of 500 and 520 elapsed, 20 ms carry over. The subtraction is done in 64 bits
    // and floored at zero, so a negative result cannot wrap into a huge DWORD.
    t->SetCarried(DWORD(std::max<LONGLONG>(LONGLONG(time.elapsed) - time.duration, 0)));
    return CVGSKeyTrack::RunEnded;
}

// Starts the key's clock, installs Run for later frames and runs it at once with the same ms, so
// the starting frame's time counts. Other tweens that Run uses must be initialised before this
// call.
template <int (*Run)(CVGSKeyTrack*, DWORD)> int StartTimed(CVGSKeyTrack* t, DWORD ms) {
    t->Work().time.Init(INT32(t->CurrentKey().DurationMs()), 0, 1, CVGSTween::ModeLinear);
    t->SetHandler(Run);
    return Run(t, ms);
}

// The value each command moves: 0 position, 1 rotation, 2 scale.
float* OffsetOf(CVGSObject* o, int which) {
    // Any value other than 0 or 1 selects scale.
    return which == 0 ? o->positionOffset : which == 1 ? o->rotationOffset : o->scaleOffset;
}

template <int Which> int AddRun(CVGSKeyTrack* t, DWORD ms) {
    float* offset = OffsetOf(ObjectOf(t), Which);
    for (int i = 0; i < 3; ++i) {
        CVGSTween& v = t->Work().value[i];
        v.Advance(Clamped(ms));
        // Adding only this frame's change lets several tracks move the same offset. If the tween
        // goes from 0 to 3 and then to 5, the offset gains 3 and then 2.
        offset[i] += v.current - v.previous;
    }
    return TimeRun(t, ms);
}

// The first parameter selects the easing and parameters 2 to 4 hold the x, y and z change. The
// tweens start at zero because AddRun applies differences.
template <int Which> int AddStart(CVGSKeyTrack* t, DWORD ms) {
    const SVGSKey& k = t->CurrentKey();
    const int mode = CVGSTween::ModeFromEasing(k.params[0]);
    for (int i = 0; i < 3; ++i) {
        t->Work().value[i].Init(INT32(k.DurationMs()), 0, k.ParamFloat(2 + i), mode);
    }
    return StartTimed<AddRun<Which>>(t, ms);
}

int RotateRun(CVGSKeyTrack* t, DWORD ms) {
    float* offset = ObjectOf(t)->rotationOffset;
    for (int i = 0; i < 3; ++i) {
        CVGSTween& v = t->Work().value[i];
        v.Advance(Clamped(ms));
        // Writes the absolute tween value, unlike AddRun, so a change another track makes to this
        // rotation offset is overwritten on the next run.
        offset[i] = v.current;
    }
    return TimeRun(t, ms);
}

// The offset at the start of the key becomes the tween's origin, so the turn is relative: an
// offset of 30 with a parameter of 90 ends at 120.
int RotateStart(CVGSKeyTrack* t, DWORD ms) {
    const SVGSKey& k = t->CurrentKey();
    const int mode = CVGSTween::ModeFromEasing(k.params[0]);
    const float* offset = ObjectOf(t)->rotationOffset;
    for (int i = 0; i < 3; ++i) {
        t->Work().value[i].Init(INT32(k.DurationMs()), offset[i], offset[i] + k.ParamFloat(2 + i),
                                mode);
    }
    return StartTimed<RotateRun>(t, ms);
}

// Adds the full parameter values each time the step tween ends, at most once a frame. With a step
// of 100 and frames of 40, the third frame reaches 120, adds one step and starts the next with 20
// already elapsed. The key's own clock runs last, so a step that falls due on the final frame is
// still applied.
template <int Which> int StepRun(CVGSKeyTrack* t, DWORD ms) {
    CVGSTween& step = t->Work().step;
    if (step.Advance(Clamped(ms)) == 0) {
        const SVGSKey& k = t->CurrentKey();
        float* offset = OffsetOf(ObjectOf(t), Which);
        for (int i = 0; i < 3; ++i) {
            offset[i] += k.ParamFloat(2 + i);
        }
        // What the frame ran past the step, saturated as Advance keeps the time: frames longer
        // than the step (or a negative step of a damaged scene) carry more over every frame.
        const auto over = INT32(std::clamp<LONGLONG>(LONGLONG(step.elapsed) - step.duration,
                                                     INT32_MIN, INT32_MAX));
        step.Init(step.duration, 0, 1, CVGSTween::ModeLinear);
        step.Advance(over);
    }
    return TimeRun(t, ms);
}

template <int Which> int StepStart(CVGSKeyTrack* t, DWORD ms) {
    // Here the first parameter is the step length in milliseconds, where the smooth commands read
    // their easing from it.
    t->Work().step.Init(INT32(t->CurrentKey().params[0]), 0, 1, CVGSTween::ModeLinear);
    return StartTimed<StepRun<Which>>(t, ms);
}

// Restores the file value in one go and clears the offset, including whatever other tracks have
// added to it. It takes no time, so the whole frame's ms pass on to the next key.
template <int Which> int Recover(CVGSKeyTrack* t, DWORD ms) {
    CVGSObject* o = ObjectOf(t);
    const float* file = Which == 0 ? o->filePosition : Which == 1 ? o->fileRotation : o->fileScale;
    float* base = Which == 0 ? o->basePosition : Which == 1 ? o->baseRotation : o->baseScale;
    float* offset = OffsetOf(o, Which);
    for (int i = 0; i < 3; ++i) {
        base[i] = file[i];
        offset[i] = 0;
    }
    t->SetCarried(ms);
    return CVGSKeyTrack::RunEnded;
}

// Each name maps to the function that starts its key. Waiting is just the clock with no value to
// move, and rotate has its own start function because it writes absolute offsets.
constexpr SVGSCommand kObjectCommands[] = {
    {u"wait", &StartTimed<TimeRun>}, {u"move", &AddStart<0>},        {u"moveStep", &StepStart<0>},
    {u"rotate", &RotateStart},       {u"rotateStep", &StepStart<1>}, {u"scale", &AddStart<2>},
    {u"scaleStep", &StepStart<2>},   {u"recoverPos", &Recover<0>},   {u"recoverRot", &Recover<1>},
    {u"recoverScale", &Recover<2>},
};

} // namespace

const SVGSCommandTable& GetVGSObjectCommands() {
    // The count follows the array, so a new command needs only a new entry. The table is static,
    // so the returned reference stays valid for tracks that keep it.
    static const SVGSCommandTable table = {kObjectCommands, DWORD(std::size(kObjectCommands))};
    return table;
}
