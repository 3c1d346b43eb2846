/*
 * Walks from the host callback to the player, from there to the network preferences, and from
 * those to the browser host. Each step builds on the one before and holds its intermediate objects
 * in guards, so only the object asked for outlives the call.
 */
#include "hostcalls/net_lookup.h"

#include "hostcalls/guards.h"

namespace vandrel {
ResultCode fetchPlayer(HostCallback* callback, HostPlayer** out) {
    *out = nullptr;
    Ref<HostScriptCalls> calls;
    const ResultCode code = acquire(callback, kHostScriptCallsId, calls);
    if (code != kOk) return code;
    // The player carries its own reference, so it stays usable after calls is released on return.
    return calls->ops->getPlayer(calls.get(), out);
}

ResultCode findNetPreferences(HostCallback* callback, NetPreferences** out) {
    *out = nullptr;
    Ref<HostPlayer> player;
    ResultCode code = fetchPlayer(callback, player.typedOut());
    if (code != kOk) return code;
    if (!player) return kNoNetPreferences;
    Ref<HostValues> values;
    code = acquire(callback, kHostValuesId, values);
    if (code != kOk) return code;
    // Declared after values, so it is destroyed first and its release still finds the service
    // alive.
    OwnedValue property(values.get());
    code = player->ops->getPlayerProperty(player.get(), kNetPreferencesProperty, property.slot());
    if (code != kOk) return code;
    // Only a successful call fills the slot; adopting earlier would release a value that was never
    // made.
    property.adopt();
    int32_t number = 0;
    code = values->ops->integerFromValue(values.get(), property.get(), &number);
    if (code != kOk) return code;
    if (number == 0) return kNoNetPreferences;
    // The host hands the object over as a 32-bit integer.
    *out = reinterpret_cast<NetPreferences*>(static_cast<uintptr_t>(static_cast<uint32_t>(number)));
    return kOk;
}

ResultCode findBrowserHost(HostCallback* callback, BrowserHost** out) {
    *out = nullptr;
    NetPreferences* found = nullptr;
    ResultCode code = findNetPreferences(callback, &found);
    if (code != kOk) return code;
    // The guard takes over the reference from the lookup and drops it on return; the browser host
    // keeps the one QueryInterface gave.
    Ref<NetPreferences> preferences(found);
    void* browser = nullptr;
    code = preferences->ops->QueryInterface(preferences.get(), &kBrowserHostId, &browser);
    *out = code == kOk ? static_cast<BrowserHost*>(browser) : nullptr;
    return code;
}

}  // namespace vandrel
