// The stand-in DDE system of platforms without DDE: see dde_stand_in.h.
#include "platform/dde_stand_in.h"

namespace vandrel::platform {
namespace {

// One string handle serves every text: nothing can answer a request anyway,
// and the built-in system keeps no state.
DdeStringTag* noServerString() {
    // The address of this static serves as the handle: it is never null, so a caller that tests
    // the created string for null sees success, and the byte itself is never read.
    static char token;
    return reinterpret_cast<DdeStringTag*>(&token);
}

uint32_t initializeNoServer(void*, DdeInstance* instance, DdeCallback, uint32_t) {
    *instance = 1;
    return kDdeNoError;
}
bool uninitializeNoServer(void*, DdeInstance) { return true; }
DdeString createStringNoServer(void*, DdeInstance, const char*, int32_t) { return noServerString(); }
bool freeStringNoServer(void*, DdeInstance, DdeString) { return true; }
DdeConversation connectNoServer(void*, DdeInstance, DdeString, DdeString, const DdeConversationContext*) {
    return nullptr;
}
bool disconnectNoServer(void*, DdeConversation) { return false; }
DdeData transactionNoServer(void*, const void*, uint32_t, DdeConversation, DdeString, uint32_t, uint32_t,
                            uint32_t) {
    // Null reads as a failed or timed-out transaction; it comes back at once, without waiting out
    // the timeout.
    return nullptr;
}
// False tells the caller that info was not filled; its partnerWindow keeps whatever it held
// before.
bool queryNoServer(void*, DdeConversation, uint32_t, DdeConversationInfo*) { return false; }
bool noWindow(void*, WindowHandle) { return false; }

// The initializers are positional and must follow the member order of DdeStandIn. The leading null
// is the context, which these functions ignore; noWindow fills both isWindow and
// setForegroundWindow, which have the same signature.
const DdeStandIn kNoServer = {
    nullptr,         initializeNoServer, uninitializeNoServer, createStringNoServer, freeStringNoServer,
    connectNoServer, disconnectNoServer, transactionNoServer,  queryNoServer,        noWindow,
    noWindow,
};

// Never null: it starts at the built-in table and installDdeStandIn turns null back into it, so
// the forwarders below use it unchecked.
const DdeStandIn* current = &kNoServer;

}  // namespace

// Only the pointer changes and the previous system is not told, so a handle it made goes to the
// new system if used afterwards.
void installDdeStandIn(const DdeStandIn* system) { current = system != nullptr ? system : &kNoServer; }

// The forwarders call their member without a null check, so an installed system must fill every
// function.
uint32_t ddeInitialize(DdeInstance* instance, DdeCallback callback, uint32_t commands) {
    return current->initialize(current->context, instance, callback, commands);
}
bool ddeUninitialize(DdeInstance instance) { return current->uninitialize(current->context, instance); }
DdeString ddeCreateString(DdeInstance instance, const char* text, int32_t codePage) {
    return current->createString(current->context, instance, text, codePage);
}
bool ddeFreeString(DdeInstance instance, DdeString text) {
    return current->freeString(current->context, instance, text);
}
DdeConversation ddeConnect(DdeInstance instance, DdeString service, DdeString topic,
                           const DdeConversationContext* context) {
    // Two contexts travel here: current->context belongs to the installed system, while context
    // holds the caller's conversation settings.
    return current->connect(current->context, instance, service, topic, context);
}
bool ddeDisconnect(DdeConversation conversation) {
    return current->disconnect(current->context, conversation);
}
DdeData ddeClientTransaction(const void* data, uint32_t dataLength, DdeConversation conversation,
                             DdeString item, uint32_t format, uint32_t transactionType, uint32_t timeoutMs) {
    return current->clientTransaction(current->context, data, dataLength, conversation, item, format,
                                      transactionType, timeoutMs);
}
bool ddeQueryConversationInfo(DdeConversation conversation, uint32_t transactionId,
                              DdeConversationInfo* info) {
    return current->queryConversationInfo(current->context, conversation, transactionId, info);
}
bool isWindow(WindowHandle window) { return current->isWindow(current->context, window); }
bool setForegroundWindow(WindowHandle window) {
    return current->setForegroundWindow(current->context, window);
}

}  // namespace vandrel::platform
