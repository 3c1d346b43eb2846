#include "netops/line_ends.h"

#include <cstring>

#include "netops/line_end_loops.h"
#include "platform/processor.h"

namespace vandrel {
namespace {

// The number of bytes at from, up to length, before the first CR or LF.
// Texts are mostly long lines, so eight bytes are tested at a time: a byte
// of the word equals CR or LF where the word XOR that byte has a zero byte.
uint32_t lineLength(const char* from, uint32_t length) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    uint32_t at = 0;
    for (; length - at >= 8; at += 8) {
        uint64_t word;
        memcpy(&word, from + at, 8);
        const uint64_t cr = word ^ (kOnes * '\r');
        const uint64_t lf = word ^ (kOnes * '\n');
        if ((((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHighBits) break;
    }
    while (at < length && from[at] != '\r' && from[at] != '\n') ++at;
    return at;
}

// Texts from Unix servers end their lines with LF alone: while nothing has
// moved down, the vector forms turn each LF into CR where it lies, the wide
// loop first and the 16-byte one on from where it stopped. The number of
// bytes done; none in the plain form.
uint32_t uniteLoneLineFeeds(LineEndForm form, char* data, uint32_t length) {
    uint32_t done = 0;
#if VANDREL_WIDE_LINE_ENDS
    if (form == LineEndForm::WideVectors) done = line_ends::wide::uniteLoneLineFeeds(data, length);
#endif
#if VANDREL_LINE_END_VECTORS
    if (form != LineEndForm::Bytes)
        done += line_ends::vectors::uniteLoneLineFeeds(data + done, length - done);
#endif
    (void)form;
    (void)data;
    (void)length;
    return done;
}

// The forms, from the slowest to the fastest.
constexpr VectorForm<LineEndForm> kForms[] = {
    {LineEndForm::Bytes, Instructions::None, true},
    {LineEndForm::Vectors, kSse2FormNeeds, VANDREL_LINE_END_VECTORS != 0},
    {LineEndForm::WideVectors, Instructions::Avx2, VANDREL_WIDE_LINE_ENDS != 0},
};

}  // namespace

bool lineEndFormAvailable(LineEndForm form) { return formRuns(kForms, form); }

uint32_t uniteLineEnds(char* data, uint32_t length) {
    return uniteLineEndsAs(fastestForm(kForms), data, length);
}

// Lines move down only once a pair has been united; until then the vector
// forms may rewrite lone LFs where they lie.
uint32_t uniteLineEndsAs(LineEndForm form, char* data, uint32_t length) {
    if (!lineEndFormAvailable(form)) form = LineEndForm::Bytes;
    uint32_t written = 0;
    uint32_t read = 0;
    while (read < length) {
        if (written == read) {
            const uint32_t done = uniteLoneLineFeeds(form, data + read, length - read);
            read += done;
            written += done;
            if (read == length) break;
        }
        const uint32_t line = lineLength(data + read, length - read);
        if (written != read) memmove(data + written, data + read, line);
        written += line;
        read += line;
        if (read == length) break;
        const char c = data[read++];
        const char pair = c == '\n' ? '\r' : '\n';
        if (read < length && data[read] == pair) ++read;
        data[written++] = '\r';
    }
    return written;
}

}  // namespace vandrel
