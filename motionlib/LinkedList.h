#pragma once
// LinkedList: the one container of the channel layer. A doubly linked list
// of untyped blocks; every stored block gets a rising id, the list keeps a
// current position for iteration, and a size policy decides what a store
// does once the list holds its maximum.
//
// A block is either the caller's (the list keeps the pointer and never frees
// it, unless delete_members or deleteDataNotCopied says so; such blocks must
// come from std::malloc) or the list's own copy (freed when its node goes).
// A block handed out by retrieve_head or retrieve_tail that the list had
// copied stays valid until the next retrieve or flush.
//
// Threads: one thread; there is no lock.

#include <cstddef>
#include <cstdint>

enum LIST_SIZING_MODE : int32_t {
    LIST_DROP_HEAD = 0,
    LIST_DROP_TAIL = 1,
    LIST_REFUSE_WHEN_FULL = 2,
    LIST_UNLIMITED = 3,
};

class LinkedListNode {
public:
    LinkedListNode(void* data, uint64_t size);

    void* data;
    uint64_t size;
    int32_t id = 0;
    int32_t copied = 0;
    LinkedListNode* next = nullptr;
    LinkedListNode* last = nullptr;
};

class LinkedList {
public:
    LinkedList();
    ~LinkedList();
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;

    void set_list_sizing_mode(int32_t maximumSize, LIST_SIZING_MODE mode);

    // Each returns the new node's id, or -1 (refused by the size policy, or
    // out of memory). copy != 0 stores a copy of size bytes of data.
    int store_at_head(void* data, size_t size, int copy);
    int store_at_tail(void* data, size_t size, int copy);
    int store_after_current_node(void* data, size_t size, int copy);
    int store_before_current_node(void* data, size_t size, int copy);

    // Remove the end node and return its block; null when empty.
    void* retrieve_head();
    void* retrieve_tail();

    void* get_head();
    void* get_tail();
    void* get_next();
    void* get_last();
    // Current is not changed.
    void* get_by_id(int32_t id);
    void* get_first_newer(int32_t id);
    void* get_last_newer(int32_t id);
    int32_t get_current_id() const;
    bool is_empty() const;

    void delete_node(int32_t id);
    // After deleting the current node, get_next and get_last go on from
    // where it was.
    void delete_current_node();
    void flush_list();
    // flush_list that also frees blocks the list did not copy.
    void delete_members();

    int32_t list_size = 0;
    int32_t maximumSize = 0;
    LIST_SIZING_MODE sizingMode = LIST_UNLIMITED;
    int32_t deleteDataNotCopied = 0;
    void* lastStoredData = nullptr;
    uint64_t lastStoredSize = 0;

private:
    enum class End { Head, Tail, AfterCurrent, BeforeCurrent };
    int Store(End where, void* data, size_t size, int copy);
    // Applies the size policy; false refuses the store.
    bool MakeRoom(End where);
    void* Retrieve(End where);
    void Unlink(LinkedListNode* node);
    void Free(LinkedListNode* node);
    void FreeLastRetrieved();
    void Link(LinkedListNode* node, LinkedListNode* after, LinkedListNode* before);

    LinkedListNode* head_ = nullptr;
    LinkedListNode* tail_ = nullptr;
    LinkedListNode* current_ = nullptr;
    LinkedListNode* bookmark_ = nullptr;
    int32_t nextId_ = 1;
    void* lastRetrievedData_ = nullptr;
    uint64_t lastRetrievedSize_ = 0;
    int32_t lastRetrievedCopied_ = 0;
};
