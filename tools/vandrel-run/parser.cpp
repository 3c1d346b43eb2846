// A recursive-descent parser over the tokens of one line.
#include <utility>

#include "lexer.h"
#include "syntax.h"

namespace vandrel_run {
namespace {

bool isKeyword(std::string_view name) {
    return name == "print" || name == "wait" || name == "idle" || name == "void";
}

class Parser {
public:
    Parser(std::string_view line, int lineNumber) : lexer_(line, lineNumber) { advance(); }

    bool statement(Statement* out, SyntaxError* error) {
        error_ = error;
        out->at = token_.at;
        if (token_.kind == Token::Kind::End) {
            out->kind = Statement::Kind::Empty;
            return true;
        }
        if (!statementBody(out)) return false;
        if (token_.kind != Token::Kind::End)
            return fail(token_.at, "unexpected " + describe(token_) + " after the statement");
        return true;
    }

private:
    bool statementBody(Statement* out) {
        if (token_.kind != Token::Kind::Name)
            return fail(token_.at, "a statement starts with a name, print, wait or idle");
        const Token first = token_;
        if (first.text == "print") {
            advance();
            out->kind = Statement::Kind::Print;
            return expression(&out->value);
        }
        if (first.text == "wait") {
            advance();
            if (token_.kind != Token::Kind::Name || isKeyword(token_.text))
                return fail(token_.at, "wait needs the name an ID is kept under");
            out->kind = Statement::Kind::Wait;
            out->name = token_.text;
            out->value.at = token_.at;
            advance();
            return true;
        }
        if (first.text == "idle") {
            advance();
            if (token_.kind != Token::Kind::Integer || token_.integer < 0)
                return fail(token_.at, "idle needs a number of ticks");
            out->kind = Statement::Kind::Idle;
            out->value.kind = Expression::Kind::Integer;
            out->value.at = token_.at;
            out->value.integer = token_.integer;
            advance();
            return true;
        }
        if (first.text == "void")
            return fail(first.at, "a statement starts with a name, print, wait or idle");
        advance();
        if (token_.is('=')) {
            advance();
            out->kind = Statement::Kind::Assign;
            out->name = first.text;
            return expression(&out->value);
        }
        if (!token_.is('('))
            return fail(token_.at, "expected '(' to call " + first.text + " or '=' to keep a value under it");
        out->kind = Statement::Kind::Call;
        return call(first, &out->value);
    }

    // term ('&' term)*
    bool expression(Expression* out) {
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
                if (token_.is('[')) return list(out);
                if (token_.is('{')) return propertyList(out);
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
        if (name.text == "void") {
            out->kind = Expression::Kind::Void;
            advance();
            return true;
        }
        if (isKeyword(name.text)) return fail(name.at, name.text + " cannot be used as a value");
        advance();
        if (token_.is('(')) return call(name, out);
        out->kind = Expression::Kind::Variable;
        out->text = name.text;
        return true;
    }

    // At the '(' after the function's name.
    bool call(const Token& name, Expression* out) {
        out->kind = Expression::Kind::Call;
        out->at = name.at;
        out->text = name.text;
        return sequence(')', &out->items);
    }

    bool list(Expression* out) {
        out->kind = Expression::Kind::List;
        return sequence(']', &out->items);
    }

    // At the opening bracket: values separated by commas up to close.
    bool sequence(char close, std::vector<Expression>* items) {
        advance();
        if (token_.is(close)) {
            advance();
            return true;
        }
        for (;;) {
            Expression item;
            if (!expression(&item)) return false;
            items->push_back(std::move(item));
            if (token_.is(close)) {
                advance();
                return true;
            }
            if (!token_.is(',')) return fail(token_.at, std::string("expected ',' or '") + close + "'");
            advance();
        }
    }

    bool propertyList(Expression* out) {
        out->kind = Expression::Kind::PropertyList;
        advance();
        if (token_.is('}')) {
            advance();
            return true;
        }
        for (;;) {
            Expression key;
            if (!propertyName(&key)) return false;
            if (token_.kind == Token::Kind::Symbol)
                return fail(token_.at,
                            "expected ':' after the property's name (a name as the value needs a blank "
                            "before it: {a: b})");
            if (!token_.is(':')) return fail(token_.at, "expected ':' after the property's name");
            advance();
            Expression value;
            if (!expression(&value)) return false;
            out->items.push_back(std::move(key));
            out->items.push_back(std::move(value));
            if (token_.is('}')) {
                advance();
                return true;
            }
            if (!token_.is(',')) return fail(token_.at, "expected ',' or '}'");
            advance();
        }
    }

    // A bare name before the colon is a symbol, as in {name: "x"}.
    bool propertyName(Expression* out) {
        if (token_.kind == Token::Kind::Name && !isKeyword(token_.text)) {
            const Token name = token_;
            advance();
            if (!token_.is('(')) {
                out->kind = Expression::Kind::Symbol;
                out->at = name.at;
                out->text = name.text;
                return true;
            }
            return call(name, out);
        }
        return expression(out);
    }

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
                return "symbol :" + token.text;
            case Token::Kind::Punctuation:
                return "'" + token.text + "'";
            case Token::Kind::Error:
                return token.text;
        }
        return "token";
    }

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
    SyntaxError* error_ = nullptr;
};

void collectCalls(const Expression& expression, std::vector<const Expression*>& into) {
    if (expression.kind == Expression::Kind::Call) into.push_back(&expression);
    for (const Expression& item : expression.items) collectCalls(item, into);
}

}  // namespace

bool parseLine(std::string_view line, int lineNumber, Statement* out, SyntaxError* error) {
    *out = Statement();
    Parser parser(line, lineNumber);
    return parser.statement(out, error);
}

std::vector<const Expression*> callsIn(const Statement& statement) {
    std::vector<const Expression*> calls;
    if (statement.kind != Statement::Kind::Empty && statement.kind != Statement::Kind::Wait &&
        statement.kind != Statement::Kind::Idle)
        collectCalls(statement.value, calls);
    return calls;
}

}  // namespace vandrel_run
