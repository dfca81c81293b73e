// SPDX-License-Identifier: MIT
#pragma once

namespace lorvat {

class CMessage;

// One entry of a queue's inbox, a singly linked stack that enqueuers push
// onto without a lock (see MessageQueue).
struct InboxLink {
    InboxLink* next = nullptr;
    CMessage* message = nullptr;
};

} // namespace lorvat
