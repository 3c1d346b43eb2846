// A stand-in for the host's interface library Tamrel32.dll, for running
// vandrel.dll outside the host. It exports the stream check by ordinal 1333
// only, as the host's library does, and passes each call on to the function
// "hostStreamCheck" that the host program exports (the reference host does).
// A program without one gets the answer of a host with nothing to add: go on,
// word left alone. It also keeps a record of how it was asked, so that a test
// can see the module's calls arrive through the ordinal import.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <initializer_list>

#include "vandrel/net_services.h"

using vandrel::HostStreamCheckFn;
using vandrel::StreamAccess;

namespace {

struct StreamCheckLog {
    int32_t calls;
    StreamAccess* reader;
    int32_t arguments[4];  // the four words between the reader and the word
    int32_t wordOnEntry;
};
StreamCheckLog checks = {};

// As the plain function type, which converts to any other without a warning.
using AnyFunction = void (*)();

// Looked up at every call: the program may be any host. A __stdcall export
// of a mingw program keeps its decorated name.
HostStreamCheckFn programCheck() {
    HMODULE program = GetModuleHandleA(nullptr);
    for (const char* name : {"hostStreamCheck", "hostStreamCheck@24"}) {
        if (FARPROC found = GetProcAddress(program, name))
            return reinterpret_cast<HostStreamCheckFn>(reinterpret_cast<AnyFunction>(found));
    }
    return nullptr;
}

}  // namespace

extern "C" {

int32_t VANDREL_CALL tamrelStreamCheck(StreamAccess* reader, int32_t a, int32_t b, int32_t c, int32_t one,
                                       int32_t* word) {
    checks.calls += 1;
    checks.reader = reader;
    checks.arguments[0] = a;
    checks.arguments[1] = b;
    checks.arguments[2] = c;
    checks.arguments[3] = one;
    checks.wordOnEntry = word != nullptr ? *word : 0;
    HostStreamCheckFn check = programCheck();
    if (check == nullptr) return 1;
    return check(reader, a, b, c, one, word);
}

// Seven words into out: the calls since the last take, then of the last call
// the reader, the four middle arguments and the word as it came in. Starts a
// new record.
void VANDREL_CALL standinTakeStreamCheckLog(int32_t* out) {
    out[0] = checks.calls;
    out[1] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(checks.reader));
    for (int i = 0; i < 4; ++i) out[2 + i] = checks.arguments[i];
    out[6] = checks.wordOnEntry;
    checks = {};
}

}  // extern "C"
