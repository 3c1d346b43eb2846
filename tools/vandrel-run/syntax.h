// The call-script language, one statement per line:
//
//   NAME = EXPR          keeps a value under a name
//   CALL                 calls a script function
//   print EXPR, ...      texts as their bytes, the rest as literals, a blank
//                        between them and a line feed at the end
//   wait NAME, ...       idle ticks until netDone answers 1 for each ID kept under the names
//   idle N               N idle ticks
//   sleep MS             idle ticks for MS milliseconds of wall time
//   help, help NAME      the statements and functions, or one function
//   quit, exit           ends the script or the prompt
//
// An expression is a literal, a kept NAME, a call functionName(arg, ...), or
// texts and integers joined with &. Literals: integers (12, -3, 0x1F), texts
// in double quotes with \xHH \r \n \t \" \\ escapes, symbols #name (or
// :name), lists [a, b], property lists [#name: value, ...] (or {name: value})
// whose names are bare names (symbols) or any other expression, [:] and VOID
// (or void). A # outside a text starts a comment unless a letter or _ follows
// it: then it is a symbol.
//
// Brackets and calls nest at most kMaxNesting deep, so that neither parsing
// nor the values built from a line can run out of stack.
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
    enum class Kind { Empty, Assign, Call, Print, Wait, Idle, Sleep, Help, Quit };
    Kind kind = Kind::Empty;
    Position at;
    std::string name;  // the name assigned to, or the function help is asked about
    // What is assigned, called or printed; idle's count, sleep's
    // milliseconds; a wait's names as a list of variables.
    Expression value;
    bool printsSeveral = false;  // print a, b: value is the list of what is printed
};

inline constexpr int kMaxNesting = 200;

struct SyntaxError {
    Position at;
    std::string message;
};

// Parses one line. False with *error naming the place and what was wrong.
bool parseLine(std::string_view line, int lineNumber, Statement* out, SyntaxError* error);

// Every call in the statement, outermost first: their function names are
// checked against the module's message table before a script runs.
std::vector<const Expression*> callsIn(const Statement& statement);
// Every kept name the statement reads (a wait's names among them), in the
// order of the line: each must have been kept by an earlier line.
std::vector<const Expression*> namesReadIn(const Statement& statement);

}  // namespace vandrel_run
