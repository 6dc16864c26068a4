// Sender logos where the window shows them, with the logo service on the loopback server: a logo
// the service let go comes back when its row or header is shown again, and the open reading
// pane follows the key saved in the settings.
#include "list/ConversationListModel.h"
#include "list/ConversationListView.h"
#include "list/MailboxRow.h"
#include "reading/LetterHeader.h"
#include "reading/ReadingPage.h"
#include "store/ConversationList.h"
#include "store/DomainLogo.h"
#include "support/TestServer.h"

// After the window's headers, which the fixtures lean on.
#include "ReadingFixture.h"
#include "WindowFixture.h"

#include <QBuffer>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

QByteArray png(QColor colour)
{
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Serves a logo for every domain, in the colour `colourOf` gives for the request's key.
void serveLogos(TestServer& server, std::function<QColor(const QString& key)> colourOf)
{
    server.setHandler([colourOf = std::move(colourOf)](const RecordedRequest& request) {
        QString key;
        for (const auto& [name, value] : request.queryItems())
            if (name == "token")
                key = value;
        ScriptedResponse response;
        response.headers = {{"Content-Type", "image/png"}};
        response.body = png(colourOf(key));
        return std::optional<ScriptedResponse>(response);
    });
}

QColor centreOf(QWidget* widget, const QRect& area)
{
    const QImage shown = widget->grab(area).toImage();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

}  // namespace

TEST(SenderLogos, ALogoTheServiceLetGoReturnsWhenItsRowIsShownAgain)
{
    TestServer server;
    serveLogos(server, [](const QString&) { return QColor(Qt::red); });
    DomainLogoService service(server.url());
    const QString key = DomainLogoService::publishableKeyPrefix() + "liste";

    // More correspondents than the service keeps logos of.
    const int count = DomainLogoService::cacheCountLimit + 188;
    QList<Conversation> rows;
    for (int i = 0; i < count; ++i) {
        Conversation row;
        row.id = QString("t%1").arg(i, 4, 10, QChar('0'));
        row.subject = QString("Objet %1").arg(i);
        row.correspondent = QString("Société %1").arg(i);
        row.date = QDateTime(QDate(2026, 12, 16), QTime(9, 0), QTimeZone::utc()).addSecs(-60 * i);
        row.logoDomain = QString("societe%1.fr").arg(i);
        row.messageIDs = {"m" + row.id};
        rows.append(row);
    }
    ConversationList list(rows);
    ConversationListModel model;
    model.setList(&list);
    ConversationListView view;
    view.setModel(&model);
    view.setLogoService(&service);
    view.setLogoKey(key);
    view.resize(700, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const std::optional<QUrl> first = service.imageURL("societe0.fr", key);
    ASSERT_TRUE(first);
    ASSERT_TRUE(spinUntil([&] { return centreOf(view.viewport(), MailboxRow::logoRect(view.rowRect(0))) == Qt::red; }));

    // Down the whole list, a screen at a time, as a reader scrolls: every row asks for its logo.
    QScrollBar* bar = view.verticalScrollBar();
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + view.viewport()->height() / 2);
        view.viewport()->repaint();
    }
    ASSERT_TRUE(spinUntil([&] { return service.cacheRevision() >= count; }, 60000)) << service.cacheRevision();
    EXPECT_FALSE(service.cachedImage(*first).has_value()) << "the first logo should have been let go";

    // Back at the top, the first row's logo returns.
    bar->setValue(0);
    ASSERT_TRUE(spinUntil([&] { return centreOf(view.viewport(), MailboxRow::logoRect(view.rowRect(0))) == Qt::red; }, 10000));
    EXPECT_TRUE(service.cachedImage(*first).has_value());
}

TEST(SenderLogos, TheOpenLettersHeaderFollowsTheSavedKey)
{
    TestServer logoServer;
    const QString blue = DomainLogoService::publishableKeyPrefix() + "bleu";
    const QString green = DomainLogoService::publishableKeyPrefix() + "vert";
    // The service answers each key with a logo of its own colour.
    serveLogos(logoServer, [blue](const QString& key) { return key == blue ? QColor(Qt::blue) : QColor(Qt::green); });
    DomainLogoService logos(logoServer.url());

    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Alice <alice@atelier-durand.fr>").to("moi@exemple.fr")
                    .subject("Devis").text("Voici.").date(mailDay(1)));
    openStore(f, true);
    ReadingServices services;
    services.logos = &logos;
    PaneHost host(*f.store, *row(*f.store, "t1"), false, std::nullopt, std::nullopt, services);
    ASSERT_TRUE(host.waitForLetters(1));
    LetterHeader* header = host.view->letterBlocks()[0]->header();
    // No key: no logo, no room kept, nothing asked.
    EXPECT_TRUE(header->logoLabel()->isHidden());
    EXPECT_TRUE(logoServer.requests().isEmpty());

    struct Step {
        QString key;
        std::optional<QColor> logo;
    } steps[] = {
        {blue, QColor(Qt::blue)},
        {green, QColor(Qt::green)},
        {blue, QColor(Qt::blue)},
        {QString(), std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key.toStdString());
        host.view->setLogoKey(step.key);
        if (!step.logo) {
            EXPECT_TRUE(header->logoLabel()->isHidden());
            continue;
        }
        ASSERT_TRUE(spinUntil([&] { return header->logoLabel()->isVisible(); }, 10000));
        const QImage shown = header->logoLabel()->pixmap().toImage();
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), *step.logo);
    }
    // Each key's logo was fetched once; the second blue came from memory.
    EXPECT_EQ(logoServer.requests().size(), 2);
}

TEST(SenderLogos, AShownHeaderAsksForItsLogoAndAHiddenOneDoesNot)
{
    TestServer logoServer;
    serveLogos(logoServer, [](const QString&) { return QColor(Qt::darkCyan); });
    DomainLogoService logos(logoServer.url());
    const QString key = DomainLogoService::publishableKeyPrefix() + "essai";
    StoreFixture f;
    openStore(f, false);
    Letter letter;
    letter.id = "l";
    letter.sender = "Alice <alice@atelier-durand.fr>";
    LetterHeader header(letter, *f.store, key, &logos);
    spinUntil([] { return false; }, 50);
    EXPECT_TRUE(logoServer.requests().isEmpty());
    header.show();
    ASSERT_TRUE(spinUntil([&] { return header.logoLabel()->isVisible(); }, 10000));
    EXPECT_EQ(logoServer.requests().size(), 1);
}

// The settings sheet saves the key through the window; the open conversation's pane and headers
// take it at once. (Senders at a large mail provider: no logo address, so no request leaves.)
TEST_F(WindowTest, TheOpenReadingPaneFollowsTheKeySavedInTheSettings)
{
    gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Alice <alice@gmail.com>").to("moi@exemple.fr")
                  .subject("Devis").text("Voici.").date(mailDay(1)));
    auth->stored = FakeAuthorization::account(gmail.address());
    open();
    ASSERT_TRUE(waitForScreen(InboxView::RootScreen::mailbox));
    ASSERT_TRUE(spinUntil([&] { return !store().conversations().isEmpty(); }));
    view().openConversation("t1");
    ReadingPage* page = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        page = window->findChild<ReadingPage*>();
        return page && page->readingView()->letters() && !page->readingView()->letterBlocks().isEmpty();
    }));
    const QString key = DomainLogoService::publishableKeyPrefix() + "fenetre";
    for (const QString& saved : {key, QString()}) {
        view().setLogoKey(saved);
        EXPECT_EQ(page->readingView()->logoKey(), saved);
        for (LetterBlock* block : page->readingView()->letterBlocks())
            EXPECT_EQ(block->header()->logoKey(), saved);
    }
}
