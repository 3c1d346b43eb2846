// The form builder: reads the form argument of a script call with the option
// arguments after it, and turns a property list into URL-encoded form text.
#pragma once

#include <optional>

#include "hostcalls/guards.h"
#include "instance/script_instance.h"
#include "urlform/encode.h"
#include "vandrel/vandrel.h"

namespace vandrel {

// What readFormArguments hands out. The three texts are HostHeap blocks owned
// by the receiver, who frees them with releaseFormArguments.
struct FormArguments {
    char* formText = nullptr;    // null when the call has no form
    bool formIsEncoded = false;  // formText came from a property list: already URL-encoded
    ServerPlatform platform = kDefaultServerPlatform;
    char* charSet = nullptr;       // the character-set name argument, or null
    char* postMimeType = nullptr;  // the argument after the character-set name, or null
};

void releaseFormArguments(HostHeap* heap, FormArguments& arguments);

// When the value's text is "Mac", "Win" or "Unix" in any case, the platform
// it names; otherwise nothing.
// *failure, when given, gets the host's code of a text it could not lock for
// another reason than its being no text.
std::optional<ServerPlatform> readPlatformName(HostValues* values, const ScriptValue* value,
                                               ResultCode* failure = nullptr);

// Locks the text of value into text. A value that is not text is first
// turned into text by the global script handler "string", whose result then
// takes value's place (the original is released).
ResultCode valueAsText(ScriptInstance* instance, OwnedValue& value, std::optional<ValueText>& text);

// The URL-encoded form text of a property list: name=value pairs joined by
// "&", in position order, each escaped for platform; "" for an empty list.
// The block is handed out in *out.
ResultCode encodePropertyList(ScriptInstance* instance, const ScriptValue* list, ServerPlatform platform,
                              const char* charSet, char** out);

// Reads the form argument at 1-based position first and the options after
// it: a platform name, a character-set name and a MIME type. With
// formOptional, a text at first is read as an option instead of a form.
// A text form is encoded with textEscaping: None to send it as it is, Url
// for a caller that escapes it anyway, which is spared a second pass.
ResultCode readFormArguments(ScriptInstance* instance, const CallRecord* call, int32_t first,
                             bool formOptional, Escaping textEscaping, FormArguments* out);

}  // namespace vandrel
