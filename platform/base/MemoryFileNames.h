// Files in memory (MemoryFiles in platform/base/File.h) registered under several names at once.
#pragma once

#include <initializer_list>
#include <string_view>

namespace mirabu {

// The same bytes under every one of the paths, held once, as MemoryFiles::Put registers them
// under one: a reader that opens one input under several names costs one copy of it.
void PutMemoryFileNames(std::initializer_list<std::u16string_view> paths, std::string_view bytes);

} // namespace mirabu
