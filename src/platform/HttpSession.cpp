#include "platform/HttpSession.h"

#include "platform/Errors.h"
#include "platform/Modules.h"
#include "platform/NetworkModule.h"

namespace veltrona {

HttpSession& HttpSession::shared()
{
    static HttpSession session;
    return session;
}

void HttpSession::prepare()
{
    if (NetworkModule* module = networkModule())
        module->prepareTls();
}

HttpSession::HttpSession(std::chrono::milliseconds inactivityLimit, std::chrono::milliseconds resourceLimit)
    : inactivityLimit_(inactivityLimit), resourceLimit_(resourceLimit)
{
}

QCoro::Task<HttpResponse> HttpSession::send(HttpRequest request, Cancellation cancellation)
{
    cancellation.check();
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
