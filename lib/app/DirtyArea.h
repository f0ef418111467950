// The changed parts of a drawing area since the last reset: a few non-overlapping rectangles,
// ordered by their top edge, that cover exactly what was added. Past its capacity, or when one
// rectangle covers everything, the set gives up the detail and the whole area is dirty.
// Main thread only: every instance shares one work list. Create and Release refuse (with an
// error in the log) on another thread.
#pragma once

#include "lib/app/LinkList.h"
#include "platform/base/WinTypes.h"

class CDirtyArea {
public:
    // Placement that always goes first: the work list is a stack.
    template <class Key> struct alway {
        bool operator()(const Key&, const Key&) const { return true; }
    };
    using RectList = CLinkList<LONG, RECT>;
    using WorkList = CLinkList<LONG, RECT, alway<LONG>>;

    CDirtyArea() = default;
    virtual ~CDirtyArea();
    CDirtyArea(const CDirtyArea&) = delete;
    CDirtyArea& operator=(const CDirtyArea&) = delete;

    // capacity rectangles at most (the length of the callers' arrays); the shared work list
    // keeps at least workSize spare nodes.
    bool Create(DWORD capacity, DWORD workSize);
    // Drops every rectangle and marks the whole area dirty.
    bool SetSize(const SIZE* size);
    // Clips and merges rect; null marks the whole area dirty.
    bool Add(const RECT* rect);
    bool Reset();
    // Copies the rectangles in order into out (room for outCount) and returns how many were
    // written; 0 while the whole area is dirty.
    static DWORD GetRects(RECT* out, DWORD outCount, const CDirtyArea* area);
    void Release();

    // Instances holding the shared work list, and its spare-node cache.
    static DWORD WorkListHolders() { return s_workHolders; }
    static DWORD WorkListCacheSize() { return s_workList.PoolCapacity(); }

    RectList rects;
    INT32 width = 0;
    INT32 height = 0;
    RECT bounds{0, 0, 0, 0};
    BYTE whole = 0;
    BYTE overflow = 0;
    BYTE holdsWorkList = 0;

private:
    bool Merge();
    void Compact();
    void MarkWhole();
    bool GiveUpDetail(); // a node could not be had mid-merge
    void DropWorkListReference();

    static WorkList s_workList;
    static DWORD s_workHolders;
};
