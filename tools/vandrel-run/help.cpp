/*
 * Keeps the help text as tables of fixed strings and turns them into lines for printing. The
 * module's table is made by expanding the contract's function list through a switch, the tool's
 * table is written out by hand, and both are built on first use and then shared. Lookup walks the
 * module's table first, then the tool's, by exact spelling. When it finds nothing, the same names
 * go through an edit-distance search that ignores case, so the answer can suggest a near name.
 */
#include "help.h"

#include <algorithm>
#include <cctype>

#include "vandrel/functions.h"

namespace vandrel_run {

namespace {

// How a call of one of the module's functions is written and what it does.
// The switch names every selector, so a function added to the contract's
// list does not build until it has its help.
struct Usage {
    // The whole call with its name, not just the part in parentheses, so the help lines can print
    // it unchanged.
    const char* arguments;
    const char* summary;
};

// Has no default on purpose: with one, the compiler could no longer point out a selector that
// lacks its case.
Usage usageOf(vandrel::ScriptSelector selector) {
    switch (selector) {
        case vandrel::kSelectorNetStatus:
            return {"netStatus(text)",
                    "a text for the browser's status line (the message window in authoring)"};
        case vandrel::kSelectorGetNetText:
            return {"getNetText(url [, form] [, platform] [, charSet])", "starts fetching a text; the ID"};
        case vandrel::kSelectorPostNetText:
            return {"postNetText(url, form [, platform] [, charSet] [, mimeType])",
                    "starts posting a form or text to an http URL; the ID"};
        case vandrel::kSelectorGotoNetMovie:
            return {"gotoNetMovie(url)",
                    "starts loading a movie (url#destination for a place in it); the ID"};
        case vandrel::kSelectorPreloadNetThing:
            return {"preloadNetThing(url)", "starts fetching a file into the cache; the ID"};
        case vandrel::kSelectorNetAbort:
            return {"netAbort([id or url])", "stops a transfer and gives up its record"};
        case vandrel::kSelectorGotoNetPage:
            return {"gotoNetPage(url [, target])", "opens a page in the browser; 1 when it was handed over"};
        case vandrel::kSelectorGetLatestNetID:
            return {"getLatestNetID()", "the ID of the latest transfer"};
        case vandrel::kSelectorNetError:
            return {"netError([id])", "\"\" while running, \"OK\" when done, else the error as an integer"};
        case vandrel::kSelectorNetDone:
            return {"netDone([id])", "1 when the transfer has finished, else 0"};
        case vandrel::kSelectorNetTextResult:
            return {"netTextResult([id])", "the text received"};
        case vandrel::kSelectorNetMime:
            return {"netMime([id])", "the MIME type received"};
        case vandrel::kSelectorNetLastModDate:
            return {"netLastModDate([id])", "the modification date received, as text"};
        case vandrel::kSelectorExternalEvent:
            return {"externalEvent(text)", "a text for the browser around the movie"};
        case vandrel::kSelectorNetPresent:
            return {"netPresent()", "1: the module is there"};
        case vandrel::kSelectorDownloadNetThing:
            return {"downloadNetThing(url, destination)", "starts copying a URL into a file; the ID"};
        case vandrel::kSelectorClearCache:
            return {"clearCache()", "empties the host's cache"};
        case vandrel::kSelectorCacheSize:
            return {"cacheSize([kilobytes])", "the cache size in kilobytes; sets it when given"};
        case vandrel::kSelectorCacheDocVerify:
            return {"cacheDocVerify([#once or #always])", "how often the cache checks a document"};
        case vandrel::kSelectorProxyServer:
            return {"proxyServer(#http or #ftp [, server, port] or [, #port]); proxyServer(#stop)",
                    "the proxy of a protocol; sets it, or stops every proxy"};
        case vandrel::kSelectorBrowserName:
            return {"browserName([path]) or browserName(#enabled [, flag])", "the browser program"};
        case vandrel::kSelectorTellStreamStatus:
            return {"tellStreamStatus([integer])", "whether stream status is reported"};
        case vandrel::kSelectorGetStreamStatus:
            return {"getStreamStatus([id or url])",
                    "[#URL: .., #state: .., #bytesSoFar: .., #bytesTotal: .., #error: ..]"};
        case vandrel::kSelectorUrlEncode:
            return {"urlEncode(form [, platform] [, charSet])",
                    "a property list or text as URL-encoded text"};
        // The count closes the enumeration and is no function; it is listed so the switch covers
        // the enumeration without a default.
        case vandrel::kScriptFunctionCount:
            break;
    }
    // Reached for the count or a value outside the enumeration. Empty strings rather than null
    // pointers, because callers append these fields to a std::string.
    return {"", ""};
}

FunctionHelp withName(const char* name, Usage usage) { return {name, usage.arguments, usage.summary}; }

}  // namespace

// Built once, on the first call, and never changed afterwards, so references and pointers into it
// stay good until the program ends.
const std::vector<FunctionHelp>& moduleFunctionHelp() {
    static const std::vector<FunctionHelp> functions = [] {
        std::vector<FunctionHelp> all;
// The contract's list calls this macro with three values per function. The first becomes the name
// as text, the second is glued to kSelector to pick the case in usageOf, and the third is not
// needed here. A new function thus enters the table by being in the list.
#define VANDREL_RUN_HELP(name, Name, line) all.push_back(withName(#name, usageOf(vandrel::kSelector##Name)));
        VANDREL_SCRIPT_FUNCTIONS(VANDREL_RUN_HELP)
#undef VANDREL_RUN_HELP
        return all;
    }();
    return functions;
}

const std::vector<FunctionHelp>& toolFunctionHelp() {
    static const std::vector<FunctionHelp> functions = {
        {"errorName", "errorName(code)",
         "vandrel-run's, not the module's: the name of a code as netError shows it (8596: NetHttpStatus404)"},
        {"errorDescription", "errorDescription(code)",
         "vandrel-run's, not the module's: a code described in words (8596: HTTP status 404)"},
    };
    return functions;
}

// The match is exact, case included: netdone finds nothing here, and helpLinesFor then suggests
// netDone. The pointer leads into one of the two static tables, so the caller must not free it and
// may keep it.
const FunctionHelp* findFunctionHelp(const std::string& name) {
    // Loops over the addresses of the tables, since a list of the vectors themselves would copy
    // them and the returned pointer would dangle.
    for (const auto* table : {&moduleFunctionHelp(), &toolFunctionHelp()})
        for (const FunctionHelp& function : *table)
            if (name == function.name) return &function;
    return nullptr;
}

std::vector<std::string> helpLines() {
    std::vector<std::string> lines = {
        "statements, one per line:",
        "  NAME = EXPR            keep a value under a name",
        "  functionName(arg, ...) call a function",
        "  print EXPR             a text as its bytes, other values as literals",
        "  wait NAME, ...         until each transfer whose ID is kept under a name is done",
        "  idle N                 N idle ticks",
        "  sleep MS               idle ticks for MS milliseconds",
        "  help [NAME]            this text, or one function",
        "  quit, exit             end (so does end of input)",
        "values: 12 -3 0x800407E1 \"text\\r\\n\" #symbol [1, \"a\"] [#name: 1, \"k\": 2] [:] VOID NAME a & b",
        "the module's functions:",
    };
    for (const FunctionHelp& function : moduleFunctionHelp())
        lines.push_back(std::string("  ") + function.arguments);
    lines.push_back("vandrel-run's own functions:");
    for (const FunctionHelp& function : toolFunctionHelp())
        lines.push_back(std::string("  ") + function.arguments);
    return lines;
}

// A known name gives two lines, the call and its indented summary; an unknown one gives a single
// line.
std::vector<std::string> helpLinesFor(const std::string& name) {
    if (const FunctionHelp* function = findFunctionHelp(name))
        return {function->arguments, std::string("  ") + function->summary};
    std::vector<std::string> names;
    for (const auto* table : {&moduleFunctionHelp(), &toolFunctionHelp()})
        for (const FunctionHelp& known : *table) names.push_back(known.name);
    // Both tables supply candidates, in lookup order, which also decides ties. For netDne the
    // result is "no function netDne (did you mean netDone?)"; with nothing near enough,
    // closestName returns an empty text and the question is left out.
    const std::string near = closestName(name, names);
    return {"no function " + name + (near.empty() ? std::string() : " (did you mean " + near + "?)")};
}

// Assignments and bare calls have no entry, because they begin with a name of the user's choosing
// rather than a fixed word.
const std::vector<std::string>& statementWords() {
    static const std::vector<std::string> words = {"print", "wait", "idle", "sleep", "help", "quit", "exit"};
    return words;
}

namespace {

// Levenshtein distance over bytes, ignoring ASCII case.
size_t editDistance(const std::string& a, const std::string& b) {
    // One row stands in for the full table. After i rounds, row[j] is the cost of turning the
    // first i bytes of a into the first j bytes of b; at the start, that is j insertions.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous round's value one column to the left, which the single row is about
        // to overwrite.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The cast matters: tolower is undefined for negative values, which bytes above 127
            // are where char is signed.
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            // The cheapest of deleting a byte of a, inserting a byte of b, or replacing one, which
            // is free when the two match. For "ab" and "b", deleting the a costs 1 and the
            // matching b adds nothing, so the result is 1.
            const size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            // Must come before the write to row[j], or the next column would take this round's
            // value for the diagonal.
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

}  // namespace

// Returns a copy of the winning candidate, so the list may be a temporary. A candidate differing
// in case alone has distance 0 and wins over a real edit.
std::string closestName(const std::string& name, const std::vector<std::string>& candidates) {
    // A slip is a few edits, fewer for a short name; case alone never counts.
    const size_t allowed = std::max<size_t>(1, std::min<size_t>(3, name.size() / 3));
    std::string best;
    // Starting one above the limit lets the single comparison below both enforce the limit and
    // find the minimum.
    size_t bestDistance = allowed + 1;
    for (const std::string& candidate : candidates) {
        const size_t distance = editDistance(name, candidate);
        // Strictly less, so among equally close candidates the earliest in the list is kept.
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace vandrel_run
