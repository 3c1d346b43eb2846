// The text transfer the fault sweeps play: three arrivals with every form of
// line end, a type and a date, and the text a script must receive from it
// (each line end made one CR).
#pragma once

#include <string>

#include "vandrel/vandrel.h"
#include "vandrel_host/doubles/scripted_backend.h"

namespace vandrel {

inline host::ScriptedReply textReply() {
    return {.arrivals = {"line one\r\n", "line two\n", "end"},
            .properties = {{.key = kKeyFileType, .text = "text/plain"},
                           {.key = kKeyFileModifyDate, .type = kPropertyDate, .date = 86400 * 365}}};
}

inline const std::string kFinalText = "line one\rline two\rend";

}  // namespace vandrel
