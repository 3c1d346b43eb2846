#include "japanese/codecs.h"

namespace vandrel {
namespace {

// The JIS X 0201 katakana 0xA1 to 0xDF (with the half-width punctuation,
// the prolonged sound mark and the two voicing marks) as the Shift-JIS pairs
// of their JIS X 0208 counterparts.
constexpr BytePair kWideKatakana[63] = {
    {0x81, 0x42}, {0x81, 0x75}, {0x81, 0x76}, {0x81, 0x41}, {0x81, 0x45},  // A1-A5 punctuation
    {0x83, 0x92},                                                          // A6 wo
    {0x83, 0x40}, {0x83, 0x42}, {0x83, 0x44}, {0x83, 0x46}, {0x83, 0x48},  // A7-AB small a-o
    {0x83, 0x83}, {0x83, 0x85}, {0x83, 0x87},                              // AC-AE small ya-yo
    {0x83, 0x62},                                                          // AF small tsu
    {0x81, 0x5B},                                                          // B0 prolonged sound
    {0x83, 0x41}, {0x83, 0x43}, {0x83, 0x45}, {0x83, 0x47}, {0x83, 0x49},  // B1-B5 a-o
    {0x83, 0x4A}, {0x83, 0x4C}, {0x83, 0x4E}, {0x83, 0x50}, {0x83, 0x52},  // B6-BA ka-ko
    {0x83, 0x54}, {0x83, 0x56}, {0x83, 0x58}, {0x83, 0x5A}, {0x83, 0x5C},  // BB-BF sa-so
    {0x83, 0x5E}, {0x83, 0x60}, {0x83, 0x63}, {0x83, 0x65}, {0x83, 0x67},  // C0-C4 ta-to
    {0x83, 0x69}, {0x83, 0x6A}, {0x83, 0x6B}, {0x83, 0x6C}, {0x83, 0x6D},  // C5-C9 na-no
    {0x83, 0x6E}, {0x83, 0x71}, {0x83, 0x74}, {0x83, 0x77}, {0x83, 0x7A},  // CA-CE ha-ho
    {0x83, 0x7D}, {0x83, 0x7E}, {0x83, 0x80}, {0x83, 0x81}, {0x83, 0x82},  // CF-D3 ma-mo
    {0x83, 0x84}, {0x83, 0x86}, {0x83, 0x88},                              // D4-D6 ya-yo
    {0x83, 0x89}, {0x83, 0x8A}, {0x83, 0x8B}, {0x83, 0x8C}, {0x83, 0x8D},  // D7-DB ra-ro
    {0x83, 0x8F},                                                          // DC wa
    {0x83, 0x93},                                                          // DD n
    {0x81, 0x4A}, {0x81, 0x4B},                                            // DE-DF voicing marks
};

constexpr int kVoicedMark = 0xDE;
constexpr int kSemiVoicedMark = 0xDF;

bool inRange(int value, int low, int high) { return value >= low && value <= high; }

// u, the ka to to rows, and the ha row take the voiced mark; only the ha row
// takes the semi-voiced one.
bool takesVoicedMark(int c) { return c == 0xB3 || inRange(c, 0xB6, 0xC4) || inRange(c, 0xCA, 0xCE); }
bool takesSemiVoicedMark(int c) { return inRange(c, 0xCA, 0xCE); }

// In JIS X 0208 the voiced kana follow their plain forms (ga after ka), and
// the ha row has ba and pa after each ha; vu is the exception, far from u.
BytePair voiced(BytePair pair) {
    if (inRange(pair.second, 0x4A, 0x67) || inRange(pair.second, 0x6E, 0x7A))
        pair.second = static_cast<uint8_t>(pair.second + 1);
    else if (pair.first == 0x83 && pair.second == 0x45) pair.second = 0x94;
    return pair;
}

BytePair semiVoiced(BytePair pair) {
    if (inRange(pair.second, 0x6E, 0x7A)) pair.second = static_cast<uint8_t>(pair.second + 2);
    return pair;
}

}  // namespace

BytePair widenKatakana(ByteReader& reader, int c) {
    const BytePair plain = kWideKatakana[c - 0xA1];
    const int mark = reader.next();
    if (mark == kVoicedMark && takesVoicedMark(c)) return voiced(plain);
    if (mark == kSemiVoicedMark && takesSemiVoicedMark(c)) return semiVoiced(plain);
    if (mark >= 0) --reader.position;  // not a mark of this kana: it is read again as a byte of its own
    return plain;
}

}  // namespace vandrel
