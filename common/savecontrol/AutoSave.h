// The saves the game makes by itself (auto save, before choices) and on the player's request
// (quick save), each into its own ring of ten slots, and the newest quick save to load.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CSSurface;

// The session title goes into the current header and a given thumbnail into the game's private
// data set (a failure stops the save before any file is touched); then the ring saves. A failure
// is logged with the slot the ring chose and returned.
HRESULT WriteAutoSave(CSSurface* thumbnail);
HRESULT WriteQuickSave(CSSurface* thumbnail);
// The same with the default thumbnail when none is given; a failure is shown to the player in a
// message box and S_OK returned, so callers go on as after a save.
HRESULT AutoSaveWithMessage(CSSurface* thumbnail);
HRESULT QuickSaveWithMessage(CSSurface* thumbnail);
// The slot of the newest quick save; 0 when there is none.
DWORD GetLatestQuickSaveSlot();
