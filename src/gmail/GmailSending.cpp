/*
 * Sends a message in a fixed order: check the input, ask the profile for the sender's address,
 * fetch the original when forwarding, write the request body on the pool, and post it last. An
 * error in the steps before the post means that nothing has gone out. From the post on, outcomes
 * are sorted into accepted, refused and uncertain, the last for cases where Gmail may have taken
 * the message although no clear answer came back.
 */
#include "gmail/GmailSending.h"
#include "gmail/GmailThread.h"

#include "gmail/Gmail.h"
#include "model/JsonCoding.h"
#include "model/MailSendError.h"
#include "platform/Concurrent.h"

#include <cstring>

namespace veltrona {

namespace {

constexpr char urlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr int profileUnits = gmailCost::getProfile;
constexpr int rawMessageUnits = gmailCost::messagesGet;
constexpr int sendUnits = gmailCost::messagesSend;

// A 2xx answer that does not decode still means Gmail took the message.
SentMail decodeSentMail(const QByteArray& body)
{
    try {
        return SentMail::fromJson(json::parse(body));
    } catch (const DecodingError&) {
        // Uncertain rather than failed, because a plain failure would invite sending the same
        // message twice.
        throw MailSendError::uncertain();
    }
}

// Sorts the status of the send call. A 401 stays a GmailError, as elsewhere in the client, while
// the other failures become a MailSendError; a status with no case of its own, such as 400, ends
// as rejected(400).
SentMail answer(const HttpResponse& response)
{
    const int status = response.status;
    if (status >= 200 && status <= 299)
        return decodeSentMail(response.body);
    if (status == 401)
        throw GmailError::status(401);
    if (status == 403) {
        // The body tells a missing permission from other refusals. If it cannot be decoded, the
        // answer counts as an ordinary rejection.
        const auto forbidden = GmailClient::Forbidden::decode(response.body);
        if (forbidden && forbidden->missingScope())
            throw MailSendError::permission();
        throw MailSendError::rejected(403);
    }
    // These can come after the message was accepted, so they must not be reported as a refusal.
    if (status == 408 || (status >= 500 && status <= 599))
        throw MailSendError::uncertain();
    if (status == 413)
        throw MailSendError::tooLarge();
    throw MailSendError::rejected(status);
}

// Stricter than answer(): only 200 will do here, since the callers need the body. They call it
// while building a lambda's capture, so a bad status throws before any pool work starts.
QByteArray successBody(const HttpResponse& response)
{
    if (response.status != 200)
        throw GmailError::status(response.status);
    return response.body;
}

}  // namespace

// Worked example without a thread id: "Hello" has 5 bytes, so one group and a rest of 2, which
// encode to 4 + 3 = 7 characters. With the 8-character prefix and the 2-character suffix the
// result is 17 bytes: {"raw":"SGVsbG8"}.
QByteArray submissionBody(const std::optional<QString>& threadId, QByteArray message)
{
    QByteArray prefix = "{";
    // The JSON dump adds the quotes and escapes the id, so no character in it can break the body
    // built by hand around it.
    if (threadId)
        prefix += "\"threadId\":" + QByteArray::fromStdString(json::string(*threadId).dump()) + ",";
    prefix += "\"raw\":\"";
    static constexpr char suffix[] = "\"}";

    const qsizetype n = message.size();
    const qsizetype groups = n / 3;
    const qsizetype rest = n % 3;
    // A rest of 1 byte takes 2 characters and a rest of 2 takes 3. An empty message gives 0 and
    // thus an empty "raw" string.
    const qsizetype encoded = groups * 4 + (rest ? rest + 1 : 0);
    const qsizetype p = prefix.size();
    message.resize(p + encoded + qsizetype(sizeof suffix - 1));
    // Taken after the resize, which may move the buffer. The message's bytes still sit at the
    // front.
    auto* bytes = reinterpret_cast<unsigned char*>(message.data());

    // Back to front: the output of group i starts at p + 4i, never before the input of any group
    // still to come (which lies below 3i), and each group is read before it is overwritten.
    std::memcpy(bytes + p + encoded, suffix, sizeof suffix - 1);
    // The rest lies behind all full groups, so it goes first. In "Hello" it is "lo", 0x6C6F00 once
    // shifted, which gives the indexes 27, 6 and 60: "bG8".
    if (rest) {
        const unsigned a = bytes[groups * 3];
        const unsigned b = rest == 2 ? bytes[groups * 3 + 1] : 0;
        const unsigned v = (a << 16) | (b << 8);
        unsigned char* out = bytes + p + groups * 4;
        out[0] = urlAlphabet[v >> 18];
        out[1] = urlAlphabet[(v >> 12) & 63];
        if (rest == 2)
            out[2] = urlAlphabet[(v >> 6) & 63];
    }
    // The index is signed, so with no full group the loop starts at -1 and does not run.
    for (qsizetype i = groups - 1; i >= 0; --i) {
        const unsigned char* in = bytes + i * 3;
        const unsigned v = (unsigned(in[0]) << 16) | (unsigned(in[1]) << 8) | unsigned(in[2]);
        unsigned char* out = bytes + p + i * 4;
        out[0] = urlAlphabet[v >> 18];
        out[1] = urlAlphabet[(v >> 12) & 63];
        out[2] = urlAlphabet[(v >> 6) & 63];
        out[3] = urlAlphabet[v & 63];
    }
    // Comes last because the front of the buffer holds message bytes until the loop has read them.
    std::memcpy(bytes, prefix.constData(), static_cast<size_t>(p));
    return message;
}

QCoro::Task<SentMail> GmailClient::send(MailComposition composition, QString recipients, QString cc, QString bcc,
                                        std::optional<QString> subject, QString note,
                                        QList<OutgoingAttachment> attachments) const
{
    // GCC 12 mishandles braced lists and lambda captures inside awaited expressions, so requests
    // and pool work are named values here.
    using Priority = GmailRequestPacer::Priority;
    const GmailClient client = *this;  // the task may outlive the value it was called on
    const Cancellation cancellation = client.cancellation();

    // Nothing is asked of Gmail for a message that cannot go out.
    auto check = [composition, recipients, cc, bcc, note, hasAttachments = !attachments.isEmpty()] {
        MailRecipients result(recipients, cc, bcc);
        composition.validateBody(note, hasAttachments);
        return result;
    };
    const MailRecipients parsed = co_await runInPool(std::move(check));

    HttpRequest profileRequest = client.makeRequest(QStringList{QString::fromLatin1("profile")});
    const HttpResponse profile = co_await client.perform(std::move(profileRequest), profileUnits, Priority::Normal);
    auto readSender = [body = successBody(profile)] { return json::requiredString(json::parse(body), "emailAddress"); };
    const QString sender = co_await runInPool(std::move(readSender));

    std::optional<QByteArray> original;
    // Only a forward needs the original; for a reply or a new message it stays unset.
    if (composition.thread && composition.thread->action == MailAction::forward) {
        const QStringList path{QString::fromLatin1("messages"), composition.thread->letter.id};
        const QueryItems query{{QString::fromLatin1("format"), QString::fromLatin1("raw")}};
        HttpRequest rawRequest = client.makeRequest(path, query);
        const HttpResponse raw = co_await client.perform(std::move(rawRequest), rawMessageUnits, Priority::Normal);
        auto readOriginal = [body = successBody(raw)]() -> QByteArray {
            const QString text = json::requiredString(json::parse(body), "raw");
            auto bytes = decodeBase64Url(text);
            if (!bytes)
                throw MailSendError::missingOriginal();
            return std::move(*bytes);
        };
        original = co_await runInPool(std::move(readOriginal));
    }

    cancellation.check();
    // The thread is read without a test of its own, so keepsThread() must be true only when a
    // thread is set.
    const std::optional<QString> threadId =
        composition.keepsThread(subject) ? std::optional<QString>(composition.thread->id) : std::nullopt;
    auto write = [composition, sender, parsed, subject, note, original = std::move(original), attachments, cancellation,
                  threadId] {
        QByteArray message = composition.mime(sender, parsed, subject, note, original, attachments, cancellation);
        return submissionBody(threadId, std::move(message));
    };
    QByteArray body = co_await runInPool(std::move(write));

    const QStringList sendPath{QString::fromLatin1("messages"), QString::fromLatin1("send")};
    HttpRequest request = client.makeRequest(sendPath);
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.body = std::move(body);

    HttpResponse response;
    // The specific handlers must stay ahead of the one for std::exception, which would otherwise
    // turn those errors into an uncertain send.
    try {
        response = co_await client.perform(std::move(request), sendUnits, Priority::Normal);
    } catch (const GmailError&) {
        throw;  // a rate limit: Gmail refused the message
    } catch (const CancellationError&) {
        throw;  // never shown, whether the request had left or not
    } catch (const UrlError&) {
        // The request may have reached Gmail before the connection failed.
        throw MailSendError::uncertain();
    } catch (const PosixError&) {
        throw;  // a system failure before the post: nothing was sent
    } catch (const FileError&) {
        throw;
    } catch (const DecodingError&) {
        throw;
    } catch (const std::exception&) {
        throw MailSendError::uncertain();
    }
    // Stays outside the try block, so that a clear refusal thrown by answer() cannot be caught
    // there and turned into an uncertain one.
    co_return answer(response);
}

}  // namespace veltrona
