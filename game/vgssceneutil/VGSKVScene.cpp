/*
 * Loads a scene and the textures its materials name, taking the pictures from a container named
 * after the scene. Load leads through Open to ReadFromHandle, which reads the scene, builds the
 * texture list from the material names and then loads each picture at once or queues it as a
 * worker job. A queued texture holds its job id and file handle until PollLoad sees the job done
 * or Release cancels it. BindTextures is the later step: it turns finished system textures into
 * video textures and binds them to the materials. The list owns its textures and deletes them in
 * Clear.
 */
#include "game/vgssceneutil/VGSKVScene.h"

#include <new>

#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/savecontrol/SystemInf.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "common/utilitys/ThreadJob.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/DebugOutput.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/LastError.h"
#include "platform/base/Text.h"

CVGSKVTextureList g_VGSKVTextureList;

namespace {

// Error 0 would convert to S_OK, so a failure that left no code is reported as E_FAIL.
HRESULT LastErrorHr() {
    const DWORD error = GetLastError();
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// A container under the data folder; names never leave it.
HANDLE OpenInDataFolder(const WCHAR* name, WCHAR* path, DWORD size) {
    if (CombinePath(path, size, g_DataFolder, name) != CombinePathOk) {
        // The caller builds its result from GetLastError, so a rejected name has to set a code
        // just as a failed CreateFileW does.
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SeekTo(HANDLE file, LONGLONG offset) {
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    return SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) != FALSE;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Texture

CVGSKVTexture::~CVGSKVTexture() {
    Release();
}

// Null until Realize has created the video texture, even when the picture itself is already
// loaded.
IDirect3DTexture9* CVGSKVTexture::GetTexture() {
    return m_video != nullptr ? m_video->GetTexture() : nullptr;
}

HRESULT CVGSKVTexture::FindPicture(HANDLE file, LONGLONG offset, const WCHAR* container,
                                   const WCHAR* name, DWORD* index) {
    HRESULT hr = FindKavPictureIndex(index, file, container, name, false, nullptr, 0);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s - FAILED. Index Search Errpr. %s - %s",
                           u"", container, name);
    }
    // Wherever the index search left the file, the handle stands at the start of the container
    // again when this succeeds.
    if (!SeekTo(file, offset)) {
        hr = LastErrorHr();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s - SetFilePointer is Failed. (%s)", u"",
                           container);
    }
    return S_OK;
}

// The handle stays the caller's, unlike in StartLoadJob: nothing here closes it, on success or on
// failure.
HRESULT CVGSKVTexture::LoadNow(HANDLE file, LONGLONG offset, const WCHAR* container,
                               const WCHAR* name) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"%s - FAILED hFile = 0x00000000",
                           u"");
    }
    if (IsLoaded()) {
        return S_OK;
    }
    DWORD index = 0;
    HRESULT hr = FindPicture(file, offset, container, name, &index);
    if (FAILED(hr)) {
        return hr;
    }
    hr = LoadKavPictureForSTexture(&m_system, &m_size, file, index, true, 0, 0, 0, container,
                                   nullptr, 0);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s - FAILED. Load Error. %s - %s", u"",
                           container, name);
    }
    mirabu::WStrCopy(m_name, kNameUnits, name);
    return S_OK;
}

// Takes over a valid handle whatever the outcome. A queued job keeps it in m_file; when the
// texture is already loaded or anything fails, it is closed at the end. The caller must not close
// it in either case.
HRESULT CVGSKVTexture::StartLoadJob(HANDLE file, LONGLONG offset, const WCHAR* container,
                                    const WCHAR* name) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"%s - FAILED. hFile = 0x00000000",
                           u"");
    }
    HRESULT hr = S_OK;
    // An already loaded texture skips the queueing and falls through to the CloseHandle below with
    // S_OK.
    if (!IsLoaded()) {
        DWORD index = 0;
        hr = FindPicture(file, offset, container, name, &index);
        if (SUCCEEDED(hr)) {
            hr = PostLoad4agForSTextureJob(&m_system, &m_size, file, index, true, 0, 0, 0,
                                           container, nullptr, 0, &m_jobId, kThreadJobPriority);
            if (FAILED(hr)) {
                // Without this reset PollLoad would ask the worker about a job that was never
                // accepted.
                m_jobId = THREADJOB_INVALID_ID;
                LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s - FAILED. %s - %d", u"", name,
                            static_cast<int>(index));
                SetExitErrorHr(SRCLOC, hr);
            }
        }
        if (SUCCEEDED(hr)) {
            CloseFile();
            // The job reads from this handle later, so it has to stay open after the call;
            // PollLoad closes it once the job is done.
            m_file = file;
            mirabu::WStrCopy(m_name, kNameUnits, name);
            return S_OK;
        }
    }
    CloseHandle(file);
    return hr;
}

// The result only tells whether the source could be opened. With S_OK the caller still has to ask
// PollLoad whether the picture is there.
HRESULT CVGSKVTexture::LoadFromSource(const WCHAR* archive, const WCHAR* container,
                                      const WCHAR* name) {
    if (container == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError,
                           u"%s - FAILED lpsz4agFileName = 0x00000000", u"");
    }
    if (archive != nullptr) {
        CPartialFile entry;
        const HRESULT hr =
            OpenDataFile(&entry, GetFileNamePart(archive), GetFileNamePart(container), nullptr);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s - File Open Error. (%s - %s)", u"",
                               archive, container);
        }
        // A picture that fails leaves the texture unloaded; polling tells.
        LoadNow(entry.GetHandle(), static_cast<LONGLONG>(entry.GetStart()), container, name);
        // Closing right away is possible because LoadNow has finished with the handle when it
        // returns; a job would still need it.
        entry.Close();
        return S_OK;
    }
    WCHAR path[MAX_PATH];
    const HANDLE file = OpenInDataFolder(container, path, MAX_PATH);
    if (file == INVALID_HANDLE_VALUE) {
        return LogPrintfHr(LastErrorHr(), SRCLOC, LogLevelError, u"%s - File Open Error. (%s)", u"",
                           container);
    }
    // A container that is a file of its own begins at offset 0, whereas one inside an archive
    // begins at the start of its entry.
    LoadNow(file, 0, container, name);
    CloseHandle(file);
    return S_OK;
}

// Returns 1 only when no job is pending and the picture is loaded. On 0 the result tells the cases
// apart: S_OK means still waiting or never started, a failure code means the load went wrong.
int CVGSKVTexture::PollLoad(HRESULT* result) {
    HRESULT dummy = S_OK;
    HRESULT& r = result != nullptr ? *result : dummy;
    // Failure is the default, so the error exits below can simply return 0; only the states that
    // are in order set S_OK.
    r = E_FAIL;
    if (m_jobId == THREADJOB_INVALID_ID) {
        r = S_OK;
        return IsLoaded() ? 1 : 0;
    }
    DWORD state = 0;
    DWORD code = 0;
    // Two answers come back: the return value says whether the query itself worked, and state is
    // valid to look at only after TWR_OK.
    const DWORD twr = g_Worker.GetJobResult(m_jobId, &state, &code);
    switch (twr) {
        case TWR_OK:
            break;
        case TWR_SYSTEM_FAILURE:
            LogPrintf(SRCLOC, LogLevelError, u"%s - GetResult() Error. [TWR_Generic] (%s)", u"",
                      m_name);
            return 0;
        case TWR_NULL_RESULT:
            LogPrintf(SRCLOC, LogLevelError, u"%s - GetResult() Error. [TWR_InvalidParam] (%s)",
                      u"", m_name);
            return 0;
        case TWR_WRONG_THREAD:
            LogPrintf(SRCLOC, LogLevelError,
                      u"%s - GetResult() Error. [TWR_NotPossibleToCall] (%s)", u"", m_name);
            return 0;
        default:
            return 0;
    }
    switch (state) {
        case THREADJOB_DONE: {
            WCHAR text[64];
            mirabu::FormatW(text, 64, u"CVGSKVTexture Finish Handle : %08X\n",
                            static_cast<DWORD>(reinterpret_cast<UINT_PTR>(m_file)));
            OutputDebugStringW(text);
            // Clearing the id moves later polls to the branch at the top, which reports the loaded
            // picture without asking the worker again.
            m_jobId = THREADJOB_INVALID_ID;
            CloseFile();
            r = S_OK;
            return 0; // the next poll reports it loaded
        }
        case THREADJOB_RUNNING:
            r = S_OK;
            return 0;
        // The result keeps the E_FAIL set at the start, so a cancelled load counts as failed for
        // PollAll.
        case THREADJOB_CANCELLED:
            LogPrintf(SRCLOC, LogLevelInfo, u"%s - Load Cancel. (%s)", u"", m_name);
            return 0;
        case THREADJOB_FAILED:
            // For a failed job the code from the worker is its HRESULT and is passed on to the
            // caller. The job id is kept, so later polls ask about the same job until Release
            // clears it.
            r = static_cast<HRESULT>(code);
            LogPrintfHr(r, SRCLOC, LogLevelError, u"%s - Handler Error. (%s)", u"", m_name);
            return 0;
        default:
            return 0;
    }
}

// Can be called repeatedly. While the picture is not loaded it returns S_FALSE, which passes
// SUCCEEDED, so RealizeAll does not take a texture that is still loading for an error.
HRESULT CVGSKVTexture::Realize() {
    HRESULT polled = S_OK;
    if (!PollLoad(&polled)) {
        return S_FALSE;
    }
    const UINT size = m_system.GetSize();
    // A video texture of another size cannot take the new picture, so it is dropped and created
    // afresh below.
    if (m_video != nullptr && m_video->GetSize() != size) {
        DeleteVideoTexture();
    }
    HRESULT hr = S_OK;
    if (m_video == nullptr) {
        hr = g_Graphics.CreateVTexture(&m_video, size, g_Graphics.AllowsMipmaps() ? 0 : 1,
                                       static_cast<INT32>(m_system.GetFormat()), false, m_name);
        if (FAILED(hr)) {
            m_video = nullptr;
            return LogPrintfHr(hr, SRCLOC, LogLevelError,
                               u"%s - Create Texture FAILED. size : %d px (%s)", u"",
                               static_cast<int>(size), m_name);
        }
        hr = m_video->AttachSource(&m_system);
        if (FAILED(hr)) {
            // If the unattached texture were kept, the next call would find m_video set, skip the
            // attach and go straight to the upload.
            DeleteVideoTexture();
            return LogPrintfHr(hr, SRCLOC, LogLevelError,
                               u"%s - Attach Texture FAILED. size : %d px (%s)", u"",
                               static_cast<int>(size), m_name);
        }
    }
    // A texture that was temporarily released has to be restored first; one still in place only
    // needs its contents uploaded from the system texture.
    if (!m_video->IsTempReleased()) {
        hr = m_video->Upload(true);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s - Update FAILED. (%s)", u"", m_name);
        }
    } else {
        hr = m_video->TempRestore();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s - SurrenderRestore FAILED. (%s)",
                               u"", m_name);
        }
    }
    return S_OK;
}

// The order matters: the job goes first because it uses both the file and the system texture, and
// the video texture goes before the system texture it is attached to.
void CVGSKVTexture::Release() {
    if (m_jobId != THREADJOB_INVALID_ID) {
        // Waits for a running decode, which writes into the system texture.
        g_Worker.CancelJob(m_jobId);
        m_jobId = THREADJOB_INVALID_ID;
    }
    CloseFile();
    DeleteVideoTexture();
    m_system.Release();
}

void CVGSKVTexture::DeleteVideoTexture() {
    if (m_video != nullptr) {
        // The link to m_system is cut before the video texture is handed back to the graphics
        // object for deletion.
        m_video->DetachSource();
        g_Graphics.DeleteVTexture(m_video);
        m_video = nullptr;
    }
}

void CVGSKVTexture::CloseFile() {
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        // Resetting the handle makes a second call do nothing, so StartLoadJob, PollLoad and
        // Release can all call this freely.
        m_file = INVALID_HANDLE_VALUE;
    }
}

// ---------------------------------------------------------------------------------------------
// Texture list

CVGSKVTextureList::~CVGSKVTextureList() {
    Clear();
}

// A null argument leaves the earlier name in place, so the load calls can be given null to reuse
// what was set before.
void CVGSKVTextureList::SetNames(const WCHAR* archive, const WCHAR* container) {
    if (archive != nullptr) {
        mirabu::WStrCopy(m_archive, kNameUnits, archive);
    }
    if (container != nullptr) {
        mirabu::WStrCopy(m_container, kNameUnits, container);
    }
}

CVGSKVTexture* CVGSKVTextureList::TextureAt(DWORD n, const WCHAR** key) {
    // GetAt also moves the cursor of the index, and the key is read from that cursor, so it must
    // come first.
    auto* texture = static_cast<CVGSKVTexture*>(m_index.GetAt(n));
    if (key != nullptr) {
        *key = m_index.GetCursorKey();
    }
    return texture;
}

HRESULT CVGSKVTextureList::BuildFromScene(CVGScene* scene) {
    if (scene == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The index is empty on purpose: that makes the scene collect its material texture names into
    // it instead of binding textures.
    CVGSNameIndex names;
    HRESULT hr = scene->BindMaterialTextures(&names);
    if (FAILED(hr)) {
        return hr;
    }
    for (DWORD n = 0; n < names.GetCount(); ++n) {
        // Called only to move the cursor, from which GetCursorName reads below; the stored pointer
        // is of no use here.
        names.GetAt(n);
        auto* texture = new (std::nothrow) CVGSKVTexture();
        if (texture == nullptr) {
            Clear();
            return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError,
                               u"%s - new CVGSKVTexture Error. ", u"");
        }
        AddTexture(names.GetCursorName(), texture);
    }
    return S_OK;
}

// Replaces the whole list. A zero in flags registers the name with a null texture, which is why
// the loops in this class skip null entries; without flags each name gets a texture.
HRESULT CVGSKVTextureList::Create(DWORD count, const WCHAR* const* names, const BYTE* flags) {
    if (names == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Clear();
    for (DWORD i = 0; i < count; ++i) {
        const WCHAR* name = names[i] != nullptr ? names[i] : u"";
        CVGSKVTexture* texture = nullptr;
        if (flags == nullptr || flags[i] != 0) {
            texture = new (std::nothrow) CVGSKVTexture();
            if (texture == nullptr) {
                Clear();
                return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
            }
        }
        const HRESULT hr = AddTexture(name, texture);
        if (FAILED(hr)) {
            // A list that was only partly built is not left behind: the entries added so far are
            // deleted with it.
            Clear();
            return hr;
        }
    }
    return S_OK;
}

// Takes ownership of the texture and may delete it before returning, so the caller must not use
// the pointer afterwards.
HRESULT CVGSKVTextureList::AddTexture(const WCHAR* name, CVGSKVTexture* texture) {
    // A repeated key shows up as an unchanged count: with 3 entries before and 3 after, the new
    // texture was not stored and is deleted, while the result is still that of Add.
    const DWORD before = m_index.GetCount();
    const HRESULT hr = m_index.Add(name, texture);
    // The first name under a key keeps it.
    if (FAILED(hr) || m_index.GetCount() == before) {
        delete texture;
    }
    return hr;
}

// Null can also mean that the name is known but was registered by Create without a texture.
CVGSKVTexture* CVGSKVTextureList::Find(const WCHAR* name) {
    return static_cast<CVGSKVTexture*>(m_index.Find(name));
}

// Finds what to open and where the container begins in it. Inside an archive that is the archive's
// path with the start of the entry; for a loose file it is the file's own path with offset 0.
HRESULT CVGSKVTextureList::LocateContainer(WCHAR* path, DWORD size, LONGLONG* offset) {
    *offset = 0;
    if (ArchiveOrNull() == nullptr) {
        if (CombinePath(path, size, g_DataFolder, m_container) != CombinePathOk) {
            return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"%s - File Open Error. (%s)",
                               u"", m_container);
        }
        return S_OK;
    }
    CPartialFile entry;
    bool fromArchive = false;
    HRESULT hr = OpenDataFile(&entry, m_archive, m_container, &fromArchive);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s - File Open Error. (%s - %s)", u"",
                           m_archive, m_container);
    }
    if (fromArchive) {
        *offset = static_cast<LONGLONG>(entry.GetStart());
        hr =
            CombinePath(path, size, g_DataFolder, m_archive) == CombinePathOk ? S_OK : E_INVALIDARG;
    } else {
        hr = BuildLooseDataPath(path, size, m_archive, m_container);
    }
    // The entry was opened only to learn its place; each job gets a handle of its own from the
    // path.
    entry.Close();
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s - File Open Error. (%s - %s)", u"", m_archive,
                    m_container);
    }
    return hr;
}

// Queues one job per texture and stops at the first failure. Jobs queued before that stay queued,
// and their textures still have to be polled or released.
HRESULT CVGSKVTextureList::LoadAllAsJobs(const WCHAR* archive, const WCHAR* container) {
    SetNames(archive, container);
    // The whole set is queued before the first job starts.
    const bool wasPaused = g_Worker.IsPaused();
    g_Worker.Pause();
    WCHAR path[MAX_PATH] = {};
    LONGLONG offset = 0;
    // The container is looked up once, at the first entry that has a texture, so a list without
    // textures touches no file.
    bool located = false;
    HRESULT hr = S_OK;
    for (DWORD n = 0; n < m_index.GetCount() && SUCCEEDED(hr); ++n) {
        const WCHAR* key = nullptr;
        CVGSKVTexture* texture = TextureAt(n, &key);
        if (texture == nullptr) {
            continue;
        }
        if (!located) {
            hr = LocateContainer(path, MAX_PATH, &offset);
            if (FAILED(hr)) {
                break;
            }
            located = true;
        }
        // Each texture needs its own handle: a shared one would have a single file position for
        // all jobs, and the texture closes its handle when its job ends.
        const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            hr = LogPrintfHr(LastErrorHr(), SRCLOC, LogLevelError, u"%s - File Open Error. (%s)",
                             u"", path);
            break;
        }
        if (!SeekTo(file, offset)) {
            hr = LogPrintfHr(LastErrorHr(), SRCLOC, LogLevelError,
                             u"%s - SetFilePointer is Failed. (%s)", u"", path);
            CloseHandle(file);
            break;
        }
        // From here on the handle belongs to the texture, so it is not closed here even when the
        // call fails.
        hr = texture->StartLoadJob(file, offset, m_container, key);
    }
    // Reached from the breaks in the loop as well, so a failure cannot leave the worker paused. A
    // worker that was already paused on entry stays so for whoever paused it.
    if (!wasPaused) {
        g_Worker.Resume();
    }
    return hr;
}

// Stops when a source cannot be opened, but not when a single picture fails to load, because
// LoadFromSource returns S_OK for that.
HRESULT CVGSKVTextureList::LoadEachNow(const WCHAR* archive, const WCHAR* container) {
    SetNames(archive, container);
    for (DWORD n = 0; n < m_index.GetCount(); ++n) {
        const WCHAR* key = nullptr;
        CVGSKVTexture* texture = TextureAt(n, &key);
        if (texture == nullptr) {
            continue;
        }
        const HRESULT hr = texture->LoadFromSource(ArchiveOrNull(), m_container, key);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s - LoadTexture Error. (%s - %s)", u"",
                               m_container, key);
        }
    }
    return S_OK;
}

// Returns 1 when each texture is loaded, which includes an empty list. A 0 with a success code
// means try again later, a 0 with a failure code means a load has failed.
int CVGSKVTextureList::PollAll(HRESULT* result) {
    HRESULT dummy = S_OK;
    HRESULT& r = result != nullptr ? *result : dummy;
    r = S_OK;
    bool all = true;
    for (DWORD n = 0; n < m_index.GetCount(); ++n) {
        CVGSKVTexture* texture = TextureAt(n);
        if (texture == nullptr) {
            continue;
        }
        HRESULT polled = S_OK;
        if (!texture->PollLoad(&polled)) {
            r = polled;
            if (FAILED(polled)) {
                // The first failure ends the pass, and the textures after it are not polled this
                // time.
                return 0;
            }
            // The loop goes on after a pending texture so that other finished jobs are collected
            // in the same pass. As a job needs one poll to finish and another to report loaded, a
            // queued list takes at least two passes.
            all = false;
        }
    }
    return all ? 1 : 0;
}

// One bad texture does not hold up the others: the loop goes on and the first failure is returned
// at the end.
HRESULT CVGSKVTextureList::RealizeAll() {
    HRESULT first = S_OK;
    for (DWORD n = 0; n < m_index.GetCount(); ++n) {
        if (CVGSKVTexture* texture = TextureAt(n)) {
            const HRESULT hr = texture->Realize();
            if (FAILED(hr) && SUCCEEDED(first)) {
                first = hr;
            }
        }
    }
    return first;
}

void CVGSKVTextureList::SurrenderAll() {
    for (DWORD n = 0; n < m_index.GetCount(); ++n) {
        CVGSKVTexture* texture = TextureAt(n);
        CVTexture* video = texture != nullptr ? texture->GetVideoTexture() : nullptr;
        // Textures without a video texture have nothing to give up, and those already released are
        // passed over so that they are not released twice.
        if (video != nullptr && !video->IsTempReleased()) {
            video->TempRelease();
        }
    }
}

// Walks the same textures as SurrenderAll, but places a request on each one instead of releasing
// it on the spot.
void CVGSKVTextureList::RequestRestoreAll() {
    for (DWORD n = 0; n < m_index.GetCount(); ++n) {
        CVGSKVTexture* texture = TextureAt(n);
        CVTexture* video = texture != nullptr ? texture->GetVideoTexture() : nullptr;
        if (video != nullptr && !video->IsTempReleased()) {
            video->RequestTempRelease();
        }
    }
}

void CVGSKVTextureList::Clear() {
    for (DWORD n = 0; n < m_index.GetCount(); ++n) {
        // The index holds bare pointers, so the textures must be deleted before it is emptied.
        // Deleting a null entry does nothing.
        delete TextureAt(n);
    }
    m_index.Clear();
}

void CVGSKVTextureList::MakeFileName(WCHAR* out, DWORD size, const WCHAR* path) {
    mirabu::WStrCopy(out, size, GetFileNamePart(path != nullptr ? path : u""));
}

// ---------------------------------------------------------------------------------------------
// Scene

CVGSKVScene::~CVGSKVScene() {
    m_textures.Clear();
}

// Starts from nothing: names, textures and the old scene are dropped before the device is set and
// the new file is opened, so a failed load does not leave the earlier scene in place.
HRESULT CVGSKVScene::Load(const WCHAR* archive, const WCHAR* file, bool hardwareVertexProcessing,
                          bool loadNow) {
    m_archive[0] = 0;
    m_file[0] = 0;
    m_textures.Clear();
    // The qualified name runs only the base part, since the names and the textures have just been
    // cleared here.
    CVGScene::Release();
    SetDevice(g_Graphics.GetDevice(), hardwareVertexProcessing,
              g_SystemInf.GetBootSetting()->MipMap != 0);
    if (archive != nullptr) {
        mirabu::WStrCopy(m_archive, kNameUnits, archive);
    }
    if (file != nullptr) {
        mirabu::WStrCopy(m_file, kNameUnits, file);
    }
    return Open(loadNow);
}

HRESULT CVGSKVScene::Open(bool loadNow) {
    if (m_archive[0] == 0) {
        // Without an archive m_file is used as a path just as it was given; it is not joined to
        // the data folder, where the texture container is looked up.
        const HANDLE file = CreateFileW(m_file, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return E_FAIL;
        }
        LARGE_INTEGER size{};
        HRESULT hr = GetFileSizeEx(file, &size) ? S_OK : E_FAIL;
        if (SUCCEEDED(hr)) {
            hr = ReadFromHandle(file, size.QuadPart, loadNow);
        }
        CloseHandle(file);
        return hr;
    }
    CPartialFile entry;
    HRESULT hr = OpenDataFile(&entry, m_archive, m_file, nullptr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s - File Open Error. (%s - %s)", u"",
                           m_archive, m_file);
    }
    LARGE_INTEGER size{};
    hr = entry.GetSize(&size);
    if (SUCCEEDED(hr)) {
        // The length is that of the entry, not of the archive around it, so the scene reader is
        // told where its own data ends.
        hr = ReadFromHandle(entry.GetHandle(), size.QuadPart, loadNow);
    }
    entry.Close();
    return hr;
}

// The scene has to be read first because its materials supply the names for the texture list, and
// the list has to exist before its pictures can be loaded.
HRESULT CVGSKVScene::ReadFromHandle(HANDLE file, LONGLONG length, bool loadNow) {
    HRESULT hr = ReadScene(file, length);
    if (FAILED(hr)) {
        return hr;
    }
    hr = m_textures.BuildFromScene(this);
    if (FAILED(hr)) {
        return hr;
    }
    // The container is named after the scene: "fb01_01.vgs" -> "fb01_01.kav".
    WCHAR base[kNameUnits];
    // Any folder in the scene's path is dropped, because the container name is looked up in the
    // archive or the data folder.
    CVGSKVTextureList::MakeFileName(base, kNameUnits, m_file);
    *FindExtension(base) = 0;
    WCHAR container[kNameUnits];
    mirabu::FormatW(container, kNameUnits, u"%s.kav", base);
    const WCHAR* archive = m_archive[0] != 0 ? m_archive : nullptr;
    // Hands over m_archive even when it is empty: the null passed to the load call below would
    // leave an archive name from an earlier scene standing.
    m_textures.SetNames(m_archive, container);
    // With jobs, success only means that the loads were queued; the pictures arrive later and the
    // list has to be polled for them.
    hr = loadNow ? m_textures.LoadEachNow(archive, container)
                 : m_textures.LoadAllAsJobs(archive, container);
    return FAILED(hr) ? hr : S_OK;
}

// Uses the scene's own list when none is given. The materials are bound even if a texture failed,
// so the good ones are still used, and the failure is returned afterwards.
HRESULT CVGSKVScene::BindTextures(CVGSKVTextureList* list) {
    CVGSKVTextureList* textures = list != nullptr ? list : &m_textures;
    const HRESULT hr = textures->RealizeAll();
    // An empty index would make the call collect names into it instead.
    if (textures->GetIndex()->GetCount() != 0) {
        BindMaterialTextures(textures->GetIndex());
    }
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CVGSKVScene::SetupBloom(CVGSTexture* textureA, CVGSTexture* textureB) {
    SVGSBloomWork& work = GetBloomWork();
    work.width = 800;
    work.height = 600;
    work.textureA = textureA;
    work.textureB = textureB;
    // Cleared on each setup so that a screen texture from an earlier call is not used once
    // anti-aliasing is off.
    work.source = nullptr;
    work.enabled = TRUE;
    // Drawn through an anti-aliasing target, the frame is copied into the screen texture first.
    if (g_Graphics.GetMultiSampleType() != D3DMULTISAMPLE_NONE) {
        work.source = g_ScreenTexture != nullptr ? g_ScreenTexture->GetTexture() : nullptr;
        if (work.source == nullptr) {
            // With anti-aliasing on and no screen texture to copy into, the glow is switched off.
            // The result is still S_OK, so the enabled field is what tells.
            work.enabled = FALSE;
        }
    }
    return S_OK;
}

void CVGSKVScene::Release() {
    m_archive[0] = 0;
    m_file[0] = 0;
    // Cancels jobs still running and frees the textures before the base class drops the scene they
    // were loaded for.
    m_textures.Clear();
    CVGScene::Release();
}
