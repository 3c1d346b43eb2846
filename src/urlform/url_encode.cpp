#include "urlform/url_encode.h"

#include "instance/script_instance.h"
#include "urlform/encode.h"
#include "urlform/form.h"
#include "urlform/text_block.h"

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
    ResultCode code = readFormArguments(instance, call, 1, false, &form);
    if (code != kOk) return code;
    FormRelease formRelease(instance->heap, form);

    // A text form was converted to its character set while it was read.
    char* escaped = nullptr;
    const char* result = "";
    if (form.formIsEncoded) {
        result = form.formText;
    } else if (form.formText != nullptr) {
        code = encodeText(instance->heap, form.formText, Escaping::Url, form.platform, nullptr, &escaped);
        if (code != kOk) return code;
        result = escaped;
    }
    HostValues* values = instance->values;
    code = values->ops->valueFromText(values, result, &call->result);
    freeTextBlock(instance->heap, escaped);
    return code;
}

}  // namespace vandrel
