// Movies: the movie service where the movie library would be loaded, movie objects made from
// it, and the current frame drawn as a textured quad.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"
#include "platform/movie/DsMovie.h"

// Not loaded: the movie service is missing.
constexpr HRESULT HR_MOVIE_NOT_LOADED = E_PENDING; // 0x8000000A

// The platform's movie service stands where "dsmv.dll" would be loaded from `folder`.
HRESULT LoadDsmvDll(const WCHAR* folder);
// The movie service is given up again: movies made later fail with HR_MOVIE_NOT_LOADED.
void FreeDsmvDll();
HRESULT DsmvCreateMovie(IDsMovie** out);
// Where a test stands its own movie objects in for the service's: the maker of movie objects
// becomes `create` (null: as if not loaded); the one before is returned.
using CreateDsMovieProc = HRESULT (*)(DWORD version, IDsMovie** out);
CreateDsMovieProc ReplaceDsmvService(CreateDsMovieProc create);
// Draws the movie's current frame with its top-left corner at (x, y).
HRESULT DrawMovieFrame(IDsMovie* movie, INT32 x, INT32 y);

// What DrawMovieFrame draws with: the graphics layer's device and its textured-quad routine,
// handed over when the graphics layer starts the movie service.
using MovieQuadProc = HRESULT (*)(IDirect3DDevice9* device, const RECT* clip, INT32 x, INT32 y,
                                  IDirect3DTexture9* texture, const RECT* source, UINT textureEdge,
                                  float pivotX, float pivotY, float scaleX, float scaleY,
                                  float rotation, DWORD rgb, WORD alpha, DWORD blendMode);
using MovieDeviceProc = IDirect3DDevice9* (*)();
void SetMovieDrawTarget(MovieDeviceProc device, MovieQuadProc drawQuad);
