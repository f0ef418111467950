/*
 * Turns a UTF-8 map definition into the bytes the game loads, and such bytes back into readable
 * text. BuildFieldMap converts the source, compiles it on request and then loads its own result
 * with CFieldMapDefData, so a definition the loader refuses becomes an error. WriteFieldMap picks
 * the form from the output name and writes once that check has passed. ListFieldMap goes the other
 * way through the same loader and tells the two forms apart by their first four bytes.
 */
#include "tools/rpgpack/FieldMapPack.h"

#include <cstdio>

#include "game/fieldmap/FieldMapDefData.h"
#include "lib/user/DefFileFormat.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/dtfac/DefCompiler.h"

namespace rpgpack {

namespace {

// Input shorter than four bytes counts as text.
bool IsCompiled(std::string_view bytes) {
    return bytes.size() >= 4 && bytes.substr(0, 4) == "DTFA";
}

// %g keeps six significant digits and drops trailing zeros, so 1.5 prints as 1.5 and 1234567 as
// 1.23457e+06; the listing may be rounded.
std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::string Vector(const float* v) {
    return Number(v[0]) + " " + Number(v[1]) + " " + Number(v[2]);
}

std::string Quoted(const std::u16string& text) {
    return "\"" + mirabu::Utf16ToUtf8(text) + "\"";
}

} // namespace

bool BuildFieldMap(std::string_view utf8, std::string_view sourceName, bool compiled,
                   std::string* bytes, std::string* error) {
    std::string source;
    if (!dtfac::Utf8ToSource(utf8, sourceName, &source, error)) {
        return false;
    }
    if (compiled) {
        if (!dtfac::Compile(source, sourceName, bytes, error)) {
            return false;
        }
    } else {
        *bytes = source;
    }
    // The loader gets the very bytes the caller will write, in the same form. They are already in
    // *bytes at this point, so the caller must go by the return value and not by whether *bytes is
    // filled.
    CFieldMapDefData definition;
    const HRESULT hr =
        definition.LoadMemory(bytes->data(), static_cast<DWORD>(bytes->size()), compiled);
    if (FAILED(hr)) {
        char text[80];
        std::snprintf(text, sizeof text, "%.*s: the game refuses the definition (hr=0x%08X)",
                      static_cast<int>(sourceName.size()), sourceName.data(),
                      static_cast<unsigned>(hr));
        *error = text;
        return false;
    }
    return true;
}

bool WriteFieldMap(std::string_view utf8, std::string_view sourceName,
                   const std::u16string& outPath, std::string* error) {
    // The comparison is exact, so "map.bin" is compiled while "map.BIN" is written as text.
    const bool compiled =
        outPath.size() >= 4 && outPath.compare(outPath.size() - 4, 4, u".bin") == 0;
    std::string bytes;
    if (!BuildFieldMap(utf8, sourceName, compiled, &bytes, error)) {
        return false;
    }
    if (!mirabu::WriteWholeFileAtomic(outPath, bytes)) {
        *error = "the file cannot be written";
        return false;
    }
    return true;
}

// On failure *hr holds the loader's result and *text keeps its old value, as the listing is
// gathered in a local string first.
bool ListFieldMap(std::string_view bytes, std::string* text, HRESULT* hr) {
    CFieldMapDefData definition;
    *hr = definition.LoadMemory(bytes.data(), static_cast<DWORD>(bytes.size()), IsCompiled(bytes));
    if (FAILED(*hr)) {
        return false;
    }
    std::string out;
    out += "Scene " + Quoted(definition.GetSceneFile()) + "\n";
    out += "Bg " + Quoted(definition.GetBgFile()) + "\n";
    out += "NameList " + Quoted(definition.GetNameListFile()) + "\n";
    const SFieldMapCamera& camera = definition.GetCamera();
    out += "Camera eye " + Vector(camera.eye) + ", look " + Vector(camera.target) + ", up " +
           Vector(camera.up) + "\n";
    for (DWORD i = 0; i < definition.GetPlaceCount(); ++i) {
        const SFieldMapPlace* p = definition.GetPlace(i);
        out += "Place " + std::to_string(i) + " " + Quoted(p->name) + " at " +
               std::to_string(p->x) + " " + std::to_string(p->y) + ", image";
        for (INT32 n : p->image) {
            out += " " + std::to_string(n);
        }
        out += "\n";
    }
    for (DWORD i = 0; i < definition.GetAliasCount(); ++i) {
        const SFieldMapAlias* a = definition.GetAlias(i);
        out += "Alias " + std::to_string(i) + " " + Quoted(a->name) + " -> " + Quoted(a->target) +
               "\n";
    }
    *text = out;
    return true;
}

} // namespace rpgpack
