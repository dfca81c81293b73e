// SPDX-License-Identifier: MIT
#pragma once

namespace lorvat {

class CMessage;

/// One entry of a queue's inbox, a singly linked stack that enqueuers push
/// onto without a lock (see MessageQueue).
///
/// Threads: a link belongs to the queue whose inbox holds it; only that
/// queue reads or writes it, under the rules of MessageQueue.
struct InboxLink {
    InboxLink* next = nullptr;     ///< The link pushed before this one; null at the bottom.
    CMessage* message = nullptr;   ///< The queued message (its hold belongs to the queue).
};

} // namespace lorvat
