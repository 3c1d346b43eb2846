/*
 * Loads a module into a host of its own and reports on it, either as a full walk through its life
 * or as a single version line. The walk is a chain of steps that share one host and one attached
 * module: list the classes, register, make and use a scripting object, then ask whether the
 * library may be unloaded. Each step prints its findings as it goes and answers false after
 * writing a message to the error stream, which ends the chain and makes the result 1. In both uses
 * the library object has to outlive the host.
 */
#include "info.h"

#include <memory>
#include <vector>

#include "module_library.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/core/host.h"

namespace vandrel_run {
namespace {

using vandrel::ClassInfoEntry;
using vandrel::Guid;
using vandrel::ResultCode;

// The first two bytes of data4 form the fourth group and the other six the last one. The text is
// 38 characters long, so 40 bytes hold it with its terminator.
std::string guidText(const Guid& id) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.data1, id.data2,
                  id.data3, id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5],
                  id.data4[6], id.data4[7]);
    return text;
}

// "{...} HostValues" for an ID the host knows by name, "{...}" otherwise.
std::string describeId(const Guid& id) {
    // This relies on guidName giving an ID it has no name for in exactly the form guidText writes;
    // if the two forms differed, such an ID would be printed twice.
    const std::string braces = guidText(id);
    const std::string name = vandrel::host::guidName(id);
    return name == braces ? braces : braces + " " + name;
}

// Gives %08X the unsigned int it expects, so that a code prints as its hexadecimal digits.
unsigned bits(ResultCode code) { return static_cast<unsigned>(code); }

// Carries the streams, the library and the host through one run. The streams belong to the caller
// and are not closed here.
class InfoRun {
public:
    InfoRun(std::FILE* out, std::FILE* errors) : out_(out), errors_(errors) {}

    int run(const std::string& modulePath) {
        std::fprintf(out_, "module: %s\n", modulePath.c_str());
        if (!library_.load(modulePath)) {
            fail(library_.error());
            return 1;
        }
        module_ = &host_.attachModule(library_.exports());
        // The && chain stops at the first step that fails, so a run that fails early prints no
        // unload answer and no host audit. reportUnload has to be last, because it treats any
        // object still live as a failure.
        const bool ran = listClasses() && registerModule() && exerciseScriptObject() && reportUnload();
        return ran ? 0 : 1;
    }

private:
    // Returns false in every case, so that a step can report and stop in one statement; failStep
    // does the same for a result code.
    bool fail(const std::string& message) {
        std::fprintf(errors_, "vandrel-run: %s\n", message.c_str());
        return false;
    }
    bool failStep(const char* step, ResultCode code) {
        std::fprintf(errors_, "vandrel-run: %s failed with 0x%08X\n", step, bits(code));
        return false;
    }

    bool listClasses() {
        ResultCode code = vandrel::kOk;
        const std::vector<ClassInfoEntry> entries = module_->classInfo(&code);
        if (code != vandrel::kOk) return failStep("DllGetClassInfo", code);
        std::fprintf(out_, "\nclasses (DllGetClassInfo: %zu entries in a %u-byte list):\n", entries.size(),
                     module_->lastClassInfoRequest());
        // Points into entries, which does not change during the loop. A class line is printed
        // whenever the class ID differs from the entry before: entries A, A, B give class A with
        // two interfaces, then class B with one. Entries of one class that were not adjacent would
        // print its line again.
        const Guid* current = nullptr;
        for (const ClassInfoEntry& entry : entries) {
            if (current == nullptr || !vandrel::sameGuid(current, &entry.classId)) {
                current = &entry.classId;
                if (!printClass(entry)) return false;
            }
            std::fprintf(out_, "    interface %s, tag %u\n", describeId(entry.interfaceId).c_str(),
                         entry.interfaceTag);
        }
        return true;
    }

    // The version comes from the list entry, but the instance size has to be asked for through
    // classForm, so a class can be listed and still fail here.
    bool printClass(const ClassInfoEntry& entry) {
        vandrel::host::ClassForm form;
        const ResultCode code = module_->classForm(entry.classId, &form);
        if (code != vandrel::kOk)
            return failStep(("DllGetClassForm of " + guidText(entry.classId)).c_str(), code);
        std::fprintf(out_, "  class %s, version 0x%08X, instance size %u bytes\n",
                     describeId(entry.classId).c_str(), entry.classVersion, form.instanceSize);
        return true;
    }

    // An answer of kOk is not taken as enough: both values must also be found in the host's
    // registry afterwards. The table is printed before the flag is checked, so it is shown even
    // when the flag is absent.
    bool registerModule() {
        const ResultCode code = module_->registerModule();
        if (code != vandrel::kOk) return failStep("Register", code);
        const auto& registry = host_.registry();
        const auto* table = registry.find(vandrel::kScriptClassId, vandrel::kScriptInterfaceId, "msgTable");
        const auto* flag =
            registry.find(vandrel::kScriptClassId, vandrel::kScriptInterfaceId, "safeForQuorvane");
        if (table == nullptr) return fail("Register answered 0 but stored no \"msgTable\"");
        std::fprintf(out_,
                     "\nmessage table (\"msgTable\", type %d, size argument %u, %zu bytes as stored):\n",
                     table->type, table->sizeArgument, table->bytes.size());
        // Written by length rather than through a format, so zero bytes and percent signs in the
        // table come out as stored.
        std::fwrite(table->bytes.data(), 1, table->bytes.size(), out_);
        if (flag == nullptr) return fail("Register answered 0 but stored no \"safeForQuorvane\"");
        std::fprintf(out_, "\nflag \"safeForQuorvane\": type %d, size argument %u, bytes", flag->type,
                     flag->sizeArgument);
        for (unsigned char byte : flag->bytes) std::fprintf(out_, " %u", byte);
        std::fprintf(out_, "\n");
        return true;
    }

    bool exerciseScriptObject() {
        ResultCode code = vandrel::kOk;
        // The unique_ptr also destroys the object on the early returns below.
        std::unique_ptr<vandrel::host::ScriptObject> script = module_->createScriptObject(&code);
        if (script == nullptr) return failStep("making a scripting object", code);
        std::fprintf(out_, "\nscripting object: made, %zu instance(s) live\n", module_->liveInstances());
        // Functions are called by number, so the name is first turned into its selector through
        // the message table.
        const auto selector = module_->selectorOf("netPresent");
        if (!selector) return fail("the message table names no netPresent");
        const vandrel::host::CallResult answer = script->call(*selector);
        if (answer.code != vandrel::kOk) return failStep("netPresent", answer.code);
        std::fprintf(out_, "  netPresent (selector %u) answered %s\n", *selector,
                     vandrel::host::literal(answer.result).c_str());
        // Printed but not checked: it is there to compare with the answer reportUnload gets once
        // the object is gone.
        std::fprintf(out_, "  DllCanUnloadNow while it lives: 0x%08X\n", bits(module_->canUnloadNow()));
        // Has to come before the next line, which reports the count of live instances after the
        // destruction.
        script.reset();
        std::fprintf(out_, "  destroyed, %zu instance(s) live\n", module_->liveInstances());
        return true;
    }

    bool reportUnload() {
        const ResultCode code = module_->canUnloadNow();
        // Both the answer and the audit are printed before either is judged, so a failure still
        // leaves the full picture on the output.
        std::fprintf(out_, "\nDllCanUnloadNow: 0x%08X%s\n", bits(code),
                     code == vandrel::kOk ? " (the library may be unloaded)" : " (objects still live)");
        const vandrel::host::AuditReport audit = host_.audit();
        std::fprintf(out_, "host audit: %s\n", audit.report().c_str());
        if (code != vandrel::kOk) return fail("interface objects are still live after every release");
        if (!audit.clean()) return fail("the module did not give back everything it was given");
        return true;
    }

    std::FILE* out_;
    std::FILE* errors_;
    // The library outlives the host, which may still call into it as it goes.
    ModuleLibrary library_;
    // Members are destroyed in reverse order of declaration, so the host goes before library_.
    // Swapping the two would break that.
    vandrel::host::Host host_;
    // Set by run once the library has loaded, and not owned here; the steps use it without a null
    // check, so they must not be called earlier.
    vandrel::host::Module* module_ = nullptr;
};

}  // namespace

int runInfo(const std::string& modulePath, std::FILE* out, std::FILE* errors) {
    InfoRun run(out, errors);
    return run.run(modulePath);
}

// A module that cannot be loaded is no error to the caller: the reason is printed where the
// version would stand.
void printModuleVersion(const std::string& modulePath, std::FILE* out) {
    ModuleLibrary library;
    if (!library.load(modulePath)) {
        std::fprintf(out, "contract %s; module %s: %s\n", vandrel::host::contractVersion(),
                     modulePath.c_str(), library.error().c_str());
        return;
    }
    // Declared after library so that it is destroyed first, as in InfoRun.
    vandrel::host::Host host;
    const std::string reported = host.attachModule(library.exports()).reportedVersion();
    std::fprintf(out, "contract %s; module %s: %s\n", vandrel::host::contractVersion(), modulePath.c_str(),
                 reported.empty() ? "reports no version" : reported.c_str());
}

}  // namespace vandrel_run
