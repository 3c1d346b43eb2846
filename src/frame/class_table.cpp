/*
 * Holds one row per class and walks the rows, calling the caller's steps with each row's values.
 * The exports do their counting, listing and searching inside those steps, passing their state
 * through context. A step ends the walk by returning nonzero, which serves both for errors and for
 * a search that has found its match.
 */
#include "frame/class_table.h"

#include "frame/class_instances.h"
#include "frame/notify_client.h"
#include "frame/registration.h"
#include "frame/script_class.h"
#include "script/lifecycle.h"
#include "instance/script_instance.h"

namespace vandrel {
namespace {

// Every class supports exactly one interface besides the base operations;
// the tag the interface step passes on is always 1.
constexpr uint32_t kInterfaceTag = 1;

struct ClassDescription {
    const Guid* classId;
    uint32_t instanceSize;
    InitHook init;
    DestroyHook destroy;
    const Guid* interfaceId;
    InterfaceFactory factory;
};

// Row order is visible outside: DllGetClassInfo lists its entries in this order.
const ClassDescription kClasses[] = {
    {&kRegistrationClassId, kRegistrationInstanceSize, initRegistrationInstance, destroyRegistrationInstance,
     &kRegistrationInterfaceId, makeRegistrationInterface},
    {&kScriptClassId, kScriptInstanceSize, initScriptInstance, destroyScriptInstance, &kScriptInterfaceId,
     makeScriptInterface},
    {&kNotifyClientClassId, kNotifyClientInstanceSize, initNotifyClientInstance, destroyNotifyClientInstance,
     &kNotifyClientInterfaceId, makeNotifyClientInterface},
};

bool passesFilter(const Guid* filter, const Guid* classId) {
    return filter == nullptr || sameGuid(filter, classId);
}

}  // namespace

ResultCode walkClassTable(const Guid* classFilter, ClassStep classStep, InterfaceStep interfaceStep,
                          void* context) {
    for (const ClassDescription& entry : kClasses) {
        if (!passesFilter(classFilter, entry.classId)) continue;
        if (classStep != nullptr) {
            ResultCode code = classStep(entry.classId, kModuleVersionWord, entry.instanceSize, entry.init,
                                        entry.destroy, context);
            // Returning here also skips the interface step of the same class.
            if (code != kOk) return code;
        }
        if (interfaceStep != nullptr) {
            ResultCode code = interfaceStep(entry.classId, kModuleVersionWord, entry.interfaceId,
                                            kInterfaceTag, entry.factory, context);
            if (code != kOk) return code;
        }
    }
    // Also the result when the filter matched no class, so a searching caller needs its step to
    // return nonzero on a match.
    return kOk;
}

}  // namespace vandrel
