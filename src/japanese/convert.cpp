#include "japanese/convert.h"

#include <cstring>

#include "japanese/blocks.h"
#include "japanese/codecs.h"

namespace vandrel {
namespace {

bool isJis(CharSetCode code) {
    return code == CharSetCode::JisB || code == CharSetCode::JisAt || code == CharSetCode::JisK;
}

// The form's loops, or null where the converters go byte by byte.
const blocks::BlockLoops* loopsOf(ConverterForm form, blocks::BlockLoops& loops) {
    return blocks::blockLoopsOf(form, loops) ? &loops : nullptr;
}

}  // namespace

void convertIncoming(const char* source, char* destination, int32_t length, int32_t& outLength,
                     CharSetCode code) {
    convertIncomingAs(fastestConverterForm(), source, destination, length, outLength, code);
}

void convertOutgoing(const char* source, char* destination, int32_t sourceLength, int32_t destinationSize,
                     int32_t& outLength, CharSetCode code) {
    convertOutgoingAs(fastestConverterForm(), source, destination, sourceLength, destinationSize, outLength,
                      code);
}

void convertIncomingAs(ConverterForm form, const char* source, char* destination, int32_t length,
                       int32_t& outLength, CharSetCode code) {
    if (code == CharSetCode::Auto) code = detectEncoding(source, length);
    if (length <= 0) {  // not even room for a terminator
        outLength = 0;
        return;
    }
    if (isJis(code) || code == CharSetCode::Euc) {
        const int32_t n = length - 1;
        blocks::BlockLoops loops;
        outLength = isJis(code) ? jisToShiftJis(source, destination, n)
                                : eucToShiftJis(loopsOf(form, loops), source, destination, n);
        destination[outLength] = '\0';
        return;
    }
    std::memcpy(destination, source, static_cast<size_t>(length));
    outLength = length;
}

// The sizing pass is the writing pass with a limit of -1: the same code runs
// and only the stores are left out, so the two cannot disagree.
void convertOutgoingAs(ConverterForm form, const char* source, char* destination, int32_t sourceLength,
                       int32_t destinationSize, int32_t& outLength, CharSetCode code) {
    if (destination == nullptr) destinationSize = 0;
    const bool converts =
        (isJis(code) || code == CharSetCode::Euc) && sourceLength <= kLongestConvertibleText;
    if (converts) {
        const int32_t n = sourceLength - 1;
        const int32_t limit = destinationSize - 1;
        blocks::BlockLoops loops;
        const blocks::BlockLoops* forForm = loopsOf(form, loops);
        outLength = isJis(code) ? shiftJisToJis(forForm, source, destination, n, limit)
                                : shiftJisToEuc(forForm, source, destination, n, limit);
        // A destination sized by the sizing pass has its last byte at outLength;
        // a smaller one is cut short and still ends in a zero.
        if (destinationSize > 0) destination[outLength < limit ? outLength : limit] = '\0';
        ++outLength;
        return;
    }
    if (destinationSize > 0) {
        const int32_t copied = sourceLength < destinationSize ? sourceLength : destinationSize;
        if (copied > 0) std::memcpy(destination, source, static_cast<size_t>(copied));
        destination[destinationSize - 1] = '\0';
    }
    outLength = sourceLength;
}

}  // namespace vandrel
