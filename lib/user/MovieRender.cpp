#include "lib/user/MovieRender.h"

#include "lib/app/Logger.h"

namespace {

using CreateDsMovieProc = HRESULT (*)(DWORD version, IDsMovie** out);
CreateDsMovieProc s_CreateDsMovie = nullptr;
MovieDeviceProc s_Device = nullptr;
MovieQuadProc s_DrawQuad = nullptr;

} // namespace

HRESULT LoadDsmvDll(const WCHAR* /*folder*/) {
    s_CreateDsMovie = CreateDsMovie;
    return S_OK;
}

HRESULT DsmvCreateMovie(IDsMovie** out) {
    if (s_CreateDsMovie == nullptr) {
        return LogPrintfHr(HR_MOVIE_NOT_LOADED, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = s_CreateDsMovie(DSMOVIE_VERSION, out);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return hr;
}

void SetMovieDrawTarget(MovieDeviceProc device, MovieQuadProc drawQuad) {
    s_Device = device;
    s_DrawQuad = drawQuad;
}

HRESULT DrawMovieFrame(IDsMovie* movie, INT32 x, INT32 y) {
    if (movie == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    SDsMovieFrameInfo info{};
    HRESULT hr = movie->GetFrameInfo(&info);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    IDirect3DTexture9* texture = nullptr;
    hr = movie->GetTexture(&texture);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (s_Device != nullptr && s_DrawQuad != nullptr) {
        const RECT source{0, 0, static_cast<LONG>(info.width), static_cast<LONG>(info.height)};
        s_DrawQuad(s_Device(), nullptr, x, y, texture, &source, info.textureEdge, 0.0f, 0.0f, 1.0f,
                   1.0f, 0.0f, 0xFFFFFF, 255, 0);
    }
    texture->Release();
    return S_OK;
}
