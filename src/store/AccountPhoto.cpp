/*
 * Fetches a profile picture over HTTP and turns it into a square image ready for a round avatar.
 * loadAccountPhoto runs the whole path: the address check, the request, the checks on the answer,
 * then decoding in the thread pool. A refusal or failure along the way comes out as an empty
 * optional.
 */
#include "store/AccountPhoto.h"

#include "platform/Concurrent.h"
#include "platform/Errors.h"

#include <QBuffer>
#include <QImageReader>
#include <QtMath>

#include <QCoroFuture>

namespace veltrona {

AccountPhotoFetcher::AccountPhotoFetcher(HttpSession* session, QStringList schemes)
    : session_(session), schemes_(std::move(schemes))
{
}

bool AccountPhotoFetcher::admits(const QUrl& url) const
{
    // An address carrying a user name or password is refused, whatever its scheme.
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
    // Copied before the suspension, so that nothing after it reads a member of the fetcher.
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

std::optional<QImage> decodeAccountPhoto(const QByteArray& bytes, int avatarSide, qreal dpr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    // Takes the size from the image header; a picture whose size cannot be told this way is
    // refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > 8192 || size.height() > 8192)
        return std::nullopt;
    // Filled, not fitted: the shorter side becomes the circle's diameter.
    const int side = qCeil(avatarSide * dpr);
    // With an avatar side of 28 and a ratio of 1.5, side is 42. A 400 by 200 picture is scaled to
    // 84 by 42, and the crop below starts at x = 21 to keep the middle 42 by 42.
    const QSize scaled = size.scaled(side, side, Qt::KeepAspectRatioByExpanding);
    reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    image = image.copy(QRect((image.width() - side) / 2, (image.height() - side) / 2, side, side));
    // Makes the image count as avatarSide points when drawn, not as its number of pixels.
    image.setDevicePixelRatio(dpr);
    return image;
}

QCoro::Task<std::optional<QImage>> loadAccountPhoto(AccountPhotoFetcher fetcher, QUrl url, int side, qreal dpr,
                                                    Cancellation cancellation)
{
    const std::optional<QByteArray> bytes = co_await fetcher.fetch(url, cancellation);
    if (!bytes || cancellation.isCancelled())
        co_return std::nullopt;
    std::optional<QImage> image;
    // The closure owns a copy of the bytes for the pool thread. It is a named local because GCC 12
    // can destroy such a temporary twice inside a co_await expression.
    auto work = [bytes = *bytes, side, dpr] { return decodeAccountPhoto(bytes, side, dpr); };
    try {
        image = co_await runInPool(std::move(work));
    } catch (...) {
    }
    co_return image;
}

}  // namespace veltrona
