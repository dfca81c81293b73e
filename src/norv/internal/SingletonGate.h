// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace lorvat::internal {

// Makes the look for a singleton's living instance and its creation one step
// against other threads. While a thread is inside the gate of a class, every
// other thread that enters it waits until that thread has left, and then sees
// the instance it made (or makes one itself, when that creation failed).
//
// A thread passes the gates it is already inside, and so does a thread that
// the gate's holder is waiting for, directly or through other gates: the
// creation of A asking for B while the creation of B asks for A, on two
// threads, would otherwise wait for ever. Such a caller is part of the
// creation under way and gets the instance filed so far, or, when the class
// is asked to be created again before its instance is filed, the class
// registry's RecreatingSingleton.
//
// What the gate cannot see is a wait outside it: a creation that waits for a
// thread which itself waits at this class's gate (for a message handled
// there, or a lock held there) waits for ever, as any two threads waiting for
// each other do.
//
// Threads: one gate object belongs to the thread that made it; the state of
// all gates is guarded by one process-wide lock, held only to pass or leave
// a gate, never while a caller looks or creates.
class SingletonGate {
public:
    // A look for the instance, which may go on to create it: the creation
    // that follows on this thread passes as the gate holder's own.
    static SingletonGate ForLookup(const std::string& className);
    // A creation of the instance.
    static SingletonGate ForCreation(const std::string& className);
    SingletonGate(SingletonGate&& other) noexcept;
    SingletonGate(const SingletonGate&) = delete;
    SingletonGate& operator=(const SingletonGate&) = delete;
    SingletonGate& operator=(SingletonGate&&) = delete;
    // Lets the next waiting thread in, when this one holds the gate.
    ~SingletonGate();

    // Whether this creation comes from inside a creation of the same class
    // under way (on this thread, or on one that waits for this thread): no
    // second instance may be made, and when none is filed yet the creation
    // needs itself.
    bool InsideItsOwnCreation() const { return m_Role == Role::Reentered; }

private:
    enum class Role {
        None,      // moved from
        Holder,    // entered an open gate, and closes it on leaving
        Creating,  // the creation that the holder's own look goes on to
        Reentered, // inside a creation under way, passes without waiting
    };
    enum class Purpose { Lookup, Creation };

    SingletonGate(const std::string& className, Purpose purpose);

    std::string m_ClassName;
    Role m_Role = Role::None;
};

} // namespace lorvat::internal
