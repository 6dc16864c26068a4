#pragma once

// A plain-socket client that plays the browser against our loopback callback server. It runs on
// its own thread (the server lives on the test's main thread), so the calls here block.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace veltrona::test {

struct RawRequest {
    QList<QByteArray> pieces;  // sent one after the other, with a short pause between them
    bool halfClose = false;    // stop sending afterwards (the head may be incomplete)
};

class RawConnection {
public:
    // Connects to 127.0.0.1:port; `connected()` is false when refused.
    explicit RawConnection(quint16 port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval wait{15, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }

    void send(const QByteArray& bytes)
    {
        qsizetype sent = 0;
        while (connected_ && sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }

    void halfClose() { ::shutdown(fd_, SHUT_WR); }

    // Everything the server sends until it closes (empty when it closes without an answer).
    QByteArray readAll()
    {
        QByteArray answer;
        char buffer[4096];
        while (connected_) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, n);
        }
        return answer;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

inline QByteArray exchangeRaw(quint16 port, const RawRequest& request)
{
    RawConnection connection(port);
    if (!connection.connected())
        return QByteArrayLiteral("<refused>");
    for (qsizetype i = 0; i < request.pieces.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        connection.send(request.pieces[i]);
    }
    if (request.halfClose)
        connection.halfClose();
    return connection.readAll();
}

inline QByteArray getRequest(const QByteArray& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

inline quint16 portOf(const QString& redirect)
{
    return static_cast<quint16>(QUrl(redirect).port());
}

// The body of a complete answer (after the blank line), or the whole text when there is none.
inline QByteArray bodyOf(const QByteArray& answer)
{
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return end < 0 ? answer : answer.mid(end + 4);
}

inline QByteArray statusLineOf(const QByteArray& answer)
{
    return answer.left(answer.indexOf("\r\n"));
}

}  // namespace veltrona::test
