// SPDX-License-Identifier: MIT
#include "norv/errors/Exceptions.h"

#include "norv/messaging/Component.h"

#include <algorithm>
#include <sstream>
#include <string_view>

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
      m_Code(other.m_Code),
      m_SubjectKind(other.m_SubjectKind),
      m_Subject(other.m_Subject),
      m_NearestNames(other.m_NearestNames),
      m_FindNearestNames(other.m_FindNearestNames)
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

CExcept& CExcept::About(const char* kind, const std::string& subject, std::vector<std::string> nearestNames)
{
    m_SubjectKind = kind ? kind : "object";
    m_Subject = subject;
    m_NearestNames = std::move(nearestNames);
    m_FindNearestNames = nullptr;
    return *this;
}

CExcept& CExcept::About(const char* kind, const std::string& subject,
                        std::function<std::vector<std::string>()> findNearestNames)
{
    About(kind, subject);
    m_FindNearestNames = std::move(findNearestNames);
    return *this;
}

// what() relies on this not throwing, and on the names not changing once
// given, so that its text keeps its pointer.
const std::vector<std::string>& CExcept::GetNearestNames() const
{
    if (m_FindNearestNames) {
        auto find = std::move(m_FindNearestNames);
        m_FindNearestNames = nullptr;
        try {
            m_NearestNames = find();
        } catch (...) {
            m_NearestNames.clear();
        }
    }
    return m_NearestNames;
}

std::string CExcept::Detail() const
{
    if (!m_SubjectKind)
        return {};
    if (std::string_view(m_SubjectKind) == "component")
        return "\"" + m_Subject + "\" names an object that is not a component";
    std::string text = std::string("no ") + m_SubjectKind + " is named \"" + m_Subject + "\"";
    const std::vector<std::string>& nearest = GetNearestNames();
    for (size_t i = 0; i < nearest.size(); ++i)
        text += (i == 0 ? "; did you mean " : i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
    if (!nearest.empty())
        text += "?";
    return text;
}

// what() may not throw: without memory for the text, the message has to do.
const char* CExcept::what() const noexcept
{
    try {
        std::ostringstream stream;
        stream << *this;
        if (const std::string detail = Detail(); !detail.empty())
            stream << "-- " << detail;
        if (stream.str() != m_WhatText)
            m_WhatText = stream.str();
        return m_WhatText.c_str();
    } catch (...) {
        return m_Message.c_str();
    }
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

namespace {

// Letter case as ASCII has it, whatever locale the program has set: class
// and object names are compared the same way everywhere.
unsigned char AsciiLower(unsigned char letter)
{
    return letter >= 'A' && letter <= 'Z' ? static_cast<unsigned char>(letter - 'A' + 'a') : letter;
}

// Edits between two names, in half edits: a letter of another case costs
// one, any other change two. Above limit the exact count does not matter:
// only cells within limit / 2 letters of the diagonal are worked out (a path
// outside that band inserts or deletes too often), and the count stops at
// limit + 1 as soon as a whole row is past the limit. row is scratch space
// kept from one call to the next, so that a search over many names does not
// allocate for each.
size_t HalfEdits(const std::string& from, const std::string& to, size_t limit, std::vector<size_t>& row)
{
    const size_t over = limit + 1;
    const size_t band = limit / 2;
    row.assign(to.size() + 1, over);
    for (size_t j = 0; j <= std::min(to.size(), band); ++j)
        row[j] = 2 * j;
    for (size_t i = 1; i <= from.size(); ++i) {
        const size_t first = i > band ? i - band : 1;
        const size_t last = std::min(to.size(), i + band);
        if (first > last)
            return over;
        // row[first - 1] still holds the row above, which the first cell
        // takes diagonally; in this row it lies left of the band.
        size_t diagonal = row[first - 1];
        row[first - 1] = first == 1 && i <= band ? 2 * i : over;
        size_t lowest = row[first - 1];
        const unsigned char a = static_cast<unsigned char>(from[i - 1]);
        for (size_t j = first; j <= last; ++j) {
            const unsigned char b = static_cast<unsigned char>(to[j - 1]);
            const size_t change = a == b ? 0 : AsciiLower(a) == AsciiLower(b) ? 1 : 2;
            const size_t best = std::min(std::min(row[j], row[j - 1]) + 2, std::min(diagonal + change, over));
            diagonal = row[j];
            row[j] = best;
            lowest = std::min(lowest, best);
        }
        if (lowest > limit)
            return over;
    }
    return row[to.size()];
}

} // namespace

std::vector<std::string> NearestNames(const std::string& name, const std::vector<std::string>& candidates)
{
    constexpr size_t kMostNames = 3;
    constexpr size_t kLongestCompared = 256;
    // A third of the name's letters may be wrong, and at least two.
    const size_t limit = 2 * std::max<size_t>(2, name.size() / 3);
    std::vector<std::pair<size_t, const std::string*>> near;
    std::vector<size_t> row;
    for (const std::string& candidate : candidates) {
        if (candidate == name || candidate.empty())
            continue;
        const bool prefix = !name.empty() && (candidate.rfind(name, 0) == 0 || name.rfind(candidate, 0) == 0);
        // The count of edits costs the product of the lengths: names far
        // apart in length, or too long to be a slip of the keyboard, are
        // not compared letter by letter.
        const size_t lengthGap = name.size() > candidate.size() ? name.size() - candidate.size()
                                                                : candidate.size() - name.size();
        if (!prefix && (2 * lengthGap > limit || name.size() > kLongestCompared || candidate.size() > kLongestCompared))
            continue;
        // A prefix is the other name with letters added: one edit each.
        const size_t distance = prefix ? std::min(limit, 2 * lengthGap) : HalfEdits(name, candidate, limit, row);
        if (distance <= limit)
            near.emplace_back(distance, &candidate);
    }
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    });
    std::vector<std::string> names;
    for (size_t i = 0; i < near.size() && names.size() < kMostNames; ++i)
        if (std::find(names.begin(), names.end(), *near[i].second) == names.end())
            names.push_back(*near[i].second);
    return names;
}

} // namespace lorvat
