// The value store behind HostValues and HostLists. A ScriptValue is eight
// bytes: word 0 a tag, word 1 the number of an entry of the store. Entries
// are counted: integer, symbol, text, list and property list values each have
// a reference count, so a value released twice or used after its release is
// caught. {0, 0} is the void value: no entry, nothing to release.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/datum.h"
#include "vandrel_host/core/object.h"

namespace vandrel::host {

class Host;
class ValueStore;

// valueType of the void value; -1 is what typeOf answers for a non-value.
inline constexpr int32_t kValueTypeVoid = 0;
inline constexpr ScriptValue kVoidValue = {{0, 0}};

// One reference to a value, held by the host or a test; released once.
class Value {
public:
    Value() = default;
    // Adopts one reference of a value made by the store (or handed over by the module).
    Value(ValueStore& store, ScriptValue adopted);
    Value(Value&& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value();

    const ScriptValue* get() const { return &value_; }
    ScriptValue raw() const { return value_; }
    // Gives the reference up (to whoever now releases it) and empties the holder.
    ScriptValue take();
    void reset();

    int32_t type() const;
    Datum datum() const;
    int32_t integer() const;      // 0 when not an integer
    std::string text() const;     // "" when not text
    std::string literal() const;  // as a script would write it

private:
    ValueStore* store_ = nullptr;
    ScriptValue value_ = kVoidValue;
};

class ValueStore {
public:
    explicit ValueStore(Host& host);
    ValueStore(const ValueStore&) = delete;
    ValueStore& operator=(const ValueStore&) = delete;
    ~ValueStore();

    // The HostValues and HostLists services (no reference is taken).
    HostValues* valuesService() { return interfaceOf<HostValues>(valuesObject_); }
    HostLists* listsService() { return interfaceOf<HostLists>(listsObject_); }

    // Host-side making and reading; no gate, no log.
    ScriptValue make(const Datum& datum);  // one reference, the caller's
    Value hold(const Datum& datum) { return Value(*this, make(datum)); }
    Datum read(const ScriptValue& value) const;      // void for void or a non-value
    int32_t typeOf(const ScriptValue& value) const;  // kValueType*, 0 void, -1 not a live value
    bool isLive(const ScriptValue& value) const;
    int32_t refsOf(const ScriptValue& value) const;  // 0 for void or a dead value
    int32_t textLocksOf(const ScriptValue& value) const;
    std::string describe(const ScriptValue& value) const;  // literal, or "<released v12>"
    // The value as a literal ("[#a: [1, \"x\"]]") and as the script function
    // string() gives it (texts as they are, symbols by name, lists as
    // literals). Both walk the value without recursion: any depth is safe.
    std::string literalOf(const ScriptValue& value) const;
    std::string scriptStringOf(const ScriptValue& value) const;
    // Reference counting from the host side, checked like the module's.
    void retain(const ScriptValue& value);
    void release(const ScriptValue& value);

    // Symbols: names compare without regard to ASCII case; the first spelling is kept.
    Symbol symbol(std::string_view name);
    std::string symbolName(Symbol symbol) const;  // "" when unknown

    // printToMessageWindow keeps every text, in order.
    const std::vector<std::string>& printed() const { return printed_; }
    std::string messageWindow() const;  // the texts concatenated
    void clearPrinted() { printed_.clear(); }

    // Audit: values whose references are not all accounted for by Value
    // holders and by the lists that contain them; text locks left open.
    void auditInto(std::vector<std::string>& leaks) const;
    size_t liveCount() const { return entries_.size(); }

    // Used by Value.
    void holdChanged(const ScriptValue& value, int delta);

private:
    struct Entry {
        int32_t type = kValueTypeVoid;
        int32_t integer = 0;  // integer or symbol
        std::string text;
        std::vector<ScriptValue> items;  // list: values; property list: property, value, property, ...
        int32_t refs = 1;
        int32_t hostRefs = 0;  // held by Value holders
        int32_t textLocks = 0;
    };
    friend struct ValueOps;
    friend struct ListOps;

    Entry* find(const ScriptValue& value);
    const Entry* find(const ScriptValue& value) const;
    // The entry of a value passed to an operation; a dead or foreign value is
    // reported as a violation of the operation and answers null.
    Entry* checked(const ScriptValue* value, const char* operation);
    using Entries = std::unordered_map<uint32_t, Entry>;
    ScriptValue add(Entry entry);
    // A text value holding a copy of text.
    ScriptValue addText(const char* text);
    void keepSpare(Entries::node_type node);
    ScriptValue insertSpare(Entries::node_type node);
    void dropReference(const ScriptValue& value, const char* who);
    void dropOne(const ScriptValue& value, const char* who, std::vector<ScriptValue>& pending);

    Host& host_;
    HostObject* valuesObject_;
    HostObject* listsObject_;
    Entries entries_;
    // Emptied entries kept for the next values made; each keeps the room of
    // its text up to kSpareTextBytes.
    static constexpr size_t kSpareEntries = 64;
    static constexpr size_t kSpareTextBytes = 64 * 1024;
    std::vector<Entries::node_type> spare_;
    uint32_t nextId_ = 1;
    std::map<std::string, Symbol> symbolsByKey_;  // lower-cased name -> symbol
    std::map<Symbol, std::string> symbolNames_;
    Symbol nextSymbol_ = 1000;
    std::vector<std::string> printed_;
};

}  // namespace vandrel::host
