// Gmail's batch answers: the first line is the answer's Content-Type, the first byte after it the
// number of parts asked for, the rest the body; each part's body is then read as a thread.
#include "FuzzInput.h"
#include "gmail/GmailBatch.h"
#include "gmail/GmailThread.h"
#include "platform/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace veltrona;
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype newline = input.indexOf('\n');
    if (newline < 0 || newline + 1 >= input.size())
        return 0;
    const QString contentType = QString::fromUtf8(input.left(newline));
    const int count = static_cast<unsigned char>(input[newline + 1]) % 12;
    const QByteArray body = input.mid(newline + 2);
    try {
        const QList<GmailBatch::Part> parts = GmailBatch::decode(body, contentType, count);
        fuzz::require(parts.size() == count);
        for (const auto& part : parts) {
            try {
                (void)GmailThread::decode(part.body);
            } catch (const DecodingError&) {
            }
        }
    } catch (const UrlError&) {
    }
    return 0;
}
