/*
 * Runs a small DDE server on a thread of its own and notes what clients ask of it. The constructor
 * starts the thread and waits until registration has succeeded or failed; from then on the
 * thread's message loop lets DDEML call browserCallback, which finds its instance, names and logs
 * in the variables at file scope. Those variables serve one object at a time, so a browser must be
 * stopped before the next one is made. The logs are written without a lock and may be read once
 * stop() has joined the thread.
 */
#include "dde_browser.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <ddeml.h>

namespace vandrel::win32test {
namespace {

// DDEML hands the callback no context of its own; one browser serves at a time.
DWORD servingInstance = 0;
HSZ serviceName = nullptr;
HSZ activateTopic = nullptr;
// Both logs point into the DdeBrowser being served, which owns the vectors.
std::vector<DdeConnect>* connectLog = nullptr;
std::vector<DdeRequest>* requestLog = nullptr;

// The length answered leaves out the terminating zero, so at most 1023 characters fit the buffer.
std::string textOf(HSZ text) {
    char buffer[1024];
    DWORD length = DdeQueryStringA(servingInstance, text, buffer, sizeof buffer, CP_WINANSI);
    return std::string(buffer, length);
}

bool isBrowserTopic(const std::string& topic) { return topic == "WWW_OpenUrl" || topic == "WWW_Activate"; }

HDDEDATA CALLBACK browserCallback(UINT type, UINT format, HCONV conversation, HSZ topic, HSZ item, HDDEDATA,
                                  ULONG_PTR data1, ULONG_PTR) {
    switch (type) {
        case XTYP_CONNECT: {
            // For a connect, data1 is the address of the client's conversation context, or 0 when
            // it passed none; size and code page then stay 0.
            DdeConnect connect{textOf(topic), data1 != 0, 0, 0};
            if (const auto* context = reinterpret_cast<const CONVCONTEXT*>(data1)) {
                connect.contextSize = context->cb;
                connect.codePage = context->iCodePage;
            }
            // Noted before the topic is judged, so refused connects are in the log as well.
            connectLog->push_back(connect);
            // DDEML reads this result as a yes or no, not as a data handle: nonzero accepts the
            // conversation.
            return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(isBrowserTopic(connect.topic)));
        }
        case XTYP_WILDCONNECT: {
            // A connect that names no service or topic: offered one pair,
            // this service with the activation topic.
            connectLog->push_back({"*", data1 != 0, 0, 0});
            // The pair of nulls ends the list. DDEML copies the array, so it may live on the
            // stack.
            HSZPAIR pairs[2] = {{serviceName, activateTopic}, {nullptr, nullptr}};
            return DdeCreateDataHandle(servingInstance, reinterpret_cast<LPBYTE>(pairs), sizeof pairs, 0,
                                       nullptr, format, 0);
        }
        case XTYP_REQUEST: {
            CONVINFO info{};
            info.cb = sizeof info;
            DdeQueryConvInfo(conversation, QID_SYNC, &info);
            requestLog->push_back({textOf(info.hszTopic), textOf(item), format});
            // Every request gets the same answer, whatever its topic or item. sizeof counts the
            // closing zero that CF_TEXT needs, so 4 bytes are sent.
            static const char answer[] = "0x1";
            return DdeCreateDataHandle(servingInstance, reinterpret_cast<LPBYTE>(const_cast<char*>(answer)),
                                       sizeof answer, 0, item, CF_TEXT, 0);
        }
        default:
            return nullptr;
    }
}

}  // namespace

DdeBrowser::DdeBrowser(std::string service) : service_(std::move(service)) {
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Started in the body, when all members, including those declared after thread_, are
    // initialized.
    thread_ = std::thread([this, ready] {
        threadId_ = GetCurrentThreadId();
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, before anyone posts
        connectLog = &connects_;
        requestLog = &requests_;
        // The instance must be 0 on entry to ask for a new one. Skipping the notifications leaves
        // the callback only the transactions that want an answer.
        if (DdeInitializeA(&servingInstance, browserCallback, APPCLASS_STANDARD | CBF_SKIP_ALLNOTIFICATIONS,
                           0) == DMLERR_NO_ERROR) {
            serviceName = DdeCreateStringHandleA(servingInstance, service_.c_str(), CP_WINANSI);
            activateTopic = DdeCreateStringHandleA(servingInstance, "WWW_Activate", CP_WINANSI);
            started_ = serviceName != nullptr && activateTopic != nullptr &&
                       DdeNameService(servingInstance, serviceName, nullptr, DNS_REGISTER) != nullptr;
        }
        // Signalled after a failure too, or the constructor would wait forever. The thread enters
        // its loop in either case, so stop() ends it the same way.
        SetEvent(ready);
        while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
        // WM_QUIT has ended the loop. DDEML ties an instance to its thread, so the cleanup happens
        // here and not in stop(); the names go before the instance they belong to.
        if (serviceName != nullptr) {
            DdeNameService(servingInstance, serviceName, nullptr, DNS_UNREGISTER);
            DdeFreeStringHandle(servingInstance, serviceName);
        }
        if (activateTopic != nullptr) DdeFreeStringHandle(servingInstance, activateTopic);
        serviceName = activateTopic = nullptr;
        if (servingInstance != 0) DdeUninitialize(servingInstance);
        servingInstance = 0;
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
}

DdeBrowser::~DdeBrowser() { stop(); }

// A second call finds nothing to join and returns, so a test may stop the browser early and leave
// the destructor to call this again.
void DdeBrowser::stop() {
    if (!thread_.joinable()) return;
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    thread_.join();
}

}  // namespace vandrel::win32test
