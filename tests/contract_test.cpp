// The shared records keep their byte layout and the IDs their byte order.
#include <cstring>

#include <gtest/gtest.h>

#include "vandrel/vandrel.h"

namespace vandrel {
namespace {

TEST(Guid, LiteralHasStandardByteLayout) {
    // {CAA11AA8-8010-11D0-9A7D-000502183E13}: first three groups little-endian.
    const uint8_t expected[16] = {0xA8, 0x1A, 0xA1, 0xCA, 0x10, 0x80, 0xD0, 0x11,
                                  0x9A, 0x7D, 0x00, 0x05, 0x02, 0x18, 0x3E, 0x13};
    // Compares raw memory, so the expected bytes hold on a little-endian target.
    EXPECT_EQ(0, std::memcmp(&kRegistrationClassId, expected, 16));
}

TEST(Guid, ComparesAllSixteenBytes) {
    Guid a = kScriptClassId;
    EXPECT_TRUE(sameGuid(&a, &kScriptClassId));
    // Changes one bit of the last byte, which a comparison that stopped early would miss.
    a.data4[7] ^= 1;
    EXPECT_FALSE(sameGuid(&a, &kScriptClassId));
    EXPECT_FALSE(sameGuid(nullptr, &kScriptClassId));
}

TEST(Layout, ScriptValueFollowsTheSelectorWithoutPadding) {
    // An alignment of 4 lets the value start at 12; an alignment of 8 would push it to 16.
    EXPECT_EQ(12u, offsetof(CallRecord, result));
    EXPECT_EQ(20u, offsetof(CallRecord, argCount));
    EXPECT_EQ(40u, sizeof(ClassInfoEntry));
    EXPECT_EQ(4u, alignof(ScriptValue));
}

TEST(ResultCode, HighWordCodesAreNegativeAsSigned) {
    EXPECT_EQ(static_cast<uint32_t>(kOutOfMemory), 0x80040002u);
    // Being signed, a code with the top bit set, such as 0x80040002, reads as below zero.
    EXPECT_LT(kNoDataYet, 0);
    EXPECT_EQ(-50, kNoDestination);
}

}  // namespace
}  // namespace vandrel
