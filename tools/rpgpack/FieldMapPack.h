// rpgpack's field-map kind: a map definition from a UTF-8 source, written as code page 932
// text (".dtax") or compiled (".bin"), and listed back through the game's own loader.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/WinError.h"

namespace rpgpack {

// The bytes of the definition: compiled when compiled is set, else the code page 932 text.
// Fails (error "SRC:LINE: message" or the game's result) unless the game's loader accepts it.
bool BuildFieldMap(std::string_view utf8, std::string_view sourceName, bool compiled,
                   std::string* bytes, std::string* error);
// The file at outPath; ".bin" selects the compiled form.
bool WriteFieldMap(std::string_view utf8, std::string_view sourceName,
                   const std::u16string& outPath, std::string* error);
// A definition (either form) as the game reads it: files, camera, places and aliases.
bool ListFieldMap(std::string_view bytes, std::string* text, HRESULT* hr);

} // namespace rpgpack
