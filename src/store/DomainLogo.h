#pragma once

// Sender logos: the one client of the outside logo service. It builds the image address of a
// domain from the user's publishable key, fetches and decodes each image once (simultaneous
// askers share one download) and keeps the images in memory only.

#include "platform/HttpSession.h"

#include <QCache>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace veltrona {

class DomainLogoService : public QObject {
    Q_OBJECT

public:
    // `endpoint` is the scheme and host (and optionally a leading path) of the image service.
    explicit DomainLogoService(QUrl endpoint = defaultEndpoint(), HttpSession* session = &HttpSession::shared(),
                               QObject* parent = nullptr);
    ~DomainLogoService() override;

    // The instance the window uses, aimed at the configured image host; made on first use (on
    // the GUI thread) and kept for the life of the process.
    static DomainLogoService& shared();

    // The build's settings for the service.
    static QUrl defaultEndpoint();
    static QString publishableKeyPrefix();
    static QString secretKeyPrefix();
    static QUrl dashboardURL();

    // The image address for a domain, or none when no request may be made (a key that is not
    // of publishable form, a domain that may not be sent).
    std::optional<QUrl> imageURL(const QString& domain, const QString& key) const;
    static std::optional<QUrl> imageURL(const QUrl& endpoint, const QString& domain, const QString& key);

    // The logo at `url`, from memory or fetched; none for any failure. Simultaneous calls for
    // one address share one request. Runs on the GUI thread; decoding goes to the pool.
    QCoro::Task<std::optional<QImage>> image(QUrl url);

    // The logo when it is already in memory; never touches the network.
    std::optional<QImage> cachedImage(const QUrl& url) const;

    // Grows by one with every stored image; `imageStored` tells observers.
    int cacheRevision() const { return cacheRevision_; }

    static bool isPublishableKey(const QString& key);
    // What the user typed, in the form to store: trimmed; the empty text (logos off) or a key of
    // publishable form; none when it may not be stored.
    static std::optional<QString> keyForSaving(const QString& typed);

    static constexpr int cacheCountLimit = 512;
    // The answers themselves are also kept, in memory only, up to this many bytes: an image that
    // went out of `cacheCountLimit` comes back without a download.
    static constexpr int answerCacheBytes = 4 * 1024 * 1024;
    // Logos are asked for at 48 pixels; anything much larger is not a logo.
    static constexpr int maximumImageSide = 1024;
    static constexpr qsizetype maximumBodyBytes = 4 * 1024 * 1024;

    // Decodes a logo body in the calling thread, within the size cap.
    static std::optional<QImage> decode(const QByteArray& body);

Q_SIGNALS:
    void imageStored(int cacheRevision);

private:
    QCoro::Task<std::optional<QImage>> fetch(QUrl url);

    QUrl endpoint_;
    HttpSession* session_;
    QCache<QUrl, QImage> images_;
    QCache<QUrl, QByteArray> answers_;
    int cacheRevision_ = 0;
    QHash<QUrl, QFuture<std::optional<QImage>>> inFlight_;
};

}  // namespace veltrona
