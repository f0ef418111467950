// Mosaic shapes: the parsed "MOZ0" data of one picture (CMosaicArea) and the
// working sets of shapes in screen coordinates (CVxMosaicArea).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/base/WinTypes.h"

// Result codes of both classes.
constexpr DWORD MOSAIC_OK = 0;
constexpr DWORD MOSAIC_OUT_OF_MEMORY = 2;
constexpr DWORD MOSAIC_INVALID_ARG = 3;
constexpr DWORD MOSAIC_BAD_MAGIC = 5;
constexpr DWORD MOSAIC_DAMAGED = 6;
constexpr DWORD MOSAIC_READ_PAST_END = 7;
constexpr DWORD MOSAIC_NOT_CREATED = 11;
constexpr DWORD MOSAIC_BAD_POSITION = 12;
constexpr DWORD MOSAIC_TOO_MANY = 15;

// Shape kinds.
constexpr DWORD MOSAIC_KIND_CENTRED = 0; // x, y centre; w, h half sizes; may rotate
constexpr DWORD MOSAIC_KIND_RECT = 1;    // x, y left and top; w, h width and height

constexpr DWORD MOSAIC_MAX_SHAPES = 1024;
constexpr DWORD MOSAIC_RECORD_SIZE = 16;     // i32 x, y, w, h
constexpr DWORD MOSAIC_INDEX_ENTRY_SIZE = 7; // u8 kind, u32 offset, u16 CRC (high byte first)
constexpr DWORD MOSAIC_HEADER_SIZE = 8;      // magic, u32 count
inline constexpr char MOSAIC_MAGIC[4] = {'M', 'O', 'Z', '0'};

struct SMosaicRect {
    INT32 x;
    INT32 y;
    INT32 w;
    INT32 h;
};

class CMosaicArea {
public:
    // Callbacks of Load: each returns a result code (0 success).
    using ReadProc = DWORD (*)(void* dst, DWORD size, void* context);
    using SeekProc = DWORD (*)(DWORD position, void* context);
    using TellProc = DWORD (*)(DWORD* position, void* context);
    using Entry = std::pair<INT32, std::unique_ptr<SMosaicRect>>;

    CMosaicArea() = default;
    virtual ~CMosaicArea() = default;
    CMosaicArea(const CMosaicArea&) = delete;
    CMosaicArea& operator=(const CMosaicArea&) = delete;

    void Clear() { m_Areas.clear(); }
    DWORD Add(INT32 kind, const SMosaicRect* rect);
    DWORD Load(ReadProc read, SeekProc seek, TellProc tell, void* context);
    DWORD LoadFromMemory(const void* data, DWORD size);

    const std::vector<Entry>& GetAreas() const { return m_Areas; }

private:
    std::vector<Entry> m_Areas; // in file order
};

// One shape of a working set. angle in radians (0 for shapes from pictures).
struct SVxMosaicArea {
    DWORD kind;
    INT32 x;
    INT32 y;
    INT32 w;
    INT32 h;
    FLOAT angle;
};

struct SVxMosaicNode {
    SVxMosaicArea area;
    SVxMosaicNode* prev;
    SVxMosaicNode* next;
};

// Bounding box of a shape; the angle is not taken into account.
RECT GetMosaicAreaBounds(const SVxMosaicArea& area);
// Whether the shape lies outside the clip rectangle (null clip: never).
bool IsMosaicAreaOutside(const SVxMosaicArea* area, const RECT* clip);

class CVxMosaicArea {
public:
    CVxMosaicArea() = default;
    virtual ~CVxMosaicArea() { Destroy(); }
    CVxMosaicArea(const CVxMosaicArea&) = delete;
    CVxMosaicArea& operator=(const CVxMosaicArea&) = delete;

    DWORD Create(DWORD capacity, INT32 width, INT32 height);
    void Destroy();
    DWORD Clear();
    DWORD SetSize(INT32 width, INT32 height);
    DWORD Add(const SVxMosaicArea* area);
    DWORD AddFrom(const CVxMosaicArea* source, const RECT* clip);
    DWORD CopyFrom(const CVxMosaicArea* source, const RECT* clip);
    DWORD AddFromMosaic(const CMosaicArea* source, const RECT* clip);
    DWORD Assign(const CMosaicArea* source, const RECT* clip);

    // Kind 0 shapes of source, moved, into target.
    static bool AddMoved(CVxMosaicArea* target, const CVxMosaicArea* source, const RECT* clip,
                         INT32 dx, INT32 dy);
    // Kind 0 shapes of source, scaled and rotated about the centre and moved, into target.
    static bool AddTransformed(CVxMosaicArea* target, const CVxMosaicArea* source, const RECT* clip,
                               INT32 dx, INT32 dy, FLOAT centreX, FLOAT centreY, FLOAT scaleX,
                               FLOAT scaleY, FLOAT rotation);

    // Walk from GetHead()->next until the head comes back; null before Create.
    const SVxMosaicNode* GetHead() const { return m_pHead; }
    DWORD GetCount() const;
    bool IsCreated() const { return m_pHead != nullptr; }
    INT32 GetWidth() const { return m_Width; }
    INT32 GetHeight() const { return m_Height; }
    DWORD GetCachedCount() const { return m_FreeCount; }

private:
    void Recycle(SVxMosaicNode* node);

    SVxMosaicNode* m_pHead = nullptr;
    SVxMosaicNode** m_ppFree = nullptr;
    DWORD m_FreeCount = 0;
    DWORD m_Capacity = 0;
    INT32 m_Width = 0;
    INT32 m_Height = 0;
};
