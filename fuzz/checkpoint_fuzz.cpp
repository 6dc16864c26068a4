// The background helper's checkpoint ("notification-checkpoint.json").
#include "FuzzInput.h"
#include "background/NotificationCheckpoint.h"
#include "platform/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace veltrona;
    try {
        const NotificationCheckpoint checkpoint = NotificationCheckpoint::decode(fuzz::bytes(data, size));
        // A checkpoint that decodes must survive encoding with the same processed and cursor
        // values; other fields are not compared.
        const NotificationCheckpoint again = NotificationCheckpoint::decode(checkpoint.encoded());
        // Bytes that do not decode never get here.
        fuzz::require(again.processed == checkpoint.processed && again.cursor == checkpoint.cursor);
    } catch (const DecodingError&) {
    }
    return 0;
}
