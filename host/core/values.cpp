// The value store and the HostValues and HostLists services over it.
#include <algorithm>
#include <cstring>

#include "vandrel_host/core/ascii.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/core/values.h"

namespace vandrel::host {
namespace {

// Word 0 of every value the store made.
constexpr uint32_t kValueTag = 0x56414C55u;  // "VALU"

bool isVoid(const ScriptValue& value) { return value.word[0] == 0 && value.word[1] == 0; }

ValueStore& storeOf(HostObject* object) { return *static_cast<ValueStore*>(object->state); }

}  // namespace

// ---- Value ----

Value::Value(ValueStore& store, ScriptValue adopted) : store_(&store), value_(adopted) {
    store_->holdChanged(value_, +1);
}

Value::Value(Value&& other) noexcept : store_(other.store_), value_(other.value_) {
    other.store_ = nullptr;
    other.value_ = kVoidValue;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        reset();
        store_ = other.store_;
        value_ = other.value_;
        other.store_ = nullptr;
        other.value_ = kVoidValue;
    }
    return *this;
}

Value::~Value() { reset(); }

ScriptValue Value::take() {
    ScriptValue value = value_;
    if (store_ != nullptr) store_->holdChanged(value_, -1);
    store_ = nullptr;
    value_ = kVoidValue;
    return value;
}

void Value::reset() {
    if (store_ == nullptr) return;
    ValueStore* store = store_;
    ScriptValue value = take();
    store->release(value);
}

int32_t Value::type() const { return store_ ? store_->typeOf(value_) : kValueTypeVoid; }
Datum Value::datum() const { return store_ ? store_->read(value_) : Datum(); }
int32_t Value::integer() const {
    Datum d = datum();
    return d.isInteger() ? d.integer() : 0;
}
std::string Value::text() const {
    Datum d = datum();
    return d.isText() ? d.text() : std::string();
}
std::string Value::literal() const { return store_ ? store_->describe(value_) : "VOID"; }

// ---- ValueStore: host side ----

ValueStore::~ValueStore() = default;

ValueStore::Entry* ValueStore::find(const ScriptValue& value) {
    if (value.word[0] != kValueTag) return nullptr;
    auto found = entries_.find(value.word[1]);
    return found == entries_.end() ? nullptr : &found->second;
}

const ValueStore::Entry* ValueStore::find(const ScriptValue& value) const {
    return const_cast<ValueStore*>(this)->find(value);
}

ScriptValue ValueStore::add(Entry entry) {
    if (spare_.empty()) {
        const uint32_t id = nextId_++;
        entries_.emplace(id, std::move(entry));
        return ScriptValue{{kValueTag, id}};
    }
    Entries::node_type node = std::move(spare_.back());
    spare_.pop_back();
    node.mapped() = std::move(entry);
    return insertSpare(std::move(node));
}

// Puts a spare entry, filled, back into the store under the next number.
ScriptValue ValueStore::insertSpare(Entries::node_type node) {
    const uint32_t id = nextId_++;
    node.key() = id;
    entries_.insert(std::move(node));
    return ScriptValue{{kValueTag, id}};
}

ScriptValue ValueStore::addText(const char* text) {
    if (spare_.empty()) {
        Entry entry;
        entry.type = kValueTypeText;
        entry.text.assign(text);
        return add(std::move(entry));
    }
    // Written into a spare entry's text, whose bytes are used again.
    Entries::node_type node = std::move(spare_.back());
    spare_.pop_back();
    try {
        node.mapped().text.assign(text);
    } catch (...) {
        spare_.push_back(std::move(node));  // there is room: it was just taken out
        throw;
    }
    node.mapped().type = kValueTypeText;
    return insertSpare(std::move(node));
}

// An entry whose value went is kept, emptied, for the next value made: a
// script call that makes a text and has it released costs no allocation of
// the store's own, so long as the text fits what the entry held before.
void ValueStore::keepSpare(Entries::node_type node) {
    if (spare_.size() >= kSpareEntries) return;
    Entry& entry = node.mapped();
    entry.type = kValueTypeVoid;
    entry.integer = 0;
    entry.items.clear();
    entry.refs = 1;
    entry.hostRefs = 0;
    entry.textLocks = 0;
    entry.text.clear();
    if (entry.text.capacity() > kSpareTextBytes) entry.text.shrink_to_fit();
    spare_.push_back(std::move(node));
}

ScriptValue ValueStore::make(const Datum& datum) {
    Entry entry;
    if (datum.isVoid()) return kVoidValue;
    if (datum.isInteger()) {
        entry.type = kValueTypeInteger;
        entry.integer = datum.integer();
    } else if (datum.isSymbol()) {
        entry.type = kValueTypeSymbol;
        entry.integer = symbol(datum.symbol());
    } else if (datum.isText()) {
        entry.type = kValueTypeText;
        entry.text = datum.text();
    } else if (datum.isList()) {
        entry.type = kValueTypeList;
        for (const Datum& item : datum.list()) entry.items.push_back(make(item));
    } else {
        entry.type = kValueTypePropertyList;
        for (const auto& [property, value] : datum.propertyList()) {
            entry.items.push_back(make(property));
            entry.items.push_back(make(value));
        }
    }
    return add(std::move(entry));
}

Datum ValueStore::read(const ScriptValue& value) const {
    const Entry* entry = find(value);
    if (entry == nullptr) return Datum();
    switch (entry->type) {
        case kValueTypeInteger:
            return Datum(entry->integer);
        case kValueTypeSymbol:
            return host::symbol(symbolName(entry->integer));
        case kValueTypeText:
            return Datum(entry->text);
        case kValueTypeList: {
            DatumList items;
            for (const ScriptValue& item : entry->items) items.push_back(read(item));
            return Datum(std::move(items));
        }
        default: {
            DatumPropertyList pairs;
            for (size_t i = 0; i + 1 < entry->items.size(); i += 2)
                pairs.emplace_back(read(entry->items[i]), read(entry->items[i + 1]));
            return Datum(std::move(pairs));
        }
    }
}

int32_t ValueStore::typeOf(const ScriptValue& value) const {
    if (isVoid(value)) return kValueTypeVoid;
    const Entry* entry = find(value);
    return entry ? entry->type : -1;
}

bool ValueStore::isLive(const ScriptValue& value) const { return find(value) != nullptr; }

int32_t ValueStore::refsOf(const ScriptValue& value) const {
    const Entry* entry = find(value);
    return entry ? entry->refs : 0;
}

int32_t ValueStore::textLocksOf(const ScriptValue& value) const {
    const Entry* entry = find(value);
    return entry ? entry->textLocks : 0;
}

// Walks the value with a stack of its own rather than the call stack, so a
// list nested however deep (a script can build one a million deep) formats
// in a loop and cannot overflow the host's stack.
std::string ValueStore::literalOf(const ScriptValue& value) const {
    struct Open {
        const Entry* list;
        size_t next;  // the item to write next
    };
    std::vector<Open> open;
    std::string out;
    auto write = [&](const ScriptValue& item) {
        const Entry* entry = find(item);
        if (entry == nullptr) {
            out += "VOID";
            return;
        }
        switch (entry->type) {
            case kValueTypeInteger:
                out += std::to_string(entry->integer);
                return;
            case kValueTypeSymbol:
                out += "#" + symbolName(entry->integer);
                return;
            case kValueTypeText:
                out += '"';
                for (char c : entry->text) {
                    if (c == '"' || c == '\\') out += '\\';
                    out += c;
                }
                out += '"';
                return;
            default:
                out += '[';
                if (entry->type == kValueTypePropertyList && entry->items.empty()) out += ':';
                open.push_back({entry, 0});
        }
    };
    write(value);
    while (!open.empty()) {
        Open& innermost = open.back();
        if (innermost.next == innermost.list->items.size()) {
            out += ']';
            open.pop_back();
            continue;
        }
        const size_t at = innermost.next++;
        const bool pairs = innermost.list->type == kValueTypePropertyList;
        if (at > 0) out += pairs && at % 2 == 1 ? ": " : ", ";
        write(innermost.list->items[at]);  // may open a list: innermost is not used after
    }
    return out;
}

std::string ValueStore::scriptStringOf(const ScriptValue& value) const {
    const Entry* entry = find(value);
    if (entry == nullptr) return "";
    if (entry->type == kValueTypeText) return entry->text;
    if (entry->type == kValueTypeSymbol) return symbolName(entry->integer);
    return literalOf(value);
}

std::string ValueStore::describe(const ScriptValue& value) const {
    if (isVoid(value)) return "VOID";
    if (find(value) != nullptr) return literalOf(value);
    if (value.word[0] == kValueTag && value.word[1] < nextId_)
        return "<released v" + std::to_string(value.word[1]) + ">";
    return "<not a value>";
}

void ValueStore::retain(const ScriptValue& value) {
    if (isVoid(value)) return;
    Entry* entry = checked(&value, "retain");
    if (entry != nullptr) ++entry->refs;
}

void ValueStore::release(const ScriptValue& value) { dropReference(value, "release"); }

void ValueStore::holdChanged(const ScriptValue& value, int delta) {
    Entry* entry = find(value);
    if (entry != nullptr) entry->hostRefs += delta;
}

ValueStore::Entry* ValueStore::checked(const ScriptValue* value, const char* operation) {
    if (value == nullptr) {
        host_.probe().violation(std::string("HostValues.") + operation + ": null value address");
        return nullptr;
    }
    Entry* entry = find(*value);
    if (entry != nullptr || isVoid(*value)) return entry;
    if (value->word[0] == kValueTag && value->word[1] < nextId_)
        host_.probe().violation(std::string(operation) + ": value v" + std::to_string(value->word[1]) +
                                " was already released");
    else host_.probe().violation(std::string(operation) + ": " + argText(value) + " is not a value");
    return nullptr;
}

// The items of a list that goes are let go in a loop of their own, however
// deep the nesting.
void ValueStore::dropReference(const ScriptValue& first, const char* who) {
    // The value itself is let go before anything is allocated, so a failed
    // allocation can cost at most the release of a gone list's items.
    std::vector<ScriptValue> pending;
    dropOne(first, who, pending);
    while (!pending.empty()) {
        const ScriptValue value = pending.back();
        pending.pop_back();
        dropOne(value, who, pending);
    }
}

void ValueStore::dropOne(const ScriptValue& value, const char* who, std::vector<ScriptValue>& pending) {
    if (isVoid(value)) return;
    Entry* entry = find(value);
    if (entry == nullptr) {
        if (value.word[0] == kValueTag && value.word[1] < nextId_)
            host_.probe().violation(std::string(who) + ": value v" + std::to_string(value.word[1]) +
                                    " released twice");
        else host_.probe().violation(std::string(who) + ": " + argText(&value) + " is not a value");
        return;
    }
    if (--entry->refs > 0) return;
    if (entry->textLocks > 0)
        host_.probe().violation(std::string(who) + ": value v" + std::to_string(value.word[1]) +
                                " released while its text is locked");
    std::vector<ScriptValue> items = std::move(entry->items);
    keepSpare(entries_.extract(value.word[1]));
    try {
        pending.insert(pending.end(), items.rbegin(), items.rend());
    } catch (...) {
        // No room for the worklist: these items go one level at a time.
        for (const ScriptValue& item : items) dropReference(item, who);
    }
}

Symbol ValueStore::symbol(std::string_view name) {
    std::string key = lowerCase(name);
    auto found = symbolsByKey_.find(key);
    if (found != symbolsByKey_.end()) return found->second;
    Symbol symbol = nextSymbol_++;
    symbolsByKey_.emplace(key, symbol);
    symbolNames_.emplace(symbol, std::string(name));
    return symbol;
}

std::string ValueStore::symbolName(Symbol symbol) const {
    auto found = symbolNames_.find(symbol);
    return found == symbolNames_.end() ? std::string() : found->second;
}

std::string ValueStore::messageWindow() const {
    std::string out;
    for (const std::string& text : printed_) out += text;
    return out;
}

void ValueStore::auditInto(std::vector<std::string>& leaks) const {
    std::unordered_map<uint32_t, int32_t> heldByLists;
    for (const auto& [id, entry] : entries_)
        for (const ScriptValue& item : entry.items)
            if (item.word[0] == kValueTag) ++heldByLists[item.word[1]];
    std::vector<uint32_t> ids;
    for (const auto& [id, entry] : entries_) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (uint32_t id : ids) {
        const Entry& entry = entries_.at(id);
        ScriptValue value{{kValueTag, id}};
        int32_t unaccounted = entry.refs - entry.hostRefs - heldByLists[id];
        if (unaccounted > 0)
            leaks.push_back("value v" + std::to_string(id) + " " + describe(value) + ": " +
                            std::to_string(unaccounted) + " reference(s) not released");
        if (entry.textLocks > 0)
            leaks.push_back("value v" + std::to_string(id) + " " + describe(value) + ": text locked " +
                            std::to_string(entry.textLocks) + " time(s) without unlockValueText");
    }
}

// ---- HostValues ----

struct ValueOps {
    static ValueStore& store(HostValues* self) { return storeOf(objectOf(self)); }

    static ResultCode VANDREL_CALL printToMessageWindow(HostValues* self, const char* text) {
        Gate gate(self, "printToMessageWindow", Failable::Yes, [&] { return args(text); });
        if (gate.fails()) return gate.code();
        if (text == nullptr) return kBadArgumentForm;
        store(self).printed_.emplace_back(text);
        return kOk;
    }

    static ResultCode VANDREL_CALL symbolFromText(HostValues* self, const char* name, Symbol* out) {
        Gate gate(self, "symbolFromText", Failable::Yes, [&] { return args(name); });
        if (gate.fails()) return gate.code();
        if (name == nullptr || out == nullptr) return kBadArgumentForm;
        *out = store(self).symbol(name);
        return kOk;
    }

    static ResultCode VANDREL_CALL valueType(HostValues* self, const ScriptValue* value, int32_t* outType) {
        Gate gate(self, "valueType", Failable::Yes, [&] { return args(value); });
        if (gate.fails()) return gate.code();
        if (outType == nullptr) return kBadArgumentForm;
        ValueStore& values = store(self);
        ValueStore::Entry* entry = values.checked(value, "valueType");
        if (entry == nullptr && (value == nullptr || !isVoid(*value))) return kBadArgumentForm;
        *outType = entry ? entry->type : kValueTypeVoid;
        return kOk;
    }

    static ResultCode VANDREL_CALL retainValue(HostValues* self, ScriptValue* value) {
        Gate gate(self, "retainValue", Failable::Yes, [&] { return args(value); });
        if (gate.fails()) return gate.code();
        if (value == nullptr) return kBadArgumentForm;
        if (isVoid(*value)) return kOk;
        ValueStore::Entry* entry = store(self).checked(value, "retainValue");
        if (entry == nullptr) return kBadArgumentForm;
        ++entry->refs;
        return kOk;
    }

    static ResultCode VANDREL_CALL releaseValue(HostValues* self, ScriptValue* value) {
        // A give-back that reports a failure: the module can do nothing else
        // with the value, so the host has taken it back all the same.
        Gate gate(self, "releaseValue", Failable::Yes, [&] { return args(value); });
        if (value == nullptr) return kBadArgumentForm;
        store(self).dropReference(*value, "releaseValue");
        return gate.fails() ? gate.code() : kOk;
    }

    // The entry of a value of one type, or null (not reported: a wrong type is an answer, not a fault).
    static ValueStore::Entry* typed(HostValues* self, const ScriptValue* value, int32_t type,
                                    const char* operation) {
        ValueStore::Entry* entry = store(self).checked(value, operation);
        return entry != nullptr && entry->type == type ? entry : nullptr;
    }

    static ResultCode VANDREL_CALL integerFromValue(HostValues* self, const ScriptValue* value,
                                                    int32_t* out) {
        Gate gate(self, "integerFromValue", Failable::Yes, [&] { return args(value); });
        if (gate.fails()) return gate.code();
        ValueStore::Entry* entry = typed(self, value, kValueTypeInteger, "integerFromValue");
        if (entry == nullptr || out == nullptr) return kBadArgumentForm;
        *out = entry->integer;
        return kOk;
    }

    static ResultCode VANDREL_CALL symbolFromValue(HostValues* self, const ScriptValue* value, Symbol* out) {
        Gate gate(self, "symbolFromValue", Failable::Yes, [&] { return args(value); });
        if (gate.fails()) return gate.code();
        ValueStore::Entry* entry = typed(self, value, kValueTypeSymbol, "symbolFromValue");
        if (entry == nullptr || out == nullptr) return kBadArgumentForm;
        *out = entry->integer;
        return kOk;
    }

    static ResultCode VANDREL_CALL copyTextFromValue(HostValues* self, const ScriptValue* value, char* buffer,
                                                     uint32_t size) {
        Gate gate(self, "copyTextFromValue", Failable::Yes, [&] { return args(value, size); });
        if (gate.fails()) return gate.code();
        ValueStore::Entry* entry = typed(self, value, kValueTypeText, "copyTextFromValue");
        if (entry == nullptr) return kNotText;
        if (buffer == nullptr || size == 0) return kBadArgumentForm;
        size_t length = std::min<size_t>(entry->text.size(), size - 1);
        std::memcpy(buffer, entry->text.data(), length);
        buffer[length] = '\0';
        return kOk;
    }

    static ResultCode VANDREL_CALL lockValueText(HostValues* self, const ScriptValue* value,
                                                 const char** outText) {
        Gate gate(self, "lockValueText", Failable::Yes, [&] { return args(value); });
        if (gate.fails()) return gate.code();
        ValueStore::Entry* entry = typed(self, value, kValueTypeText, "lockValueText");
        if (entry == nullptr) return kNotText;
        if (outText == nullptr) return kBadArgumentForm;
        ++entry->textLocks;
        *outText = entry->text.c_str();
        return kOk;
    }

    static ResultCode VANDREL_CALL unlockValueText(HostValues* self, const ScriptValue* value) {
        // As releaseValue: a failure reported, the text unlocked all the same.
        Gate gate(self, "unlockValueText", Failable::Yes, [&] { return args(value); });
        ValueStore::Entry* entry = store(self).checked(value, "unlockValueText");
        if (entry == nullptr) return kBadArgumentForm;
        if (entry->textLocks == 0) {
            gate.host().probe().violation("unlockValueText of " + argText(value) + " without lockValueText");
            return kBadArgumentForm;
        }
        --entry->textLocks;
        return gate.fails() ? gate.code() : kOk;
    }

    static ResultCode made(HostValues* self, const Datum& datum, ScriptValue* out) {
        if (out == nullptr) return kBadArgumentForm;
        *out = store(self).make(datum);
        return kOk;
    }

    static ResultCode VANDREL_CALL valueFromInteger(HostValues* self, int32_t integer, ScriptValue* out) {
        Gate gate(self, "valueFromInteger", Failable::Yes, [&] { return args(integer); });
        if (gate.fails()) return gate.code();
        return made(self, Datum(integer), out);
    }

    static ResultCode VANDREL_CALL valueFromSymbol(HostValues* self, Symbol symbol, ScriptValue* out) {
        Gate gate(self, "valueFromSymbol", Failable::Yes, [&] {
            std::string name = store(self).symbolName(symbol);
            return name.empty() ? args(symbol) : "#" + name;
        });
        if (gate.fails()) return gate.code();
        if (out == nullptr) return kBadArgumentForm;
        ValueStore::Entry entry;
        entry.type = kValueTypeSymbol;
        entry.integer = symbol;
        *out = store(self).add(std::move(entry));
        return kOk;
    }

    static ResultCode VANDREL_CALL valueFromText(HostValues* self, const char* text, ScriptValue* out) {
        Gate gate(self, "valueFromText", Failable::Yes, [&] { return args(text); });
        if (gate.fails()) return gate.code();
        if (text == nullptr || out == nullptr) return kBadArgumentForm;
        // Copied once, straight into the value: a long text is not worth
        // passing through a Datum on its way.
        *out = store(self).addText(text);
        return kOk;
    }
};

static const HostValuesOps kHostValuesOps = {
    VANDREL_HOST_BASE_SLOTS(HostValues),
    VANDREL_GUARDED(ValueOps::printToMessageWindow),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    VANDREL_GUARDED(ValueOps::symbolFromText),
    nullptr,
    VANDREL_GUARDED(ValueOps::valueType),
    VANDREL_GUARDED(ValueOps::retainValue),
    VANDREL_GUARDED(ValueOps::releaseValue),
    VANDREL_GUARDED(ValueOps::integerFromValue),
    VANDREL_GUARDED(ValueOps::symbolFromValue),
    nullptr,
    nullptr,
    VANDREL_GUARDED(ValueOps::copyTextFromValue),
    VANDREL_GUARDED(ValueOps::lockValueText),
    VANDREL_GUARDED(ValueOps::unlockValueText),
    nullptr,
    nullptr,
    VANDREL_GUARDED(ValueOps::valueFromInteger),
    VANDREL_GUARDED(ValueOps::valueFromSymbol),
    nullptr,
    VANDREL_GUARDED(ValueOps::valueFromText),
};

// ---- HostLists ----

struct ListOps {
    static ValueStore& store(HostLists* self) { return storeOf(objectOf(self)); }

    static ValueStore::Entry* listEntry(HostLists* self, const ScriptValue* list, const char* operation) {
        ValueStore::Entry* entry = store(self).checked(list, operation);
        if (entry == nullptr) return nullptr;
        return entry->type == kValueTypeList || entry->type == kValueTypePropertyList ? entry : nullptr;
    }

    static int32_t count(const ValueStore::Entry& entry) {
        size_t n = entry.items.size();
        return static_cast<int32_t>(entry.type == kValueTypePropertyList ? n / 2 : n);
    }

    static int32_t VANDREL_CALL listCount(HostLists* self, const ScriptValue* list) {
        Gate gate(self, "listCount", Failable::No, [&] { return args(list); });
        ValueStore::Entry* entry = listEntry(self, list, "listCount");
        return entry ? count(*entry) : 0;
    }

    // Hands out a new reference to one item of a list or property list.
    static ResultCode itemAt(HostLists* self, const ScriptValue* list, int32_t position, bool property,
                             ScriptValue* out, const char* operation) {
        ValueStore::Entry* entry = listEntry(self, list, operation);
        if (entry == nullptr || out == nullptr) return kBadArgumentForm;
        bool plist = entry->type == kValueTypePropertyList;
        if (property && !plist) return kBadArgumentForm;
        if (position < 1 || position > count(*entry)) return kBadArgumentForm;
        size_t index = plist ? 2 * static_cast<size_t>(position - 1) + (property ? 0 : 1)
                             : static_cast<size_t>(position - 1);
        ScriptValue item = entry->items[index];
        store(self).retain(item);
        *out = item;
        return kOk;
    }

    static ResultCode VANDREL_CALL listValueAt(HostLists* self, const ScriptValue* list, int32_t position,
                                               ScriptValue* out) {
        Gate gate(self, "listValueAt", Failable::Yes, [&] { return args(list, position); });
        if (gate.fails()) return gate.code();
        return itemAt(self, list, position, false, out, "listValueAt");
    }

    static ResultCode VANDREL_CALL listPropertyAt(HostLists* self, const ScriptValue* list, int32_t position,
                                                  ScriptValue* out) {
        Gate gate(self, "listPropertyAt", Failable::Yes, [&] { return args(list, position); });
        if (gate.fails()) return gate.code();
        return itemAt(self, list, position, true, out, "listPropertyAt");
    }

    static ResultCode VANDREL_CALL newPropertyList(HostLists* self, ScriptValue* out) {
        Gate gate(self, "newPropertyList", Failable::Yes);
        if (gate.fails()) return gate.code();
        if (out == nullptr) return kBadArgumentForm;
        *out = store(self).make(Datum(DatumPropertyList{}));
        return kOk;
    }

    static ResultCode VANDREL_CALL addProperty(HostLists* self, ScriptValue* propertyList,
                                               const ScriptValue* property, const ScriptValue* value) {
        Gate gate(self, "addProperty", Failable::Yes, [&] { return args(propertyList, property, value); });
        if (gate.fails()) return gate.code();
        ValueStore& values = store(self);
        ValueStore::Entry* entry = values.checked(propertyList, "addProperty");
        if (entry == nullptr || entry->type != kValueTypePropertyList) return kBadArgumentForm;
        if (property == nullptr || value == nullptr) return kBadArgumentForm;
        bool propertyOk = isVoid(*property) || values.checked(property, "addProperty") != nullptr;
        bool valueOk = isVoid(*value) || values.checked(value, "addProperty") != nullptr;
        if (!propertyOk || !valueOk) return kBadArgumentForm;
        values.retain(*property);
        values.retain(*value);
        // Retaining cannot move entries, but take the list afresh all the same.
        ValueStore::Entry* list = values.find(*propertyList);
        list->items.push_back(*property);
        list->items.push_back(*value);
        return kOk;
    }
};

static const HostListsOps kHostListsOps = {
    VANDREL_HOST_BASE_SLOTS(HostLists),
    nullptr,
    nullptr,
    VANDREL_GUARDED_ZERO(ListOps::listCount),
    VANDREL_GUARDED(ListOps::listValueAt),
    nullptr,
    VANDREL_GUARDED(ListOps::newPropertyList),
    VANDREL_GUARDED(ListOps::addProperty),
    nullptr,
    nullptr,
    VANDREL_GUARDED(ListOps::listPropertyAt),
};

ValueStore::ValueStore(Host& host) : host_(host) {
    spare_.reserve(kSpareEntries);  // so that keeping a spare never allocates
    valuesObject_ = host.createObject({"HostValues", &kHostValuesId, &kHostValuesOps, this});
    listsObject_ = host.createObject({"HostLists", &kHostListsId, &kHostListsOps, this});
}

}  // namespace vandrel::host
