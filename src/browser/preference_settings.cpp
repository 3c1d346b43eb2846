// proxyServer and browserName: settings a safe player may not touch, so both
// pass the safe-player gate before anything else.
#include "browser/browser_program.h"
#include "browser/preference_objects.h"
#include "browser/settings.h"
#include "netops/starts.h"
#include "instance/conventions.h"

namespace vandrel {
namespace {

// Shared by reading and setting: a server text has room for 63 characters and its terminator.
constexpr uint32_t kProxyTextSize = 64;

struct ProxySymbols {
    Symbol http = 0;
    Symbol ftp = 0;
    Symbol port = 0;
    Symbol stop = 0;
};

// Stops at the first name the host cannot turn into a symbol and returns that code; the symbols
// after it stay 0, so the set is usable only on kOk.
ResultCode makeProxySymbols(HostValues* values, ProxySymbols* symbols) {
    ResultCode code = values->ops->symbolFromText(values, "http", &symbols->http);
    if (code == kOk) code = values->ops->symbolFromText(values, "ftp", &symbols->ftp);
    if (code == kOk) code = values->ops->symbolFromText(values, "port", &symbols->port);
    if (code == kOk) code = values->ops->symbolFromText(values, "stop", &symbols->stop);
    return code;
}

// Both proxies off, ftp first; http is left alone when ftp cannot be cleared.
ResultCode clearBothProxies(NetPreferences* preferences) {
    const ResultCode code = preferences->ops->clearProxy(preferences, kProxyFtp);
    if (code != kOk) return code;
    return preferences->ops->clearProxy(preferences, kProxyHttp);
}

enum class ProxyPart { Server, Port };

// Answers the server or the port of the protocol's proxy as the host holds it.
ResultCode answerProxy(HostValues* values, NetPreferences* preferences, int32_t protocol, ProxyPart part,
                       CallRecord* call) {
    char server[kProxyTextSize] = {};
    int32_t port = 0;
    const ResultCode code = preferences->ops->getProxy(preferences, protocol, server, &port);
    if (code != kOk) return code;
    // Ends the text inside the buffer whatever the host wrote, because valueFromText is given no
    // length.
    server[kProxyTextSize - 1] = '\0';
    if (part == ProxyPart::Server) values->ops->valueFromText(values, server, &call->result);
    else values->ops->valueFromInteger(values, port, &call->result);
    return kOk;
}

// Reached only with three or more arguments, so indexes 1 and 2 exist and copyArgument's answers
// need no check. Server and port are both converted before the host is called; if either fails,
// the proxy stays as it was.
ResultCode setProxyServer(HostValues* values, NetPreferences* preferences, int32_t protocol,
                          const CallRecord* call) {
    ScriptValue serverArgument;
    ScriptValue portArgument;
    copyArgument(call, 1, &serverArgument);
    copyArgument(call, 2, &portArgument);
    char server[kProxyTextSize] = {};
    ResultCode code = values->ops->copyTextFromValue(values, &serverArgument, server, kProxyTextSize);
    if (code != kOk) return code;
    server[kProxyTextSize - 1] = '\0';
    int32_t port = 0;
    code = values->ops->integerFromValue(values, &portArgument, &port);
    if (code != kOk) return code;
    return preferences->ops->setProxy(preferences, protocol, server, port);
}

// The browser path and flag as the host holds them.
struct BrowserSetting {
    char path[kBrowserPathSize] = {};
    int32_t enabled = 0;
};

// The path is terminated even when the host fails, but the fields mean something only when the
// code is kOk, so callers check it first.
ResultCode readBrowserSetting(NetPreferences* preferences, BrowserSetting* setting) {
    const ResultCode code =
        preferences->ops->getBrowser(preferences, setting->path, kBrowserPathSize, &setting->enabled);
    setting->path[kBrowserPathSize - 1] = '\0';
    return code;
}

ResultCode answerBrowserPath(HostValues* values, NetPreferences* preferences, CallRecord* call) {
    char path[kBrowserPathSize] = {};
    // Only the path is wanted, so null stands in for the flag.
    const ResultCode code = preferences->ops->getBrowser(preferences, path, kBrowserPathSize, nullptr);
    if (code != kOk) return code;
    path[kBrowserPathSize - 1] = '\0';
    values->ops->valueFromText(values, path, &call->result);
    return kOk;
}

// browserName(#enabled [, flag]): answers the flag, or sets it to 0 or 1
// keeping the path.
ResultCode browserEnabled(HostValues* values, NetPreferences* preferences, CallRecord* call) {
    // setBrowser takes path and flag together. The current path is read first so that it can be
    // written back unchanged beside the new flag.
    BrowserSetting setting;
    ResultCode code = readBrowserSetting(preferences, &setting);
    if (code != kOk) return code;

    ScriptValue flagArgument;
    // No second argument makes this a query: the flag is answered as the host holds it, and
    // nothing is set.
    if (!copyArgument(call, 1, &flagArgument)) {
        values->ops->valueFromInteger(values, setting.enabled, &call->result);
        return kOk;
    }
    int32_t flag = 0;
    code = values->ops->integerFromValue(values, &flagArgument, &flag);
    if (code != kOk) return code;
    // Any nonzero number counts as on: a flag of 5 is stored and answered as 1, a flag of 0 as 0.
    const int32_t enabled = flag != 0 ? 1 : 0;
    code = preferences->ops->setBrowser(preferences, setting.path, enabled);
    if (code != kOk) return code;
    values->ops->valueFromInteger(values, enabled, &call->result);
    return kOk;
}

// browserName(path): sets the path keeping the flag.
ResultCode setBrowserPath(HostValues* values, NetPreferences* preferences, const CallRecord* call) {
    // The caller has already handled an empty argument list, so index 0 exists.
    ScriptValue pathArgument;
    copyArgument(call, 0, &pathArgument);
    ValueText path(values, &pathArgument);
    if (!path.locked()) return path.code();
    int32_t enabled = 0;
    // The mirror of browserEnabled: the flag alone is read, with a null path of size 0, and goes
    // back beside the new path. If reading it fails, nothing is set.
    ResultCode code = preferences->ops->getBrowser(preferences, nullptr, 0, &enabled);
    if (code == kOk) code = preferences->ops->setBrowser(preferences, path.text(), enabled);
    return code;
}

// Accepts #enable as well as #enabled. False has two meanings that the caller must tell apart
// through *code: kOk says the first argument is something else, any other code says a symbol could
// not be made.
bool isEnabledSymbol(HostValues* values, const CallRecord* call, ResultCode* code) {
    Symbol enable = 0;
    Symbol enabled = 0;
    *code = values->ops->symbolFromText(values, "enable", &enable);
    if (*code == kOk) *code = values->ops->symbolFromText(values, "enabled", &enabled);
    if (*code != kOk) return false;
    Symbol first = 0;
    // A first argument that is no symbol, such as a path string, is not an error here; *code stays
    // kOk and browserName goes on to treat it as a path.
    if (!symbolArgument(values, call, 0, &first)) return false;
    return first == enable || first == enabled;
}

}  // namespace

// The argument count picks the form: one argument answers the server or, for #stop, clears both
// proxies; two answer the port or clear; three or more set server and port. The first symbol is
// checked before the preferences are fetched, so a wrong one never reaches the host.
ResultCode proxyServer(InterfaceObject* self, CallRecord* call) {
    ScriptInstance* instance = instanceOf(self);
    ResultCode code = safePlayerGate(self);
    if (code != kOk) return code;
    HostValues* values = instance->values;
    if (values == nullptr) return kServiceMissing;
    if (call->argCount < 1) return kWrongArgumentCount;

    ProxySymbols symbols;
    code = makeProxySymbols(values, &symbols);
    if (code != kOk) return code;

    Symbol first = 0;
    if (!symbolArgument(values, call, 0, &first)) return kNotExpectedSymbol;
    const bool stopFirst = first == symbols.stop;
    // 0 stands for no protocol, which works only while kProxyFtp and kProxyHttp are both nonzero.
    // Past the next check it can only mean #stop, so each branch below must deal with stopFirst
    // before it hands protocol to the host.
    const int32_t protocol = first == symbols.ftp ? kProxyFtp : first == symbols.http ? kProxyHttp : 0;
    if (protocol == 0 && !stopFirst) return kNotExpectedSymbol;

    Ref<NetPreferences> preferences;
    code = fetchNetPreferences(instance, preferences);
    if (code != kOk) return code;

    if (call->argCount == 1) {
        if (stopFirst) return clearBothProxies(preferences.get());
        return answerProxy(values, preferences.get(), protocol, ProxyPart::Server, call);
    }
    if (call->argCount == 2) {
        Symbol second = 0;
        if (!symbolArgument(values, call, 1, &second)) return kNotExpectedSymbol;
        // A second #stop clears both proxies whatever came first: (#http, #stop) turns ftp off
        // too.
        if (second == symbols.stop) return clearBothProxies(preferences.get());
        // (#stop, #port) names no protocol whose port could be answered; it
        // is refused like any other argument the function does not take.
        if (second != symbols.port || stopFirst) return kNotExpectedSymbol;
        return answerProxy(values, preferences.get(), protocol, ProxyPart::Port, call);
    }
    // (#stop, server, port) names no protocol to set: refused, rather than
    // guess one or quietly turn the proxies off instead.
    if (stopFirst) return kNotExpectedSymbol;
    return setProxyServer(values, preferences.get(), protocol, call);
}

// Without arguments the path is answered; with #enabled the flag is read or set; anything else is
// taken as a new path.
ResultCode browserName(InterfaceObject* self, CallRecord* call) {
    ScriptInstance* instance = instanceOf(self);
    ResultCode code = safePlayerGate(self);
    if (code != kOk) return code;
    HostValues* values = instance->values;
    if (values == nullptr) return kServiceMissing;

    Ref<NetPreferences> preferences;
    code = fetchNetPreferences(instance, preferences);
    if (code != kOk) return code;

    if (call->argCount < 1) return answerBrowserPath(values, preferences.get(), call);
    if (isEnabledSymbol(values, call, &code)) return browserEnabled(values, preferences.get(), call);
    // isEnabledSymbol has overwritten code. A failure to make its symbols must end the call here,
    // or the argument would be stored as a path by mistake.
    if (code != kOk) return code;
    return setBrowserPath(values, preferences.get(), call);
}

}  // namespace vandrel
