// Small text helpers over ASCII bytes that the host and its tools share;
// other bytes pass through as they are, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace vandrel::host {

// "Content-Type" -> "content-type".
std::string lowerCase(std::string_view text);
// The value of a hexadecimal digit of either case; -1 for any other byte.
int hexValue(char c);
// "a%20b" -> "a b": each % with two hexadecimal digits becomes the byte they
// name; any other % stays as it is.
std::string percentDecoded(std::string_view text);

}  // namespace vandrel::host
