/*
 * Translates result codes into names and descriptions for people. Both lookups try the table of
 * the contract's own codes first and fall back to the host's network errors, so a code in the
 * table never reaches the host's functions. describeResult() builds on the name and adds the
 * hexadecimal form, while codeOfNetError() goes the other way, from an integer a script was shown
 * to the full code.
 */
#include "result_names.h"

#include <cstdio>

#include "vandrel_host/streams/net_errors.h"
#include "vandrel_host/core/object.h"

namespace vandrel_run {
namespace {

using namespace vandrel;

// One row of kNames. The texts are string literals, so the pointers stay valid for the whole run.
struct NamedCode {
    ResultCode code;
    const char* name;
    const char* description;
};

// The names of include/vandrel/base.h without their k, and the reference
// host's general failure.
constexpr NamedCode kNames[] = {
    {kBadArgumentForm, "BadArgumentForm", "an argument has a form the operation does not take"},
    {kOutOfMemory, "OutOfMemory", "a host allocation failed"},
    {kObjectsStillLive, "ObjectsStillLive", "interface objects are still live"},
    {kNoSuchInterface, "NoSuchInterface", "no such interface, or a host service was not obtained"},
    {kNoSuchClass, "NoSuchClass", "no such class"},
    {kStreamCheckFailed, "StreamCheckFailed", "the host's stream check failed"},
    {kSafePlayerRefused, "SafePlayerRefused", "refused in a safe player"},
    {kPropertyAbsent, "PropertyAbsent", "a stream property is absent"},
    {kPropertyOtherType, "PropertyOtherType", "a stream property has another type"},
    {kBrowserRefusedEvent, "BrowserRefusedEvent", "the browser refused an external event"},
    {kNoNetPreferences, "NoNetPreferences", "the host's network preferences are not available"},
    {kBadVerifyMode, "BadVerifyMode", "the cache reports an unknown verification mode"},
    {kUrlHandleFailed, "UrlHandleFailed", "making the URL handle failed"},
    {kNotIdOrText, "NotIdOrText", "the argument is neither an ID nor a text"},
    {kNotExpectedSymbol, "NotExpectedSymbol", "an argument is not one of the symbols the function takes"},
    {kNotText, "NotText", "a value is not text"},
    {kMissingFirstArgument, "MissingFirstArgument", "the first argument is missing"},
    {kMissingSecondArgument, "MissingSecondArgument", "the second argument is missing"},
    {kWrongArgumentCount, "WrongArgumentCount", "wrong number of arguments"},
    {kNotificationsUnavailable, "NotificationsUnavailable", "registering for host notifications failed"},
    {kNoReader, "NoReader", "the transfer has no reader"},
    {kPostNeedsHttp, "PostNeedsHttp", "data can be posted only to an http or https URL"},
    {kStreamEndedShort, "StreamEndedShort", "a download's stream ended before its length"},
    {kBrowserRefusedText, "BrowserRefusedText", "the browser refused the text"},
    {kCacheFileUnavailable, "CacheFileUnavailable", "the stream's cache file is not available"},
    {kNoDataYet, "NoDataYet", "the stream has no data yet"},
    {kTransferStopped, "TransferStopped", "the host stopped the transfer"},
    {kNoDestination, "NoDestination", "a download without a destination"},
    {host::kHostFailure, "HostFailure", "the host failed (a folder that does not exist, say)"},
};

// A null result is the normal answer for a code outside the table; the callers take it as the sign
// to ask the host.
const NamedCode* namedCode(ResultCode code) {
    for (const NamedCode& named : kNames)
        if (named.code == code) return &named;
    return nullptr;
}

}  // namespace

std::string resultName(ResultCode code) {
    if (const NamedCode* named = namedCode(code)) return named->name;
    return host::netErrorName(code);
}

std::string resultDescription(ResultCode code) {
    // Answered first because kNames has no row for kOk.
    if (code == kOk) return "no error";
    if (const NamedCode* named = namedCode(code)) return named->description;
    return host::netErrorDescription(code);
}

ResultCode codeOfNetError(int32_t shown) {
    // Such a number fits in the low word, so the OR leaves the high word 0x8004 intact: 2017 is
    // 0x07E1 and gives 0x800407E1. Zero, negative numbers and those above 65535 keep their bits,
    // so -2147219487 gives the same 0x800407E1.
    if (shown > 0 && shown <= 0xFFFF) return resultFromBits(0x80040000u | static_cast<uint32_t>(shown));
    return resultFromBits(static_cast<uint32_t>(shown));
}

std::string describeResult(ResultCode code) {
    char hex[16];
    // Padded to eight digits, so the text takes 11 bytes with its end and fits the buffer.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    const std::string name = resultName(code);
    // Without a name the hexadecimal form stands alone, with no parentheses.
    return name.empty() ? std::string(hex) : name + " (" + hex + ")";
}

}  // namespace vandrel_run
