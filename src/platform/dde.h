// The DDE client functions and the two window calls that opening a page in a
// stand-alone browser needs. On Windows they are the system's own; elsewhere
// they stand in for them (see dde_stand_in.h): no DDE server ever answers
// unless a test installs one.
#pragma once

#include "vandrel/base.h"

namespace vandrel::platform {

// Handles of the DDE library, opaque and pointer-sized like the system's.
using DdeInstance = uint32_t;  // DWORD idInst
struct DdeStringTag;
using DdeString = DdeStringTag*;  // HSZ
struct DdeConversationTag;
using DdeConversation = DdeConversationTag*;  // HCONV
struct DdeDataTag;
using DdeData = DdeDataTag*;  // HDDEDATA
struct WindowTag;
using WindowHandle = WindowTag*;  // HWND

inline constexpr uint32_t kDdeNoError = 0;                        // DMLERR_NO_ERROR
inline constexpr uint32_t kDdeClientOnly = 0x10;                  // APPCMD_CLIENTONLY
inline constexpr uint32_t kDdeSkipAllNotifications = 0x003C0000;  // CBF_SKIP_ALLNOTIFICATIONS
inline constexpr int32_t kCodePageWinAnsi = 1004;                 // CP_WINANSI
inline constexpr uint32_t kClipboardText = 1;                     // CF_TEXT
inline constexpr uint32_t kTransactionRequest = 0x20B0;           // XTYP_REQUEST
inline constexpr uint32_t kTransactionAdviseData = 0x4010;        // XTYP_ADVDATA
inline constexpr uintptr_t kDdeAcknowledged = 0x8000;             // DDE_FACK
inline constexpr uint32_t kCurrentTransaction = 0xFFFFFFFFu;      // QID_SYNC

// The callback given to ddeInitialize, with the system's parameters.
using DdeCallback = DdeData(VANDREL_CALL*)(uint32_t transactionType, uint32_t format,
                                           DdeConversation conversation, DdeString text1, DdeString text2,
                                           DdeData data, uintptr_t data1, uintptr_t data2);

// CONVCONTEXT: 36 bytes on every Windows target, its quality-of-service part
// (SECURITY_QUALITY_OF_SERVICE) 12.
struct DdeQualityOfService {
    uint32_t length;
    int32_t impersonationLevel;  // 2: SecurityImpersonation
    uint8_t contextTracking;     // 0: static
    uint8_t effectiveOnly;       // 1: true
};
struct DdeConversationContext {
    uint32_t size;
    uint32_t flags;
    uint32_t country;
    int32_t codePage;
    uint32_t language;
    uint32_t security;
    DdeQualityOfService quality;
};
static_assert(sizeof(DdeQualityOfService) == 12);
static_assert(sizeof(DdeConversationContext) == 36);

// What is asked and answered of CONVINFO. size is the record size the caller
// states (96 for the 32-bit CONVINFO); only the partner window is read back.
struct DdeConversationInfo {
    uint32_t size;
    WindowHandle partnerWindow;
};

// DdeInitializeA: kDdeNoError and the instance in *instance, or an error.
uint32_t ddeInitialize(DdeInstance* instance, DdeCallback callback, uint32_t commands);
// DdeUninitialize: frees every conversation, string and data handle of the instance.
bool ddeUninitialize(DdeInstance instance);
// DdeCreateStringHandleA: null on failure.
DdeString ddeCreateString(DdeInstance instance, const char* text, int32_t codePage);
// DdeFreeStringHandle.
bool ddeFreeString(DdeInstance instance, DdeString text);
// DdeConnect: null service and topic accept any server that answers. Null on failure.
DdeConversation ddeConnect(DdeInstance instance, DdeString service, DdeString topic,
                           const DdeConversationContext* context);
// DdeDisconnect.
bool ddeDisconnect(DdeConversation conversation);
// DdeClientTransaction: the data the server answers (owned by the instance),
// or null when the transaction failed or timed out.
DdeData ddeClientTransaction(const void* data, uint32_t dataLength, DdeConversation conversation,
                             DdeString item, uint32_t format, uint32_t transactionType, uint32_t timeoutMs);
// DdeQueryConvInfo: true when info->partnerWindow was filled.
bool ddeQueryConversationInfo(DdeConversation conversation, uint32_t transactionId,
                              DdeConversationInfo* info);

// IsWindow and SetForegroundWindow.
bool isWindow(WindowHandle window);
bool setForegroundWindow(WindowHandle window);

}  // namespace vandrel::platform
