// The shared records keep their byte layout, seen through what the module
// writes into them, and the IDs their byte order.
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/linked_module.h"
#include "vandrel/vandrel.h"
#include "vandrel_host/core/host.h"

namespace vandrel {
namespace {

TEST(Guid, LiteralHasStandardByteLayout) {
    // {CAA11AA8-8010-11D0-9A7D-000502183E13}: first three groups little-endian.
    const uint8_t expected[16] = {0xA8, 0x1A, 0xA1, 0xCA, 0x10, 0x80, 0xD0, 0x11,
                                  0x9A, 0x7D, 0x00, 0x05, 0x02, 0x18, 0x3E, 0x13};
    EXPECT_EQ(0, std::memcmp(&kRegistrationClassId, expected, 16));
}

TEST(Guid, ComparesAllSixteenBytes) {
    Guid a = kScriptClassId;
    EXPECT_TRUE(sameGuid(&a, &kScriptClassId));
    // Flips one bit in the very last byte, which a comparison that stopped short of sixteen bytes
    // would miss.
    a.data4[7] ^= 1;
    EXPECT_FALSE(sameGuid(&a, &kScriptClassId));
    // A null pointer on one side answers "not the same" and is not followed.
    EXPECT_FALSE(sameGuid(nullptr, &kScriptClassId));
}

// The records' byte offsets as the module itself reads and writes them,
// seen through raw bytes rather than the compiler's idea of the structs: a
// module built with another packing or field order fails here.
template <typename T>
T wordAt(const unsigned char* bytes, size_t offset) {
    // Copied byte by byte, because reading the character array through a T pointer would break the
    // aliasing rules and could be misaligned.
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The copy also allows offsets that do not suit T, such as the 64-bit result at byte 12.
template <typename T>
void putAt(unsigned char* bytes, size_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

// Builds a call record by hand, has the module answer netPresent through it, then checks that only
// the result bytes have changed.
TEST(RecordBytes, TheModuleTakesACallRecordAtItsDocumentedOffsets) {
    host::Host host;
    host::Module& module = host.attachModule(host::linkedModuleExports());
    ASSERT_EQ(kOk, module.registerModule());
    std::unique_ptr<host::ScriptObject> script = module.createScriptObject();
    ASSERT_NE(nullptr, script);
    const std::optional<uint32_t> netPresent = module.selectorOf("netPresent");
    ASSERT_TRUE(netPresent.has_value());

    // hostWords 0-7, selector 8, result 12-19, argCount 20, args from 24.
    const size_t size = 24 + sizeof(void*);
    // Large enough for either pointer size: the record takes 28 bytes with 4-byte pointers,
    // leaving four as a guard, and all 32 with 8-byte ones.
    alignas(8) unsigned char record[32];
    // The pattern makes a stray write visible in the host words and in the guard bytes.
    std::memset(record, 0xA5, sizeof record);
    putAt<uint32_t>(record, 8, *netPresent);
    putAt<uint64_t>(record, 12, 0);
    putAt<int32_t>(record, 20, 0);
    putAt<void*>(record, 24, nullptr);
    InterfaceObject* self = script->get();
    ASSERT_EQ(kOk,
              static_cast<const ScriptOps*>(self->ops)->Call(self, reinterpret_cast<CallRecord*>(record)));

    ScriptValue result;
    // Lifted out as raw bytes, so the result is found by its offset and not through the CallRecord
    // struct. The caller has to release the value after reading it.
    std::memcpy(&result, record + 12, sizeof result);
    EXPECT_EQ(host::Datum(1), host.read(result)) << "netPresent's answer belongs at byte 12";
    host.values().release(result);
    for (size_t at : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) EXPECT_EQ(0xA5, record[at]) << "host word byte " << at;
    EXPECT_EQ(*netPresent, wordAt<uint32_t>(record, 8));
    EXPECT_EQ(0, wordAt<int32_t>(record, 20));
    EXPECT_EQ(nullptr, wordAt<void*>(record, 24));
    // With 8-byte pointers size equals 32 and this loop does not run.
    for (size_t at = size; at < sizeof record; ++at) EXPECT_EQ(0xA5, record[at]) << "byte " << at;
    // The script object has to be let go before the audit, which would otherwise find it still
    // held.
    script.reset();
    EXPECT_TRUE(host.audit().clean()) << host.audit().report();
}

// An allocator over a plain byte block, filled with a pattern first.
struct ByteBlockAllocator {
    // Must stay the first member: allocate turns the pointer to it back into a pointer to the
    // whole struct, which works only while both share one address.
    ClassInfoAllocator object{&kOps};
    alignas(8) unsigned char block[512];

    // Offers no other interface, and clears out so that the caller is not left with a stray
    // pointer.
    static ResultCode VANDREL_CALL query(ClassInfoAllocator*, const Guid*, void** out) {
        *out = nullptr;
        return kNoSuchInterface;
    }
    // The counts are constant because the allocator is a local of the test, whose lifetime no
    // reference controls.
    static int32_t VANDREL_CALL addRef(ClassInfoAllocator*) { return 1; }
    static int32_t VANDREL_CALL release(ClassInfoAllocator*) { return 1; }
    static void* VANDREL_CALL allocate(ClassInfoAllocator* a, uint32_t size) {
        ByteBlockAllocator* self = reinterpret_cast<ByteBlockAllocator*>(a);
        if (size > sizeof self->block) return nullptr;
        // Filled at allocation, so whatever differs from 0xA5 afterwards was written by the
        // module.
        std::memset(self->block, 0xA5, sizeof self->block);
        return self->block;
    }
    static constexpr ClassInfoAllocatorOps kOps = {query, addRef, release, allocate};
};

// Six entries of 40 bytes fill bytes 0 to 239. The terminator starts at 6 * 40 = 240, has its
// interface ID at 240 + 20 = 260, and ends before byte 280.
TEST(RecordBytes, TheModuleWritesFortyByteClassInfoEntries) {
    ByteBlockAllocator allocator;
    ClassInfoEntry* entries = nullptr;
    ASSERT_EQ(kOk, DllGetClassInfo(&allocator.object, &entries));
    ASSERT_EQ(static_cast<void*>(allocator.block), static_cast<void*>(entries));
    // classId 0-15, classVersion 16, interfaceId 20-35, interfaceTag 36.
    const Guid* const expected[][2] = {
        {&kRegistrationClassId, &kClassFactoryInterfaceId},
        {&kRegistrationClassId, &kRegistrationInterfaceId},
        {&kScriptClassId, &kClassFactoryInterfaceId},
        {&kScriptClassId, &kScriptInterfaceId},
        {&kNotifyClientClassId, &kClassFactoryInterfaceId},
        {&kNotifyClientClassId, &kNotifyClientInterfaceId},
    };
    // The version word 0x0A0101C0 as it lies in memory, lowest byte first.
    const unsigned char version[4] = {0xC0, 0x01, 0x01, 0x0A};
    const unsigned char tag[4] = {1, 0, 0, 0};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const unsigned char* entry = allocator.block + 40 * i;
        EXPECT_EQ(0, std::memcmp(entry, expected[i][0], 16));
        EXPECT_EQ(0, std::memcmp(entry + 16, version, 4));
        EXPECT_EQ(0, std::memcmp(entry + 20, expected[i][1], 16));
        EXPECT_EQ(0, std::memcmp(entry + 36, tag, 4));
    }
    const unsigned char zeroId[16] = {};
    EXPECT_EQ(0, std::memcmp(allocator.block + 240, zeroId, 16)) << "the terminator's class ID";
    EXPECT_EQ(0, std::memcmp(allocator.block + 260, zeroId, 16)) << "the terminator's interface ID";
    EXPECT_EQ(0xA5, allocator.block[280]) << "nothing past the list";
}

TEST(ResultCode, HighWordCodesAreNegativeAsSigned) {
    EXPECT_EQ(static_cast<uint32_t>(kOutOfMemory), 0x80040002u);
    // With the top bit set, a code is negative as a signed number: 0x80040002 reads as
    // -2147221502. A test for less than zero therefore catches these codes as well as small ones
    // like -50.
    EXPECT_LT(kNoDataYet, 0);
    EXPECT_EQ(-50, kNoDestination);
}

}  // namespace
}  // namespace vandrel
