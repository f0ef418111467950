// The game's own save records as files of their own: private-data files (one "LSP1" chunk, the
// slot files 122 to 125), adventure records ("ADVC"), common status ("GCMD"), 3D object states
// ("AdWO") and the game's global record ("PSGD"). Dumped and checked through the game's readers,
// and adventure records written in either version for tests.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CAdvSaveData;

namespace savetool {

// True when the file starts with one of the records above.
bool IsGameRecordFile(const std::u16string& path);
// One line per block: chunks with tag, version, data size and offset, records with tag and
// offset; then the decoded adventure records, common status, 3D object states and weapon
// making, and the result of the game's read. False, with what failed as the last line, when it
// refuses.
bool DumpGameRecord(const std::u16string& path, std::ostream& out);
// The decoded "ADVC", "GCMD", "AdWO", "WPMD", "PSGD" or the dungeon's "DUNG" block (with the
// records that follow it) at the offset; false when its reader refuses it.
bool DumpGameBlock(const std::u16string& path, const std::string& tag, size_t at,
                   std::ostream& out);
// The game's read of the file: S_OK or the reader's HRESULT.
HRESULT VerifyGameRecord(const std::u16string& path);
// The record as the game writes it, in version 0 or 1 of "ADVC".
HRESULT WriteAdvcFile(const std::u16string& path, const CAdvSaveData& record, DWORD version);
// A record from items applied to the defaults: "version=N", "start=N", "depth=N", the flags
// "vibrate", "shake", "focus", "smooth" and "object" (their blocks follow), "scenario=NAME",
// "label=TEXT", "tray=MASK". False, with the reason on err, for an unknown item.
bool BuildAdvcFile(const std::u16string& path, const std::vector<std::string>& items,
                   std::ostream& err);

} // namespace savetool
