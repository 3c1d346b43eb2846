#include "vandrel_host/core/datum.h"

#include <cstdio>

namespace vandrel::host {
namespace {

// Every byte outside printable ASCII is escaped, so a text with CR line ends
// or Shift-JIS bytes stays on one line that can be pasted back into a script.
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

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

bool isName(const std::string& name) {
    if (name.empty() || !isNameStart(name[0])) return false;
    for (const char c : name)
        if (!isNameChar(c)) return false;
    return true;
}

}  // namespace

std::string literal(const Datum& datum) {
    if (datum.isVoid()) return "VOID";
    if (datum.isInteger()) return std::to_string(datum.integer());
    // A symbol whose name no script could write is shown as the text of its
    // name: still readable, if not a symbol when pasted back.
    if (datum.isSymbol()) return isName(datum.symbol()) ? "#" + datum.symbol() : quoted(datum.symbol());
    if (datum.isText()) return quoted(datum.text());
    std::string out = "[";
    if (datum.isList()) {
        for (const Datum& item : datum.list()) out += (out.size() > 1 ? ", " : "") + literal(item);
    } else {
        if (datum.propertyList().empty()) out += ":";
        for (const auto& [property, value] : datum.propertyList())
            out += (out.size() > 1 ? ", " : "") + literal(property) + ": " + literal(value);
    }
    return out + "]";
}

std::string asScriptString(const Datum& datum) {
    if (datum.isText()) return datum.text();
    if (datum.isSymbol()) return datum.symbol();
    if (datum.isVoid()) return "";
    return literal(datum);
}

}  // namespace vandrel::host
