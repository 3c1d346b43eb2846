// The value store: values the host and the module make, their references
// and the Value handle of the host side. Its services are host_values.cpp
// and host_lists.cpp.
#include <algorithm>
#include <cstring>

#include "vandrel_host/core/ascii.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/core/values.h"
#include "value_services.h"

namespace vandrel::host {
namespace {

// Word 0 of every value the store made.
constexpr uint32_t kValueTag = 0x56414C55u;  // "VALU"

}  // namespace

// ---- Value ----

Value::Value(ValueStore& store, ScriptValue adopted) : store_(&store), value_(adopted) {
    // Takes over the reference that came with the value: refs stays as it is, and only hostRefs
    // goes up, which lets auditInto tell a reference held by a live Value from a leaked one.
    store_->holdChanged(value_, +1);
}

// The reference changes hands without touching either count. The source is left with no store, so
// its destructor returns from reset at once and releases nothing.
Value::Value(Value&& other) noexcept : store_(other.store_), value_(other.value_) {
    other.store_ = nullptr;
    other.value_ = kVoidValue;
}

Value& Value::operator=(Value&& other) noexcept {
    // Moving a Value onto itself must do nothing: reset would release the value and clear both
    // fields before they were read back.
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

// Hands the reference to the caller: hostRefs goes down but refs does not, so the caller now owes
// a release, and until then auditInto counts the reference as unaccounted.
ScriptValue Value::take() {
    ScriptValue value = value_;
    if (store_ != nullptr) store_->holdChanged(value_, -1);
    store_ = nullptr;
    value_ = kVoidValue;
    return value;
}

void Value::reset() {
    if (store_ == nullptr) return;
    // The store pointer is copied first because take clears store_. Going through take also brings
    // hostRefs down while the entry still exists; after the release it may be gone.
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

// A spare gives its node, not its old number. Assigning the whole entry replaces the text the
// spare held, so only addText makes use of the kept bytes.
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
    // Every value gets a fresh number, even in a reused node. If the node was v3 and nextId_ is 9,
    // it comes back as v9; a stale v3 then finds no entry instead of somebody else's value.
    const uint32_t id = nextId_++;
    node.key() = id;
    entries_.insert(std::move(node));
    return ScriptValue{{kValueTag, id}};
}

// The text must be a non-null, zero-terminated string; it is taken up to its first zero byte.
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
    // Only text and type need filling, since keepSpare has already reset the counts, the integer
    // and the items.
    node.mapped().type = kValueTypeText;
    return insertSpare(std::move(node));
}

// An entry whose value went is kept, emptied, for the next value made: a
// script call that makes a text and has it released costs no allocation of
// the store's own, so long as the text fits what the entry held before.
void ValueStore::keepSpare(Entries::node_type node) {
    // Beyond kSpareEntries the node is simply destroyed on return, which frees the entry.
    if (spare_.size() >= kSpareEntries) return;
    Entry& entry = node.mapped();
    entry.type = kValueTypeVoid;
    entry.integer = 0;
    entry.items.clear();
    // A new value starts with one reference, which belongs to whoever made it; addText relies on
    // finding it set here.
    entry.refs = 1;
    entry.hostRefs = 0;
    entry.textLocks = 0;
    entry.text.clear();
    // One very long text must not keep its memory tied up in a spare. Shrinking comes after clear,
    // so there are no characters left to carry over.
    if (entry.text.capacity() > kSpareTextBytes) entry.text.shrink_to_fit();
    spare_.push_back(std::move(node));
}

ScriptValue ValueStore::make(const Datum& datum) {
    Entry entry;
    // Void has no entry and no count, also as an item of a list.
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
        // Items are made before their list is added, and the one reference each starts with
        // becomes the list's own; dropOne gives it back when the list goes.
        for (const Datum& item : datum.list()) entry.items.push_back(make(item));
    } else {
        entry.type = kValueTypePropertyList;
        // Pairs lie flat in items, properties at even places and values at odd ones: [#a: 1, #b:
        // 2] is stored as #a, 1, #b, 2. The read and literal code depend on this layout.
        for (const auto& [property, value] : datum.propertyList()) {
            entry.items.push_back(make(property));
            entry.items.push_back(make(value));
        }
    }
    return add(std::move(entry));
}

// Builds a deep copy that holds no references, so it stays valid after the value is released. A
// released or foreign value reads as void.
Datum ValueStore::read(const ScriptValue& value) const {
    const Entry* entry = find(value);
    if (entry == nullptr) return Datum();
    switch (entry->type) {
        case kValueTypeInteger:
            return Datum(entry->integer);
        case kValueTypeSymbol:
            // Qualified because the member function symbol would otherwise hide the free one.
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
            // The test on i + 1 keeps the second read within bounds; an odd item left at the end
            // would be passed over.
            for (size_t i = 0; i + 1 < entry->items.size(); i += 2)
                pairs.emplace_back(read(entry->items[i]), read(entry->items[i + 1]));
            return Datum(std::move(pairs));
        }
    }
}

int32_t ValueStore::typeOf(const ScriptValue& value) const {
    if (isVoid(value)) return kValueTypeVoid;
    const Entry* entry = find(value);
    // Tells a released or foreign value, -1, from a true void, which was answered above.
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
                // An empty property list is written [:] to set it apart from the empty list [].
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
        // The position moves on before the item is written, because write may grow the stack and
        // leave innermost dangling.
        const size_t at = innermost.next++;
        const bool pairs = innermost.list->type == kValueTypePropertyList;
        // Odd places in a property list follow their property: #a, 1, #b, 2 comes out as [#a: 1,
        // #b: 2], while a plain list has commas throughout.
        if (at > 0) out += pairs && at % 2 == 1 ? ": " : ", ";
        write(innermost.list->items[at]);  // may open a list: innermost is not used after
    }
    return out;
}

// Unlike the literal, a text comes without quotes or escapes and a symbol without its #. Void and
// released values give an empty string.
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
    // Numbers are given out in rising order and not reused, so a tagged number below nextId_ with
    // no entry was released. With nextId_ at 9, a missing v5 is reported as released, but v12 is
    // not a value.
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

// Bookkeeping for the audit only: hostRefs has no say in how long an entry lives. Void and
// released values are passed over silently.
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
    // A null result without a violation means void, so callers that treat void differently from a
    // bad value must test for it themselves.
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
        // A copy, not a reference: dropOne appends to pending, which may move its storage.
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
    // Checked only when the last reference goes. The violation is reported, and the entry is let
    // go all the same.
    if (entry->textLocks > 0)
        host_.probe().violation(std::string(who) + ": value v" + std::to_string(value.word[1]) +
                                " released while its text is locked");
    // The items are moved out before keepSpare clears them. From there on entry must not be used,
    // as its node may be destroyed.
    std::vector<ScriptValue> items = std::move(entry->items);
    keepSpare(entries_.extract(value.word[1]));
    try {
        // Added in reverse because the worklist is taken from its end: for items a, b it receives
        // b, a, so a is released first.
        pending.insert(pending.end(), items.rbegin(), items.rend());
    } catch (...) {
        // No room for the worklist: these items go one level at a time.
        for (const ScriptValue& item : items) dropReference(item, who);
    }
}

// Symbols ignore case but keep their first spelling: after "Name", asking for "NAME" returns the
// same number, and symbolName still gives "Name".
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
    // Counts one per occurrence, so a value standing twice in a list accounts for two of its
    // references.
    std::unordered_map<uint32_t, int32_t> heldByLists;
    for (const auto& [id, entry] : entries_)
        for (const ScriptValue& item : entry.items)
            if (item.word[0] == kValueTag) ++heldByLists[item.word[1]];
    std::vector<uint32_t> ids;
    for (const auto& [id, entry] : entries_) ids.push_back(id);
    // Sorted so that leaks are listed in the order the values were made, whatever the map's own
    // order.
    std::sort(ids.begin(), ids.end());
    for (uint32_t id : ids) {
        const Entry& entry = entries_.at(id);
        ScriptValue value{{kValueTag, id}};
        // With refs 3, one host Value and one place in a list, 1 is left over and reported. Items
        // of a leaked list are not reported for the references it holds, only the list is.
        int32_t unaccounted = entry.refs - entry.hostRefs - heldByLists[id];
        if (unaccounted > 0)
            leaks.push_back("value v" + std::to_string(id) + " " + describe(value) + ": " +
                            std::to_string(unaccounted) + " reference(s) not released");
        if (entry.textLocks > 0)
            leaks.push_back("value v" + std::to_string(id) + " " + describe(value) + ": text locked " +
                            std::to_string(entry.textLocks) + " time(s) without unlockValueText");
    }
}

ValueStore::ValueStore(Host& host) : host_(host) {
    spare_.reserve(kSpareEntries);  // so that keeping a spare never allocates
    // Both objects carry this store's address, which storeOf turns back into the store, so it must
    // stay in place while they can be called.
    valuesObject_ = host.createObject({"HostValues", &kHostValuesId, &kHostValuesOps, this});
    listsObject_ = host.createObject({"HostLists", &kHostListsId, &kHostListsOps, this});
}

}  // namespace vandrel::host
