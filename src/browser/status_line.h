// Texts a movie sends to the browser that embeds it: the status line and
// external events. Without a browser to take them, the authoring environment
// shows them in the message window so the author sees what would have gone.
#pragma once

#include "instance/script_instance.h"

namespace vandrel {

// netStatus(text): the browser's status line.
ResultCode netStatus(InterfaceObject* self, CallRecord* call);
// externalEvent(text): an external event for the browser.
ResultCode externalEvent(InterfaceObject* self, CallRecord* call);

// The host's run mode is exactly "Author". *authoring is false unless the
// run mode was read; the code is that of reading it.
ResultCode isAuthorMode(ScriptInstance* instance, bool* authoring);

}  // namespace vandrel
