#include "vandrel_host/core/datum.h"

namespace vandrel::host {
namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string literal(const Datum& datum) {
    if (datum.isVoid()) return "VOID";
    if (datum.isInteger()) return std::to_string(datum.integer());
    if (datum.isSymbol()) return "#" + datum.symbol();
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
