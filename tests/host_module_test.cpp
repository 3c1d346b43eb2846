// The host's side of the class protocol, run against a tiny module defined
// here: instances built with the class form's size and hooks, header words,
// interface objects and their references, registration, Calls, notification
// clients made through createInstance, DllCanUnloadNow, and a fault sweep.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include "support/host_harness.h"
#include "support/linked_module.h"
#include "vandrel_host/core/host.h"

namespace vandrel::host {
namespace {

// ---- the tiny module ----

namespace tiny {

// The module functions are plain functions with no way to reach the test object, so they leave
// their traces here for the tests to read. Setting initResult goes the other way: it makes the
// next scriptInit fail.
struct Journal {
    int inits = 0;
    int destroys = 0;
    InstanceHeader headerAtInit{};
    ResultCode initResult = kOk;
    std::vector<std::string> notices;
};
Journal journal;
// Counts interface objects, not instances: getInterface raises it, the last objectRelease lowers
// it, and canUnloadNow answers from it. It lies outside the journal, so a fresh journal does not
// reset it.
int32_t liveObjects = 0;

// The header must be the first member, because headerOf casts the instance address straight to it.
// The host allocates this state with the size given in kClasses and runs no constructor, so
// scriptInit sets each field after the header.
struct ScriptState {
    InstanceHeader header;
    HostValues* values;
    InterfaceObject* client;
    int32_t idleParam;
};
// The classes with this size use nothing beyond their header.
constexpr uint32_t kPlainSize = sizeof(InstanceHeader) + sizeof(void*);

InstanceHeader* headerOf(void* owner) { return static_cast<InstanceHeader*>(owner); }

// The question goes to the instance and not to this object, so asking for the interface one
// already has leads to getInterface and yields a second object with its own count.
ResultCode VANDREL_CALL objectQueryInterface(InterfaceObject* self, const Guid* iid, void** out) {
    return headerOf(self->owner)->ops->QueryInterface(self->owner, iid, out);
}
// Each reference to the object is mirrored by one on the owning instance, which therefore lives as
// long as any of its objects is referenced.
int32_t VANDREL_CALL objectAddRef(InterfaceObject* self) {
    headerOf(self->owner)->ops->AddRef(self->owner);
    return ++self->refCount;
}
// Undoes one objectAddRef, and on the last reference also the extra one that getInterface took for
// the object itself. An object used once has refCount 1 and two references on its instance; its
// release drops both, in two calls.
int32_t VANDREL_CALL objectRelease(InterfaceObject* self) {
    void* owner = self->owner;
    int32_t left = --self->refCount;
    if (left == 0) {
        // The owner and its memory service are read before the object is freed, since self cannot
        // be touched afterwards. The instance is released last because that may end it, header
        // included.
        HostMemory* memory = headerOf(owner)->memory;
        memory->ops->freeBlock(memory, self);
        --liveObjects;
        headerOf(owner)->ops->Release(owner);
    }
    headerOf(owner)->ops->Release(owner);
    return left;
}

// Run by the host through registerModule. It stores two values under the script class: the message
// table as text and a one byte flag. A failure at any step is returned at once and the later
// values are not written.
ResultCode VANDREL_CALL registerTable(InterfaceObject* self, HostRegistry* registry, void* context) {
    RegistryKey* key = nullptr;
    ResultCode code = registry->ops->openKey(registry, context, &kScriptClassId, &kScriptInterfaceId, &key);
    if (code != kOk) return code;
    // After the heading, the order of the lines gives the selectors: add is 0, echo 1 and notifyMe
    // 2. They must match the cases in call(), or a call by name would reach the wrong function.
    static const char kTable[] = "tiny -- version 1\n* add * -- \n* echo * -- \n* notifyMe * -- \n";
    HostMemory* memory = headerOf(self->owner)->memory;
    // sizeof counts the closing zero, so the copy stays a complete C string.
    char* text = static_cast<char*>(memory->ops->allocBlock(memory, sizeof kTable));
    if (text == nullptr) return kOutOfMemory;
    std::memcpy(text, kTable, sizeof kTable);
    // Text is stored with size 0 and ends at its zero byte, while the flag below passes its real
    // size of 1.
    code = key->ops->setValue(key, kRegistryTypeText, text, 0, "msgTable");
    // The block is freed before the code is looked at, so that a failed setValue does not leak it.
    memory->ops->freeBlock(memory, text);
    if (code != kOk) return code;
    const uint8_t one = 1;
    return key->ops->setValue(key, kRegistryTypeFlag, &one, 1, "safeForQuorvane");
}

// Arguments that do not convert to an integer are passed over rather than refused: 2, 40 and a
// text give 42. With no arguments the sum is 0.
ResultCode add(ScriptState* state, CallRecord* call) {
    int32_t sum = 0;
    for (int32_t i = 0; i < call->argCount; ++i) {
        // The conversion works on a copy, which leaves the caller's argument array as it was.
        ScriptValue copy = call->args[i];
        int32_t number = 0;
        if (state->values->ops->integerFromValue(state->values, &copy, &number) == kOk) sum += number;
    }
    return state->values->ops->valueFromInteger(state->values, sum, &call->result);
}

// The text pointer is used only between the lock and the unlock. Both take the same copy of the
// value, and the unlock also runs when making the result fails.
ResultCode echo(ScriptState* state, CallRecord* call) {
    if (call->argCount < 1) return kMissingFirstArgument;
    ScriptValue copy = call->args[0];
    const char* text = nullptr;
    ResultCode code = state->values->ops->lockValueText(state->values, &copy, &text);
    if (code != kOk) return code;
    code = state->values->ops->valueFromText(state->values, text, &call->result);
    state->values->ops->unlockValueText(state->values, &copy);
    return code;
}

// Makes a notification client through the host and registers it for idle.
ResultCode notifyMe(InterfaceObject* self, ScriptState* state) {
    // A second call finds the client already made and changes nothing, so an instance never has
    // more than one.
    if (state->client != nullptr) return kOk;
    HostCallback* callback = state->header.callback;
    void* client = nullptr;
    // The host finds the class in this same module and comes back through getClassForm, plainInit
    // and getInterface while this call is still running. The client is an instance of its own,
    // which adds one to liveInstances.
    ResultCode code =
        callback->ops->createInstance(callback, &kNotifyClientClassId, &kNotifyClientInterfaceId, &client);
    if (code != kOk) return code;
    state->client = static_cast<InterfaceObject*>(client);
    void* raw = nullptr;
    // Without the notification service the call still succeeds: the client is kept, unregistered,
    // and scriptDestroy releases it later.
    if (getInterface(callback, kHostNotificationsId, &raw) != kOk) return kOk;
    auto* notifications = static_cast<HostNotifications*>(raw);
    // The address of idleParam is both the data handed to notify and part of what scriptDestroy
    // names to unregister, so it must stay the same for the life of the instance. The refCon is
    // the script's interface object, not the client.
    notifications->ops->registerClient(notifications, state->client, &kIdleNotificationId, &state->idleParam,
                                       self);
    // Only the reference to the service is given back; the registration stays.
    notifications->ops->Release(notifications);
    return kOk;
}

ResultCode VANDREL_CALL call(InterfaceObject* self, CallRecord* record) {
    auto* state = static_cast<ScriptState*>(self->owner);
    // scriptInit succeeds even if HostValues could not be had, so the missing service shows up
    // here, at the first call.
    if (state->values == nullptr) return kHostFailure;
    switch (record->selector) {
        case 0:
            return add(state, record);
        case 1:
            return echo(state, record);
        case 2:
            return notifyMe(self, state);
        default:
            // An unknown selector is no error and leaves the result unwritten.
            return kOk;
    }
}

// Writes the notice down as one line of text for the tests to compare. The data pointer is read as
// an int32_t because notifyMe registers the address of idleParam; a null pointer is written as -1.
ResultCode VANDREL_CALL notify(InterfaceObject*, const Guid* id, void* data, void* refCon) {
    journal.notices.push_back(guidName(*id) +
                              " data=" + std::to_string(data ? *static_cast<int32_t*>(data) : -1) +
                              " refCon=" + argText(refCon));
    return kOk;
}

ResultCode VANDREL_CALL plainInit(void*) { return kOk; }
void VANDREL_CALL plainDestroy(void*) {}

ResultCode VANDREL_CALL scriptInit(void* instance) {
    ++journal.inits;
    // The host has filled in the header before it calls the hook, and this copy lets the tests
    // check that.
    journal.headerAtInit = *headerOf(instance);
    auto* state = static_cast<ScriptState*>(instance);
    // The pointers are cleared before anything can fail, since scriptDestroy and call() decide by
    // null what there is to use.
    state->values = nullptr;
    state->client = nullptr;
    // This is the 60 that later appears as data in the recorded notice.
    state->idleParam = 60;
    void* raw = nullptr;
    if (getInterface(state->header.callback, kHostValuesId, &raw) == kOk)
        state->values = static_cast<HostValues*>(raw);
    // The forced result is returned only after the HostValues reference has been taken, and a
    // failed init gets no destroy hook to give it back.
    return journal.initResult;
}

// Takes down what scriptInit and notifyMe built up, each part only if it is there. HostValues goes
// last.
void VANDREL_CALL scriptDestroy(void* instance) {
    ++journal.destroys;
    auto* state = static_cast<ScriptState*>(instance);
    if (state->client != nullptr) {
        void* raw = nullptr;
        if (getInterface(state->header.callback, kHostNotificationsId, &raw) == kOk) {
            auto* notifications = static_cast<HostNotifications*>(raw);
            // The client is taken off the list before its reference is dropped, so that the host
            // no longer holds the pointer when the object is freed. The id and the parameter
            // address must be the ones used to register.
            notifications->ops->unregisterClient(notifications, state->client, &kIdleNotificationId,
                                                 &state->idleParam);
            notifications->ops->Release(notifications);
        }
        // This is the only reference to the client, so it frees the interface object and lets the
        // client's instance end as well.
        objectRelease(state->client);
    }
    if (state->values != nullptr) state->values->ops->Release(state->values);
}

// The three tables share their first three entries because the objects have the same layout; only
// the last function differs by interface.
const RegistrationOps kRegistrationOps = {objectQueryInterface, objectAddRef, objectRelease, registerTable};
const ScriptOps kScriptOps = {objectQueryInterface, objectAddRef, objectRelease, call};
const NotifyClientOps kNotifyOps = {objectQueryInterface, objectAddRef, objectRelease, notify};

// One row holds all the host asks about a class: size and hooks for getClassForm, ids for
// getClassInfo, and the function table for getInterface.
struct ClassRow {
    const Guid* classId;
    uint32_t size;
    InitHook init;
    DestroyHook destroy;
    const Guid* interfaceId;
    const void* ops;
};
// Each class has exactly one interface here. A further row also needs two more entries in the
// allocation of getClassInfo.
const ClassRow kClasses[] = {
    {&kRegistrationClassId, kPlainSize, plainInit, plainDestroy, &kRegistrationInterfaceId,
     &kRegistrationOps},
    {&kScriptClassId, sizeof(ScriptState), scriptInit, scriptDestroy, &kScriptInterfaceId, &kScriptOps},
    {&kNotifyClientClassId, kPlainSize, plainInit, plainDestroy, &kNotifyClientInterfaceId, &kNotifyOps},
};

// A null filter fits every row, so getClassForm without a class id answers with the first row, and
// getInterface then chooses by the interface alone.
bool matches(const Guid* filter, const ClassRow& row) {
    return filter == nullptr || sameGuid(filter, row.classId);
}

// The three answers are written only when a row fits; otherwise they stay as the caller left them.
ResultCode VANDREL_CALL getClassForm(const Guid* classId, uint32_t* size, InitHook* init,
                                     DestroyHook* destroy) {
    for (const ClassRow& row : kClasses) {
        if (!matches(classId, row)) continue;
        *size = row.size;
        *init = row.init;
        *destroy = row.destroy;
        return kOk;
    }
    return kNoSuchClass;
}

// Two entries for each of the three classes and one that ends the list make 7. The array comes
// from the host's allocator and is handed over to the host.
ResultCode VANDREL_CALL getClassInfo(ClassInfoAllocator* allocator, ClassInfoEntry** out) {
    auto* entries =
        static_cast<ClassInfoEntry*>(allocator->ops->allocate(allocator, 7 * sizeof(ClassInfoEntry)));
    *out = entries;
    // The null pointer has already been stored in out at this point, so the host sees no list
    // along with the code.
    if (entries == nullptr) return kOutOfMemory;
    size_t i = 0;
    for (const ClassRow& row : kClasses) {
        // Every class is listed twice, first with the class factory interface and then with its
        // own, which puts the script class at indexes 2 and 3.
        entries[i++] = {*row.classId, kModuleVersionWord, kClassFactoryInterfaceId, 1};
        entries[i++] = {*row.classId, kModuleVersionWord, *row.interfaceId, 1};
    }
    // Zero ids mark the end of the list. The other fields of this entry are not set and must not
    // be read.
    std::memset(&entries[i].classId, 0, sizeof(Guid));
    std::memset(&entries[i].interfaceId, 0, sizeof(Guid));
    return kOk;
}

// Makes a new interface object on each call, with a block from the instance's own memory service.
// If no row fits, out is not written.
ResultCode VANDREL_CALL getInterface(void* owner, const Guid* classId, const Guid* interfaceId, void** out) {
    for (const ClassRow& row : kClasses) {
        if (!matches(classId, row) || !sameGuid(interfaceId, row.interfaceId)) continue;
        HostMemory* memory = headerOf(owner)->memory;
        auto* object =
            static_cast<InterfaceObject*>(memory->ops->allocBlock(memory, sizeof(InterfaceObject)));
        *out = object;
        // The check comes before any count is raised, so a failed allocation leaves nothing to
        // undo.
        if (object == nullptr) return kOutOfMemory;
        *object = {row.ops, owner, 1};
        // One reference stands for the object itself and one for the count of 1 it starts with.
        // objectRelease gives back both when that count reaches 0, so the two functions must
        // change together.
        headerOf(owner)->ops->AddRef(owner);
        headerOf(owner)->ops->AddRef(owner);
        ++liveObjects;
        return kOk;
    }
    return kNoSuchInterface;
}

// Always refuses; the classes of this module are built from the size and hooks that getClassForm
// gives.
ResultCode VANDREL_CALL getClassObject(const Guid*, const Guid*, void**) { return kNoSuchClass; }
// Looks at interface objects alone: an instance is kept alive by its objects, so none of them left
// means nothing is in use.
ResultCode VANDREL_CALL canUnloadNow() { return liveObjects == 0 ? kOk : kObjectsStillLive; }

ModuleExports exports() { return {getClassForm, getClassInfo, getInterface, getClassObject, canUnloadNow}; }

}  // namespace tiny

// The journal is emptied before the module is attached, because it outlives each test. The pointer
// refers to a module owned by the host and must not be used after it.
class ModuleTest : public HostTest {
protected:
    ModuleTest() {
        tiny::journal = {};
        module = &host.attachModule(tiny::exports());
    }
    Module* module;
};

TEST_F(ModuleTest, ClassInfoListsEveryClassAndInterface) {
    ResultCode code = kHostFailure;
    std::vector<ClassInfoEntry> entries = module->classInfo(&code);
    EXPECT_EQ(kOk, code);
    // The seventh entry only ends the list and is not returned, while the request below counts it:
    // 7 entries of 40 bytes are 280.
    ASSERT_EQ(6u, entries.size());
    EXPECT_EQ(280u, module->lastClassInfoRequest());
    EXPECT_TRUE(sameGuid(&entries[2].classId, &kScriptClassId));
    EXPECT_TRUE(sameGuid(&entries[3].interfaceId, &kScriptInterfaceId));
}

// The header is checked through the copy taken during init, which proves that it was complete
// before the hook ran and not just afterwards.
TEST_F(ModuleTest, AnInstanceIsBuiltWithItsHeaderAndLivesWhileReferenced) {
    std::unique_ptr<ScriptObject> script = module->createScriptObject();
    ASSERT_NE(nullptr, script);
    EXPECT_EQ(1, tiny::journal.inits);
    EXPECT_NE(nullptr, tiny::journal.headerAtInit.ops);
    EXPECT_EQ(host.callback(), tiny::journal.headerAtInit.callback);
    EXPECT_EQ(host.memory().service(), tiny::journal.headerAtInit.memory);
    EXPECT_EQ(1, script->get()->refCount);
    EXPECT_EQ(1u, module->liveInstances());
    EXPECT_EQ(kObjectsStillLive, module->canUnloadNow());

    // Two interface references and back to one; on the instance the count rises and falls by one
    // as well, so its destroy hook must not run.
    tiny::objectAddRef(script->get());
    tiny::objectRelease(script->get());
    EXPECT_EQ(0, tiny::journal.destroys) << "AddRef then Release leaves the instance alive";

    script.reset();
    EXPECT_EQ(1, tiny::journal.destroys);
    EXPECT_EQ(0u, module->liveInstances());
    EXPECT_EQ(kOk, module->canUnloadNow());
}

// Both objects hold the same instance, each with its own references, so the instance ends with the
// last of them, in whatever order they go.
TEST_F(ModuleTest, QueryInterfaceThroughTheInstanceMakesAnotherInterfaceObject) {
    std::unique_ptr<ScriptObject> script = module->createScriptObject();
    void* second = nullptr;
    ASSERT_EQ(kOk, tiny::objectQueryInterface(script->get(), &kScriptInterfaceId, &second));
    EXPECT_NE(static_cast<void*>(script->get()), second);
    // It starts as some address that is not null. The tiny getInterface does not write it on
    // failure, so the null found below is set on the host's side.
    void* none = &second;
    // The registration interface exists in the module but belongs to another class, and the lookup
    // is limited to the class of the instance.
    EXPECT_EQ(kNoSuchInterface, tiny::objectQueryInterface(script->get(), &kRegistrationInterfaceId, &none));
    EXPECT_EQ(nullptr, none);
    script.reset();
    EXPECT_EQ(0, tiny::journal.destroys) << "the second object still holds the instance";
    tiny::objectRelease(static_cast<InterfaceObject*>(second));
    EXPECT_EQ(1, tiny::journal.destroys);
}

// An instance whose init failed was never complete, so the host drops it without calling the
// destroy hook.
TEST_F(ModuleTest, AFailedInitEndsTheInstanceWithoutItsDestroyHook) {
    tiny::journal.initResult = kOutOfMemory;
    ResultCode code = kOk;
    EXPECT_EQ(nullptr, module->createScriptObject(&code));
    EXPECT_EQ(kOutOfMemory, code);
    EXPECT_EQ(0, tiny::journal.destroys);
    EXPECT_EQ(0u, module->liveInstances());
    auditAtTearDown = false;  // the tiny init keeps its HostValues reference when it fails
}

// Here init has succeeded before the interface is found missing, so the instance is complete and
// must go through its destroy hook. Both counts end at 1.
TEST_F(ModuleTest, AnInterfaceTheClassLacksEndsTheInstanceWithItsDestroyHook) {
    void* out = &out;
    EXPECT_EQ(kNoSuchInterface, host.createInstance(kScriptClassId, kNotifyClientInterfaceId, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(1, tiny::journal.inits);
    EXPECT_EQ(1, tiny::journal.destroys);
    // No attached module offers this class, which is a different answer from a known class without
    // the interface.
    EXPECT_EQ(kNoSuchClass, host.createInstance(kHostLocationClassId, kHostLocationInterfaceId, &out));
}

TEST_F(ModuleTest, CallsPassHostValuesAndBringTheResultBack) {
    std::unique_ptr<ScriptObject> script = module->createScriptObject();
    // The text does not convert and is passed over by add, which leaves 2 + 40.
    CallResult sum = script->call(0, {Datum(2), Datum(40), Datum("not a number")});
    EXPECT_EQ(kOk, sum.code);
    EXPECT_EQ(Datum(42), sum.result);
    CallResult echoed = script->call(1, {Datum("abc")});
    EXPECT_EQ(Datum("abc"), echoed.result);
    EXPECT_TRUE(echoed.resultWritten);
    // echo refuses before it touches the result, so the value the caller gets back is still void.
    CallResult missing = script->call(1);
    EXPECT_EQ(kMissingFirstArgument, missing.code);
    EXPECT_FALSE(missing.resultWritten);
    EXPECT_TRUE(missing.result.isVoid());
    // No case fits 99, and the default branch answers kOk.
    EXPECT_EQ(kOk, script->call(99).code);
}

// Two values are in the array but the count says 1. A sum of 3 would show that the module had
// looked past the count.
TEST_F(ModuleTest, TheArgumentCountBoundsWhatTheModuleSees) {
    std::unique_ptr<ScriptObject> script = module->createScriptObject();
    Value one = host.integer(1), two = host.integer(2);
    ScriptValue raw[] = {one.raw(), two.raw()};
    ScriptValue result = kVoidValue;
    ASSERT_EQ(kOk, script->callRaw(0, raw, &result, 1));
    EXPECT_EQ(Datum(1), host.read(result));
    // callRaw fills in a raw value that belongs to the caller, so it is released by hand.
    host.values().release(result);
}

TEST_F(ModuleTest, RegistrationStoresTheMessageTableAndItsSelectors) {
    // Only the address matters: the host has to pass the context through unchanged.
    int context = 7;
    ASSERT_EQ(kOk, module->registerModule(&context));
    EXPECT_EQ(&context, host.registry().lastContext());
    const RegistryValue* table = host.registry().find(kScriptClassId, kScriptInterfaceId, "msgTable");
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(0u, table->sizeArgument);
    EXPECT_EQ((std::vector<std::string>{"add", "echo", "notifyMe"}), module->messageTable());
    // Names are looked up without regard to case. echo is the second function, hence selector 1;
    // 99 stands in if nothing is found, so the test fails instead of throwing.
    EXPECT_EQ(1u, module->selectorOf("ECHO").value_or(99));
    std::unique_ptr<ScriptObject> script = module->createScriptObject();
    EXPECT_EQ(Datum("by name"), script->call("echo", {Datum("by name")}).result);
    // A name missing from the table is refused with a code and a message that quotes it, unlike an
    // unknown selector number, which the tiny module accepts.
    const CallResult unknown = script->call("noSuchFunction");
    EXPECT_EQ(kUnknownFunction, unknown.code);
    EXPECT_NE(std::string::npos, unknown.message.find("no function named \"noSuchFunction\""))
        << unknown.message;
    EXPECT_EQ(1u, module->liveInstances()) << "the registration instance is gone";
}

// The names come from the registered message table, so before registration there is nothing to
// look in. That gets a code of its own, not the one for an unknown function.
TEST_F(ModuleTest, CallingByNameBeforeRegistrationSaysSo) {
    std::unique_ptr<ScriptObject> script = module->createScriptObject();
    const CallResult early = script->call("echo", {Datum("too early")});
    EXPECT_EQ(kModuleNotRegistered, early.code);
    EXPECT_NE(std::string::npos, early.message.find("before the module is registered")) << early.message;
    EXPECT_FALSE(early.resultWritten);
}

TEST(BareHost, SaysOnceThatItHasNoStreamClassesWhenATransferAsksForOne) {
    Host host({.probe = true, .reportMissingClasses = false});
    // This test attaches the linked module, not the tiny one, because its functions ask the host
    // for stream classes.
    Module& module = host.attachModule(linkedModuleExports());
    ASSERT_EQ(kOk, module.registerModule());
    std::unique_ptr<ScriptObject> script = module.createScriptObject();
    // Two transfers fail in the same way, each with error 5, while the log line about the missing
    // classes is expected once in total.
    for (int i = 0; i < 2; ++i) {
        const CallResult id = script->call("getNetText", {Datum("file:///nowhere.txt")});
        ASSERT_EQ(kOk, id.code);
        EXPECT_EQ(Datum(5), script->call("netError", {id.result}).result) << "no such class";
    }
    int told = 0;
    for (const std::string& line : host.probe().log())
        if (line.find("bare vandrel::host::Host has no") != std::string::npos) {
            ++told;
            EXPECT_NE(std::string::npos, line.find("RealHost::create")) << line;
        }
    EXPECT_EQ(1, told) << host.probe().logText();
}

TEST(HostTeardown, AHostThatGoesFirstReleasesItsScriptingObjects) {
    // The host sits in a pointer so that it can be ended before the script object, the reverse of
    // the usual order.
    auto host = std::make_unique<Host>();
    Module& module = host->attachModule(tiny::exports());
    std::unique_ptr<ScriptObject> script = module.createScriptObject();
    ASSERT_TRUE(script && script->live());
    host.reset();
    EXPECT_FALSE(script->live()) << "the host released it before its services went";
    // Calls by number and by name take different ways in, so both are checked for noticing that
    // the object is gone.
    EXPECT_EQ(kScriptObjectGone, script->call(0).code);
    EXPECT_EQ(kScriptObjectGone, script->call("echo").code);
    script.reset();  // must not reach the host that has gone
}

// A module that gives no place for an answer, or no class or interface,
// gets a code instead of a crash, and no reference is left half-made.
TEST(HostCallbackTest, CallsWithoutWhatTheyNeedAreRefused) {
    // Each row leaves out one thing the call needs. The answer starts as the address of host, so
    // afterwards it may be that same address, untouched, or null, but nothing else.
    Host host;
    HostCallback* callback = host.callback();
    void* out = &host;
    uintptr_t token = 0;
    const struct {
        const char* call;
        std::function<ResultCode()> make;
    } rows[] = {
        {"QueryInterface, no answer",
         [&] { return callback->ops->QueryInterface(callback, &kHostNotificationsId, nullptr); }},
        {"createInstance, no answer",
         [&] {
             return callback->ops->createInstance(callback, &kHostLocationClassId, &kHostLocationInterfaceId,
                                                  nullptr);
         }},
        {"createInstance, no class",
         [&] { return callback->ops->createInstance(callback, nullptr, &kHostLocationInterfaceId, &out); }},
        {"createInstance, no interface",
         [&] { return callback->ops->createInstance(callback, &kHostLocationClassId, nullptr, &out); }},
        {"enterResourceScope, no token",
         [&] { return callback->ops->enterResourceScope(callback, nullptr, nullptr); }},
    };
    for (const auto& row : rows) {
        // Set again for every row, as an earlier call may have cleared it.
        out = &host;
        EXPECT_EQ(kBadArgumentForm, row.make()) << row.call;
        EXPECT_TRUE(out == &host || out == nullptr) << row.call;
    }
    // The same call with a place for its token succeeds, which shows that the missing place was
    // the reason for the refusal above. The scope is left again with that token.
    EXPECT_EQ(kOk, callback->ops->enterResourceScope(callback, nullptr, &token));
    EXPECT_EQ(kOk, callback->ops->leaveResourceScope(callback, nullptr, token));
    const AuditReport audit = host.audit();
    EXPECT_TRUE(audit.clean()) << audit.report();
}

// Follows the client through its whole life: made and registered by selector 2, called once by an
// idle, then unregistered and released by scriptDestroy. The second idle proves that the
// registration went too, as the count stays at 1.
TEST_F(ModuleTest, TheModuleMakesItsNotificationClientThroughTheHost) {
    std::unique_ptr<ScriptObject> script = module->createScriptObject();
    ASSERT_EQ(kOk, script->call(2).code);
    EXPECT_EQ(2u, module->liveInstances()) << "the script instance and its notification client";
    host.idle();
    ASSERT_EQ(1u, tiny::journal.notices.size());
    EXPECT_EQ("IdleNotification data=60 refCon=" + argText(script->get()), tiny::journal.notices[0]);
    script.reset();
    EXPECT_EQ(0u, module->liveInstances());
    host.idle();
    EXPECT_EQ(1u, tiny::journal.notices.size()) << "nothing is delivered after teardown";
}

TEST_F(ModuleTest, AnIdleDeliveredInsideAHostCallReachesTheModule) {
    std::unique_ptr<ScriptObject> script = module->createScriptObject();
    ASSERT_EQ(kOk, script->call(2).code);
    // Arranges for an idle to run inside the first valueFromText, which echo calls while it holds
    // the text locked. The module is thus entered again in the middle of its own call.
    host.probe().deliverOn("HostValues.valueFromText", 1, [&] { host.idle(); });
    script->call(1, {Datum("x")});
    EXPECT_EQ(1u, tiny::journal.notices.size());
    std::string log = host.probe().logText();
    size_t made = log.find("HostValues.valueFromText(\"x\")");
    size_t delivered = log.find("deliver IdleNotification");
    size_t unlocked = log.find("HostValues.unlockValueText");
    // A delivery that was not found would have the largest position there is, so it is ruled out
    // before the order is compared.
    ASSERT_NE(std::string::npos, delivered) << log;
    EXPECT_LT(made, delivered) << log;
    EXPECT_LT(delivered, unlocked) << "delivered before valueFromText returned\n" << log;
}

// The script object is still held while the audit is taken. It must be named twice: as a live
// instance, and through the module's answer that it cannot be unloaded.
TEST_F(ModuleTest, TheAuditReportsAnInstanceStillReferenced) {
    std::unique_ptr<ScriptObject> script = module->createScriptObject();
    AuditReport report = host.audit();
    EXPECT_NE(std::string::npos, report.report().find("ScriptClass instance")) << report.report();
    EXPECT_NE(std::string::npos, report.report().find("DllCanUnloadNow answers 0x80040003"))
        << report.report();
}

TEST(ModuleLibraryTest, AMissingLibraryIsReportedByPath) {
    std::string error;
    EXPECT_EQ(nullptr, ModuleLibrary::open("/nonexistent/libnothing.so", &error));
    EXPECT_NE(std::string::npos, error.find("/nonexistent/libnothing.so")) << error;
}

#if !defined(_WIN32)
// The library is the host's to close: once its ModuleLibrary goes, nothing
// of it stays loaded.
TEST(ModuleLibraryTest, ALibraryIsClosedWhenItGoes) {
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is in the process already.
    // In that case closing it once could not unload it, and the test would prove nothing.
    if (dlopen(VANDREL_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD) != nullptr)
        GTEST_SKIP() << "this program holds the module already";
    std::string error;
    std::unique_ptr<ModuleLibrary> library = ModuleLibrary::open(VANDREL_MODULE_PATH, &error);
    ASSERT_TRUE(library) << error;
    void* loaded = dlopen(VANDREL_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, loaded);
    // Asking has itself added a reference to the library. It must be dropped, or the library would
    // stay loaded after its owner goes.
    dlclose(loaded);
    library.reset();
    EXPECT_EQ(nullptr, dlopen(VANDREL_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD));
}
#endif

// Every failable host call of a whole session fails once in turn; the host
// and the tiny module must still give everything back. One outcome is
// listed: when HostNotifications cannot be reached at teardown the client
// stays registered, and the registration is all that is left.
TEST(ModuleFaultSweep, EveryHostFailureLeavesNothingBehind) {
    auto check = [](Host& host, int64_t k) {
        // Only a single leftover registration is forgiven; dropping it first lets the audit judge
        // everything else.
        if (host.notifications().registrations().size() == 1) host.notifications().dropAll();
        EXPECT_TRUE(auditClean(host)) << "with failable host call " << k << " failing";
    };
    // The session is run again for each failing call, each time followed by check. The codes are
    // ignored inside, because any of the calls may be the one that fails.
    int64_t runs = sweepFaults(
        [](Host& host) {
            Module& module = host.attachModule(tiny::exports());
            module.classInfo();
            module.registerModule();
            std::unique_ptr<ScriptObject> script = module.createScriptObject();
            // Without an object there is nothing to call, but the audit still follows and covers
            // what the failed creation left.
            if (!script) return;
            script->call(1, {Datum("abc")});
            script->call(2);
            host.idle();
        },
        check);
    // Guards against a sweep that ends almost at once and passes without having failed much of the
    // session.
    EXPECT_GT(runs, 10);
}

}  // namespace
}  // namespace vandrel::host
