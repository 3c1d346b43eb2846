// Names and descriptions of the network transfer codes.
#include "vandrel_host/streams/net_errors.h"

#include <cerrno>

namespace vandrel::host {
namespace {

struct NamedCode {
    ResultCode code;
    const char* name;
    const char* description;
};

constexpr NamedCode kNamedCodes[] = {
    {kNetHostNotFound, "NetHostNotFound", "no such host"},
    {kNetConnectionRefused, "NetConnectionRefused", "connection refused"},
    {kNetTimedOut, "NetTimedOut", "timed out"},
    {kNetProxyNotFound, "NetProxyNotFound", "no such proxy host"},
    {kNetTooManyRedirects, "NetTooManyRedirects", "too many redirects"},
    {kNetTlsFailed, "NetTlsFailed", "TLS handshake or certificate check failed"},
    // Each backend takes schemes of its own (a page's fetch() no ftp: or
    // file:); its documentation lists them.
    {kNetBadUrl, "NetBadUrl", "URL cannot be parsed or its scheme is not one this host transfers"},
    {kNetBadHeaderValue, "NetBadHeaderValue", "a header value holds a carriage return or line feed"},
    {kNetFileNotFound, "NetFileNotFound", "no such file"},
    {kNetConnectionLost, "NetConnectionLost", "the reply was cut short or garbled"},
    {kNetCacheWriteFailed, "NetCacheWriteFailed", "the cache file cannot be written"},
    {kNetAborted, "NetAborted", "stopped by abortUrl"},
    {kNetTooLarge, "NetTooLarge", "the reply is 4 GB or more"},
    {kNetAccessDenied, "NetAccessDenied", "login or access refused"},
    {kNetTransferFailed, "NetTransferFailed", "the transfer failed"},
    {kNetTextTooLarge, "NetTextTooLarge", "a text transfer passed the host's text limit"},
    {kNetBadRedirect, "NetBadRedirect", "the server redirected without saying where to"},
    {kNetDestinationWriteFailed, "NetDestinationWriteFailed", "the download's destination cannot be written"},
    {kNetDestinationNotFile, "NetDestinationNotFile",
     "the download's destination is not a regular file (a folder, a FIFO or a device)"},
    {kNetOutOfDescriptors, "NetOutOfDescriptors", "the host ran out of file descriptors"},
    {kNetUnstorableSetting, "NetUnstorableSetting",
     "a setting holds a control byte (a line feed, say) and cannot be kept"},
};

constexpr long kLowestStatus = 400;
constexpr long kHighestStatus = 999;

const NamedCode* namedCode(ResultCode code) {
    for (const NamedCode& named : kNamedCodes)
        if (named.code == code) return &named;
    return nullptr;
}

}  // namespace

ResultCode httpStatusError(long status) {
    if (status < kLowestStatus || status > kHighestStatus) return kNetTransferFailed;
    return resultFromBits(static_cast<uint32_t>(kNetHttpStatusBase) + static_cast<uint32_t>(status));
}

long httpStatusOf(ResultCode code) {
    const long status =
        static_cast<long>(static_cast<uint32_t>(code) - static_cast<uint32_t>(kNetHttpStatusBase));
    const bool inRange = static_cast<uint32_t>(code) >= static_cast<uint32_t>(kNetHttpStatusBase);
    return inRange && status >= kLowestStatus && status <= kHighestStatus ? status : 0;
}

bool isNetError(ResultCode code) { return namedCode(code) != nullptr || httpStatusOf(code) != 0; }

bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

std::string netErrorName(ResultCode code) {
    if (const NamedCode* named = namedCode(code)) return named->name;
    if (long status = httpStatusOf(code)) return "NetHttpStatus" + std::to_string(status);
    return {};
}

std::string netErrorDescription(ResultCode code) {
    if (const NamedCode* named = namedCode(code)) return named->description;
    if (long status = httpStatusOf(code)) return "HTTP status " + std::to_string(status);
    return {};
}

}  // namespace vandrel::host
