#include "store/AccountPhoto.h"

#include "platform/Errors.h"

namespace veltrona {

AccountPhotoFetcher::AccountPhotoFetcher(HttpSession* session, QStringList schemes)
    : session_(session), schemes_(std::move(schemes))
{
}

bool AccountPhotoFetcher::admits(const QUrl& url) const
{
    return url.isValid() && !url.host().isEmpty() && schemes_.contains(url.scheme())
        && url.userInfo().isEmpty();
}

QCoro::Task<std::optional<QByteArray>> AccountPhotoFetcher::fetch(QUrl url, Cancellation cancellation) const
{
    if (!admits(url))
        co_return std::nullopt;
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(30);
    request.maximumBodyBytes = maximumBytes;
    HttpSession* session = session_;
    HttpResponse response;
    try {
        response = co_await session->send(std::move(request), cancellation);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (response.status != 200 || response.body.isEmpty() || response.body.size() > maximumBytes)
        co_return std::nullopt;
    // Google answers with an image type; anything else (an error page, say) is not a picture.
    const QByteArray type = response.header("Content-Type").value_or(QByteArray()).trimmed().toLower();
    if (!type.startsWith("image/"))
        co_return std::nullopt;
    co_return response.body;
}

}  // namespace veltrona
