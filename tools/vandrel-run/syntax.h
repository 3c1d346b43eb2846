// The call-script language, one statement per line:
//
//   NAME = EXPR          keeps a value under a name
//   CALL                 calls a script function
//   print EXPR           texts as their bytes and a line feed, the rest as literals
//   wait NAME            idle ticks until netDone answers 1 for the ID kept under NAME
//   idle N               N idle ticks
//
// An expression is a literal, a kept NAME, a call functionName(arg, ...), or
// texts and integers joined with &. Literals: integers (12, -3, 0x1F), texts
// in double quotes with \xHH \r \n \t \" \\ escapes, symbols :name, lists
// [a, b], property lists {name: value, ...} whose names are bare names
// (symbols) or any other expression, and void. A # outside a text starts a
// comment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel_run {

// 1-based; the column counts bytes.
struct Position {
    int line = 0;
    int column = 0;
};

struct Expression {
    enum class Kind { Integer, Text, Symbol, Void, List, PropertyList, Variable, Call, Join };
    Kind kind = Kind::Void;
    Position at;
    int32_t integer = 0;
    std::string text;               // the text, the symbol's name, the variable's or function's name
    std::vector<Expression> items;  // list items, call arguments, joined parts, or key, value, key, value...
};

struct Statement {
    enum class Kind { Empty, Assign, Call, Print, Wait, Idle };
    Kind kind = Kind::Empty;
    Position at;
    std::string name;  // the name assigned to or waited for
    Expression value;  // what is assigned, called or printed; idle's count
};

struct SyntaxError {
    Position at;
    std::string message;
};

// Parses one line. False with *error naming the place and what was wrong.
bool parseLine(std::string_view line, int lineNumber, Statement* out, SyntaxError* error);

// Every call in the statement, outermost first: their function names are
// checked against the module's message table before a script runs.
std::vector<const Expression*> callsIn(const Statement& statement);

}  // namespace vandrel_run
