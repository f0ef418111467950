// Other platform areas that use SDL (game controllers, dialog windows) see the SDL events the
// window layer takes from the shared queue through these hooks.
#pragma once

union SDL_Event;

namespace mirabu {

// Returns true when the hook consumed the event (the window layer then ignores it).
using SdlEventHook = bool (*)(const SDL_Event& event, void* user);
void AddSdlEventHook(SdlEventHook hook, void* user);
void RemoveSdlEventHook(SdlEventHook hook, void* user);

} // namespace mirabu
