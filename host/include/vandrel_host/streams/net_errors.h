// The codes a network transfer of the reference host ends with. A failed
// transfer answers its code from getLength, getAvailable and read, so the
// module stores it as the transfer's error and a script reads it through
// netError. All of them have the high word 0x8004, so netError shows the low
// word: 0x80042001 reads as 8193. An HTTP status of 400 or above is carried
// in the code itself: 0x80042000 + status, so a 404 reads as 8596 (8192 + 404).
//
// The range 0x80042000-0x800423FF is the host's own; the module's codes
// (include/vandrel/base.h) lie below 0x80041300.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/vandrel.h"

namespace vandrel::host {

inline constexpr ResultCode kNetHostNotFound = resultFromBits(0x80042001u);  // 8193 name does not resolve
inline constexpr ResultCode kNetConnectionRefused = resultFromBits(0x80042002u);  // 8194 nothing listens
inline constexpr ResultCode kNetTimedOut = resultFromBits(0x80042003u);  // 8195 connect or stall timeout
inline constexpr ResultCode kNetProxyNotFound =
    resultFromBits(0x80042004u);  // 8196 proxy name does not resolve
inline constexpr ResultCode kNetTooManyRedirects =
    resultFromBits(0x80042005u);                                          // 8197 redirect limit reached
inline constexpr ResultCode kNetTlsFailed = resultFromBits(0x80042006u);  // 8198 TLS handshake or certificate
inline constexpr ResultCode kNetBadUrl = resultFromBits(0x80042007u);  // 8199 unparsable or unsupported URL
inline constexpr ResultCode kNetBadHeaderValue =
    resultFromBits(0x80042008u);  // 8200 CR or LF in a header value
inline constexpr ResultCode kNetFileNotFound =
    resultFromBits(0x80042009u);  // 8201 file: or ftp: file missing
inline constexpr ResultCode kNetConnectionLost =
    resultFromBits(0x8004200Au);  // 8202 reply cut short or garbled
inline constexpr ResultCode kNetCacheWriteFailed =
    resultFromBits(0x8004200Bu);                                         // 8203 cache file not writable
inline constexpr ResultCode kNetAborted = resultFromBits(0x8004200Cu);   // 8204 stopped by abortUrl
inline constexpr ResultCode kNetTooLarge = resultFromBits(0x8004200Du);  // 8205 4 GB or more
inline constexpr ResultCode kNetAccessDenied =
    resultFromBits(0x8004200Eu);  // 8206 login or permission refused
inline constexpr ResultCode kNetTransferFailed = resultFromBits(0x8004200Fu);  // 8207 any other failure
inline constexpr ResultCode kNetTextTooLarge =
    resultFromBits(0x80042010u);  // 8208 text read as it arrives passed the text limit
inline constexpr ResultCode kNetBadRedirect =
    resultFromBits(0x80042011u);  // 8209 a redirect whose Location is missing or empty
inline constexpr ResultCode kNetDestinationWriteFailed =
    resultFromBits(0x80042012u);  // 8210 a download's destination cannot be written
inline constexpr ResultCode kNetDestinationNotFile =
    resultFromBits(0x80042013u);  // 8211 a folder, FIFO or device stands at the destination
inline constexpr ResultCode kNetOutOfDescriptors =
    resultFromBits(0x80042014u);  // 8212 the host has no file descriptor left
// Not a transfer's end: the answer of NetPreferences.setProxy or setBrowser to
// a text the preferences file could not keep (a control byte such as a line feed).
inline constexpr ResultCode kNetUnstorableSetting =
    resultFromBits(0x80042015u);  // 8213 a setting's text holds a control byte
inline constexpr ResultCode kNetHttpStatusBase = resultFromBits(0x80042000u);  // + status 400-999

// The code of an HTTP status of 400 to 999; kNetTransferFailed for any other.
ResultCode httpStatusError(long status);
// The HTTP status carried by a code, 0 when it carries none.
long httpStatusOf(ResultCode code);
// Whether the code is one of the above.
bool isNetError(ResultCode code);
// Whether an errno says that the process or the system has no file
// descriptor left (EMFILE, ENFILE): a cause of its own, whatever the
// descriptor was for.
bool outOfDescriptors(int error);
// "NetHostNotFound", "NetHttpStatus404"; empty for a code that is not one of these.
std::string netErrorName(ResultCode code);
// A line for a person: "no such host", "HTTP status 404"; empty as above.
std::string netErrorDescription(ResultCode code);

}  // namespace vandrel::host
