// The five exports the host finds by name.
#include "vandrel/vandrel.h"

using namespace vandrel;

extern "C" VANDREL_EXPORT ResultCode VANDREL_CALL DllGetClassObject(const Guid*, const Guid*, void**) {
    return kNoSuchClass;
}
