#pragma once
// The receiving side of mail slots: a slot is a Unix datagram socket named by
// the slot in the user's private runtime folder (mode 0700), the folder in
// which the debug log's sender (WriteMailSlot) finds its reader. Only
// datagrams whose sender runs as this user are taken; any other is dropped
// unread. A slot holds messages of up to 384 bytes; a longer one is cut there.
//
// Thread safety: any thread; one handle is read by one thread at a time.

#include <cstdint>
#include <string>

using MAILSLOT_HANDLE = int32_t;
inline constexpr MAILSLOT_HANDLE kInvalidMailSlot = -1;
inline constexpr uint32_t kMailSlotMessageMax = 384;

// Creates the slot name (a plain name: no '/', not "." or ".."); -1 for a null
// name. A slot whose name another reader holds is refused; a leftover socket
// of a reader that ended is replaced. Failures beep and give -1.
MAILSLOT_HANDLE MakeMailSlot(const char* name);
// Reads the oldest waiting message into buffer (at least 384 bytes) and its
// length into *count; never waits. 1 when a message was read, 0 when none
// waits or for the invalid handle.
int ReadMailSlot(MAILSLOT_HANDLE slot, void* buffer, uint32_t* count);
// Messages waiting; 0 for the invalid handle.
int GetMailSlotMessageCounter(MAILSLOT_HANDLE slot);
// Closes the slot and removes its socket; 1 (nothing to do for -1).
int DeleteMailSlot(MAILSLOT_HANDLE slot);

namespace meridal {
// Path of a slot's socket; "" when there is no private runtime folder or the
// name is no plain name.
std::string MailSlotPath(const char* name);
// The user whose messages the slots take: this process's (tests may name
// another to see the refusal; -1 restores it).
void SetMailSlotUserForTest(long uid);
} // namespace meridal
