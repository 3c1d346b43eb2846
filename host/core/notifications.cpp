// HostNotifications: registrations per notification ID and parameter, and
// delivery to every registered client in registration order.
#include <algorithm>

#include "vandrel_host/core/host.h"
#include "vandrel_host/core/services.h"

namespace vandrel::host {
namespace {

// Keeps the list of clients that asked for notifications and calls them when the host or the
// module sends one. Registrations and their serial numbers lie in two parallel vectors, so each
// change must touch both at the same index. Every kind of delivery goes through deliverEach, which
// first notes the serials that are due and then looks each one up again, because a client may
// register or unregister while it is being notified. Each registration holds one reference to its
// client, given back by unregisterClient or dropAll.
const NotifyClientOps* clientOps(InterfaceObject* client) {
    return static_cast<const NotifyClientOps*>(client->ops);
}

}  // namespace

struct NotificationOps {
    static Notifications& notifications(HostNotifications* self) { return *stateOf<Notifications>(self); }

    static ResultCode VANDREL_CALL registerClient(HostNotifications* self, InterfaceObject* client,
                                                  const Guid* notificationId, void* parameter,
                                                  InterfaceObject* scriptObject) {
        Gate gate(self, "registerClient", Failable::Yes,
                  [&] { return args(client, notificationId, parameter, scriptObject); });
        if (gate.fails()) return gate.code();
        if (client == nullptr || notificationId == nullptr) return kBadArgumentForm;
        Notifications& list = notifications(self);
        // Room first, so that nothing after the reference is taken can fail.
        list.registrations_.reserve(list.registrations_.size() + 1);
        list.serials_.reserve(list.serials_.size() + 1);
        // The registration keeps the client alive; the script object is only handed back.
        clientOps(client)->AddRef(client);
        // Duplicates are accepted: a client registered twice with the same ID and parameter is
        // notified twice, holds two references and needs two unregister calls.
        list.registrations_.push_back({client, *notificationId, parameter, scriptObject});
        list.serials_.push_back(list.nextSerial_++);
        return kOk;
    }

    // Removes the oldest registration that matches in client, ID and parameter, and only that one.
    // The script object plays no part in the match. When nothing matches, the answer is the same
    // code as for a null ID.
    static ResultCode VANDREL_CALL unregisterClient(HostNotifications* self, InterfaceObject* client,
                                                    const Guid* notificationId, void* parameter) {
        Gate gate(self, "unregisterClient", Failable::Yes,
                  [&] { return args(client, notificationId, parameter); });
        if (gate.fails()) return gate.code();
        if (notificationId == nullptr) return kBadArgumentForm;
        Notifications& list = notifications(self);
        for (size_t i = 0; i < list.registrations_.size(); ++i) {
            const Registration& r = list.registrations_[i];
            if (r.client != client || !sameGuid(&r.notificationId, notificationId) ||
                r.parameter != parameter)
                continue;
            list.registrations_.erase(list.registrations_.begin() + static_cast<std::ptrdiff_t>(i));
            list.serials_.erase(list.serials_.begin() + static_cast<std::ptrdiff_t>(i));
            // Release comes last because it may run the client's destruction, which should find
            // both vectors already in step. It goes through the client argument, since r no longer
            // refers to this registration after the erase.
            clientOps(client)->Release(client);
            return kOk;
        }
        return kBadArgumentForm;
    }

    static ResultCode VANDREL_CALL sendNotice(HostNotifications* self, const Guid* notificationId,
                                              StreamNotice* notice) {
        Gate gate(self, "sendNotice", Failable::Yes, [&] {
            std::string text = args(notificationId);
            // A null notice is allowed: it is left out of the logged text and delivered as null
            // data.
            if (notice != nullptr)
                text += ", {stream " + argText(notice->stream) + ", subtype " +
                        std::to_string(notice->subtype) + ", code " + std::to_string(notice->code) +
                        ", netId " + std::to_string(notice->netId) + "}";
            return text;
        });
        if (gate.fails()) return gate.code();
        if (notificationId == nullptr) return kBadArgumentForm;
        notifications(self).deliver(*notificationId, notice);
        return kOk;
    }
};

static const HostNotificationsOps kHostNotificationsOps = {
    VANDREL_HOST_BASE_SLOTS(HostNotifications),
    VANDREL_GUARDED(NotificationOps::registerClient),
    VANDREL_GUARDED(NotificationOps::unregisterClient),
    VANDREL_GUARDED(NotificationOps::sendNotice),
};

Notifications::Notifications(Host& host) : host_(host) {
    object_ = host.createObject({"HostNotifications", &kHostNotificationsId, &kHostNotificationsOps, this});
}

Notifications::~Notifications() = default;

int Notifications::registrationsFor(const Guid& notificationId) const {
    return static_cast<int>(
        std::count_if(registrations_.begin(), registrations_.end(),
                      [&](const Registration& r) { return sameGuid(&r.notificationId, &notificationId); }));
}

void Notifications::deliver(const Guid& notificationId, void* data) {
    deliverEach(notificationId, data, false);
}

// Here each client receives its own registered parameter as the data, where the other deliveries
// hand the same pointer to all.
void Notifications::idle() { deliverEach(kIdleNotificationId, nullptr, true); }

void Notifications::movieLoaded() { deliverEach(kMovieLoadedNotificationId, nullptr, false); }

void Notifications::streamNotice(StreamNotice& notice) { deliverEach(kStreamNotificationId, &notice, false); }

void Notifications::deliverEach(const Guid& notificationId, void* data, bool parameterAsData) {
    // The serials due are fixed before the first Notify, so a client registered during this
    // delivery waits for the next one.
    std::vector<uint64_t> due;
    for (size_t i = 0; i < registrations_.size(); ++i)
        if (sameGuid(&registrations_[i].notificationId, &notificationId)) due.push_back(serials_[i]);
    // Copied because the reference may point to memory that a client changes or frees during its
    // Notify.
    const Guid id = notificationId;
    for (uint64_t serial : due) {
        // Positions can shift between deliveries, but serials stay with their registration. With
        // serials 4, 5 and 6 due, if client 4 unregisters 5, the search skips 5 and finds 6 at
        // index 1 instead of 2.
        auto at = std::find(serials_.begin(), serials_.end(), serial);
        if (at == serials_.end()) continue;  // unregistered by an earlier delivery
        // A copy, not a reference, because a registration made inside Notify can reallocate the
        // vector and an unregistration can move its elements.
        Registration r = registrations_[static_cast<size_t>(at - serials_.begin())];
        noteDelivery(id, r.client);
        // Keep the client alive through its Notify, which may unregister it.
        clientOps(r.client)->AddRef(r.client);
        clientOps(r.client)->Notify(r.client, &id, parameterAsData ? r.parameter : data, r.scriptObject);
        clientOps(r.client)->Release(r.client);
    }
}

// Only a host under test keeps the lines, and only the latest: a host that
// runs for days delivers an idle notification on every tick.
// A line that cannot be made for want of memory is left out: the delivery
// itself goes on.
void Notifications::noteDelivery(const Guid& notificationId, InterfaceObject* client) noexcept {
    if (!host_.probe().enabled()) return;
    try {
        std::string line = guidName(notificationId) + " -> " + argText(client);
        host_.probe().note("deliver " + line);
        delivered_.push_back(std::move(line));
        // One line is added at a time, so dropping one from the front is enough to keep the limit.
        if (delivered_.size() > kDeliveriesKept) delivered_.pop_front();
    } catch (...) {}
}

// Empties both vectors before the first Release. A client that unregisters itself while being
// released then finds no entry, so its reference is not given back twice. A delivery in progress
// finds none of its remaining serials and ends quietly.
void Notifications::dropAll() {
    std::vector<Registration> held = std::move(registrations_);
    registrations_.clear();
    serials_.clear();
    for (const Registration& r : held) clientOps(r.client)->Release(r.client);
}

// Reports one line per registration, so a client registered for two notifications appears twice.
void Notifications::auditInto(std::vector<std::string>& leaks) const {
    for (const Registration& r : registrations_)
        leaks.push_back("HostNotifications: client " + argText(r.client) + " still registered for " +
                        guidName(r.notificationId));
}

}  // namespace vandrel::host
