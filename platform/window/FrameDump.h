// Frames written by MIRABU_DUMP: whether any went missing.
#pragma once

namespace mirabu {

// A frame that MIRABU_DUMP could not write (a full disk, a removed folder) is said once on
// standard error with the reason; the run's exit code then tells that frames are missing.
constexpr int kExitFramesLost = 3;
bool FrameDumpsLost();

} // namespace mirabu
