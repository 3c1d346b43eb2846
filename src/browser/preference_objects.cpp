/*
 * Fetches the host's preferences and cache into guards and reads symbol arguments, leaving a guard
 * empty on every failure, including a cache lookup that succeeds without an object.
 */
#include "browser/preference_objects.h"

#include "hostcalls/net_lookup.h"

namespace vandrel {

ResultCode fetchNetPreferences(ScriptInstance* instance, Ref<NetPreferences>& preferences) {
    preferences.reset();
    const ResultCode code = findNetPreferences(instance->header.callback, preferences.typedOut());
    // Whatever the failed lookup left in the slot is dropped with take() instead of reset(), so
    // the caller finds the guard empty.
    if (code != kOk) preferences.take();
    return code;
}

ResultCode fetchCacheOf(NetPreferences* preferences, Ref<NetCache>& cache) {
    cache.reset();
    const ResultCode code = preferences->ops->getCache(preferences, cache.typedOut());
    if (code != kOk) {
        cache.take();
        return code;
    }
    // A host that answers success without an object has no cache to offer.
    return cache ? kOk : kNoNetPreferences;
}

bool symbolArgument(HostValues* values, const CallRecord* call, int32_t index, Symbol* out) {
    ScriptValue argument;
    if (!copyArgument(call, index, &argument)) return false;
    return values->ops->symbolFromValue(values, &argument, out) == kOk;
}

}  // namespace vandrel
