/*
 * An HTTP/1.1 server that parses requests by hand and can break its answers on purpose. Its
 * sockets live on a thread of their own: arriving bytes join a connection's buffer, serve() cuts
 * complete requests from it, answer() records each one and picks a response, and reply() writes
 * that or ends the connection. The queues, the handler and the record are shared with the test's
 * threads under one mutex, while connection state stays on the server's thread and needs no lock.
 * Construction returns once the port is known; destruction deletes the sockets on their own thread
 * before stopping it.
 */
#include "support/TestServer.h"

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <deque>
#include <map>

#include <sys/socket.h>

namespace veltrona::test {

QList<std::pair<QString, QString>> RecordedRequest::queryItems() const
{
    QList<std::pair<QString, QString>> items;
    if (query.isEmpty())
        return items;
    for (const QByteArray& pair : query.split('&')) {
        // Splits at the first "=" only: "a=b=c" gives the value "b=c", and a bare "a" gives an
        // empty value.
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        items.emplace_back(QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                           QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return items;
}

std::optional<QString> RecordedRequest::queryValue(const QString& name) const
{
    // When a name is repeated, its first value is returned.
    for (const auto& [key, value] : queryItems())
        if (key == name)
            return value;
    return std::nullopt;
}

ScriptedResponse ScriptedResponse::json(int status, QByteArray body)
{
    ScriptedResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
    response.body = std::move(body);
    return response;
}

ScriptedResponse ScriptedResponse::text(int status, QByteArray body)
{
    ScriptedResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    response.body = std::move(body);
    return response;
}

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

// `tls` is set before the thread starts and `port` before the constructor returns; neither changes
// afterwards, so both are read without the mutex.
struct TestServer::Private {
    mutable QMutex mutex;
    std::map<std::pair<QByteArray, QByteArray>, std::deque<ScriptedResponse>> queues;
    Handler handler;
    QList<RecordedRequest> recorded;

    QThread thread;
    QObject* context = nullptr;    // lives on `thread`; owns the server and its sockets
    QTcpServer* server = nullptr;
    quint16 port = 0;
    bool tls = false;

    ScriptedResponse answer(const RecordedRequest& request)
    {
        Handler current;
        {
            QMutexLocker lock(&mutex);
            // Recorded before an answer is chosen, so a test can already see a request whose
            // answer is still held back.
            recorded.push_back(request);
            auto it = queues.find({request.method, request.path});
            if (it != queues.end() && !it->second.empty()) {
                ScriptedResponse response = std::move(it->second.front());
                it->second.pop_front();
                return response;
            }
            // The handler is copied and called outside the lock: it may block for long, or call
            // enqueue() or requests(), which take this same non-recursive mutex and would
            // deadlock.
            current = handler;
        }
        if (current)
            if (auto response = current(request))
                return *response;
        return ScriptedResponse::json(404, R"({"error":{"code":404,"message":"Not Found"}})");
    }

    // What one connection has received and not yet answered.
    struct Connection {
        QByteArray buffer;
        bool holding = false;  // an answer held back is still to go out
        bool closesWhenReused = false;  // the next request ends the connection instead
    };

    // Ends a connection, with a reset when asked: the bytes already written go first.
    static void end(QTcpSocket* socket, bool reset)
    {
        // disconnectFromHost() lets pending writes go out before it closes, so the orderly end
        // needs neither flush nor timer.
        if (!reset) {
            socket->disconnectFromHost();
            return;
        }
        socket->flush();
        const auto abortWithReset = [socket] {
            // No lingering: close() then sends RST instead of FIN.
            const linger noLinger{1, 0};
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
            socket->abort();
        };
        // A reset throws away what the peer has not read yet: give the bytes written a moment.
        QTimer::singleShot(50, socket, abortWithReset);
    }

    // Writes one answer; false when the connection ends with it.
    static bool reply(QTcpSocket* socket, const ScriptedResponse& response, bool close)
    {
        if (response.dropConnection) {
            end(socket, response.reset);
            return false;
        }
        // The answer is assembled whole before anything is written, so that `cutAfter` can count
        // across status line, headers and body.
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        bool hasType = false;
        for (const auto& [name, value] : response.headers) {
            out += name + ": " + value + "\r\n";
            hasType |= name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        }
        if (!hasType && !response.body.isEmpty())
            out += "Content-Type: application/octet-stream\r\n";
        // Always the full size, even when half is sent: a truncated body of 10 bytes announces 10
        // and delivers 5, which the client sees as cut short.
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (response.truncate || close)
            out += "Connection: close\r\n";
        out += "\r\n";
        out += response.truncate ? response.body.left(response.body.size() / 2) : response.body;
        // A cut ends the connection even when the count covers the whole answer.
        if (response.cutAfter) {
            socket->write(out.left(*response.cutAfter));
            end(socket, response.reset);
            return false;
        }
        socket->write(out);
        if (response.truncate || close) {
            end(socket, response.reset);
            return false;
        }
        return true;
    }

    // Answers the complete requests the connection holds, in order, one at a time.
    void serve(QTcpSocket* socket, const std::shared_ptr<Connection>& connection)
    {
        QByteArray& buffer = connection->buffer;
        // While an answer is held back, further requests stay in the buffer, so answers leave in
        // the order the requests came.
        while (!connection->holding) {
            if (connection->closesWhenReused && !buffer.isEmpty()) {
                end(socket, false);
                return;
            }
            // Without the blank line the head is incomplete; the bytes stay buffered and the next
            // readyRead tries again.
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            // Splitting at "\n" leaves a "\r" on the lines, which trimmed() takes off below.
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            RecordedRequest request;
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            if (requestLine.size() < 3) {
                end(socket, false);
                return;
            }
            request.method = requestLine[0];
            const QByteArray target = requestLine[1];
            const qsizetype question = target.indexOf('?');
            request.path = question < 0 ? target : target.left(question);
            request.hasQuery = question >= 0;
            request.query = question < 0 ? QByteArray() : target.mid(question + 1);
            qsizetype contentLength = 0;
            bool close = false;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                request.headers.emplace_back(name, value);
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    contentLength = value.toLongLong();
                if (name.compare("Connection", Qt::CaseInsensitive) == 0 && value.toLower() == "close")
                    close = true;
            }
            // The body's length comes from Content-Length alone, 0 without it. With the head
            // ending at 100 and a length of 20, 124 bytes must be there; until then nothing is
            // removed, and the head is parsed afresh when more arrive.
            if (buffer.size() < headEnd + 4 + contentLength)
                return;
            request.body = buffer.mid(headEnd + 4, contentLength);
            // Takes off just this request, so one sent right behind it starts at the front of the
            // buffer for the next round.
            buffer.remove(0, headEnd + 4 + contentLength);

            const ScriptedResponse response = answer(request);
            if (response.closesWhenReused) {
                close = false;
                connection->closesWhenReused = true;
            }
            if (response.delay.count() > 0) {
                connection->holding = true;
                // With the socket as context, the timer dies with it. `holding` must be cleared
                // before serve() runs again, or its loop would not start and requests buffered
                // meanwhile would stay unanswered.
                QTimer::singleShot(response.delay, socket, [this, socket, connection, response, close] {
                    connection->holding = false;
                    if (reply(socket, response, close))
                        serve(socket, connection);
                });
                return;
            }
            if (!reply(socket, response, close))
                return;
        }
    }
};

namespace {

// A missing file ends the whole test program, since no https server can start without its
// certificate and key.
QByteArray loopbackFile(const char* name)
{
    QFile file(QStringLiteral(VELTRONA_LOOPBACK_TLS) + u'/' + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("TestServer: cannot read %s", name);
    return file.readAll();
}

QTcpServer* makeListener(bool tls, QObject* parent)
{
    if (!tls)
        return new QTcpServer(parent);
    auto* server = new QSslServer(parent);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(loopbackFile("loopback-test.crt"), QSsl::Pem));
    configuration.setPrivateKey(QSslKey(loopbackFile("loopback-test.key"), QSsl::Rsa, QSsl::Pem));
    // Clients are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(configuration);
    return server;
}

}  // namespace

TestServer::TestServer(Transport transport) : d(std::make_unique<Private>())
{
    d->tls = transport == Transport::https;
    d->thread.setObjectName(QStringLiteral("TestServer"));
    // Made without a parent, because Qt refuses to move an object that has one to another thread.
    d->context = new QObject();
    d->context->moveToThread(&d->thread);
    d->thread.start();
    // The listener is created on the server's thread so that it and its sockets belong there.
    // Blocking until that is done makes `port` valid when the constructor returns.
    QMetaObject::invokeMethod(
        d->context,
        [p = d.get()] {
            p->server = makeListener(p->tls, p->context);
            p->server->listen(QHostAddress::LocalHost, 0);
            p->port = p->server->serverPort();
            auto accept = [p] {
                // One signal may stand for several connections, so all pending ones are taken.
                while (QTcpSocket* socket = p->server->nextPendingConnection()) {
                    // Shared by the readyRead slot and any delayed answer, and freed when the last
                    // of them goes.
                    auto connection = std::make_shared<Private::Connection>();
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [p, socket, connection] {
                        connection->buffer.append(socket->readAll());
                        p->serve(socket, connection);
                    });
                    // Bytes that came with the handshake are already waiting.
                    if (socket->bytesAvailable() > 0)
                        QMetaObject::invokeMethod(socket, [socket] { Q_EMIT socket->readyRead(); }, Qt::QueuedConnection);
                }
            };
            // A TLS connection is pending once its handshake is done.
            if (p->tls)
                QObject::connect(p->server, &QTcpServer::pendingConnectionAvailable, p->server, accept);
            else
                QObject::connect(p->server, &QTcpServer::newConnection, p->server, accept);
        },
        Qt::BlockingQueuedConnection);
}

TestServer::~TestServer()
{
    // Deleting the context on its own thread takes the listener and sockets along. It must finish
    // before quit(), as the queued call needs a running event loop; a handler still blocking
    // delays it.
    QMetaObject::invokeMethod(d->context, [p = d.get()] { delete p->context; }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

QUrl TestServer::url() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(d->tls ? QStringLiteral("https") : QStringLiteral("http")).arg(d->port));
}

quint16 TestServer::port() const
{
    return d->port;
}

void TestServer::enqueue(const QByteArray& method, const QByteArray& path, ScriptedResponse response)
{
    QMutexLocker lock(&d->mutex);
    // Responses for one route are used up first in, first out, one per request.
    d->queues[{method, path}].push_back(std::move(response));
}

void TestServer::setHandler(Handler handler)
{
    QMutexLocker lock(&d->mutex);
    // A request already being answered may still run the previous handler from its copy.
    d->handler = std::move(handler);
}

QList<RecordedRequest> TestServer::requests() const
{
    QMutexLocker lock(&d->mutex);
    // The caller gets a snapshot; requests arriving later don't appear in it.
    return d->recorded;
}

QList<RecordedRequest> TestServer::requests(const QByteArray& method, const QByteArray& path) const
{
    QMutexLocker lock(&d->mutex);
    QList<RecordedRequest> matching;
    for (const auto& request : d->recorded)
        if (request.method == method && request.path == path)
            matching.push_back(request);
    return matching;
}

void TestServer::clearRequests()
{
    QMutexLocker lock(&d->mutex);
    // Queued responses and the handler stay in place.
    d->recorded.clear();
}

}  // namespace veltrona::test
