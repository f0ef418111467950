// What the training and heroine screens share: the heroines' affection levels and the portrait
// texture rebuilt from one of the decoded pictures.
#pragma once

#include "common/directgraphics/Texture.h"
#include "game/gamemenu/status/SZSprite.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr DWORD kSideScreenHeroines = 4;

// The affection level of the four heroines in partner order: 0 below 3, else 3.
void GetHeroineAffectionLevels(INT32 levels[kSideScreenHeroines]);

// The picture copied whole into the target's system copy, then uploaded.
HRESULT RebuildFromPicture(CSZTexture* target, CSTexture* picture);

// One picture of a container of "gd.arc" decoded into a system texture of its own.
HRESULT LoadSideScreenPicture(CSTexture* texture, const WCHAR* container, DWORD index);
