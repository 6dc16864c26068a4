// Writes a signed-in account into the keyring of the session bus it runs on, so the program
// started on that session opens the mailbox at once:
//   reader_account <address> <client id> <refresh token>
#include "auth/GoogleAuth.h"
#include "store/ConversationCache.h"

#include <QCoreApplication>
#include <QTextStream>

#include <QCoroTask>

namespace {

QCoro::Task<bool> write(QString email, QString clientID, QString refreshToken)
{
    using veltrona::GoogleAuth;
    GoogleAuth::Account account{{clientID, std::nullopt}, refreshToken};
    account.sendGranted = true;
    account.modifyGranted = true;
    account.profileGranted = true;
    account.cacheKey = veltrona::ConversationCache::accountKey(email);
    account.email = email;
    try {
        co_await account.save();
    } catch (...) {
        co_return false;
    }
    co_return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        QTextStream(stderr) << "usage: reader_account <address> <client id> <refresh token>\n";
        return 2;
    }
    const QStringList arguments = application.arguments();
    return QCoro::waitFor(write(arguments[1], arguments[2], arguments[3])) ? 0 : 1;
}
