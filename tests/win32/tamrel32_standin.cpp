// A stand-in for the host's interface library Tamrel32.dll, for running
// vandrel.dll outside the host. It exports the stream check by ordinal 1333
// only, as the real library does, plus a few named functions through which a
// test decides the answer and reads back how it was asked.
#include <cstdint>

#include "vandrel/net_services.h"

using vandrel::StreamAccess;

namespace {

struct StreamCheckLog {
    int32_t calls;
    StreamAccess* reader;
    int32_t arguments[4];  // the four words between the reader and the out word
    int32_t wordOnEntry;
};

// Nonzero with the word left as the caller set it: the transfer goes on as if
// the host had nothing to add.
int32_t answer = 1;
bool clearWord = false;
StreamCheckLog lastCheck = {};

}  // namespace

extern "C" {

int32_t VANDREL_CALL tamrelStreamCheck(StreamAccess* reader, int32_t a, int32_t b, int32_t c,
                                       int32_t one, int32_t* word) {
    lastCheck.calls += 1;
    lastCheck.reader = reader;
    lastCheck.arguments[0] = a;
    lastCheck.arguments[1] = b;
    lastCheck.arguments[2] = c;
    lastCheck.arguments[3] = one;
    lastCheck.wordOnEntry = word != nullptr ? *word : 0;
    if (clearWord && word != nullptr) *word = 0;
    return answer;
}

// What the next checks answer: the result, and whether the word is cleared.
void VANDREL_CALL standinSetStreamCheckAnswer(int32_t result, int32_t clearsWord) {
    answer = result;
    clearWord = clearsWord != 0;
}

// Copies the record of the checks so far (count, last arguments) into out
// and starts a new count. out holds seven words: calls, reader, the four
// middle arguments, the word as it came in.
void VANDREL_CALL standinTakeStreamCheckLog(int32_t* out) {
    out[0] = lastCheck.calls;
    out[1] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(lastCheck.reader));
    for (int i = 0; i < 4; ++i) out[2 + i] = lastCheck.arguments[i];
    out[6] = lastCheck.wordOnEntry;
    lastCheck = {};
}

}  // extern "C"
