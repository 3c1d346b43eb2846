/*
 * Registers the module with the host by storing a text of version header and script function
 * lines, then a one-byte flag, under the registry key of the scripting class. The interface
 * factory hands out objects whose slot 3 is the register operation, which reaches the host's
 * callback and memory through the owning instance's header. One host product and version is
 * answered with success but nothing is written.
 */
#include "frame/registration.h"

#include <cstdio>
#include <cstring>

#include "frame/class_instances.h"
#include "hostcalls/guards.h"
#include "frame/interface_object.h"

namespace vandrel {
namespace {

constexpr const char kHeaderFormat[] = "plix Vandrel -- version %s.%s.%s.r%s\n";
constexpr uint32_t kHeaderBufferSize = 256;

// One line per script function, in selector order: the contract's lines
// side by side.
#define VANDREL_MESSAGE_LINE(name, Name, line) line
constexpr const char kFunctionLines[] = VANDREL_SCRIPT_FUNCTIONS(VANDREL_MESSAGE_LINE);
#undef VANDREL_MESSAGE_LINE
static_assert(sizeof(kFunctionLines) - 1 == 494);

// The text is assembled in a block of this size, more than header and lines
// need together.
constexpr uint32_t kMessageTableBlockSize = 751;
// The worst case fits exactly: 256 for the header buffer plus 495 for the lines with their
// terminator is 751. Longer function lines need a larger block.
static_assert(kHeaderBufferSize + sizeof(kFunctionLines) <= kMessageTableBlockSize);

constexpr const char kMessageTableName[] = "msgTable";
constexpr const char kSafePlayerFlagName[] = "safeForQuorvane";

constexpr uint32_t kProductTextSize = 32;

// Version 5 of "Stagora" keeps its own registration.
bool isStagoraFive(HostAppInfo* appInfo) {
    char text[kProductTextSize] = {};
    // A host whose name or version can't be read counts as not matching, so registration goes
    // ahead.
    if (appInfo->ops->getAppInfo(appInfo, kAppInfoProductName, text, kProductTextSize) != kOk) return false;
    if (std::strncmp(text, "Stagora", kProductTextSize) != 0) return false;
    if (appInfo->ops->getAppInfo(appInfo, kAppInfoProductVersion, text, kProductTextSize) != kOk)
        return false;
    // The dot is checked too, so "5.1" matches while "50.1" does not.
    return text[0] == '5' && text[1] == '.';
}

bool registrationSkipped(HostCallback* callback) {
    Ref<HostAppInfo> appInfo;
    if (acquire(callback, kHostAppInfoId, appInfo) != kOk) return false;
    return isStagoraFive(appInfo.get());
}

ResultCode writeMessageTable(HostMemory* memory, RegistryKey* key) {
    char header[kHeaderBufferSize];
    std::snprintf(header, sizeof header, kHeaderFormat, "10", "1", "1", "16");

    Block text(memory, kMessageTableBlockSize);
    if (!text) return kOutOfMemory;
    const size_t headerLength = std::strlen(header);
    std::memcpy(text.get(), header, headerLength);
    // sizeof counts the terminator, so this copy also ends the joined text.
    std::memcpy(text.get() + headerLength, kFunctionLines, sizeof kFunctionLines);
    return key->ops->setValue(key, kRegistryTypeText, text.get(), 0, kMessageTableName);
}

ResultCode writeSafePlayerFlag(RegistryKey* key) {
    const uint8_t safe = 1;
    return key->ops->setValue(key, kRegistryTypeFlag, &safe, 1, kSafePlayerFlagName);
}

ResultCode VANDREL_CALL registerModule(InterfaceObject* self, HostRegistry* registry,
                                       void* registrationContext) {
    InstanceHeader* owner = headerOf(self->owner);
    if (registrationSkipped(owner->callback)) return kOk;

    // The key stays the registry's: it is not released here.
    RegistryKey* key = nullptr;
    ResultCode code =
        registry->ops->openKey(registry, registrationContext, &kScriptClassId, &kScriptInterfaceId, &key);
    if (code != kOk) return code;

    // The table goes first: if it fails, the flag is never written, and if the flag fails, its
    // code is returned with the table already set.
    code = writeMessageTable(owner->memory, key);
    if (code != kOk) return code;
    return writeSafePlayerFlag(key);
}

// Interface objects keep a pointer to this table, so it must outlive them all.
RegistrationOps gRegistrationOps;
bool gRegistrationOpsFilled = false;

}  // namespace

ResultCode VANDREL_CALL initRegistrationInstance(void* /*instance*/) { return kOk; }

void VANDREL_CALL destroyRegistrationInstance(void* /*instance*/) {}

ResultCode makeRegistrationInterface(void* owner, void** out) {
    const RegistrationOps* ops =
        filledTable(gRegistrationOps, gRegistrationOpsFilled, &RegistrationOps::Register, registerModule);
    return makeInterfaceObject(owner, ops, out);
}

}  // namespace vandrel
