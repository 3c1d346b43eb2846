// A recursive-descent parser over the tokens of one line.
#include <string>
#include <utility>

#include "lexer.h"
#include "syntax.h"

namespace vandrel_run {
namespace {

// Only these two spellings count, so "Void" is an ordinary name that can keep a value.
bool isVoid(std::string_view name) { return name == "void" || name == "VOID"; }

// These names are refused as values and as targets of wait. help, quit and exit are left out on
// purpose of the grammar: "print exit" reads a kept value named exit.
bool isKeyword(std::string_view name) {
    return name == "print" || name == "wait" || name == "idle" || name == "sleep" || isVoid(name);
}

// Works with one token of lookahead. A parse method starts with token_ on the first token of its
// construct and, on success, leaves it on the first token after it. A false result means fail()
// has already filled the SyntaxError, so callers just pass it up.
class Parser {
public:
    // The first token is read here because the parse methods look at token_ before they advance.
    Parser(std::string_view line, int lineNumber) : lexer_(line, lineNumber) { advance(); }

    bool statement(Statement* out, SyntaxError* error) {
        // Must come before any parsing, since fail() writes through this pointer without a check.
        error_ = error;
        out->at = token_.at;
        if (token_.kind == Token::Kind::End) {
            out->kind = Statement::Kind::Empty;
            return true;
        }
        if (!statementBody(out)) return false;
        // statementBody() stops at the first token it has no use for, so leftovers are caught
        // here: "wait a b" parses "wait a", then fails with "unexpected name b after the
        // statement".
        if (token_.kind != Token::Kind::End)
            return fail(token_.at, "unexpected " + describe(token_) + " after the statement");
        return true;
    }

private:
    static constexpr const char* kStatementStart =
        "a statement starts with a name, print, wait, idle or sleep";

    bool statementBody(Statement* out) {
        if (token_.kind != Token::Kind::Name) return fail(token_.at, kStatementStart);
        // A copy, because advance() overwrites token_ while the name is still needed to choose the
        // statement and to word the messages.
        const Token first = token_;
        if (first.text == "print") {
            advance();
            out->kind = Statement::Kind::Print;
            if (!expression(&out->value)) return false;
            // A single value keeps its own kind; only a comma turns it into a list.
            if (!token_.is(',')) return true;
            // print a, b: each printed form, a blank between them.
            Expression parts;
            parts.kind = Expression::Kind::List;
            parts.at = out->value.at;
            parts.items.push_back(std::move(out->value));
            while (token_.is(',')) {
                advance();
                Expression part;
                if (!expression(&part)) return false;
                parts.items.push_back(std::move(part));
            }
            out->value = std::move(parts);
            // Tells "print a, b" from "print [a, b]": the value of both is a List with two items.
            out->printsSeveral = true;
            return true;
        }
        if (first.text == "wait") return waitStatement(out);
        if (first.text == "idle" || first.text == "sleep") {
            const bool ticks = first.text == "idle";
            advance();
            // The count has to be an integer token, not an expression: "idle n" is refused here,
            // "idle 0" is accepted, and "idle 5 6" fails in statement() at the 6.
            if (token_.kind != Token::Kind::Integer || token_.integer < 0)
                return fail(token_.at,
                            ticks ? "idle needs a number of ticks" : "sleep needs a number of milliseconds");
            out->kind = ticks ? Statement::Kind::Idle : Statement::Kind::Sleep;
            out->value.kind = Expression::Kind::Integer;
            out->value.at = token_.at;
            out->value.integer = token_.integer;
            advance();
            return true;
        }
        // Refused before the '=' test below. A value kept under void could not be read back, since
        // nameTerm() takes that word as the void value.
        if (isVoid(first.text)) return fail(first.at, kStatementStart);
        advance();
        // help, help NAME, quit and exit are statements when they stand alone;
        // "exit = 1" still keeps a value.
        if (first.text == "help" && (token_.kind == Token::Kind::End || token_.kind == Token::Kind::Name)) {
            // "help = 1" and "help(1)" do not get here, as '=' and '(' are neither the end nor a
            // name; they go on to the assignment and the call below.
            out->kind = Statement::Kind::Help;
            if (token_.kind == Token::Kind::Name) {
                out->name = token_.text;
                // No value is parsed for help; value carries just the position of the name, while
                // out->at stays on the word help.
                out->value.at = token_.at;
                advance();
            }
            return true;
        }
        // With anything after it the word is no Quit statement: "quit 1" falls through to the
        // message that asks for '(' or '='.
        if ((first.text == "quit" || first.text == "exit") && token_.kind == Token::Kind::End) {
            out->kind = Statement::Kind::Quit;
            return true;
        }
        if (token_.is('=')) {
            advance();
            out->kind = Statement::Kind::Assign;
            out->name = first.text;
            return expression(&out->value);
        }
        if (!token_.is('('))
            return fail(token_.at, "expected '(' to call " + first.text + " or '=' to keep a value under it");
        out->kind = Statement::Kind::Call;
        // This outermost call does not pass through nested(), so it takes no level of the nesting
        // limit; brackets and calls among its arguments do. A '&' after the closing parenthesis is
        // not read here and fails in statement().
        return call(first, &out->value);
    }

    // wait NAME (',' NAME)*
    bool waitStatement(Statement* out) {
        out->kind = Statement::Kind::Wait;
        out->value.kind = Expression::Kind::List;
        do {
            // Skips the word wait on the first pass and a ',' on later ones. A name must follow
            // each, so "wait a," is a mistake.
            advance();
            if (token_.kind != Token::Kind::Name || isKeyword(token_.text))
                return fail(token_.at, "wait needs the name an ID is kept under");
            Expression name;
            name.kind = Expression::Kind::Variable;
            name.at = token_.at;
            name.text = token_.text;
            // The first name also stands for the whole statement: "wait a, b" gives the name a,
            // the position of a, and the items a and b.
            if (out->value.items.empty()) {
                out->name = name.text;
                out->value.at = name.at;
            }
            out->value.items.push_back(std::move(name));
            advance();
        } while (token_.is(','));
        return true;
    }

    // term ('&' term)*
    bool expression(Expression* out) {
        // Joins are kept flat: "a & b & c" becomes one Join with three items from left to right,
        // and a lone term is handed over without a Join around it. The items are appended, so out
        // must come in empty.
        Expression first;
        if (!term(&first)) return false;
        if (!token_.is('&')) {
            *out = std::move(first);
            return true;
        }
        out->kind = Expression::Kind::Join;
        out->at = first.at;
        out->items.push_back(std::move(first));
        while (token_.is('&')) {
            advance();
            Expression part;
            if (!term(&part)) return false;
            out->items.push_back(std::move(part));
        }
        return true;
    }

    bool term(Expression* out) {
        // list() and braces() set no position of their own, so it is taken here while token_ is
        // still the opening bracket.
        out->at = token_.at;
        switch (token_.kind) {
            case Token::Kind::Integer:
                out->kind = Expression::Kind::Integer;
                out->integer = token_.integer;
                advance();
                return true;
            case Token::Kind::Text:
                out->kind = Expression::Kind::Text;
                out->text = token_.text;
                advance();
                return true;
            case Token::Kind::Symbol:
                out->kind = Expression::Kind::Symbol;
                out->text = token_.text;
                advance();
                return true;
            case Token::Kind::Name:
                return nameTerm(out);
            case Token::Kind::Punctuation:
                // The bracket is only looked at here; list() and braces() skip it themselves.
                if (token_.is('[')) return nested([&] { return list(out); });
                if (token_.is('{')) return nested([&] { return braces(out); });
                break;
            case Token::Kind::Error:
                return fail(token_.at, token_.text);
            case Token::Kind::End:
                return fail(token_.at, "a value is missing");
        }
        return fail(token_.at, "unexpected " + describe(token_) + " where a value belongs");
    }

    bool nameTerm(Expression* out) {
        const Token name = token_;
        // Has to precede the isKeyword() test, which also matches void and would refuse it as a
        // value.
        if (isVoid(name.text)) {
            out->kind = Expression::Kind::Void;
            advance();
            return true;
        }
        if (isKeyword(name.text)) return fail(name.at, name.text + " cannot be used as a value");
        advance();
        // Decides between a call and a kept value by the token after the name. The '(' stays
        // unread because call() expects to stand on it.
        if (token_.is('(')) return nested([&] { return call(name, out); });
        out->kind = Expression::Kind::Variable;
        out->text = name.text;
        return true;
    }

    // Every bracket and call goes through here: the depth of the recursion
    // is bounded, whatever the line holds.
    template <typename Parse>
    bool nested(Parse parse) {
        // Equality is enough, as depth_ rises by one at a time from 0.
        if (depth_ == kMaxNesting)
            return fail(token_.at,
                        "brackets and calls nest deeper than " + std::to_string(kMaxNesting) + " levels");
        ++depth_;
        const bool parsed = parse();
        // Lowered on failure as well as success, so the limit counts open levels and not brackets
        // in total: [[1], [2]] reaches depth 2, not 3.
        --depth_;
        return parsed;
    }

    // At the '(' after the function's name.
    bool call(const Token& name, Expression* out) {
        out->kind = Expression::Kind::Call;
        out->at = name.at;
        out->text = name.text;
        // The arguments become the items in their order; "f()" leaves them empty.
        return sequence(')', &out->items);
    }

    // At '[': a list [a, b], or a property list [#a: 1, "b": 2] or [:].
    bool list(Expression* out) {
        out->kind = Expression::Kind::List;
        advance();
        if (token_.is(']')) {
            advance();
            return true;
        }
        if (token_.is(':')) {
            advance();
            if (!token_.is(']'))
                return fail(token_.at, "expected ']' after '[:' (the empty property list is [:])");
            advance();
            out->kind = Expression::Kind::PropertyList;
            return true;
        }
        // Whether this is a list or a property list is not known until the first item has been
        // read: a ':' after it decides.
        Expression first;
        if (!propertyNameOrValue(&first)) return false;
        if (token_.is(':')) {
            out->kind = Expression::Kind::PropertyList;
            return pairsFrom(std::move(first), ']', out);
        }
        // Without this check "[a:b]" would get the vaguer message that a ',' or ']' was expected.
        if (!misplacedSymbol(']')) return false;
        out->items.push_back(std::move(first));
        return restOfSequence(']', &out->items);
    }

    // At '{': {name: v, "k": v}.
    bool braces(Expression* out) {
        // Braces always make a property list, so "{}" is the same empty value as "[:]", and "{1}"
        // fails in pairsFrom() for want of a ':'.
        out->kind = Expression::Kind::PropertyList;
        advance();
        if (token_.is('}')) {
            advance();
            return true;
        }
        Expression key;
        if (!propertyNameOrValue(&key)) return false;
        return pairsFrom(std::move(key), '}', out);
    }

    // The first key has been read: ':' value (',' key ':' value)* close.
    bool pairsFrom(Expression key, char close, Expression* out) {
        for (;;) {
            if (!misplacedSymbol(close)) return false;
            if (!token_.is(':')) return fail(token_.at, "expected ':' after the property's name");
            advance();
            Expression value;
            if (!expression(&value)) return false;
            // Keys and values alternate in one flat vector: [#a: 1, "b": 2] holds #a, 1, "b", 2.
            // Both are added only after the value has parsed, so the count stays even.
            out->items.push_back(std::move(key));
            out->items.push_back(std::move(value));
            if (token_.is(close)) {
                advance();
                return true;
            }
            if (!token_.is(',')) return fail(token_.at, std::string("expected ',' or '") + close + "'");
            advance();
            // The old key was moved from, and expression() appends to the items it is given, so
            // the next key needs a fresh Expression. A key must follow the comma: "[a: 1,]" fails
            // at the ']'.
            key = Expression();
            if (!propertyNameOrValue(&key)) return false;
        }
    }

    // "a:b" reads as the name a and the symbol :b.
    bool misplacedSymbol(char close) {
        // True means that nothing is misplaced and parsing can go on; false means the error has
        // been reported.
        if (token_.kind != Token::Kind::Symbol || !token_.colonForm) return true;
        const std::string example = close == '}' ? "{a: b}" : "[a: b]";
        return fail(token_.at,
                    "expected ':' after the property's name (a name as the value needs a blank before it: " +
                        example + ")");
    }

    // A bare name that a ':' follows is the symbol of that name, as in
    // [name: "x"]; anything else is a value.
    bool propertyNameOrValue(Expression* out) {
        if (!expression(out)) return false;
        // Changing the kind is enough, as both kinds hold the name in text. It also keeps property
        // names out of namesReadIn(), which collects Variables. A longer key such as "a & b" stays
        // a Join.
        if (out->kind == Expression::Kind::Variable && token_.is(':')) out->kind = Expression::Kind::Symbol;
        return true;
    }

    // At the opening bracket: values separated by commas up to close.
    bool sequence(char close, std::vector<Expression>* items) {
        advance();
        if (token_.is(close)) {
            advance();
            return true;
        }
        Expression item;
        // An item is required once the close is ruled out, so "f(,)" fails here, and "f(1,)" does
        // in restOfSequence().
        if (!expression(&item)) return false;
        items->push_back(std::move(item));
        return restOfSequence(close, items);
    }

    // After an item: (',' item)* close.
    bool restOfSequence(char close, std::vector<Expression>* items) {
        for (;;) {
            if (token_.is(close)) {
                advance();
                return true;
            }
            if (!token_.is(',')) return fail(token_.at, std::string("expected ',' or '") + close + "'");
            advance();
            Expression item;
            if (!expression(&item)) return false;
            items->push_back(std::move(item));
        }
    }

    // Words a token for the messages of statement() and term(). Integers and texts are named by
    // kind, without their value.
    static std::string describe(const Token& token) {
        switch (token.kind) {
            case Token::Kind::End:
                return "end of line";
            case Token::Kind::Name:
                return "name " + token.text;
            case Token::Kind::Integer:
                return "integer";
            case Token::Kind::Text:
                return "text";
            case Token::Kind::Symbol:
                return "symbol #" + token.text;
            case Token::Kind::Punctuation:
                return "'" + token.text + "'";
            case Token::Kind::Error:
                return token.text;
        }
        return "token";
    }

    // Returns false in every case, so a caller can report and leave in one statement. When the
    // lookahead is a lexer error, its position and text replace both arguments.
    bool fail(Position at, std::string message) {
        // A lexer error is the more precise of the two.
        if (token_.kind == Token::Kind::Error) {
            error_->at = token_.at;
            error_->message = token_.text;
        } else {
            error_->at = at;
            error_->message = std::move(message);
        }
        return false;
    }

    void advance() { token_ = lexer_.next(); }

    Lexer lexer_;
    Token token_;
    // Borrowed from the caller of statement() and null until then.
    SyntaxError* error_ = nullptr;
    // Levels open at this moment; nested() brings it back to its former value on the way out.
    int depth_ = 0;
};

// Visits an expression before its items, so "f(g(1))" yields f, then g. The pointers lead into the
// tree that was passed in, whose depth the parser's nesting limit bounds.
void collect(Expression::Kind kind, const Expression& expression, std::vector<const Expression*>& into) {
    if (expression.kind == kind) into.push_back(&expression);
    for (const Expression& item : expression.items) collect(kind, item, into);
}

}  // namespace

// Starts from an empty Statement, since the parser appends to items and a reused one would keep
// its old ones. On false, out may be partly filled; error is written only then.
bool parseLine(std::string_view line, int lineNumber, Statement* out, SyntaxError* error) {
    *out = Statement();
    Parser parser(line, lineNumber);
    return parser.statement(out, error);
}

// The pointers are valid only while the statement lives unchanged. The kinds skipped here cannot
// hold a call: wait takes names, idle and sleep an integer.
std::vector<const Expression*> callsIn(const Statement& statement) {
    std::vector<const Expression*> calls;
    switch (statement.kind) {
        case Statement::Kind::Assign:
        case Statement::Kind::Call:
        case Statement::Kind::Print:
            collect(Expression::Kind::Call, statement.value, calls);
            break;
        default:
            break;
    }
    return calls;
}

// The names of a wait count as read too. The target of an assignment does not, being kept in
// statement.name: "a = b" yields b alone. A name used twice is listed twice.
std::vector<const Expression*> namesReadIn(const Statement& statement) {
    std::vector<const Expression*> names;
    collect(Expression::Kind::Variable, statement.value, names);
    return names;
}

}  // namespace vandrel_run
