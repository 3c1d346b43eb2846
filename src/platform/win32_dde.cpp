// The system's DDE client functions and window calls.
#include "platform/dde.h"

#include <windows.h>
#include <ddeml.h>

namespace vandrel::platform {
namespace {

// These overloads only reinterpret the handle value: nothing is looked up or checked, so a stale
// or zero handle reaches the system call as it is.
HSZ toSystem(DdeString text) { return reinterpret_cast<HSZ>(text); }
HCONV toSystem(DdeConversation conversation) { return reinterpret_cast<HCONV>(conversation); }
HWND toSystem(WindowHandle window) { return reinterpret_cast<HWND>(window); }

// Starts from an all-zero record, so a field not copied below stays zero. Both sizes, cb and
// qos.Length, are the caller's numbers and not a sizeof, so the caller must fill them in before
// connecting.
CONVCONTEXT systemContext(const DdeConversationContext& context) {
    CONVCONTEXT out{};
    out.cb = context.size;
    out.wFlags = context.flags;
    out.wCountryID = context.country;
    out.iCodePage = context.codePage;
    out.dwLangID = context.language;
    out.dwSecurity = context.security;
    out.qos.Length = context.quality.length;
    out.qos.ImpersonationLevel =
        static_cast<SECURITY_IMPERSONATION_LEVEL>(context.quality.impersonationLevel);
    out.qos.ContextTrackingMode = context.quality.contextTracking;
    out.qos.EffectiveOnly = context.quality.effectiveOnly;
    return out;
}

}  // namespace

// The id goes in as 0, which asks for a new registration instead of a change to an existing one.
// Unlike the bool functions below, success is 0 (DMLERR_NO_ERROR), and *instance is written even
// on failure.
uint32_t ddeInitialize(DdeInstance* instance, DdeCallback callback, uint32_t commands) {
    DWORD id = 0;
    UINT error = DdeInitializeA(&id, reinterpret_cast<PFNCALLBACK>(callback), commands, 0);
    *instance = id;
    return error;
}

bool ddeUninitialize(DdeInstance instance) { return DdeUninitialize(instance) != FALSE; }

// A handle made here holds a reference that ddeFreeString gives back, with the same instance.
DdeString ddeCreateString(DdeInstance instance, const char* text, int32_t codePage) {
    return reinterpret_cast<DdeString>(DdeCreateStringHandleA(instance, text, codePage));
}

bool ddeFreeString(DdeInstance instance, DdeString text) {
    return DdeFreeStringHandle(instance, toSystem(text)) != FALSE;
}

DdeConversation ddeConnect(DdeInstance instance, DdeString service, DdeString topic,
                           const DdeConversationContext* context) {
    // The context is dereferenced untested, so it must not be null; the system sees this local
    // copy.
    CONVCONTEXT system = systemContext(*context);
    return reinterpret_cast<DdeConversation>(
        DdeConnect(instance, toSystem(service), toSystem(topic), &system));
}

bool ddeDisconnect(DdeConversation conversation) { return DdeDisconnect(toSystem(conversation)) != FALSE; }

DdeData ddeClientTransaction(const void* data, uint32_t dataLength, DdeConversation conversation,
                             DdeString item, uint32_t format, uint32_t transactionType, uint32_t timeoutMs) {
    // The API takes a non-const pointer, hence the const_cast. The null last argument means that
    // no transaction result is reported, such as the id of an asynchronous one.
    return reinterpret_cast<DdeData>(DdeClientTransaction(static_cast<LPBYTE>(const_cast<void*>(data)),
                                                          dataLength, toSystem(conversation), toSystem(item),
                                                          format, transactionType, timeoutMs, nullptr));
}

// The record is a whole CONVINFO whatever size the caller states: the system
// fills only the first cb bytes, and 96 is the size of the 32-bit record.
bool ddeQueryConversationInfo(DdeConversation conversation, uint32_t transactionId,
                              DdeConversationInfo* info) {
    CONVINFO system{};
    system.cb = info->size;
    // On failure info is left untouched; on success only partnerWindow is written.
    if (DdeQueryConvInfo(toSystem(conversation), transactionId, &system) == 0) return false;
    info->partnerWindow = reinterpret_cast<WindowHandle>(system.hwndPartner);
    return true;
}

bool isWindow(WindowHandle window) { return IsWindow(toSystem(window)) != FALSE; }

bool setForegroundWindow(WindowHandle window) { return SetForegroundWindow(toSystem(window)) != FALSE; }

}  // namespace vandrel::platform
