/*
 * Gives a value its literal spelling for print, except a text, which passes unquoted.
 */
#include "literal.h"

namespace vandrel_run {

std::string literalOf(const vandrel::host::Datum& value) { return vandrel::host::literal(value); }

std::string printedForm(const vandrel::host::Datum& value) {
    return value.isText() ? value.text() : literalOf(value);
}

}  // namespace vandrel_run
