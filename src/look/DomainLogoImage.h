#pragma once

#include "store/DomainLogo.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace veltrona {

// Shows one logo, scaled to fit its frame; empty until (and unless) the image arrives.
class DomainLogoImage : public QWidget {
    Q_OBJECT

public:
    explicit DomainLogoImage(QUrl url, DomainLogoService* service = &DomainLogoService::shared(),
                             QWidget* parent = nullptr);

    const QUrl& url() const { return url_; }
    const std::optional<QImage>& image() const { return image_; }

Q_SIGNALS:
    void imageLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> load();

    QUrl url_;
    QPointer<DomainLogoService> service_;
    std::optional<QImage> image_;
    bool started_ = false;
};

}  // namespace veltrona
