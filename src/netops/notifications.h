// The notification client of a scripting object: its registration with the
// host, the body of its Notify, the host's stream notices and the end of a
// movie load when the movie has arrived.
#pragma once

#include "netops/operation.h"

namespace vandrel {

// Makes the client and registers it for the idle, movie-loaded and stream
// notifications, then introduces the scripting object with a stream notice.
// The code is createInstance's. A client made but not registered is kept,
// and no second attempt is made.
ResultCode registerNotifications(InterfaceObject* self);

// The body of a client's Notify; scriptTarget is the client's own word.
// Every introduction notice reaches every client, so a client takes only the
// introduction of the scripting object it was registered for (the refCon of
// each of its notifications), and acts only while attached to it. Each
// scripting object detaches and unregisters its client before it goes, so
// no client ever passes a notice to a destroyed one.
ResultCode handleNotification(InterfaceObject** scriptTarget, const Guid* notificationId, void* data,
                              void* refCon);

// Tells a scripting object's client that it serves nobody any more; run at
// teardown before the unregistration, so that a client the host keeps (an
// unregistration that failed) never reaches the destroyed object.
void detachNotifyClient(InterfaceObject* client);

// Run when a scripting object goes. Ended notices are read in the numbering
// of the object that wrote the latest new-stream notice's ID; once that one
// is gone, each object reads them in its own numbering again.
void forgetStreamNaming(ScriptInstance* instance);

// A new stream of the host becomes an Announced record; an ended one ends
// its record.
void handleStreamNotice(InterfaceObject* self, StreamNotice* notice);

// The movie of the current player has arrived: its pending load is handed
// back and its record freed at once.
void movieLoaded(InterfaceObject* self);

}  // namespace vandrel
