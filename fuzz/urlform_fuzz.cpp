// The encoder and the form builder on fuzzed input. The encoder gets any
// bytes with every option, its block from the host's heap at the size it
// measured (so AddressSanitizer sees a write past it); escaped output holds
// only the characters escaping leaves and decodes back to the input, line
// ends aside. The form builder gets a fuzzed property list (names and values
// of every kind, lists nested) through urlEncode, with options; the host's
// audit must be clean afterwards.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "japanese/charset.h"
#include "urlform/encode.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/core/host.h"
#include "vandrel_host/core/module.h"

using namespace vandrel;
using host::Datum;
using host::DatumList;
using host::DatumPropertyList;

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "urlform_fuzz: %s\n", what);
    std::abort();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string withoutLineEnds(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

// Escaped output: letters, digits, the safe marks, '+' and %XX only; decoded
// it is the input, line ends aside.
void checkEscaped(const std::string& input, const char* output) {
    std::string decoded;
    for (const char* p = output; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '%') {
            require(hexValue(p[1]) >= 0 && hexValue(p[2]) >= 0, "a % without two hex digits");
            decoded += static_cast<char>(hexValue(p[1]) * 16 + hexValue(p[2]));
            p += 2;
        } else if (c == '+') {
            decoded += ' ';
        } else {
            require(std::isalnum(c) || std::strchr("$-_.!*'(),~", c) != nullptr,
                    "a character left unescaped");
            decoded += static_cast<char>(c);
        }
    }
    require(withoutLineEnds(decoded) == withoutLineEnds(input), "escaped text does not decode to the input");
}

const char* const kCharSets[] = {nullptr, "JIS", "EUC", "AUTO", "ASCII", "jis", "x"};
const char* const kPlatforms[] = {"Mac", "Win", "Unix", "win", "other"};

Datum fuzzedDatum(FuzzedDataProvider& in, int depth) {
    switch (in.ConsumeIntegralInRange<int>(0, depth > 0 ? 5 : 3)) {
        case 0:
            return Datum(in.ConsumeIntegral<int32_t>());
        case 1:
            return Datum(in.ConsumeRandomLengthString(48));
        case 2:
            return host::symbol(in.ConsumeBool() ? "sym" : "Name");
        case 3:
            return Datum();
        case 4: {
            DatumList items;
            for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n)
                items.push_back(fuzzedDatum(in, depth - 1));
            return Datum(std::move(items));
        }
        default: {
            DatumPropertyList pairs;
            for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n)
                pairs.emplace_back(fuzzedDatum(in, depth - 1), fuzzedDatum(in, depth - 1));
            return Datum(std::move(pairs));
        }
    }
}

// The encoder's escaping for escape and, with it, pathMode.
Escaping escapingOf(bool escape, bool pathMode) {
    return !escape ? Escaping::None : (pathMode ? Escaping::Path : Escaping::Url);
}

void encoderRun(host::Host& host, FuzzedDataProvider& in) {
    const bool escape = in.ConsumeBool();
    const bool pathMode = in.ConsumeBool();
    const auto platform = static_cast<ServerPlatform>(in.ConsumeIntegralInRange<int>(0, 2));
    const char* charSet = kCharSets[in.ConsumeIntegralInRange<size_t>(0, std::size(kCharSets) - 1)];
    const std::string text = in.ConsumeRandomLengthString(512);
    char* out = nullptr;
    HostHeap* heap = interfaceOf<HostHeap>(host.findService(kHostHeapId));
    const ResultCode code =
        encodeText(heap, text.c_str(), escapingOf(escape, pathMode), platform, charSet, &out);
    if (code != kOk) {
        require(out == nullptr, "a failed encoding handed out a block");
        return;
    }
    require(out != nullptr, "no block");
    const bool converted = charSet != nullptr && isShiftJisSystem() &&
                           charSetCode(charSet) != CharSetCode::Ascii &&
                           charSetCode(charSet) != CharSetCode::Auto;
    // The drive colon of path mode becomes '|', so that text decodes differently.
    if (escape && !pathMode && !converted) checkEscaped(text.c_str(), out);
    if (!escape && !converted)
        require(withoutLineEnds(out) == withoutLineEnds(text.c_str()), "plain text changed");
    heap->ops->freeBlock(heap, out);
}

void formRun(host::Host& host, FuzzedDataProvider& in) {
    host.attachModule(host::ModuleExports{&DllGetClassForm, &DllGetClassInfo, &DllGetInterface,
                                          &DllGetClassObject, &DllCanUnloadNow});
    auto script = host.module()->createScriptObject();
    require(script != nullptr, "no scripting object");
    for (int calls = in.ConsumeIntegralInRange<int>(1, 4); calls > 0 && in.remaining_bytes() > 0; --calls) {
        DatumList arguments{in.ConsumeBool() ? fuzzedDatum(in, 2) : fuzzedDatum(in, 0)};
        if (in.ConsumeBool())
            arguments.push_back(kPlatforms[in.ConsumeIntegralInRange<size_t>(0, std::size(kPlatforms) - 1)]);
        if (in.ConsumeBool()) {
            const char* charSet = kCharSets[in.ConsumeIntegralInRange<size_t>(1, std::size(kCharSets) - 1)];
            arguments.push_back(charSet);
        }
        const host::CallResult r = script->call(kSelectorUrlEncode, arguments);
        require(r.code != kOk || r.result.isText() || !r.resultWritten, "urlEncode answered no text");
    }
    script.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    resetJapaneseStateForTests();
    if (in.ConsumeBool()) {
        // A Shift-JIS system, so that character sets convert.
        systemCheckPending = false;
        systemIsShiftJis = true;
    }
    host::Host host(host::HostOptions{.probe = false, .movingHandles = true});
    if (in.ConsumeBool()) encoderRun(host, in);
    else formRun(host, in);
    const host::AuditReport report = host.audit();
    require(report.clean(), report.report().c_str());
    return 0;
}
