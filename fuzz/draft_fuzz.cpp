// Draft files (binary property lists): any bytes are a draft or a DecodingError, and a draft that
// was read is written and read again.
#include "FuzzInput.h"
#include "model/KeyedCoding.h"
#include "platform/Errors.h"
#include "store/Drafts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace veltrona;
    const QByteArray bytes = fuzz::bytes(data, size);
    try {
        (void)keyed::toJson(keyed::fromPropertyList(bytes));
    } catch (const DecodingError&) {
    }
    try {
        const SavedDraft draft = SavedDraft::fromPropertyList(bytes);
        const SavedDraft again = SavedDraft::fromPropertyList(draft.propertyList());
        fuzz::require(again.id() == draft.id());
    } catch (const DecodingError&) {
    }
    return 0;
}
