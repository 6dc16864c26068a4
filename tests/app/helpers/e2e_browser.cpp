// Stands in for the user's browser in end-to-end runs: opens the address it is given and follows
// its redirects, the way a browser follows Google's consent page back to the program's loopback
// callback. Exits 0 when the last page answered 200.
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QUrl url = QUrl::fromEncoded(QByteArray(argv[1]), QUrl::StrictMode);
    if (!url.isValid() || (url.host() != "127.0.0.1" && url.host() != "::1"))
        return 2;  // never anywhere but this machine
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (target.host() == "127.0.0.1" || target.host() == "::1")
            Q_EMIT reply->redirectAllowed();
    });
    int status = 1;
    QObject::connect(reply, &QNetworkReply::finished, &app, [&] {
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? 0 : 1;
        app.quit();
    });
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    app.exec();
    return status;
}
