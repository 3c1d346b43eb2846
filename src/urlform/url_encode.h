// The script function urlEncode(form, platform name, character-set name,
// fourth): the URL-encoded text of a property list or a text.
#pragma once

#include "vandrel/vandrel.h"

namespace vandrel {

ResultCode urlEncode(InterfaceObject* self, CallRecord* call);

}  // namespace vandrel
