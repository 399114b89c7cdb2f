/*
 * Keeps untyped blocks in a doubly linked chain with rising ids, a current position and a size
 * policy. The four store calls share Store, which asks MakeRoom first, copies the block if told to
 * and has Link join the new node. Single nodes leave through Unlink, which also repairs the
 * current position. The bookmark is a node outside the chain that takes over when the current node
 * goes, so a loop may delete while it walks. The copied flag decides ownership: Free releases a
 * copied block, while Retrieve hands it out and releases it at the next retrieve or flush.
 */
#include "motionlib/LinkedList.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "motionlib/ErrorText.h"

using meridal::motion::WriteErrorText;

LinkedListNode::LinkedListNode(void* d, uint64_t s) : data(d), size(s) {}

// The bookmark lives as long as the list. Stored ids start at 1, so its id of -1 matches no node.
LinkedList::LinkedList() {
    bookmark_ = new LinkedListNode(nullptr, 0);
    bookmark_->id = -1;
}

// The flush comes first because it still writes to the bookmark.
LinkedList::~LinkedList() {
    flush_list();
    delete bookmark_;
}

// Trims nothing by itself. MakeRoom drops at most one node per store, so a list of 5 whose maximum
// becomes 3 stays at 5 while stores go on.
void LinkedList::set_list_sizing_mode(int32_t maximum, LIST_SIZING_MODE mode) {
    maximumSize = maximum;
    sizingMode = mode;
}

void LinkedList::Free(LinkedListNode* node) {
    if (node->copied || deleteDataNotCopied)
        std::free(node->data);
    delete node;
}

void LinkedList::FreeLastRetrieved() {
    if (lastRetrievedCopied_)
        std::free(lastRetrievedData_);
    lastRetrievedData_ = nullptr;
    lastRetrievedSize_ = 0;
    lastRetrievedCopied_ = 0;
}

// Takes node out of the chain. A current node that goes is stood in for by
// the bookmark, and a bookmark that pointed at it moves past it, so that
// iteration never meets a freed node.
void LinkedList::Unlink(LinkedListNode* node) {
    if (node->last)
        node->last->next = node->next;
    else
        head_ = node->next;
    if (node->next)
        node->next->last = node->last;
    else
        tail_ = node->last;
    if (bookmark_->next == node)
        bookmark_->next = node->next;
    if (bookmark_->last == node)
        bookmark_->last = node->last;
    // The bookmark copies both neighbours before the node is freed. In A B C with B current,
    // get_next then gives C and get_last gives A.
    if (current_ == node) {
        bookmark_->next = node->next;
        bookmark_->last = node->last;
        current_ = bookmark_;
    }
    list_size = list_size > 0 ? list_size - 1 : 0;
}

void LinkedList::Link(LinkedListNode* node, LinkedListNode* after, LinkedListNode* before) {
    node->last = after;
    node->next = before;
    if (after)
        after->next = node;
    else
        head_ = node;
    if (before)
        before->last = node;
    else
        tail_ = node;
}

bool LinkedList::MakeRoom(End where) {
    if (sizingMode == LIST_UNLIMITED || list_size < maximumSize)
        return true;
    const bool atHead = where == End::Head;
    const bool atTail = where == End::Tail;
    const auto drop = [this](LinkedListNode* node) {
        if (!node)
            return;
        Unlink(node);
        // The list had copied the block: nobody else can free it.
        Free(node);
    };
    switch (sizingMode) {
    // A store at the end the policy drops from is refused: a full list loses its head to take a
    // tail store, but answers a head store with -1.
    case LIST_DROP_HEAD:
        if (atHead)
            return false;
        drop(head_);
        return true;
    case LIST_DROP_TAIL:
        if (atTail) {
            WriteErrorText("LinkedList: Invalid list_sizing_mode.\n");
            return false;
        }
        drop(tail_);
        return true;
    default:
        if (!atHead)
            WriteErrorText("LinkedList: Invalid list_sizing_mode.\n");
        return false;
    }
}

int LinkedList::Store(End where, void* data, size_t size, int copy) {
    if (!MakeRoom(where))
        return -1;
    if (where == End::Head && !head_ && tail_)
        return -1;
    if (!tail_ && head_) {
        if (where == End::Tail)
            WriteErrorText("LinkedList: Tail is NULL but head is not.\n");
        else if (where == End::AfterCurrent)
            WriteErrorText("LinkedList: Tail is NULL but the head is not.\n");
        else if (where == End::BeforeCurrent)
            WriteErrorText("LinkedList: Tail is NULL but head is not.\n");
        if (where != End::Head)
            return -1;
    }
    void* block = data;
    // A copy of size 0 still gets one byte, because malloc(0) may return null and null has to mean
    // failure here.
    if (copy) {
        block = std::malloc(size > 0 ? size : 1);
        if (!block)
            return -1;
        if (data && size > 0)
            std::memcpy(block, data, size);
    }
    auto* node = new (std::nothrow) LinkedListNode(block, size);
    if (!node) {
        if (copy)
            std::free(block);
        if (where == End::Tail)
            WriteErrorText("LinkedList: Couldn't create new node to store_at_tail.\n");
        else if (where == End::AfterCurrent)
            WriteErrorText("LinkedList: Couldn't create new node to store_after_current.\n");
        else if (where == End::BeforeCurrent)
            WriteErrorText("LinkedList: Couldn't create new node to store_before_current.\n");
        return -1;
    }
    lastStoredData = block;
    lastStoredSize = size;
    node->copied = copy ? 1 : 0;
    // flush_list does not reset the counter, so an id kept from before a flush does not match a
    // later node.
    node->id = nextId_++;
    switch (where) {
    case End::Head:
        Link(node, nullptr, head_);
        break;
    case End::Tail:
        Link(node, tail_, nullptr);
        break;
    case End::AfterCurrent:
    case End::BeforeCurrent:
        // With no current node, both positional stores append at the tail and make the new node
        // current. In the other cases current_ stays where it was.
        if (!current_) {
            Link(node, tail_, nullptr);
            current_ = node;
        } else if (current_ == bookmark_) {
            // Into the gap the deleted current node left; the gap stays
            // on the side the store asked for.
            Link(node, bookmark_->last, bookmark_->next);
            if (where == End::AfterCurrent)
                bookmark_->next = node;
            else
                bookmark_->last = node;
        } else if (where == End::AfterCurrent) {
            Link(node, current_, current_->next);
        } else {
            Link(node, current_->last, current_);
        }
        break;
    }
    list_size++;
    return node->id;
}

int LinkedList::store_at_head(void* data, size_t size, int copy) {
    return Store(End::Head, data, size, copy);
}

int LinkedList::store_at_tail(void* data, size_t size, int copy) {
    return Store(End::Tail, data, size, copy);
}

int LinkedList::store_after_current_node(void* data, size_t size, int copy) {
    return Store(End::AfterCurrent, data, size, copy);
}

int LinkedList::store_before_current_node(void* data, size_t size, int copy) {
    return Store(End::BeforeCurrent, data, size, copy);
}

void* LinkedList::Retrieve(End where) {
    LinkedListNode* node = where == End::Head ? head_ : tail_;
    if (!node)
        return nullptr;
    // Ends the life of a copied block handed out earlier. An empty list has returned by now, so a
    // failed retrieve leaves that block valid.
    FreeLastRetrieved();
    lastRetrievedData_ = node->data;
    lastRetrievedSize_ = node->size;
    lastRetrievedCopied_ = node->copied;
    Unlink(node);
    // Only the node goes; its block is passed to the caller.
    delete node;
    return lastRetrievedData_;
}

void* LinkedList::retrieve_head() {
    return Retrieve(End::Head);
}

void* LinkedList::retrieve_tail() {
    return Retrieve(End::Tail);
}

void* LinkedList::get_head() {
    current_ = head_;
    return current_ ? current_->data : nullptr;
}

void* LinkedList::get_tail() {
    current_ = tail_;
    return current_ ? current_->data : nullptr;
}

// At the end this returns null but leaves current_ on the last node, so get_last afterwards gives
// the node before it.
void* LinkedList::get_next() {
    if (!current_ || !current_->next)
        return nullptr;
    current_ = current_->next;
    return current_->data;
}

void* LinkedList::get_last() {
    if (!current_ || !current_->last)
        return nullptr;
    current_ = current_->last;
    return current_->data;
}

void* LinkedList::get_by_id(int32_t id) {
    for (LinkedListNode* n = head_; n; n = n->next)
        if (n->id == id)
            return n->data;
    return nullptr;
}

// Goes by position, not by smallest id. After two tail stores (1, 2) and a head store (3) the
// order is 3 1 2: get_first_newer(1) stops at 3, get_last_newer(1) at 2. When nothing is newer,
// current_ is unchanged.
void* LinkedList::get_first_newer(int32_t id) {
    for (LinkedListNode* n = head_; n; n = n->next) {
        if (n->id > id) {
            current_ = n;
            return n->data;
        }
    }
    return nullptr;
}

void* LinkedList::get_last_newer(int32_t id) {
    for (LinkedListNode* n = tail_; n; n = n->last) {
        if (n->id > id) {
            current_ = n;
            return n->data;
        }
    }
    return nullptr;
}

// A deleted current node also answers -1, since the bookmark stands in its place.
int32_t LinkedList::get_current_id() const {
    return current_ && current_ != bookmark_ ? current_->id : -1;
}

bool LinkedList::is_empty() const {
    if (!head_ || !tail_)
        return true;
    return list_size == 0;
}

void LinkedList::delete_node(int32_t id) {
    for (LinkedListNode* n = head_; n; n = n->next) {
        if (n->id == id) {
            Unlink(n);
            Free(n);
            return;
        }
    }
}

void LinkedList::delete_current_node() {
    if (!current_ || current_ == bookmark_)
        return;
    LinkedListNode* n = current_;
    Unlink(n);
    Free(n);
}

void LinkedList::flush_list() {
    LinkedListNode* n = head_;
    while (n) {
        // The successor is read before Free deletes the node that holds it.
        LinkedListNode* next = n->next;
        Free(n);
        n = next;
    }
    FreeLastRetrieved();
    head_ = tail_ = current_ = nullptr;
    bookmark_->next = bookmark_->last = nullptr;
    list_size = 0;
    lastStoredData = nullptr;
    lastStoredSize = 0;
}

void LinkedList::delete_members() {
    const int32_t keep = deleteDataNotCopied;
    // Makes Free release the caller's blocks too, for this flush only; the previous setting comes
    // back afterwards.
    deleteDataNotCopied = 1;
    flush_list();
    deleteDataNotCopied = keep;
}
