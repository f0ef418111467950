/*
 * Loads mosaic shapes from a CRC-checked stream and keeps working sets of them limited to a
 * canvas. A parsed picture owns its rectangles in a vector; a working set holds copies in a
 * circular list around a sentinel node. Shapes copied in from a picture or another set pass the
 * optional clip test first, then the canvas test in CVxMosaicArea::Add, which drops what lies off
 * the canvas and still reports success. Nodes released by Clear return to a cache whose size is
 * set in Create, and Create must come before any shape is added.
 */
#include "lib/app/MosaicAreaVx.h"

#include <cmath>
#include <cstring>
#include <new>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/Logger.h"

namespace {

// Reads size bytes and carries the running CRC over them; a short read is 7.
DWORD ReadCrc(CMosaicArea::ReadProc read, void* context, BYTE* dst, DWORD size, WORD* crc) {
    // Whatever error code the callback gives is replaced by this one, and the CRC advances only
    // over bytes that were really read.
    if (read(dst, size, context) != MOSAIC_OK) {
        return MOSAIC_READ_PAST_END;
    }
    CalcCrc16(dst, size, crc);
    return MOSAIC_OK;
}

struct SMemoryReader {
    const BYTE* data;
    DWORD size;
    DWORD pos;
};

DWORD MemoryRead(void* dst, DWORD size, void* context) {
    auto* r = static_cast<SMemoryReader*>(context);
    // Written as a subtraction so that a huge size cannot wrap the sum. It cannot go below zero,
    // because seeking keeps pos under size and reading moves it to size at most.
    if (size > r->size - r->pos) {
        return MOSAIC_READ_PAST_END;
    }
    std::memcpy(dst, r->data + r->pos, size);
    r->pos += size;
    return MOSAIC_OK;
}

DWORD MemorySeek(DWORD position, void* context) {
    auto* r = static_cast<SMemoryReader*>(context);
    if (position >= r->size) {
        return MOSAIC_BAD_POSITION;
    }
    r->pos = position;
    return MOSAIC_OK;
}

DWORD MemoryTell(DWORD* position, void* context) {
    *position = static_cast<SMemoryReader*>(context)->pos;
    return MOSAIC_OK;
}

// Shapes come from files: keep coordinate arithmetic free of overflow.
LONG ClampToLong(LONGLONG v) {
    // A left edge of 2147483600 with a width of 100 gives 2147483700, which is cut to 2147483647
    // instead of turning negative.
    if (v > 0x7FFFFFFFLL) {
        return 0x7FFFFFFF;
    }
    if (v < -0x80000000LL) {
        return -0x7FFFFFFF - 1;
    }
    return static_cast<LONG>(v);
}

INT32 WrapAdd(INT32 a, INT32 b) {
    // Unsigned addition wraps by definition, while overflow of a signed sum is undefined
    // behaviour.
    return static_cast<INT32>(static_cast<DWORD>(a) + static_cast<DWORD>(b));
}

// Conversion toward zero, saturating where the value does not fit.
INT32 TruncToInt(float v) {
    if (std::isnan(v)) {
        return 0;
    }
    // A cast of a float outside the target range is undefined, so both ends are caught first. The
    // bound is 2 to the power 31, because 2147483647 itself has no exact float.
    if (v >= 2147483648.0f) {
        return 0x7FFFFFFF;
    }
    if (v <= -2147483648.0f) {
        return -0x7FFFFFFF - 1;
    }
    return static_cast<INT32>(v);
}

} // namespace

DWORD CMosaicArea::Add(INT32 kind, const SMosaicRect* rect) {
    // Only the low byte of kind is tested, but the whole value is stored: 0x101 passes as kind 1.
    // CVxMosaicArea::AddFromMosaic therefore masks it again when reading.
    if ((kind & 0xFF) >= 2 || rect == nullptr) {
        return MOSAIC_INVALID_ARG;
    }
    if (m_Areas.size() >= MOSAIC_MAX_SHAPES) {
        return MOSAIC_TOO_MANY;
    }
    if (rect->w < 1 || rect->h < 1) {
        return MOSAIC_INVALID_ARG;
    }
    std::unique_ptr<SMosaicRect> copy(new (std::nothrow) SMosaicRect(*rect));
    if (!copy) {
        return MOSAIC_OUT_OF_MEMORY;
    }
    m_Areas.emplace_back(kind, std::move(copy));
    return MOSAIC_OK;
}

DWORD CMosaicArea::Load(ReadProc read, SeekProc seek, TellProc tell, void* context) {
    if (read == nullptr || seek == nullptr || tell == nullptr) {
        return MOSAIC_INVALID_ARG;
    }
    Clear();
    struct SIndexEntry {
        BYTE kind;
        DWORD offset;
        WORD crc;
    };
    // Each failure from here on empties the object, so a caller never sees a partly loaded
    // picture.
    auto fail = [this](DWORD code) {
        Clear();
        return code;
    };

    // One CRC runs over the magic, the count, the whole index and the stored CRC after it, so
    // these reads must stay in file order. Each record has a CRC of its own.
    WORD crc = GetCrc16Init();
    BYTE header[MOSAIC_HEADER_SIZE];
    if (ReadCrc(read, context, header, 4, &crc) != MOSAIC_OK) {
        return fail(MOSAIC_READ_PAST_END);
    }
    if (std::memcmp(header, MOSAIC_MAGIC, 4) != 0) {
        return fail(MOSAIC_BAD_MAGIC);
    }
    if (ReadCrc(read, context, header + 4, 4, &crc) != MOSAIC_OK) {
        return fail(MOSAIC_READ_PAST_END);
    }
    const DWORD count = le::Load32(header + 4);
    // Checked before the allocation, so that a damaged count cannot ask for a huge index.
    if (count > MOSAIC_MAX_SHAPES) {
        return fail(MOSAIC_DAMAGED);
    }

    std::unique_ptr<SIndexEntry[]> index(new (std::nothrow) SIndexEntry[count ? count : 1]);
    if (!index) {
        return fail(MOSAIC_OUT_OF_MEMORY);
    }
    for (DWORD i = 0; i < count; ++i) {
        BYTE kind;
        BYTE offset[4];
        BYTE stored[2];
        if (ReadCrc(read, context, &kind, 1, &crc) != MOSAIC_OK ||
            ReadCrc(read, context, offset, 4, &crc) != MOSAIC_OK ||
            ReadCrc(read, context, stored, 2, &crc) != MOSAIC_OK) {
            return fail(MOSAIC_READ_PAST_END);
        }
        if (kind >= 2) {
            return fail(MOSAIC_DAMAGED);
        }
        // The offset is little endian but the CRC has its high byte first: stored bytes 0x12, 0x34
        // give 0x1234.
        index[i] = {kind, le::Load32(offset), static_cast<WORD>((stored[0] << 8) | stored[1])};
    }
    BYTE headerCrc[2];
    if (ReadCrc(read, context, headerCrc, 2, &crc) != MOSAIC_OK) {
        return fail(MOSAIC_READ_PAST_END);
    }
    // The stored CRC was itself fed into the running one, so an intact header and index leave zero
    // here and no separate comparison is needed.
    if (crc != 0) {
        return fail(MOSAIC_DAMAGED);
    }

    for (DWORD i = 0; i < count; ++i) {
        // Records are found by offset, so they may lie anywhere in the data; the index alone
        // decides the order of the shapes. A seek error is passed on unchanged, unlike a read
        // error.
        const DWORD seekCode = seek(index[i].offset, context);
        if (seekCode != MOSAIC_OK) {
            return fail(seekCode);
        }
        BYTE raw[MOSAIC_RECORD_SIZE];
        WORD recordCrc = GetCrc16Init();
        if (ReadCrc(read, context, raw, MOSAIC_RECORD_SIZE, &recordCrc) != MOSAIC_OK) {
            return fail(MOSAIC_READ_PAST_END);
        }
        if (recordCrc != index[i].crc) {
            return fail(MOSAIC_DAMAGED);
        }
        const SMosaicRect rect = {
            static_cast<INT32>(le::Load32(raw)), static_cast<INT32>(le::Load32(raw + 4)),
            static_cast<INT32>(le::Load32(raw + 8)), static_cast<INT32>(le::Load32(raw + 12))};
        const DWORD added = Add(index[i].kind, &rect);
        // The kind was checked with the index, so this means a width or height below 1. That is
        // the data's fault rather than the caller's, hence the different code.
        if (added == MOSAIC_INVALID_ARG) {
            return fail(MOSAIC_DAMAGED);
        }
        if (added != MOSAIC_OK) {
            return fail(added);
        }
    }
    return MOSAIC_OK;
}

DWORD CMosaicArea::LoadFromMemory(const void* data, DWORD size) {
    if (data == nullptr) {
        return MOSAIC_INVALID_ARG;
    }
    // The reader lives on the stack and is used only while Load runs. The shapes are copied out,
    // so the caller's buffer may go once this returns.
    SMemoryReader reader = {static_cast<const BYTE*>(data), size, 0};
    return Load(MemoryRead, MemorySeek, MemoryTell, &reader);
}

RECT GetMosaicAreaBounds(const SVxMosaicArea& a) {
    // The sums are formed in 64 bits, where 32-bit operands cannot overflow, and clamped
    // afterwards. For x = 10 and w = 4, a centred shape spans 6 to 14 and a rectangle 10 to 14.
    const LONGLONG x = a.x, y = a.y, w = a.w, h = a.h;
    switch (a.kind) {
        case MOSAIC_KIND_CENTRED:
            return {ClampToLong(x - w), ClampToLong(y - h), ClampToLong(x + w), ClampToLong(y + h)};
        case MOSAIC_KIND_RECT:
            return {a.x, a.y, ClampToLong(x + w), ClampToLong(y + h)};
        default:
            return {0, 0, 0, 0};
    }
}

bool IsMosaicAreaOutside(const SVxMosaicArea* area, const RECT* clip) {
    // Null area is logged and reported as not outside, so the caller does not skip it on this
    // answer.
    if (area == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (clip == nullptr) {
        return false;
    }
    const RECT b = GetMosaicAreaBounds(*area);
    return b.left >= clip->right || b.right < clip->left || b.top >= clip->bottom ||
           b.bottom < clip->top;
}

DWORD CVxMosaicArea::Create(DWORD capacity, INT32 width, INT32 height) {
    if (width < 0 || height < 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return MOSAIC_INVALID_ARG;
    }
    // Calling Create again discards the shapes and the cache of the earlier set. Invalid sizes are
    // refused before this point and leave the old set intact.
    Destroy();
    m_pHead = new (std::nothrow) SVxMosaicNode{};
    if (m_pHead == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return MOSAIC_OUT_OF_MEMORY;
    }
    // The sentinel linked to itself is the empty list. Adding and walking then need no null checks
    // on the links.
    m_pHead->prev = m_pHead;
    m_pHead->next = m_pHead;
    if (capacity > 0) {
        m_ppFree = new (std::nothrow) SVxMosaicNode*[capacity];
        if (m_ppFree == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return MOSAIC_OUT_OF_MEMORY;
        }
        m_Capacity = capacity;
        for (DWORD i = 0; i < capacity; ++i) {
            m_ppFree[i] = new (std::nothrow) SVxMosaicNode{};
            if (m_ppFree[i] == nullptr) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
                return MOSAIC_OUT_OF_MEMORY;
            }
            // Counted node by node, so that after a failed allocation Destroy deletes exactly the
            // nodes that exist.
            m_FreeCount = i + 1;
        }
    }
    m_Capacity = capacity;
    m_FreeCount = capacity;
    m_Width = width;
    m_Height = height;
    return MOSAIC_OK;
}

void CVxMosaicArea::Destroy() {
    if (m_pHead != nullptr) {
        SVxMosaicNode* node = m_pHead->next;
        while (node != m_pHead) {
            SVxMosaicNode* next = node->next;
            delete node;
            node = next;
        }
        // The sentinel goes last because the loop above compares against it.
        delete m_pHead;
        m_pHead = nullptr;
    }
    for (DWORD i = 0; i < m_FreeCount; ++i) {
        delete m_ppFree[i];
    }
    delete[] m_ppFree;
    m_ppFree = nullptr;
    m_FreeCount = 0;
    m_Capacity = 0;
    m_Width = 0;
    m_Height = 0;
}

void CVxMosaicArea::Recycle(SVxMosaicNode* node) {
    // The cache never grows past its capacity. With capacity 2 and three shapes added, two nodes
    // came from the cache and one was allocated; on Clear the first two return and the third is
    // deleted.
    if (m_FreeCount < m_Capacity) {
        m_ppFree[m_FreeCount++] = node;
    } else {
        delete node;
    }
}

DWORD CVxMosaicArea::Clear() {
    if (m_pHead == nullptr) {
        return MOSAIC_OK;
    }
    SVxMosaicNode* node = m_pHead->next;
    while (node != m_pHead) {
        SVxMosaicNode* next = node->next;
        Recycle(node);
        node = next;
    }
    // Relinked only after the walk, which still needed the old links. Canvas size and cache stay,
    // so the set can be refilled at once.
    m_pHead->prev = m_pHead;
    m_pHead->next = m_pHead;
    return MOSAIC_OK;
}

DWORD CVxMosaicArea::SetSize(INT32 width, INT32 height) {
    if (width < 0 || height < 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return MOSAIC_INVALID_ARG;
    }
    // Shapes already in the list are not tested again; the new size applies to later calls of Add.
    m_Width = width;
    m_Height = height;
    return MOSAIC_OK;
}

DWORD CVxMosaicArea::GetCount() const {
    // No count is stored, so each call walks the whole list.
    DWORD count = 0;
    if (m_pHead != nullptr) {
        for (const SVxMosaicNode* n = m_pHead->next; n != m_pHead; n = n->next) {
            ++count;
        }
    }
    return count;
}

DWORD CVxMosaicArea::Add(const SVxMosaicArea* area) {
    if (area == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return MOSAIC_INVALID_ARG;
    }
    if (m_pHead == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return MOSAIC_NOT_CREATED;
    }
    const RECT b = GetMosaicAreaBounds(*area);
    // A rectangle with x = -5 and w = 5 has its right edge at 0 and is dropped. Callers cannot
    // tell this from an added shape by the result.
    if (b.right <= 0 || b.left > m_Width || b.bottom <= 0 || b.top > m_Height) {
        return MOSAIC_OK; // off the canvas: nothing to show
    }
    SVxMosaicNode* node = nullptr;
    if (m_FreeCount > 0) {
        node = m_ppFree[--m_FreeCount];
    } else {
        node = new (std::nothrow) SVxMosaicNode{};
        if (node == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return MOSAIC_OUT_OF_MEMORY;
        }
    }
    // A cached node still holds its former shape and links, so the area and both links are all
    // overwritten.
    node->area = *area;
    node->next = m_pHead;
    node->prev = m_pHead->prev;
    // The old tail is reached through m_pHead->prev, so it must be linked before that pointer is
    // changed. Appending at the tail keeps the shapes in the order they were added.
    m_pHead->prev->next = node;
    m_pHead->prev = node;
    return MOSAIC_OK;
}

DWORD CVxMosaicArea::AddFrom(const CVxMosaicArea* source, const RECT* clip) {
    if (source == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return MOSAIC_INVALID_ARG;
    }
    if (source->m_pHead == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return MOSAIC_NOT_CREATED;
    }
    // Adding to the source itself must not visit what this call appends.
    const SVxMosaicNode* const head = source->m_pHead;
    // Taken before anything is added. If a set holding A and B is added to itself, the walk ends
    // after B although B->next is by then the new copy of A. For an empty set head->next is head
    // and the loop does not run.
    const SVxMosaicNode* const last = head->prev;
    for (const SVxMosaicNode* n = head->next; n != head; n = (n == last) ? head : n->next) {
        if (IsMosaicAreaOutside(&n->area, clip)) {
            continue;
        }
        const DWORD code = Add(&n->area);
        // Shapes added before the failure stay in the list.
        if (code != MOSAIC_OK) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return code;
        }
    }
    return MOSAIC_OK;
}

DWORD CVxMosaicArea::CopyFrom(const CVxMosaicArea* source, const RECT* clip) {
    // Clear would empty the source before anything could be copied from it.
    if (source == this) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return MOSAIC_INVALID_ARG;
    }
    Clear();
    return AddFrom(source, clip);
}

DWORD CVxMosaicArea::AddFromMosaic(const CMosaicArea* source, const RECT* clip) {
    if (source == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return MOSAIC_INVALID_ARG;
    }
    if (m_pHead == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return MOSAIC_NOT_CREATED;
    }
    for (const auto& [kind, rect] : source->GetAreas()) {
        // Pictures carry no angle, so it starts at 0. The rectangle pointer needs no check, since
        // CMosaicArea::Add stores an entry only after its copy was allocated.
        const SVxMosaicArea area = {
            static_cast<DWORD>(kind & 0xFF), rect->x, rect->y, rect->w, rect->h, 0.0f};
        if (IsMosaicAreaOutside(&area, clip)) {
            continue;
        }
        const DWORD code = Add(&area);
        if (code != MOSAIC_OK) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return code;
        }
    }
    return MOSAIC_OK;
}

DWORD CVxMosaicArea::Assign(const CMosaicArea* source, const RECT* clip) {
    // The old shapes are gone even if the source is then refused.
    Clear();
    return AddFromMosaic(source, clip);
}

bool CVxMosaicArea::AddMoved(CVxMosaicArea* target, const CVxMosaicArea* source, const RECT* clip,
                             INT32 dx, INT32 dy) {
    if (target == nullptr || source == nullptr || source->m_pHead == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // Adding to the source itself must not visit what this call appends.
    const SVxMosaicNode* const head = source->m_pHead;
    const SVxMosaicNode* const last = head->prev;
    for (const SVxMosaicNode* n = head->next; n != head; n = (n == last) ? head : n->next) {
        // Rectangles are left out; only centred shapes are carried over.
        if (n->area.kind != MOSAIC_KIND_CENTRED) {
            continue;
        }
        SVxMosaicArea moved = n->area;
        moved.x = WrapAdd(moved.x, dx);
        moved.y = WrapAdd(moved.y, dy);
        if (IsMosaicAreaOutside(&moved, clip)) {
            continue;
        }
        if (target->Add(&moved) != MOSAIC_OK) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
    }
    return true;
}

bool CVxMosaicArea::AddTransformed(CVxMosaicArea* target, const CVxMosaicArea* source,
                                   const RECT* clip, INT32 dx, INT32 dy, FLOAT centreX,
                                   FLOAT centreY, FLOAT scaleX, FLOAT scaleY, FLOAT rotation) {
    if (target == nullptr || source == nullptr || source->m_pHead == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // The negated angle and the signs used in rx and ry cancel, so a positive rotation turns the x
    // axis toward the y axis. For a quarter turn s is -1 and c about 0, and the offset (10, 0)
    // becomes (0, 10).
    const float s = std::sin(-rotation);
    const float c = std::cos(-rotation);
    // Both half sizes use the larger factor, so a shape keeps its proportions while its centre
    // moves by the separate factors. With scales 2 and 1, half sizes 10 and 4 become 20 and 8.
    const float k = scaleX > scaleY ? scaleX : scaleY;
    // The centre and the rotated offset are truncated separately: a centre of 10.9 and an offset
    // of 2.9 give 10 + 2 = 12, not 13.
    const INT32 baseX = WrapAdd(TruncToInt(centreX), dx);
    const INT32 baseY = WrapAdd(TruncToInt(centreY), dy);
    // Adding to the source itself must not visit what this call appends.
    const SVxMosaicNode* const head = source->m_pHead;
    const SVxMosaicNode* const last = head->prev;
    for (const SVxMosaicNode* n = head->next; n != head; n = (n == last) ? head : n->next) {
        if (n->area.kind != MOSAIC_KIND_CENTRED) {
            continue;
        }
        SVxMosaicArea moved = n->area;
        const float ddx = (static_cast<float>(moved.x) - centreX) * scaleX;
        const float ddy = (static_cast<float>(moved.y) - centreY) * scaleY;
        const float rx = c * ddx + s * ddy;
        const float ry = c * ddy - s * ddx;
        moved.x = WrapAdd(TruncToInt(rx), baseX);
        moved.y = WrapAdd(TruncToInt(ry), baseY);
        // Truncation can bring a small shape to zero: a half size of 1 at factor 0.5 becomes 0.
        // Unlike CMosaicArea::Add, the Add of a working set does not test sizes.
        moved.w = TruncToInt(static_cast<float>(moved.w) * k);
        moved.h = TruncToInt(static_cast<float>(moved.h) * k);
        // The angle adds up over repeated transformations and is not reduced to a single turn.
        moved.angle = moved.angle + rotation;
        if (IsMosaicAreaOutside(&moved, clip)) {
            continue;
        }
        if (target->Add(&moved) != MOSAIC_OK) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
    }
    return true;
}
