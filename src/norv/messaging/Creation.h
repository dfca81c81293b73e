// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Message.h"
#include "norv/object/BaseObject.h"
#include "norv/object/HoldPtr.h"

#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

// Creation that hands out its hold in a HoldPtr of the class asked for, so
// that nobody pairs a creation with a ReleaseObject by hand. Beside the
// creation functions that return plain pointers, which stay.

namespace lorvat {

/// Creation by class name with no creator, optionally renamed to objectName
/// once initialised. The new object comes with one hold, which the caller
/// releases. Never throws a framework error: a CExcept raised on the way is
/// shown through CDebug::Msg behind "Exception -- CreateObject : " and the
/// result is null; other exceptions pass to the caller. Thread-safe.
///@{
NORV_EXPORT CBaseObject* CreateObject(const std::string& className);
NORV_EXPORT CBaseObject* CreateObject(const std::string& className, const std::string& objectName);
///@}

/// Releases an object made for className that is not of the class the
/// caller asked for (wanted), and says so on the debug output: the caller,
/// who gets nothing, could never release it. Thread-safe.
NORV_EXPORT void ReleaseMadeOfAnotherClass(CBaseObject* object, const std::string& className,
                                           const std::type_info& wanted);

/// The new object's one hold, taken over as a T: empty when object is null
/// (the creation failed and was reported), and when it is not a T (it is
/// then released, and the mismatch told on the debug output).
template <class T>
HoldPtr<T> AdoptCreated(CBaseObject* object, const std::string& className)
{
    if (!object)
        return {};
    if (T* typed = dynamic_cast<T*>(object))
        return HoldPtr<T>::Adopt(typed);
    ReleaseMadeOfAnotherClass(object, className, typeid(T));
    return {};
}

/// Creates an object of the registered class className, with no creator,
/// optionally renamed to objectName, and hands out its one hold as a T:
/// `auto tally = Create<Tally>("Tally");`. Empty when the creation fails (a
/// report has been shown, as for CreateObject) or the object is not a T (it
/// is released). Inside a component, CComponent::Create does the same with
/// the component as creator. Thread-safe.
/// `Create<T>(className)` or `Create<T>(className, objectName)`.
template <class T, class... ObjectName>
HoldPtr<T> Create(const std::string& className, const ObjectName&... objectName)
{
    return AdoptCreated<T>(CreateObject(className, objectName...), className);
}

/// A new message of a class the program defines, constructed with the
/// arguments and held once: the hold that a dispatch, call or shout hands
/// over (pass the HoldPtr itself; see CComponent::DispatchMessage). Needs no
/// factory; the message is named as its constructor names it ("Undefined"
/// by default). Thread-safe.
template <class T, class... Args>
HoldPtr<T> MakeMessage(Args&&... args)
{
    static_assert(std::is_base_of_v<CMessage, T>, "MakeMessage makes messages: T must derive from CMessage");
    return HoldPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace lorvat
