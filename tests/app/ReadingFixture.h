#pragma once

// The reading pane over real stores (the demo mailbox, or an account on the loopback Gmail server)
// in a window of its own, with the window's actions recorded.

#include "reading/ReadingView.h"
#include "store/Mailbox.h"
#include "store/StoreFixture.h"

#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace veltrona::test {

inline QDateTime mailDay(int n)
{
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()).addDays(n);
}

// Opens the store: as the loopback account when `connected`, else in the demo.
inline void openStore(StoreFixture& f, bool connected)
{
    if (connected)
        f.storeAccount();
    test::waitFor(f.store->start());
    spinUntil([&] { return !f.store->isLoading() && !f.store->restoring(); });
}

inline std::optional<Conversation> row(const Mailbox& store, const QString& id)
{
    for (const Conversation& conversation : store.conversations())
        if (conversation.id == id)
            return conversation;
    return std::nullopt;
}

// Full-thread loads of a conversation's letters.
inline int letterLoads(const GmailMailbox& gmail, const QString& thread)
{
    int count = 0;
    for (const ServedRequest& request : gmail.served("threads/" + thread))
        if (!request.inBatch && request.queryValue("format") == QStringLiteral("full"))
            ++count;
    return count;
}

// Gmail requests for one route, outside batches.
inline int requestsFor(const GmailMailbox& gmail, const QString& route)
{
    int count = 0;
    for (const ServedRequest& request : gmail.served(route))
        if (!request.inBatch)
            ++count;
    return count;
}

struct PaneHost {
    QWidget window;
    ReadingView* view = nullptr;
    QStringList opened;
    int closed = 0;
    QList<MailComposition> presented;
    QList<std::function<void(const SentMail&)>> presentedOnSent;

    PaneHost(Mailbox& store, const Conversation& conversation, bool inSidePeak = false,
             std::optional<QString> previous = std::nullopt, std::optional<QString> next = std::nullopt,
             ReadingServices services = {}, QSize size = {760, 720})
    {
        ReadingView::Actions actions;
        actions.openConversation = [this](const QString& id) { opened << id; };
        actions.closeConversation = [this] { ++closed; };
        actions.presentComposer = [this](const MailComposition& composition, std::function<void(const SentMail&)> onSent) {
            presented << composition;
            presentedOnSent << onSent;
        };
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new ReadingView(conversation, store, QString(), previous, next, inSidePeak, actions, &window, services);
        layout->addWidget(view);
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    bool waitForLetters(int count, int timeoutMs = 10000)
    {
        return spinUntil([&] { return view->letters() && view->letterBlocks().size() == count; }, timeoutMs);
    }
    // The pane's window takes the keyboard, as a window the user clicked does.
    bool activate()
    {
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    static void settle() { spinUntil([] { return false; }, 50); }
};

}  // namespace veltrona::test
