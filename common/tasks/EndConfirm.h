// The quit confirmation.
#pragma once

// Set when the player confirmed the quit (and by the title screen's exit): from then on the
// message loop runs frames while the window is inactive, so that the quit can complete.
extern bool g_QuitRequested;
