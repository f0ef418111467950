// Battle motions for the tests: VXO files written by vxobuild into the loose pack "besp/", and
// players marked as having their images (the slots' logic does not need the pictures).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/battlepart/BattleVXO.h"
#include "tools/vxobuild/VxoBuild.h"
#include "tools/vxobuild/VxoText.h"

namespace battletest {

// "m.vxo": "hold" (0.5 s, a state object), "hit" (0.5 s, the hit moment), "run" (1 s), and
// "c256", "c400", "c600" (0.5 s, canvases of those heights).
inline const char* const kMotionText = R"(version 1
motion hold 0.5 canvas 256 256
cmd 0 0 0 object kind 0 size 64 64 flags 0x4
cmd 0 0 0 show on 1
motion hit 0.5 canvas 256 256
cmd 0 0 0 object kind 0 size 64 64 flags 0x8000
cmd 0 0 0 show on 1
motion run 1.0 canvas 256 256
cmd 0 0 0 object kind 0 size 64 64
cmd 0 0 0 show on 1
motion c256 0.5 canvas 256 256
cmd 0 0 0 object kind 0 size 32 32
motion c400 0.5 canvas 400 400
cmd 0 0 0 object kind 0 size 32 32
motion c600 0.5 canvas 600 600
cmd 0 0 0 object kind 0 size 32 32
)";

inline std::string BuildVxo(const char* text) {
    std::vector<vxobuild::SMotion> motions;
    vxobuild::SOptions options;
    std::string error;
    EXPECT_TRUE(vxobuild::ParseVxoText(text, &motions, &options, &error)) << error;
    const std::vector<BYTE> bytes = vxobuild::Build(motions, options);
    return std::string(bytes.begin(), bytes.end());
}

inline SBattleVXODesc Desc(const WCHAR* motion, DWORD stop = 0, DWORD loop = 0) {
    SBattleVXODesc d;
    d.file = u"m.vxo";
    d.motion = motion;
    d.stop = stop;
    d.loop = loop;
    return d;
}

inline void MarkReady(CBattleVXOCash* slot) {
    for (CBattleVXOCash::SStep* s = slot->GetFirstStep(); s != nullptr; s = s->next) {
        for (CBattleVXO* p : {s->main, s->sub}) {
            if (p != nullptr) {
                p->SetFlag(BattleVxoReady, true);
            }
        }
    }
}

// Advances the slot in frames of ms until its current step changes or n frames have run.
inline int AdvanceUntilStepChanges(CBattleVXOCash* slot, DWORD ms, int n) {
    const CBattleVXOCash::SStep* start = slot->GetCurrentStep();
    for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(slot->Advance(ms), S_OK);
        if (slot->GetCurrentStep() != start || slot->IsSettled() != 0) {
            return i;
        }
    }
    return n + 1;
}

} // namespace battletest
