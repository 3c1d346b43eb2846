// gotoNetPage: a page shown in the browser that embeds the movie, or in
// stand-alone play in the user's browser program, reached over DDE or
// started with the URL.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

// gotoNetPage(url [, target]): the result is 1 when the page was handed over.
ResultCode gotoNetPage(InterfaceObject* self, CallRecord* call);

// Stand-alone: asks a running browser over DDE to open the page, else starts
// it. 0 when the page was opened either way; kBadArgumentForm when the browser
// could not be started; the resolution's code when the URL has none.
ResultCode openPageByDde(InterfaceObject* self, CallRecord* call, const char* browserPath);

// Stand-alone with the target "_new": starts a new browser, then brings the
// first DDE server that answers to the front. 0 once the browser started.
ResultCode openPageInNewWindow(InterfaceObject* self, CallRecord* call, const char* browserPath);

}  // namespace vandrel
