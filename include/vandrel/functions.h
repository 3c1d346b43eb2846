/* The 24 script functions the module adds, as one list. A function's
 * position in the list is its selector: the host learns it from the line's
 * place in the message table the module registers, and passes it back in
 * CallRecord::selector.
 *
 * VANDREL_SCRIPT_FUNCTIONS(X) calls X(name, Name, line) once per function, in
 * selector order: the name as scripts write it, the same name capitalised
 * (for identifiers built from it), and the function's line of the message
 * table, byte for byte. The doubled blanks in some lines are part of the
 * text the host stores, not typing slips. A host or tool that needs the
 * list expands it with a macro of its own rather than copying it. */
#ifndef VANDREL_FUNCTIONS_H
#define VANDREL_FUNCTIONS_H

#include "vandrel/base.h"

#define VANDREL_SCRIPT_FUNCTIONS(X)                                      \
    X(netStatus, NetStatus, "* netStatus * --  \n")                      \
    X(getNetText, GetNetText, "* getNetText  * -- \n")                   \
    X(postNetText, PostNetText, "* postNetText  * -- \n")                \
    X(gotoNetMovie, GotoNetMovie, "* gotoNetMovie * -- \n")              \
    X(preloadNetThing, PreloadNetThing, "* preloadNetThing  * -- \n")    \
    X(netAbort, NetAbort, "* netAbort * -- \n")                          \
    X(gotoNetPage, GotoNetPage, "* gotoNetPage * -- \n")                 \
    X(getLatestNetID, GetLatestNetID, "* getLatestNetID * -- \n")        \
    X(netError, NetError, "* netError * -- \n")                          \
    X(netDone, NetDone, "* netDone * -- \n")                             \
    X(netTextResult, NetTextResult, "* netTextResult * -- \n")           \
    X(netMime, NetMime, "* netMime * -- \n")                             \
    X(netLastModDate, NetLastModDate, "* netLastModDate * -- \n")        \
    X(externalEvent, ExternalEvent, "* externalEvent * -- \n")           \
    X(netPresent, NetPresent, "* netPresent * -- \n")                    \
    X(downloadNetThing, DownloadNetThing, "* downloadNetThing  * -- \n") \
    X(clearCache, ClearCache, "* clearCache * -- \n")                    \
    X(cacheSize, CacheSize, "* cacheSize * -- \n")                       \
    X(cacheDocVerify, CacheDocVerify, "* cacheDocVerify * -- \n")        \
    X(proxyServer, ProxyServer, "* proxyServer * -- \n")                 \
    X(browserName, BrowserName, "* browserName * -- \n")                 \
    X(tellStreamStatus, TellStreamStatus, "* tellStreamStatus * -- \n")  \
    X(getStreamStatus, GetStreamStatus, "* getStreamStatus * -- \n")     \
    X(urlEncode, UrlEncode, "* urlEncode * -- \n")

VANDREL_BEGIN_DECLS

/* The selectors, kSelectorNetStatus (0) to kSelectorUrlEncode (23), numbered
 * by their place in the list; kScriptFunctionCount follows the last. */
#define VANDREL_SELECTOR_ENUMERATOR(name, Name, line) kSelector##Name,
typedef enum ScriptSelector {
    VANDREL_SCRIPT_FUNCTIONS(VANDREL_SELECTOR_ENUMERATOR) kScriptFunctionCount
} ScriptSelector;
#undef VANDREL_SELECTOR_ENUMERATOR

VANDREL_STATIC_ASSERT(kScriptFunctionCount == 24);

VANDREL_END_DECLS

#endif /* VANDREL_FUNCTIONS_H */
