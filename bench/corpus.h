// The texts every benchmark reads, made once per run: Japanese text from the
// EUC-JP dictionaries Debian ships (skkdic, edict) when they are installed,
// else from the small corpus in bench/corpus, in each encoding the converters
// read or write; an ASCII-heavy mix of English manual pages with one Japanese
// line in sixteen; and form text for the encoder.
#pragma once

#include <string>
#include <vector>

namespace vandrel::bench {

struct Corpora {
    std::string origin;                      // where the Japanese and English lines came from
    std::vector<std::string> japaneseLines;  // Shift-JIS, without line ends
    std::string shiftJis;                    // the Japanese lines in Shift-JIS, LF after each
    std::string euc;                         // the same text in EUC-JP
    std::string iso2022;                     // the same text in ISO-2022-JP, as iconv writes it
    std::string ascii;                       // English only: no byte above 0x7F, no ESC
    std::string asciiMix;                    // English with every sixteenth line Japanese, Shift-JIS
    std::string form;                        // 10,000,000 bytes of the mix, as a form field would hold it
};

// Built on first use; the same buffers for every benchmark of the run.
const Corpora& corpora();

// Whole-buffer conversion with glibc iconv; false when iconv stops short.
bool iconvConvert(const char* to, const char* from, const std::string& in, std::string& out);

}  // namespace vandrel::bench
