// Plays the user's browser for the page-opening tests: a DDE system with
// servers that answer or not, a launcher that records what would start, and
// a clock whose waits take no time. Each records every call in a log line
// that a test compares whole, and counts the handles still live.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dde_stand_in.h"
#include "platform/launch_stand_in.h"

namespace vandrel::testing {

// Writes lower-case digits without padding, so 0x5150 gives "0x5150" and zero gives "0x0". The
// longest 64-bit value takes 18 characters, which the buffer holds with its terminator.
inline std::string hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The constructor registers this object's function table and the destructor clears it, so keep one
// alive at a time. The static functions below get the object back through the context pointer, log
// the call first, and only then decide whether it succeeds.
class FakeDde {
public:
    // What the system does; tests change these before a call.
    bool initializeFails = false;
    std::set<std::string> stringsThatFail;                 // createString of these texts fails
    std::map<std::string, std::set<std::string>> servers;  // service -> topics answered
    // When false, a request on a live conversation is still logged but gets a null data handle.
    bool requestsAnswer = true;
    // With 2, a connect with null service and null topic fails while sleeps is 0 or 1 and succeeds
    // from 2 on; 0 answers at once.
    int anyServerAfterSleeps = -1;  // wildcard connects answer once this many waits passed; -1 never
    bool queryInfoSucceeds = true;
    // A made-up, non-null value that is compared and printed here but never followed as a pointer.
    platform::WindowHandle partnerWindow = reinterpret_cast<platform::WindowHandle>(uintptr_t{0x5150});
    bool partnerIsWindow = true;

    // What happened.
    std::vector<std::string> log;
    // A connect without a context adds a default one, so entry n still belongs to the nth connect.
    std::vector<platform::DdeConversationContext> contexts;  // one per connect
    std::vector<uint32_t> initializeCommands;
    // Stored even when initialize fails. The fake never calls it itself; a test can, to play the
    // system calling back.
    platform::DdeCallback callback = nullptr;
    // Raised by FakeLaunch for each wait when it was given this object; anyServerAfterSleeps is
    // measured against it.
    int sleeps = 0;

    FakeDde() { platform::installDdeStandIn(&system_); }
    ~FakeDde() { platform::installDdeStandIn(nullptr); }
    FakeDde(const FakeDde&) = delete;
    FakeDde& operator=(const FakeDde&) = delete;

    void answer(const std::string& service, const std::string& topic) { servers[service].insert(topic); }

    // Handles given out and not given back; data handles go with their instance.
    size_t liveInstances() const { return instances_.size(); }
    size_t liveStrings() const { return strings_.size(); }
    size_t liveConversations() const { return conversations_.size(); }
    size_t liveData() const { return data_.size(); }
    bool allGivenBack() const {
        return instances_.empty() && strings_.empty() && conversations_.empty() && data_.empty();
    }
    // Reads like "instances 1, strings 2, conversations 0, data 0", so a failed check shows which
    // kind leaked.
    std::string liveReport() const {
        return "instances " + std::to_string(instances_.size()) + ", strings " +
               std::to_string(strings_.size()) + ", conversations " + std::to_string(conversations_.size()) +
               ", data " + std::to_string(data_.size());
    }

    // The lines of the log that begin with prefix.
    std::vector<std::string> linesStarting(const std::string& prefix) const {
        std::vector<std::string> out;
        // The search may match at position 0 only, so the prefix "connect" does not pick up
        // "disconnect" lines.
        for (const std::string& line : log)
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

private:
    // The texts are copies, so the caller may free its string handles once connected. The instance
    // is passed on to the data handles this conversation yields.
    struct Conversation {
        platform::DdeInstance instance;
        std::string service;
        std::string topic;
    };

    static FakeDde* self(void* context) { return static_cast<FakeDde*>(context); }

    // A handle that was never issued or is already freed gives a marker text instead of failing,
    // so the bad call still shows in the log. Null ends here too, since handles count up from
    // 0x1000.
    std::string textOf(platform::DdeString handle) const {
        auto found = strings_.find(handle);
        return found == strings_.end() ? "<unknown string>" : found->second;
    }

    static uint32_t initialize(void* context, platform::DdeInstance* instance, platform::DdeCallback callback,
                               uint32_t commands) {
        FakeDde* dde = self(context);
        dde->log.push_back("initialize " + hex(commands));
        dde->initializeCommands.push_back(commands);
        dde->callback = callback;
        // Leaves *instance untouched and counts nothing as live, so a caller that fails here has
        // nothing to give back.
        if (dde->initializeFails) return 0x4006;  // DMLERR_DLL_USAGE
        *instance = dde->nextInstance_++;
        dde->instances_.insert(*instance);
        return platform::kDdeNoError;
    }

    static bool uninitialize(void* context, platform::DdeInstance instance) {
        FakeDde* dde = self(context);
        dde->log.push_back("uninitialize");
        if (dde->instances_.erase(instance) == 0) {
            dde->log.push_back("ERROR uninitialize of an unknown instance");
            return false;
        }
        // Only data handles go with the instance. Strings and conversations stay counted, so a
        // caller that forgot to free them is still caught by allGivenBack. erase returns the next
        // iterator, which keeps the walk valid after a removal.
        for (auto it = dde->data_.begin(); it != dde->data_.end();)
            it = it->second == instance ? dde->data_.erase(it) : std::next(it);
        return true;
    }

    static platform::DdeString createString(void* context, platform::DdeInstance instance, const char* text,
                                            int32_t codePage) {
        FakeDde* dde = self(context);
        dde->log.push_back("createString \"" + std::string(text) + "\" " + std::to_string(codePage));
        // The error is only logged and the string is still made, so the scenario runs on and the
        // log comparison reports the misuse.
        if (dde->instances_.count(instance) == 0) dde->log.push_back("ERROR string of an unknown instance");
        if (dde->stringsThatFail.count(text) != 0) return nullptr;
        // Strings, conversations and data draw from one counter, so no two handles share a value:
        // a first string gets 0x1000 and a conversation made next gets 0x1001.
        auto handle = reinterpret_cast<platform::DdeString>(dde->nextHandle_++);
        // The same text created twice gives two handles, and each needs its own freeString.
        dde->strings_[handle] = text;
        return handle;
    }

    static bool freeString(void* context, platform::DdeInstance, platform::DdeString text) {
        FakeDde* dde = self(context);
        // The text is looked up before the erase below, which would otherwise leave only the
        // unknown marker to log.
        dde->log.push_back("freeString \"" + dde->textOf(text) + "\"");
        if (dde->strings_.erase(text) == 0) {
            dde->log.push_back("ERROR free of an unknown string");
            return false;
        }
        return true;
    }

    static platform::DdeConversation connect(void* context, platform::DdeInstance instance,
                                             platform::DdeString service, platform::DdeString topic,
                                             const platform::DdeConversationContext* conversationContext) {
        FakeDde* dde = self(context);
        const std::string serviceText = service == nullptr ? "*" : dde->textOf(service);
        const std::string topicText = topic == nullptr ? "*" : dde->textOf(topic);
        dde->log.push_back("connect " + serviceText + " " + topicText);
        dde->contexts.push_back(conversationContext ? *conversationContext
                                                    : platform::DdeConversationContext{});
        bool answered = false;
        // Only a connect with both names null counts as a wildcard. With one of them null, the
        // other branch looks for the literal "*", which answers only if a test registered that
        // name.
        if (service == nullptr && topic == nullptr) {
            answered = dde->anyServerAfterSleeps >= 0 && dde->sleeps >= dde->anyServerAfterSleeps;
        } else {
            auto found = dde->servers.find(serviceText);
            answered = found != dde->servers.end() && found->second.count(topicText) != 0;
        }
        if (!answered) return nullptr;
        auto handle = reinterpret_cast<platform::DdeConversation>(dde->nextHandle_++);
        dde->conversations_[handle] = {instance, serviceText, topicText};
        return handle;
    }

    static bool disconnect(void* context, platform::DdeConversation conversation) {
        FakeDde* dde = self(context);
        dde->log.push_back("disconnect");
        // Erasing first makes a second disconnect of the same handle log an error. Data handles
        // obtained through the conversation stay live until their instance goes.
        if (dde->conversations_.erase(conversation) == 0) {
            dde->log.push_back("ERROR disconnect of an unknown conversation");
            return false;
        }
        return true;
    }

    static platform::DdeData clientTransaction(void* context, const void* data, uint32_t dataLength,
                                               platform::DdeConversation conversation,
                                               platform::DdeString item, uint32_t format,
                                               uint32_t transactionType, uint32_t timeoutMs) {
        FakeDde* dde = self(context);
        // The data pointer is only tested for null and never read. Type and length print in hex,
        // format and timeout in decimal, so a length of 0xFFFFFFFF reads "0xffffffff".
        dde->log.push_back("request \"" + dde->textOf(item) + "\" format " + std::to_string(format) +
                           " type " + hex(transactionType) + " timeout " + std::to_string(timeoutMs) +
                           " length " + hex(dataLength) + (data == nullptr ? " no data" : " with data"));
        auto found = dde->conversations_.find(conversation);
        if (found == dde->conversations_.end()) {
            dde->log.push_back("ERROR request on an unknown conversation");
            return nullptr;
        }
        if (!dde->requestsAnswer) return nullptr;
        auto handle = reinterpret_cast<platform::DdeData>(dde->nextHandle_++);
        // Filed under the conversation's instance, because uninitialize is what clears data
        // handles here.
        dde->data_[handle] = found->second.instance;
        return handle;
    }

    static bool queryConversationInfo(void* context, platform::DdeConversation conversation,
                                      uint32_t transactionId, platform::DdeConversationInfo* info) {
        FakeDde* dde = self(context);
        // info is read before any check, so it must not be null. A window already set in the
        // record on entry adds a note to the line, which exposes a caller that did not clear it.
        dde->log.push_back("queryInfo size " + std::to_string(info->size) + " transaction " +
                           hex(transactionId) +
                           (info->partnerWindow == nullptr ? "" : " (record not zeroed)"));
        if (dde->conversations_.count(conversation) == 0) {
            dde->log.push_back("ERROR query of an unknown conversation");
            return false;
        }
        if (!dde->queryInfoSucceeds) return false;
        info->partnerWindow = dde->partnerWindow;
        return true;
    }

    static bool isWindow(void* context, platform::WindowHandle window) {
        FakeDde* dde = self(context);
        dde->log.push_back("isWindow " + hex(reinterpret_cast<uintptr_t>(window)));
        // Any handle other than partnerWindow is no window; partnerIsWindow set to false plays a
        // partner whose window has gone.
        return window == dde->partnerWindow && dde->partnerIsWindow;
    }

    static bool setForegroundWindow(void* context, platform::WindowHandle window) {
        // Succeeds for whatever handle it gets, so a test judges the choice of window by this
        // line.
        self(context)->log.push_back("setForegroundWindow " + hex(reinterpret_cast<uintptr_t>(window)));
        return true;
    }

    // Filled by position, so the entries must keep the order of the members of DdeStandIn. The
    // leading this is the context that self() casts back.
    const platform::DdeStandIn system_ = {
        this,       initialize,        uninitialize,          createString, freeString,         connect,
        disconnect, clientTransaction, queryConversationInfo, isWindow,     setForegroundWindow};
    platform::DdeInstance nextInstance_ = 7;
    uintptr_t nextHandle_ = 0x1000;
    std::set<platform::DdeInstance> instances_;
    std::map<platform::DdeString, std::string> strings_;
    std::map<platform::DdeConversation, Conversation> conversations_;
    std::map<platform::DdeData, platform::DdeInstance> data_;
};

// Records launches instead of starting anything, and runs waits at once.
class FakeLaunch {
public:
    struct Launch {
        std::string commandLine;
        uint32_t showCommand;
        std::string program;
        std::string url;  // "<none>" when no URL argument was given
    };
    uint32_t result = 42;  // what the launch answers: above 31 started
    std::vector<Launch> launches;
    std::vector<uint32_t> sleeps;
    FakeDde* dde = nullptr;  // told of every wait, so servers can come up in time

    // Without a FakeDde, launches and waits are recorded here only. One that is given must outlive
    // the calls made through this object.
    explicit FakeLaunch(FakeDde* system = nullptr) : dde(system) {
        platform::installLaunchStandIn(&standIn_);
    }
    ~FakeLaunch() { platform::installLaunchStandIn(nullptr); }
    FakeLaunch(const FakeLaunch&) = delete;
    FakeLaunch& operator=(const FakeLaunch&) = delete;

private:
    static uint32_t launch(void* context, const char* commandLine, uint32_t showCommand, const char* program,
                           const char* url) {
        auto* self = static_cast<FakeLaunch*>(context);
        // commandLine and program must not be null, as they become strings directly; only url may
        // be.
        self->launches.push_back({commandLine, showCommand, program, url ? url : "<none>"});
        // Also goes into the DDE log, so one comparison covers the order of connects and launches.
        if (self->dde != nullptr) self->dde->log.push_back("launch " + std::string(commandLine));
        return self->result;
    }
    static void sleep(void* context, uint32_t milliseconds) {
        auto* self = static_cast<FakeLaunch*>(context);
        self->sleeps.push_back(milliseconds);
        // Counts waits, not milliseconds: one long wait brings a server up no sooner than one
        // short wait.
        if (self->dde != nullptr) ++self->dde->sleeps;
    }
    // Filled by position as well: context, launch, sleep.
    const platform::LaunchStandIn standIn_ = {this, launch, sleep};
};

}  // namespace vandrel::testing
