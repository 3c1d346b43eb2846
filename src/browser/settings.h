// The host's network preferences as scripts see them: the cache, the proxies
// and the browser that gotoNetPage starts. The module keeps none of them; each
// call fetches the host's objects and gives them back before it returns.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

// clearCache(): empties the host's cache.
ResultCode clearCache(InterfaceObject* self, CallRecord* call);
// cacheSize([kilobytes]): sets the size when given, answers it in kilobytes.
ResultCode cacheSize(InterfaceObject* self, CallRecord* call);
// cacheDocVerify([#once | #always]): sets the verification mode when given, answers it.
ResultCode cacheDocVerify(InterfaceObject* self, CallRecord* call);
// proxyServer(#http | #ftp | #stop [, #port | #stop | server, port]).
ResultCode proxyServer(InterfaceObject* self, CallRecord* call);
// browserName([path | #enabled [, flag]]).
ResultCode browserName(InterfaceObject* self, CallRecord* call);

// The byte count the host is asked for: kilobytes * 1024, held to the 32-bit
// range the host's size has.
int32_t cacheBytesFromKilobytes(int32_t kilobytes);

}  // namespace vandrel
