// Splits one line of a call script into tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "syntax.h"

namespace vandrel_run {

struct Token {
    enum class Kind { End, Name, Integer, Text, Symbol, Punctuation, Error };
    Kind kind = Kind::End;
    Position at;
    std::string text;  // name, symbol name, decoded text, the punctuation character, or the error
    int32_t integer = 0;
    bool colonForm = false;  // a symbol written :name rather than #name
    bool is(char punctuation) const { return kind == Kind::Punctuation && text[0] == punctuation; }
};

class Lexer {
public:
    Lexer(std::string_view line, int lineNumber) : line_(line), lineNumber_(lineNumber) {}

    // The next token; End at the end of the line or at a comment, Error
    // (with its message and place) at anything that is not a token.
    Token next();

private:
    Position here() const { return {lineNumber_, static_cast<int>(position_) + 1}; }
    bool atEnd() const { return position_ >= line_.size(); }
    char peek(size_t ahead = 0) const {
        return position_ + ahead < line_.size() ? line_[position_ + ahead] : '\0';
    }
    Token error(Position at, std::string message) const;
    Token name();
    Token symbol();
    Token integer();
    Token text();
    bool escape(std::string& into, Token* failure);

    std::string_view line_;
    int lineNumber_;
    size_t position_ = 0;
};

bool isNameStart(char c);
bool isNameChar(char c);

}  // namespace vandrel_run
