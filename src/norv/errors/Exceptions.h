// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/diagnostics/HighTime.h"
#include "norv/object/BaseObject.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace lorvat {

class CComponent;

// The error code an exception carries. The framework itself only ever raises
// Error; callers may pass codes of their own through the constructor taking one.
enum ERRORCODE : int32_t {
    NoError = 0,
    Error = 1,
};

// The framework's error: a message, the component that raised it, a free-text
// context, a code, and the local time of construction. Thrown by value, caught
// as CExcept&. Belongs to the thread that raised or caught it.
struct NORV_EXPORT CExcept : public CBaseObject {
    CExcept(const std::string& message = "Undefined Error", const CComponent* where = nullptr,
            const std::string& context = "");
    CExcept(ERRORCODE code, const std::string& message, const CComponent* where = nullptr,
            const std::string& context = "");
    // The copy keeps the source's name, time stamp, message, context and code.
    CExcept(const CExcept& other);
    ~CExcept() noexcept override;

    virtual ERRORCODE What() const;
    virtual const char* WhatAsString() const;
    virtual void Cleanup() const;

    const CComponent* Where() const { return m_Where; }
    CHighTime When() const { return m_When; }
    // The time stamp in the long local date-and-time form.
    std::string WhenStr() const;
    const char* Context() const { return m_Context.c_str(); }
    // The one-line text that operator<< writes.
    std::string ErrorMessage();
    void SetThrowingClass(CComponent* component);

    const CComponent* m_Where;
    CHighTime m_When;
    std::string m_Message;
    std::string m_Context;
    ERRORCODE m_Code;
};

// Writes the exception's one-line text; no line end, no flush.
NORV_EXPORT std::ostream& operator<<(std::ostream& stream, const CExcept& e);

// Each framework error is its own class, named after the condition; its
// objects carry the class name as their name.
#define NORV_DECLARE_EXCEPTION(Class)                                                   \
    struct NORV_EXPORT Class : public CExcept {                                         \
        Class(const std::string& message = "", const CComponent* where = nullptr);      \
        Class(const Class& other);                                                      \
        ~Class() noexcept override;                                                     \
        void Initialize() override;                                                     \
    }

NORV_DECLARE_EXCEPTION(BadCopyOverSmartPointer);
NORV_DECLARE_EXCEPTION(BadCastException);
NORV_DECLARE_EXCEPTION(FactoryNotFound);
NORV_DECLARE_EXCEPTION(MemAllocException);
NORV_DECLARE_EXCEPTION(WindowsException);
NORV_DECLARE_EXCEPTION(LoadDLLError);
NORV_DECLARE_EXCEPTION(RegisterEntryNotFound);
NORV_DECLARE_EXCEPTION(ObjectNotFound);
NORV_DECLARE_EXCEPTION(NotAComponent);
NORV_DECLARE_EXCEPTION(RecreatingSingleton);
NORV_DECLARE_EXCEPTION(NotSingletonException);
NORV_DECLARE_EXCEPTION(SchedulerException);

#undef NORV_DECLARE_EXCEPTION

} // namespace lorvat
