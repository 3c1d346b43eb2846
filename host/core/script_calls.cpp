// HostScriptCalls with its global handlers, HostPlayer and HostAppInfo.
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "vandrel_host/core/ascii.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/core/services.h"

namespace vandrel::host {
namespace {

// Copies text into a caller's buffer of size bytes, NUL-terminated; false when it does not fit.
bool copyOut(const std::string& text, char* buffer, uint32_t size) {
    // The terminator counts: "hello" needs a size of 6, and with 5 nothing is written at all.
    if (buffer == nullptr || text.size() + 1 > size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// The 1-based parameter an externalParam handler asks for (by number or by name), or -1.
int paramIndex(Host& host, std::span<const ScriptValue> args) {
    if (args.empty()) return -1;
    const auto& params = host.scripts().externalParams();
    Datum which = host.read(args[0]);
    if (which.isInteger()) {
        int index = which.integer();
        // With two parameters, 1 and 2 are accepted, while 0 and 3 give -1.
        return index >= 1 && index <= static_cast<int>(params.size()) ? index : -1;
    }
    if (which.isText()) {
        // Names are compared without regard to case and the first match wins. The added 1 turns
        // the vector position into the 1-based index the callers expect.
        for (size_t i = 0; i < params.size(); ++i)
            if (lowerCase(params[i].first) == lowerCase(which.text())) return static_cast<int>(i) + 1;
    }
    return -1;
}

// Writes to out without a check, relying on runHandler, which passes a valid target even when its
// own caller gave null. Arguments after the first are ignored.
ResultCode stringHandler(Host& host, std::span<const ScriptValue> args, ScriptValue* out) {
    if (args.empty()) return kWrongArgumentCount;
    *out = host.values().make(Datum(host.values().scriptStringOf(args[0])));
    return kOk;
}

ResultCode paramCountHandler(Host& host, std::span<const ScriptValue>, ScriptValue* out) {
    *out = host.values().make(Datum(static_cast<int32_t>(host.scripts().externalParams().size())));
    return kOk;
}

// A missing argument, an unknown name or a number out of range gives void with kOk, not an error.
// The index is 1-based, hence the - 1 on access.
ResultCode paramNameHandler(Host& host, std::span<const ScriptValue> args, ScriptValue* out) {
    int index = paramIndex(host, args);
    *out =
        index < 0 ? kVoidValue : host.values().make(Datum(host.scripts().externalParams()[index - 1].first));
    return kOk;
}

// Finds the parameter as paramNameHandler does, but answers with the second half of the pair.
ResultCode paramValueHandler(Host& host, std::span<const ScriptValue> args, ScriptValue* out) {
    int index = paramIndex(host, args);
    *out =
        index < 0 ? kVoidValue : host.values().make(Datum(host.scripts().externalParams()[index - 1].second));
    return kOk;
}

}  // namespace

// ---- HostScriptCalls ----

struct ScriptCallOps {
    static ScriptCalls& calls(HostScriptCalls* self) { return *stateOf<ScriptCalls>(self); }

    static ResultCode VANDREL_CALL callHandler(HostScriptCalls* self, Symbol handler, int32_t argCount,
                                               const ScriptValue* arguments, ScriptValue* out) {
        ScriptCalls& scripts = calls(self);
        // The Gate stands before runHandler's checks, so the text has to cope with bad input
        // itself: a null array or a negative count adds no arguments to it.
        Gate gate(self, "callHandler", Failable::Yes, [&] {
            std::string text = "#" + scripts.host_.values().symbolName(handler);
            for (int32_t i = 0; arguments != nullptr && i < argCount; ++i)
                text += ", " + scripts.host_.values().describe(arguments[i]);
            return text;
        });
        if (gate.fails()) return gate.code();
        return scripts.runHandler(handler, argCount, arguments, out);
    }

    static ResultCode VANDREL_CALL getPlayer(HostScriptCalls* self, HostPlayer** out) {
        Gate gate(self, "getPlayer", Failable::Yes);
        if (out == nullptr) return kBadArgumentForm;
        if (gate.fails()) return gate.code();
        HostObject* player = objectOf(calls(self).host_.player().service());
        // Taken for the caller, who has to release it, and only after the last check that can
        // refuse the call.
        ++player->refs;
        *out = interfaceOf<HostPlayer>(player);
        return kOk;
    }

    // The address is resolved into a string first and copied only if it fits with its terminator.
    // A buffer that is null or too small gives kBadArgumentForm and is left untouched.
    static ResultCode VANDREL_CALL resolveUrlInScript(HostScriptCalls* self, const char* url, char* buffer,
                                                      uint32_t size) {
        Gate gate(self, "resolveUrlInScript", Failable::Yes, [&] { return args(url, size); });
        if (gate.fails()) return gate.code();
        if (url == nullptr) return kBadArgumentForm;
        std::string resolved;
        ResultCode code = calls(self).resolveUrl(url, resolved);
        if (code != kOk) return code;
        return copyOut(resolved, buffer, size) ? kOk : kBadArgumentForm;
    }
};

// The null entries keep the later functions in their proper slots; a module that calls one of them
// finds no function there.
static const HostScriptCallsOps kHostScriptCallsOps = {
    VANDREL_HOST_BASE_SLOTS(HostScriptCalls),
    nullptr,
    nullptr,
    VANDREL_GUARDED(ScriptCallOps::callHandler),
    VANDREL_GUARDED(ScriptCallOps::getPlayer),
    nullptr,
    nullptr,
    VANDREL_GUARDED(ScriptCallOps::resolveUrlInScript),
};

// Creates an object and makes symbols through the host, so the host's value store must be ready
// before this runs. The four handlers are ordinary entries that setHandler can replace and
// removeHandler can take away.
ScriptCalls::ScriptCalls(Host& host) : host_(host) {
    object_ = host.createObject({"HostScriptCalls", &kHostScriptCallsId, &kHostScriptCallsOps, this});
    setHandler("string", stringHandler);
    setHandler("externalParamCount", paramCountHandler);
    setHandler("externalParamName", paramNameHandler);
    setHandler("externalParamValue", paramValueHandler);
}

// The name is made a symbol as well, since callHandler is given a Symbol and not text. The key is
// in lower case, so "String" and "string" are one handler and the later one replaces the earlier.
void ScriptCalls::setHandler(std::string_view name, GlobalHandler handler) {
    host_.values().symbol(name);
    handlers_[lowerCase(name)] = std::move(handler);
}

// Only the handler goes; the symbol made by setHandler is not touched.
void ScriptCalls::removeHandler(std::string_view name) { handlers_.erase(lowerCase(name)); }

// Replaces the whole list. Its order matters, because the handlers number the parameters from 1 by
// position.
void ScriptCalls::setExternalParams(std::vector<std::pair<std::string, std::string>> params) {
    params_ = std::move(params);
}

// An empty function brings back the default, in which resolveUrl returns the address unchanged.
void ScriptCalls::setUrlResolution(UrlResolution resolution) { resolution_ = std::move(resolution); }

ResultCode ScriptCalls::resolveUrl(std::string_view url, std::string& resolved) const {
    if (!resolution_) {
        resolved = std::string(url);
        return kOk;
    }
    return resolution_(url, resolved);
}

// Checks the count and the array, finds the handler by the symbol's name in any letter case, and
// runs it with a result that starts as void. A handler that fails without writing therefore leaves
// void for the caller.
ResultCode ScriptCalls::runHandler(Symbol handler, int32_t argCount, const ScriptValue* arguments,
                                   ScriptValue* out) {
    if (argCount < 0 || (argCount > 0 && arguments == nullptr)) return kBadArgumentForm;
    std::string name = host_.values().symbolName(handler);
    auto found = handlers_.find(lowerCase(name));
    if (name.empty() || found == handlers_.end()) return kBadArgumentForm;
    // Recorded before the handler runs, so calls that fail are listed too, while unknown names are
    // not. The name keeps the spelling of the symbol.
    handlerCalls_.push_back(name);
    ScriptValue discarded = kVoidValue;
    ScriptValue* target = out != nullptr ? out : &discarded;
    *target = kVoidValue;
    // Copy the handler: it may replace itself while it runs.
    GlobalHandler run = found->second;
    ResultCode code =
        run(host_, std::span<const ScriptValue>(arguments, static_cast<size_t>(argCount)), target);
    // Nobody else will see this result, so whatever it holds has to be given back here.
    if (out == nullptr) host_.values().release(discarded);
    return code;
}

// ---- HostPlayer ----

struct PlayerOps {
    // The net preferences are answered from their own field before the property map is searched,
    // so a map entry under that symbol would not be seen. An unknown property gives
    // kBadArgumentForm and leaves out as it was.
    static ResultCode VANDREL_CALL getPlayerProperty(HostPlayer* self, Symbol property, ScriptValue* out) {
        Player& player = *stateOf<Player>(self);
        Gate gate(self, "getPlayerProperty", Failable::Yes, [&] {
            std::string name = player.host_.values().symbolName(property);
            // A symbol without a name is shown by its raw value instead.
            return name.empty() ? args(property) : "#" + name;
        });
        if (gate.fails()) return gate.code();
        if (out == nullptr) return kBadArgumentForm;
        if (property == kNetPreferencesProperty) {
            // The object travels as a 32-bit integer, which setNetPreferences makes possible by
            // refusing higher addresses. 0x90000000 is passed as -1879048192, and converting that
            // back to unsigned gives the address again. With no object set, the answer is 0.
            uintptr_t address = reinterpret_cast<uintptr_t>(player.netPreferences_);
            // The value first: the reference is taken only once nothing can fail.
            *out = player.host_.values().make(Datum(static_cast<int32_t>(static_cast<uint32_t>(address))));
            // This reference belongs to the caller, who receives the address. Without an object
            // there is nothing to count.
            if (player.netPreferences_ != nullptr) ++objectOf(player.netPreferences_)->refs;
            return kOk;
        }
        auto found = player.properties_.find(property);
        if (found == player.properties_.end()) return kBadArgumentForm;
        *out = player.host_.values().make(found->second);
        return kOk;
    }
};

static const HostPlayerOps kHostPlayerOps = {
    VANDREL_HOST_BASE_SLOTS(HostPlayer),
    VANDREL_GUARDED(PlayerOps::getPlayerProperty),
};

// Both values are only starting values; setProperty with the same name replaces them.
Player::Player(Host& host) : host_(host) {
    object_ = host.createObject({"HostPlayer", nullptr, &kHostPlayerOps, this});
    setProperty("safePlayer", Datum(0));
    setProperty("instance", Datum(1));
}

void Player::setProperty(std::string_view name, Datum value) {
    setProperty(host_.values().symbol(name), std::move(value));
}

void Player::setProperty(Symbol property, Datum value) { properties_[property] = std::move(value); }

void Player::removeProperty(std::string_view name) { properties_.erase(host_.values().symbol(name)); }

// Keeps the bare pointer without taking a reference, so the object must stay alive while it is set
// here. A refused address throws before the assignment, and the earlier object stays in place.
// Null is accepted.
void Player::setNetPreferences(NetPreferences* preferences) {
    if (reinterpret_cast<uintptr_t>(preferences) > 0xFFFFFFFFu)
        throw std::invalid_argument(
            "the NetPreferences object must lie below 4 GB (ObjectDescription::lowAddress)");
    netPreferences_ = preferences;
}

// ---- HostAppInfo ----

struct AppInfoOps {
    static ResultCode VANDREL_CALL getAppInfo(HostAppInfo* self, int32_t item, char* buffer, uint32_t size) {
        Gate gate(self, "getAppInfo", Failable::Yes, [&] { return args(item, size); });
        if (gate.fails()) return gate.code();
        std::optional<std::string> text = stateOf<AppInfo>(self)->get(item);
        // The test for zero has to come before size - 1, which would wrap around to a huge length.
        if (!text || buffer == nullptr || size == 0) return kBadArgumentForm;
        // A long item is cut to the buffer, as a host copying into a fixed buffer does.
        size_t length = std::min<size_t>(text->size(), size - 1);
        // With a size of 4, "Player" is copied as "Pla" and the terminator takes the last byte.
        std::memcpy(buffer, text->data(), length);
        buffer[length] = '\0';
        return kOk;
    }
};

static const HostAppInfoOps kHostAppInfoOps = {
    VANDREL_HOST_BASE_SLOTS(HostAppInfo),
    VANDREL_GUARDED(AppInfoOps::getAppInfo),
};

AppInfo::AppInfo(Host& host) {
    object_ = host.createObject({"HostAppInfo", &kHostAppInfoId, &kHostAppInfoOps, this});
    std::error_code error;
    // The overload with an error code does not throw, so a working directory that cannot be read
    // ends up as "." below and does not stop the host from being built.
    std::string folder = std::filesystem::current_path(error).string();
    items_[kAppInfoRunMode] = "Player";
    items_[kAppInfoFolder] = error ? std::string(".") : folder;
    items_[kAppInfoProductName] = "Vandrel Reference Host";
    items_[kAppInfoProductVersion] = "1.0";
}

// Returns a copy, and nullopt for an item that is not set, which getAppInfo turns into
// kBadArgumentForm.
std::optional<std::string> AppInfo::get(int32_t item) const {
    auto found = items_.find(item);
    if (found == items_.end()) return std::nullopt;
    return found->second;
}

}  // namespace vandrel::host
