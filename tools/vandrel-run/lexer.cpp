/*
 * Cuts a line into tokens on demand, moving one position forward through it. The first character,
 * at times with the one after it, picks the routine that reads the rest, and text is decoded as it
 * is read. Failures come back as tokens carrying a message and a place instead of being thrown, so
 * the caller has to check the kind and stop at the first error.
 */
#include "lexer.h"

#include "vandrel_host/core/ascii.h"

namespace vandrel_run {
namespace {

using vandrel::host::hexValue;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::string_view kPunctuation = "()[]{},:=&";

}  // namespace

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }

// Leaves the position alone, so asking for another token after an unexpected character gives the
// same error again.
Token Lexer::error(Position at, std::string message) const {
    Token token;
    token.kind = Token::Kind::Error;
    token.at = at;
    token.text = std::move(message);
    return token;
}

Token Lexer::next() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\r')) ++position_;
    // "#" and a letter is a symbol, as the host's scripts write one; any
    // other "#" starts a comment ("# note", "#!", "##").
    if (atEnd() || (peek() == '#' && !isNameStart(peek(1)))) {
        // A default token is already of kind End. The position stays put, so further calls keep
        // returning End.
        Token end;
        end.at = here();
        return end;
    }
    const char c = peek();
    if (isNameStart(c)) return name();
    // A minus counts only when a digit follows directly; "- 3" is an unexpected character.
    if (isDigit(c) || (c == '-' && isDigit(peek(1)))) return integer();
    if (c == '"') return text();
    // Must be tested before punctuation, which also holds the colon: ":a" is a symbol, while ": 1"
    // and "[:]" give a plain colon. A "#" that gets this far has a letter or underscore after it.
    if ((c == ':' || c == '#') && isNameStart(peek(1))) return symbol();
    if (kPunctuation.find(c) != std::string_view::npos) {
        Token token;
        token.kind = Token::Kind::Punctuation;
        token.at = here();
        token.text = std::string(1, c);
        ++position_;
        return token;
    }
    return error(here(), std::string("unexpected character '") + c + "'");
}

Token Lexer::name() {
    Token token;
    token.kind = Token::Kind::Name;
    token.at = here();
    while (!atEnd() && isNameChar(peek())) token.text += line_[position_++];
    return token;
}

// Reads the word through name(), then resets kind and place so the token points at its mark, not
// at the first letter.
Token Lexer::symbol() {
    const Position at = here();
    const bool colonForm = peek() == ':';
    ++position_;  // the '#' or ':'
    Token token = name();
    token.kind = Token::Kind::Symbol;
    token.at = at;
    token.colonForm = colonForm;
    return token;
}

// Decimal within the signed 32-bit range, or 0x and up to eight hex digits
// taken as the bits of a 32-bit word (so result codes read as they print).
Token Lexer::integer() {
    const Position at = here();
    const bool negative = peek() == '-';
    if (negative) ++position_;
    // Wider than the result, so that 2147483648 fits until the sign is applied.
    int64_t value = 0;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
        position_ += 2;
        int digits = 0;
        for (; hexValue(peek()) >= 0; ++position_, ++digits) value = value * 16 + hexValue(peek());
        if (digits == 0 || digits > 8) return error(at, "a hexadecimal integer needs one to eight digits");
        // 0x800407E1 becomes -2147219487 here, since its top bit is the sign.
        value = static_cast<int32_t>(static_cast<uint32_t>(value));
    } else {
        for (; isDigit(peek()); ++position_) {
            value = value * 10 + (peek() - '0');
            // Allows one more than INT32_MAX because -2147483648 is valid; the check after the
            // sign refuses the positive form. Testing inside the loop stops a long run of digits
            // before it can overflow.
            if (value > INT64_C(2147483648)) return error(at, "integer out of the 32-bit range");
        }
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return error(at, "integer out of the 32-bit range");
    // Catches "12ab", with the place at the a rather than at the number.
    if (isNameChar(peek())) return error(here(), "a name cannot start with a digit");
    Token token;
    token.kind = Token::Kind::Integer;
    token.at = at;
    token.integer = static_cast<int32_t>(value);
    return token;
}

Token Lexer::text() {
    Token token;
    token.kind = Token::Kind::Text;
    token.at = here();
    ++position_;  // the opening quote
    while (!atEnd() && peek() != '"') {
        if (peek() == '\\') {
            Token failure;
            if (!escape(token.text, &failure)) return failure;
        } else {
            token.text += line_[position_++];
        }
    }
    // Points at the opening quote, as the end of the line would say little about where the text
    // began.
    if (atEnd()) return error(token.at, "text without its closing quote");
    ++position_;
    return token;
}

bool Lexer::escape(std::string& into, Token* failure) {
    const Position at = here();
    const char kind = peek(1);
    // Steps over the backslash and its letter before the switch, so the hexadecimal case finds its
    // digits at peek(). After a backslash that ends the line, the position is one past the end,
    // which atEnd() and peek() allow for.
    position_ += 2;
    switch (kind) {
        case 'r':
            into += '\r';
            return true;
        case 'n':
            into += '\n';
            return true;
        case 't':
            into += '\t';
            return true;
        case '"':
            into += '"';
            return true;
        case '\\':
            into += '\\';
            return true;
        case 'x': {
            const int high = hexValue(peek());
            // The second digit is looked at only if the first is valid.
            const int low = high < 0 ? -1 : hexValue(peek(1));
            if (low < 0) {
                *failure = error(at, "\\x needs two hexadecimal digits");
                return false;
            }
            // Adds one raw byte, with no character encoding applied: \x41 gives 4 * 16 + 1 = 65,
            // the letter A.
            into += static_cast<char>(high * 16 + low);
            position_ += 2;
            return true;
        }
        default:
            *failure = error(at, kind == '\0' ? std::string("text ends inside an escape")
                                              : std::string("unknown escape \\") + kind);
            return false;
    }
}

}  // namespace vandrel_run
