// Ogg Vorbis effects decoded whole into one DirectSound buffer (COVStatic), and lists of them
// that share the decoded buffer by duplication and play in turn (COVlist), so that one effect
// can sound several times at once.
#pragma once

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <memory>

#include "lib/dx/Wave2.h"

// The Ogg data inside an open file: from start, length bytes.
struct OvFileWindow {
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD start = 0;
    DWORD length = 0;
};

// The decoder's callbacks over a window.
size_t OvWindowRead(void* buffer, size_t size, size_t count, void* window);
int OvWindowSeek(void* window, ogg_int64_t offset, int whence);
int OvWindowClose(void* window);
long OvWindowTell(void* window);

// The rate every effect is played at, whatever its file says.
constexpr DWORD kOvStaticRate = 44100;

class COVStatic : public CWave2 {
public:
    COVStatic() = default;
    ~COVStatic() override;

    void Release() override;

    // The window starts at the handle's position. A handle the caller does not own is closed
    // once the decoding is over. 0 or -1.
    int OpenHandle(HANDLE file, DWORD length, bool callerOwnsHandle);
    int OpenFile(const WCHAR* fileName);

    int Play(bool loop);
    void Stop();
    bool IsPlaying();

private:
    friend class COVlist;

    int Load(bool callerOwnsHandle);
    int PrepareFormat(WAVEFORMATEX* format);
    int CreateBuffer(const WAVEFORMATEX* format);
    int Decode();
    int CopyPlayBuffer();
    void StopUnlocked();

    OvFileWindow m_window;
    OggVorbis_File m_decoder{};
    std::unique_ptr<BYTE[]> m_decodeBuffer;
    DWORD m_decodedSize = 0;
    DWORD m_decodedSoFar = 0;
};

class COVlist {
public:
    COVlist() = default;
    virtual ~COVlist();
    COVlist(const COVlist&) = delete;
    COVlist& operator=(const COVlist&) = delete;

    // n sounds, all empty. False for n below 1.
    bool Create(int n);
    COVStatic* GetSound(DWORD index) { return index < m_count ? &m_sounds[index] : nullptr; }
    DWORD GetCount() const { return m_count; }

    // Sounds 1.. become duplicates of sound 0; a failure releases the list.
    bool DuplicateBuffers();
    // The next sound in turn, restarted when it still plays; one sound that plays is left alone.
    bool Play(LONG volume, bool loop);
    bool StopAll();
    void Release();

private:
    std::unique_ptr<COVStatic[]> m_sounds;
    DWORD m_next = 0;
    DWORD m_count = 0;
};
