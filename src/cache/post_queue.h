#pragma once
// The rules of the post-back queue over its entries (row copies linked through next): which
// entries wait for which, which one is sent next, and the text of a post. The queue itself
// and its lock belong to TCashData; callers of the walks hold the post lock.
//
// Entry bits besides the row's own: 0x0002 sent, 0x0100 received by the server, 0x8000
// refused and waiting for the user.
#include <cstdint>
#include <string>
#include <string_view>

#include "cache/cash_node.h"

constexpr uint64_t kPostResendMs = 10000;

bool isSerialPostScene(int32_t scene);
bool isCodeDependentScene(int32_t scene);
bool postNodeInFlight(const TCashDataNode& entry);
// Entry 1 of the client-ext texts, trimmed (a voucher's word).
std::string postNodeVoucherWord(const TCashDataNode& entry);
// Whether the later entry must wait while the earlier one is in flight.
bool postDataDependsOn(const TCashDataNode* earlier, const TCashDataNode* later);
// Whether an in-flight entry before it, which it depends on, holds the entry back.
bool postNodeBlocked(const TCashDataNode* head, const TCashDataNode* entry);
// The entry to send now, or null; an entry due for resending gets its observation line (and a
// received one loses its sent and received bits). One walk over the queue. An entry the server
// received for another book than openBook (when > 0) is not sent again: its write-back is heard
// only while its book is open, and opening the book queues its pending row anew.
TCashDataNode* pickPostNode(TCashDataNode* head, uint64_t now, uint64_t timeout, int32_t openBook = 0);

// Whether the row's pending edit includes a verification (the first word of its append data
// is 1). Posted as the verification alone unless the server has yet to get the voucher itself.
bool postEntryIsVerification(const TCashDataNode& entry);
// The body of an entry's post: scene, serial number, option, key and the row text.
std::string buildPostBody(const TCashDataNode& entry);
// The "&info=" hash of a body: h = rotl32(h, 5) xor u over its UTF-16 code units.
int32_t postInfoHash(std::string_view body);
