// clearCache, cacheSize and cacheDocVerify: the host's cache through the
// NetCache object its preferences hand out.
#include "browser/preference_objects.h"
#include "browser/settings.h"
#include "instance/conventions.h"

namespace vandrel {
namespace {

constexpr int32_t kBytesPerKilobyte = 1024;

// The preferences are needed only to reach the cache, so they go back at once.
ResultCode fetchCache(ScriptInstance* instance, Ref<NetCache>& cache) {
    Ref<NetPreferences> preferences;
    const ResultCode code = fetchNetPreferences(instance, preferences);
    if (code != kOk) return code;
    return fetchCacheOf(preferences.get(), cache);
}

}  // namespace

// A script can ask for more kilobytes than 32 bits of bytes hold. The host is
// then asked for the largest (or, for a negative count, the smallest) size it
// can be given: the nearest to what the script meant, where wrapping round
// would hand the host an unrelated size, even 0 or a negative one.
int32_t cacheBytesFromKilobytes(int32_t kilobytes) {
    const int64_t bytes = int64_t{kilobytes} * kBytesPerKilobyte;
    if (bytes > INT32_MAX) return INT32_MAX;
    if (bytes < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(bytes);
}

ResultCode clearCache(InterfaceObject* self, CallRecord*) {
    Ref<NetCache> cache;
    const ResultCode code = fetchCache(instanceOf(self), cache);
    if (code != kOk) return code;
    return cache->ops->emptyCache(cache.get());
}

ResultCode cacheSize(InterfaceObject* self, CallRecord* call) {
    ScriptInstance* instance = instanceOf(self);
    HostValues* values = instance->values;
    if (values == nullptr) return kServiceMissing;

    ScriptValue argument;
    const bool setting = copyArgument(call, 0, &argument);
    int32_t kilobytes = 0;
    if (setting) {
        const ResultCode code = values->ops->integerFromValue(values, &argument, &kilobytes);
        if (code != kOk) return code;
    }

    Ref<NetCache> cache;
    ResultCode code = fetchCache(instance, cache);
    if (code != kOk) return code;
    if (setting) code = cache->ops->setCacheSize(cache.get(), cacheBytesFromKilobytes(kilobytes));
    int32_t bytes = 0;
    if (code == kOk) code = cache->ops->getCacheSize(cache.get(), &bytes);
    cache.reset();
    if (code != kOk) return code;

    // Integer division rounds toward zero, as the size is read.
    values->ops->valueFromInteger(values, bytes / kBytesPerKilobyte, &call->result);
    return kOk;
}

ResultCode cacheDocVerify(InterfaceObject* self, CallRecord* call) {
    ScriptInstance* instance = instanceOf(self);
    HostValues* values = instance->values;
    if (values == nullptr) return kServiceMissing;

    Symbol once = 0;
    Symbol always = 0;
    ResultCode code = values->ops->symbolFromText(values, "once", &once);
    if (code == kOk) code = values->ops->symbolFromText(values, "always", &always);
    if (code != kOk) return code;

    Symbol asked = 0;
    const bool setting = call->argCount >= 1;
    if (setting) {
        // A value that is no symbol names no mode and is no symbol to echo:
        // the mode stays, and the result is left as the host passed it in
        // rather than invent an answer the cache never gave.
        if (!symbolArgument(values, call, 0, &asked)) return kOk;
        if (asked != once && asked != always)
            return values->ops->valueFromSymbol(values, asked, &call->result);
    }

    Ref<NetPreferences> preferences;
    if (fetchNetPreferences(instance, preferences) != kOk) return kNoNetPreferences;
    Ref<NetCache> cache;
    code = fetchCacheOf(preferences.get(), cache);
    preferences.reset();
    if (code != kOk) return code;

    Symbol answer = asked;
    if (setting) {
        code = cache->ops->setVerifyMode(cache.get(), asked == once ? kVerifyOnce : kVerifyAlways);
    } else {
        int32_t mode = -1;
        code = cache->ops->getVerifyMode(cache.get(), &mode);
        if (code == kOk) {
            if (mode == kVerifyOnce) answer = once;
            else if (mode == kVerifyAlways) answer = always;
            else code = kBadVerifyMode;
        }
    }
    cache.reset();
    if (code != kOk) return code;
    return values->ops->valueFromSymbol(values, answer, &call->result);
}

}  // namespace vandrel
