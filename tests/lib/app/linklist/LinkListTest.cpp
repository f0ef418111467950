/*
 * Checks CLinkList and its nodes: sorted insertion, moving and removing nodes, the node pool, and
 * rings built from bare nodes. A list is a ring closed by a head node that holds no entry; its
 * owner is null, while the other nodes name it as owner. Keys and RingIsConsistent walk that ring
 * from First until they are back at the head, and the tests compare the result after each change.
 */
#include "lib/app/LinkList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Ranks a new key before whatever it is compared with, so insertion stops at the first node.
struct SAlways {
    bool operator()(long, long) const { return true; }
};

// Counts the values alive, so the nodes that exist can be counted.
struct SCounted {
    // Returned by reference so that a test can reset the count. Copies count as well because a
    // list stores copies; assignment creates no object and leaves the count alone.
    static int& Alive() {
        static int alive = 0;
        return alive;
    }
    SCounted() { ++Alive(); }
    SCounted(const SCounted& o) : tag(o.tag) { ++Alive(); }
    SCounted& operator=(const SCounted&) = default;
    ~SCounted() { --Alive(); }
    int tag = 0;
};

template <class List> std::vector<long> Keys(List& list) {
    std::vector<long> keys;
    for (auto* n = list.First(); n != list.Head(); n = n->next) {
        keys.push_back(n->key);
    }
    return keys;
}

// For an empty list the loop does not run and only the head's null owner is checked.
template <class List> bool RingIsConsistent(List& list) {
    for (auto* n = list.First(); n != list.Head(); n = n->next) {
        if (n->owner != list.Head() || n->next->prev != n || n->prev->next != n) {
            return false;
        }
    }
    return list.Head()->owner == nullptr;
}

TEST(LinkList, LessThanKeepsAscendingOrderWithEqualKeysInArrivalOrder) {
    CLinkList<long, int> list;
    auto* a = list.Add(5, 1);
    list.Add(3, 2);
    auto* b = list.Add(5, 3);
    list.Add(1, 4);
    EXPECT_EQ(Keys(list), (std::vector<long>{1, 3, 5, 5}));
    EXPECT_EQ(a->next, b);
    EXPECT_TRUE(RingIsConsistent(list));
}

TEST(LinkList, AlwaysTrueComparisonPutsNewestFirst) {
    CLinkList<long, int, SAlways> list;
    list.Add(1, 0);
    list.Add(2, 0);
    list.Add(3, 0);
    EXPECT_EQ(Keys(list), (std::vector<long>{3, 2, 1}));
}

TEST(LinkList, PoolKeepsCapacityNodesAndReturnsNewestCachedFirst) {
    SCounted::Alive() = 0;
    {
        CLinkList<long, SCounted> list;
        ASSERT_TRUE(list.CreatePool(2));
        std::vector<CLinkListNode<long, SCounted>*> nodes;
        for (long i = 0; i < 5; ++i) {
            nodes.push_back(list.Add(i, SCounted{}));
        }
        EXPECT_EQ(SCounted::Alive(), 6); // with the head's own value
        list.UnlinkAll();
        EXPECT_TRUE(list.IsEmpty());
        EXPECT_EQ(list.PoolCount(), 2u);
        // The pool's two nodes keep their values constructed, so they count along with the head's.
        EXPECT_EQ(SCounted::Alive(), 3); // three deleted, two cached
        // The first two released were nodes[0] and nodes[1]; the last cached comes back first.
        EXPECT_EQ(list.AllocNode(), nodes[1]);
        auto* second = list.AllocNode();
        EXPECT_EQ(second, nodes[0]);
        // Nodes from AllocNode have left the pool and belong to the caller, which must delete
        // them.
        delete nodes[1];
        delete second;
        EXPECT_EQ(SCounted::Alive(), 1);
    }
    EXPECT_EQ(SCounted::Alive(), 0);
}

TEST(LinkList, RemoveChecksMembershipAndReturnsTheFollower) {
    CLinkList<long, int> list;
    CLinkList<long, int> other;
    auto* a = list.Add(1, 0);
    auto* b = list.Add(2, 0);
    auto* foreign = other.Add(7, 0);
    // A node of another list gives null and stays where it is.
    EXPECT_EQ(list.Remove(foreign), nullptr);
    EXPECT_EQ(Keys(other), (std::vector<long>{7}));
    EXPECT_EQ(list.Remove(a), b);
    // Removing the last node returns the head, the same end mark a walk stops at.
    EXPECT_EQ(list.Remove(b), list.Head());
    EXPECT_TRUE(list.IsEmpty());
}

TEST(LinkList, DestroyingALinkedNodeTakesItOut) {
    CLinkList<long, int> list;
    list.Add(1, 0);
    auto* mid = list.Add(2, 0);
    list.Add(3, 0);
    // The node's destructor joins its neighbours, so a plain delete leaves no dangling links.
    delete mid;
    EXPECT_EQ(Keys(list), (std::vector<long>{1, 3}));
    EXPECT_TRUE(RingIsConsistent(list));
}

TEST(LinkList, UnlinkingAHeadHandsTheRingToTheNextNode) {
    using Node = CLinkListNode<long, int>;
    Node head;
    Node n1, n2, n3;
    head.InsertSorted(1, &n1);
    head.InsertSorted(2, &n2);
    head.InsertSorted(3, &n3);
    // The first node becomes the head: its owner turns null and the remaining nodes are handed
    // over to it.
    head.Unlink();
    EXPECT_TRUE(head.IsAlone());
    EXPECT_EQ(n1.owner, nullptr);
    EXPECT_EQ(n2.owner, &n1);
    EXPECT_EQ(n3.owner, &n1);
    EXPECT_EQ(n1.next, &n2);
    EXPECT_EQ(n3.next, &n1);
    // Sorting on any node of the ring finds its head.
    Node n0;
    n3.InsertSorted(0, &n0);
    // As head, n1 takes no part in the order, so key 0 goes right behind it and not before its key
    // 1.
    EXPECT_EQ(n1.next, &n0);
    EXPECT_EQ(n0.owner, &n1);
}

TEST(LinkList, ReinsertingMovesTheNodeToItsNewPlace) {
    CLinkList<long, int> list;
    auto* a = list.Add(1, 0);
    list.Add(2, 0);
    list.Add(3, 0);
    // The node is still linked; inserting it takes it out of its old place first.
    list.InsertSorted(5, a);
    EXPECT_EQ(Keys(list), (std::vector<long>{2, 3, 5}));
    list.InsertSorted(0, a);
    EXPECT_EQ(Keys(list), (std::vector<long>{0, 2, 3}));
    // Before the head means the end of the list. No keys are compared, so 0 ends up behind 3.
    list.InsertBefore(list.Head(), a);
    EXPECT_EQ(Keys(list), (std::vector<long>{2, 3, 0}));
    EXPECT_TRUE(RingIsConsistent(list));
}

TEST(LinkList, CreatePoolEmptiesTheList) {
    CLinkList<long, int> list;
    list.Add(1, 0);
    ASSERT_TRUE(list.CreatePool(3));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.PoolCount(), 3u);
    // A capacity of zero is valid and leaves the list without a pool.
    ASSERT_TRUE(list.CreatePool(0));
    EXPECT_EQ(list.PoolCapacity(), 0u);
}

} // namespace
