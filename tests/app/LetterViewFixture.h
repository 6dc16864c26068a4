#pragma once

// Letter views in a real window: pages built from markup, clicks into the page, questions asked
// in the measuring script's own world, and an opener that records what it is handed.

#include "letters/HTMLLetterView.h"
#include "letterweb/MailWebPage.h"
#include "model/MailHTML.h"
#include "support/Async.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QScrollArea>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace veltrona::test {

struct RecordingOpener {
    std::shared_ptr<QList<QUrl>> opened = std::make_shared<QList<QUrl>>();
    UrlOpener opener() const
    {
        return [list = opened](const QUrl& url) {
            list->append(url);
            return true;
        };
    }
};

// A letter page with `body` as its content (and `head` in its head), under the page policy.
inline MailHTML letterPage(const QString& body, const QString& head = {})
{
    MailHTML mail;
    mail.id = QUuid::createUuid();
    mail.pieces = {MailHTML::Markup{body.toUtf8()}};
    mail.headStyles = head;
    return mail;
}

// Runs `script` in the measuring script's world (the page's own scripts are off) and gives its value.
inline QVariant inScriptWorld(QWebEnginePage* page, const QString& script)
{
    bool done = false;
    QVariant value;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& result) {
        value = result;
        done = true;
    });
    spinUntil([&] { return done; }, 10000);
    return value;
}

// The centre of an element of the page, in the view's coordinates.
inline QPoint elementCentre(QWebEnginePage* page, const QString& id)
{
    const QVariantList box = inScriptWorld(page, QString("(() => { const r = document.getElementById('%1').getBoundingClientRect();"
                                                         " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                                     .arg(id))
                                 .toList();
    if (box.size() != 2)
        return {-1, -1};
    return QPoint(qRound(box[0].toDouble()), qRound(box[1].toDouble()));
}

// A left click as the user makes it, on the widget the engine draws into.
inline void pressAndRelease(QWebEngineView* view, QPoint position)
{
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseMove(target, position);
    QTest::mousePress(target, Qt::LeftButton, {}, position);
    QTest::mouseRelease(target, Qt::LeftButton, {}, position, 20);
}

// The renderer drops input that arrives before it has taken its first frame's input handlers,
// which a loaded machine stretches: until a press on the page's empty corner is seen by the page,
// a click could be lost. Asked once per page; the listener lives in the measuring script's world.
inline bool waitUntilPageTakesClicks(QWebEngineView* view)
{
    QWebEnginePage* page = view->page();
    const QString seen = QStringLiteral("window.__pressesSeen || 0");
    if (inScriptWorld(page, seen).toInt() > 0)
        return true;
    inScriptWorld(page, QStringLiteral("if (!window.__pressesSeen) { window.__pressesSeen = 0;"
                                       " document.addEventListener('mousedown', () => { window.__pressesSeen++; }, true); }"
                                       " true"));
    for (int attempt = 0; attempt < 40; ++attempt) {
        pressAndRelease(view, QPoint(2, 2));
        if (spinUntil([&] { return inScriptWorld(page, seen).toInt() > 0; }, 500))
            return true;
    }
    return false;
}

// A left click on the page, once the page takes clicks.
inline void clickInPage(QWebEngineView* view, QPoint position)
{
    EXPECT_TRUE(waitUntilPageTakesClicks(view)) << "the page never saw a press";
    pressAndRelease(view, position);
}

// A window with a scrolling pane that holds letter views one under the other.
struct PaneWindow {
    QScrollArea area;
    QWidget* content = new QWidget;
    QVBoxLayout* stack = new QVBoxLayout(content);

    explicit PaneWindow(QSize size = {640, 480})
    {
        stack->setContentsMargins(16, 16, 16, 16);
        stack->setSpacing(12);
        stack->addStretch(1);
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.resize(size);
    }
    template <typename View>
    View* add(View* view)
    {
        stack->insertWidget(stack->count() - 1, view);
        return view;
    }
    bool show()
    {
        area.show();
        return QTest::qWaitForWindowExposed(&area);
    }
};

inline bool waitForHeight(const HTMLLetterView& view, int timeoutMs = 20000)
{
    return spinUntil([&] { return view.pageHeight().has_value(); }, timeoutMs);
}

}  // namespace veltrona::test
