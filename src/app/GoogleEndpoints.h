#pragma once

#include "store/Mailbox.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace veltrona {

class GoogleAuth;

// Where the window process finds Google: the real hosts, or for end-to-end runs one loopback base
// URL named by VELTRONA_GOOGLE_BASE_URL that serves every endpoint under its usual path.
struct GoogleEndpoints {
    QUrl api;
    QUrl authorization;
    QUrl token;
    QUrl userInfo;

    static constexpr char variable[] = "VELTRONA_GOOGLE_BASE_URL";

    static GoogleEndpoints google();
    // The endpoints for the variable's value (absent or empty: Google's). A value that is not an
    // http(s) URL on 127.0.0.1 or [::1] with no path, query or fragment is ignored, and `warning`
    // receives the one line to print.
    static GoogleEndpoints fromBaseUrl(const std::optional<QByteArray>& value, QString* warning = nullptr);
    // The same for this process's environment.
    static GoogleEndpoints fromEnvironment(QString* warning = nullptr);

    bool isGoogle() const;

    // The window's store: a sign-in session and a Gmail client aimed at these endpoints, the
    // shared caches folder and the drafts root.
    std::unique_ptr<Mailbox> makeStore() const;
    // Starts reading the stored account for the store `makeStore` builds next, while the
    // application and its window are still being set up. The answer says whether an account is
    // stored, that is whether the launch opens the mailbox.
    static QFuture<bool> readAheadStoredAccount();
};

}  // namespace veltrona
