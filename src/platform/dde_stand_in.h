// Where Windows is absent, the DDE and window calls of dde.h go to a stand-in
// system. The built-in one has no DDE server: instances and string handles are
// made and freed, every connect fails, and no window exists. A test installs
// a system of its own to play the browser: it sees every call with its
// parameters and decides every answer.
#pragma once

#include "platform/dde.h"

#if !defined(_WIN32)

namespace vandrel::platform {

struct DdeStandIn {
    void* context;
    uint32_t (*initialize)(void* context, DdeInstance* instance, DdeCallback callback, uint32_t commands);
    bool (*uninitialize)(void* context, DdeInstance instance);
    DdeString (*createString)(void* context, DdeInstance instance, const char* text, int32_t codePage);
    bool (*freeString)(void* context, DdeInstance instance, DdeString text);
    DdeConversation (*connect)(void* context, DdeInstance instance, DdeString service, DdeString topic,
                               const DdeConversationContext* conversationContext);
    bool (*disconnect)(void* context, DdeConversation conversation);
    DdeData (*clientTransaction)(void* context, const void* data, uint32_t dataLength,
                                 DdeConversation conversation, DdeString item, uint32_t format,
                                 uint32_t transactionType, uint32_t timeoutMs);
    bool (*queryConversationInfo)(void* context, DdeConversation conversation, uint32_t transactionId,
                                  DdeConversationInfo* info);
    bool (*isWindow)(void* context, WindowHandle window);
    bool (*setForegroundWindow)(void* context, WindowHandle window);
};

// Installs a system (kept by address until replaced); null restores the built-in one.
void installDdeStandIn(const DdeStandIn* system);

}  // namespace vandrel::platform

#endif
