// Detection and both directions of conversion on arbitrary bytes, and on a
// longer text the input describes as runs of characters around the forms'
// steps, in every form the processor has. Every buffer is allocated at
// exactly the size the converters are given, so the address sanitizer sees
// any read or store past it; the rest is checked here, and each form must
// write what the plain one writes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "japanese/charset.h"
#include "japanese/codecs.h"
#include "japanese/convert.h"

using namespace vandrel;

namespace {

void require(bool holds) {
    if (!holds) __builtin_trap();
}

constexpr unsigned char kSentinel = 0xA5;
constexpr int32_t kGuard = 16;

char* exactCopy(const uint8_t* data, size_t size, bool terminated) {
    char* text = static_cast<char*>(std::malloc(size + (terminated ? 1 : 0)));
    if (size > 0) std::memcpy(text, data, size);
    if (terminated) text[size] = '\0';
    return text;
}

bool untouched(const char* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (static_cast<unsigned char>(bytes[i]) != kSentinel) return false;
    return true;
}

bool convertsIncoming(CharSetCode code) { return code >= CharSetCode::JisB && code <= CharSetCode::Euc; }

// One code of each kind: the three JIS codes convert alike, and so do the
// copying ones.
constexpr CharSetCode kCodes[] = {CharSetCode::Auto, CharSetCode::JisK, CharSetCode::Euc, CharSetCode::Ascii};

constexpr ConverterForm kForms[] = {ConverterForm::Bytes, ConverterForm::Vectors, ConverterForm::WideVectors,
                                    ConverterForm::WidestVectors};

// What the plain form wrote, for the other forms to meet.
struct Written {
    std::string incoming;
    std::string outgoing;
};

void checkIncoming(ConverterForm form, const char* text, int32_t length, CharSetCode code, Written& plain) {
    const CharSetCode resolved = code == CharSetCode::Auto ? detectEncoding(text, length) : code;
    char* destination = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
    int32_t outLength = -1;
    convertIncomingAs(form, text, destination, length, outLength, code);
    if (convertsIncoming(resolved)) {
        require(outLength >= 0 && outLength <= length - 1);
        require(destination[outLength] == '\0');
    } else {
        require(outLength == length);
        require(std::memcmp(destination, text, static_cast<size_t>(length)) == 0);
    }
    const std::string written(destination, static_cast<size_t>(outLength));
    if (form == ConverterForm::Bytes) plain.incoming = written;
    else require(written == plain.incoming);
    std::free(destination);
}

// Into a block of size bytes with a guard behind it that must stay
// untouched: the same measure, a zero at the end, and the start of the full
// output before it.
void checkCutShort(ConverterForm form, const char* text, int32_t length, CharSetCode code, const char* full,
                   int32_t measured, int32_t size) {
    char* cut = static_cast<char*>(std::malloc(static_cast<size_t>(size + kGuard)));
    std::memset(cut, kSentinel, static_cast<size_t>(size + kGuard));
    int32_t cutLength = -1;
    convertOutgoingAs(form, text, cut, length, size, cutLength, code);
    require(cutLength == measured);
    require(untouched(cut + size, kGuard));
    if (size > 0) {
        require(cut[size - 1] == '\0');
        require(std::memcmp(cut, full, static_cast<size_t>(size - 1)) == 0);
    }
    std::free(cut);
}

// The sizing pass, then the writing pass into a block of exactly that size,
// then smaller blocks: every size for short outputs, a few for long ones.
void checkOutgoing(ConverterForm form, const char* text, int32_t length, CharSetCode code,
                   uint32_t smallerSeed, Written& plain) {
    int32_t measured = -1;
    convertOutgoingAs(form, text, nullptr, length, 0, measured, code);
    require(measured >= 1);

    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(measured)));
    int32_t written = -1;
    convertOutgoingAs(form, text, block, length, measured, written, code);
    require(written == measured);
    require(block[measured - 1] == '\0');
    const std::string output(block, static_cast<size_t>(measured));
    if (form == ConverterForm::Bytes) plain.outgoing = output;
    else require(output == plain.outgoing);

    // A destination with room to spare, as a host may give, takes whole
    // blocks right up to the end of the text.
    const int32_t roomy = measured + 512;
    char* spare = static_cast<char*>(std::malloc(static_cast<size_t>(roomy)));
    convertOutgoingAs(form, text, spare, length, roomy, written, code);
    require(written == measured);
    require(std::memcmp(spare, block, static_cast<size_t>(measured)) == 0);
    std::free(spare);

    if (measured <= 64) {
        for (int32_t size = 0; size < measured; ++size)
            checkCutShort(form, text, length, code, block, measured, size);
    } else {
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t size = (smallerSeed * 2654435761u + i * 40503u) % static_cast<uint32_t>(measured);
            checkCutShort(form, text, length, code, block, measured, static_cast<int32_t>(size));
        }
    }
    std::free(block);
}

// Both directions of every code in every form the processor has, on the
// text of length bytes (its terminator counted).
void checkEveryForm(const char* text, int32_t length, uint32_t seed) {
    for (int32_t value = 0; value < 4; ++value) {
        Written plain;
        for (ConverterForm form : kForms) {
            if (!converterFormAvailable(form)) continue;
            checkIncoming(form, text, length, kCodes[value], plain);
            checkOutgoing(form, text, length, kCodes[value], seed + static_cast<uint32_t>(value), plain);
        }
    }
}

// The longer text an input describes, two bytes a run: the first picks
// the kind of character, the second the run's length, near one of the
// forms' steps (16, 32 and 64 bytes, and the sizing pass's chunk of 64
// blocks); an odd last byte is a short tail of ASCII.
std::string runsOf(const uint8_t* data, size_t size) {
    static const char* const kKinds[] = {"\x88\x9F", "a", "\xB6", "\x88\x9F\x61\x62", "\xB6\xDE", "\x81"};
    static const size_t kSteps[] = {16, 32, 64, 128, 64 * 64};
    std::string text;
    for (size_t i = 0; i + 1 < size && text.size() < 64 * 64 + 256; i += 2) {
        const std::string unit = kKinds[data[i] % std::size(kKinds)];
        const size_t length = kSteps[(data[i + 1] >> 3) % std::size(kSteps)] + (data[i + 1] & 7) - 4;
        for (size_t k = 0; k < length; ++k) text += unit[k % unit.size()];
    }
    if (size % 2 == 1) text.append(data[size - 1] % 4, 'z');
    return text;
}

// Plain ASCII in front of a text comes out in front of its conversion, and
// the rest of the output stays as it was.
void checkAsciiPrefix(const char* text, int32_t length, const char* padded, int32_t pad, CharSetCode code) {
    char* plain = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
    char* longer = static_cast<char*>(std::malloc(static_cast<size_t>(pad + length)));
    int32_t plainLength = 0, longerLength = 0;
    convertIncoming(text, plain, length, plainLength, code);
    convertIncoming(padded, longer, pad + length, longerLength, code);
    require(longerLength == pad + plainLength);
    require(std::memcmp(longer + pad, plain, static_cast<size_t>(plainLength)) == 0);
    std::free(longer);
    std::free(plain);

    int32_t measured = 0, paddedMeasured = 0;
    convertOutgoing(text, nullptr, length, 0, measured, code);
    convertOutgoing(padded, nullptr, pad + length, 0, paddedMeasured, code);
    require(paddedMeasured == pad + measured);
    plain = static_cast<char*>(std::malloc(static_cast<size_t>(measured)));
    longer = static_cast<char*>(std::malloc(static_cast<size_t>(paddedMeasured)));
    convertOutgoing(text, plain, length, measured, plainLength, code);
    convertOutgoing(padded, longer, pad + length, paddedMeasured, longerLength, code);
    require(std::memcmp(longer + pad, plain, static_cast<size_t>(measured)) == 0);
    std::free(longer);
    std::free(plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const int32_t length = static_cast<int32_t>(size) + 1;
    char* text = exactCopy(data, size, true);

    // Detection also on the bare bytes, where the last one ends the buffer.
    char* bare = exactCopy(data, size, false);
    const CharSetCode bareCode = detectEncoding(bare, static_cast<int32_t>(size));
    require(bareCode >= CharSetCode::JisB && bareCode <= CharSetCode::Ascii);
    std::free(bare);
    const CharSetCode detected = detectEncoding(text, length);
    require(detected >= CharSetCode::JisB && detected <= CharSetCode::Ascii);

    // Plain ASCII in front changes nothing, whatever its length, with or
    // without the terminator counted.
    const size_t pad = size > 0 ? data[0] % 40 : 0;
    char* padded = static_cast<char*>(std::malloc(pad + size + 1));
    std::memset(padded, 'x', pad);
    std::memcpy(padded + pad, text, size + 1);
    const int32_t padLength = static_cast<int32_t>(pad);
    require(detectEncoding(padded, padLength + length) == detected);
    require(detectEncoding(padded, padLength + length - 1) == bareCode);

    uint32_t seed = 0;
    for (size_t i = 0; i < size && i < 4; ++i) seed = seed * 251 + data[i];
    for (CharSetCode code : kCodes) checkAsciiPrefix(text, length, padded, padLength, code);
    checkEveryForm(text, length, seed);
    std::free(padded);
    std::free(text);

    const std::string runs = runsOf(data, size);
    char* shaped = exactCopy(reinterpret_cast<const uint8_t*>(runs.data()), runs.size(), true);
    checkEveryForm(shaped, static_cast<int32_t>(runs.size()) + 1, seed);
    std::free(shaped);
    return 0;
}
