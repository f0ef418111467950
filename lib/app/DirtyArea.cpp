/*
 * Collects the parts of a surface that need redrawing as a set of rectangles that do not overlap.
 * Add clips a rectangle and puts it on a work list, Merge cuts it against the stored ones until
 * nothing touches, and Compact joins stacked neighbours. When the detail cannot be kept, or one
 * rectangle covers everything, the area is marked whole, which stays so until Reset. Create must
 * come before Add, because it sets up the pools, and the work list is shared by all areas under a
 * holder count.
 */
#include "lib/app/DirtyArea.h"

#include <algorithm>

#include "lib/app/Logger.h"
#include "lib/app/MainThread.h"

CDirtyArea::WorkList CDirtyArea::s_workList;
// Number of areas that hold the work list; the last one to let go clears it.
DWORD CDirtyArea::s_workHolders = 0;

namespace {

struct SPiece {
    RECT rect;
    bool recheck; // may still touch other rectangles of the set
};

bool IsEmptyRect(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// Side by side with a common vertical edge counts as touching; one above the other with a
// common horizontal edge does not (the compaction pass joins those).
bool Touch(const RECT& a, const RECT& w) {
    // Example: right edge 10 against left edge 10 touches if the rows overlap, but bottom 10
    // against top 10 does not.
    return !(a.top >= w.bottom || w.top >= a.bottom || a.left > w.right || w.left > a.right);
}

bool Contains(const RECT& outer, const RECT& inner) {
    return inner.top >= outer.top && inner.bottom <= outer.bottom && inner.left >= outer.left &&
           inner.right <= outer.right;
}

// Cuts the union of a touching pair into horizontal bands: the parts of the existing rectangle
// a are settled, everything that holds part of w must be checked again.
int Split(const RECT& a, const RECT& w, SPiece* out) {
    // Nothing new is covered, so the existing rectangle goes back as it was.
    if (Contains(a, w)) {
        out[0] = {a, false};
        return 1;
    }
    if (Contains(w, a)) {
        // The larger new rectangle may reach others in the set, so it goes round again.
        out[0] = {w, true};
        return 1;
    }
    int n = 0;
    if (a.top < w.top) {
        out[n++] = {{a.left, a.top, a.right, w.top}, false};
    } else if (w.top < a.top) {
        out[n++] = {{w.left, w.top, w.right, a.top}, true};
    }
    // The rows both share, across their joint width. For a = (0,0,10,10) and w = (5,5,15,15), as
    // left, top, right, bottom, the bands are (0,0,10,5) settled, then (0,5,15,10) and
    // (5,10,15,15) to recheck. There are never more than three.
    out[n++] = {{std::min(a.left, w.left), std::max(a.top, w.top), std::max(a.right, w.right),
                 std::min(a.bottom, w.bottom)},
                true};
    if (w.bottom > a.bottom) {
        out[n++] = {{w.left, a.bottom, w.right, w.bottom}, true};
    } else if (w.bottom < a.bottom) {
        out[n++] = {{a.left, w.bottom, a.right, a.bottom}, false};
    }
    // Bands of equal width that meet become one.
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n;) {
            RECT& p = out[i].rect;
            const RECT& q = out[j].rect;
            if (q.top == p.bottom && q.left == p.left && q.right == p.right) {
                p.bottom = q.bottom;
                // A joined band needs checking if either part did. The index j stays put, as the
                // next band has moved into its place.
                out[i].recheck = out[i].recheck || out[j].recheck;
                std::copy(out + j + 1, out + n, out + j);
                --n;
            } else {
                ++j;
            }
        }
    }
    return n;
}

} // namespace

CDirtyArea::~CDirtyArea() {
    Release();
}

bool CDirtyArea::Create(DWORD capacity, DWORD workSize) {
    // The shared work list is rebuilt here without a lock.
    if (!CheckMainThread(SRCLOC)) {
        return false;
    }
    // Remembers a reference from an earlier Create, so that the same area is not counted twice.
    const bool held = holdsWorkList != 0;
    holdsWorkList = 0;
    rects.UnlinkAll();
    if (!held) {
        if (s_workHolders == 0 || s_workList.PoolCapacity() < workSize) {
            if (!s_workList.CreatePool(workSize)) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
                return false;
            }
        }
        ++s_workHolders;
    }
    if (!rects.CreatePool(capacity)) {
        // Gives back the reference, whether just taken or held before, since holdsWorkList is 0 at
        // this point.
        DropWorkListReference();
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    holdsWorkList = 1;
    return true;
}

bool CDirtyArea::SetSize(const SIZE* size) {
    if (size == nullptr || size->cx < 0 || size->cy < 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    width = size->cx;
    height = size->cy;
    rects.UnlinkAll();
    overflow = 0;
    // After a size change the old rectangles mean nothing, so everything is dirty.
    MarkWhole();
    return true;
}

bool CDirtyArea::Add(const RECT* rect) {
    // Null asks for the whole area, and once whole no rectangle can add anything.
    if (rect == nullptr || whole) {
        MarkWhole();
        return true;
    }
    RECT r = *rect;
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, width);
    r.bottom = std::min<LONG>(r.bottom, height);
    // In a 100 by 50 area (-10,40,30,80) is clipped to (0,40,30,50); one wholly outside ends up
    // empty and counts as success.
    if (IsEmptyRect(r)) {
        return true;
    }
    s_workList.UnlinkAll();
    if (s_workList.Add(r.top, r) == nullptr) {
        s_workList.UnlinkAll();
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    const bool result = Merge();
    s_workList.UnlinkAll();
    return result;
}

bool CDirtyArea::Merge() {
    RECT b = bounds;
    while (!s_workList.IsEmpty()) {
        WorkList::Node* workNode = s_workList.First();
        // A copy, because the node is released before the rectangle is used for the last time.
        const RECT w = workNode->value;
        b.left = std::min(b.left, w.left);
        b.top = std::min(b.top, w.top);
        b.right = std::max(b.right, w.right);
        b.bottom = std::max(b.bottom, w.bottom);

        RectList::Node* a = rects.First();
        while (a != rects.Head() && !Touch(a->value, w)) {
            a = a->next;
        }
        s_workList.ReleaseNode(workNode);
        // No stored rectangle touches it, so it is settled.
        if (a == rects.Head()) {
            if (rects.Add(w.top, w) == nullptr) {
                return GiveUpDetail();
            }
            continue;
        }
        SPiece pieces[3];
        const int count = Split(a->value, w, pieces);
        // The pieces replace the old rectangle; leaving it in would make them overlap it.
        rects.ReleaseNode(a);
        for (int i = 0; i < count; ++i) {
            const RECT& p = pieces[i].rect;
            if (pieces[i].recheck) {
                if (s_workList.Add(p.top, p) == nullptr) {
                    return GiveUpDetail();
                }
            } else if (rects.Add(p.top, p) == nullptr) {
                return GiveUpDetail();
            }
        }
    }
    bounds = b;
    Compact();
    return true;
}

void CDirtyArea::Compact() {
    DWORD count = 0;
    RectList::Node* const head = rects.Head();
    for (RectList::Node* r = rects.First(); r != head; r = r->next) {
        RectList::Node* s = r->next;
        // The early stop relies on the list running by ascending top. The bottom is read afresh
        // each time, so a stack of three joins in one pass: (0,0,10,5), (0,5,10,9) and (0,9,10,12)
        // become (0,0,10,12).
        while (s != head && s->value.top <= r->value.bottom) {
            // Fetched first, as the node may be released below.
            RectList::Node* following = s->next;
            if (s->value.top == r->value.bottom && s->value.left == r->value.left &&
                s->value.right == r->value.right) {
                r->value.bottom = s->value.bottom;
                rects.ReleaseNode(s);
            }
            s = following;
        }
        ++count;
    }
    if (count == 1) {
        const RECT& only = rects.First()->value;
        if (only.left <= 0 && only.top <= 0 && only.right >= width && only.bottom >= height) {
            MarkWhole();
        }
    }
    // The cache alone does not bound the count (nodes made while it was empty come back to it),
    // so the count itself keeps the rectangles within the callers' arrays.
    if ((count != 1 && rects.PoolCount() == 0) || count > rects.PoolCapacity()) {
        overflow = 1;
        MarkWhole();
    }
}

void CDirtyArea::MarkWhole() {
    // The stored rectangles can stay in the list, because Add and GetRects test this flag first.
    whole = 1;
    bounds = {0, 0, width, height};
}

bool CDirtyArea::GiveUpDetail() {
    s_workList.UnlinkAll();
    LogPrintf(SRCLOC, LogLevelError, u"error");
    MarkWhole();
    // Still a success: the whole area includes whatever was to be added.
    return true;
}

bool CDirtyArea::Reset() {
    rects.UnlinkAll();
    whole = 0;
    overflow = 0;
    bounds = {0, 0, 0, 0};
    return true;
}

DWORD CDirtyArea::GetRects(RECT* out, DWORD outCount, const CDirtyArea* area) {
    if (area == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return 0;
    }
    if (area->whole) {
        // An area with nothing dirty also gives 0, so the caller has to look at the whole flag to
        // tell the two apart.
        return 0;
    }
    const RectList::Node* const head = area->rects.Head();
    DWORD count = 0;
    for (const RectList::Node* n = head->next; n != head; n = n->next) {
        ++count;
    }
    if (count > outCount || (count != 0 && out == nullptr)) {
        // The caller's array is shorter than the capacity it asked for: the bounds cover
        // everything that was added.
        LogPrintf(SRCLOC, LogLevelError, u"error");
        if (out == nullptr || outCount == 0) {
            return 0;
        }
        out[0] = area->bounds;
        return 1;
    }
    DWORD i = 0;
    for (const RectList::Node* n = head->next; n != head; n = n->next) {
        out[i++] = n->value;
    }
    return i;
}

void CDirtyArea::DropWorkListReference() {
    if (s_workHolders != 0 && --s_workHolders == 0) {
        s_workList.Clear();
    }
}

void CDirtyArea::Release() {
    if (!CheckMainThread(SRCLOC)) {
        return;
    }
    // Only a held reference is dropped, so a repeated Release, or one after a failed Create, does
    // not disturb the count.
    if (holdsWorkList) {
        DropWorkListReference();
    }
    holdsWorkList = 0;
    rects.UnlinkAll();
}
