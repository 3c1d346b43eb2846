/*
 * Wraps one DDEML client instance together with the string handles and the single conversation
 * that depend on it. A caller constructs the session, makes its strings with setText, connects,
 * and then sends requests or raises the partner's window. When the instance did not start, setText
 * and connect fail without calling DDEML, and the later steps do nothing because there is no
 * conversation.
 */
#include "browser/dde_session.h"

namespace vandrel {
namespace {

constexpr uint32_t kRequestTimeoutMs = 1000;
// The size of the 32-bit CONVINFO record.
constexpr uint32_t kConversationInfoSize = 96;

}  // namespace

platform::DdeData VANDREL_CALL ddeCallback(uint32_t transactionType, uint32_t, platform::DdeConversation,
                                           platform::DdeString, platform::DdeString, platform::DdeData,
                                           uintptr_t, uintptr_t) {
    // DDEML expects the acknowledgement flag itself in the return value, hence the cast from a
    // number to a data handle.
    if (transactionType == platform::kTransactionAdviseData)
        return reinterpret_cast<platform::DdeData>(platform::kDdeAcknowledged);
    return nullptr;
}

const platform::DdeConversationContext& pageConversationContext() {
    static const platform::DdeConversationContext context = {
        sizeof(platform::DdeConversationContext),
        0,
        0,
        platform::kCodePageWinAnsi,
        0,
        0,
        {sizeof(platform::DdeQualityOfService), 2 /* SecurityImpersonation */, 0 /* static */,
         1 /* effective only */},
    };
    return context;
}

DdeSession::DdeSession(uint32_t commands) {
    // DDEML reads instance_ as well as writing it: it must be 0 on entry to register a new
    // instance, which the member's initializer ensures.
    started_ = platform::ddeInitialize(&instance_, ddeCallback, commands) == platform::kDdeNoError;
}

DdeSession::~DdeSession() {
    if (!started_) return;
    disconnect();
    // Freeing a string handle needs the instance it was made with, so this loop has to run before
    // ddeUninitialize.
    for (platform::DdeString& text : texts_) {
        if (text != nullptr) platform::ddeFreeString(instance_, text);
        text = nullptr;
    }
    platform::ddeUninitialize(instance_);
}

bool DdeSession::setText(DdeText which, const char* text) {
    platform::DdeString& slot = texts_[static_cast<int>(which)];
    if (slot != nullptr) platform::ddeFreeString(instance_, slot);
    // The slot is overwritten even on failure, so the handle just freed is never left behind for
    // the destructor to free again.
    slot = started_ ? platform::ddeCreateString(instance_, text, platform::kCodePageWinAnsi) : nullptr;
    return slot != nullptr;
}

bool DdeSession::connect(platform::DdeString service, platform::DdeString topic) {
    // Dropping the old conversation first lets a session reconnect under another topic, and means
    // a failed attempt leaves conversation_ null.
    disconnect();
    if (!started_) return false;
    conversation_ = platform::ddeConnect(instance_, service, topic, &pageConversationContext());
    return conversation_ != nullptr;
}

void DdeSession::disconnect() {
    if (conversation_ != nullptr) platform::ddeDisconnect(conversation_);
    conversation_ = nullptr;
}

bool DdeSession::request(platform::DdeString item, uint32_t dataLength) {
    if (conversation_ == nullptr) return false;
    return platform::ddeClientTransaction(nullptr, dataLength, conversation_, item, platform::kClipboardText,
                                          platform::kTransactionRequest, kRequestTimeoutMs) != nullptr;
}

void DdeSession::bringPartnerToFront() {
    if (conversation_ == nullptr) return;
    platform::DdeConversationInfo info{};
    // DDEML requires the record's size to be filled in before the query.
    info.size = kConversationInfoSize;
    if (!platform::ddeQueryConversationInfo(conversation_, platform::kCurrentTransaction, &info)) return;
    // The partner may have no window, or may have closed it since.
    if (info.partnerWindow != nullptr && platform::isWindow(info.partnerWindow))
        platform::setForegroundWindow(info.partnerWindow);
}

}  // namespace vandrel
