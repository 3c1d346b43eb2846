// The prompt's input: lines read with editing, history and completion of
// names (libedit) when the build has it, plain lines otherwise. The history
// is kept between sessions in the user's state folder
// ($XDG_STATE_HOME/vandrel/history), its last kHistoryLines lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vandrel_run {

class LineReader {
public:
    // names() gives the words to complete at the moment of asking; stop()
    // answering true ends the read as the end of input does.
    LineReader(std::string prompt, std::function<std::vector<std::string>()> names,
               std::function<bool()> stop);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader();

    // The next line, without its line feed; false at the end of input or
    // when a signal interrupted the read.
    bool read(std::string* line);

    static bool editing();  // whether lines are edited with libedit
    static constexpr int kHistoryLines = 1000;

private:
    std::string prompt_;
    std::function<std::vector<std::string>()> names_;
    std::function<bool()> stop_;
    std::string historyFile_;  // empty: the history is not kept
};

}  // namespace vandrel_run
