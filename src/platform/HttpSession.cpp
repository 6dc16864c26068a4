#include "platform/HttpSession.h"

#include "platform/Errors.h"
#include "platform/Modules.h"
#include "platform/NetworkModule.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace veltrona {

HttpSession& HttpSession::shared()
{
    static HttpSession session;
    return session;
}

namespace {

// The network module, and for secure requests the TLS backend, loaded once on the pool for the
// first request that needs them: loading them takes a while, and the sending thread (usually the
// window's) stays free meanwhile.
QFuture<void> networkLoaded()
{
    static const QFuture<void> loaded = QtConcurrent::run([] { networkModule(); });
    return loaded;
}

QFuture<void> tlsLoaded()
{
    static const QFuture<void> loaded = QtConcurrent::run([] {
        if (NetworkModule* module = networkModule())
            module->prepareTls();
    });
    return loaded;
}

}  // namespace

HttpSession::HttpSession(std::chrono::milliseconds inactivityLimit, std::chrono::milliseconds resourceLimit)
    : inactivityLimit_(inactivityLimit), resourceLimit_(resourceLimit)
{
}

QCoro::Task<HttpResponse> HttpSession::send(HttpRequest request, Cancellation cancellation)
{
    cancellation.check();
    if (const QFuture<void> loaded = request.url.scheme() == QLatin1String("https") ? tlsLoaded() : networkLoaded();
        !loaded.isFinished()) {
        co_await loaded;
        cancellation.check();
    }
    NetworkModule* module = networkModule();
    if (!module)
        throw UrlError(UrlError::Code::Unknown);
    QCoro::Task<HttpResponse> exchange =
        module->send(std::move(request), std::move(cancellation), inactivityLimit_, resourceLimit_);
    HttpResponse response = co_await std::move(exchange);
    co_return response;
}

NetworkModule* networkModule(QString* error)
{
    return modules::loadAs<NetworkModule>(QStringLiteral("libveltrona-network.so"), error);
}

}  // namespace veltrona
