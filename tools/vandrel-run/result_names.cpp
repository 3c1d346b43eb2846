#include "result_names.h"

#include <cstdio>

#include "vandrel_host/real/net_errors.h"
#include "vandrel_host/core/object.h"

namespace vandrel_run {
namespace {

using namespace vandrel;

struct NamedCode {
    ResultCode code;
    const char* name;
};

// The names of include/vandrel/base.h without their k, and the reference
// host's general failure.
constexpr NamedCode kNames[] = {
    {kBadArgumentForm, "BadArgumentForm"},
    {kOutOfMemory, "OutOfMemory"},
    {kObjectsStillLive, "ObjectsStillLive"},
    {kNoSuchInterface, "NoSuchInterface"},
    {kNoSuchClass, "NoSuchClass"},
    {kStreamCheckFailed, "StreamCheckFailed"},
    {kSafePlayerRefused, "SafePlayerRefused"},
    {kPropertyAbsent, "PropertyAbsent"},
    {kPropertyOtherType, "PropertyOtherType"},
    {kBrowserRefusedEvent, "BrowserRefusedEvent"},
    {kNoNetPreferences, "NoNetPreferences"},
    {kBadVerifyMode, "BadVerifyMode"},
    {kUrlHandleFailed, "UrlHandleFailed"},
    {kNotIdOrText, "NotIdOrText"},
    {kNotExpectedSymbol, "NotExpectedSymbol"},
    {kNotText, "NotText"},
    {kMissingFirstArgument, "MissingFirstArgument"},
    {kMissingSecondArgument, "MissingSecondArgument"},
    {kWrongArgumentCount, "WrongArgumentCount"},
    {kNotificationsUnavailable, "NotificationsUnavailable"},
    {kNoReader, "NoReader"},
    {kPostNeedsHttp, "PostNeedsHttp"},
    {kBrowserRefusedText, "BrowserRefusedText"},
    {kCacheFileUnavailable, "CacheFileUnavailable"},
    {kNoDataYet, "NoDataYet"},
    {kTransferStopped, "TransferStopped"},
    {kNoDestination, "NoDestination"},
    {host::kHostFailure, "HostFailure"},
};

}  // namespace

std::string resultName(ResultCode code) {
    for (const NamedCode& named : kNames)
        if (named.code == code) return named.name;
    return host::netErrorName(code);
}

std::string describeResult(ResultCode code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    const std::string name = resultName(code);
    return name.empty() ? std::string(hex) : name + " (" + hex + ")";
}

}  // namespace vandrel_run
