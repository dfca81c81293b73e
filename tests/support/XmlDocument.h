// SPDX-License-Identifier: MIT
#pragma once

// The pictures the library writes, read back with a strict XML parser: a file
// that is not well-formed (a byte that is not UTF-8, a control character, a
// stray '<') is refused with the parser's reason, and what is drawn can be
// looked up by XPath, with "s:" standing for the SVG namespace.
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <string>
#include <vector>

namespace lorvat::test {

class XmlDocument {
public:
    explicit XmlDocument(const std::string& text)
    {
        // Generic, so that it fits the handler type of old and new parsers
        // alike (the error became const).
        xmlSetStructuredErrorFunc(this, [](void* self, auto error) {
            auto* document = static_cast<XmlDocument*>(self);
            if (document->m_Error.empty() && error && error->message)
                document->m_Error = "line " + std::to_string(error->line) + ": " + error->message;
        });
        m_Document.reset(xmlReadMemory(text.data(), static_cast<int>(text.size()), "picture.svg", nullptr,
                                       XML_PARSE_NONET));
        xmlSetStructuredErrorFunc(nullptr, nullptr);
    }

    /// Whether the text parsed; the parser's reason otherwise in Error().
    bool Parsed() const { return m_Document != nullptr && m_Error.empty(); }
    const std::string& Error() const { return m_Error; }

    /// The text content of every node the expression finds, in document order.
    std::vector<std::string> Texts(const std::string& xpath) const
    {
        std::vector<std::string> texts;
        if (!m_Document)
            return texts;
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(m_Document.get()),
                                                                                 &xmlXPathFreeContext);
        xmlXPathRegisterNs(context.get(), BAD_CAST "s", BAD_CAST "http://www.w3.org/2000/svg");
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> found(
            xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context.get()), &xmlXPathFreeObject);
        if (!found || !found->nodesetval)
            return texts;
        for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
            xmlChar* content = xmlNodeGetContent(found->nodesetval->nodeTab[i]);
            texts.emplace_back(content ? reinterpret_cast<const char*>(content) : "");
            xmlFree(content);
        }
        return texts;
    }

    /// How many nodes the expression finds.
    size_t Count(const std::string& xpath) const { return Texts(xpath).size(); }

private:
    struct Free {
        void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
    };
    std::unique_ptr<xmlDoc, Free> m_Document;
    std::string m_Error;
};

} // namespace lorvat::test
