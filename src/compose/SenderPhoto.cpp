/*
 * Loads an account picture in a coroutine and paints it clipped to a circle. Each change of
 * address or fetcher goes through fetch(), which cancels the running load, drops the old picture
 * and hides the widget before a new load starts. The widget shows itself again only when an image
 * arrives.
 */
#include "compose/SenderPhoto.h"

#include "platform/Concurrent.h"

#include <QPainter>
#include <QPainterPath>

namespace veltrona {

SenderPhoto::SenderPhoto(QWidget* parent) : QWidget(parent)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

SenderPhoto::~SenderPhoto()
{
    if (task_)
        task_->cancel();
}

void SenderPhoto::setPhotoURL(const std::optional<QUrl>& url)
{
    if (photoURL_ == url)
        return;
    photoURL_ = url;
    fetch();
}

void SenderPhoto::setPhotoFetcher(AccountPhotoFetcher fetcher)
{
    fetcher_ = fetcher;
    fetch();
}

void SenderPhoto::fetch()
{
    if (task_)
        task_->cancel();
    task_.reset();
    photo_.reset();
    hide();
    if (!photoURL_)
        return;
    Cancellation cancellation;
    task_ = cancellation;
    // The coroutine gets copies and a QPointer because the widget may be destroyed while the load
    // is suspended.
    detach(load(QPointer<SenderPhoto>(this), fetcher_, *photoURL_, cancellation));
}

QCoro::Task<void> SenderPhoto::load(QPointer<SenderPhoto> self, AccountPhotoFetcher fetcher, QUrl url,
                                    Cancellation cancellation)
{
    const qreal dpr = self ? self->devicePixelRatioF() : 1.0;
    std::optional<QImage> image = co_await loadAccountPhoto(std::move(fetcher), std::move(url), side, dpr, cancellation);
    // Checked after the wait: a replaced load must not overwrite the newer picture, and it ends
    // without photoSettled().
    if (cancellation.isCancelled() || !self)
        co_return;
    if (image) {
        self->photo_ = std::move(image);
        self->show();
        self->update();
    }
    Q_EMIT self->photoSettled();
}

void SenderPhoto::paintEvent(QPaintEvent*)
{
    if (!photo_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(0, 0, side, side);
    QPainterPath circle;
    circle.addEllipse(area);
    painter.setClipPath(circle);
    painter.drawImage(area, *photo_);
}

}  // namespace veltrona
