/*
 * Checks how a BROWSER value is turned into a started program, using a recorder that writes the
 * address it was given to a file. Each row passes its value straight to the function, then
 * compares both the three-way result and the file.
 */
#include "platform/Desktop.h"
#include "support/Async.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

// The user's BROWSER, run without a shell: "%s" stands for the address, otherwise the address
// comes last; the first command of the list that starts is used.
TEST(BrowserVariable, RunsTheFirstCommandThatStartsWithTheAddress)
{
    QTemporaryDir dir;
    const QString out = dir.path() + "/opened";
    const QString recorder = QStringLiteral(record_arguments_PATH " \"%1\"").arg(out);
    const QUrl url("http://127.0.0.1:4000/o/oauth2/v2/auth?state=a%20b&redirect_uri=http://127.0.0.1:5000/");
    struct Case {
        const char* name;
        QByteArray variable;
        // No value means there was no command to try; false means commands were tried and none
        // started.
        std::optional<bool> opened;
        QString recorded;
    } cases[] = {
        {"unset", "", std::nullopt, ""},
        {"blank", "  ", std::nullopt, ""},
        {"address appended", recorder.toUtf8(), true, url.toString(QUrl::FullyEncoded)},
        {"address placed", (recorder + " %s").toUtf8(), true, url.toString(QUrl::FullyEncoded)},
        {"first missing", ("/nonexistent/browser:" + recorder).toUtf8(), true, url.toString(QUrl::FullyEncoded)},
        {"none starts", "/nonexistent/browser:/also/missing", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the record of an earlier row could satisfy a later one.
        QFile::remove(out);
        EXPECT_EQ(desktop::openWithBrowserVariable(url, c.variable), c.opened);
        // The recorder is a separate process and may write after the call has returned, so the
        // file is polled until it holds the address and a newline.
        if (!c.recorded.isEmpty())
            EXPECT_TRUE(test::spinUntil([&] { return readAll(out) == c.recorded + "\n"; })) << readAll(out).toStdString();
        else
            EXPECT_FALSE(QFile::exists(out));
    }
}
