// A small XML reader for tests that check documents the program carries (its manifest): elements
// with their namespace, attributes and text, no DTD. Malformed input gives nullopt.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp::test {

struct XmlElement {
    std::string ns;   // the namespace name the element's prefix (or the default) is bound to
    std::string name; // local name
    std::map<std::string, std::string> attributes; // as written, without xmlns declarations
    std::string text; // character data directly inside, entities decoded, trimmed
    std::vector<XmlElement> children;

    // The children with this namespace and local name, in document order.
    [[nodiscard]] std::vector<const XmlElement*> all(std::string_view childNs,
                                                     std::string_view childName) const;
    // The only such child; nullptr when there is none or more than one.
    [[nodiscard]] const XmlElement* one(std::string_view childNs, std::string_view childName) const;
    [[nodiscard]] std::string attribute(const std::string& key) const; // empty when absent
};

// The root element of a UTF-8 document.
[[nodiscard]] std::optional<XmlElement> parseXml(std::string_view document);

} // namespace qp::test
