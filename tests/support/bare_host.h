// A host that keeps the contract's promises and nothing more: memory and
// handles that move on every resize, counted values, notifications sent to
// every registered client, and network streams that serve what a test offers
// them. None of the reference host's conveniences (no probe, no audit of
// its own, no stream notices that name their stream): a mend that holds only
// for the reference host fails here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vandrel/module.h"
#include "vandrel/net_services.h"

namespace vandrel::bare {

// What a network stream of the host serves: the bytes that have arrived,
// and the length once the host knows it (0 until then).
struct Served {
    std::string bytes;
    uint32_t length = 0;
};

class BareHost {
public:
    BareHost();
    ~BareHost();
    BareHost(const BareHost&) = delete;
    BareHost& operator=(const BareHost&) = delete;

    // A scripting object made through the module's exports; null when the
    // module refused. Destroy it by releasing it.
    InterfaceObject* createScriptObject();
    static void release(InterfaceObject* object);

    // One script call. Text results come back as text, integers as integers.
    struct Result {
        ResultCode code = 0;
        bool isText = false;
        int32_t integer = 0;
        std::string text;
    };
    Result call(InterfaceObject* object, uint32_t selector, const std::vector<std::string>& texts = {},
                const std::vector<int32_t>& integers = {});
    Result callWithId(InterfaceObject* object, uint32_t selector, int32_t netId) {
        return call(object, selector, {}, {netId});
    }

    // Sends a stream notice to every client registered for stream notices,
    // in the order they registered, or the latest first.
    void sendStreamNotice(StreamNotice* notice);
    void deliverLatestFirst(bool on) { latestFirst = on; }
    // One idle notification for every client registered for it.
    void idle();

    // What the network stream of the URL serves from now on.
    void serve(const std::string& url, Served served) { served_[url] = std::move(served); }
    // The stream objects the module opened, in order.
    const std::vector<HostStream*>& openedStreams() const { return openedStreams_; }

    // What is still held: blocks, handles, values other than integers, and
    // objects of the host that the module has not released; empty when all
    // was given back.
    std::vector<std::string> leftovers() const;

    struct Registration {
        InterfaceObject* client;
        Guid notificationId;
        void* parameter;
        InterfaceObject* scriptObject;
    };
    struct TextValue {
        std::string text;
        int32_t references = 1;
    };

    // Used by the service tables.
    HostCallback callback{};
    HostMemory memory{};
    HostHandles handles{};
    HostValues values{};
    HostNotifications notifications{};
    std::vector<Registration> registrations;
    bool latestFirst = false;
    std::map<uint32_t, TextValue> texts;
    uint32_t nextText = 1;
    std::map<std::string, Symbol> symbols;
    int64_t liveBlocks = 0;
    int64_t liveHandles = 0;
    int64_t liveObjects = 0;
    std::map<std::string, Served> served_;
    std::vector<HostStream*> openedStreams_;

    ResultCode createInstance(const Guid* classId, const Guid* interfaceId, void** out);
    ResultCode createModuleInstance(const Guid* classId, const Guid* interfaceId, void** out);
};

}  // namespace vandrel::bare
