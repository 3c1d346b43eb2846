// Questions tests ask of a tool's output or a host's log: whether a text
// holds a part anywhere, and whether any line of a log does.
#pragma once

#include <string>
#include <vector>

namespace vandrel {

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline bool mentions(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines)
        if (contains(line, part)) return true;
    return false;
}

}  // namespace vandrel
