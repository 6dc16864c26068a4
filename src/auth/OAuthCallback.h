#pragma once

#include "platform/Cancellation.h"
#include "platform/Errors.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace veltrona {

// The loopback listener for the browser's return could not be opened.
class CallbackListenerError final : public Error {
public:
    QString description() const override;
};

// The redirect target of the browser sign-in: an HTTP/1.1 server on 127.0.0.1 (never another
// interface), on a port the system picks, for one sign-in. It opens the authorization page once
// it listens and takes the callbacks that carry our state and a code, answering everything else
// with 400 while it keeps waiting. The state travels in the browser's command line, which other
// local processes can read, so no callback ends the wait by itself: one whose code the token
// endpoint refuses may be forged, and so may Google's refusal. The sign-in is told of either and
// asks for `another`; the listener goes on waiting for the browser's code. The wait ends with
// `close`, the time-out (one for the whole sign-in; after a refusal it ends as that refusal) and
// the object's end. Only the request line is read. Lives on the thread that created it (the GUI
// thread).
class OAuthCallback {
public:
    struct Callback {
        QString code;
        QString redirect;  // the address the page was opened with, sent back as "redirect_uri"
        // Google's refusal came back instead of a code (or someone sent one): the wait goes on.
        bool refusal = false;
    };
    // Opens the authorization page for the given redirect; answers whether it was opened.
    using BrowserOpener = std::function<bool(const QString& redirect)>;

    static constexpr std::chrono::milliseconds defaultTimeout{180000};
    // Connections kept open at once; a newer one pushes out the oldest, so local processes
    // holding idle connections cannot lock the browser out during the wait.
    static constexpr int maximumConnections = 16;
    static constexpr qsizetype chunkSize = 8192;
    static constexpr qsizetype maximumHeadSize = 16384;

    explicit OAuthCallback(QString state, std::chrono::milliseconds timeout = defaultTimeout);
    ~OAuthCallback();
    OAuthCallback(const OAuthCallback&) = delete;
    OAuthCallback& operator=(const OAuthCallback&) = delete;

    // "http://127.0.0.1:<port>/"; absent while not listening.
    std::optional<QString> redirect() const;

    // Listens, opens the page and waits for the first callback. Throws SignInError browser,
    // timeout or refused (a refusal told before, then no code within the time),
    // CallbackListenerError, or CancellationError when `cancellation` fires. Call once.
    QCoro::Task<Callback> authorize(BrowserOpener openBrowser, Cancellation cancellation = {});
    // After `authorize`: the next callback, taken or awaited within the same time-out, when the
    // last one was a refusal or the token endpoint refused its code. Throws as `authorize` does.
    QCoro::Task<Callback> another(Cancellation cancellation = {});
    // The sign-in has its callback: nothing more is taken.
    void close();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace veltrona
