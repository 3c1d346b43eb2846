#include "literal.h"

#include <cstdio>

#include "lexer.h"

namespace vandrel_run {
namespace {

using vandrel::host::Datum;

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c >= 0x20 && c <= 0x7E) {
                    out += c;
                } else {
                    char escaped[5];
                    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
                    out += escaped;
                }
        }
    }
    return out + "\"";
}

bool isNameText(const std::string& name) {
    if (name.empty() || !isNameStart(name[0])) return false;
    for (const char c : name)
        if (!isNameChar(c)) return false;
    return true;
}

// A name the parser reads as a symbol before a property's colon.
bool isBareName(const std::string& name) {
    return isNameText(name) && name != "print" && name != "wait" && name != "idle" && name != "void";
}

// A symbol whose name the lexer would not read back is shown as the text of
// its name: still readable, if not a symbol when pasted.
std::string symbolLiteral(const std::string& name) { return isNameText(name) ? ":" + name : quoted(name); }

std::string propertyName(const Datum& key) {
    if (key.isSymbol() && isBareName(key.symbol())) return key.symbol();
    return literalOf(key);
}

}  // namespace

std::string literalOf(const Datum& value) {
    if (value.isInteger()) return std::to_string(value.integer());
    if (value.isText()) return quoted(value.text());
    if (value.isSymbol()) return symbolLiteral(value.symbol());
    if (value.isList()) {
        std::string out = "[";
        for (size_t i = 0; i < value.list().size(); ++i) out += (i ? ", " : "") + literalOf(value.list()[i]);
        return out + "]";
    }
    if (value.isPropertyList()) {
        std::string out = "{";
        bool first = true;
        for (const auto& [key, item] : value.propertyList()) {
            out += (first ? "" : ", ") + propertyName(key) + ": " + literalOf(item);
            first = false;
        }
        return out + "}";
    }
    return "void";
}

std::string printedForm(const Datum& value) { return value.isText() ? value.text() : literalOf(value); }

}  // namespace vandrel_run
