// The game's party, loaded characters and owned items as the game object touches them.
#pragma once

#include "game/datachar/DataChar.h"
#include "game/datachar/NameMap.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "platform/base/WinTypes.h"
