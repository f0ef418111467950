// The own circular doubly linked list with a cache of spare nodes. A node goes in front of the
// first element whose key the comparison puts after the new key, so a less-than comparison keeps
// ascending order (equal keys in insertion order) and an always-true one makes a stack.
// Single-threaded: no lock.
#pragma once

#include <functional>
#include <new>

#include "platform/base/WinTypes.h"

template <class Key, class Value, class Compare = std::less<Key>> class CLinkListNode {
public:
    CLinkListNode() : key(), value(), owner(nullptr), next(this), prev(this) {}
    virtual ~CLinkListNode() { Unlink(); }
    CLinkListNode(const CLinkListNode&) = delete;
    CLinkListNode& operator=(const CLinkListNode&) = delete;

    bool IsAlone() const { return next == this && prev == this; }
    // The head of the ring this node belongs to (itself for a head or a lone node).
    CLinkListNode* Head() { return owner == nullptr ? this : owner; }

    bool Unlink() {
        if (owner == nullptr && !IsAlone()) {
            // A head with other nodes: the next one takes over the ring.
            CLinkListNode* newHead = next;
            newHead->owner = nullptr;
            for (CLinkListNode* n = newHead->next; n != newHead; n = n->next) {
                if (n != this) {
                    n->owner = newHead;
                }
            }
        } else if (IsAlone()) {
            owner = nullptr;
            return true;
        }
        next->prev = prev;
        prev->next = next;
        next = this;
        prev = this;
        owner = nullptr;
        return true;
    }

    void SetValue(const Value& v) { value = v; }

    // Links node directly in front of this one.
    void InsertBefore(CLinkListNode* node) {
        if (node == this) {
            return;
        }
        node->Unlink();
        node->owner = owner == nullptr ? this : owner;
        node->next = this;
        node->prev = prev;
        prev->next = node;
        prev = node;
    }

    // Gives node the key and links it at its place in this node's ring.
    bool InsertSorted(const Key& k, CLinkListNode* node) {
        CLinkListNode* head = Head();
        CLinkListNode* stop = head->next;
        Compare compare;
        while (stop != head && !compare(k, stop->key)) {
            stop = stop->next;
        }
        if (stop == node) {
            stop = node->next; // the node keeps its place among its neighbours
        }
        node->key = k;
        stop->InsertBefore(node);
        return true;
    }

    Key key;
    Value value;
    CLinkListNode* owner;
    CLinkListNode* next;
    CLinkListNode* prev;
};

template <class Key, class Value, class Compare = std::less<Key>> class CLinkList {
public:
    using Node = CLinkListNode<Key, Value, Compare>;

    CLinkList() = default;
    virtual ~CLinkList() { Clear(); }
    CLinkList(const CLinkList&) = delete;
    CLinkList& operator=(const CLinkList&) = delete;

    Node* Head() { return &m_head; }
    const Node* Head() const { return &m_head; }
    Node* First() { return m_head.next; }
    bool IsEmpty() const { return m_head.next == &m_head; }
    DWORD PoolCapacity() const { return m_poolCapacity; }
    DWORD PoolCount() const { return m_poolCount; }

    bool CreatePool(DWORD count) {
        Clear();
        if (count == 0) {
            return true;
        }
        m_pool = new (std::nothrow) Node*[count]();
        if (m_pool == nullptr) {
            Clear();
            return false;
        }
        m_poolCapacity = count;
        for (DWORD i = 0; i < count; ++i) {
            Node* n = new (std::nothrow) Node();
            if (n == nullptr) {
                Clear();
                return false;
            }
            m_pool[m_poolCount++] = n;
        }
        return true;
    }

    void Clear() {
        UnlinkAll();
        for (DWORD i = 0; i < m_poolCount; ++i) {
            delete m_pool[i];
        }
        delete[] m_pool;
        m_pool = nullptr;
        m_poolCapacity = 0;
        m_poolCount = 0;
    }

    void UnlinkAll() {
        while (!IsEmpty()) {
            ReleaseNode(m_head.next);
        }
    }

    Node* AllocNode() {
        if (m_poolCount > 0) {
            --m_poolCount;
            Node* n = m_pool[m_poolCount];
            m_pool[m_poolCount] = nullptr;
            return n;
        }
        return new (std::nothrow) Node();
    }

    bool InsertSorted(const Key& k, Node* node) { return m_head.InsertSorted(k, node); }

    Node* Add(const Key& k, const Value& v) {
        Node* n = AllocNode();
        if (n == nullptr) {
            return nullptr;
        }
        n->SetValue(v);
        InsertSorted(k, n);
        return n;
    }

    void InsertBefore(Node* position, Node* node) { position->InsertBefore(node); }

    // The first node with the key, or null.
    Node* Find(const Key& k) {
        for (Node* n = m_head.next; n != &m_head; n = n->next) {
            if (n->key == k) {
                return n;
            }
        }
        return nullptr;
    }

    // The node that followed the removed one (the head after the last element); null when the
    // node is not in this list.
    Node* Remove(Node* node) {
        for (Node* n = m_head.next; n != &m_head; n = n->next) {
            if (n == node) {
                Node* following = n->next;
                ReleaseNode(n);
                return following;
            }
        }
        return nullptr;
    }

    // Unlinks the node and caches or deletes it; no membership check.
    void ReleaseNode(Node* node) {
        node->Unlink();
        if (m_poolCount < m_poolCapacity) {
            m_pool[m_poolCount++] = node;
        } else {
            delete node;
        }
    }

private:
    Node m_head;
    Node** m_pool = nullptr;
    DWORD m_poolCapacity = 0;
    DWORD m_poolCount = 0;
};
