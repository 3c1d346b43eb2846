// The host's side of the class protocol: a module known by its five exports
// (from a loaded library or linked in), its class table, instances built the
// way the module expects (allocated with DllGetClassForm's size, header words
// 0, 2 and 3 filled, the init hook, interface objects from DllGetInterface,
// the destroy hook when the last reference goes), registration, scripting
// objects and their Calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/vandrel.h"
#include "vandrel_host/core/datum.h"
#include "vandrel_host/core/values.h"

namespace vandrel::host {

class Host;

struct ModuleExports {
    DllGetClassFormFn getClassForm = nullptr;
    DllGetClassInfoFn getClassInfo = nullptr;
    DllGetInterfaceFn getInterface = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    bool complete() const {
        return getClassForm && getClassInfo && getInterface && getClassObject && canUnloadNow;
    }
};

// A module library opened from a path; closed when destroyed.
class ModuleLibrary {
public:
    // Null, with the reason in *error, when the library or one of the five exports is missing.
    static std::unique_ptr<ModuleLibrary> open(const std::string& path, std::string* error);
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;
    ~ModuleLibrary();
    const ModuleExports& exports() const { return exports_; }
    const std::string& path() const { return path_; }

private:
    ModuleLibrary() = default;
    void* library_ = nullptr;
    std::string path_;
    ModuleExports exports_;
};

// What DllGetClassForm answered for a class.
struct ClassForm {
    uint32_t instanceSize = 0;
    InitHook init = nullptr;
    DestroyHook destroy = nullptr;
};

// The result of one Call: the module's code and what it left in the result
// (void when it wrote nothing; resultWritten tells whether it wrote at all).
struct CallResult {
    ResultCode code = kOk;
    Datum result;
    bool resultWritten = false;
    // For a call the host could not make (the codes below): what was wrong.
    std::string message = {};
};

// Codes of the host's own for a call it could not make; the module never
// answers them (its codes lie below 0x80041300, the network's at 0x80042000).
// A call by a name the module's message table does not list.
inline constexpr ResultCode kUnknownFunction = resultFromBits(0x80042401u);
// A call by name before the module was registered: there is no table yet.
inline constexpr ResultCode kModuleNotRegistered = resultFromBits(0x80042402u);
// A call on a scripting object whose host has gone (or that was reset).
inline constexpr ResultCode kScriptObjectGone = resultFromBits(0x80042403u);

class ScriptObject;

class Module {
public:
    Module(Host& host, ModuleExports exports);
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module();

    const ModuleExports& exports() const { return exports_; }

    // DllGetClassInfo through the host's allocator; the list without its
    // terminator. *code gets the export's result; the host frees the block.
    std::vector<ClassInfoEntry> classInfo(ResultCode* code = nullptr);
    // Bytes the module asked the allocator for at the last classInfo.
    uint32_t lastClassInfoRequest() const { return lastInfoRequest_; }
    ResultCode classForm(const Guid& classId, ClassForm* out) const;
    bool hasClass(const Guid& classId) const;
    // The version the module reports in its class list ("10.1.1"); empty when
    // it gives no list or its classes disagree.
    std::string reportedVersion();

    // A new instance of a module class given as an interface object with one
    // reference, the caller's. The instance lives until its last reference goes.
    ResultCode createInstance(const Guid& classId, const Guid& interfaceId, void** out);

    // Makes a RegistrationClass instance and calls Register with the host's registry.
    ResultCode registerModule(void* registrationContext = nullptr);
    // The function names of the stored message table, by selector (empty
    // before registration).
    std::vector<std::string> messageTable() const;
    std::optional<uint32_t> selectorOf(std::string_view function) const;

    // A scripting object (ScriptClass, scripting interface); null on failure with *code set.
    std::unique_ptr<ScriptObject> createScriptObject(ResultCode* code = nullptr);

    ResultCode canUnloadNow() const;
    // Instances not yet destroyed.
    size_t liveInstances() const;
    void auditInto(std::vector<std::string>& leaks) const;

    // Header word 1 of every instance points to its record.
    struct Instance {
        Module* module;
        Guid classId;
        std::string className;
        ClassForm form;
        void* block;  // the instance itself, starting with its InstanceHeader
        int32_t refs = 0;
        bool destroyed = false;
    };

private:
    friend struct InstanceOpsImpl;
    friend struct AllocatorOps;
    void destroyInstance(Instance* instance);
    std::string classNameOf(const Guid& classId) const;

    Host& host_;
    ModuleExports exports_;
    std::vector<std::unique_ptr<Instance>> instances_;
    HostObject* allocatorObject_;
    uint32_t lastInfoRequest_ = 0;
    std::vector<void*> allocatorBlocks_;
};

// A scripting object: the interface object of a ScriptClass instance, with
// one reference that the holder gives back when it is destroyed or reset.
class ScriptObject {
public:
    ScriptObject(Host& host, InterfaceObject* adopted);
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;
    ~ScriptObject();

    InterfaceObject* get() const { return object_; }
    // Calls a script function with host values made from the arguments; the
    // argument values and the result are released before it returns.
    CallResult call(uint32_t selector, const DatumList& arguments = {});
    // By name, through the registered message table (the module must be registered).
    CallResult call(std::string_view function, const DatumList& arguments = {});
    // The raw form: the caller's values; *result goes in as given and comes
    // back as the module left it (the caller then owns what it holds).
    // argCount >= 0 passes that count instead of the array's size (an array
    // holding more than the count says).
    ResultCode callRaw(uint32_t selector, std::span<const ScriptValue> arguments, ScriptValue* result,
                       int32_t argCount = -1);
    // Releases the object now (the instance's destroy hook runs if this was the last reference).
    void reset();
    // False once reset, or once its host went (which releases it first).
    bool live() const { return object_ != nullptr; }

private:
    friend class Host;
    Host* host_;
    InterfaceObject* object_;
};

// The contract version this host library was built with ("10.1.1").
const char* contractVersion();
// A class version word as text: its top three bytes ("10.1.1").
std::string versionText(uint32_t versionWord);

}  // namespace vandrel::host
