// Reaching the host's network preferences and the browser that embeds the
// movie. Both are fetched per use from the current player.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

// The current player, through a HostScriptCalls fetched for this one use:
// 0 with a reference the caller releases (null when the host has no player),
// or the failing code.
ResultCode fetchPlayer(HostCallback* callback, HostPlayer** out);

// The NetPreferences object that the player's property 838 carries as an
// integer, through a HostScriptCalls and a HostValues fetched for this use.
// 0 with a reference the caller releases; otherwise the failing code, or
// kNoNetPreferences when the player names no object, with *out null.
ResultCode findNetPreferences(HostCallback* callback, NetPreferences** out);

// The BrowserHost of the network preferences, in *out (released by the
// caller); the code of the lookup or of QueryInterface, *out null on failure.
ResultCode findBrowserHost(HostCallback* callback, BrowserHost** out);

}  // namespace vandrel
