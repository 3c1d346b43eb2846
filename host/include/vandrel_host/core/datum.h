// A host-side description of a script value: what tests build arguments from
// and read results back as, and what the host's player properties and
// handlers answer. The value store turns a Datum into a ScriptValue and back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel::host {

struct Datum;

// A script symbol by name (#name); the store gives it its number.
struct SymbolName {
    std::string name;
    bool operator==(const SymbolName&) const = default;
};

using DatumList = std::vector<Datum>;
using DatumPropertyList = std::vector<std::pair<Datum, Datum>>;

struct Datum {
    // monostate is the void value (what a script sees as VOID).
    std::variant<std::monostate, int32_t, SymbolName, std::string, DatumList, DatumPropertyList> v;

    Datum() = default;
    Datum(int32_t i) : v(i) {}
    Datum(const char* text) : v(std::string(text)) {}
    Datum(std::string text) : v(std::move(text)) {}
    Datum(SymbolName symbol) : v(std::move(symbol)) {}
    Datum(DatumList list) : v(std::move(list)) {}
    Datum(DatumPropertyList list) : v(std::move(list)) {}

    bool isVoid() const { return std::holds_alternative<std::monostate>(v); }
    bool isInteger() const { return std::holds_alternative<int32_t>(v); }
    bool isSymbol() const { return std::holds_alternative<SymbolName>(v); }
    bool isText() const { return std::holds_alternative<std::string>(v); }
    bool isList() const { return std::holds_alternative<DatumList>(v); }
    bool isPropertyList() const { return std::holds_alternative<DatumPropertyList>(v); }

    // Accessors for a Datum known to be of that kind (std::bad_variant_access otherwise).
    int32_t integer() const { return std::get<int32_t>(v); }
    const std::string& text() const { return std::get<std::string>(v); }
    const std::string& symbol() const { return std::get<SymbolName>(v).name; }
    const DatumList& list() const { return std::get<DatumList>(v); }
    const DatumPropertyList& propertyList() const { return std::get<DatumPropertyList>(v); }

    bool operator==(const Datum&) const = default;
};

inline Datum symbol(std::string name) { return Datum(SymbolName{std::move(name)}); }
inline Datum list(DatumList items) { return Datum(std::move(items)); }
inline Datum propertyList(DatumPropertyList pairs) { return Datum(std::move(pairs)); }

// The value as a script would write it, and as vandrel-run reads and prints
// it: 12, "abc", #abc, [1, "a"], [#a: 1], [:], VOID. Texts escape the quote,
// the backslash, CR, LF and tab, and write every byte outside 0x20..0x7E as \xHH.
std::string literal(const Datum& datum);

// The value as the script function string() gives it: texts as they are,
// integers in decimal, symbols by name without '#', lists as literals.
std::string asScriptString(const Datum& datum);

}  // namespace vandrel::host
