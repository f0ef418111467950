/*
 * Holds the program's single quit flag, false until something requests quitting.
 */
#include "common/tasks/EndConfirm.h"

bool g_QuitRequested = false;
