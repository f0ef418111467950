// The dungeon's effect bank: "SE101" to "SE117" from "dgse.arc", each in a list of three
// players used in turn, with the battle's "se0000" standing in for an effect that fails to load.
#pragma once

#include <memory>
#include <string>

#include "platform/base/WinTypes.h"

class COVlist;

class CDungeonSound {
public:
    static constexpr DWORD kSlots = 17;
    static constexpr DWORD kPlayers = 3;

    CDungeonSound();
    ~CDungeonSound();
    CDungeonSound(const CDungeonSound&) = delete;
    CDungeonSound& operator=(const CDungeonSound&) = delete;

    void LoadAll();
    // Nothing while the application has no sound.
    void Load(DWORD index, const WCHAR* name);
    bool Play(INT32 index);
    void Release();

    bool HasSound(DWORD index) const;
    const std::u16string& GetName(DWORD index) const { return m_Slots[index].name; }

private:
    struct SSlot {
        std::unique_ptr<COVlist> list;
        std::u16string name;
    };
    SSlot m_Slots[kSlots];
};
