// The face catalog: the IPA fonts standing in for the Japanese system faces, the private
// fonts added by AddFontResourceExW, and the rules that pick a face for a requested name.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/base/LastError.h"
#include "platform/base/NameCompare.h"
#include "platform/base/Path.h"
#include "platform/base/WinError.h"
#include "platform/gdi/FontContext.h"
#include "platform/gdi/GdiInternal.h"

namespace mirabu::gdi {

namespace {

namespace fs = std::filesystem;

// Turns a requested face name and LOGFONTW into a font file or the synthetic glyphs. ResolveFace
// checks the synthetic switch, searches for the system faces on first need, matches real font
// names, and last falls back by alias, pitch and family. AddFontResourceExW and
// RemoveFontResourceExW keep the reference-counted private list; adding or dropping a file there,
// like flipping the synthetic switch, raises the generation number. All of this lives in one
// catalog under FontLock: the functions outside the gdi namespace take the lock, while
// ResolveFace, SyntheticMode and CatalogGeneration rely on the caller to hold it.
struct SFaceEntry {
    // Null until ReadFace succeeds, so a null file marks a system face that could not be found or
    // opened.
    std::shared_ptr<CFaceFile> file;
    std::vector<std::u16string> names; // family and full names, every language
    std::u16string displayName;        // Japanese family name, else English, else any
    bool bold = false;
    bool italic = false;
};

// One registered font file. The path is kept in canonical form so that two spellings of the same
// file meet in one entry, and a collection gives one face entry for each of its readable faces.
struct SPrivateFile {
    std::string path;
    // Successful adds not yet balanced by a remove; the entry goes when this reaches zero.
    int refs = 0;
    std::vector<SFaceEntry> faces;
};

// The system faces, in the order of the request kinds below.
enum EFaceKind { kGothic, kPGothic, kMincho, kPMincho, kKindCount };
constexpr const char* kIpaFiles[kKindCount] = {"ipag.ttf", "ipagp.ttf", "ipam.ttf", "ipamp.ttf"};
// Tried in this order, and the first folder holding a file wins for that face. The file name is
// appended directly, so each entry needs its trailing slash.
constexpr const char* kIpaFolders[] = {
    "/usr/share/fonts/opentype/ipafont-gothic/", "/usr/share/fonts/opentype/ipafont-mincho/",
    "/usr/share/fonts/truetype/ipafont-gothic/", "/usr/share/fonts/truetype/ipafont-mincho/",
    "/usr/share/fonts/opentype/ipafont/",        "/usr/share/fonts/truetype/ipafont/",
};
constexpr const char* kFontRoot = "/usr/share/fonts";
// When a face is missing, the nearest one that exists.
constexpr int kFallbackChain[kKindCount][kKindCount] = {
    {kGothic, kPGothic, kMincho, kPMincho},
    {kPGothic, kGothic, kPMincho, kMincho},
    {kMincho, kPMincho, kGothic, kPGothic},
    {kPMincho, kMincho, kPGothic, kGothic},
};

struct SAlias {
    const WCHAR* name;
    EFaceKind kind;
};
// These names choose only a kind. ResolveFace compares real font names first, so a private font
// that is itself called "MS Gothic" wins over this table.
constexpr SAlias kAliases[] = {
    {u"ＭＳ ゴシック", kGothic}, {u"MS Gothic", kGothic},     {u"ＭＳ Ｐゴシック", kPGothic},
    {u"MS PGothic", kPGothic},   {u"MS UI Gothic", kPGothic}, {u"ＭＳ 明朝", kMincho},
    {u"MS Mincho", kMincho},     {u"ＭＳ Ｐ明朝", kPMincho},  {u"MS PMincho", kPMincho},
};

struct SCatalog {
    bool systemBuilt = false;
    SFaceEntry system[kKindCount]; // file null when missing
    SFaceEntry lastResort;         // any other font, when no IPA font exists
    std::vector<SPrivateFile> privates;
    // Raised when the outcome of ResolveFace may change: the synthetic switch flips, or a private
    // file appears or goes. A change of reference count alone leaves it as it is.
    std::uint64_t generation = 1;
    bool synthetic = false;
};

SCatalog& Catalog() {
    static auto* catalog = new SCatalog; // never destroyed, see FontLock
    return *catalog;
}

// Joins each byte pair high byte first, so 0x30 0x42 becomes U+3042; an odd last byte is dropped.
// Any other encoding gives an empty string, which ReadFace skips.
std::u16string DecodeName(const FT_SfntName& n) {
    std::u16string out;
    if (n.platform_id == 0 || n.platform_id == 3) { // UTF-16BE
        for (FT_UInt i = 0; i + 1 < n.string_len; i += 2) {
            out.push_back(static_cast<WCHAR>((n.string[i] << 8) | n.string[i + 1]));
        }
    } else if (n.platform_id == 1 && n.encoding_id == 0) { // Mac Roman: its ASCII part only
        for (FT_UInt i = 0; i < n.string_len; ++i) {
            // One byte outside ASCII rejects the whole name, since a partly decoded one could
            // match the wrong request.
            if (n.string[i] >= 0x80) {
                return {};
            }
            out.push_back(n.string[i]);
        }
    }
    return out;
}

// Opens the file, then gathers its distinct names for matching and one name for display. On
// failure the entry is left untouched, so the caller may try another file with the same entry.
bool ReadFace(std::shared_ptr<CFaceFile> file, SFaceEntry* entry) {
    if (!file->Open()) {
        return false;
    }
    FT_Face face = file->Face();
    std::u16string japanese, english, any;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName n;
        // Name ID 1 is the family and 4 the full name. Both can be matched, but only family names
        // compete for the display name below.
        if (FT_Get_Sfnt_Name(face, i, &n) != 0 || (n.name_id != 1 && n.name_id != 4)) {
            continue;
        }
        std::u16string name = DecodeName(n);
        if (name.empty()) {
            continue;
        }
        if (n.name_id == 1) {
            // On platform 3, language 0x411 is Japanese and 0x409 is US English. The first name of
            // each is kept, and the first family name that fits neither branch becomes the
            // fallback.
            if (n.platform_id == 3 && n.language_id == 0x411 && japanese.empty()) {
                japanese = name;
            } else if (n.platform_id == 3 && n.language_id == 0x409 && english.empty()) {
                english = name;
            } else if (any.empty()) {
                any = name;
            }
        }
        // Fonts often repeat a name for several platforms and languages, so equal strings are
        // stored once.
        if (std::none_of(entry->names.begin(), entry->names.end(),
                         [&](const std::u16string& s) { return s == name; })) {
            entry->names.push_back(std::move(name));
        }
    }
    // No name record could be decoded, so FreeType's own family name is the last source. The
    // unsigned cast keeps a byte such as 0xE9 from being sign-extended to 0xFFE9.
    if (face->family_name != nullptr && entry->names.empty()) {
        for (const char* p = face->family_name; *p != 0; ++p) {
            any.push_back(static_cast<unsigned char>(*p));
        }
        entry->names.push_back(any);
    }
    entry->displayName = !japanese.empty() ? japanese : !english.empty() ? english : any;
    entry->bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    entry->italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    entry->file = std::move(file);
    return true;
}

// Lower-cases ASCII letters only, independent of the locale, so "A.TTF" is accepted as well as
// "a.ttf".
bool IsFontFileName(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

// Looks in the fixed folders first and walks the whole font root only when at least one of the
// four files is missing there. Another font is opened as a last resort only if none of the four
// can be read.
void BuildSystem(SCatalog& c) {
    if (c.systemBuilt) {
        return;
    }
    // Set before the search, so a search that finds nothing is not repeated on every later
    // request.
    c.systemBuilt = true;
    std::string found[kKindCount];
    for (int k = 0; k < kKindCount; ++k) {
        for (const char* folder : kIpaFolders) {
            std::error_code ec;
            const std::string path = std::string(folder) + kIpaFiles[k];
            // The error_code form makes a missing folder count as "not here" instead of throwing.
            if (fs::is_regular_file(path, ec)) {
                found[k] = path;
                break;
            }
        }
    }
    const bool allFound = std::all_of(std::begin(found), std::end(found),
                                      [](const std::string& s) { return !s.empty(); });
    std::vector<std::string> others;
    if (!allFound) {
        // Not at the usual places: look through the font folder (no font configuration).
        std::error_code ec;
        // Construction and increment report through ec, so a missing root or a failed step ends
        // the walk without an exception and keeps the paths gathered so far.
        for (fs::recursive_directory_iterator
                 it(kFontRoot, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec) || !IsFontFileName(it->path())) {
                continue;
            }
            const std::string name = it->path().filename().string();
            bool ipa = false;
            for (int k = 0; k < kKindCount; ++k) {
                if (name == kIpaFiles[k]) {
                    ipa = true;
                    // The walk only fills gaps: a path from the fixed folders, or an earlier hit,
                    // is not replaced.
                    if (found[k].empty()) {
                        found[k] = it->path().string();
                    }
                }
            }
            if (!ipa) {
                others.push_back(it->path().string());
            }
        }
    }
    bool any = false;
    for (int k = 0; k < kKindCount; ++k) {
        if (!found[k].empty() && ReadFace(std::make_shared<CFaceFile>(found[k], 0), &c.system[k])) {
            any = true;
        }
    }
    if (!any) {
        // Directory order is unspecified; sorting makes the same set of installed fonts give the
        // same last resort each time.
        std::sort(others.begin(), others.end());
        for (const std::string& path : others) {
            if (ReadFace(std::make_shared<CFaceFile>(path, 0), &c.lastResort)) {
                break;
            }
        }
    }
}

// The face of a family that best fits the weight and slant asked for.
const SFaceEntry* PickStyle(const std::vector<const SFaceEntry*>& faces, const LOGFONTW& lf) {
    const SFaceEntry* best = nullptr;
    // Below the lowest possible score, so even a face that fits neither weight nor slant is chosen
    // when it is the only one. An empty list gives null.
    int bestScore = -1;
    for (const SFaceEntry* f : faces) {
        // Weight counts 2 and slant 1, so weight decides first. For weight 700 upright, a bold
        // italic face scores 2 and a regular upright one 1, and the bold italic wins.
        const int score = (f->bold == (lf.lfWeight >= FW_SEMIBOLD) ? 2 : 0) +
                          (f->italic == (lf.lfItalic != 0) ? 1 : 0);
        // The strict comparison leaves a tie with the face listed first.
        if (score > bestScore) {
            best = f;
            bestScore = score;
        }
    }
    return best;
}

// An alias decides by name alone; otherwise the pitch and family bits do. FF_MODERN counts as
// fixed pitch whatever the pitch bits say. For example, FF_ROMAN with VARIABLE_PITCH gives
// kPMincho, and a value of 0 gives kPGothic.
EFaceKind KindFor(const LOGFONTW& lf, std::u16string_view name) {
    for (const SAlias& a : kAliases) {
        if (NamesEqualNoCase(a.name, name)) {
            return a.kind;
        }
    }
    const bool fixed =
        (lf.lfPitchAndFamily & 3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN;
    const bool roman = (lf.lfPitchAndFamily & 0xF0) == FF_ROMAN;
    return roman ? (fixed ? kMincho : kPMincho) : (fixed ? kGothic : kPGothic);
}

// weakly_canonical accepts a path whose file does not exist, so the callers can still report it as
// not found. If it fails, the native path serves as the key.
std::string CanonicalFontPath(const WCHAR* path) {
    const std::string native = ToNativePath(path);
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(native, ec);
    return ec ? native : canonical.string();
}

} // namespace

bool SyntheticMode() {
    return Catalog().synthetic;
}
std::uint64_t CatalogGeneration() {
    return Catalog().generation;
}

// A null file in the result means synthetic glyphs. Otherwise the result shares ownership of the
// face file, so it stays usable after the private font is removed from the catalog.
SResolvedFace ResolveFace(const LOGFONTW& lf, std::u16string_view name) {
    SCatalog& c = Catalog();
    if (c.synthetic || NamesEqualNoCase(name, kSyntheticFaceName)) {
        return {nullptr, kSyntheticFaceName};
    }
    // Comes after the synthetic test, so a process that asks only for synthetic glyphs does not
    // search the font folders.
    BuildSystem(c);

    // A family by one of its real names: the newest private font first, then the system's.
    std::vector<const SFaceEntry*> matches;
    std::u16string matchedName;
    // Adds a face at most once, however many of its names match. The reported name is the font's
    // own spelling from the first match, not the spelling of the request.
    auto collect = [&](const SFaceEntry& e) {
        for (const std::u16string& n : e.names) {
            if (NamesEqualNoCase(n, name)) {
                if (matches.empty()) {
                    matchedName = n;
                }
                matches.push_back(&e);
                return;
            }
        }
    };
    if (!name.empty()) {
        // The search stops after the first file with a match. Faces inside one collection
        // therefore compete on style, but faces in separate files do not: the newest file wins
        // even if an older one has the better weight.
        for (auto it = c.privates.rbegin(); it != c.privates.rend() && matches.empty(); ++it) {
            for (const SFaceEntry& e : it->faces) {
                collect(e);
            }
        }
        for (int k = 0; k < kKindCount && matches.empty(); ++k) {
            if (c.system[k].file != nullptr) {
                collect(c.system[k]);
            }
        }
    }
    // The matches point into the catalog and hold only while it is unchanged; the shared file
    // pointer is copied out before returning.
    if (const SFaceEntry* e = PickStyle(matches, lf); e != nullptr) {
        return {e->file, matchedName};
    }

    // The Japanese system faces and every other name: by name, else by pitch and family.
    const EFaceKind kind = KindFor(lf, name);
    // Each row starts with the wanted kind and covers all four. A kMincho request with only
    // ipagp.ttf installed passes kMincho, kPMincho and kGothic before it settles on kPGothic.
    for (int k : kFallbackChain[kind]) {
        if (c.system[k].file != nullptr) {
            return {c.system[k].file, c.system[k].displayName};
        }
    }
    if (c.lastResort.file != nullptr) {
        return {c.lastResort.file, c.lastResort.displayName};
    }
    return {nullptr, kSyntheticFaceName};
}

} // namespace mirabu::gdi

namespace mirabu {

void UseSyntheticGlyphs(bool on) {
    std::lock_guard lock(gdi::FontLock());
    gdi::SCatalog& c = gdi::Catalog();
    // Setting the current value again leaves the generation alone, so nested
    // CScopedSyntheticGlyphs with the same value cause no needless change.
    if (c.synthetic != on) {
        c.synthetic = on;
        ++c.generation;
    }
}

bool IsUsingSyntheticGlyphs() {
    std::lock_guard lock(gdi::FontLock());
    return gdi::Catalog().synthetic;
}

} // namespace mirabu

using namespace mirabu::gdi;

// Returns the number of usable faces in the file, or 0 with the last error set. Each successful
// call needs its own remove before the file leaves the catalog.
int AddFontResourceExW(const WCHAR* path, DWORD flags, void* reserved) {
    if (path == nullptr || path[0] == 0 || reserved != nullptr ||
        (flags & ~(FR_PRIVATE | FR_NOT_ENUM)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string canonical = CanonicalFontPath(path);
    std::lock_guard lock(FontLock());
    SCatalog& c = Catalog();
    // A file already registered is not parsed again: only its count rises, and the same face count
    // is returned.
    for (SPrivateFile& p : c.privates) {
        if (p.path == canonical) {
            ++p.refs;
            return static_cast<int>(p.faces.size());
        }
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(canonical, ec)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    FT_Face probe = nullptr;
    // Index -1 asks FreeType only to recognise the file and report how many faces it holds; the
    // real faces are opened one by one below.
    if (Library() == nullptr || FT_New_Face(Library(), canonical.c_str(), -1, &probe) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    const long count = probe->num_faces;
    FT_Done_Face(probe);

    SPrivateFile file;
    file.path = canonical;
    file.refs = 1;
    for (long i = 0; i < count; ++i) {
        SFaceEntry entry;
        // Faces that cannot be read are skipped, so a collection of three with one bitmap-only
        // face returns 2.
        if (ReadFace(std::make_shared<CFaceFile>(canonical, i), &entry)) {
            file.faces.push_back(std::move(entry));
        }
    }
    if (file.faces.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    // Taken before the move below empties the list.
    const int added = static_cast<int>(file.faces.size());
    c.privates.push_back(std::move(file));
    ++c.generation;
    return added;
}

int AddFontResourceW(const WCHAR* path) {
    return AddFontResourceExW(path, 0, nullptr);
}

// Undoes one add. The path must lead to the same canonical form as when the file was added; an
// unregistered file gives ERROR_FILE_NOT_FOUND.
BOOL RemoveFontResourceExW(const WCHAR* path, DWORD /*flags*/, void* /*reserved*/) {
    if (path == nullptr || path[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string canonical = CanonicalFontPath(path);
    std::lock_guard lock(FontLock());
    SCatalog& c = Catalog();
    for (auto it = c.privates.begin(); it != c.privates.end(); ++it) {
        if (it->path == canonical) {
            // Resolution changes only when the last reference goes, so only then is the generation
            // raised. The erase invalidates the iterator, and the function returns without using
            // it again.
            if (--it->refs == 0) {
                c.privates.erase(it); // fonts already realised keep their face
                ++c.generation;
            }
            return TRUE;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

BOOL RemoveFontResourceW(const WCHAR* path) {
    return RemoveFontResourceExW(path, 0, nullptr);
}
