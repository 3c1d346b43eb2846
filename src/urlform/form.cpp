/*
 * Reads a script call's form and the options after it, and builds the URL-encoded text of a
 * property list. The arguments are walked with a 1-based position; one that is not accepted as
 * form or platform name can be read as the next option. A list is encoded in two passes: each name
 * and value first becomes its own escaped block, then the measured total is allocated and the
 * pieces are joined. The caller's output is filled at the end, once nothing more can fail; until
 * then local owners or an explicit release free the blocks.
 */
#include "urlform/form.h"

#include <cstring>

#include "urlform/scheme.h"
#include "urlform/text_block.h"

namespace vandrel {

namespace {

// The encoded names and values of a property list, n + 1 entries each so
// that both tables end with null. Frees every entry and both tables.
class PairTables {
public:
    // count must not be negative: it is cast to unsigned before the 64-bit sum, so -1 would ask
    // for a huge table. For count 3 and 8-byte pointers each table takes (3 + 1) * 8 = 32 bytes. A
    // failure leaves a table null, which ready() reports.
    PairTables(HostHeap* heap, int32_t count) : heap_(heap) {
        uint64_t size = (uint64_t{static_cast<uint32_t>(count)} + 1) * sizeof(char*);
        if (heap == nullptr || !fitsHostSize(size)) return;
        names_ = allocTable(static_cast<uint32_t>(size));
        values_ = allocTable(static_cast<uint32_t>(size));
        // Without a names table entries_ stays 0 and the destructor visits no entries; a values
        // table allocated alone is still freed, and holds only nulls by then.
        if (names_ != nullptr) entries_ = count;
    }
    PairTables(const PairTables&) = delete;
    PairTables& operator=(const PairTables&) = delete;
    ~PairTables() {
        freeEntries(names_);
        freeEntries(values_);
    }

    bool ready() const { return names_ != nullptr && values_ != nullptr; }
    char** name(int32_t index) { return &names_[index]; }
    char** value(int32_t index) { return &values_[index]; }

private:
    char** allocTable(uint32_t size) {
        auto** table = static_cast<char**>(heap_->ops->allocBlock(heap_, size));
        // Zeroed so that an entry not yet filled reads as null: after a failure halfway the
        // destructor still walks the whole table.
        if (table != nullptr) memset(table, 0, size);
        return table;
    }
    void freeEntries(char** table) {
        if (table == nullptr) return;
        for (int32_t i = 0; i < entries_; ++i) freeTextBlock(heap_, table[i]);
        heap_->ops->freeBlock(heap_, table);
    }

    HostHeap* heap_;
    char** names_ = nullptr;
    char** values_ = nullptr;
    int32_t entries_ = 0;
};

// How the texts of a form go to the server: its line ends and character set.
struct FormEncoding {
    ServerPlatform platform;
    const char* charSet;
};

// The local lock keeps the text in place while encodeText reads it and ends before the caller's
// OwnedValue does. value may come back holding something else, since valueAsText can replace it.
ResultCode encodeValue(ScriptInstance* instance, OwnedValue& value, const FormEncoding& encoding,
                       char** out) {
    std::optional<ValueText> text;
    ResultCode code = valueAsText(instance, value, text);
    if (code != kOk) return code;
    return encodeText(instance->heap, text->text(), Escaping::Url, encoding.platform, encoding.charSet, out);
}

// The pair at a position of a property list.
struct ListPair {
    HostLists* lists;
    const ScriptValue* list;
    int32_t position;
};

// adopt() follows only a successful host call, so a value the host did not deliver is not taken
// over. When the second encoding fails, *name is already filled; it sits in the caller's
// PairTables, which frees it.
ResultCode encodePair(ScriptInstance* instance, const ListPair& pair, const FormEncoding& encoding,
                      char** name, char** value) {
    HostValues* values = instance->values;
    HostLists* lists = pair.lists;
    OwnedValue nameValue(values);
    ResultCode code = lists->ops->listPropertyAt(lists, pair.list, pair.position, nameValue.slot());
    if (code != kOk) return code;
    nameValue.adopt();
    OwnedValue valueValue(values);
    code = lists->ops->listValueAt(lists, pair.list, pair.position, valueValue.slot());
    if (code != kOk) return code;
    valueValue.adopt();

    code = encodeValue(instance, nameValue, encoding, name);
    if (code != kOk) return code;
    return encodeValue(instance, valueValue, encoding, value);
}

// Writes no terminator and checks no bounds: the caller has measured the text beforehand. Returns
// the place for the next piece.
char* appendText(char* cursor, const char* text) {
    size_t length = strlen(text);
    memcpy(cursor, text, length);
    return cursor + length;
}

enum class FormKind { None, List, Text };

// What the candidate at the form position is; the position advances for a
// list or text form.
ResultCode classifyForm(ScriptInstance* instance, const ScriptValue* candidate, bool formOptional,
                        FormKind* kind) {
    HostValues* values = instance->values;
    *kind = FormKind::None;
    int32_t type = 0;
    ResultCode code = values->ops->valueType(values, candidate, &type);
    if (code != kOk) return code;
    switch (type) {
        case kValueTypePropertyList:
            *kind = FormKind::List;
            return kOk;
        case kValueTypeText:
            // With formOptional a text could also be an option, so kind stays None and the
            // position does not move; the text is then tried as a platform name and after that as
            // the character set.
            if (!formOptional) *kind = FormKind::Text;
            return kOk;
        case kValueTypeList: {
            // An empty linear list is taken for an empty property list.
            Ref<HostLists> lists;
            code = acquire(instance->header.callback, kHostListsId, lists);
            if (code != kOk) return code;
            if (lists->ops->listCount(lists.get(), candidate) != 0) return kBadArgumentForm;
            *kind = FormKind::List;
            return kOk;
        }
        default:
            return formOptional ? kOk : kBadArgumentForm;
    }
}

// An option argument's text, locked while the form is built; empty when the
// call has no argument there.
struct OptionText {
    // Declared before lock and so destroyed after it, because the lock is made from this member's
    // address.
    ScriptValue value{};
    std::optional<ValueText> lock;

    // True means that an argument was there, not that it was text. A non-text argument still uses
    // up its position, and text() then gives null as if the option were absent.
    bool read(HostValues* values, const CallRecord* call, int32_t& position) {
        if (!copyArgument(call, position - 1, &value)) return false;
        lock.emplace(values, &value);
        ++position;
        return true;
    }
    const char* text() const { return lock && lock->locked() ? lock->text() : nullptr; }
    // A text the host could not lock for another reason than its being no text.
    ResultCode failure() const {
        return lock && !lock->locked() && lock->code() != kNotText ? lock->code() : kOk;
    }
};

}  // namespace

// The pointers are not cleared, so the struct is spent afterwards: a second call would free the
// same blocks again.
void releaseFormArguments(HostHeap* heap, FormArguments& arguments) {
    freeTextBlock(heap, arguments.formText);
    freeTextBlock(heap, arguments.charSet);
    freeTextBlock(heap, arguments.postMimeType);
}

std::optional<ServerPlatform> readPlatformName(HostValues* values, const ScriptValue* value,
                                               ResultCode* failure) {
    ValueText text(values, value);
    if (!text.locked()) {
        // kNotText is kept out of *failure, as the argument may still serve as another option.
        // *failure is not written otherwise, so the caller sets it to kOk first.
        if (failure != nullptr && text.code() != kNotText) *failure = text.code();
        return std::nullopt;
    }
    if (equalsNoCase(text.text(), "Mac")) return ServerPlatform::Mac;
    if (equalsNoCase(text.text(), "Win")) return ServerPlatform::Win;
    if (equalsNoCase(text.text(), "Unix")) return ServerPlatform::Unix;
    return std::nullopt;
}

ResultCode valueAsText(ScriptInstance* instance, OwnedValue& value, std::optional<ValueText>& text) {
    HostValues* values = instance->values;
    text.emplace(values, value.get());
    if (text->locked()) return kOk;
    // The code is read before reset() destroys the object holding it, and the failed lock is gone
    // before value is replaced.
    ResultCode code = text->code();
    text.reset();
    if (code != kNotText) return code;

    HostScriptCalls* scriptCalls = instance->scriptCalls;
    if (scriptCalls == nullptr) return kNotText;
    Symbol stringHandler = 0;
    code = values->ops->symbolFromText(values, "string", &stringHandler);
    if (code != kOk) return code;
    ScriptValue converted{};
    code = scriptCalls->ops->callHandler(scriptCalls, stringHandler, 1, value.get(), &converted);
    if (code != kOk) return code;
    // The original is released only after the handler that takes it as argument has succeeded; a
    // failed call leaves value as it was.
    value.reset();
    *value.slot() = converted;
    value.adopt();

    // There is no second conversion: if the handler's result is not text either, the lock's code
    // is returned and text holds an unlocked ValueText.
    text.emplace(values, value.get());
    return text->code();
}

ResultCode encodePropertyList(ScriptInstance* instance, const ScriptValue* list, ServerPlatform platform,
                              const char* charSet, char** out) {
    *out = nullptr;
    Ref<HostLists> lists;
    ResultCode code = acquire(instance->header.callback, kHostListsId, lists);
    if (code != kOk) return code;
    int32_t count = lists->ops->listCount(lists.get(), list);
    if (count < 0) count = 0;

    PairTables pairs(instance->heap, count);
    if (!pairs.ready()) return kOutOfMemory;
    uint64_t textBytes = 0;
    for (int32_t i = 0; i < count; ++i) {
        // List positions start at 1, table indexes at 0. On failure PairTables frees what was
        // encoded so far.
        code = encodePair(instance, {lists.get(), list, i + 1}, {platform, charSet}, pairs.name(i),
                          pairs.value(i));
        if (code != kOk) return code;
        textBytes += strlen(*pairs.name(i)) + strlen(*pairs.value(i));
    }

    // The "&" between pairs, an "=" in each, and the terminator.
    uint64_t separators = count > 1 ? uint64_t(count) - 1 : 0;
    // For a=1 and b=22 this is 5 text bytes, 1 separator, 2 equals signs and the terminator, 9 in
    // all. An empty list needs 1 byte and gives "".
    uint64_t size = textBytes + separators + uint64_t(count) + 1;
    if (!fitsHostSize(size)) return kOutOfMemory;
    HostHeap* heap = instance->heap;
    auto* form = static_cast<char*>(heap->ops->allocBlock(heap, static_cast<uint32_t>(size)));
    if (form == nullptr) return kOutOfMemory;

    // This loop must write exactly the bytes counted in size; a change to one needs the same
    // change in the other.
    char* cursor = form;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) *cursor++ = '&';
        cursor = appendText(cursor, *pairs.name(i));
        *cursor++ = '=';
        cursor = appendText(cursor, *pairs.value(i));
    }
    *cursor = 0;
    *out = form;
    return kOk;
}

ResultCode readFormArguments(ScriptInstance* instance, const CallRecord* call, int32_t first,
                             bool formOptional, Escaping textEscaping, FormArguments* out) {
    *out = FormArguments{};
    HostValues* values = instance->values;
    if (values == nullptr) return kNoSuchInterface;

    int32_t position = first;
    FormKind kind = FormKind::None;
    ScriptValue candidate{};
    if (copyArgument(call, position - 1, &candidate)) {
        ResultCode code = classifyForm(instance, &candidate, formOptional, &kind);
        if (code != kOk) return code;
        if (kind != FormKind::None) ++position;
    } else if (formOptional) {
        return kBadArgumentForm;
    }

    // An option the host failed to read fails the call: taken as absent, it
    // would shift the options after it and change what is sent unnoticed.
    FormArguments result;
    ScriptValue platformArgument{};
    ResultCode optionFailure = kOk;
    // The position moves only for a recognized name. With a list at 2 and "UTF-8" at 3, no
    // platform matches, the default stays, and position 3 is read again as the character set.
    if (copyArgument(call, position - 1, &platformArgument)) {
        if (std::optional<ServerPlatform> platform =
                readPlatformName(values, &platformArgument, &optionFailure)) {
            result.platform = *platform;
            ++position;
        }
    }
    if (optionFailure != kOk) return optionFailure;
    OptionText charSet;
    OptionText mimeType;
    // A MIME type can only follow a character-set argument, so it is not looked for when that one
    // is missing. Both locks last until the copies below are made.
    if (charSet.read(values, call, position)) mimeType.read(values, call, position);
    if (charSet.failure() != kOk) return charSet.failure();
    if (mimeType.failure() != kOk) return mimeType.failure();

    ResultCode code = kOk;
    if (kind == FormKind::List) {
        code = encodePropertyList(instance, &candidate, result.platform, charSet.text(), &result.formText);
        result.formIsEncoded = true;
    } else if (kind == FormKind::Text) {
        ValueText text(values, &candidate);
        if (!text.locked()) return text.code();
        code = encodeText(instance->heap, text.text(), textEscaping, result.platform, charSet.text(),
                          &result.formText);
    }
    if (code != kOk) return code;

    bool copied = true;
    if (mimeType.text() != nullptr) {
        result.postMimeType = copyTextBlock(instance->heap, mimeType.text());
        copied = copied && result.postMimeType != nullptr;
    }
    if (copied && charSet.text() != nullptr) {
        result.charSet = copyTextBlock(instance->heap, charSet.text());
        copied = result.charSet != nullptr;
    }
    // The first failed copy skips the next one, and the release frees the form text with whatever
    // was copied. *out still holds the empty arguments set on entry. On success the pointers pass
    // to the caller; result has no destructor that would free them.
    if (!copied) {
        releaseFormArguments(instance->heap, result);
        return kOutOfMemory;
    }
    *out = result;
    return kOk;
}

}  // namespace vandrel
