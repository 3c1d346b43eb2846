#include "urlform/url_encode.h"

#include "instance/script_instance.h"
#include "urlform/form.h"

namespace vandrel {

namespace {

// Frees the blocks of a FormArguments when the call ends.
class FormRelease {
public:
    FormRelease(HostHeap* heap, FormArguments& form) : heap_(heap), form_(form) {}
    FormRelease(const FormRelease&) = delete;
    FormRelease& operator=(const FormRelease&) = delete;
    ~FormRelease() { releaseFormArguments(heap_, form_); }

private:
    HostHeap* heap_;
    FormArguments& form_;
};

}  // namespace

ResultCode urlEncode(InterfaceObject* self, CallRecord* call) {
    ScriptInstance* instance = instanceOf(self);
    FormArguments form;
    ResultCode code = readFormArguments(instance, call, 1, false, Escaping::Url, &form);
    if (code != kOk) return code;
    FormRelease formRelease(instance->heap, form);

    // A text form was converted to its character set and escaped while it
    // was read, and a property list's pairs were escaped one by one.
    const char* result = form.formText != nullptr ? form.formText : "";
    HostValues* values = instance->values;
    return values->ops->valueFromText(values, result, &call->result);
}

}  // namespace vandrel
