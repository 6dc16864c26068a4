#include "network/HttpTransport.h"

#include "platform/Errors.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslSocket>
#include <QPointer>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>

namespace veltrona {

namespace {

// Keeps no cookie at all: Google's answers must not leave state behind between requests.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The body of a request that must leave at most once. Qt's HTTP layer rewinds the body before it
// sends a request again on a new connection; this one cannot be rewound, so such a second send
// ends the reply with ContentReSendError instead of reaching the server.
class SingleUseBody final : public QIODevice {
public:
    explicit SingleUseBody(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    qint64 size() const override { return bytes_.size(); }
    bool reset() override { return false; }
    bool seek(qint64 position) override { return position == offset_ && QIODevice::seek(position); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, bytes_.size() - offset_);
        std::memcpy(data, bytes_.constData() + offset_, static_cast<size_t>(count));
        offset_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 offset_ = 0;
};

QNetworkAccessManager* configured(QNetworkAccessManager* manager)
{
    manager->setCookieJar(new NoCookies(manager));
    manager->setCache(nullptr);
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    manager->setTransferTimeout(static_cast<int>(HttpSession::inactivityTimeout.count()));
    manager->setAutoDeleteReplies(false);
    return manager;
}

// Requests that may be repeated share each thread's manager, whose connections are kept alive and
// reused. A request that must leave at most once gets a manager of its own, so a connection of its
// own: on a reused one, the server may be closing it just as the request goes out (a server need
// not say so), and Qt would then have to send it again, which it cannot.
QNetworkAccessManager* sharedManagerForThisThread()
{
    // Qt's per-thread storage rather than the language's: a module's own thread-local blocks are
    // set up lazily in every thread that touches them, which the leak checker's stop of all
    // threads at exit does not survive.
    static QThreadStorage<QPointer<QNetworkAccessManager>> managers;
    QPointer<QNetworkAccessManager>& manager = managers.localData();
    if (manager)
        return manager;
    auto* created = configured(new QNetworkAccessManager());
    QThread* thread = QThread::currentThread();
    if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread())
        created->setParent(QCoreApplication::instance());
    else
        QObject::connect(thread, &QThread::finished, created, &QObject::deleteLater);
    manager = created;
    return created;
}

UrlError::Code urlErrorCode(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::TimeoutError:
        return UrlError::Code::TimedOut;
    case E::HostNotFoundError:
        return UrlError::Code::CannotFindHost;
    case E::ConnectionRefusedError:
        return UrlError::Code::CannotConnectToHost;
    case E::RemoteHostClosedError:
    case E::TemporaryNetworkFailureError:
        return UrlError::Code::NetworkConnectionLost;
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
        return UrlError::Code::NotConnectedToInternet;
    case E::SslHandshakeFailedError:
        return UrlError::Code::SecureConnectionFailed;
    case E::ContentReSendError:
        // The connection was lost after a request that may not be repeated had left.
        return UrlError::Code::NetworkConnectionLost;
    case E::OperationCanceledError:
        // Every reply the session aborts itself is told apart before: this one was aborted by
        // the transfer time-out, with no data for too long.
        return UrlError::Code::TimedOut;
    case E::ProtocolInvalidOperationError:
    case E::ProtocolUnknownError:
    case E::ProtocolFailure:
    case E::InsecureRedirectError:
    case E::TooManyRedirectsError:
        return UrlError::Code::BadServerResponse;
    default:
        return UrlError::Code::Unknown;
    }
}

}  // namespace

void prepareTls()
{
    QSslSocket::supportsSsl();
}

QCoro::Task<HttpResponse> sendOnThisThread(HttpRequest request, Cancellation cancellation,
                                           std::chrono::milliseconds inactivityLimit,
                                           std::chrono::milliseconds resourceLimit)
{
    cancellation.check();
    if (!request.url.isValid() || request.url.scheme().isEmpty())
        throw UrlError(UrlError::Code::BadUrl);

    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setTransferTimeout(static_cast<int>(
        std::min({request.timeout, request.inactivityTimeout.value_or(inactivityLimit), inactivityLimit}).count()));
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    // Declared before the reply, so that the reply goes first.
    std::unique_ptr<QNetworkAccessManager> ownManager;
    std::unique_ptr<QNetworkReply> reply;
    if (request.isRepeatable()) {
        reply.reset(sharedManagerForThisThread()->sendCustomRequest(networkRequest, request.method, request.body));
    } else {
        ownManager.reset(configured(new QNetworkAccessManager()));
        networkRequest.setRawHeader("Connection", "close");
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        auto* body = new SingleUseBody(std::move(request.body));
        reply.reset(ownManager->sendCustomRequest(networkRequest, request.method, body));
        body->setParent(reply.get());
    }
    QPointer<QNetworkReply> guard(reply.get());

    bool timedOut = false;
    QTimer resourceTimer;
    resourceTimer.setSingleShot(true);
    QObject::connect(&resourceTimer, &QTimer::timeout, reply.get(), [&timedOut, guard] {
        timedOut = true;
        if (guard)
            guard->abort();
    });
    resourceTimer.start(std::min(request.timeout, resourceLimit));

    bool tooLarge = false;
    if (const std::optional<qint64> limit = request.maximumBodyBytes) {
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                         [&tooLarge, guard, limit = *limit](qint64 received, qint64 total) {
                             if (received <= limit && total <= limit)
                                 return;
                             tooLarge = true;
                             if (guard)
                                 guard->abort();
                         });
    }

    {
        CancellationHook hook(cancellation, [guard] {
            if (guard)
                QMetaObject::invokeMethod(guard, [guard] {
                    if (guard)
                        guard->abort();
                }, Qt::QueuedConnection);
        });
        if (!reply->isFinished())
            co_await qCoro(reply.get()).waitForFinished();
    }
    resourceTimer.stop();

    if (cancellation.isCancelled())
        throw CancellationError();
    if (timedOut)
        throw UrlError(UrlError::Code::TimedOut);
    if (tooLarge || (request.maximumBodyBytes && reply->bytesAvailable() > *request.maximumBodyBytes))
        throw UrlError(UrlError::Code::BadServerResponse);

    // Errors below 200 are transport failures (a connection cut mid-body among them); above,
    // Qt only reports the HTTP status, which the caller interprets.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int error = static_cast<int>(reply->error());
    if (!status.isValid() || (error > 0 && error < 200))
        throw UrlError(urlErrorCode(reply->error()));
    HttpResponse response;
    response.status = status.toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.emplace_back(pair.first, pair.second);
    response.body = reply->readAll();
    co_return response;
}

}  // namespace veltrona
