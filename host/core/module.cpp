// The host's side of the class protocol: instances built through the
// module's exports, registration, scripting objects and their Calls.
#include <memory>
#include <cstdlib>
#include <cstring>

#include "vandrel_host/core/ascii.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/core/module.h"

#if defined(_WIN32)
// The lean set leaves out the COM headers, whose DllGetClassObject and
// DllCanUnloadNow have other types than the module's exports of those names.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vandrel::host {
namespace {

// Loads a shared library, takes five functions from it and builds class instances whose memory and
// reference count are kept by the host. createInstance stores a pointer to its Instance record in
// the block's header, and calls arriving through kInstanceOps use that pointer to find the count
// and the Module. When the count falls to zero, destroyInstance ends the block but leaves the
// record in the list. Function names can be turned into selectors only once the registry holds the
// message table, which messageTable reads from there. A ScriptObject holds one reference to such
// an instance and compares, after each Call, what the module was given with what came back.
constexpr uint8_t kDestroyedByte = 0xDE;

// Works only on blocks that createInstance has filled in, and only until destroyInstance
// overwrites them. The module must leave hostWord1 alone, since every entry of the instance table
// starts here.
Module::Instance* instanceRecord(void* instance) {
    return static_cast<Module::Instance*>(static_cast<InstanceHeader*>(instance)->hostWord1);
}

// Pads to eight hex digits, so 5 becomes "0x00000005". That is ten characters and the terminator,
// which fits the 16 bytes.
std::string codeText(ResultCode code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

}  // namespace

// ---- ModuleLibrary ----

std::unique_ptr<ModuleLibrary> ModuleLibrary::open(const std::string& path, std::string* error) {
    std::unique_ptr<ModuleLibrary> library(new ModuleLibrary());
    library->path_ = path;
#if defined(_WIN32)
    HMODULE handle = LoadLibraryA(path.c_str());
    if (handle == nullptr) {
        if (error) *error = "cannot load the module library " + path;
        return nullptr;
    }
    // Stored before the exports are looked up, so that an early return below closes the library
    // through the destructor.
    library->library_ = handle;
    auto lookup = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(handle, name)); };
#else
    // RTLD_NOW makes unresolved symbols fail here, where they can be reported, and not at some
    // later call. RTLD_LOCAL keeps the module's symbols from being used to resolve libraries
    // loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error) *error = "cannot load the module library " + path + ": " + dlerror();
        return nullptr;
    }
    library->library_ = handle;
    auto lookup = [&](const char* name) { return dlsym(handle, name); };
#endif
    ModuleExports& e = library->exports_;
    // A name the library does not export comes back as null. The casts keep that null, and
    // complete() is asked about the whole set once all five are in.
    e.getClassForm = reinterpret_cast<DllGetClassFormFn>(lookup("DllGetClassForm"));
    e.getClassInfo = reinterpret_cast<DllGetClassInfoFn>(lookup("DllGetClassInfo"));
    e.getInterface = reinterpret_cast<DllGetInterfaceFn>(lookup("DllGetInterface"));
    e.getClassObject = reinterpret_cast<DllGetClassObjectFn>(lookup("DllGetClassObject"));
    e.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(lookup("DllCanUnloadNow"));
    if (!e.complete()) {
        if (error) *error = "the library " + path + " lacks one of the five module exports";
        return nullptr;
    }
    return library;
}

// Once the library is unloaded, the function pointers copied out of exports_ lead nowhere, so a
// Module made from them must be finished with first. library_ is null when open could not load the
// file.
ModuleLibrary::~ModuleLibrary() {
    if (library_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(library_));
#else
    dlclose(library_);
#endif
}

// ---- instances: the host's table in header word 0 ----

struct InstanceOpsImpl {
    // Empty when even the name cannot be made: the count must change anyway.
    static std::string name(Module::Instance* instance, const char* operation) noexcept {
        try {
            return instance->className + " instance." + operation;
        } catch (...) {
            return {};
        }
    }

    // The answer comes from the module's own DllGetInterface, which is told the class the instance
    // was created with. The host only checks the pointers and gives the Gate a chance to fail the
    // call.
    static ResultCode VANDREL_CALL queryInterface(void* self, const Guid* iid, void** out) {
        Module::Instance* instance = instanceRecord(self);
        Host& host = instance->module->host_;
        const std::string call = name(instance, "QueryInterface");
        Gate gate(host, call, Failable::Yes, argText(iid));
        if (out == nullptr) return kBadArgumentForm;
        *out = nullptr;
        // Comes after out is cleared, so that a call failed by the Gate still leaves null for the
        // caller and not an old pointer.
        if (gate.fails()) return gate.code();
        if (iid == nullptr) return kBadArgumentForm;
        return instance->module->exports_.getInterface(self, &instance->classId, iid, out);
    }

    // Failable::No, because a caller has no way to see a failed AddRef and would go on with a
    // count that is too low.
    static int32_t VANDREL_CALL addRef(void* self) {
        Module::Instance* instance = instanceRecord(self);
        const std::string call = name(instance, "AddRef");
        Gate gate(instance->module->host_, call, Failable::No);
        return ++instance->refs;
    }

    static int32_t VANDREL_CALL release(void* self) {
        Module::Instance* instance = instanceRecord(self);
        Host& host = instance->module->host_;
        const std::string call = name(instance, "Release");
        Gate gate(host, call, Failable::No);
        // Refused before the decrement, so the count never goes below zero here and
        // destroyInstance is not reached again. The record outlives its block, which is why its
        // count and class name are still there to read.
        if (instance->refs <= 0) {
            host.probe().violation(instance->className + " instance: Release past zero");
            return 0;
        }
        int32_t left = --instance->refs;
        // The new count is kept in a local and returned after the instance has ended.
        if (left == 0) instance->module->destroyInstance(instance);
        return left;
    }
};

// One table serves all instances. Which one is meant follows from the record pointer in the header
// of the block passed as self.
static const InstanceOps kInstanceOps = {
    VANDREL_GUARDED(InstanceOpsImpl::queryInterface),
    VANDREL_GUARDED_ZERO(InstanceOpsImpl::addRef),
    VANDREL_GUARDED_ZERO(InstanceOpsImpl::release),
};

// ---- the allocator DllGetClassInfo fills ----

struct AllocatorOps {
    static void* VANDREL_CALL allocate(ClassInfoAllocator* self, uint32_t size) {
        Module& module = *stateOf<Module>(self);
        Gate gate(self, "allocate", Failable::Yes, [&] { return args(size); });
        // Noted before the Gate may fail the call, so the size asked for is known even when no
        // block is given.
        module.lastInfoRequest_ = size;
        if (gate.fails()) return nullptr;
        void* block =
            module.host_.blocks().allocate("ClassInfoAllocator", size, module.host_.probe().enabled());
        // The list is how classInfo finds the blocks again, including those the module allocated
        // but did not hand back as its entries.
        module.allocatorBlocks_.push_back(block);
        return block;
    }
};

static const ClassInfoAllocatorOps kAllocatorOps = {
    VANDREL_HOST_BASE_SLOTS(ClassInfoAllocator),
    VANDREL_GUARDED(AllocatorOps::allocate),
};

// ---- Module ----

Module::Module(Host& host, ModuleExports exports) : host_(host), exports_(exports) {
    // The allocator object keeps this as its state, and instances keep it in their records, so a
    // Module must stay at one address for as long as either is in use.
    allocatorObject_ = host.createObject({"ClassInfoAllocator", nullptr, &kAllocatorOps, this});
}

// Gives back only the memory of instances still alive; their form.destroy is not run here.
Module::~Module() {
    for (auto& instance : instances_)
        if (!instance->destroyed) std::free(instance->block);
}

// The module allocates the entry array through the allocator object, and the entries are copied
// out before the blocks are freed. The array ends at an entry whose two ids are both zero, or at
// the end of its block. A block with room for three entries whose third is zero gives a list of
// two.
std::vector<ClassInfoEntry> Module::classInfo(ResultCode* code) {
    ClassInfoEntry* entries = nullptr;
    // Starts empty, so that the loop at the end frees just the blocks allocated during this call.
    allocatorBlocks_.clear();
    ResultCode result = exports_.getClassInfo(interfaceOf<ClassInfoAllocator>(allocatorObject_), &entries);
    if (code != nullptr) *code = result;
    std::vector<ClassInfoEntry> list;
    if (result == kOk && entries != nullptr) {
        const BlockRegistry::Block* block = host_.blocks().find(entries);
        // The bound comes from the host's own record of the block, not from the module, so a
        // missing end entry cannot lead the loop past the memory. An array the registry does not
        // know has capacity 0 and gives an empty list.
        size_t capacity = block ? block->size / sizeof(ClassInfoEntry) : 0;
        for (size_t i = 0; i < capacity; ++i) {
            if (isZeroGuid(entries[i].classId) && isZeroGuid(entries[i].interfaceId)) break;
            list.push_back(entries[i]);
        }
    }
    for (void* block : allocatorBlocks_)
        host_.blocks().free(host_.probe(), "ClassInfoAllocator", block, "classInfo");
    allocatorBlocks_.clear();
    return list;
}

// Fills a local form first, so out stays as it was when the module answers anything but kOk. out
// may be null, which is how hasClass asks only whether the class exists.
ResultCode Module::classForm(const Guid& classId, ClassForm* out) const {
    ClassForm form;
    ResultCode code = exports_.getClassForm(&classId, &form.instanceSize, &form.init, &form.destroy);
    if (code == kOk && out != nullptr) *out = form;
    return code;
}

bool Module::hasClass(const Guid& classId) const { return classForm(classId, nullptr) == kOk; }

// Empty when the query fails, when there are no classes, or when the classes do not all carry the
// same version word.
std::string Module::reportedVersion() {
    ResultCode code = kOk;
    const std::vector<ClassInfoEntry> entries = classInfo(&code);
    if (code != kOk || entries.empty()) return {};
    for (const ClassInfoEntry& entry : entries)
        if (entry.classVersion != entries.front().classVersion) return {};
    return versionText(entries.front().classVersion);
}

const char* contractVersion() { return VANDREL_VERSION_TEXT; }

// Takes the three upper bytes and drops the lowest: 0x01020304 gives "1.2.3".
std::string versionText(uint32_t versionWord) {
    return std::to_string(versionWord >> 24) + "." + std::to_string((versionWord >> 16) & 0xFF) + "." +
           std::to_string((versionWord >> 8) & 0xFF);
}

std::string Module::classNameOf(const Guid& classId) const {
    if (sameGuid(&classId, &kRegistrationClassId)) return "RegistrationClass";
    if (sameGuid(&classId, &kScriptClassId)) return "ScriptClass";
    if (sameGuid(&classId, &kNotifyClientClassId)) return "NotifyClientClass";
    return guidName(classId);
}

// Builds in a fixed order: the zeroed block, its record, the header, the module's init, and last
// the requested interface. init already receives a complete header, so it can call back through
// the host's table. On success the caller owns the reference that getInterface took; on failure
// out is null.
ResultCode Module::createInstance(const Guid& classId, const Guid& interfaceId, void** out) {
    if (out == nullptr) return kBadArgumentForm;
    *out = nullptr;
    ClassForm form;
    ResultCode code = classForm(classId, &form);
    if (code != kOk) return code;
    // The host writes a whole InstanceHeader into the block, so a class that reports a smaller
    // size still gets room for it.
    size_t size = std::max<size_t>(form.instanceSize, sizeof(InstanceHeader));
    // Held by a unique_ptr until the record is in instances_, so the block is freed if making or
    // storing the record throws.
    std::unique_ptr<void, decltype(&std::free)> held(std::calloc(1, size), &std::free);
    if (!held) return kOutOfMemory;
    void* block = held.get();

    // Allocated on its own, so its address stays the same when instances_ grows. The header keeps
    // that address as a bare pointer.
    auto record = std::make_unique<Instance>(Instance{this, classId, classNameOf(classId), form, block});
    Instance* instance = record.get();
    instances_.push_back(std::move(record));
    held.release();  // the record owns the block from here
    auto* header = static_cast<InstanceHeader*>(block);
    header->ops = &kInstanceOps;
    header->hostWord1 = instance;
    header->callback = host_.callback();
    header->memory = host_.memory().service();

    // The host holds the instance while it is being built, so that the
    // module's own AddRef/Release pairs cannot end it early.
    instance->refs = 1;
    if (form.init != nullptr) {
        code = form.init(block);
        // A failed init means the instance never came to life, so form.destroy is not run. Marking
        // the record and clearing its block keeps the destructor, liveInstances and auditInto from
        // counting or freeing it again.
        if (code != kOk) {
            instance->destroyed = true;
            std::free(block);
            instance->block = nullptr;
            return code;
        }
    }
    code = exports_.getInterface(block, &classId, &interfaceId, out);
    if (code != kOk) *out = nullptr;
    // Drops the host's own reference. If getInterface took one, the count goes from 2 to 1 and the
    // instance lives on for the caller. If it failed without taking one, the count goes from 1 to
    // 0 and the instance ends here.
    if (--instance->refs == 0) destroyInstance(instance);
    return code;
}

void Module::destroyInstance(Instance* instance) {
    if (instance->destroyed) return;
    // Set before form.destroy runs. If the module takes and drops a reference in there, the count
    // goes 0, 1, 0 and release comes back to this method, which then returns at once.
    instance->destroyed = true;
    if (instance->form.destroy != nullptr) instance->form.destroy(instance->block);
    // Uses the same size rule as the allocation in createInstance, so the fill covers the whole
    // block and no more. It must follow form.destroy, which still needs the contents.
    std::memset(instance->block, kDestroyedByte,
                std::max<size_t>(instance->form.instanceSize, sizeof(InstanceHeader)));
    std::free(instance->block);
    instance->block = nullptr;
}

// Creates a registration instance, lets it write into the host's registry, and drops it again.
// Release comes after Register whatever Register answered, because the reference from
// createInstance belongs to this method.
ResultCode Module::registerModule(void* registrationContext) {
    InterfaceObject* registration = nullptr;
    ResultCode code = createInstance(kRegistrationClassId, kRegistrationInterfaceId,
                                     reinterpret_cast<void**>(&registration));
    if (code != kOk) return code;
    const auto* ops = static_cast<const RegistrationOps*>(registration->ops);
    code = ops->Register(registration, host_.registry().service(), registrationContext);
    ops->Release(registration);
    return code;
}

// Skips the first line of the stored text and takes from each later line what stands between its
// first two asterisks, without outer blanks. "t\n* open *\n\n* close *\n" gives "open", an empty
// name and "close". A line without two asterisks still adds an empty name, since the position in
// this list is the selector.
std::vector<std::string> Module::messageTable() const {
    std::vector<std::string> functions;
    const RegistryValue* table = host_.registry().find(kScriptClassId, kScriptInterfaceId, "msgTable");
    if (table == nullptr) return functions;
    size_t start = table->bytes.find('\n');
    // The second test ends the loop at a final newline, so that it does not add a further empty
    // entry.
    while (start != std::string::npos && start + 1 < table->bytes.size()) {
        size_t end = table->bytes.find('\n', start + 1);
        std::string line = table->bytes.substr(start + 1, end == std::string::npos ? end : end - start - 1);
        size_t first = line.find('*');
        size_t second = first == std::string::npos ? first : line.find('*', first + 1);
        std::string name =
            second == std::string::npos ? std::string() : line.substr(first + 1, second - first - 1);
        // On a name of blanks only, find_first_not_of gives npos and erase removes everything. The
        // next line then finds npos too, and npos + 1 wraps to 0, which is harmless on the empty
        // string.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        functions.push_back(name);
        start = end;
    }
    return functions;
}

// Letter case is ignored, and the first of several equal names wins. The table is parsed anew on
// each call, so a changed registry entry takes effect at once.
std::optional<uint32_t> Module::selectorOf(std::string_view function) const {
    std::vector<std::string> functions = messageTable();
    for (size_t i = 0; i < functions.size(); ++i)
        if (lowerCase(functions[i]) == lowerCase(function)) return static_cast<uint32_t>(i);
    return std::nullopt;
}

std::unique_ptr<ScriptObject> Module::createScriptObject(ResultCode* code) {
    InterfaceObject* object = nullptr;
    ResultCode result = createInstance(kScriptClassId, kScriptInterfaceId, reinterpret_cast<void**>(&object));
    if (code != nullptr) *code = result;
    if (result != kOk || object == nullptr) return nullptr;
    // The ScriptObject takes over the reference from createInstance, so no AddRef is made here.
    return std::make_unique<ScriptObject>(host_, object);
}

ResultCode Module::canUnloadNow() const { return exports_.canUnloadNow(); }

size_t Module::liveInstances() const {
    size_t count = 0;
    for (const auto& instance : instances_)
        if (!instance->destroyed) ++count;
    return count;
}

// Only reports, without ending anything: one line for each instance not destroyed, and one more if
// the module does not answer kOk when asked whether it can be unloaded.
void Module::auditInto(std::vector<std::string>& leaks) const {
    for (const auto& instance : instances_)
        if (!instance->destroyed)
            leaks.push_back(instance->className + " instance " + argText(instance->block) +
                            " not destroyed (" + std::to_string(instance->refs) + " reference(s) held)");
    ResultCode unload = canUnloadNow();
    if (unload != kOk) leaks.push_back("module: DllCanUnloadNow answers " + codeText(unload));
}

// ---- ScriptObject ----

ScriptObject::ScriptObject(Host& host, InterfaceObject* adopted) : host_(&host), object_(adopted) {
    host.liveScripts_.push_back(this);
}

// reset comes first, so that the object is still on the host's list while the module runs its
// Release. A null host_ means the host has gone, and its list with it.
ScriptObject::~ScriptObject() {
    reset();
    if (host_ != nullptr) std::erase(host_->liveScripts_, this);
}

void ScriptObject::reset() {
    InterfaceObject* object = object_;
    // Cleared before Release, so that a call coming back into this object meanwhile gets
    // kScriptObjectGone. It also makes a second reset do nothing.
    object_ = nullptr;
    if (object != nullptr) static_cast<const ScriptOps*>(object->ops)->Release(object);
}

// result must not be null: its value on entry goes into the record, and it is overwritten from the
// record even when the Call fails. A negative argCount stands for the real number of arguments,
// while any other value is passed on as it is, even if it differs from that number.
ResultCode ScriptObject::callRaw(uint32_t selector, std::span<const ScriptValue> arguments,
                                 ScriptValue* result, int32_t argCount) {
    if (host_ == nullptr || object_ == nullptr) return kScriptObjectGone;
    Host& host = *host_;
    // The module gets a copy of the arguments, so that a write into them is
    // seen; a call's few arguments are copied to the stack, not the heap.
    constexpr size_t kArgumentsOnStack = 8;
    ScriptValue onStack[kArgumentsOnStack];
    std::vector<ScriptValue> onHeap;
    std::span<ScriptValue> array(onStack, arguments.size());
    // Eight arguments still use onStack. With nine, the vector is filled and array is turned to it
    // before anything reads through the span.
    if (arguments.size() > kArgumentsOnStack) {
        onHeap.assign(arguments.begin(), arguments.end());
        array = std::span<ScriptValue>(onHeap);
    } else {
        std::copy(arguments.begin(), arguments.end(), onStack);
    }
    CallRecord record{};
    record.hostWords[0] = 0x43414C4Cu;  // "CALL"
    record.hostWords[1] = selector;
    record.selector = selector;
    record.result = *result;
    record.argCount = argCount >= 0 ? argCount : static_cast<int32_t>(array.size());
    record.args = array.empty() ? nullptr : array.data();
    if (host.probe().logging()) host.probe().note("Call(" + std::to_string(selector) + ")");
    ResultCode code = static_cast<const ScriptOps*>(object_->ops)->Call(object_, &record);
    // Compares both words of each argument with the caller's originals, which the module never had
    // a pointer to through this record.
    if (!std::equal(array.begin(), array.end(), arguments.begin(),
                    [](const ScriptValue& a, const ScriptValue& b) {
                        return a.word[0] == b.word[0] && a.word[1] == b.word[1];
                    }))
        host.probe().violation("Call wrote into its argument array");
    // The selector is stored twice, in the host word and in its own field, and each is checked
    // against the parameter.
    if (record.hostWords[0] != 0x43414C4Cu || record.hostWords[1] != selector || record.selector != selector)
        host.probe().violation("Call wrote into the host words or the selector of its record");
    *result = record.result;
    return code;
}

CallResult ScriptObject::call(uint32_t selector, const DatumList& arguments) {
    if (host_ == nullptr || object_ == nullptr) {
        return CallResult{
            kScriptObjectGone, Datum(), false,
            host_ == nullptr ? "the scripting object's host has gone" : "the scripting object was reset"};
    }
    Host& host = *host_;
    // held keeps the made Values in existence until the call is over, while raw is the plain array
    // that callRaw copies for the module.
    std::vector<Value> held;
    std::vector<ScriptValue> raw;
    for (const Datum& argument : arguments) {
        held.push_back(host.make(argument));
        raw.push_back(held.back().raw());
    }
    CallResult outcome;
    ScriptValue result = kVoidValue;
    outcome.code = callRaw(selector, raw, &result);
    // Given back even when reading it throws.
    struct ReleaseAtEnd {
        ValueStore& values;
        ScriptValue& value;
        ~ReleaseAtEnd() { values.release(value); }
    } releaseResult{host.values(), result};
    // Judged by the words alone: a result whose words are both zero counts as not written.
    outcome.resultWritten = result.word[0] != 0 || result.word[1] != 0;
    // Turned into a Datum before the guard above releases the raw value on the way out.
    outcome.result = host.read(result);
    return outcome;
}

CallResult ScriptObject::call(std::string_view function, const DatumList& arguments) {
    if (host_ == nullptr) return call(0, arguments);  // answers kScriptObjectGone
    Module* module = host_->module();
    const std::string name(function);
    // The names come from the registry, so an empty table is answered like a missing module, with
    // kModuleNotRegistered. A name that is not in a filled table gets kUnknownFunction instead.
    if (module == nullptr || module->messageTable().empty()) {
        const std::string message = "cannot call " + name + " by name before the module is registered";
        host_->probe().note(message);
        return CallResult{kModuleNotRegistered, Datum(), false, message};
    }
    std::optional<uint32_t> selector = module->selectorOf(function);
    if (!selector) {
        const std::string message = "the module's message table has no function named \"" + name + "\"";
        host_->probe().note(message);
        return CallResult{kUnknownFunction, Datum(), false, message};
    }
    return call(*selector, arguments);
}

}  // namespace vandrel::host
