// Where the lines of a call script come from, and the names the tool keeps
// for it: the folder the script is in and the folder downloads land in.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vandrel_run {

struct SourceLine {
    int number;  // 1-based: the line of the file, or the position of the -e
    std::string text;
};

struct ScriptSource {
    std::string where;  // the file's path, "-e" or "stdin", in messages
    std::vector<SourceLine> lines;
    std::string folder;  // the script's folder, or the working folder
};

// False with a reason when the file cannot be read.
bool readScriptFile(const std::string& path, ScriptSource* out, std::string* error);
ScriptSource linesSource(const std::vector<std::string>& lines);
// False with a reason when the stream cannot be read (a folder, say).
bool readStream(std::FILE* in, ScriptSource* out, std::string* error);

// The words of "# options: ..." comment lines before the first statement.
std::vector<std::string> embeddedOptions(const ScriptSource& source);

// file:///a%20b/ for the folder /a b.
std::string fileUrlOf(const std::string& path);

// A fresh folder for downloads, removed with everything in it by
// removeFolder. Empty with a reason on failure.
std::string makeScratchFolder(std::string* error);
void removeFolder(const std::string& path);

}  // namespace vandrel_run
