// What help prints: the statements, the module's 24 functions with their
// arguments, and the tool's own functions.
#pragma once

#include <string>
#include <vector>

namespace vandrel_run {

struct FunctionHelp {
    const char* name;
    const char* arguments;  // as the call is written; [..] is optional
    const char* summary;
};

// The module's functions, in the order of its message table.
const std::vector<FunctionHelp>& moduleFunctionHelp();
// Functions of vandrel-run itself, not of the module.
const std::vector<FunctionHelp>& toolFunctionHelp();
// Null for a name neither knows.
const FunctionHelp* findFunctionHelp(const std::string& name);

// The lines of "help": statements, values, functions.
std::vector<std::string> helpLines();
// The lines of "help NAME", or one line saying there is no such function.
std::vector<std::string> helpLinesFor(const std::string& name);

// The statement words, for completion and suggestions.
const std::vector<std::string>& statementWords();

// The closest of the candidates to name by edit distance, ignoring case, if
// it is close enough to be a likely slip; empty otherwise.
std::string closestName(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace vandrel_run
