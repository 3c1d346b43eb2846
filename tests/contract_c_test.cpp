// A host written in C and one written in C++ see the same contract: every
// size, offset, slot number and constant agrees between the two languages,
// evaluated by each compiler on its own (contract_c/contract_layout.c).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract_c/layout_facts.h"
#include "vandrel/vandrel.h"

namespace {

using namespace vandrel;

#define VANDREL_FACT(expression) {#expression, static_cast<unsigned long long>(expression)},

std::vector<VandrelLayoutFact> factsInCxx() { return {VANDREL_LAYOUT_FACTS(VANDREL_FACT)}; }

std::vector<VandrelLayoutFact> factsInC() {
    std::vector<VandrelLayoutFact> facts(vandrelLayoutFactsInC(nullptr, 0));
    vandrelLayoutFactsInC(facts.data(), facts.size());
    return facts;
}

TEST(ContractInC, EverySizeOffsetAndConstantMatchesCxx) {
    const std::vector<VandrelLayoutFact> cxx = factsInCxx();
    const std::vector<VandrelLayoutFact> c = factsInC();
    ASSERT_EQ(cxx.size(), c.size());
    for (size_t i = 0; i < cxx.size(); ++i) {
        EXPECT_EQ(std::string(cxx[i].what), c[i].what);
        EXPECT_EQ(cxx[i].value, c[i].value) << cxx[i].what;
    }
}

TEST(ContractInC, RecordsHaveTheLayoutOfThisTarget) {
    // The pointer-sized fields decide everything; nothing else may move.
    const bool narrow = sizeof(void*) == 4;
    const std::vector<VandrelLayoutFact> c = factsInC();
    auto valueOf = [&](const std::string& what) {
        for (const VandrelLayoutFact& fact : c)
            if (what == fact.what) return fact.value;
        ADD_FAILURE() << "no fact " << what;
        return 0ull;
    };
    EXPECT_EQ(narrow ? 28u : 32u, valueOf("sizeof(CallRecord)"));
    EXPECT_EQ(12u, valueOf("offsetof(CallRecord, result)"));
    EXPECT_EQ(narrow ? 24u : 32u, valueOf("sizeof(StreamStatus)"));
    EXPECT_EQ(narrow ? 16u : 24u, valueOf("sizeof(StreamNotice)"));
    EXPECT_EQ(narrow ? 12u : 24u, valueOf("sizeof(InterfaceObject)"));
    EXPECT_EQ(0x80040002u, valueOf("(uint32_t)kOutOfMemory"));
    EXPECT_EQ(0x0A0101C0u, valueOf("kModuleVersionWord"));
}

}  // namespace
