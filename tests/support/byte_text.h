// Texts of raw bytes for the tests of the Japanese converters: written from
// byte values, and shown as hex so that a failure prints the bytes that differ.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

namespace vandrel {

inline std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text.push_back(static_cast<char>(v));
    return text;
}

inline std::string hex(const std::string& text) {
    std::string out;
    char cell[4];
    for (unsigned char c : text) {
        std::snprintf(cell, sizeof cell, "%02X ", c);
        out += cell;
    }
    return out;
}

}  // namespace vandrel
