#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motionlib/ErrorText.h"
#include "motionlib/LinkedList.h"

namespace {

// Collects what the list writes to standard error.
class ErrorCapture {
public:
    ErrorCapture() {
        previous_ = meridal::motion::SetErrorSink([this](const std::string& t) { text += t; });
    }
    ~ErrorCapture() { meridal::motion::SetErrorSink(previous_); }
    std::string text;

private:
    meridal::motion::ErrorSink previous_;
};

std::vector<int> Ids(LinkedList& list) {
    std::vector<int> ids;
    for (void* d = list.get_head(); d; d = list.get_next())
        ids.push_back(list.get_current_id());
    return ids;
}

std::vector<int> Values(LinkedList& list) {
    std::vector<int> values;
    for (void* d = list.get_head(); d; d = list.get_next())
        values.push_back(*static_cast<int*>(d));
    return values;
}

using Store = int (LinkedList::*)(void*, size_t, int);

struct PolicyCase {
    const char* name;
    LIST_SIZING_MODE mode;
    Store store;
    std::vector<int> wantIds;    // returned by the three stores
    std::vector<int> wantValues; // left, head to tail
    const char* wantMessage;
};

// Three stores of 1, 2, 3 into a list of at most two.
TEST(LinkedList, SizePolicies) {
    const std::string invalid = "LinkedList: Invalid list_sizing_mode.\n";
    const std::vector<PolicyCase> cases = {
        {"drop head, at tail", LIST_DROP_HEAD, &LinkedList::store_at_tail, {1, 2, 3}, {2, 3}, ""},
        {"drop head, at head refuses",
         LIST_DROP_HEAD,
         &LinkedList::store_at_head,
         {1, 2, -1},
         {2, 1},
         ""},
        {"drop tail, at head", LIST_DROP_TAIL, &LinkedList::store_at_head, {1, 2, 3}, {3, 2}, ""},
        {"drop tail, at tail refuses",
         LIST_DROP_TAIL,
         &LinkedList::store_at_tail,
         {1, 2, -1},
         {1, 2},
         invalid.c_str()},
        {"refuse, at tail",
         LIST_REFUSE_WHEN_FULL,
         &LinkedList::store_at_tail,
         {1, 2, -1},
         {1, 2},
         invalid.c_str()},
        {"refuse, at head",
         LIST_REFUSE_WHEN_FULL,
         &LinkedList::store_at_head,
         {1, 2, -1},
         {2, 1},
         ""},
        {"refuse, after current",
         LIST_REFUSE_WHEN_FULL,
         &LinkedList::store_after_current_node,
         {1, 2, -1},
         {1, 2},
         invalid.c_str()},
        // The first store without a current node goes to the tail and
        // becomes current; the second goes beside it; the third takes the
        // place of the current node that made room.
        {"drop head, after current",
         LIST_DROP_HEAD,
         &LinkedList::store_after_current_node,
         {1, 2, 3},
         {3, 2},
         ""},
        {"drop tail, before current",
         LIST_DROP_TAIL,
         &LinkedList::store_before_current_node,
         {1, 2, 3},
         {2, 3},
         ""},
        {"unlimited", LIST_UNLIMITED, &LinkedList::store_at_tail, {1, 2, 3}, {1, 2, 3}, ""},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorCapture errors;
        LinkedList list;
        list.set_list_sizing_mode(2, c.mode);
        std::vector<int> ids;
        for (int v = 1; v <= 3; ++v)
            ids.push_back((list.*c.store)(&v, sizeof v, 1));
        EXPECT_EQ(ids, c.wantIds);
        EXPECT_EQ(Values(list), c.wantValues);
        EXPECT_EQ(list.list_size, static_cast<int>(c.wantValues.size()));
        EXPECT_EQ(errors.text, c.wantMessage);
    }
    // The default (maximum 0, unlimited) never refuses.
    LinkedList list;
    EXPECT_TRUE(list.is_empty());
    for (int v = 0; v < 1000; ++v)
        ASSERT_EQ(list.store_at_tail(&v, sizeof v, 1), v + 1);
    EXPECT_EQ(list.list_size, 1000);
}

TEST(LinkedList, IterationLookupAndRetrieval) {
    LinkedList list;
    int a = 10, b = 20, c = 30;
    EXPECT_EQ(list.store_at_tail(&a, sizeof a, 0), 1);
    EXPECT_EQ(list.store_at_head(&b, sizeof b, 0), 2);
    EXPECT_EQ(list.store_at_tail(&c, sizeof c, 0), 3);
    EXPECT_EQ(Ids(list), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(list.get_by_id(1), &a); // the caller's block, not a copy
    EXPECT_EQ(list.get_by_id(9), nullptr);

    // Newer than an id, from either end.
    EXPECT_EQ(list.get_first_newer(1), &b);
    EXPECT_EQ(list.get_current_id(), 2);
    EXPECT_EQ(list.get_last_newer(0), &c);
    EXPECT_EQ(list.get_last_newer(3), nullptr);
    EXPECT_EQ(list.get_current_id(), 3);
    EXPECT_EQ(list.get_last(), &a);
    EXPECT_EQ(list.get_next(), &c);
    EXPECT_EQ(list.get_next(), nullptr);

    // Store around the current node.
    list.get_by_id(1);
    list.get_head(); // current: id 2
    int d = 40, e = 50;
    EXPECT_EQ(list.store_after_current_node(&d, sizeof d, 0), 4);
    EXPECT_EQ(list.store_before_current_node(&e, sizeof e, 0), 5);
    EXPECT_EQ(Ids(list), (std::vector<int>{5, 2, 4, 1, 3}));

    // A copied block stays readable until the next retrieve.
    LinkedList copies;
    const char text[] = "copied block";
    copies.store_at_tail(const_cast<char*>(text), sizeof text, 1);
    copies.store_at_tail(const_cast<char*>(text), sizeof text, 1);
    const char* first = static_cast<const char*>(copies.retrieve_head());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, text);
    EXPECT_STREQ(first, "copied block");
    EXPECT_NE(copies.retrieve_tail(), nullptr);
    EXPECT_EQ(copies.retrieve_head(), nullptr);
    EXPECT_TRUE(copies.is_empty());
    EXPECT_EQ(copies.get_current_id(), -1);
}

TEST(LinkedList, DeletingTheCurrentNodeKeepsItsPlace) {
    LinkedList list;
    for (int v = 1; v <= 5; ++v)
        list.store_at_tail(&v, sizeof v, 1);
    // Visit every node once, deleting each.
    std::vector<int> seen;
    for (void* data = list.get_head(); data; data = list.get_next()) {
        seen.push_back(*static_cast<int*>(data));
        list.delete_current_node();
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(list.is_empty());
    EXPECT_EQ(list.list_size, 0);

    // A store after a deleted current node goes into its gap.
    for (int v = 1; v <= 3; ++v)
        list.store_at_tail(&v, sizeof v, 1);
    list.get_head();
    list.get_next(); // 2
    list.delete_current_node();
    int nine = 9;
    list.store_after_current_node(&nine, sizeof nine, 1);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 9, 3}));

    // Deleting the node the bookmark stands beside leaves no stale link.
    list.get_head();
    list.get_next(); // 9
    list.delete_current_node();
    list.delete_node(8); // the 3
    EXPECT_EQ(list.get_next(), nullptr);
    EXPECT_EQ(list.get_last(), list.get_by_id(6));
    EXPECT_EQ(Values(list), (std::vector<int>{1}));
}

// Run under the sanitizer build: nothing that the lists copied or were told
// to own may leak.
TEST(LinkedList, FullListsFreeWhatTheyOwn) {
    for (LIST_SIZING_MODE mode : {LIST_DROP_HEAD, LIST_DROP_TAIL}) {
        LinkedList list;
        list.set_list_sizing_mode(3, mode);
        char block[64] = "block";
        for (int i = 0; i < 50; ++i) {
            list.store_at_head(block, sizeof block, 1);
            list.store_at_tail(block, sizeof block, 1);
            list.store_after_current_node(block, sizeof block, 1);
            list.store_before_current_node(block, sizeof block, 1);
        }
        EXPECT_LE(list.list_size, 3);
        list.retrieve_head(); // a copy held until the list goes
    }
    LinkedList owned;
    for (int i = 0; i < 4; ++i)
        owned.store_at_tail(std::malloc(16), 16, 0);
    owned.delete_members();
    EXPECT_EQ(owned.deleteDataNotCopied, 0);
    EXPECT_TRUE(owned.is_empty());
}

} // namespace
