// Cursors: the system's shapes, the program's own picture cursors, SetCursor and the show count.
#include "platform/window/WindowCore.h"

#include "platform/base/Path.h"

#include <png.h>

#include <algorithm>

#include <cstdio>
#include <cstring>

namespace mirabu::wnd {

namespace {

bool IsSystemCursorId(int id) {
    switch (id) {
        case 32512:
        case 32513:
        case 32514:
        case 32515:
        case 32516:
        case 32642:
        case 32643:
        case 32644:
        case 32645:
        case 32646:
        case 32648:
        case 32649:
        case 32650:
            return true;
        default:
            return false;
    }
}

// Wording for the "SetCursor" record. System ids without a case of their own share "system", and a
// null cursor reads "none".
const char* CursorName(const SCursor* c) {
    if (!c) {
        return "none";
    }
    switch (c->systemId) {
        case 0:
            return "picture";
        case 32512:
            return "arrow";
        case 32513:
            return "ibeam";
        case 32514:
            return "wait";
        case 32515:
            return "cross";
        case 32649:
            return "hand";
        case 32650:
            return "appstarting";
        default:
            return "system";
    }
}

// Handles are numbers from a counter, not pointers, so a stale one is simply not found in the map.
HCURSOR AddCursor(std::shared_ptr<SCursor> cur) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto h = reinterpret_cast<HCURSOR>(c.nextHandle);
    c.nextHandle += 4;
    c.cursors[h] = std::move(cur);
    return h;
}

// Expects an image whose header has been read, and ends its use on every path: the early returns
// free it, and libpng releases it itself when the read completes.
HCURSOR FromPngImage(png_image& image, POINT hotspot) {
    auto cur = std::make_shared<SCursor>();
    image.format = PNG_FORMAT_BGRA; // little-endian 0xAARRGGBB words
    // Checked before the pixel buffer is sized, so a header that claims a huge picture costs no
    // memory.
    if (image.width == 0 || image.height == 0 || image.width > 256 || image.height > 256) {
        png_image_free(&image);
        return nullptr;
    }
    cur->width = static_cast<int>(image.width);
    cur->height = static_cast<int>(image.height);
    cur->argb.resize(static_cast<size_t>(cur->width) * cur->height);
    // Row stride 0 means tightly packed rows, which matches a buffer of exactly width * height
    // pixels. No background colour is needed because the format keeps alpha.
    if (!png_image_finish_read(&image, nullptr, cur->argb.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    // Keeps the hotspot on the picture: with a width of 32, x = 40 becomes 31 and x = -5 becomes
    // 0.
    cur->hotspot = {std::clamp<LONG>(hotspot.x, 0, cur->width - 1),
                    std::clamp<LONG>(hotspot.y, 0, cur->height - 1)};
    return AddCursor(std::move(cur));
}

} // namespace

// Brings the backend in line with currentCursor and cursorCount; whoever changes either calls this
// afterwards, with the lock released.
void RefreshCursor() {
    SCursor* cur = nullptr;
    bool visible = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto it = c.cursors.find(c.currentCursor);
        cur = it == c.cursors.end() ? nullptr : it->second.get();
        // A count of 0 still shows the cursor. One hide makes it -1 and hides it; after two hides
        // it takes two shows to get it back.
        visible = cur && c.cursorCount >= 0;
    }
    Backend().ApplyCursor(cur, visible);
}

void ResetCursors() {
    SCore& c = Core();
    std::map<HCURSOR, std::shared_ptr<SCursor>> old;
    {
        Lock lk(c.mx);
        // Swapping moves the records out under the lock, and `old` keeps them alive for the
        // backend calls below.
        old.swap(c.cursors);
        c.currentCursor = nullptr;
        c.cursorCount = 0;
    }
    // Comes before the loop so that no cursor is freed while it is still the applied one.
    Backend().ApplyCursor(nullptr, true);
    for (auto& [h, cur] : old) {
        Backend().FreeCursor(cur.get());
    }
}

} // namespace mirabu::wnd

using namespace mirabu::wnd;

namespace mirabu {

HCURSOR LoadCursorFromPng(std::u16string_view path, POINT hotspot) {
    Backend();
    png_image image;
    // libpng wants the structure zeroed and its version set before the first read call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    std::string native = ToNativePath(path);
    // Fails for a file that cannot be opened and also for one whose PNG header cannot be read;
    // both report ERROR_FILE_NOT_FOUND.
    if (!png_image_begin_read_from_file(&image, native.c_str())) {
        SetLastErr(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    HCURSOR h = FromPngImage(image, hotspot);
    // Covers pixel data that does not decode as well as pictures that are empty or larger than 256
    // on a side.
    if (!h) {
        SetLastErr(ERROR_INVALID_DATA);
    }
    return h;
}

HCURSOR LoadCursorFromPngMemory(const void* data, std::size_t size, POINT hotspot) {
    Backend();
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!data || !png_image_begin_read_from_memory(&image, data, size)) {
        SetLastErr(ERROR_INVALID_DATA);
        return nullptr;
    }
    HCURSOR h = FromPngImage(image, hotspot);
    if (!h) {
        SetLastErr(ERROR_INVALID_DATA);
    }
    return h;
}

} // namespace mirabu

// Gives one shared handle per system shape: the first load of an id adds a record, later loads
// find it again.
HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
    Backend();
    // A value below 65536 is an id packed into the pointer; anything else would be a resource name
    // string.
    if (!IS_INTRESOURCE(name)) {
        SetLastErr(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    if (!IsSystemCursorId(id)) {
        // The program's own cursors come from mirabu::LoadCursorFromPng: there are no resources.
        SetLastErr(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    SCore& c = Core();
    {
        Lock lk(c.mx);
        for (auto& [h, cur] : c.cursors) {
            // Picture cursors have systemId 0, an id refused above, so they cannot match here.
            if (cur->systemId == id) {
                return h;
            }
        }
    }
    auto cur = std::make_shared<SCursor>();
    cur->systemId = id;
    return AddCursor(std::move(cur));
}

HICON LoadIconW(HINSTANCE, LPCWSTR name) {
    if (IS_INTRESOURCE(name)) {
        int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
        if (id >= 32512 && id <= 32518) {
            // The handle is only a number made from the id, 32512 giving 0x86F00; no icon is
            // stored for it.
            return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x7F000 + id));
        }
    }
    SetLastErr(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

// Returns the handle that was current before. A handle missing from the map counts as no cursor.
HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = nullptr;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        old = c.currentCursor;
        auto it = c.cursors.find(cursor);
        SCursor* cur = it == c.cursors.end() ? nullptr : it->second.get();
        // Keeps currentCursor either null or a key of the map, which RefreshCursor and
        // DestroyCursor build on.
        c.currentCursor = cur ? cursor : nullptr;
        if (old != c.currentCursor) {
            c.recorded.push_back(std::string("SetCursor ") + CursorName(cur));
        }
    }
    // Programs often set the same cursor on every mouse move; such a repeat goes neither to the
    // record nor to the backend.
    if (old != cursor) {
        RefreshCursor();
    }
    return old;
}

HCURSOR GetCursor() {
    SCore& c = Core();
    Lock lk(c.mx);
    return c.currentCursor;
}

int ShowCursor(BOOL show) {
    int count = 0;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        // Any nonzero argument counts as one step. From 0, a hide returns -1 and is recorded as
        // "ShowCursor 0 -1".
        c.cursorCount += show ? 1 : -1;
        count = c.cursorCount;
        char line[48];
        std::snprintf(line, sizeof line, "ShowCursor %d %d", show ? 1 : 0, count);
        c.recorded.push_back(line);
    }
    RefreshCursor();
    return count;
}

BOOL DestroyCursor(HCURSOR cursor) {
    std::shared_ptr<SCursor> cur;
    bool wasCurrent = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto it = c.cursors.find(cursor);
        // An unknown handle gives FALSE. A system cursor gives TRUE but stays, since LoadCursorW
        // hands the same handle to every caller.
        if (it == c.cursors.end() || it->second->systemId != 0) {
            return it != c.cursors.end() ? TRUE : FALSE; // shared system cursors stay
        }
        // This copy keeps the record alive past the erase, until FreeCursor has had its pointer.
        cur = it->second;
        c.cursors.erase(it);
        wasCurrent = c.currentCursor == cursor;
        if (wasCurrent) {
            c.currentCursor = nullptr;
        }
    }
    // The backend is switched away from the cursor before the cursor is freed.
    if (wasCurrent) {
        RefreshCursor();
    }
    Backend().FreeCursor(cur.get());
    return TRUE;
}

namespace mirabu {

// Copies the picture under the lock, so the caller's copy outlives a later DestroyCursor. For a
// system cursor systemId is set and there are no pixels.
bool GetCursorPicture(HCURSOR cursor, SCursorPicture* out) {
    wnd::SCore& c = wnd::Core();
    wnd::Lock lk(c.mx);
    auto it = c.cursors.find(cursor);
    if (it == c.cursors.end() || out == nullptr) {
        return false;
    }
    out->systemId = it->second->systemId;
    out->width = it->second->width;
    out->height = it->second->height;
    out->argb = it->second->argb;
    return true;
}

} // namespace mirabu
