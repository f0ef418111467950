// The statement tables of the skin definition file; the handlers fill the records of the
// database they are given as context.
#pragma once

#include "lib/user/DefFileFormA.h"

const SDefStatement* GetSkinRootTable();
