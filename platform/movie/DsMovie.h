// The movie object that stands where the movie library would be loaded: it opens any movie
// FFmpeg can read (by content, not by name), plays it on the platform clock from Play (time
// while stopped does not count), and gives its current frame as a square power-of-two texture
// of the format asked for. Its sound goes to a movie sound output that the program provides
// (a stream of the sound layer); without one the movie plays silently.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

#include <cstddef>
#include <cstdint>

constexpr DWORD DSMOVIE_VERSION = 0x01000000;

struct SDsMovieFrameInfo {
    DWORD width;
    DWORD height;
    DWORD textureEdge; // the texture's side; the frame is in its top-left corner
};

class IDsMovie {
public:
    virtual ULONG Release() = 0;
    // The file is read through the platform's files. `flags` is kept as given (always 1).
    virtual HRESULT Open(IDirect3DDevice9* device, D3DFORMAT textureFormat, const WCHAR* path,
                         DWORD flags) = 0;
    virtual HRESULT Play() = 0;
    virtual HRESULT Stop() = 0;
    // True once the clock has passed the end of the last frame.
    virtual bool IsEnded() = 0;
    // Hundredths of a decibel: 0 full, -10000 silent.
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT GetFrameInfo(SDsMovieFrameInfo* info) = 0;
    // Decodes up to the clock and puts the frame due now into the texture.
    virtual HRESULT Update() = 0;
    // The texture with a reference the caller releases.
    virtual HRESULT GetTexture(IDirect3DTexture9** texture) = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;

protected:
    virtual ~IDsMovie() = default;
};

// E_INVALIDARG for a null out pointer, E_NOTIMPL for another version.
HRESULT CreateDsMovie(DWORD version, IDsMovie** out);

namespace mirabu {

// Where a movie's sound goes: 16-bit interleaved samples at the movie's rate, in order, a
// little ahead of the clock. All calls come from the thread that calls the movie.
class IMovieSoundOutput {
public:
    virtual ~IMovieSoundOutput() = default;
    virtual void Write(const std::int16_t* samples, std::size_t frames) = 0;
    // Called on every Update of the movie after its writes, whether or not there were any, so
    // the output can keep up with what was played.
    virtual void Update() = 0;
    virtual void SetPlaying(bool playing) = 0;
    // Hundredths of a decibel, as the movie's SetVolume; also given once when the output is made.
    virtual void SetVolume(LONG volume) = 0;
};
// Makes the output of a movie with this sound format; null: the movie plays silently.
using MovieSoundOutputFactory = IMovieSoundOutput* (*)(DWORD sampleRate, DWORD channels,
                                                       void* user);
void SetMovieSoundOutputFactory(MovieSoundOutputFactory factory, void* user);

// A movie whose container has no header (a program stream) is opened by reading and decoding
// the first packets of its streams with the movie's own decoders. With `always`, later opens go
// through FFmpeg's stream-info search, as a movie with a header does: the reference those opens
// are compared with.
void SetMovieStreamSearch(bool always);

// Sound decoders are asked for 16-bit interleaved samples, and sound already in the output's
// format (its channels at its rate) is written as the decoder gives it. With `always`, later
// opens take the decoders' own formats and every frame goes through the resampler: the
// reference those writes are compared with.
void SetMovieSoundConverted(bool always);

// A movie's texture is cleared only where a draw of the picture may read it: the picture until
// one is shown, and one texel around it (taken round the texture's edges). With `whole`, later
// textures are cleared whole: the reference what draws show is compared with.
void SetMovieTextureClearedWhole(bool whole);

} // namespace mirabu
