/*
 * Turns a map's definition file, compiled or not, into arrays of places and aliases and answers
 * lookups by index or name. LoadFieldMapDefinition finds and opens the file, Replace runs the
 * statement parser over kRootTable, and the parser calls the SParse handlers, which fill a
 * separate content object that is moved into the definition once the parse succeeds. The name maps
 * hold array positions, so a lookup goes from name to position to entry. Statement order matters:
 * lines inside a block apply to the entry opened last, and an alias target must already be
 * defined.
 */
#include "game/fieldmap/FieldMapDefData.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/utilitys/DataFile.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/user/DefFileFormA.h"
#include "platform/base/Text.h"

CFieldMapDefData g_FieldMapDefData;

namespace {

constexpr WCHAR kArchive[] = u"fm.arc";
// Scene, background and name-list names end within this many characters.
constexpr size_t kFileNameChars = 260;

// Gives the form in which names are compared. With room for 32 characters including the
// terminator, a 40-character name keeps its first 31 and a 31-character name is unchanged. Two
// names that differ only after that point therefore count as the same. The result has to match
// what CopyFieldMapText stores, because stored names become the map keys and lookups search with
// this form.
std::u16string CutName(const WCHAR* name) {
    std::u16string text(name);
    if (text.size() >= kFieldMapNameChars) {
        text.resize(kFieldMapNameChars - 1);
    }
    return text;
}

} // namespace

// What the handlers fill: the content being built.
struct CFieldMapDefData::SParse {
    using Content = CFieldMapDefData::SContent;

    // The context is the content object that Replace hands to the parser, so handlers write there
    // and not into the live definition.
    static Content* Of(void* context) { return static_cast<Content*>(context); }

    // The handlers read a statement's arguments from index 1 upwards.
    static const WCHAR* Arg(const CDefTokenVector* tokens, DWORD index) {
        return tokens->At(index).text;
    }

    static HRESULT SetFileName(const CDefTokenVector* tokens, std::u16string* target) {
        const WCHAR* text = Arg(tokens, 1);
        // The longest accepted name has 259 characters, which leaves room for a terminator in 260.
        // A repeated statement replaces the earlier name.
        if (mirabu::WStrLen(text) >= kFileNameChars) {
            return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
        }
        *target = text;
        return S_OK;
    }

    static HRESULT Scene(const CDefTokenVector* tokens, DWORD, void* context) {
        return SetFileName(tokens, &Of(context)->sceneFile);
    }
    static HRESULT Bg(const CDefTokenVector* tokens, DWORD, void* context) {
        return SetFileName(tokens, &Of(context)->bgFile);
    }
    static HRESULT NameList(const CDefTokenVector* tokens, DWORD, void* context) {
        return SetFileName(tokens, &Of(context)->nameListFile);
    }

    static HRESULT Camera(const CDefTokenVector*, DWORD mode, void* context) {
        // Opening a block zeroes the camera, so vectors the block leaves out stay zero. Doing this
        // on close as well would wipe the values just read.
        if (mode != DefStatementClose) {
            Of(context)->camera = SFieldMapCamera{};
        }
        return S_OK;
    }

    static void ReadVector(const CDefTokenVector* tokens, float* out) {
        for (DWORD i = 0; i < 3; ++i) {
            out[i] = static_cast<float>(DefFileParseNumber(Arg(tokens, i + 1)));
        }
    }
    static HRESULT CameraPosition(const CDefTokenVector* tokens, DWORD, void* context) {
        ReadVector(tokens, Of(context)->camera.eye);
        return S_OK;
    }
    static HRESULT CameraLook(const CDefTokenVector* tokens, DWORD, void* context) {
        ReadVector(tokens, Of(context)->camera.target);
        return S_OK;
    }
    static HRESULT CameraUp(const CDefTokenVector* tokens, DWORD, void* context) {
        ReadVector(tokens, Of(context)->camera.up);
        return S_OK;
    }

    // The checks a new place or alias name passes, in order; kind is "Place" or "Alias".
    static HRESULT CheckNewName(const Content& c, const WCHAR* kind, DWORD count, DWORD limit,
                                const std::u16string& name) {
        // Checked first because the count is also the index of the next free array element: with
        // 32 entries present, the next would fall past the end.
        if (count >= limit) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError,
                               u"%s : 場所の最大定義数を超えています。", kind);
        }
        // Places and aliases share one set of names. Both maps are searched for either kind, so a
        // name cannot mean a place and an alias at once.
        if (c.placeIndex.count(name) != 0) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError,
                               u"%s : 同名の場所が既に定義されています。", kind);
        }
        if (c.aliasIndex.count(name) != 0) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError,
                               u"%s : 同名のエイリアスが既に定義されています。", kind);
        }
        return S_OK;
    }

    static HRESULT Place(const CDefTokenVector* tokens, DWORD mode, void* context) {
        if (mode == DefStatementClose) {
            return S_OK;
        }
        Content& c = *Of(context);
        const WCHAR* name = Arg(tokens, 1);
        HRESULT hr = CheckNewName(c, u"Place", c.placeCount, kFieldMapMaxPlaces, CutName(name));
        if (FAILED(hr)) {
            return hr;
        }
        SFieldMapPlace& place = c.places[c.placeCount];
        place = SFieldMapPlace{};
        hr = CopyFieldMapText(place.name, name);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        // The position is recorded before the count goes up, so the first place gets index 0 both
        // in the entry and in the name map, and GetPlace(place.index) returns the same entry.
        place.index = c.placeCount;
        c.placeIndex.emplace(place.name, c.placeCount);
        ++c.placeCount;
        return S_OK;
    }

    // The place whose block was opened last, which is the one that Image and Position lines
    // describe; null when there is none yet.
    static SFieldMapPlace* LastPlace(void* context) {
        Content& c = *Of(context);
        return c.placeCount == 0 ? nullptr : &c.places[c.placeCount - 1];
    }
    static HRESULT PlaceImage(const CDefTokenVector* tokens, DWORD, void* context) {
        SFieldMapPlace* place = LastPlace(context);
        for (DWORD i = 0; place != nullptr && i < 5; ++i) {
            place->image[i] = DefFileParseNumber(Arg(tokens, i + 1));
        }
        return S_OK;
    }
    static HRESULT PlacePosition(const CDefTokenVector* tokens, DWORD, void* context) {
        if (SFieldMapPlace* place = LastPlace(context)) {
            place->x = DefFileParseNumber(Arg(tokens, 1));
            place->y = DefFileParseNumber(Arg(tokens, 2));
        }
        return S_OK;
    }

    static HRESULT Alias(const CDefTokenVector* tokens, DWORD mode, void* context) {
        Content& c = *Of(context);
        if (mode == DefStatementClose) {
            // The target was zeroed when the block opened, so an empty one here means that no
            // Place line filled it. The count test comes first because aliasCount - 1 would wrap
            // around at zero.
            if (c.aliasCount != 0 && c.aliases[c.aliasCount - 1].target[0] == 0) {
                return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError,
                                   u"Alias : エイリアス対象が指定されていません。");
            }
            return S_OK;
        }
        const WCHAR* name = Arg(tokens, 1);
        HRESULT hr = CheckNewName(c, u"Alias", c.aliasCount, kFieldMapMaxAliases, CutName(name));
        if (FAILED(hr)) {
            return hr;
        }
        SFieldMapAlias& alias = c.aliases[c.aliasCount];
        alias = SFieldMapAlias{};
        hr = CopyFieldMapText(alias.name, name);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        alias.index = c.aliasCount;
        c.aliasIndex.emplace(alias.name, c.aliasCount);
        ++c.aliasCount;
        return S_OK;
    }

    static HRESULT AliasPlace(const CDefTokenVector* tokens, DWORD, void* context) {
        Content& c = *Of(context);
        const WCHAR* target = Arg(tokens, 1);
        // Only places defined earlier in the file are found here, so Place blocks must come before
        // the aliases that use them. An alias naming another alias fails too, which is why one
        // step is enough to resolve any alias.
        if (c.placeIndex.count(CutName(target)) == 0) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError,
                               u"Place : 指定された場所 \"%s\" は定義されていません。", target);
        }
        if (c.aliasCount == 0) {
            return S_OK;
        }
        const HRESULT hr = CopyFieldMapText(c.aliases[c.aliasCount - 1].target, target);
        return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error") : S_OK;
    }
};

namespace {

using P = CFieldMapDefData::SParse;

// Each row gives a statement name, its argument pattern, its handler and the table for a nested
// block. The pattern has one letter per argument, n for a number and s for a string, so "nnn"
// matches the three values ReadVector takes. The all-null row ends the table.
const SDefStatement kCameraTable[] = {
    {u"Position", u"nnn", &P::CameraPosition, nullptr},
    {u"Look", u"nnn", &P::CameraLook, nullptr},
    {u"Up", u"nnn", &P::CameraUp, nullptr},
    {kDefEndBlockName, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const SDefStatement kPlaceTable[] = {
    {u"Image", u"nnnnn", &P::PlaceImage, nullptr},
    {u"Position", u"nn", &P::PlacePosition, nullptr},
    {kDefEndBlockName, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const SDefStatement kAliasTable[] = {
    {u"Place", u"s", &P::AliasPlace, nullptr},
    {kDefEndBlockName, nullptr, &P::Alias, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const SDefStatement kRootTable[] = {
    {u"Scene", u"s", &P::Scene, nullptr},       {u"Bg", u"s", &P::Bg, nullptr},
    {u"NameList", u"s", &P::NameList, nullptr}, {u"Camera", nullptr, &P::Camera, kCameraTable},
    {u"Place", u"s", &P::Place, kPlaceTable},   {u"Alias", u"s", &P::Alias, kAliasTable},
    {nullptr, nullptr, nullptr, nullptr},
};

} // namespace

void CFieldMapDefData::Reset() {
    m.placeCount = 0;
    m.aliasCount = 0;
    // The two arrays hold plain data and can be cleared as bytes; the maps and strings manage
    // memory of their own and need their clear() calls.
    std::memset(m.places, 0, sizeof(m.places));
    std::memset(m.aliases, 0, sizeof(m.aliases));
    m.placeIndex.clear();
    m.aliasIndex.clear();
    m.sceneFile.clear();
    m.bgFile.clear();
    m.nameListFile.clear();
    m.camera = SFieldMapCamera{};
}

HRESULT CFieldMapDefData::Replace(bool compiled, HANDLE file, const void* data, DWORD size) {
    // Emptying first means that every failure below leaves an empty definition instead of the
    // previous map's. Pointers from GetPlace, FindPlace and the alias lookups point into m, so
    // they must not be kept across a load.
    Reset();
    // The braces zero the counts, which the handlers use as array positions from the first entry
    // on. The nothrow form turns a failed allocation into an error result.
    std::unique_ptr<SContent> parsed(new (std::nothrow) SContent{});
    if (parsed == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr =
        data != nullptr
            ? DefFileParseMemory(data, size, compiled, kRootTable, nullptr, parsed.get())
            : DefFileParse(file, size, compiled, kRootTable, nullptr, parsed.get());
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The name maps stay correct after the move because they store positions, not addresses of
    // entries.
    m = std::move(*parsed);
    return S_OK;
}

HRESULT CFieldMapDefData::Load(HANDLE file, DWORD size, bool compiled) {
    return Replace(compiled, file, nullptr, size);
}

HRESULT CFieldMapDefData::LoadMemory(const void* data, DWORD size, bool compiled) {
    static const BYTE kNothing = 0;
    // Replace takes null data to mean that it should read from the file handle. Passing the
    // address of a dummy byte keeps an empty buffer on the memory path; null data must come with
    // size 0.
    return Replace(compiled, INVALID_HANDLE_VALUE, data != nullptr ? data : &kNothing, size);
}

const SFieldMapPlace* CFieldMapDefData::GetPlace(DWORD index) const {
    return index < m.placeCount ? &m.places[index] : nullptr;
}

const SFieldMapAlias* CFieldMapDefData::GetAlias(DWORD index) const {
    return index < m.aliasCount ? &m.aliases[index] : nullptr;
}

// Places are searched before aliases. If alias "gate" has the target "hall", looking up "gate"
// misses among the places, finds the alias, then searches for "hall" with followAlias false, which
// ends the recursion after one step. With followAlias false from the start, "gate" gives null.
const SFieldMapPlace* CFieldMapDefData::FindPlace(const WCHAR* name, bool followAlias) const {
    if (name == nullptr) {
        return nullptr;
    }
    const auto it = m.placeIndex.find(CutName(name));
    if (it != m.placeIndex.end()) {
        return &m.places[it->second];
    }
    if (!followAlias) {
        return nullptr;
    }
    const SFieldMapAlias* alias = FindAlias(name);
    return alias != nullptr ? FindPlace(alias->target, false) : nullptr;
}

const SFieldMapAlias* CFieldMapDefData::FindAlias(const WCHAR* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    const auto it = m.aliasIndex.find(CutName(name));
    return it == m.aliasIndex.end() ? nullptr : &m.aliases[it->second];
}

// Failures up to opening the file and reading its size leave the definition as it was; once Load
// is called, a failure leaves it empty.
HRESULT LoadFieldMapDefinition(CFieldMapDefData* definition) {
    if (definition == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const WCHAR* mapName = GetCurrentFieldMapSaveData()->GetMapName();
    if (mapName[0] == 0) {
        return LogPrintfHr(HR_NO_MORE_ITEMS, SRCLOC, LogLevelError, u"error");
    }
    WCHAR path[MAX_PATH];
    bool compiled = false;
    // Besides the path, this reports whether the file found is compiled, and that flag must reach
    // Load so the parser reads the right form.
    HRESULT hr = FindDefDataFile(kArchive, path, mapName, &compiled);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    CArchiveReader file;
    hr = OpenDataFile(&file, kArchive, path, nullptr);
    DWORD size = 0;
    // The size is asked for only after a successful open, so the one check below covers both steps
    // and keeps the first error.
    if (SUCCEEDED(hr)) {
        hr = file.GetSize32(&size);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The reader owns the open file, so it has to stay in scope until Load has finished with the
    // handle.
    hr = definition->Load(file.GetNativeHandle(), size, compiled);
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error") : S_OK;
}

HRESULT ReloadFieldMapDefinition() {
    // An empty name counts as success here, while LoadFieldMapDefinition reports it as an error.
    // The global definition keeps its present content in that case.
    if (GetCurrentFieldMapSaveData()->GetMapName()[0] == 0) {
        return S_OK;
    }
    return LoadFieldMapDefinition(&g_FieldMapDefData);
}
