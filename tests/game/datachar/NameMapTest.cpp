/*
 * Checks the two maps from a key to a pointer, one keyed by text and one by number: sorted order,
 * equal keys side by side in the order they were added, and a cursor that lookups, walking and
 * removal share. The stored pointers are plain numbers that nothing dereferences.
 */
#include <gtest/gtest.h>

#include "game/datachar/NameMap.h"

namespace {

// Zero must not be used, since null is the maps' answer for "nothing there".
void* V(UINT_PTR value) {
    return reinterpret_cast<void*>(value);
}

// "A", "B", "A" with the values 1, 2, 3.
void FillABA(CNameMap* map) {
    map->Add(u"A", V(1));
    map->Add(u"B", V(2));
    map->Add(u"A", V(3));
}

TEST(NameMapTest, EqualKeysKeepTheirOrder) {
    CNameMap map;
    FillABA(&map);
    EXPECT_EQ(3u, map.GetCount());
    std::vector<void*> walk;
    for (void* v = map.GetAt(0); v != nullptr; v = map.GetNext()) {
        walk.push_back(v);
    }
    EXPECT_EQ((std::vector<void*>{V(1), V(3), V(2)}), walk);
    EXPECT_EQ(V(1), map.Find(u"A"));
    EXPECT_EQ(V(1), map.FindFirst(u"A"));
    // Goes on from FindFirst and ends with the equal keys, although "B" still follows.
    EXPECT_EQ(V(3), map.FindNext());
    EXPECT_EQ(nullptr, map.FindNext());
    EXPECT_EQ(nullptr, map.FindFirst(u"C"));
    EXPECT_EQ(nullptr, map.Find(u"C"));

    // Removes both entries of that key, not just the first.
    map.Remove(u"A");
    EXPECT_EQ(1u, map.GetCount());
    EXPECT_EQ(V(2), map.GetAt(0));
}

TEST(NameMapTest, CursorRules) {
    CNameMap map;
    FillABA(&map);
    // Out of range leaves the cursor where it was.
    EXPECT_EQ(V(3), map.GetAt(1));
    EXPECT_EQ(nullptr, map.GetAt(3));
    // The cursor still stands on index 1, so the next entry is index 2.
    EXPECT_EQ(V(2), map.GetNext());
    // Past the end, twice.
    EXPECT_EQ(nullptr, map.GetNext());
    EXPECT_EQ(nullptr, map.GetNext());
    // Removing the last entry answers 0.
    EXPECT_EQ(V(2), map.GetAt(2));
    EXPECT_EQ(nullptr, map.RemoveCurrent());
    EXPECT_EQ(2u, map.GetCount());
    // The cursor is past the end now, so nothing more is removed.
    EXPECT_EQ(nullptr, map.RemoveCurrent());
    EXPECT_EQ(2u, map.GetCount());
    // Removing while walking answers the next value.
    EXPECT_EQ(V(1), map.GetAt(0));
    EXPECT_EQ(V(3), map.RemoveCurrent());
    EXPECT_EQ(1u, map.GetCount());
}

TEST(NameMapTest, CodeUnitOrderAndArrays) {
    CNameMap map;
    map.Add(u"a", V(1));
    map.Add(u"B", V(2));
    map.Add(u"あ", V(3));
    void** values = nullptr;
    ASSERT_EQ(S_OK, map.ToArray(&values));
    // Sorted by code unit: "B" is 0x42, "a" 0x61 and "あ" 0x3042.
    EXPECT_EQ(V(2), values[0]);
    EXPECT_EQ(V(1), values[1]);
    EXPECT_EQ(V(3), values[2]);
    // The array belongs to the caller; an empty map hands out null instead.
    delete[] values;
    map.RemoveAll();
    EXPECT_EQ(0u, map.GetCount());
    EXPECT_EQ(S_OK, map.ToArray(&values));
    EXPECT_EQ(nullptr, values);
    EXPECT_EQ(nullptr, map.GetAt(0));
}

TEST(NameMapTest, IntMapOrdersNumerically) {
    CIntMap map;
    map.Add(7, V(1));
    map.Add(-2, V(2));
    map.Add(7, V(3));
    EXPECT_EQ(3u, map.GetCount());
    // Keys compare as signed numbers, so -2 comes before 7.
    EXPECT_EQ(V(2), map.GetAt(0));
    EXPECT_EQ(V(1), map.GetNext());
    EXPECT_EQ(V(3), map.GetNext());
    EXPECT_EQ(nullptr, map.GetNext());
    EXPECT_EQ(V(1), map.Find(7));
    EXPECT_EQ(nullptr, map.Find(5));
    map.RemoveAll();
    EXPECT_EQ(nullptr, map.Find(7));
}

} // namespace
