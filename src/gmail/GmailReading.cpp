/*
 * Turns Gmail's answers into letters: a thread is fetched in one request, decoded on the pool, and
 * its messages are read one after another, plain text first, then HTML, then the images that HTML
 * refers to, and last the attachment list. The bytes of a part come from the answer itself or from
 * a further request, and both ways end in the same optional, where no value means the part could
 * not be read. Each client coroutine works on its own copy of the client, while parts and messages
 * travel as pointers into the thread that letters() holds. An unreadable part costs the letter
 * only that part; a 401 or a cancellation ends the whole reading.
 */
#include "gmail/Gmail.h"

#include "model/MailHTML.h"
#include "platform/Concurrent.h"

#include <type_traits>

namespace veltrona {

namespace {

using Priority = GmailRequestPacer::Priority;

constexpr int threadUnits = gmailCost::threadsGet;
constexpr int attachmentUnits = gmailCost::attachmentsGet;

// Below this many bytes, decoding costs less than the trip to the pool and back.
constexpr qsizetype smallWork = 16 * 1024;

// The size only picks the place and is not checked against the work: 16383 runs at once on the
// calling thread, 16384 goes to the pool.
template <typename F>
QCoro::Task<std::invoke_result_t<F>> offThread(qsizetype size, F work)
{
    if (size < smallWork)
        co_return work();
    co_return co_await runInPool(std::move(work));
}

const QString plainType = QStringLiteral("text/plain");
const QString htmlType = QStringLiteral("text/html");

QString dataURL(const QString& type, const QByteArray& bytes)
{
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

// Present data must decode, or the attachment counts as unavailable. Without data, only an
// explicit size of 0 gives an empty file; a missing size is not taken for zero.
QByteArray attachmentBytes(const QByteArray& body)
{
    const GmailThread::Part::Body answer = GmailThread::Part::Body::fromJson(json::parse(body));
    if (answer.data) {
        auto bytes = decodeBase64Url(*answer.data);
        if (!bytes)
            throw MailAttachmentError::unavailable();
        return *bytes;
    }
    if (answer.size && *answer.size == 0)
        return {};
    throw MailAttachmentError::unavailable();
}

}  // namespace

// The ids are taken by value because the coroutine frame must own them while it is suspended. A
// 404 can arrive as a response status or as a thrown GmailError, and both end as the same
// unavailable error.
QCoro::Task<QByteArray> GmailClient::attachmentData(QString messageId, QString attachmentId) const
{
    const GmailClient client = *this;
    try {
        // (Requests are built before the co_await: GCC 12 cannot keep QStringLiteral temporaries there.)
        HttpRequest request =
            client.makeRequest({QStringLiteral("messages"), messageId, QStringLiteral("attachments"), attachmentId});
        HttpResponse response = co_await client.perform(std::move(request), attachmentUnits, Priority::High);
        if (response.status == 404)
            throw MailAttachmentError::unavailable();
        if (response.status != 200)
            throw GmailError::status(response.status);
        // Lambdas with captures are named before a co_await: GCC 12 destroys the captures of a
        // lambda written inside a co_await expression twice.
        auto decode = [body = std::move(response.body)] { return attachmentBytes(body); };
        co_return co_await runInPool(std::move(decode));
    } catch (const GmailError& error) {
        // Gone, wherever Gmail said so.
        if (!error.isStatus(404))
            throw;
    }
    // Reached only after a 404 was caught above, since the try block itself always returns or
    // throws.
    throw MailAttachmentError::unavailable();
}

// The order of the tests matters: data "" with an attachment id is fetched, data "" alone is an
// empty part, and neither of them is no value. The part must stay alive until the task ends.
QCoro::Task<std::optional<QByteArray>> GmailClient::partData(const GmailThread::Part* part, QString messageId) const
{
    const GmailClient client = *this;
    if (!part->body)
        co_return std::nullopt;
    const GmailThread::Part::Body& body = *part->body;
    if (body.data && !body.data->isEmpty()) {
        auto decode = [data = *body.data] { return decodeBase64Url(data); };
        co_return co_await offThread(body.data->size(), std::move(decode));
    }
    if (body.attachmentId) {
        try {
            co_return co_await client.attachmentData(messageId, *body.attachmentId);
        } catch (const GmailError& error) {
            // An expired session ends the whole reading, so the caller can sign in again.
            if (error.isStatus(401))
                throw;
        } catch (...) {
        }
        // The catch-all above also swallows a cancellation, so it is asked for again here. Without
        // this, a cancelled reading would go on to the next part as if this one were merely
        // missing.
        if (client.cancellation().isCancelled())
            throw CancellationError();
        co_return std::nullopt;
    }
    if (body.data)
        co_return QByteArray();
    co_return std::nullopt;
}

// A null part is allowed and gives no value, so readLetter() can pass on the result of bodyPart()
// unchecked.
QCoro::Task<std::optional<QString>> GmailClient::bodyText(const GmailThread::Part* part, QString messageId) const
{
    const GmailClient client = *this;
    if (!part)
        co_return std::nullopt;
    const std::optional<QByteArray> bytes = co_await client.partData(part, messageId);
    if (!bytes)
        co_return std::nullopt;
    auto decode = [part, bytes = *bytes] { return part->decodedText(bytes); };
    co_return co_await offThread(bytes->size(), std::move(decode));
}

QCoro::Task<Letter> GmailClient::readLetter(const GmailThread::Message* message) const
{
    const GmailClient client = *this;
    if (!message->payload)
        co_return message->letter(std::nullopt);
    const GmailThread::Part& payload = *message->payload;

    const GmailThread::Part* plainPart = payload.bodyPart(plainType);
    const std::optional<QString> plain = co_await client.bodyText(plainPart, message->id);
    // Without readable plain text the letter holds the snippet and is marked as a preview, even
    // when HTML is found below.
    Letter letter = message->letter(plain);

    // Holds the keys of images really placed in the page. One that failed to load is not added, so
    // it can still appear among the attachments.
    QSet<QString> embedded;
    const GmailThread::Part* htmlPart = payload.bodyPart(htmlType);
    const std::optional<QString> html = co_await client.bodyText(htmlPart, message->id);
    if (html) {
        // Sanitising is the heaviest step of reading: always off the calling thread.
        auto sanitise = [html = *html] { return MailHTML::make(html); };
        std::optional<MailHTML> page = co_await runInPool(std::move(sanitise));
        if (page) {
            const QSet<QString> referenced = page->inlineIDs();
            if (!referenced.isEmpty()) {
                for (const auto& [key, part] : payload.inlineImages()) {
                    if (!referenced.contains(key) || !part->mimeType)
                        continue;
                    const std::optional<QByteArray> bytes = co_await client.partData(part, message->id);
                    const QString type = part->mimeType->toLower();
                    if (!bytes || !MailImage::formats.contains(type) || bytes->isEmpty())
                        continue;
                    auto encode = [type, bytes = *bytes] { return dataURL(type, bytes); };
                    const QString url = co_await offThread(bytes->size(), std::move(encode));
                    page->inlineImages.insert(key, MailImage{url});
                    embedded.insert(key);
                }
            }
            letter.formatted = std::move(page);
        }
    }
    // Must follow the image loop, which fills the set of keys to leave out.
    payload.collectAttachments(embedded, letter.attachments);
    co_return letter;
}

QCoro::Task<QList<Letter>> GmailClient::letters(QString threadId) const
{
    const GmailClient client = *this;
    HttpRequest request =
        client.makeRequest({QStringLiteral("threads"), threadId}, {{QStringLiteral("format"), QStringLiteral("full")}});
    HttpResponse response = co_await client.perform(std::move(request), threadUnits, Priority::High);
    if (response.status != 200)
        throw GmailError::status(response.status);
    auto decode = [body = std::move(response.body)] { return GmailThread::decode(body); };
    // This local keeps the whole tree alive across the awaits below; readLetter() and the parts it
    // hands around point into it.
    const GmailThread thread = co_await runInPool(std::move(decode));
    QList<Letter> letters;
    letters.reserve(thread.messages.size());
    for (const auto& message : thread.messages)
        letters.push_back(co_await client.readLetter(&message));
    co_return letters;
}

}  // namespace veltrona
