/*
 * Fetches the logo image of a mail domain over HTTP and keeps it in memory. imageURL builds the
 * address, which serves as the key throughout; image() looks in images_, then joins a running
 * download from inFlight_, and otherwise calls fetch. fetch takes the encoded body from answers_
 * or the network and decodes it in the pool. Failures of any of these steps come back as an empty
 * result, not as an exception.
 */
#include "store/DomainLogo.h"

#include "model/LogoDomain.h"
#include "platform/Concurrent.h"

#include <QBuffer>
#include <QImageReader>
#include <QPromise>
#include <QTextBoundaryFinder>

#include <QCoroFuture>

#include <memory>

#ifndef VELTRONA_LOGO_HOST
#error "VELTRONA_LOGO_HOST is set by the build"
#endif

namespace veltrona {

namespace {

// requestTimeout becomes the request's inactivityTimeout, and resourceTimeout its overall timeout.
constexpr std::chrono::milliseconds requestTimeout{10000};
constexpr std::chrono::milliseconds resourceTimeout{15000};

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary gives -1 at the end, which stops the loop; an empty text counts 0. A letter
    // followed by a combining accent counts as one.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool containsWhiteSpace(const QString& text)
{
    for (const char32_t c : text.toUcs4())
        if (QChar::isSpace(c))
            return true;
    return false;
}

// The media type of a Content-Type value, without its parameters.
QByteArray mediaType(const std::optional<QByteArray>& contentType)
{
    if (!contentType)
        return {};
    const qsizetype semicolon = contentType->indexOf(';');
    return (semicolon < 0 ? *contentType : contentType->left(semicolon)).trimmed();
}

}  // namespace

DomainLogoService::DomainLogoService(QUrl endpoint, HttpSession* session, QObject* parent)
    : QObject(parent), endpoint_(std::move(endpoint)), session_(session), images_(cacheCountLimit),
      answers_(answerCacheBytes)
{
}

DomainLogoService::~DomainLogoService() = default;

DomainLogoService& DomainLogoService::shared()
{
    // Never deleted, so no destructor runs at exit while a download may still be under way.
    static DomainLogoService* instance = new DomainLogoService();
    return *instance;
}

QUrl DomainLogoService::defaultEndpoint()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral(VELTRONA_LOGO_HOST));
    return url;
}

QString DomainLogoService::publishableKeyPrefix()
{
    return QStringLiteral(VELTRONA_LOGO_PUBLISHABLE_KEY_PREFIX);
}

QString DomainLogoService::secretKeyPrefix()
{
    return QStringLiteral(VELTRONA_LOGO_SECRET_KEY_PREFIX);
}

QUrl DomainLogoService::dashboardURL()
{
    return QUrl(QStringLiteral(VELTRONA_LOGO_DASHBOARD_URL));
}

bool DomainLogoService::isPublishableKey(const QString& key)
{
    return key.startsWith(publishableKeyPrefix()) && graphemeCount(key) > 3 && !containsWhiteSpace(key);
}

std::optional<QString> DomainLogoService::keyForSaving(const QString& typed)
{
    const QString trimmed = typed.trimmed();
    // An empty result is a value, not a refusal: blanks alone give an empty string, while a text
    // that is no publishable key gives nullopt.
    if (trimmed.isEmpty() || isPublishableKey(trimmed))
        return trimmed;
    return std::nullopt;
}

std::optional<QUrl> DomainLogoService::imageURL(const QString& domain, const QString& key) const
{
    return imageURL(endpoint_, domain, key);
}

std::optional<QUrl> DomainLogoService::imageURL(const QUrl& endpoint, const QString& domain, const QString& key)
{
    if (!isPublishableKey(key) || !LogoDomain::isEligible(domain))
        return std::nullopt;
    QUrl url = endpoint;
    QString path = endpoint.path();
    // Trailing slashes go, so that exactly one stands before the domain: "/img//" becomes "/img/"
    // plus the domain.
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + u'/' + domain);
    // The format must stay png, since fetch refuses other media types. The key is part of the
    // address, so a new key does not find images cached under the old one.
    const QueryItems items{{QStringLiteral("token"), key},
                           {QStringLiteral("size"), QStringLiteral("48")},
                           {QStringLiteral("format"), QStringLiteral("png")},
                           {QStringLiteral("fallback"), QStringLiteral("404")}};
    url.setQuery(QString::fromLatin1(encodeQuery(items)), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QImage> DomainLogoService::cachedImage(const QUrl& url) const
{
    if (const QImage* image = images_.object(url))
        return *image;
    return std::nullopt;
}

std::optional<QImage> DomainLogoService::decode(const QByteArray& body)
{
    if (body.isEmpty() || body.size() > maximumBodyBytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The size is read before the pixels, so an oversized image is refused without being decoded.
    // An image whose size cannot be told is refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > maximumImageSide || size.height() > maximumImageSide)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

QCoro::Task<std::optional<QImage>> DomainLogoService::image(QUrl url)
{
    if (auto hit = cachedImage(url))
        co_return hit;
    if (const auto running = inFlight_.constFind(url); running != inFlight_.constEnd()) {
        // A copy of the future, because the entry in inFlight_ is removed while this call waits.
        QFuture<std::optional<QImage>> shared = *running;
        co_return co_await shared;
    }
    // The check above and this record happen without a suspension in between, so one address has
    // at most one download.
    auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
    promise->start();
    inFlight_.insert(url, promise->future());

    // The service can be destroyed during the wait, so members are touched afterwards only if
    // `self` is still set.
    QPointer<DomainLogoService> self(this);
    std::optional<QImage> result = co_await fetch(url);
    if (self) {
        if (result) {
            images_.insert(url, new QImage(*result));
            ++cacheRevision_;
            Q_EMIT imageStored(cacheRevision_);
        }
        // Removed after a failure as well, so the next call tries again. On success the image is
        // already in images_, so there is no gap in which a second download could start.
        inFlight_.remove(url);
    }
    // Done even when the service is gone, or callers waiting on the shared future would not get
    // their result.
    promise->addResult(result);
    promise->finish();
    co_return result;
}

QCoro::Task<std::optional<QImage>> DomainLogoService::fetch(QUrl url)
{
    QPointer<DomainLogoService> self(this);
    QByteArray body;
    // The encoded answer can outlast the decoded image in images_; decoding it again saves a
    // download.
    const bool kept = answers_.contains(url);
    if (kept) {
        body = *answers_.object(url);
    } else {
        HttpRequest request;
        request.url = url;
        request.timeout = resourceTimeout;
        request.inactivityTimeout = requestTimeout;
        HttpResponse response;
        try {
            response = co_await session_->send(std::move(request));
        } catch (...) {
            co_return std::nullopt;
        }
        if (response.status != 200 || mediaType(response.header("Content-Type")) != "image/png")
            co_return std::nullopt;
        body = std::move(response.body);
    }
    // A named function object: GCC 12 destroys a temporary in a co_await expression twice.
    auto work = [body] { return decode(body); };
    std::optional<QImage> image;
    try {
        image = co_await runInPool(std::move(work));
    } catch (...) {
    }
    // Only answers that gave a logo are kept: a failure is asked again next time.
    if (image && !kept && self && body.size() <= answerCacheBytes)
        self->answers_.insert(url, new QByteArray(body), static_cast<int>(body.size()));
    co_return image;
}

}  // namespace veltrona
