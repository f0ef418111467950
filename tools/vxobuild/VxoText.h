// The vxobuild text: motions with their commands by name, payload fields by name; the faults a
// broken file can be written with; and a listing through the game's reader.
#pragma once

#include <string>
#include <vector>

#include "tools/vxobuild/VxoBuild.h"

namespace vxobuild {

// The command id of a name ("object", "move", ...), or 0 when there is none.
DWORD FindVxoCommand(const std::string& name);

// The file's motions and its version and grouping; false with a message and line on failure.
bool ParseVxoText(const std::string& text, std::vector<SMotion>* motions, SOptions* options,
                  std::string* error);

// "magic", "zero-word3", "short", "layer-8000", "layer-below", "id-0", "id-63", "curve-400",
// "camera-25"; false for an unknown name.
bool ApplyFault(const std::string& name, std::vector<SMotion>* motions, SOptions* options);

// The read's result selecting `motion`, the version and every motion with its commands counted
// by id.
bool ListVxo(const std::u16string& path, const std::u16string& motion, std::string* out);

} // namespace vxobuild
