// SPDX-License-Identifier: MIT
#include "norv/errors/Exceptions.h"

#include "norv/messaging/Component.h"

#include <sstream>

namespace lorvat {

// Implements the base exception, its one-line text and the derived exception classes, which a
// macro generates. Construction other than by copy ends in the constructor that takes a code,
// where the time is stamped. The text has a single source, operator<<, which ErrorMessage runs on
// a string stream.
CExcept::CExcept(const std::string& message, const CComponent* where, const std::string& context)
    : CExcept(Error, message, where, context)
{
}

// "Undefined" stays the name of a plain CExcept; derived classes replace it in their constructor
// bodies.
CExcept::CExcept(ERRORCODE code, const std::string& message, const CComponent* where,
                 const std::string& context)
    : CBaseObject("Undefined"),
      m_Where(where),
      m_When(CHighTime::GetPresentTime()),
      m_Message(message),
      m_Context(context),
      m_Code(code)
{
}

// The base part is built afresh from the name only: a copy is neither
// initialised nor filed, whatever its source was.
CExcept::CExcept(const CExcept& other)
    : CBaseObject(other.Name()),
      m_Where(other.m_Where),
      m_When(other.m_When),
      m_Message(other.m_Message),
      m_Context(other.m_Context),
      m_Code(other.m_Code)
{
}

CExcept::~CExcept() noexcept = default;

ERRORCODE CExcept::What() const
{
    return m_Code;
}

const char* CExcept::WhatAsString() const
{
    return m_Message.c_str();
}

void CExcept::Cleanup() const
{
}

std::string CExcept::WhenStr() const
{
    char buffer[128];
    // A null result becomes an empty string, since building a std::string from a null pointer is
    // undefined.
    const char* text = m_When.Format(buffer, sizeof buffer, "%#c");
    return text ? std::string(text) : std::string();
}

std::string CExcept::ErrorMessage()
{
    std::ostringstream stream;
    stream << *this;
    return stream.str();
}

void CExcept::SetThrowingClass(CComponent* component)
{
    m_Where = component;
}

std::ostream& operator<<(std::ostream& stream, const CExcept& e)
{
    stream << "Exception:" << e.Name() << "  ";
    // The name is read when the text is written, not when the exception is made, so the component
    // must still exist by then.
    if (e.m_Where)
        stream << "from:" << e.m_Where->Name() << "  ";
    stream << "Message:\"" << e.WhatAsString() << "\"  ";
    if (!e.m_Context.empty())
        stream << "Context:" << e.m_Context << "  ";
    stream << "At:" << e.WhenStr() << "  ";
    return stream;
}

// InitName runs in the body because the base is already named by then. The copy constructor does
// without it, as the base copy takes over the source's name.
#define NORV_DEFINE_EXCEPTION(Class)                                                    \
    Class::Class(const std::string& message, const CComponent* where)                   \
        : CExcept(message, where, "")                                                   \
    {                                                                                   \
        InitName(#Class);                                                               \
    }                                                                                   \
    Class::Class(const Class& other) : CExcept(other) {}                                \
    Class::~Class() noexcept = default;                                                 \
    void Class::Initialize() {}

// Each class declared in the header needs its line here, or its users fail to link.
NORV_DEFINE_EXCEPTION(BadCopyOverSmartPointer)
NORV_DEFINE_EXCEPTION(BadCastException)
NORV_DEFINE_EXCEPTION(FactoryNotFound)
NORV_DEFINE_EXCEPTION(MemAllocException)
NORV_DEFINE_EXCEPTION(WindowsException)
NORV_DEFINE_EXCEPTION(LoadDLLError)
NORV_DEFINE_EXCEPTION(RegisterEntryNotFound)
NORV_DEFINE_EXCEPTION(ObjectNotFound)
NORV_DEFINE_EXCEPTION(NotAComponent)
NORV_DEFINE_EXCEPTION(RecreatingSingleton)
NORV_DEFINE_EXCEPTION(NotSingletonException)
NORV_DEFINE_EXCEPTION(SchedulerException)

} // namespace lorvat
