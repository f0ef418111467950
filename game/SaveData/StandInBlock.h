// The place of a save block whose owner the game does not have yet: an empty versioned chunk
// under the owner's tag, so that the blocks around it keep their order.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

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
