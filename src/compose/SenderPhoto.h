#pragma once

#include "platform/Cancellation.h"
#include "store/AccountPhoto.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace veltrona {

// The account's picture before the sender's name: a 20-point round image, fetched and decoded as
// the account button's. While it loads, or when it fails, the widget is hidden and takes no room.
class SenderPhoto final : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 20;

    explicit SenderPhoto(QWidget* parent = nullptr);
    ~SenderPhoto() override;

    // A new address starts a new fetch; none hides the picture.
    void setPhotoURL(const std::optional<QUrl>& url);
    const std::optional<QUrl>& photoURL() const { return photoURL_; }
    const std::optional<QImage>& photo() const { return photo_; }
    // Where pictures are fetched from; tests aim it at the loopback server. A set address is
    // fetched again from there.
    void setPhotoFetcher(AccountPhotoFetcher fetcher);

    QSize sizeHint() const override { return {side, side}; }

Q_SIGNALS:
    // A fetch for the current address ended, with a picture or without one.
    void photoSettled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QCoro::Task<void> load(QPointer<SenderPhoto> self, AccountPhotoFetcher fetcher, QUrl url,
                                  Cancellation cancellation);
    void fetch();

    std::optional<QUrl> photoURL_;
    std::optional<QImage> photo_;
    std::optional<Cancellation> task_;
    AccountPhotoFetcher fetcher_;
};

}  // namespace veltrona
