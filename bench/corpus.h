// The texts every benchmark reads, made once per run and the same on every
// machine: Japanese lines generated from a fixed seed out of the sample in
// bench/corpus, in each encoding the converters read or write; English lines
// generated the same way; an ASCII-heavy mix of the English with one
// Japanese line in sixteen; and form text for the encoder. The EUC-JP
// dictionaries Debian ships (skkdic, edict) are read when installed, for
// figures beside the goals only.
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
    std::string dictionaryOrigin;            // the dictionaries read, empty when none is installed
    std::string dictionaryShiftJis;          // their lines in Shift-JIS, LF after each
};

// Built on first use; the same buffers for every benchmark of the run.
const Corpora& corpora();

// The text repeated to 256 MB, or to four times the last-level cache where
// that is more, so that every pass over it runs from main memory; made once
// per name.
const std::string& beyondCache(const std::string& text, const std::string& name);

// Whole-buffer conversion with glibc iconv; false when iconv stops short.
bool iconvConvert(const char* to, const char* from, const std::string& in, std::string& out);

}  // namespace vandrel::bench
