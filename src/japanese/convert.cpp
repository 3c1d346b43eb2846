#include "japanese/convert.h"

#include <cstring>

#include "japanese/codecs.h"

namespace vandrel {
namespace {

bool isJis(CharSetCode code) {
    return code == CharSetCode::JisB || code == CharSetCode::JisAt || code == CharSetCode::JisK;
}

}  // namespace

void convertIncoming(const char* source, char* destination, int32_t length, int32_t& outLength,
                     CharSetCode code) {
    if (code == CharSetCode::Auto) code = detectEncoding(source, length);
    if (length <= 0) {  // not even room for a terminator
        outLength = 0;
        return;
    }
    if (isJis(code) || code == CharSetCode::Euc) {
        const int32_t n = length - 1;
        outLength =
            isJis(code) ? jisToShiftJis(source, destination, n) : eucToShiftJis(source, destination, n);
        destination[outLength] = '\0';
        return;
    }
    std::memcpy(destination, source, static_cast<size_t>(length));
    outLength = length;
}

// The sizing pass is the writing pass with a limit of -1: the same code runs
// and only the stores are left out, so the two cannot disagree.
void convertOutgoing(const char* source, char* destination, int32_t sourceLength, int32_t destinationSize,
                     int32_t& outLength, CharSetCode code) {
    if (destination == nullptr) destinationSize = 0;
    const bool converts =
        (isJis(code) || code == CharSetCode::Euc) && sourceLength <= kLongestConvertibleText;
    if (converts) {
        const int32_t n = sourceLength - 1;
        const int32_t limit = destinationSize - 1;
        outLength = isJis(code) ? shiftJisToJis(source, destination, n, limit)
                                : shiftJisToEuc(source, destination, n, limit);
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
