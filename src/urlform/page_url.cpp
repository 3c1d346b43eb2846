/*
 * Turns the URL argument of a script call into a host handle with the text to open. A
 * click-through prefix, read from the page's external parameters and kept on the instance, is put
 * in front first. If the joined text has no known scheme the host is asked to resolve it, and a
 * local path that comes back is rewritten as a file URL. When resolving yields no handle, the
 * joined text itself is stored, and the DDE arguments can be appended last.
 */
#include "urlform/page_url.h"

#include <cstring>

#include "hostcalls/guards.h"
#include "hostcalls/handle_text.h"
#include "urlform/encode.h"
#include "urlform/scheme.h"
#include "urlform/text_block.h"

namespace vandrel {

namespace {

// The host resolves into a buffer of this size.
constexpr uint32_t kResolvedUrlSize = 4096;
constexpr char kFileUrlStart[] = "file:///";
// 8 characters, without the terminator.
constexpr size_t kFileUrlStartLength = sizeof(kFileUrlStart) - 1;

struct ExternalParamHandlers {
    Symbol count;
    Symbol name;
    Symbol value;
};

// All three symbols are needed; the first lookup to fail ends the search, and the later fields are
// then not filled.
bool findExternalParamHandlers(HostValues* values, ExternalParamHandlers* handlers) {
    return values->ops->symbolFromText(values, "externalParamCount", &handlers->count) == kOk &&
           values->ops->symbolFromText(values, "externalParamName", &handlers->name) == kOk &&
           values->ops->symbolFromText(values, "externalParamValue", &handlers->value) == kOk;
}

// A local path becomes a "file:///" URL with the path escaped, as long as it
// fits the buffer with a byte to spare; otherwise the path stays as it is.
ResultCode pathToFileUrl(HostHeap* heap, char* buffer) {
    // The escaped text needs its own block, since encodeText reads from the buffer that is
    // overwritten below.
    HeapText escaped(heap);
    ResultCode code = encodeText(heap, buffer, Escaping::Path, ServerPlatform::Win, nullptr, escaped.out());
    if (code != kOk) return code;
    size_t length = strlen(escaped.get());
    // The longest escaped path that fits has 4086 characters: with the 8 of the start and the
    // terminator it fills 4095 of the 4096 bytes. The second copy takes length + 1 bytes to bring
    // the terminator along.
    if (length + kFileUrlStartLength + 1 < kResolvedUrlSize) {
        memcpy(buffer, kFileUrlStart, kFileUrlStartLength);
        memcpy(buffer + kFileUrlStartLength, escaped.get(), length + 1);
    }
    return kOk;
}

// Lets the host resolve a URL without a known scheme against the movie's
// location. The host's services missing or the resolution failing is no
// error: *made then stays null and the URL is used as it stands.
ResultCode resolveRelative(ScriptInstance* instance, const char* url, HostHandle* made) {
    HostCallback* callback = instance->header.callback;
    Ref<HostScriptCalls> scriptCalls;
    Ref<UrlResolver> resolver;
    bool found = acquire(callback, kHostScriptCallsId, scriptCalls) == kOk &&
                 acquire(callback, kUrlResolverId, resolver) == kOk;
    HostHeap* heap = instance->heap;
    HeapText buffer(heap, heap ? static_cast<char*>(heap->ops->allocBlock(heap, kResolvedUrlSize)) : nullptr);
    if (!found || !buffer) return kOk;

    ResultCode code =
        resolver
            ? resolver->ops->resolveUrl(resolver.get(), 1, url, buffer.get(), kResolvedUrlSize)
            : scriptCalls->ops->resolveUrlInScript(scriptCalls.get(), url, buffer.get(), kResolvedUrlSize);
    if (code != kOk) return kOk;

    if (schemeClass(buffer.get()) == kSchemeNone) {
        // From here a failure does fail the call, unlike those above. If textToHandle then gives
        // no handle, *made is null and the caller falls back to the unresolved URL.
        code = pathToFileUrl(heap, buffer.get());
        if (code != kOk) return code;
    }
    *made = textToHandle(instance->handles, buffer.get(), 0);
    return kOk;
}

// Grows the handle's text by the DDE arguments; a handle that cannot grow
// keeps its text.
void appendDdeSuffix(HostHandles* handles, HostHandle handle) {
    uint32_t size = handles->ops->handleSize(handles, handle);
    size_t length = 0;
    {
        // The lock sits in its own scope so that it is released before the handle is resized; the
        // text may move, so it is locked again afterwards for a fresh pointer. strnlen keeps the
        // search for the terminator within the handle's size.
        HandleLock lock(handles, handle);
        if (lock.get() == nullptr) return;
        length = strnlen(lock.get(), size);
    }
    // sizeof takes in the suffix's terminator, which replaces the old one at the new end of the
    // text.
    constexpr size_t kSuffixSize = sizeof(kDdeOpenUrlSuffix);
    uint64_t grown = uint64_t{length} + kSuffixSize;
    if (!fitsHostSize(grown)) return;
    if (handles->ops->resizeHandle(handles, handle, static_cast<uint32_t>(grown)) == 0) return;
    HandleLock lock(handles, handle);
    if (lock.get() == nullptr) return;
    memcpy(lock.get() + length, kDdeOpenUrlSuffix, kSuffixSize);
}

}  // namespace

// Gives a block with "" when there is no prefix or the host cannot tell, and null only when the
// copy itself fails. resolvePageUrl relies on the difference: a stored "" is not asked for again,
// a null is.
char* readClickThroughPrefix(ScriptInstance* instance) {
    HostHeap* heap = instance->heap;
    HostValues* values = instance->values;
    HostScriptCalls* scriptCalls = instance->scriptCalls;
    ExternalParamHandlers handlers{};
    if (values == nullptr || scriptCalls == nullptr || !findExternalParamHandlers(values, &handlers))
        return copyTextBlock(heap, "");

    OwnedValue countValue(values);
    if (scriptCalls->ops->callHandler(scriptCalls, handlers.count, 0, nullptr, countValue.slot()) != kOk)
        return copyTextBlock(heap, "");
    countValue.adopt();
    int32_t count = 0;
    if (values->ops->integerFromValue(values, countValue.get(), &count) != kOk)
        return copyTextBlock(heap, "");

    // The parameters are numbered from 1, and a count of 0 or less skips the loop. The first name
    // that matches in any case decides, so a later duplicate is not looked at; a host failure on
    // the way ends the search with "".
    for (int32_t i = 1; i <= count; ++i) {
        OwnedValue index(values);
        if (values->ops->valueFromInteger(values, i, index.slot()) != kOk) break;
        index.adopt();
        OwnedValue name(values);
        if (scriptCalls->ops->callHandler(scriptCalls, handlers.name, 1, index.get(), name.slot()) != kOk)
            break;
        name.adopt();
        ValueText nameText(values, name.get());
        if (!nameText.locked()) break;
        if (!equalsNoCase(nameText.text(), "qvclickthroughurl")) continue;

        OwnedValue param(values);
        if (scriptCalls->ops->callHandler(scriptCalls, handlers.value, 1, index.get(), param.slot()) != kOk)
            break;
        param.adopt();
        ValueText paramText(values, param.get());
        if (!paramText.locked()) break;
        // Copied while the texts are still locked.
        return copyTextBlock(heap, paramText.text());
    }
    return copyTextBlock(heap, "");
}

ResultCode resolvePageUrl(ScriptInstance* instance, const CallRecord* call, int32_t first, bool ddeSuffix,
                          HostHandle* out) {
    *out = nullptr;
    // A prefix that could not be stored is asked for again next time.
    if (instance->clickThroughPrefix == nullptr)
        instance->clickThroughPrefix = readClickThroughPrefix(instance);

    ScriptValue argument{};
    if (!copyArgument(call, first - 1, &argument)) return kMissingFirstArgument;
    HostValues* values = instance->values;
    if (values == nullptr) return kNotText;
    ValueText urlText(values, &argument);
    if (!urlText.locked()) return kNotText;

    HostHeap* heap = instance->heap;
    HeapText joined(heap);
    // Points into the locked argument or into joined, both of which live until the return.
    const char* fullUrl = urlText.text();
    const char* prefix = instance->clickThroughPrefix;
    if (prefix != nullptr && prefix[0] != 0) {
        *joined.out() = joinTextBlock(heap, prefix, fullUrl);
        if (!joined) return kOutOfMemory;
        fullUrl = joined.get();
    }

    HostHandle handle = nullptr;
    // The joined text is tested, not the bare argument, so a prefix with a known scheme spares a
    // relative argument the host's resolving.
    if (schemeClass(fullUrl) == kSchemeNone) {
        ResultCode code = resolveRelative(instance, fullUrl, &handle);
        if (code != kOk) return code;
    }
    if (handle == nullptr) handle = textToHandle(instance->handles, fullUrl, 0);
    if (handle == nullptr) return kUrlHandleFailed;
    // The suffix is optional to the result: if the handle cannot grow, the call still succeeds
    // with the plain URL.
    if (ddeSuffix) appendDdeSuffix(instance->handles, handle);
    *out = handle;
    return kOk;
}

}  // namespace vandrel
