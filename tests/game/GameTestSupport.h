// A fake of the services the game object and its helpers reach.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/GameUtil.h"
#include "lib/app/File.h"
#include "platform/base/Format.h"

namespace gametest {

// Installs itself as the game's services on construction and puts the previous ones back on
// destruction, so nested fakes have to end in reverse order. The public fields serve both ways: a
// test sets the results and variables it wants, then reads the counts and lists the calls left
// behind.
class CFakeGameServices : public IGameServices {
public:
    CFakeGameServices() { m_previous = SetGameServices(this); }
    ~CFakeGameServices() override {
        for (char* block : m_blocks) {
            delete[] block;
        }
        SetGameServices(m_previous);
    }

    HRESULT CreateRenderTargetVTexture(UINT size, CVTexture** out) override {
        if (FAILED(createResult)) {
            return createResult;
        }
        lastSize = size;
        // One byte gives each texture an address of its own. The pointer is only a token and must
        // not be read through. DeleteVTexture leaves the byte allocated until the destructor, so
        // no later texture can get the same address and confuse the live set.
        char* block = new char[1];
        m_blocks.push_back(block);
        *out = reinterpret_cast<CVTexture*>(block);
        live.insert(*out);
        return S_OK;
    }
    void DeleteVTexture(CVTexture* texture) override { live.erase(texture); }
    IDirect3DTexture9* GetD3DTexture(CVTexture* texture) override {
        return reinterpret_cast<IDirect3DTexture9*>(texture);
    }
    DWORD* GetScenarioVariablePtr(const WCHAR* name) override {
        // Recorded before the lookup, so names that are not in the map are listed too.
        variablesRead.push_back(name);
        auto it = variables.find(name);
        return it != variables.end() ? &it->second : nullptr;
    }
    HRESULT RegisterBustUpPictureBanks() override {
        ++bankRegistrations;
        return bankResult;
    }
    HRESULT NotifySavePrepare() override {
        ++savePrepares;
        return S_OK;
    }
    HRESULT RegisterLocalSaveData() override { return S_OK; }
    bool MakeLocalSaveFileName(WCHAR* buffer, DWORD slot) override {
        // The buffer must hold MAX_PATH characters; slot 7 gives MirabuOverture007.bin inside
        // folder.
        mirabu::FormatW(buffer, MAX_PATH, u"%s/MirabuOverture%03u.bin", folder.c_str(), slot);
        return true;
    }

    HRESULT createResult = S_OK;
    HRESULT bankResult = S_OK;
    UINT lastSize = 0;
    std::set<CVTexture*> live;
    std::map<std::u16string, DWORD> variables;
    std::vector<std::u16string> variablesRead;
    int bankRegistrations = 0;
    int savePrepares = 0;
    std::u16string folder;

private:
    IGameServices* m_previous = nullptr;
    std::vector<char*> m_blocks;
};

} // namespace gametest
