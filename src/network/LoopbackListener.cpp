#include "network/LoopbackListener.h"

#include "auth/SignInError.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QHostAddress>
#include <QPointer>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <deque>
#include <exception>
#include <list>

namespace veltrona {

namespace {

const QByteArray badRequest = QByteArrayLiteral("400 Bad Request");
const QByteArray ok = QByteArrayLiteral("200 OK");

// How long an answered connection may take to drain before it is cut.
constexpr std::chrono::milliseconds drainTime{10000};

struct LoopbackListener final : OAuthListener {
    using Callback = OAuthCallback::Callback;
    using BrowserOpener = OAuthCallback::BrowserOpener;
    static constexpr int maximumConnections = OAuthCallback::maximumConnections;
    static constexpr qsizetype chunkSize = OAuthCallback::chunkSize;
    static constexpr qsizetype maximumHeadSize = OAuthCallback::maximumHeadSize;

    struct Connection {
        QTcpSocket* socket;
        QByteArray buffer;
    };

    QString state;
    std::chrono::milliseconds timeout;
    // Parent of the listener and the timer, and the context of every handler and queued call:
    // once it is gone, late events find nothing to act on.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    QTcpServer* listener = new QTcpServer(context.get());
    QTimer* timer = new QTimer(context.get());
    // Set while a caller waits for the next callback.
    std::unique_ptr<QPromise<void>> continuation;
    // Connections are taken and judged from the start of the sign-in until it ends (`close`, the
    // time-out, a cancellation or a failure of the listener).
    bool listening = false;
    // Callbacks with our state and a code (or Google's refusal), not yet taken; the sign-in takes
    // them one after the other while the token endpoint refuses their codes (a local process can
    // send one first).
    std::deque<Callback> callbacks;
    // A callback with our state brought Google's refusal. Anyone who read the state can send one,
    // so it ends nothing by itself: the sign-in is told and waits on for a code, and a wait that
    // runs out after it ends as that refusal.
    bool refused = false;
    std::exception_ptr failure;  // the end of the sign-in, once it came
    std::list<Connection> connections;  // oldest first
    BrowserOpener openBrowser;

    LoopbackListener(QString state, std::chrono::milliseconds timeout);
    ~LoopbackListener() override;
    QCoro::Task<Callback> authorize(BrowserOpener openBrowser, Cancellation cancellation) override;
    QCoro::Task<Callback> another(Cancellation cancellation) override;
    QCoro::Task<Callback> next(Cancellation cancellation);
    void close() override { stop(nullptr); }

    std::optional<QString> redirect() const override
    {
        if (!listener->isListening() || listener->serverPort() == 0)
            return std::nullopt;
        return QStringLiteral("http://127.0.0.1:%1/").arg(listener->serverPort());
    }

    std::list<Connection>::iterator find(QTcpSocket* socket)
    {
        for (auto it = connections.begin(); it != connections.end(); ++it)
            if (it->socket == socket)
                return it;
        return connections.end();
    }

    // Lets go of a connection: our handlers no longer see it.
    QTcpSocket* release(std::list<Connection>::iterator it)
    {
        QTcpSocket* socket = it->socket;
        connections.erase(it);
        QObject::disconnect(socket, nullptr, context.get(), nullptr);
        return socket;
    }

    void close(std::list<Connection>::iterator it)
    {
        QTcpSocket* socket = release(it);
        socket->abort();
        socket->deleteLater();
    }

    void accept()
    {
        while (QTcpSocket* socket = listener->nextPendingConnection()) {
            if (!listening) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            if (static_cast<int>(connections.size()) >= maximumConnections)
                close(connections.begin());
            socket->setReadBufferSize(chunkSize);
            connections.push_back({socket, {}});
            QObject::connect(socket, &QTcpSocket::readyRead, context.get(), [this, socket] { receive(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, context.get(), [this, socket] { ended(socket); });
            QObject::connect(socket, &QTcpSocket::errorOccurred, context.get(), [this, socket] { ended(socket); });
            receive(socket);
        }
    }

    // The peer finished sending or the connection failed: whatever complete head arrived is
    // still judged; otherwise the connection is closed without an answer.
    void ended(QTcpSocket* socket)
    {
        receive(socket);
        auto it = find(socket);
        if (it != connections.end())
            close(it);
    }

    void receive(QTcpSocket* socket)
    {
        auto it = find(socket);
        if (it == connections.end())
            return;
        if (!listening) {
            close(it);
            return;
        }
        while (socket->bytesAvailable() > 0) {
            const QByteArray chunk = socket->read(chunkSize);
            if (chunk.isEmpty())
                break;
            it->buffer += chunk;
            if (it->buffer.size() > maximumHeadSize) {
                respond(it, badRequest, QStringLiteral("Requête invalide."));
                return;
            }
            if (it->buffer.contains("\r\n\r\n")) {
                const QString request = QString::fromUtf8(it->buffer);
                handle(it, request);
                return;
            }
        }
    }

    void handle(std::list<Connection>::iterator it, const QString& request)
    {
        const QString invalid = QStringLiteral("Retour de connexion invalide.");
        const QString requestLine = request.section(QStringLiteral("\r\n"), 0, 0);
        const QStringList pieces = requestLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (pieces.size() != 3 || pieces[0] != QLatin1String("GET")
            || !pieces[1].startsWith(QLatin1String("/?"))) {
            respond(it, badRequest, invalid);
            return;
        }
        const QUrl target(pieces[1], QUrl::StrictMode);
        const QList<std::pair<QString, QString>> items =
            target.isValid() ? QUrlQuery(target).queryItems(QUrl::FullyDecoded) : QList<std::pair<QString, QString>>();
        if (items.isEmpty()) {
            respond(it, badRequest, invalid);
            return;
        }
        QStringList states;
        std::optional<QString> code;
        bool hasError = false;
        for (const auto& [name, value] : items) {
            if (name == QLatin1String("state"))
                states.append(value);
            else if (name == QLatin1String("code") && !code)
                code = value;
            else if (name == QLatin1String("error"))
                hasError = true;
        }
        const std::optional<QString> redirectText = redirect();
        if (states.size() != 1 || states.front() != state || !redirectText) {
            respond(it, badRequest, invalid);
            return;
        }
        if (code && !code->isEmpty()) {
            // As many as the connections kept at once: more would only be a flood.
            if (static_cast<int>(callbacks.size()) >= maximumConnections) {
                respond(it, badRequest, invalid);
                return;
            }
            respond(it, ok, QStringLiteral("Tu peux revenir dans Veltrona."));
            callbacks.push_back(Callback{*code, *redirectText});
            wake();
        } else if (hasError) {
            respond(it, ok, QStringLiteral("Connexion annulée. Tu peux revenir dans Veltrona."));
            refused = true;
            // One refusal waiting to be told is enough, however many come.
            if (std::none_of(callbacks.begin(), callbacks.end(), [](const Callback& c) { return c.refusal; })) {
                callbacks.push_back(Callback{QString(), *redirectText, true});
                wake();
            }
        } else {
            respond(it, badRequest, QStringLiteral("Code de connexion manquant."));
        }
    }

    // Writes one complete answer and closes. The connection no longer belongs to this server:
    // it drains on its own, even after the sign-in has dropped the server.
    void respond(std::list<Connection>::iterator it, const QByteArray& status, const QString& message)
    {
        const QByteArray body = message.toUtf8();
        QByteArray bytes = "HTTP/1.1 " + status + "\r\n";
        bytes += "Content-Type: text/plain; charset=utf-8\r\n";
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        bytes += "Connection: close\r\n";
        bytes += "Cache-Control: no-store\r\n";
        bytes += "Referrer-Policy: no-referrer\r\n";
        bytes += "\r\n";
        bytes += body;

        QTcpSocket* socket = release(it);
        socket->setParent(QCoreApplication::instance());
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(drainTime, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        if (socket->state() != QAbstractSocket::ConnectedState) {
            socket->deleteLater();
            return;
        }
        socket->write(bytes);
        socket->disconnectFromHost();
    }

    void wake()
    {
        if (continuation) {
            std::unique_ptr<QPromise<void>> waiting = std::move(continuation);
            waiting->finish();
        }
    }

    // Ends the sign-in's listening, with `error` for whoever waits now or later (none once the
    // sign-in took its callback). The first end stays.
    void stop(std::exception_ptr error)
    {
        if (!listening && failure)
            return;
        listening = false;
        if (!failure)
            failure = error ? error : std::make_exception_ptr(CancellationError());
        listener->close();
        timer->stop();
        while (!connections.empty())
            close(connections.begin());
        wake();
    }

    void becameReady()
    {
        if (!listening)
            return;
        const std::optional<QString> redirectText = redirect();
        if (!redirectText)
            return;
        if (!openBrowser(*redirectText))
            stop(std::make_exception_ptr(SignInError::browser()));
    }
};

LoopbackListener::LoopbackListener(QString state, std::chrono::milliseconds timeout)
{
    this->state = std::move(state);
    this->timeout = timeout;
    timer->setSingleShot(true);
    listener->setMaxPendingConnections(maximumConnections);
}

LoopbackListener::~LoopbackListener()
{
    while (!connections.empty())
        close(connections.begin());
}

QCoro::Task<OAuthCallback::Callback> LoopbackListener::authorize(BrowserOpener openBrowser, Cancellation cancellation)
{
    LoopbackListener* p = this;
    cancellation.check();
    p->openBrowser = std::move(openBrowser);
    p->listening = true;

    QObject::connect(p->listener, &QTcpServer::newConnection, p->context.get(), [p] { p->accept(); });
    if (!p->listener->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        p->stop(std::make_exception_ptr(CallbackListenerError()));
    } else {
        QObject::connect(p->timer, &QTimer::timeout, p->context.get(),
                         [p] { p->stop(std::make_exception_ptr(p->refused ? SignInError::refused() : SignInError::timeout())); });
        // The wait lasts what it says: a coarse timer of minutes rounds to whole seconds, earlier too.
        p->timer->setTimerType(Qt::PreciseTimer);
        p->timer->start(p->timeout);
        QMetaObject::invokeMethod(p->context.get(), [p] { p->becameReady(); }, Qt::QueuedConnection);
    }
    Callback callback = co_await p->next(std::move(cancellation));
    co_return callback;
}

QCoro::Task<OAuthCallback::Callback> LoopbackListener::another(Cancellation cancellation)
{
    Callback callback = co_await next(std::move(cancellation));
    co_return callback;
}

QCoro::Task<OAuthCallback::Callback> LoopbackListener::next(Cancellation cancellation)
{
    LoopbackListener* p = this;
    cancellation.check();
    QPointer<QObject> context(p->context.get());
    CancellationHook hook(cancellation, [context, p] {
        if (QObject* target = context.data())
            QMetaObject::invokeMethod(target, [p] { p->stop(std::make_exception_ptr(CancellationError())); },
                                      Qt::QueuedConnection);
    });
    for (;;) {
        // The end comes first: a callback still waiting when the time is up is not taken.
        if (p->failure)
            std::rethrow_exception(p->failure);
        if (!p->callbacks.empty()) {
            Callback callback = std::move(p->callbacks.front());
            p->callbacks.pop_front();
            co_return callback;
        }
        p->continuation = std::make_unique<QPromise<void>>();
        p->continuation->start();
        const QFuture<void> done = p->continuation->future();
        co_await done;
    }
}

}  // namespace

std::unique_ptr<OAuthListener> createLoopbackListener(QString state, std::chrono::milliseconds timeout)
{
    return std::make_unique<LoopbackListener>(std::move(state), timeout);
}

}  // namespace veltrona
