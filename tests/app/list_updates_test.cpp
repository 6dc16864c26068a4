// What the list shows after its rows change while it is on screen: rows arriving and leaving above,
// in and below the visible part, at the top, in a day's gap, beside the next-page row and under
// the pointer. The list draws only what changed and moves the pixels of the rest; what reaches the
// screen must be what drawing the whole list again gives.
#include "list/ConversationListArea.h"
#include "list/ConversationListModel.h"
#include "list/ConversationListView.h"
#include "store/ConversationList.h"
#include "support/Async.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace veltrona;
using namespace veltrona::test;

namespace {

QDateTime at(int month, int day, int hour)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, 0), QTimeZone::utc());
}

Conversation conversation(const QString& id, const QDateTime& date, bool unread = false)
{
    Conversation c;
    c.id = id;
    c.subject = QString("Objet de la conversation %1").arg(id);
    c.correspondent = QString("Correspondant %1").arg(id);
    c.date = date;
    c.unread = unread;
    return c;
}

// Three rows a day (18:00, 12:00, 06:00) on two days out of three, newest first, from 16 December
// back: 16, 15, (14 empty), 13, 12, (11 empty), 10, ...
QList<Conversation> folder(int days)
{
    QList<Conversation> rows;
    QDate day(2026, 12, 16);
    for (int d = 0; d < days; ++d) {
        for (int hour : {18, 12, 6})
            rows.push_back(conversation(QString("r%1-%2").arg(day.day()).arg(hour), QDateTime(day, QTime(hour, 0), QTimeZone::utc()),
                                        hour == 12));
        day = day.addDays(d % 2 == 0 ? -1 : -2);
    }
    return rows;
}

// Paint events the viewport received, summed as rows of its full width.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* viewport) : viewport_(viewport) { viewport->installEventFilter(this); }
    void reset() { area_ = 0; }
    int paintedHeight() const { return int(area_ / qMax(1, viewport_->width())); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                area_ += qint64(rect.width()) * rect.height();
        return false;
    }

private:
    QWidget* viewport_;
    qint64 area_ = 0;
};

struct ShownList {
    ConversationList list;
    ConversationListModel model;
    ConversationListView view;
    QLabel header{"Boîte de réception"};
    ListState bottom;
    PaintRecorder painted{view.viewport()};

    ShownList(int days, int scroll) : list(folder(days))
    {
        model.setTimeZone(QTimeZone::utc());
        model.setClock([] { return at(12, 16, 20); });
        model.setList(&list);
        view.setModel(&model);
        view.setActions([](int) {
            return QList<RowAction>{{"Marquer comme lu", "openEnvelope", true, {}}, {"Archiver", "archive", true, {}}};
        });
        header.setFixedHeight(40);
        view.setHeader(&header);
        bottom.showButton("Charger la suite", [] {});
        view.setBottomState(&bottom);
        view.resize(700, 600);
        view.move(0, 0);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle();
        view.verticalScrollBar()->setValue(scroll);
        settle();
    }

    // Lets the event loop lay out, paint and hand the pixels to the display.
    static void settle() { spinUntil([] { return false; }, 30); }

    // The viewport as the display shows it (not drawn again, as QWidget::grab would).
    QImage onScreen() const
    {
        const QPoint offset = view.viewport()->mapTo(&view, QPoint());
        return view.screen()
            ->grabWindow(view.winId(), offset.x(), offset.y(), view.viewport()->width(), view.viewport()->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    QImage drawnAgain()
    {
        view.viewport()->repaint();
        settle();
        return onScreen();
    }
};

struct Case {
    const char* name;
    int days;    // of three rows each
    int scroll;  // points from the top; -1 for the end
    std::function<void(ConversationList&)> change;
    // The point of the viewport the pointer stands on, if any.
    std::optional<QPoint> pointer;
    // At most this many points of the viewport's height repainted (none: no bound).
    std::optional<int> repaintedAtMost;
};

}  // namespace

TEST(ListUpdates, WhatAChangeLeavesOnScreenIsWhatDrawingTheWholeListGives)
{
    // The list starts 100 points down (60 of padding and the 40-point header); rows are 30 points
    // high and a new day stands 10 points lower.
    const Case cases[] = {
        {"a row at the very top, of the first row's day", 30, 0,
         [](ConversationList& l) { l.insertByDate(conversation("new", at(12, 16, 20))); }, {}, 70},
        {"a row at the very top, of a new day", 30, 0,
         [](ConversationList& l) { l.insertByDate(conversation("new", at(12, 17, 8), true)); }, {}, 80},
        {"a row within a day in sight", 30, 0,
         [](ConversationList& l) { l.insertByDate(conversation("new", at(12, 15, 9))); }, {}, 40},
        {"a row that becomes the first of its day", 30, 0,
         [](ConversationList& l) { l.insertByDate(conversation("new", at(12, 15, 20))); }, {}, 80},
        {"a row on a day that had none, in the gap between two days", 30, 0,
         [](ConversationList& l) { l.insertByDate(conversation("new", at(12, 14, 12))); }, {}, 50},
        {"a row above the visible part", 30, 700,
         [](ConversationList& l) { l.insertByDate(conversation("new", at(12, 16, 20))); }, {}, 50},
        {"a row below the visible part", 30, 0,
         [](ConversationList& l) { l.insertByDate(conversation("new", at(10, 1, 12))); }, {}, 0},
        {"the first row of a day in sight leaves", 30, 0, [](ConversationList& l) { l.remove("r15-18"); }, {}, 90},
        {"the very first row leaves", 30, 0, [](ConversationList& l) { l.remove("r16-18"); }, {}, 80},
        {"a row in sight is read", 30, 0,
         [](ConversationList& l) { l.replaceAt(4, conversation("r15-12", at(12, 15, 12), false)); }, {}, 40},
        {"a row moves to the top", 30, 0,
         [](ConversationList& l) { l.placeByDate(conversation("r13-6", at(12, 16, 21))); }, {}, 300},
        {"a row moves down within its day", 30, 0,
         [](ConversationList& l) { l.placeByDate(conversation("r15-18", at(12, 15, 5))); }, {}, 100},
        {"a row at the end, beside the next-page row", 6, -1,
         [](ConversationList& l) { l.insertByDate(conversation("new", at(11, 1, 12))); }, {}, {}},
        {"the last row leaves, beside the next-page row", 6, -1, [](ConversationList& l) { l.remove("r9-6"); }, {}, {}},
        {"a row above the hovered row", 30, 0,
         [](ConversationList& l) { l.insertByDate(conversation("new", at(12, 15, 19))); }, QPoint(600, 330), 140},
        {"a row below the hovered row", 30, 0,
         [](ConversationList& l) { l.insertByDate(conversation("new", at(12, 12, 9))); }, QPoint(600, 215), 40},
        {"the hovered row leaves", 30, 0, [](ConversationList& l) { l.remove("r15-18"); }, QPoint(300, 215), 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer stays off the window unless the case puts it on a row.
        QCursor::setPos(1270, 1010);
        ShownList shown(c.days, c.scroll < 0 ? 100000 : c.scroll);
        ConversationListView& view = shown.view;
        if (c.pointer) {
            QCursor::setPos(view.viewport()->mapToGlobal(*c.pointer));
            const int row = view.rowAt(*c.pointer);
            ASSERT_GE(row, 0);
            ASSERT_TRUE(spinUntil([&] { return view.hoveredRow() == row; }));
            ShownList::settle();
        }
        const int barBefore = view.verticalScrollBar()->value();
        shown.painted.reset();
        c.change(shown.list);
        ShownList::settle();
        if (c.repaintedAtMost) {
            EXPECT_LE(shown.painted.paintedHeight(), *c.repaintedAtMost);
        }
        const QImage after = shown.onScreen();
        if (c.pointer) {
            // The hover follows the row now under the pointer, with its buttons.
            EXPECT_EQ(view.hoveredRow(), view.rowAt(*c.pointer));
            EXPECT_GE(view.hoveredRow(), 0);
        }
        if (c.scroll >= 0) {
            EXPECT_EQ(view.verticalScrollBar()->value(), barBefore);
        }
        const QImage full = shown.drawnAgain();
        ASSERT_FALSE(after.isNull());
        if (after != full) {
            after.save(QString("list-update-%1-shown.png").arg(&c - cases));
            full.save(QString("list-update-%1-full.png").arg(&c - cases));
        }
        EXPECT_TRUE(after == full) << "what the change left on screen differs from the whole list drawn again";
    }
    QCursor::setPos(1270, 1010);
}
