// VGS scenes as the game's screens use them: the scene opened loose or from an archive, and the
// textures its materials name, decoded from the scene's Kav container (at once or as worker
// jobs) into system textures and realized as video textures.
#pragma once

#include "common/directgraphics/Texture.h"
#include "game/vgssceneutil/VGScene.h"
#include "game/vgssceneutil/VGSTexture.h"
#include "lib/app/ThreadWorker.h"

// One picture of the container as a scene texture: empty -> job pending -> loaded (system
// texture filled) -> realized (video texture) -> surrendered -> realized again.
class CVGSKVTexture : public CVGSTexture {
public:
    enum { kNameUnits = 128 };

    CVGSKVTexture() = default;
    virtual ~CVGSKVTexture();
    CVGSKVTexture(const CVGSKVTexture&) = delete;
    CVGSKVTexture& operator=(const CVGSKVTexture&) = delete;

    IDirect3DTexture9* GetTexture() override;

    HRESULT LoadFromSource(const WCHAR* archive, const WCHAR* container, const WCHAR* name);
    HRESULT LoadNow(HANDLE file, LONGLONG offset, const WCHAR* container, const WCHAR* name);
    // On success the texture keeps the handle until its job is done; otherwise it is closed.
    HRESULT StartLoadJob(HANDLE file, LONGLONG offset, const WCHAR* container, const WCHAR* name);
    // 1 when loaded; else 0 with the failure, or S_OK while still loading, in *result.
    int PollLoad(HRESULT* result);
    // S_FALSE while not loaded.
    HRESULT Realize();
    void Release();

    bool IsLoaded() const { return m_system.GetTexture() != nullptr; }
    const WCHAR* GetName() const { return m_name; }
    DWORD GetJobId() const { return m_jobId; }
    CSTexture* GetSystemTexture() { return &m_system; }
    CVTexture* GetVideoTexture() const { return m_video; }

private:
    // The checks both load forms share; the picture's index in the container.
    HRESULT FindPicture(HANDLE file, LONGLONG offset, const WCHAR* container, const WCHAR* name,
                        DWORD* index);
    void DeleteVideoTexture();
    void CloseFile();

    WCHAR m_name[kNameUnits] = {};
    DWORD m_jobId = THREADJOB_INVALID_ID;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    CSTexture m_system;
    CVTexture* m_video = nullptr;
    SIZE m_size = {};
};

// The textures of a scene (or a name array) by the file-name part of their names; an entry may
// hold no texture object.
class CVGSKVTextureList {
public:
    enum { kNameUnits = 260 };

    CVGSKVTextureList() = default;
    ~CVGSKVTextureList();
    CVGSKVTextureList(const CVGSKVTextureList&) = delete;
    CVGSKVTextureList& operator=(const CVGSKVTextureList&) = delete;

    HRESULT BuildFromScene(CVGScene* scene);
    // flags (may be null): a name whose flag is 0 is indexed without a texture object.
    HRESULT Create(DWORD count, const WCHAR* const* names, const BYTE* flags);
    CVGSKVTexture* Find(const WCHAR* name);
    HRESULT LoadAllAsJobs(const WCHAR* archive, const WCHAR* container);
    HRESULT LoadEachNow(const WCHAR* archive, const WCHAR* container);
    // 1 when every texture is loaded (and for an empty list).
    int PollAll(HRESULT* result);
    HRESULT RealizeAll();
    void SurrenderAll();
    void RequestRestoreAll();
    void Clear();
    static void MakeFileName(WCHAR* out, DWORD size, const WCHAR* path);

    CVGSNameIndex* GetIndex() { return &m_index; }
    const WCHAR* GetArchiveName() const { return m_archive; }
    const WCHAR* GetContainerName() const { return m_container; }
    void SetNames(const WCHAR* archive, const WCHAR* container);

private:
    // The texture of entry n (null for none or past the end), with its key.
    CVGSKVTexture* TextureAt(DWORD n, const WCHAR** key = nullptr);
    // Indexes the texture, or deletes it when its key is taken.
    HRESULT AddTexture(const WCHAR* name, CVGSKVTexture* texture);
    // Where the jobs read the container: a path and the container's offset in it.
    HRESULT LocateContainer(WCHAR* path, DWORD size, LONGLONG* offset);
    const WCHAR* ArchiveOrNull() const { return m_archive[0] != 0 ? m_archive : nullptr; }

    WCHAR m_archive[kNameUnits] = {};
    WCHAR m_container[kNameUnits] = {};
    CVGSNameIndex m_index;
};

// The textures the battle's scenes share.
extern CVGSKVTextureList g_VGSKVTextureList;

class CVGSKVScene : public CVGScene {
public:
    enum { kNameUnits = 260 };

    CVGSKVScene() = default;
    ~CVGSKVScene() override;

    HRESULT Load(const WCHAR* archive, const WCHAR* file, bool hardwareVertexProcessing,
                 bool loadNow);
    int PollTextures(HRESULT* result) { return m_textures.PollAll(result); }
    // Realizes the textures of `list` (its own when null) and binds the materials to them.
    HRESULT BindTextures(CVGSKVTextureList* list);
    void SurrenderTextures() { m_textures.SurrenderAll(); }
    void RequestTextureRestore() { m_textures.RequestRestoreAll(); }
    // The bloom pass works on the 800 x 600 frame through the two 256 x 256 work textures.
    HRESULT SetupBloom(CVGSTexture* textureA, CVGSTexture* textureB);
    void Release();

    CVGSKVTextureList* GetTextureList() { return &m_textures; }
    const WCHAR* GetArchiveName() const { return m_archive; }
    const WCHAR* GetFileName() const { return m_file; }

private:
    HRESULT Open(bool loadNow);
    HRESULT ReadFromHandle(HANDLE file, LONGLONG length, bool loadNow);

    WCHAR m_archive[kNameUnits] = {};
    WCHAR m_file[kNameUnits] = {};
    CVGSKVTextureList m_textures;
};
