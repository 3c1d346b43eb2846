// The browser recorder between the browser-host service and the browser
// behind it, called through the service's table as the module calls it: each
// call is recorded, a refusal set for it is the answer, and any other call
// goes on to the browser behind, whose code is then the answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vandrel_host/core/host.h"
#include "vandrel_host/doubles/browser_recorder.h"
#include "vandrel_host/streams/browser_host.h"

namespace vandrel::host {
namespace {

// Each call that reaches the browser behind gets this code. It is not kOk, so its coming back
// shows the answer was passed through and not made up on the way.
constexpr ResultCode kBehindAnswer = resultFromBits(0x80004005u);

// One operation of the table as a row for the tests to loop over. The name must match the string
// BehindBrowser gives to reach, because the tests compare the two.
struct BrowserCall {
    const char* name;
    ResultCode (*call)(BrowserHost* browser);
    void (BrowserRecorder::*answer)(ResultCode);
    size_t (*recorded)(const BrowserRecorder& recorder);
};

const BrowserCall kCalls[] = {
    {"openPage", [](BrowserHost* b) { return b->ops->openPage(b, "http://x/", "_new"); },
     &BrowserRecorder::answerOpenPage, [](const BrowserRecorder& r) { return r.openedPages().size(); }},
    {"setStatusText", [](BrowserHost* b) { return b->ops->setStatusText(b, "ABC"); },
     &BrowserRecorder::answerStatusText, [](const BrowserRecorder& r) { return r.statusTexts().size(); }},
    {"sendExternalEvent", [](BrowserHost* b) { return b->ops->sendExternalEvent(b, "ABC"); },
     &BrowserRecorder::answerExternalEvent,
     [](const BrowserRecorder& r) { return r.externalEvents().size(); }},
};

// The browser behind the service: it counts what reached it.
struct BehindBrowser {
    // Names in order of arrival. The tests compare the whole list, so a call passed on twice fails
    // as surely as one that is lost.
    std::vector<std::string> reached;
    // The functions capture this, so the object must stay in place for as long as calls are made
    // through the service.
    EmbeddingBrowser functions() {
        return {
            .openPage = [this](const std::string&, const std::string&) { return reach("openPage"); },
            .setStatusText = [this](const std::string&) { return reach("setStatusText"); },
            .sendExternalEvent = [this](const std::string&) { return reach("sendExternalEvent"); },
        };
    }
    ResultCode reach(const char* name) {
        reached.push_back(name);
        return kBehindAnswer;
    }
};

TEST(BrowserRecorder, RecordsEveryCallAndPassesOnWhatItDoesNotRefuse) {
    // kOk set as the answer means no refusal, so the call goes on. Each refusal is tried on each
    // operation, even one it is not named for, such as kBrowserRefusedEvent on openPage.
    const struct {
        ResultCode recorderAnswer;
        ResultCode answer;
        bool reachesBehind;
    } rows[] = {
        {kOk, kBehindAnswer, true},
        {kBrowserRefusedText, kBrowserRefusedText, false},
        {kBrowserRefusedEvent, kBrowserRefusedEvent, false},
    };
    for (const BrowserCall& call : kCalls) {
        for (const auto& row : rows) {
            // Everything is built anew for each row, so the expected count of one recorded call
            // cannot include an earlier row's.
            Host host;
            BrowserHostService service(host);
            BehindBrowser behind;
            service.passOnTo(behind.functions());
            BrowserRecorder recorder(service);
            (recorder.*call.answer)(row.recorderAnswer);
            EXPECT_EQ(row.answer, call.call(recorder.service())) << call.name;
            EXPECT_EQ(1u, call.recorded(recorder)) << call.name;
            EXPECT_EQ(row.reachesBehind ? std::vector<std::string>{call.name} : std::vector<std::string>{},
                      behind.reached)
                << call.name << " answered " << row.recorderAnswer;
        }
    }
}

TEST(BrowserRecorder, GoneItLeavesTheCallsToTheBrowserBehind) {
    for (const BrowserCall& call : kCalls) {
        Host host;
        BrowserHostService service(host);
        BehindBrowser behind;
        service.passOnTo(behind.functions());
        {
            // The recorder ends with this block while its refusal is still set. A refusal that
            // outlived it would come back below in place of kBehindAnswer, and nothing would reach
            // the browser behind.
            BrowserRecorder recorder(service);
            (recorder.*call.answer)(kBrowserRefusedText);
        }
        EXPECT_EQ(kBehindAnswer, call.call(service.service())) << call.name;
        EXPECT_EQ(std::vector<std::string>{call.name}, behind.reached);
    }
}

}  // namespace
}  // namespace vandrel::host
