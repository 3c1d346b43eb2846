// The host's transfer codes as a person and a script see them: an HTTP
// status carried in a code and read back from it, and the names and words
// the tools print.
#include <gtest/gtest.h>

#include "vandrel_host/streams/net_errors.h"

namespace vandrel::host {
namespace {

TEST(NetErrors, HttpStatusesFrom400To999TravelInTheirCode) {
    const struct {
        long status;
        bool carried;
    } cases[] = {{0, false},  {399, false},  {400, true},  {404, true},
                 {999, true}, {1000, false}, {-404, false}};
    for (const auto& c : cases) {
        const ResultCode code = httpStatusError(c.status);
        EXPECT_EQ(c.carried, code != kNetTransferFailed) << c.status;
        EXPECT_EQ(c.carried ? c.status : 0, httpStatusOf(code)) << c.status;
        EXPECT_TRUE(isNetError(code)) << c.status;
    }
}

// Only the codes in the status range carry one: not the named codes below
// it, nor the codes past 999 or under the base, which are no transfer codes.
TEST(NetErrors, CodesOutsideTheStatusRangeCarryNoStatus) {
    const uint32_t base = static_cast<uint32_t>(kNetHttpStatusBase);
    for (const ResultCode code : {kNetTransferFailed, kNetUnstorableSetting}) {
        EXPECT_EQ(0, httpStatusOf(code)) << std::hex << static_cast<uint32_t>(code);
        EXPECT_TRUE(isNetError(code)) << std::hex << static_cast<uint32_t>(code);
    }
    for (const ResultCode code : {kOk, resultFromBits(base + 399), resultFromBits(base + 1000),
                                  resultFromBits(base - 1), resultFromBits(base - 0x10000 + 404)}) {
        EXPECT_EQ(0, httpStatusOf(code)) << std::hex << static_cast<uint32_t>(code);
        EXPECT_FALSE(isNetError(code)) << std::hex << static_cast<uint32_t>(code);
        EXPECT_EQ("", netErrorName(code)) << std::hex << static_cast<uint32_t>(code);
    }
}

TEST(NetErrors, NamesAndWordsForThePersonReading) {
    EXPECT_EQ("NetHostNotFound", netErrorName(kNetHostNotFound));
    EXPECT_EQ("no such host", netErrorDescription(kNetHostNotFound));
    EXPECT_EQ("NetHttpStatus404", netErrorName(httpStatusError(404)));
    EXPECT_EQ("HTTP status 404", netErrorDescription(httpStatusError(404)));
    EXPECT_EQ("NetHttpStatus999", netErrorName(httpStatusError(999)));
    EXPECT_EQ("", netErrorDescription(kOk));
}

}  // namespace
}  // namespace vandrel::host
