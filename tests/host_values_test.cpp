// The reference host's value store, lists, script handlers, player, app
// information and registry, driven through their interface tables as the
// module drives them.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_harness.h"
#include "vandrel_host/core/host.h"

namespace vandrel::host {
namespace {

// Gives the tests the value and list services with their operation tables, so that a call reads as
// the module's would: the table's function, with the service itself as first argument. The host
// comes from HostTest, whose audit at tear down a test can switch off through auditAtTearDown.
class ValuesTest : public HostTest {
protected:
    HostValues* values = host.values().valuesService();
    HostLists* lists = host.values().listsService();
    // Read through values and lists, so these two must stay declared after them: members are
    // initialised in the order of their declaration.
    const HostValuesOps* v = values->ops;
    const HostListsOps* l = lists->ops;
};

// Each datum goes into the host and comes back, so a row checks both the type code the module sees
// and that the content survived the trip.
TEST_F(ValuesTest, EveryKindAnswersItsTypeCode) {
    struct Row {
        Datum datum;
        int32_t type;
    } rows[] = {
        {Datum(7), kValueTypeInteger},
        {symbol("abc"), kValueTypeSymbol},
        {Datum("text"), kValueTypeText},
        {list({Datum(1), Datum("a")}), kValueTypeList},
        {propertyList({{symbol("a"), Datum(1)}}), kValueTypePropertyList},
        {Datum(), kValueTypeVoid},
    };
    for (const Row& row : rows) {
        Value value = host.make(row.datum);
        // Starts at a number that no row expects, so a call that answers kOk without writing the
        // type fails the comparison.
        int32_t type = -99;
        EXPECT_EQ(kOk, v->valueType(values, value.get(), &type)) << literal(row.datum);
        EXPECT_EQ(row.type, type) << literal(row.datum);
        EXPECT_EQ(row.datum, value.datum());
    }
}

// These are bare ScriptValues with no Value holder around them, so nothing gives their references
// back but the releaseValue loop at the end.
TEST_F(ValuesTest, MadeValuesReadBackThroughTheirOperations) {
    ScriptValue number, name, text;
    ASSERT_EQ(kOk, v->valueFromInteger(values, -42, &number));
    Symbol abc = 0;
    ASSERT_EQ(kOk, v->symbolFromText(values, "abc", &abc));
    ASSERT_EQ(kOk, v->valueFromSymbol(values, abc, &name));
    ASSERT_EQ(kOk, v->valueFromText(values, "hello", &text));

    int32_t integer = 0;
    EXPECT_EQ(kOk, v->integerFromValue(values, &number, &integer));
    EXPECT_EQ(-42, integer);
    Symbol read = 0;
    EXPECT_EQ(kOk, v->symbolFromValue(values, &name, &read));
    // The symbol read back is the very number that went in; symbols are compared as numbers,
    // without looking at their names.
    EXPECT_EQ(abc, read);
    EXPECT_EQ(Datum("hello"), host.read(text));

    for (ScriptValue* value : {&number, &name, &text}) EXPECT_EQ(kOk, v->releaseValue(values, value));
}

// The outputs start with marks of their own, 555, 777 and "untouched", which must still be there
// after the refusal. The text "12" is refused as an integer although it is all digits: the
// operations do not convert between kinds.
TEST_F(ValuesTest, WrongKindLeavesTheOutputUntouched) {
    Value text = host.text("12");
    Value number = host.integer(12);
    int32_t integer = 555;
    EXPECT_NE(kOk, v->integerFromValue(values, text.get(), &integer));
    EXPECT_EQ(555, integer);
    Symbol symbolOut = 777;
    EXPECT_NE(kOk, v->symbolFromValue(values, number.get(), &symbolOut));
    EXPECT_EQ(777, symbolOut);
    const char* locked = "untouched";
    // Asks for kNotText by name, where the two refusals above accept any code but kOk.
    EXPECT_EQ(kNotText, v->lockValueText(values, number.get(), &locked));
    EXPECT_STREQ("untouched", locked);
}

TEST_F(ValuesTest, SymbolsIgnoreLetterCaseAndKeepTheFirstSpelling) {
    Symbol a = 0, b = 0, c = 0;
    v->symbolFromText(values, "safePlayer", &a);
    v->symbolFromText(values, "SAFEPLAYER", &b);
    v->symbolFromText(values, "instance", &c);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // getPlayerProperty takes kNetPreferencesProperty and the symbols made from text through the
    // same parameter, so a symbol with that number could not be told from it.
    EXPECT_NE(kNetPreferencesProperty, c);
    // b was made from the spelling in capitals, yet it answers with the one that came first, since
    // both texts share one symbol.
    EXPECT_EQ("safePlayer", host.values().symbolName(b));
}

// A value moved into a holder that had one lets the old one go and keeps the
// new one; the holder moved from keeps nothing.
TEST_F(ValuesTest, AMovedValueHasOneHolder) {
    Value held = host.integer(1);
    Value moved = host.text("moved");
    // Copied out before the move, because moved no longer has the value afterwards and its count
    // is still wanted.
    const ScriptValue raw = *moved.get();
    held = std::move(moved);
    EXPECT_EQ(Datum("moved"), host.read(*held.get()));
    EXPECT_EQ(1, host.values().refsOf(raw));
    // One live value means that the integer held before was released by the assignment, not merely
    // forgotten.
    EXPECT_EQ(1u, host.values().liveCount());
    // Moving a holder into itself must not release the value first and then keep a dead one.
    held = std::move(held);
    EXPECT_EQ(Datum("moved"), host.read(*held.get()));
    held.reset();
    EXPECT_EQ(0u, host.values().liveCount());
}

TEST_F(ValuesTest, ReferenceCountsKeepAValueUntilItsLastRelease) {
    ScriptValue value;
    ASSERT_EQ(kOk, v->valueFromText(values, "shared", &value));
    // Copying the struct copies the handle and adds no reference. Until retainValue is called,
    // value and copy share the single count, and releasing both would be one release too many.
    ScriptValue copy = value;
    ASSERT_EQ(kOk, v->retainValue(values, &copy));
    EXPECT_EQ(2, host.values().refsOf(value));
    v->releaseValue(values, &value);
    EXPECT_TRUE(host.values().isLive(copy));
    EXPECT_EQ(Datum("shared"), host.read(copy));
    v->releaseValue(values, &copy);
    // The count went 1, 2, 1, 0, and the value died at the last step. Asking isLive about a dead
    // value is no misuse, as the empty list of violations below shows.
    EXPECT_FALSE(host.values().isLive(copy));
    EXPECT_TRUE(host.probe().violations().empty());
}

TEST_F(ValuesTest, TextValuesHoldACopy) {
    char source[] = "original";
    ScriptValue value;
    ASSERT_EQ(kOk, v->valueFromText(values, source, &value));
    // Both words have eight letters, so the copy replaces the whole source and leaves its
    // terminator in place. A value that kept the pointer would now read "changed!".
    std::memcpy(source, "changed!", 8);
    EXPECT_EQ(Datum("original"), host.read(value));
    v->releaseValue(values, &value);
}

// The size counts the terminator: with 5 bytes "hello" becomes "hell" and a zero, and 6 is the
// first size that holds it whole. A cut text still answers kOk, so the caller cannot tell from the
// code that something is missing.
TEST_F(ValuesTest, CopyTextFitsTheBufferAndLeavesTheRestAlone) {
    Value text = host.text("hello");
    struct Row {
        uint32_t size;
        const char* expected;
    } rows[] = {{1, ""}, {2, "h"}, {5, "hell"}, {6, "hello"}, {9, "hello"}};
    for (const Row& row : rows) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(kOk, v->copyTextFromValue(values, text.get(), buffer, row.size)) << row.size;
        EXPECT_STREQ(row.expected, buffer) << row.size;
        // Starts at the size the call was told, so any byte written past it shows as a missing
        // mark.
        for (size_t i = row.size; i < sizeof buffer; ++i) ASSERT_EQ('#', buffer[i]) << "size " << row.size;
    }
    char buffer[4] = {'#', '#', '#', '#'};
    // A size of 0 leaves no room even for the terminator, so the call is refused where a size of 1
    // gives an empty text.
    EXPECT_NE(kOk, v->copyTextFromValue(values, text.get(), buffer, 0));
    EXPECT_EQ('#', buffer[0]);
    Value number = host.integer(5);
    EXPECT_EQ(kNotText, v->copyTextFromValue(values, number.get(), buffer, 4));
    EXPECT_EQ('#', buffer[0]);
}

// Each lock adds to a count and needs an unlock of its own: two locks give 2, two unlocks bring it
// back to 0. Both locks hand out the same address, so the text is not copied for the second.
TEST_F(ValuesTest, LockedTextStaysValidUntilUnlockedAndLocksNest) {
    Value text = host.text("locked text");
    const char* first = nullptr;
    const char* second = nullptr;
    ASSERT_EQ(kOk, v->lockValueText(values, text.get(), &first));
    ASSERT_EQ(kOk, v->lockValueText(values, text.get(), &second));
    EXPECT_STREQ("locked text", first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(2, host.values().textLocksOf(text.raw()));
    v->unlockValueText(values, text.get());
    v->unlockValueText(values, text.get());
    EXPECT_EQ(0, host.values().textLocksOf(text.raw()));
}

TEST_F(ValuesTest, MessageWindowKeepsWhatWasPrinted) {
    v->printToMessageWindow(values, "first line\n");
    v->printToMessageWindow(values, "second");
    // printed keeps one entry for each call, while messageWindow joins them as they are: the line
    // break comes from the first text, and none is added after the second.
    EXPECT_EQ((std::vector<std::string>{"first line\n", "second"}), host.values().printed());
    EXPECT_EQ("first line\nsecond", host.values().messageWindow());
}

TEST_F(ValuesTest, ListsCountAndHandOutNewReferences) {
    Value items = host.list({Datum(10), Datum("b"), symbol("c")});
    EXPECT_EQ(3, l->listCount(lists, items.get()));
    ScriptValue second;
    ASSERT_EQ(kOk, l->listValueAt(lists, items.get(), 2, &second));
    EXPECT_EQ(Datum("b"), host.read(second));
    // Drops the list while second is still held.
    items.reset();
    // The item outlives its list: listValueAt gave a reference of its own.
    EXPECT_EQ(Datum("b"), host.read(second));
    v->releaseValue(values, &second);
}

TEST_F(ValuesTest, ListPositionsCountFromOne) {
    Value items = host.list({Datum(1), Datum(2)});
    ScriptValue out = kVoidValue;
    // Position 0 lies before the first item and 3 is one past the last of two; both are refused,
    // as is -1, which does not count from the end.
    for (int32_t position : {0, 3, -1})
        EXPECT_NE(kOk, l->listValueAt(lists, items.get(), position, &out)) << position;
    EXPECT_NE(kOk, l->listPropertyAt(lists, items.get(), 1, &out)) << "a plain list has no properties";
    Value number = host.integer(3);
    // listCount returns the count itself and has no code to fail with, so a value that is no list
    // counts 0, the same as an empty list.
    EXPECT_EQ(0, l->listCount(lists, number.get()));
}

// What is no live list, or a list with nowhere to put the item, is refused
// with a code: the probe notes each value that is not one, and nothing else
// changes.
TEST_F(ValuesTest, ListOperationsRefuseWhatIsNoList) {
    Value items = host.list({Datum(1), Datum(2)});
    ScriptValue released;
    v->valueFromInteger(values, 7, &released);
    v->releaseValue(values, &released);
    // Two words put together by hand that the store did not give out, as against released, which
    // was a real value once.
    const ScriptValue forged{{0x12345678u, 3}};
    const struct {
        const char* situation;
        const ScriptValue* list;
        bool withOut;
        bool noted;
    } rows[] = {
        {"no value address", nullptr, true, true},
        {"a released value", &released, true, true},
        {"no value at all", &forged, true, true},
        {"VOID", &kVoidValue, true, false},
        {"nowhere to put the item", items.get(), false, false},
    };
    for (const auto& row : rows) {
        const size_t violationsBefore = host.audit().violations.size();
        ScriptValue out = kVoidValue;
        ScriptValue* place = row.withOut ? &out : nullptr;
        // The last row has a good list and just lacks the output, so its count would be 2 and is
        // left out here.
        if (row.list != items.get()) {
            EXPECT_EQ(0, l->listCount(lists, row.list)) << row.situation;
        }
        EXPECT_EQ(kBadArgumentForm, l->listValueAt(lists, row.list, 1, place)) << row.situation;
        EXPECT_EQ(kBadArgumentForm, l->listPropertyAt(lists, row.list, 1, place)) << row.situation;
        // out began as VOID, whose two words are zero, and a refusal must leave it so.
        EXPECT_TRUE(out.word[0] == 0 && out.word[1] == 0) << row.situation;
        // Compares the count before and after the calls, so violations from earlier rows do not
        // make this one pass.
        EXPECT_EQ(row.noted, host.audit().violations.size() > violationsBefore) << row.situation;
    }
    EXPECT_EQ(2, l->listCount(lists, items.get()));
    auditAtTearDown = false;  // the violations were the point
    // Let go before the leaks are read, so that nothing this test made is still held by it.
    items.reset();
    EXPECT_TRUE(host.audit().leaks.empty()) << host.audit().report();
}

TEST_F(ValuesTest, PropertyListsTakeTheirOwnReferences) {
    ScriptValue plist, name, value;
    ASSERT_EQ(kOk, l->newPropertyList(lists, &plist));
    EXPECT_EQ(0, l->listCount(lists, &plist));
    v->valueFromText(values, "name", &name);
    v->valueFromInteger(values, 42, &value);
    ASSERT_EQ(kOk, l->addProperty(lists, &plist, &name, &value));
    // The test's own references go right after addProperty, so the reads below succeed because the
    // list took references for itself.
    v->releaseValue(values, &name);
    v->releaseValue(values, &value);

    EXPECT_EQ(1, l->listCount(lists, &plist));
    ScriptValue property, item;
    ASSERT_EQ(kOk, l->listPropertyAt(lists, &plist, 1, &property));
    ASSERT_EQ(kOk, l->listValueAt(lists, &plist, 1, &item));
    EXPECT_EQ(Datum("name"), host.read(property));
    EXPECT_EQ(Datum(42), host.read(item));
    EXPECT_EQ(propertyList({{Datum("name"), Datum(42)}}), host.read(plist));
    // property and item are new references, to be released apart from the list's own. If one were
    // missed, or the list kept its hold on its items, the live count below would not be 0.
    for (ScriptValue* held : {&property, &item, &plist}) v->releaseValue(values, held);
    EXPECT_EQ(0u, host.values().liveCount());
}

// A symbol is written as one only when a script could write its name; every
// other byte of a text outside printable ASCII is escaped.
TEST_F(ValuesTest, LiteralsReadAsAScriptWritesThem) {
    // A name that starts with a digit or contains a space or a minus is written as quoted text. In
    // the last row return, line feed and tab get their letters, other bytes get two hex digits in
    // capitals, so 0xa0 becomes \xA0, and the printable ~ stays as it is.
    const struct {
        Datum datum;
        const char* literal;
    } rows[] = {
        {list({Datum(1), Datum("a"), symbol("b")}), "[1, \"a\", #b]"},
        {propertyList({{symbol("a"), Datum(1)}}), "[#a: 1]"},
        {propertyList({}), "[:]"},
        {Datum(), "VOID"},
        {symbol("_Big9"), "#_Big9"},
        {symbol("9lives"), "\"9lives\""},
        {symbol("two words"), "\"two words\""},
        {symbol("z-"), "\"z-\""},
        {Datum("say \"hi\"\\\r\n\t\x01\x82\xa0~"), "\"say \\\"hi\\\"\\\\\\r\\n\\t\\x01\\x82\\xA0~\""},
    };
    for (const auto& row : rows) EXPECT_EQ(row.literal, literal(row.datum));
}

// Adds the script calls to the value fixture, since handlers are named by symbols and take and
// return values.
class ScriptCallsTest : public ValuesTest {
protected:
    HostScriptCalls* scripts = host.scripts().service();

    // Runs a global handler through callHandler as the module does.
    CallResult run(const char* name, const DatumList& arguments) {
        Symbol handler = 0;
        v->symbolFromText(values, name, &handler);
        // held owns the argument values until run returns, so they stay live through the call; raw
        // is the plain array that callHandler takes. raw holds copies of the handles and not
        // pointers into held, so held may grow and move its elements.
        std::vector<Value> held;
        std::vector<ScriptValue> raw;
        for (const Datum& a : arguments) {
            held.push_back(host.make(a));
            raw.push_back(held.back().raw());
        }
        // Starts as VOID, which can be read and released like any answer, so the lines after the
        // call need no case for a handler that gave no result.
        ScriptValue out = kVoidValue;
        CallResult result;
        result.code = scripts->ops->callHandler(scripts, handler, static_cast<int32_t>(raw.size()),
                                                raw.empty() ? nullptr : raw.data(), &out);
        // Read before the release below, which gives back the reference that the call handed to
        // run.
        result.result = host.read(out);
        host.values().release(out);
        return result;
    }
};

// On its own a text comes back as it is and a symbol loses its # sign. Inside a list a text is
// written as a literal, with quotes around it and escapes before its own quotes and backslashes.
TEST_F(ScriptCallsTest, StringWritesValuesAsAScriptSeesThem) {
    struct Row {
        Datum in;
        const char* out;
    } rows[] = {
        {Datum(12), "12"},
        {Datum(-5), "-5"},
        {symbol("abc"), "abc"},
        {Datum("as is"), "as is"},
        {list({Datum(1), Datum("a")}), "[1, \"a\"]"},
        {list({Datum("say \"hi\" \\ bye")}), "[\"say \\\"hi\\\" \\\\ bye\"]"},
    };
    for (const Row& row : rows) {
        CallResult result = run("string", {row.in});
        EXPECT_EQ(kOk, result.code);
        EXPECT_EQ(Datum(row.out), result.result) << literal(row.in);
    }
}

TEST_F(ScriptCallsTest, ExternalParamsAnswerFromTheConfiguredList) {
    host.scripts().setExternalParams({{"src", "movie.dcr"}, {"qvClickThroughUrl", "http://ads/?u="}});
    EXPECT_EQ(Datum(2), run("externalParamCount", {}).result);
    EXPECT_EQ(Datum("src"), run("externalParamName", {Datum(1)}).result);
    EXPECT_EQ(Datum("qvClickThroughUrl"), run("externalParamName", {Datum(2)}).result);
    EXPECT_EQ(Datum("http://ads/?u="), run("externalParamValue", {Datum(2)}).result);
    // A value can be asked for by position or by name, and the name ignores letter case: "SRC"
    // finds "src".
    EXPECT_EQ(Datum("movie.dcr"), run("externalParamValue", {Datum("SRC")}).result);
    // Positions count from 1, so with two parameters both 3 and 0 are outside; the answer is VOID,
    // not a failed call.
    EXPECT_TRUE(run("externalParamName", {Datum(3)}).result.isVoid());
    EXPECT_TRUE(run("externalParamValue", {Datum(0)}).result.isVoid());
}

TEST_F(ScriptCallsTest, HandlersAreRegistrableAndUnknownOnesFail) {
    // A handler puts a value it made into out and leaves it to the caller, here run, to release
    // it.
    host.scripts().setHandler("twice", [](Host& h, std::span<const ScriptValue> args, ScriptValue* out) {
        *out = h.values().make(Datum(2 * h.read(args[0]).integer()));
        return kOk;
    });
    EXPECT_EQ(Datum(42), run("twice", {Datum(21)}).result);
    EXPECT_NE(kOk, run("noSuchHandler", {}).code);
    // Calls to handlers that do not exist are not recorded, so the failed one just above leaves no
    // entry.
    EXPECT_EQ((std::vector<std::string>{"twice"}), host.scripts().handlerCalls());
}

TEST_F(ScriptCallsTest, AHandlerCallWithoutResultLocationReleasesTheResult) {
    Symbol handler = 0;
    v->symbolFromText(values, "string", &handler);
    Value argument = host.integer(3);
    // With no place for the result, the handler still makes its text and callHandler has to
    // release it. The test itself checks the code alone; a text left behind is a matter for the
    // audit at tear down, which stays on here.
    EXPECT_EQ(kOk, scripts->ops->callHandler(scripts, handler, 1, argument.get(), nullptr));
}

TEST_F(ScriptCallsTest, ResolveUrlInScriptUsesTheConfiguredResolution) {
    char buffer[64];
    // Until a resolution is set, the reference comes back unchanged.
    ASSERT_EQ(kOk, scripts->ops->resolveUrlInScript(scripts, "page.html", buffer, sizeof buffer));
    EXPECT_STREQ("page.html", buffer);
    host.scripts().setUrlResolution([](std::string_view url, std::string& out) {
        out = "http://movie.host/dir/" + std::string(url);
        return kOk;
    });
    ASSERT_EQ(kOk, scripts->ops->resolveUrlInScript(scripts, "page.html", buffer, sizeof buffer));
    EXPECT_STREQ("http://movie.host/dir/page.html", buffer);
    // The buffer must hold the text and its terminator.
    const std::string resolved = "http://movie.host/dir/page.html";
    // The resolved text has 31 characters and needs 32 bytes, so 30 and 31 are refused along with
    // 10, and 32 is the first size that works. Unlike copyTextFromValue, this call does not cut
    // the text to fit.
    for (const uint32_t size : {uint32_t{10}, uint32_t(resolved.size() - 1), uint32_t(resolved.size())}) {
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(kBadArgumentForm, scripts->ops->resolveUrlInScript(scripts, "page.html", buffer, size))
            << size;
        // Looks at the first byte past the size given; the bytes before it are not checked.
        EXPECT_EQ('x', buffer[size]) << size;
    }
    EXPECT_EQ(kOk, scripts->ops->resolveUrlInScript(scripts, "page.html", buffer, resolved.size() + 1));
    EXPECT_EQ(resolved, buffer);
}

// Reads player properties by the module's route, while the tests set them through host.player().
class PlayerTest : public ValuesTest {
protected:
    // A player property as the module reads it: getPlayer, getPlayerProperty, release.
    Datum property(Symbol which, ResultCode* code = nullptr) {
        // The player is released before out is read: the answer is a value with a reference of its
        // own and does not depend on the player. code is optional, for tests that expect a
        // refusal; the datum is then read from an out that began as VOID.
        HostScriptCalls* scripts = host.scripts().service();
        HostPlayer* player = nullptr;
        EXPECT_EQ(kOk, scripts->ops->getPlayer(scripts, &player));
        ScriptValue out = kVoidValue;
        ResultCode result = player->ops->getPlayerProperty(player, which, &out);
        if (code) *code = result;
        player->ops->Release(player);
        Datum datum = host.read(out);
        host.values().release(out);
        return datum;
    }
    Symbol named(const char* name) { return host.values().symbol(name); }
};

TEST_F(PlayerTest, PropertiesHaveDefaultsAndCanBeSet) {
    EXPECT_EQ(Datum(0), property(named("safePlayer")));
    EXPECT_EQ(Datum(1), property(named("instance")));
    host.player().setProperty("safePlayer", Datum(1));
    host.player().setProperty("instance", Datum(7));
    EXPECT_EQ(Datum(1), property(named("safePlayer")));
    EXPECT_EQ(Datum(7), property(named("instance")));
    // Set to kOk first, so the check passes only if the call really brought back a failure.
    ResultCode code = kOk;
    property(named("noSuchProperty"), &code);
    EXPECT_NE(kOk, code);
}

TEST_F(PlayerTest, Property838AnswersTheNetPreferencesObjectWithAReference) {
    EXPECT_EQ(Datum(0), property(kNetPreferencesProperty)) << "none registered";

    // Static because the object made below is given its address, and the fixture's host, which
    // made the object, is destroyed after this function has returned.
    static const NetPreferencesOps ops = {VANDREL_HOST_BASE_SLOTS(NetPreferences),
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr};
    // The property answers with the object's address as an integer, read back below through 32
    // bits, so the object must lie at an address that fits in them.
    HostObject* preferences = host.createObject({.name = "NetPreferences", .ops = &ops, .lowAddress = true});
    host.player().setNetPreferences(interfaceOf<NetPreferences>(preferences));
    Datum answer = property(kNetPreferencesProperty);
    ASSERT_TRUE(answer.isInteger());
    // The step through uint32_t keeps the high half zero. An address such as 0x90000000 is
    // negative as a 32-bit signed integer, and widening it directly would fill the upper bits with
    // ones.
    auto* object =
        reinterpret_cast<NetPreferences*>(static_cast<uintptr_t>(static_cast<uint32_t>(answer.integer())));
    EXPECT_EQ(interfaceOf<NetPreferences>(preferences), object);
    EXPECT_EQ(1, preferences->refs) << "the reader owns a reference";
    // Gives back the reference that came with the answer; an integer datum does not release
    // anything by itself.
    object->ops->Release(object);
}

TEST_F(ValuesTest, AppInfoItemsAreConfigurableAndCutToTheBuffer) {
    HostAppInfo* info = host.appInfo().service();
    host.appInfo().set(kAppInfoProductName, "Stagora");
    host.appInfo().set(kAppInfoProductVersion, "5.0");
    char buffer[32];
    ASSERT_EQ(kOk, info->ops->getAppInfo(info, kAppInfoProductName, buffer, sizeof buffer));
    EXPECT_STREQ("Stagora", buffer);
    // Three bytes hold "5." and the terminator. The cut answer is kOk, as with copyTextFromValue.
    ASSERT_EQ(kOk, info->ops->getAppInfo(info, kAppInfoProductVersion, buffer, 3));
    EXPECT_STREQ("5.", buffer);
    host.appInfo().remove(kAppInfoRunMode);
    // An item that was removed is refused, not answered with an empty text.
    EXPECT_NE(kOk, info->ops->getAppInfo(info, kAppInfoRunMode, buffer, sizeof buffer));
}

// A module that hands the host a value it does not have, or no place for
// what it asked for, gets a code instead of a crash; a stale value is noted
// as the module's fault.
TEST_F(ValuesTest, ServiceCallsWithoutWhatTheyNeedAreRefused) {
    ScriptValue released;
    v->valueFromInteger(values, 7, &released);
    v->releaseValue(values, &released);
    HostScriptCalls* scripts = host.scripts().service();
    HostPlayer* player = nullptr;
    ASSERT_EQ(kOk, scripts->ops->getPlayer(scripts, &player));
    HostRegistry* registry = host.registry().service();
    // Its address is all that matters: openKey gets a pointer to pass as context, and the number
    // in it is not used.
    int context = 0;
    RegistryKey* key = nullptr;
    ASSERT_EQ(kOk, registry->ops->openKey(registry, &context, &kScriptClassId, &kScriptInterfaceId, &key));
    // Each call is wrapped in a function so that it runs inside the loop, between the two counts
    // of violations. Made while the table is built, all of them would come before the first count.
    const struct {
        const char* call;
        std::function<ResultCode()> make;
        bool noted;
    } rows[] = {
        {"retainValue, a released value", [&] { return v->retainValue(values, &released); }, true},
        {"getPlayerProperty, no answer",
         [&] { return player->ops->getPlayerProperty(player, kNetPreferencesProperty, nullptr); }, false},
        {"setValue, no name", [&] { return key->ops->setValue(key, kRegistryTypeText, "x", 0, nullptr); },
         false},
        {"setValue, a size with no data",
         [&] { return key->ops->setValue(key, kRegistryTypeFlag, nullptr, 1, "flag"); }, false},
        {"openKey, no class",
         [&] { return registry->ops->openKey(registry, &context, nullptr, &kScriptInterfaceId, &key); },
         false},
        {"openKey, no interface",
         [&] { return registry->ops->openKey(registry, &context, &kScriptClassId, nullptr, &key); }, false},
        {"openKey, no answer",
         [&] {
             return registry->ops->openKey(registry, &context, &kScriptClassId, &kScriptInterfaceId, nullptr);
         },
         false},
    };
    for (const auto& row : rows) {
        const size_t violationsBefore = host.audit().violations.size();
        EXPECT_EQ(kBadArgumentForm, row.make()) << row.call;
        EXPECT_EQ(row.noted, host.audit().violations.size() > violationsBefore) << row.call;
    }
    // The row with a size but no data named "flag", so finding nothing under that name shows that
    // the refused call did not leave a half-made entry.
    EXPECT_EQ(nullptr, host.registry().find(kScriptClassId, kScriptInterfaceId, "flag"));
    // The reference from getPlayer has to go before the leaks are read below.
    player->ops->Release(player);
    auditAtTearDown = false;  // the stale value was the point
    EXPECT_TRUE(host.audit().leaks.empty()) << host.audit().report();
}

TEST_F(ValuesTest, RegistryStoresWhatIsSet) {
    HostRegistry* registry = host.registry().service();
    int context = 0;
    RegistryKey* key = nullptr;
    ASSERT_EQ(kOk, registry->ops->openKey(registry, &context, &kScriptClassId, &kScriptInterfaceId, &key));
    ASSERT_NE(nullptr, key);
    // A text is passed with size 0 and its length is found from its terminator; the flag after it
    // is raw data, and there the size of 1 says how many bytes to take.
    ASSERT_EQ(kOk, key->ops->setValue(key, kRegistryTypeText, "table\n", 0, "msgTable"));
    const uint8_t one = 1;
    ASSERT_EQ(kOk, key->ops->setValue(key, kRegistryTypeFlag, &one, 1, "safeForQuorvane"));

    const RegistryValue* table = host.registry().find(kScriptClassId, kScriptInterfaceId, "msgTable");
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(kRegistryTypeText, table->type);
    EXPECT_EQ("table\n", table->bytes);
    // Holds the size argument as the caller gave it, 0, and not the six bytes that were stored.
    EXPECT_EQ(0u, table->sizeArgument);
    const RegistryValue* flag = host.registry().find(kScriptClassId, kScriptInterfaceId, "safeForQuorvane");
    ASSERT_NE(nullptr, flag);
    EXPECT_EQ(std::string(1, '\x01'), flag->bytes);
    EXPECT_EQ(1u, flag->sizeArgument);
    // Compares addresses: the host must have been handed this very context.
    EXPECT_EQ(&context, host.registry().lastContext());
    // The call log shows a text value as text, and other data by its address.
    EXPECT_EQ(1, host.probe().logged("RegistryKey.setValue(9, \"table\\n\", 0, \"msgTable\")"))
        << host.probe().logText();
    // The flag's data must not appear as a quoted text, since a byte pointer need not lead to a
    // terminator.
    EXPECT_EQ(0, host.probe().logged("RegistryKey.setValue(6, \"")) << host.probe().logText();
    // The same interface and name under another class find nothing, so the class is part of what a
    // value is stored under.
    EXPECT_EQ(nullptr, host.registry().find(kRegistrationClassId, kScriptInterfaceId, "msgTable"));
}

}  // namespace
}  // namespace vandrel::host
