/*
 * Turns a netId from the script into an answer taken from the transfer table. Apart from the
 * latest-ID query, each one finds its record by the ID and writes a number or a text into the
 * call's result; an unknown ID gets an ordinary answer and no error code. The text, MIME type and
 * date queries share one path, which first picks a handle and then converts it while it is locked.
 * The done query runs a poll pass first, so asking can itself move transfers on.
 */
#include "netops/queries.h"

#include "netops/notifications.h"
#include "netops/operation_table.h"
#include "netops/poll.h"
#include "instance/conventions.h"

namespace vandrel {
namespace {

constexpr int32_t kQueryText = 0;
constexpr int32_t kQueryMimeType = 1;
constexpr int32_t kQueryDate = 2;

void answerInteger(InterfaceObject* self, CallRecord* call, int32_t number) {
    HostValues* values = instanceOf(self)->values;
    if (values != nullptr) values->ops->valueFromInteger(values, number, &call->result);
}

void answerText(InterfaceObject* self, CallRecord* call, const char* text) {
    HostValues* values = instanceOf(self)->values;
    if (values != nullptr) values->ops->valueFromText(values, text, &call->result);
}

// The handle stays with its owner; the lock has to last only until the text is converted. A null
// handle and a failed lock both read as an empty text.
void answerHandleText(InterfaceObject* self, CallRecord* call, HostHandle handle) {
    if (handle == nullptr) {
        answerText(self, call, "");
        return;
    }
    HandleLock text(instanceOf(self)->handles, handle);
    answerText(self, call, text.get() != nullptr ? text.get() : "");
}

int32_t queriedRecord(InterfaceObject* self, const CallRecord* call) {
    return findRecord(self, netIdArgument(self, call));
}

// The handle a text query answers with; null when there is none.
HostHandle queriedText(InterfaceObject* self, int32_t index, int32_t which) {
    ScriptInstance* instance = instanceOf(self);
    if (which == kQueryText) {
        RecordRef record(instance, index);
        if (!record || record->state != OpState::Done) return nullptr;
        // Written to the table's own record, and before the error check, so a failed transfer also
        // becomes free for recycling once its text was asked for.
        record->keepCount = 0;
        // A failed text transfer has no text. The host may end a stream with
        // a failure by its notice, after part of the text arrived.
        if (record->error != kOk && record->error != kNoDataYet) return nullptr;
        return record->textResult;
    }
    HostHandle NetOperation::*field =
        which == kQueryMimeType ? &NetOperation::mimeType : &NetOperation::lastModified;
    NetOperation copy;
    if (!readRecord(instance, index, &copy)) return nullptr;
    if (copy.*field == nullptr) {
        // The capture writes into the table, so the copy taken above is out of date and has to be
        // read again.
        captureMetadata(self, index);
        if (!readRecord(instance, index, &copy)) return nullptr;
    }
    return copy.*field;
}

}  // namespace

ResultCode getLatestNetID(InterfaceObject* self, CallRecord* call) {
    ScriptInstance* instance = instanceOf(self);
    if (instance->notifyClient == nullptr) registerNotifications(self);
    answerInteger(self, call, latestNetId(instance));
    return kOk;
}

ResultCode netError(InterfaceObject* self, CallRecord* call) {
    NetOperation copy;
    if (!readRecord(instanceOf(self), queriedRecord(self, call), &copy)) {
        answerText(self, call, "");
        return kOk;
    }
    scriptErrorValue(self, copy.state, copy.error, &call->result);
    return kOk;
}

// The pass comes first so that a script waiting in a loop sees its transfer advance. Only a record
// found InProgress gives 0; a Done one and an unknown ID both give 1, so waiting on a wrong ID
// ends at once.
ResultCode netDone(InterfaceObject* self, CallRecord* call) {
    pollOperations(self, false);
    NetOperation copy;
    const bool running =
        readRecord(instanceOf(self), queriedRecord(self, call), &copy) && copy.state == OpState::InProgress;
    answerInteger(self, call, running ? 0 : 1);
    return kOk;
}

ResultCode textQuery(InterfaceObject* self, CallRecord* call, int32_t which) {
    const int32_t index = queriedRecord(self, call);
    answerHandleText(self, call, index < 0 ? nullptr : queriedText(self, index, which));
    return kOk;
}

ResultCode netTextResult(InterfaceObject* self, CallRecord* call) {
    return textQuery(self, call, kQueryText);
}

ResultCode netMime(InterfaceObject* self, CallRecord* call) { return textQuery(self, call, kQueryMimeType); }

ResultCode netLastModDate(InterfaceObject* self, CallRecord* call) {
    return textQuery(self, call, kQueryDate);
}

}  // namespace vandrel
