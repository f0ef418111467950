// Scene parameter lists as files of their own (chunk "LSLh" and the records "LSNP" and "CLST"
// that follow it), written and read through the game's own list, for tests and inspection.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CLocalSceneParamList;

namespace savetool {

// The list as the game writes it, from the file's first byte.
HRESULT WriteSceneListFile(const std::u16string& path, const CLocalSceneParamList& list);
// The list read back through the game's reader, one line per chunk with its offset and one per
// call frame; false, with what failed as the last line, when the reader refuses it.
bool DumpSceneList(const std::u16string& path, std::ostream& out);
// The game's read of the list: S_OK or the reader's HRESULT.
HRESULT VerifySceneList(const std::u16string& path);
// A list from items applied in order to the main record (path [0]) until "thread=0.5.1" adds a
// thread record and moves to it: "scenario=NAME", "label=TEXT", "title=TEXT", "offset=N",
// "value=N", "font=N", "push-title" and "call=SCRIPT,LABEL,FLAG". False, with the reason on
// err, for an unknown item or one the list refuses.
bool BuildSceneListFile(const std::u16string& path, const std::vector<std::string>& items,
                        std::ostream& err);
// True when the file starts with an "LSLh" chunk.
bool IsSceneListFile(const std::u16string& path);

} // namespace savetool
