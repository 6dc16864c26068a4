#pragma once

#include "platform/Cancellation.h"
#include "platform/HttpSession.h"

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace veltrona {

// The account's profile picture, fetched through the program's HTTP session for the account
// button. Only https addresses are asked for and answers above 1 MB are cut off; any failure
// gives nothing, and the button keeps its placeholder. The bytes are not decoded here: the view
// decodes them off the GUI thread.
class AccountPhotoFetcher {
public:
    static constexpr qint64 maximumBytes = 1024 * 1024;

    // `schemes`: the address schemes that may be asked for; tests aim it at the loopback server.
    explicit AccountPhotoFetcher(HttpSession* session = &HttpSession::shared(),
                                 QStringList schemes = {QStringLiteral("https")});

    bool admits(const QUrl& url) const;
    // The picture's bytes, or nothing (refused address, transport failure, status other than
    // 200, an answer that is not an image or is too large). Cancellation ends it with nothing.
    QCoro::Task<std::optional<QByteArray>> fetch(QUrl url, Cancellation cancellation = {}) const;

private:
    HttpSession* session_;
    QStringList schemes_;
};

// Decodes the account's picture in the calling (pool) thread, filled into a round avatar of
// `side` points: the shorter side becomes the circle's diameter. A picture whose header claims an
// absurd size is refused before any pixel is decoded.
std::optional<QImage> decodeAccountPhoto(const QByteArray& bytes, int side, qreal dpr);
// Fetches the account picture and decodes it on the thread pool to `side` points; nothing when
// the fetch fails, the bytes are no picture or the work is cancelled.
QCoro::Task<std::optional<QImage>> loadAccountPhoto(AccountPhotoFetcher fetcher, QUrl url, int side, qreal dpr,
                                                    Cancellation cancellation);

}  // namespace veltrona
