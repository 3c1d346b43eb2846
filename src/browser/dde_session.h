// One DDE client instance of a page opening, with the string handles and the
// conversation made through it. Nothing outlives the session: its end gives
// back the conversation, then every string handle, then the instance.
#pragma once

#include "platform/dde.h"

namespace vandrel {

// Commands of the two sessions: the open request's, and the new window's,
// which wants no notifications at all.
inline constexpr uint32_t kDdeOpenCommands = platform::kDdeClientOnly;
inline constexpr uint32_t kDdeNewWindowCommands =
    platform::kDdeClientOnly | platform::kDdeSkipAllNotifications;

// The callback given to every instance: acknowledges advise data, ignores the rest.
platform::DdeData VANDREL_CALL ddeCallback(uint32_t transactionType, uint32_t format,
                                           platform::DdeConversation conversation, platform::DdeString text1,
                                           platform::DdeString text2, platform::DdeData data, uintptr_t data1,
                                           uintptr_t data2);

// The conversation context of every connect.
const platform::DdeConversationContext& pageConversationContext();

enum class DdeText { Topic, Service, Item };

class DdeSession {
public:
    explicit DdeSession(uint32_t commands);
    DdeSession(const DdeSession&) = delete;
    DdeSession& operator=(const DdeSession&) = delete;
    ~DdeSession();

    bool started() const { return started_; }

    // Frees the handle held for which, then makes one of text; false when it
    // could not be made (the slot is then empty).
    bool setText(DdeText which, const char* text);
    platform::DdeString text(DdeText which) const { return texts_[static_cast<int>(which)]; }

    // Connects to service and topic (null for any); false when nobody answered.
    bool connect(platform::DdeString service, platform::DdeString topic);
    void disconnect();

    // A synchronous CF_TEXT request of item without data, waiting up to a
    // second; true when the server answered with data.
    bool request(platform::DdeString item, uint32_t dataLength);

    // Brings the conversation partner's window to the front, if it has one.
    void bringPartnerToFront();

private:
    platform::DdeInstance instance_ = 0;
    bool started_ = false;
    platform::DdeString texts_[3] = {nullptr, nullptr, nullptr};
    platform::DdeConversation conversation_ = nullptr;
};

}  // namespace vandrel
