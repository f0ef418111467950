// The framing of the private save data's versioned chunks: the place of a save block whose owner
// the game does not have yet (an empty chunk under the owner's tag, so that the blocks around it
// keep their order), and the steps every block's reader and writer share.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CSaveDataChunk;
class IRFile;
class IRWFile;

HRESULT WriteStandInBlock(IRWFile* file, DWORD tag);
// Passes over the chunk: 0x8007049C for another tag, 0x8007000D for data past the file's end.
HRESULT SkipStandInBlock(IRFile* file, DWORD tag);
// The chunk's end from its data size: 0x8007000D when it lies past the file's end. Nested
// readers check that they stay inside it.
HRESULT GetChunkEnd(IRFile* file, DWORD size, UINT64* end);
// 0x8007000D when the file's position has passed end.
HRESULT CheckInsideChunk(IRFile* file, UINT64 end);
// Ends the chunk whatever the body's result; the body's failure comes first.
HRESULT EndChunk(CSaveDataChunk* chunk, HRESULT hr);
// Reads a chunk header of the expected tag (0x8007049C otherwise) and a version not above max
// (0x8004020A otherwise), and the end of its data (and its size and version); failures are
// logged.
HRESULT ReadChunkStart(IRFile* file, DWORD expected, DWORD max, UINT64* end, DWORD* size = nullptr,
                       DWORD* version = nullptr);
