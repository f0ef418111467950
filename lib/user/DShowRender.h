// A movie played by a filter graph in a child window. No graph is ever built here (the movie
// object draws into textures instead), so the object stays empty and its calls do nothing.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CDShowRender {
public:
    CDShowRender() = default;
    ~CDShowRender() { Release(); }
    CDShowRender(const CDShowRender&) = delete;
    CDShowRender& operator=(const CDShowRender&) = delete;

    // E_NOTIMPL: there is no filter graph.
    HRESULT Open(const WCHAR* file, bool withAudio);
    // S_FALSE while nothing is built.
    HRESULT Run();
    HRESULT Stop();
    void Suspend();
    HRESULT Resume();
    void Release();

    bool IsBuilt() const { return m_Built; }

private:
    bool m_Built = false;
};
