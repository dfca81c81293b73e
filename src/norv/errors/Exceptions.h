// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/object/BaseObject.h"
#include "norv/time/HighTime.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace lorvat {

class CComponent;

/// The error code an exception carries. The framework itself only ever raises
/// Error; callers may pass codes of their own through the constructor taking one.
enum ERRORCODE : int32_t {
    NoError = 0, ///< No error; never raised by the framework.
    Error = 1,   ///< The code of every exception the framework raises.
};

/// The framework's error: a message, the component that raised it, a free-text
/// context, a code, and the local time of construction. Thrown by value, caught
/// as CExcept&. An exception is a base object named after its class (a plain
/// CExcept is named "Undefined"), but it is never initialised or filed.
/// Creation by name (CComponent::CreateObject and the like) catches these and
/// turns them into a report and a null result; lookups by name let them
/// through.
///
/// Every framework exception is also a std::exception, so that
/// `catch (const std::exception&)` catches it and an uncaught one ends with its
/// text; what() is that text, followed by what the exception knows of the
/// object it is about (the name asked for, and for an unknown class the
/// nearest registered names), which the Part's text leaves out.
///
/// Threads: belongs to the thread that raised or caught it; no lock of its
/// own.
struct NORV_EXPORT CExcept : public CBaseObject, public std::exception {
    /// An exception with the code Error.
    /// \param message what went wrong.
    /// \param where the component that raised it, or null; not owned.
    /// \param context free text printed after the message; empty for none.
    CExcept(const std::string& message = "Undefined Error", const CComponent* where = nullptr,
            const std::string& context = "");
    /// An exception with a code of the caller's; the other parameters as in
    /// the constructor without a code.
    CExcept(ERRORCODE code, const std::string& message, const CComponent* where = nullptr,
            const std::string& context = "");
    /// The copy keeps the source's name, time stamp, message, context and code.
    CExcept(const CExcept& other);
    ~CExcept() noexcept override;

    /// The error code.
    virtual ERRORCODE What() const;
    /// The message, not a description of the code; "" for an empty one.
    /// Overriding it changes the message part of the one-line text.
    virtual const char* WhatAsString() const;
    /// A hook for derived classes; does nothing, and nothing in the library
    /// calls it.
    virtual void Cleanup() const;

    /// The component that raised the exception, or null.
    const CComponent* Where() const { return m_Where; }
    /// The local time at which the exception (or the one it was copied from)
    /// was made.
    CHighTime When() const { return m_When; }
    /// The time stamp in the long local date-and-time form.
    std::string WhenStr() const;
    /// The context text; "" for none.
    const char* Context() const { return m_Context.c_str(); }
    /// The one-line text that operator<< writes.
    std::string ErrorMessage();
    /// Names the component that raised the exception (null for none); the
    /// text then shows its name after the exception's.
    void SetThrowingClass(CComponent* component);

    // -- what the error is about (beyond the one-line text) -----------------
    /// The one-line text of ErrorMessage(), then, when the exception names
    /// the object it is about, " -- " and Detail(). Valid while the exception
    /// lives and is not changed.
    const char* what() const noexcept override;
    /// The name (of an object, or of a class) that the failed operation was
    /// given; empty when the raise site named none.
    const std::string& GetSubject() const { return m_Subject; }
    /// For a class name that no factory has: the registered class names
    /// nearest to it; for an object name that nothing is filed under: the
    /// names of the live objects nearest to it, as filed when this (or
    /// Detail(), or what()) is first called. Nearest first, at most three;
    /// empty otherwise.
    const std::vector<std::string>& GetNearestNames() const;
    /// A sentence naming the subject, such as `no object is named "nobody"`
    /// or `no class is named "Sinkk"; did you mean Sink?`; empty when there
    /// is no subject.
    std::string Detail() const;
    /// Records what the error is about: the subject's kind ("object",
    /// "class", or "component" for an object that is not one; a text that outlives the exception), its name and the
    /// nearest registered names. The one-line
    /// text does not change. Returns the exception itself.
    CExcept& About(const char* kind, const std::string& subject, std::vector<std::string> nearestNames = {});
    /// As About with the names, but the names are left to findNearestNames,
    /// which runs once, when they are first asked for: a failure that no one
    /// reads then costs no search. A finder that throws gives no names.
    CExcept& About(const char* kind, const std::string& subject,
                   std::function<std::vector<std::string>()> findNearestNames);

    /// The fields behind the accessors of the same names: the raising
    /// component (not owned), the time stamp, the message, the context and
    /// the code.
    ///@{
    const CComponent* m_Where;
    CHighTime m_When;
    std::string m_Message;
    std::string m_Context;
    ERRORCODE m_Code;
    ///@}

private:
    // A string literal of the raise site; null while the exception names
    // no subject.
    const char* m_SubjectKind = nullptr;
    std::string m_Subject;
    mutable std::vector<std::string> m_NearestNames;
    // Cleared once it has filled m_NearestNames.
    mutable std::function<std::vector<std::string>()> m_FindNearestNames;
    // Filled by what(); replaced only when the text has changed, so that a
    // pointer from an earlier call stays valid.
    mutable std::string m_WhatText;
};

/// Writes the exception's one-line text; no line end, no flush. The text is
/// "Exception:" and the exception's name, then "from:" and the raising
/// component's name (only when there is one), then "Message:" and the quoted
/// message, then "Context:" and the context (only when there is one), then
/// "At:" and the time stamp, each piece followed by two spaces.
NORV_EXPORT std::ostream& operator<<(std::ostream& stream, const CExcept& e);

/// Each framework error is its own class, named after the condition; its
/// objects carry the class name as their name. Each has a constructor taking
/// the message (default empty) and the raising component (default null), with
/// an empty context and the code Error, and a copy constructor.
#define NORV_DECLARE_EXCEPTION(Class)                                                   \
    struct NORV_EXPORT Class : public CExcept {                                         \
        /** The exception with the message and the raising component. */                \
        Class(const std::string& message = "", const CComponent* where = nullptr);      \
        /** The copy keeps the source's time stamp and texts. */                        \
        Class(const Class& other);                                                      \
        ~Class() noexcept override;                                                     \
        void Initialize() override;                                                     \
    }

/// Assigning to a SmartPtr that already holds an object.
NORV_DECLARE_EXCEPTION(BadCopyOverSmartPointer);
/// Not raised by the framework; for its users' failed conversions.
NORV_DECLARE_EXCEPTION(BadCastException);
/// A class name that no factory has: creation by name and factory lookup.
NORV_DECLARE_EXCEPTION(FactoryNotFound);
/// A factory that yields no object: creation by name.
NORV_DECLARE_EXCEPTION(MemAllocException);
/// A window that cannot be made: the component browser's frame.
NORV_DECLARE_EXCEPTION(WindowsException);
/// A plug-in module that cannot be loaded; the loader reports it and goes on.
NORV_DECLARE_EXCEPTION(LoadDLLError);
/// Not raised by the framework; for its users.
NORV_DECLARE_EXCEPTION(RegisterEntryNotFound);
/// A name with no entry in the object registry: lookups by name.
NORV_DECLARE_EXCEPTION(ObjectNotFound);
/// An object found by name that is not a component: component lookups.
NORV_DECLARE_EXCEPTION(NotAComponent);
/// Creating a singleton class whose instance lives.
NORV_DECLARE_EXCEPTION(RecreatingSingleton);
/// Asking for the singleton instance of a class that is not a singleton.
NORV_DECLARE_EXCEPTION(NotSingletonException);
/// A component that cannot be attached to a scheduler.
NORV_DECLARE_EXCEPTION(SchedulerException);

#undef NORV_DECLARE_EXCEPTION

/// Throws the exception, of its own class, with what it is about recorded
/// (see CExcept::About).
template <class Exception>
[[noreturn]] void ThrowAbout(Exception error, const char* kind, const std::string& subject,
                             std::vector<std::string> nearestNames = {})
{
    error.About(kind, subject, std::move(nearestNames));
    throw error;
}

/// The names among candidates nearest to name, nearest first and at most
/// three: those within a few edits of it (letter case counting as half an
/// edit), or that begin with it or it with them. Empty when none is near.
NORV_EXPORT std::vector<std::string> NearestNames(const std::string& name, const std::vector<std::string>& candidates);

} // namespace lorvat
