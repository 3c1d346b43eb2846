// The class exports as a host calls them: class forms, interface lookups
// with and without a class filter, the class-information list, the
// interface objects' references on their owner and DllCanUnloadNow.
#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/class_instances.h"
#include "platform/module_handle.h"
#include "script/lifecycle.h"
#include "instance/script_instance.h"
#include "support/linked_module.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/core/host.h"

namespace vandrel {
namespace {

// A null ID is a legal input in the case tables below, so it gets a name of its own instead of
// being dereferenced while a trace is built.
std::string idText(const Guid* id) { return id ? host::guidName(*id) : "null"; }

// ----- DllGetClassForm -----

ResultCode VANDREL_CALL sentinelInit(void*) { return 77; }
// Neither sentinel is called by these tests. Their addresses serve as recognisable values, so that
// an output a failing lookup left alone can be told from one it wrote.
void VANDREL_CALL sentinelDestroy(void*) {}

// One lookup and the outputs it must leave behind. A null init or destroy in a row that succeeds
// means the exact hook is not compared, just that one was given.
struct FormCase {
    const Guid* classId;
    ResultCode code;
    uint32_t size;
    InitHook init;
    DestroyHook destroy;
};

// A successful lookup writes the size and both hooks, a failed one writes none of the three. The
// rows for the unknown ID and the interface ID prove the second half by expecting the starting
// values back.
TEST(ClassForm, AnswersTheFirstMatchingClassOrLeavesTheOutputs) {
    const InitHook unchangedInit = sentinelInit;
    const DestroyHook unchangedDestroy = sentinelDestroy;
    const Guid unknown = {0x12345678u, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const FormCase cases[] = {
        {&kScriptClassId, kOk, kScriptInstanceSize, initScriptInstance, destroyScriptInstance},
        {&kRegistrationClassId, kOk, kRegistrationInstanceSize, nullptr, nullptr},
        {&kNotifyClientClassId, kOk, kNotifyClientInstanceSize, nullptr, nullptr},
        // A null ID matches every class: the first in the table answers.
        {nullptr, kOk, kRegistrationInstanceSize, nullptr, nullptr},
        {&unknown, kNoSuchClass, 0xDEADu, unchangedInit, unchangedDestroy},
        // An interface ID is not a class ID.
        {&kScriptInterfaceId, kNoSuchClass, 0xDEADu, unchangedInit, unchangedDestroy},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(idText(c.classId));
        // The outputs are reset for each case. Carried over from the row before, a size or hook
        // would hide whether a failing lookup wrote to them.
        uint32_t size = 0xDEADu;
        InitHook init = unchangedInit;
        DestroyHook destroy = unchangedDestroy;
        EXPECT_EQ(c.code, DllGetClassForm(c.classId, &size, &init, &destroy));
        EXPECT_EQ(c.size, size);
        if (c.init != nullptr) {
            EXPECT_EQ(c.init, init);
        }
        if (c.destroy != nullptr) {
            EXPECT_EQ(c.destroy, destroy);
        }
        // Closes the gap left by the rows with null hooks: even where the exact function is not
        // compared, the host must get something it can call. For the failing rows the sentinels
        // were compared above.
        if (c.code == kOk) {
            EXPECT_NE(nullptr, init);
            EXPECT_NE(nullptr, destroy);
        }
    }
}

// The size the host is told through the export must cover the structure the
// module lays into the instance, and on 32-bit targets be the documented one.
TEST(ClassForm, SizesAreTheDocumentedOnesOnThirtyTwoBitTargets) {
    // The two size columns are checked under different conditions: used is a lower bound on every
    // target and an exact match where exact is set, while on32Bits counts just for the 32-bit
    // layout.
    struct Row {
        const Guid* classId;
        size_t used;        // the module's structure for the instance
        uint32_t on32Bits;  // the documented size
        bool exact;         // nothing beyond the structure is asked for
    };
    const Row rows[] = {
        {&kRegistrationClassId, sizeof(RegistrationInstance), 28, true},
        {&kScriptClassId, sizeof(ScriptInstance), 92, false},
        {&kNotifyClientClassId, sizeof(NotifyClientInstance), 28, true},
    };
    for (const Row& row : rows) {
        uint32_t told = 0;
        InitHook init = nullptr;
        DestroyHook destroy = nullptr;
        ASSERT_EQ(kOk, DllGetClassForm(row.classId, &told, &init, &destroy));
        SCOPED_TRACE(testing::Message() << "told " << told << ", structure " << row.used);
        // The module writes its structure into memory the host allocates from this number, so a
        // structure that grows without the reported size growing too would overrun the block.
        EXPECT_GE(told, row.used) << "the host would allocate less than the module writes";
        // The script class is left out here because its reported size may exceed its structure.
        // The other two must match to the byte.
        if (row.exact) {
            EXPECT_EQ(row.used, told);
        }
        if (VANDREL_LAYOUT_32) {
            EXPECT_EQ(row.on32Bits, told);
        }
    }
}

TEST(ClassForm, SmallClassesInitialiseAsDescribed) {
    uint32_t size = 0;
    InitHook init = nullptr;
    DestroyHook destroy = nullptr;
    ASSERT_EQ(kOk, DllGetClassForm(&kNotifyClientClassId, &size, &init, &destroy));
    NotifyClientInstance client{};
    // The client's own address is just a non-null marker. With the field still zero from the
    // braces, the null check after init would pass even if init did nothing.
    client.scriptTarget = reinterpret_cast<InterfaceObject*>(&client);
    EXPECT_EQ(kOk, init(&client));
    EXPECT_EQ(nullptr, client.scriptTarget);

    ASSERT_EQ(kOk, DllGetClassForm(&kRegistrationClassId, &size, &init, &destroy));
    RegistrationInstance registration{};
    EXPECT_EQ(kOk, init(&registration));
}

TEST(ClassObject, IsNeverSupported) {
    // Pointing the variable at itself gives a non-null value that is easy to recognise. The call
    // with three null arguments also shows that the answer comes without reading any of them.
    void* out = &out;
    EXPECT_EQ(kNoSuchClass, DllGetClassObject(&kScriptClassId, &kScriptInterfaceId, &out));
    EXPECT_EQ(kNoSuchClass, DllGetClassObject(nullptr, nullptr, nullptr));
    EXPECT_EQ(&out, out);
}

// ----- DllGetClassInfo -----

// A host allocator that records what it was asked for and fills the block
// with a pattern, so that bytes the module leaves alone can be told apart.
struct RecordingAllocator {
    // Must stay the first member: the module gets the address of this object, and self() casts
    // that same address back to the whole recorder.
    ClassInfoAllocator object{&kOps};
    std::vector<uint32_t> requests;
    bool refuse = false;
    // Larger than the 280 bytes the module asks for, so the byte just past the list exists and can
    // be checked for stray writes.
    alignas(8) unsigned char block[512];

    static RecordingAllocator* self(ClassInfoAllocator* a) {
        return reinterpret_cast<RecordingAllocator*>(a);
    }
    static ResultCode VANDREL_CALL query(ClassInfoAllocator*, const Guid*, void** out) {
        *out = nullptr;
        return kNoSuchInterface;
    }
    // The counts are constant because the allocator lives on the test's stack and no Release may
    // free it.
    static int32_t VANDREL_CALL addRef(ClassInfoAllocator*) { return 1; }
    static int32_t VANDREL_CALL release(ClassInfoAllocator*) { return 1; }
    // The request is recorded before it can be refused, so a test of the refusal still sees the
    // size. Each grant refills and returns the same block, which means a second list would
    // overwrite the first.
    static void* VANDREL_CALL allocate(ClassInfoAllocator* a, uint32_t size) {
        RecordingAllocator* allocator = self(a);
        allocator->requests.push_back(size);
        if (allocator->refuse || size > sizeof allocator->block) return nullptr;
        std::memset(allocator->block, 0xA5, sizeof allocator->block);
        return allocator->block;
    }
    static constexpr ClassInfoAllocatorOps kOps = {query, addRef, release, allocate};
};
// Guards the cast in self(): with another member in front, the callbacks would read requests and
// block at wrong addresses.
static_assert(offsetof(RecordingAllocator, object) == 0);

// The request covers seven entries of 40 bytes, two 16-byte IDs and two 4-byte numbers each: six
// for the three classes and one terminator, 7 * 40 = 280.
TEST(ClassInfo, ListsEachClassAndItsInterfaceThenAZeroTerminator) {
    RecordingAllocator allocator;
    ClassInfoEntry* entries = nullptr;
    ASSERT_EQ(kOk, DllGetClassInfo(&allocator.object, &entries));
    ASSERT_EQ(std::vector<uint32_t>{280}, allocator.requests);
    ASSERT_EQ(reinterpret_cast<ClassInfoEntry*>(allocator.block), entries);

    struct Expected {
        const Guid* classId;
        const Guid* interfaceId;
    };
    // The order is part of what is checked. Each class takes two neighbouring entries, the class
    // factory interface first and its own interface second.
    const Expected expected[] = {
        {&kRegistrationClassId, &kClassFactoryInterfaceId},
        {&kRegistrationClassId, &kRegistrationInterfaceId},
        {&kScriptClassId, &kClassFactoryInterfaceId},
        {&kScriptClassId, &kScriptInterfaceId},
        {&kNotifyClientClassId, &kClassFactoryInterfaceId},
        {&kNotifyClientClassId, &kNotifyClientInterfaceId},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_TRUE(sameGuid(expected[i].classId, &entries[i].classId)) << idText(&entries[i].classId);
        EXPECT_TRUE(sameGuid(expected[i].interfaceId, &entries[i].interfaceId))
            << idText(&entries[i].interfaceId);
        EXPECT_EQ(0x0A0101C0u, entries[i].classVersion);
        EXPECT_EQ(1u, entries[i].interfaceTag);
    }
    // This entry spans bytes 240 to 279 of the block. The module zeroes its two IDs, the first 32
    // bytes, and the last 8 keep the allocator's fill, so a reader must find the end by the IDs.
    const ClassInfoEntry& terminator = entries[6];
    EXPECT_TRUE(isZeroGuid(terminator.classId));
    EXPECT_TRUE(isZeroGuid(terminator.interfaceId));
    EXPECT_EQ(0xA5A5A5A5u, terminator.classVersion) << "the terminator's version is not written";
    EXPECT_EQ(0xA5A5A5A5u, terminator.interfaceTag) << "the terminator's tag is not written";
    // Nothing beyond the 280 bytes asked for.
    EXPECT_EQ(0xA5, allocator.block[280]);
}

TEST(ClassInfo, ARefusedBlockIsReportedWithANullList) {
    RecordingAllocator allocator;
    allocator.refuse = true;
    // Starts non-null, so the null expected below must have been written by the failing call. The
    // address is a marker and is not read as an entry.
    ClassInfoEntry* entries = reinterpret_cast<ClassInfoEntry*>(&allocator);
    EXPECT_EQ(kOutOfMemory, DllGetClassInfo(&allocator.object, &entries));
    EXPECT_EQ(nullptr, entries);
    EXPECT_EQ(std::vector<uint32_t>{280}, allocator.requests);
}

TEST(ClassInfo, TheReferenceHostSeesTheSameList) {
    host::Host host;
    host::Module& module = host.attachModule(host::linkedModuleExports());
    ResultCode code = -1;
    // The reference host returns the six real entries without the terminator, though the request
    // it recorded still has room for seven.
    EXPECT_EQ(6u, module.classInfo(&code).size());
    EXPECT_EQ(kOk, code);
    EXPECT_EQ(280u, module.lastClassInfoRequest());
    EXPECT_TRUE(host.audit().clean()) << host.audit().report();
}

// ----- interface objects -----

class InterfaceObjects : public ::testing::Test {
protected:
    void SetUp() override { module = &host.attachModule(host::linkedModuleExports()); }
    // Runs while the host member still exists, so every test must have released its instances and
    // interface objects by its end. A leaked reference shows up here as well as in the test's own
    // checks.
    void TearDown() override {
        EXPECT_TRUE(host.audit().clean()) << host.audit().report();
        EXPECT_EQ(kOk, DllCanUnloadNow());
    }

    // An instance of the class, kept alive by the interface object the host
    // made for it (released by the test).
    InterfaceObject* makeInstance(const Guid& classId, const Guid& interfaceId) {
        // A failed creation is recorded but does not stop the test, and the null then returned is
        // what callers must check before using the object.
        void* object = nullptr;
        EXPECT_EQ(kOk, module->createInstance(classId, interfaceId, &object));
        return static_cast<InterfaceObject*>(object);
    }
    // Reads the count from the host's own record of the instance, which it reaches through a word
    // in the instance header. That makes it independent of any number the module reports.
    static int32_t ownerRefs(void* owner) {
        return static_cast<host::Module::Instance*>(headerOf(owner)->hostWord1)->refs;
    }
    // Goes through the object's own function table, as a host would, and returns the count left.
    // After a result of 0 the object is gone and must not be touched.
    static int32_t release(InterfaceObject* object) {
        return static_cast<const ComObjectOps*>(object->ops)->Release(reinterpret_cast<ComObject*>(object));
    }
    static int32_t addRef(InterfaceObject* object) {
        return static_cast<const ComObjectOps*>(object->ops)->AddRef(reinterpret_cast<ComObject*>(object));
    }

    host::Host host;
    host::Module* module = nullptr;
};

// For a row that must fail, madeFor is null. For one that succeeds it also names the class from
// which a comparison object is made.
struct LookupCase {
    const Guid* classId;
    const Guid* interfaceId;
    ResultCode code;
    const Guid* madeFor;  // the class whose table the object gets
};

TEST_F(InterfaceObjects, AreSoughtOnlyInTheMatchingClasses) {
    const Guid unknown = {0x12345678u, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const LookupCase cases[] = {
        {&kScriptClassId, &kScriptInterfaceId, kOk, &kScriptClassId},
        {&kRegistrationClassId, &kRegistrationInterfaceId, kOk, &kRegistrationClassId},
        {&kNotifyClientClassId, &kNotifyClientInterfaceId, kOk, &kNotifyClientClassId},
        {&kScriptClassId, &kRegistrationInterfaceId, kNoSuchInterface, nullptr},
        {&kNotifyClientClassId, &kScriptInterfaceId, kNoSuchInterface, nullptr},
        // Listed by DllGetClassInfo, but no class makes one.
        {&kScriptClassId, &kClassFactoryInterfaceId, kNoSuchInterface, nullptr},
        {&unknown, &kScriptInterfaceId, kNoSuchInterface, nullptr},
        {&kScriptClassId, nullptr, kNoSuchInterface, nullptr},
        // Without a class filter the first class with that interface answers.
        {nullptr, &kNotifyClientInterfaceId, kOk, &kNotifyClientClassId},
        {nullptr, &kScriptInterfaceId, kOk, &kScriptClassId},
        {nullptr, &unknown, kNoSuchInterface, nullptr},
    };
    // One script instance is the owner in every lookup, even when the filter names another class.
    // The filter chooses the table to search and need not match the owner's class.
    InterfaceObject* owner = makeInstance(kScriptClassId, kScriptInterfaceId);
    ASSERT_NE(nullptr, owner);
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(idText(c.classId) + " / " + idText(c.interfaceId));
        void* out = &out;
        EXPECT_EQ(c.code, DllGetInterface(owner->owner, c.classId, c.interfaceId, &out));
        if (c.madeFor == nullptr) {
            EXPECT_EQ(&out, out) << "a failed lookup leaves the output alone";
            continue;
        }
        auto* made = static_cast<InterfaceObject*>(out);
        // The host makes an object of the expected class, and equal ops pointers then prove that
        // the lookup chose the same function table. The fallback to unknown is not reached, since
        // the row with a null interface ID expects a failure.
        InterfaceObject* reference = makeInstance(*c.madeFor, c.interfaceId ? *c.interfaceId : unknown);
        ASSERT_NE(nullptr, reference);
        EXPECT_EQ(reference->ops, made->ops);
        EXPECT_EQ(owner->owner, made->owner);
        release(reference);
        release(made);
    }
    release(owner);
}

// With n owner references at the start, the second object raises the count to n + 2, its AddRef to
// n + 3, the matching Release brings back n + 2, and the last Release gives up two at once and
// returns to n.
TEST_F(InterfaceObjects, HoldOneOwnerReferenceForExistingAndOnePerOwnReference) {
    InterfaceObject* first = makeInstance(kScriptClassId, kScriptInterfaceId);
    ASSERT_NE(nullptr, first);
    void* owner = first->owner;
    // Taken as a baseline because the first object already holds references on the same owner. The
    // checks below compare differences and do not depend on how many those are.
    const int32_t ownerBefore = ownerRefs(owner);
    ASSERT_EQ(kObjectsStillLive, DllCanUnloadNow());

    void* out = nullptr;
    ASSERT_EQ(kOk, DllGetInterface(owner, &kScriptClassId, &kScriptInterfaceId, &out));
    auto* second = static_cast<InterfaceObject*>(out);
    EXPECT_EQ(1, second->refCount);
    EXPECT_EQ(ownerBefore + 2, ownerRefs(owner));

    // AddRef then Release returns both counts to where they were.
    EXPECT_EQ(2, addRef(second));
    EXPECT_EQ(ownerBefore + 3, ownerRefs(owner));
    EXPECT_EQ(1, release(second));
    EXPECT_EQ(1, second->refCount);
    EXPECT_EQ(ownerBefore + 2, ownerRefs(owner));

    // Measured just before the last Release, so the drop by one block can come only from the
    // interface object. The owner survives, as first still refers to it.
    const size_t blocksBefore = host.memory().liveBlocks();
    EXPECT_EQ(0, release(second));
    EXPECT_EQ(ownerBefore, ownerRefs(owner));
    EXPECT_EQ(blocksBefore - 1, host.memory().liveBlocks()) << "the last Release frees the object";

    release(first);
    EXPECT_EQ(0u, module->liveInstances());
}

TEST_F(InterfaceObjects, AreAllocatedFromTheOwnersMemoryAndFailCleanlyWithoutIt) {
    InterfaceObject* first = makeInstance(kRegistrationClassId, kRegistrationInterfaceId);
    ASSERT_NE(nullptr, first);
    void* owner = first->owner;
    const int32_t ownerBefore = ownerRefs(owner);
    // The fault is armed after the first object exists. Armed earlier, it could hit the
    // allocations that makeInstance needs.
    host.probe().enable();
    host.probe().failOperation("HostMemory.allocBlock", 0);

    void* out = &out;
    EXPECT_EQ(kOutOfMemory, DllGetInterface(owner, &kRegistrationClassId, &kRegistrationInterfaceId, &out));
    // Running out of memory clears the output, unlike a lookup that finds no interface, which
    // leaves it alone. The self-pointing start value makes the two cases distinguishable.
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(1, host.probe().faultsInjected());
    // The references a new interface object takes on its owner must not remain when its block
    // could not be had, or the instance would outlive its last user.
    EXPECT_EQ(ownerBefore, ownerRefs(owner));
    release(first);
    EXPECT_EQ(kOk, DllCanUnloadNow()) << "a failed factory leaves no live object";
}

TEST_F(InterfaceObjects, PassQueryInterfaceToTheOwner) {
    InterfaceObject* object = makeInstance(kScriptClassId, kScriptInterfaceId);
    ASSERT_NE(nullptr, object);
    host.probe().enable();
    void* viaObject = &viaObject;
    const ResultCode objectCode =
        static_cast<const ComObjectOps*>(object->ops)
            ->QueryInterface(reinterpret_cast<ComObject*>(object), &kHostValuesId, &viaObject);
    // Counted before the direct call on the owner below, so the single entry belongs to the call
    // made through the interface object.
    EXPECT_EQ(1, host.probe().logged("ScriptClass instance.QueryInterface"));
    InstanceHeader* header = headerOf(object->owner);
    void* viaOwner = &viaOwner;
    EXPECT_EQ(objectCode, header->ops->QueryInterface(object->owner, &kHostValuesId, &viaOwner));
    EXPECT_EQ(viaOwner, viaObject);
    // The test accepts either answer as long as both routes agree. On success each query has
    // handed out a reference of its own, so both must be released for the audit in TearDown to
    // pass.
    if (objectCode == kOk) {
        static_cast<ComObject*>(viaObject)->ops->Release(static_cast<ComObject*>(viaObject));
        static_cast<ComObject*>(viaOwner)->ops->Release(static_cast<ComObject*>(viaOwner));
    }
    release(object);
}

TEST_F(InterfaceObjects, UnloadingWaitsOnlyForInterfaceObjects) {
    EXPECT_EQ(kOk, DllCanUnloadNow());
    InterfaceObject* object = makeInstance(kNotifyClientClassId, kNotifyClientInterfaceId);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(kObjectsStillLive, DllCanUnloadNow());

    // The host keeps the instance alive on its own account; the interface
    // object goes.
    void* owner = object->owner;
    InstanceHeader* header = headerOf(owner);
    // This extra reference must be taken before the interface object is released. Otherwise that
    // release would drop the last one, and the instance and its header would be gone before the
    // checks below.
    header->ops->AddRef(owner);
    release(object);
    EXPECT_EQ(1u, module->liveInstances());
    EXPECT_EQ(kOk, DllCanUnloadNow()) << "a class instance alone does not keep the library";
    header->ops->Release(owner);
    EXPECT_EQ(0u, module->liveInstances());
}

// ----- the loadable library -----
// The Windows DLL has tests of its own in tests/win32.
#if !defined(_WIN32)

TEST(ModuleHandle, IsTheBaseTheModuleCodeWasLoadedAt) {
    // The dynamic loader is asked which loaded image holds an exported function. Its base address
    // is a second source to compare the module's own answer with.
    Dl_info info{};
    ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&DllGetClassForm), &info));
    EXPECT_NE(nullptr, moduleHandle());
    EXPECT_EQ(info.dli_fbase, moduleHandle());
}

TEST(ModuleLibrary, ShowsExactlyTheFiveExports) {
    const std::string command = std::string("nm -D --defined-only '") + VANDREL_MODULE_PATH + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char address[64], kind[8], name[400];
        // Each width is one less than its buffer, leaving room for the terminating zero. Lines
        // without an address, a kind and a name are passed over.
        if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3) symbols.insert(name);
    }
    const int status = pclose(pipe);
    // Skips only when the command failed and yielded nothing. If it succeeds with an empty list,
    // the comparison below still runs and fails.
    if (status != 0 && symbols.empty()) GTEST_SKIP() << "nm is not available";
    const std::set<std::string> expected = {"DllCanUnloadNow", "DllGetClassForm", "DllGetClassInfo",
                                            "DllGetClassObject", "DllGetInterface"};
    EXPECT_EQ(expected, symbols);
}

// Uses the built library file through the loader, where the tests above call the linked module. No
// interface object is made, so the library must say at once that it can be unloaded.
TEST(ModuleLibrary, LoadsByPathAndSpeaksTheContract) {
    host::Host host;
    std::string error;
    host::Module* module = host.loadModule(VANDREL_MODULE_PATH, &error);
    ASSERT_NE(nullptr, module) << error;
    host::ClassForm form;
    EXPECT_EQ(kOk, module->classForm(kScriptClassId, &form));
    EXPECT_EQ(kScriptInstanceSize, form.instanceSize);
    EXPECT_EQ(kOk, module->canUnloadNow());
}
#endif

}  // namespace
}  // namespace vandrel
