// The address book file ("recipients.json").
#include "FuzzInput.h"
#include "model/JsonCoding.h"
#include "model/RecipientContact.h"
#include "platform/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace veltrona;
    try {
        const QList<RecipientContact> contacts = RecipientContact::listFromJson(json::parse(fuzz::bytes(data, size)));
        // Writes what was read and reads it again. Only the counts are compared, so a contact lost
        // or merged on the second pass aborts, while a changed field goes unnoticed.
        const QList<RecipientContact> again = RecipientContact::listFromJson(json::parse(json::serialize(RecipientContact::toJson(contacts))));
        fuzz::require(again.size() == contacts.size());
    } catch (const DecodingError&) {
    }
    return 0;
}
