// The empty marker base that the program's long-lived objects carry (always
// as a virtual base), so that debug tools can find them in one hierarchy.
#pragma once

class CDebugHierarchy {};
