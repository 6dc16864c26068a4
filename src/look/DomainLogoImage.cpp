#include "look/DomainLogoImage.h"

#include "platform/Concurrent.h"

#include <QPainter>

namespace veltrona {

DomainLogoImage::DomainLogoImage(QUrl url, DomainLogoService* service, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), service_(service)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Decorative: the name beside it says who it is.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void DomainLogoImage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (started_)
        return;
    started_ = true;
    detach(load());
}

QCoro::Task<void> DomainLogoImage::load()
{
    QPointer<DomainLogoImage> self(this);
    QPointer<DomainLogoService> service = service_;
    if (!service)
        co_return;
    std::optional<QImage> image = co_await service->image(url_);
    // The view may have gone while the logo was on its way; the service keeps the image anyway.
    if (!self)
        co_return;
    image_ = std::move(image);
    update();
    if (image_)
        Q_EMIT imageLoaded();
}

void DomainLogoImage::paintEvent(QPaintEvent*)
{
    if (!image_ || image_->isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize fitted = image_->size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, *image_);
}

}  // namespace veltrona
