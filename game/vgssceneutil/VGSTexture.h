// The texture-source interface of the scene library: scene textures and the bloom work
// textures give the scene the Direct3D texture to set.
#pragma once

struct IDirect3DTexture9;

// A source of a texture the scene samples; the base has none.
class CVGSTexture {
public:
    virtual IDirect3DTexture9* GetTexture() { return nullptr; }

protected:
    ~CVGSTexture() = default;
};
