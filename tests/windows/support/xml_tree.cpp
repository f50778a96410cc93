/*
 * Parses a UTF-8 XML document into an XmlElement tree in one forward pass: Reader keeps a single
 * cursor, pos_, that every helper advances, and element() recurses once per child. Each call gets
 * its own copy of the namespace bindings, so a child's xmlns declarations reach its descendants
 * but not its siblings. Any malformed construct returns nullopt, which every caller passes
 * straight up, so parseXml yields the whole tree or nothing. all, one and attribute then query the
 * finished tree.
 */
#include "tests/windows/support/xml_tree.hpp"

namespace qp::test {

// Only direct children are scanned, and they are matched by resolved namespace and local name, so
// a prefixed and an unprefixed element bound to the same namespace both match. The pointers point
// into children.
std::vector<const XmlElement*> XmlElement::all(std::string_view childNs,
                                               std::string_view childName) const {
    std::vector<const XmlElement*> found;
    for (const XmlElement& child : children) {
        if (child.ns == childNs && child.name == childName) {
            found.push_back(&child);
        }
    }
    return found;
}

// Built on all(), so two matches give nullptr just as none does, and callers cannot tell the two
// apart.
const XmlElement* XmlElement::one(std::string_view childNs, std::string_view childName) const {
    auto found = all(childNs, childName);
    return found.size() == 1 ? found.front() : nullptr;
}

// A present attribute with an empty value and an absent one both give an empty string.
std::string XmlElement::attribute(const std::string& key) const {
    auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
}

namespace {

using Namespaces = std::map<std::string, std::string>; // prefix ("" for the default) to name

// text_ is only a view, so the string being parsed must outlive the Reader.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Exactly one root element is accepted, with only space, comments and processing instructions
    // around it; anything left after them, such as a second root, rejects the whole document.
    std::optional<XmlElement> document() {
        if (!skipMisc()) {
            return std::nullopt;
        }
        auto root = element(Namespaces{});
        if (!root || !skipMisc()) {
            return std::nullopt;
        }
        return pos_ == text_.size() ? root : std::nullopt;
    }

  private:
    bool startsWith(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
    // On failure pos_ stays where it was, and the caller gives up.
    bool skipPast(std::string_view end) {
        std::size_t at = text_.find(end, pos_);
        if (at == std::string_view::npos) {
            return false;
        }
        pos_ = at + end.size();
        return true;
    }
    void skipSpace() {
        while (pos_ < text_.size() &&
               std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos) {
            ++pos_;
        }
    }
    // Whitespace, comments and processing instructions (the XML declaration among them); false
    // when one of them is not closed.
    bool skipMisc() {
        for (;;) {
            skipSpace();
            if (startsWith("<?")) {
                if (!skipPast("?>")) {
                    return false;
                }
            } else if (startsWith("<!--")) {
                if (!skipPast("-->")) {
                    return false;
                }
            } else {
                return true;
            }
        }
    }
    // Stops at space, '/', '>', '=', a quote or '<', so the result may be empty, which callers
    // reject. Colons are kept, and the prefix is split off later.
    std::string qualifiedName() {
        std::size_t start = pos_;
        while (pos_ < text_.size() &&
               std::string_view(" \t\r\n/>=\"'<").find(text_[pos_]) == std::string_view::npos) {
            ++pos_;
        }
        return std::string(text_.substr(start, pos_ - start));
    }
    // Only the five named entities are known. A numeric reference or any other '&' rejects the
    // text. The output is not rescanned, so 'a&amp;lt;' becomes 'a&lt;'.
    static std::optional<std::string> decode(std::string_view raw) {
        static const std::pair<std::string_view, char> entities[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        std::string out;
        for (std::size_t i = 0; i < raw.size();) {
            if (raw[i] != '&') {
                out += raw[i++];
                continue;
            }
            bool matched = false;
            for (const auto& [entity, c] : entities) {
                if (raw.substr(i).starts_with(entity)) {
                    out += c;
                    i += entity.size();
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                return std::nullopt;
            }
        }
        return out;
    }
    // An unbound default prefix gives the empty namespace, and any other unbound prefix is an
    // error.
    static std::optional<std::string> resolve(const Namespaces& scope, const std::string& prefix) {
        auto it = scope.find(prefix);
        if (it != scope.end()) {
            return it->second;
        }
        return prefix.empty() ? std::optional<std::string>("") : std::nullopt;
    }

    std::optional<XmlElement> element(Namespaces scope) {
        if (!startsWith("<")) {
            return std::nullopt;
        }
        ++pos_;
        std::string tag = qualifiedName();
        if (tag.empty()) {
            return std::nullopt;
        }
        XmlElement result;
        // xmlns declarations are applied inside this loop, and the tag's prefix is resolved only
        // after it ends, so a declaration anywhere in the start tag binds the element's own
        // prefix.
        for (;;) {
            skipSpace();
            if (startsWith("/>") || startsWith(">")) {
                break;
            }
            std::string key = qualifiedName();
            skipSpace();
            if (key.empty() || !startsWith("=")) {
                return std::nullopt;
            }
            ++pos_;
            skipSpace();
            if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
                return std::nullopt;
            }
            char quote = text_[pos_++];
            std::size_t end = text_.find(quote, pos_);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            auto value = decode(text_.substr(pos_, end - pos_));
            pos_ = end + 1;
            if (!value || result.attributes.contains(key)) {
                return std::nullopt;
            }
            if (key == "xmlns") {
                scope[""] = *value;
            } else if (key.starts_with("xmlns:")) {
                // substr(6) drops 'xmlns:', so xmlns:m binds the prefix 'm'. Prefixes on ordinary
                // attribute names are left unresolved.
                scope[key.substr(6)] = *value;
            } else {
                result.attributes[key] = *value;
            }
        }
        std::size_t colon = tag.find(':');
        std::string prefix = colon == std::string::npos ? "" : tag.substr(0, colon);
        auto ns = resolve(scope, prefix);
        if (!ns) {
            return std::nullopt;
        }
        result.ns = *ns;
        result.name = colon == std::string::npos ? tag : tag.substr(colon + 1);
        if (startsWith("/>")) {
            pos_ += 2;
            return result;
        }
        ++pos_;
        std::string text;
        // The text before each '<' is appended, so text split by children or comments is joined:
        // in '<a>x<b/>y</a>', a's text is 'xy'.
        for (;;) {
            std::size_t next = text_.find('<', pos_);
            if (next == std::string_view::npos) {
                return std::nullopt;
            }
            auto chunk = decode(text_.substr(pos_, next - pos_));
            if (!chunk) {
                return std::nullopt;
            }
            text += *chunk;
            pos_ = next;
            if (startsWith("</")) {
                pos_ += 2;
                // The end tag must repeat the start tag exactly, including its prefix.
                if (qualifiedName() != tag) {
                    return std::nullopt;
                }
                skipSpace();
                if (!startsWith(">")) {
                    return std::nullopt;
                }
                ++pos_;
                break;
            }
            if (startsWith("<!--")) {
                if (!skipPast("-->")) {
                    return std::nullopt;
                }
                continue;
            }
            auto child = element(scope);
            if (!child) {
                return std::nullopt;
            }
            result.children.push_back(std::move(*child));
        }
        // Only the four whitespace characters are trimmed, from both ends. '\n  v1 \n' becomes
        // 'v1', and text that is all whitespace becomes empty.
        std::size_t first = text.find_first_not_of(" \t\r\n");
        std::size_t last = text.find_last_not_of(" \t\r\n");
        result.text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
        return result;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<XmlElement> parseXml(std::string_view document) {
    return Reader(document).document();
}

} // namespace qp::test
