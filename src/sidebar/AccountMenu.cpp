/*
 * Provides the account button, the menu panel placed above it and an event filter that notices
 * presses outside the panel. None of them opens or closes the menu itself: the filter calls a
 * callback, the panel emits signals, and the button is told the state through setMenuOpen(). The
 * button's picture comes from a coroutine whose result is dropped once the address changes or the
 * button is gone. Call setRows() on the panel before place(), because the visible rows and their
 * titles decide the height that place() measures.
 */
#include "sidebar/AccountMenu.h"

#include "look/ClickAnimation.h"
#include "look/FocusOrder.h"
#include "look/MailboxStyle.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "platform/Concurrent.h"
#include "sidebar/Sidebar.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltrona {

AccountMenuClickMonitor::AccountMenuClickMonitor(QWidget* panel, QWidget* accountButton, std::function<void()> dismiss,
                                                 qreal cornerRadius)
    : QObject(panel), panel_(panel), accountButton_(accountButton), dismiss_(std::move(dismiss)), cornerRadius_(cornerRadius)
{
    // A filter on the application object sees the events of all widgets in the main thread. The
    // monitor is a child of the panel, so it is destroyed with it at the latest.
    qApp->installEventFilter(this);
}

AccountMenuClickMonitor::~AccountMenuClickMonitor()
{
    // The application object may already be gone during shutdown.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool AccountMenuClickMonitor::keepsMenuOpen(const QWidget* window, QPoint globalPos, Qt::MouseButton button) const
{
    // With no visible panel there is nothing to close, so the press counts as harmless.
    if (!panel_ || !panel_->isVisible())
        return true;
    // A click in another window (a sheet, a dialog) closes the menu.
    if (window != panel_->window())
        return false;
    // The test follows the rounded outline, not the rectangle. With radius 7, a press at (1, 1) is
    // about 8.5 from the corner's centre at (7, 7) and so counts as outside.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(panel_->rect()), cornerRadius_, cornerRadius_);
    if (shape.contains(QPointF(panel_->mapFromGlobal(globalPos))))
        return true;
    // Closing on this press would let the click that follows open the menu again. A right press
    // starts no such click, so it does close the menu.
    return button == Qt::LeftButton && accountButton_ && accountButton_->isVisible()
        && accountButton_->rect().contains(accountButton_->mapFromGlobal(globalPos));
}

bool AccountMenuClickMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // Qt delivers the same press to the native window object first; only the delivery to a widget
    // is looked at.
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
        return false;
    // A press the target ignores goes on to its parents and passes here again: closing twice is
    // the same as closing once.
    auto* widget = static_cast<QWidget*>(watched);
    if (!keepsMenuOpen(widget->window(), mouse->globalPosition().toPoint(), mouse->button()) && dismiss_) {
        // The callback may destroy the panel and this monitor with it. The local copy keeps the
        // function alive while it runs, and no member is touched afterwards.
        const std::function<void()> dismiss = dismiss_;
        dismiss();
    }
    return false;  // never consumed
}

// ---------------------------------------------------------------------------------------------
// Account button

namespace {

constexpr int avatarSide = 24;

}  // namespace

AccountButton::AccountButton(QWidget* parent) : QAbstractButton(parent)
{
    setFont(MailboxStyle::navigation());
    setCursor(Qt::ArrowCursor);
    // Tab reaches the button, while a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateTexts();
    followAppearance(this);
}

AccountButton::~AccountButton()
{
    if (photoTask_)
        photoTask_->cancel();
}

QSize AccountButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The same deductions as in paintEvent(): paddings, picture and caret leave 114 of 188 for the
    // name. Both places must change together, or the height is measured for another wrapping than
    // the one drawn.
    const int textWidth = qMax(0, 188 - 8 - avatarSide - 8 - 8 - 18 - 8);
    // An empty name still counts as one line. With a line spacing of 17, one line gives 29, raised
    // to 36, and two lines give 46.
    const auto lines = qMax(qsizetype(1), MailboxStyle::limitedLines(text(), font(), textWidth, 2).size());
    return QSize(188, qMax(36, int(lines) * metrics.lineSpacing() + 12));
}

void AccountButton::setName(const QString& name)
{
    if (text() == name)
        return;
    setText(name);
    updateTexts();
    // A longer or shorter name can change the number of lines and so the height the layout must
    // give.
    updateGeometry();
    update();
}

void AccountButton::setMenuOpen(bool open)
{
    if (menuOpen_ == open)
        return;
    menuOpen_ = open;
    updateTexts();
    update();
}

// Runs after a change of the name or of the open state, since the spoken texts depend on both.
void AccountButton::updateTexts()
{
    setToolTip(text());
    setAccessibleName(menuOpen_ ? QStringLiteral("Fermer le menu du compte") : QStringLiteral("Ouvrir le menu du compte"));
    // The name is what the button holds; assistive technology reads it after the action.
    VeltronaAccessibility::setValue(this, text());
    VeltronaAccessibility::setExpanded(this, menuOpen_);
}

void AccountButton::setPhotoURL(const std::optional<QUrl>& url)
{
    // Setting the same address again starts no new fetch, even if the last one brought no picture.
    if (photoURL_ == url)
        return;
    photoURL_ = url;
    if (photoTask_)
        photoTask_->cancel();
    photoTask_.reset();
    // Remembered before the reset, so that photoChanged() is emitted only when a picture really
    // went away.
    const bool hadPhoto = photo_.has_value();
    photo_.reset();
    if (url) {
        // Each fetch has its own cancellation, so stopping an old one cannot stop its successor.
        Cancellation cancellation;
        photoTask_ = cancellation;
        detach(loadPhoto(QPointer<AccountButton>(this), fetcher_, *url, cancellation));
    }
    if (hadPhoto) {
        update();
        Q_EMIT photoChanged();
    }
}

// Static, with parameters by value: the coroutine can outlive both the call and the button, and
// its frame must own what it uses after the suspension.
QCoro::Task<void> AccountButton::loadPhoto(QPointer<AccountButton> self, AccountPhotoFetcher fetcher, QUrl url,
                                           Cancellation cancellation)
{
    const qreal dpr = self ? self->devicePixelRatioF() : 1.0;
    std::optional<QImage> image = co_await loadAccountPhoto(std::move(fetcher), std::move(url), avatarSide, dpr, cancellation);
    // Both may have changed during the wait. A cancelled fetch leaves without photoSettled(), so
    // that signal speaks for the current address alone.
    if (cancellation.isCancelled() || !self)
        co_return;
    if (image) {
        self->photo_ = std::move(image);
        self->update();
        Q_EMIT self->photoChanged();
    }
    Q_EMIT self->photoSettled();
}

void AccountButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    QAbstractButton::enterEvent(event);
    update();
}

void AccountButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    QAbstractButton::leaveEvent(event);
    update();
}

void AccountButton::hideEvent(QHideEvent* event)
{
    hovered_ = false;
    QAbstractButton::hideEvent(event);
}

void AccountButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = MailboxStyle::accentTeal();
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 7, 7);
    if (menuOpen_) {
        QColor fill = accent;
        fill.setAlphaF(hovered_ ? 0.19f : 0.13f);
        painter.fillPath(background, fill);
    } else if (hovered_ && isEnabled()) {
        painter.fillPath(background, MailboxStyle::quaternaryFill());
    }

    const QRectF avatar(8, (height() - avatarSide) / 2.0, avatarSide, avatarSide);
    if (photo_) {
        painter.save();
        QPainterPath circle;
        circle.addEllipse(avatar);
        painter.setClipPath(circle);
        painter.drawImage(avatar, *photo_);
        painter.restore();
    } else {
        const QPixmap placeholder = templateImage(VeltronaIcon::avatar, QSize(avatarSide, avatarSide),
                                                  MailboxStyle::secondaryLabel(), devicePixelRatioF());
        const QSizeF logical = placeholder.deviceIndependentSize();
        painter.drawPixmap(QPointF(avatar.center().x() - logical.width() / 2, avatar.center().y() - logical.height() / 2),
                           placeholder);
    }

    const QPixmap caret = templateImage(VeltronaIcon::accountMenu, QSize(18, 18),
                                        menuOpen_ ? accent : MailboxStyle::secondaryLabel(), devicePixelRatioF());
    const QSizeF caretSize = caret.deviceIndependentSize();
    // The caret is centred in an 18-wide slot that ends 8 before the right edge. At width 188 the
    // slot starts at 162, and a caret 14 wide is drawn at 164.
    painter.drawPixmap(QPointF(width() - 8 - 18 + (18 - caretSize.width()) / 2, (height() - caretSize.height()) / 2),
                       caret);

    const int left = 8 + avatarSide + 8;
    const QRect textRect(left, 0, qMax(0, width() - left - 8 - 18 - 8), height());
    painter.setPen(MailboxStyle::primaryLabel());
    painter.setFont(font());
    drawLimitedText(painter, textRect, text(), 2);

    // Drawn last so that nothing covers it, and inset by 1 to stay within the widget.
    if (showsFocusRing(this))
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 7);
}

// ---------------------------------------------------------------------------------------------
// Account menu panel

namespace {

// The thin line between "Réglages" and the connection entries, 8 points in from each side.
class MenuDivider final : public QWidget {
public:
    explicit MenuDivider(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(1);
        followAppearance(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(8, 0, qMax(0, width() - 16), 1), MailboxStyle::separator());
    }
};

}  // namespace

AccountMenuPanel::AccountMenuPanel(QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea(this)), content_(new QWidget)
{
    // Presses that the panel and its rows ignore stop here and do not reach the widgets behind the
    // menu.
    setAttribute(Qt::WA_NoMousePropagation);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAutoFillBackground(false);
    // The rows take the focus; the scroll view around them is no stop of its own.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);

    auto* rows = new QVBoxLayout(content_);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(10);
    settings_ = new SidebarRow(VeltronaIcon::gear, QStringLiteral("Réglages"), content_);
    rows->addWidget(settings_);
    rows->addWidget(new MenuDivider(content_));
    // A nested layout sets the two entries 2 apart, while the groups around them stay 10 apart.
    auto* connection = new QVBoxLayout;
    connection->setSpacing(2);
    authorization_ = new SidebarRow(VeltronaIcon::key, QString(), content_);
    connection_ = new SidebarRow(VeltronaIcon::avatar, QString(), content_);
    connection->addWidget(authorization_);
    connection->addWidget(connection_);
    rows->addLayout(connection);
    rows->addStretch(1);
    // The scroll area takes ownership of the content, which was made without a parent. The layout
    // must be in place by now, and the call switches the content's background fill back on, hence
    // the second reset below.
    scroll_->setWidget(content_);
    // The panel paints its own rounded background; the scroll area's parts stay clear.
    content_->setAutoFillBackground(false);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, int(0.12 * 255)));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
    followAppearance(this);

    connect(settings_, &SidebarRow::clicked, this, &AccountMenuPanel::settingsChosen);
    connect(authorization_, &SidebarRow::clicked, this, &AccountMenuPanel::authorizationChosen);
    connect(connection_, &SidebarRow::clicked, this, &AccountMenuPanel::connectionChosen);
}

void AccountMenuPanel::setRows(const AccountMenuRows& rows)
{
    // Without a title the row is hidden and gives up its space; its former title stays unseen
    // until a new one is set.
    authorization_->setVisible(rows.authorizationTitle.has_value());
    if (rows.authorizationTitle)
        authorization_->setTitle(*rows.authorizationTitle);
    authorization_->setEnabled(rows.connectionEnabled);
    connection_->setTitle(rows.connectionTitle);
    connection_->setIcon(rows.connectionIcon);
    connection_->setEnabled(rows.connectionEnabled);
}

void AccountMenuPanel::place(const QRect& anchor)
{
    const QRect inner = anchor.adjusted(6, 0, -6, 0);
    // Leaves 6 below the panel and 6 above it. With the anchor's top at 600 and 150 of content,
    // the panel starts at 444. With the top at 100 the room is 88, so the panel starts at 6 and
    // scrolls.
    const int room = qMax(0, anchor.top() - 12);
    content_->adjustSize();
    // Where the content's height depends on its width, it is measured at the width the panel will
    // get.
    const int natural = content_->layout()->hasHeightForWidth() ? content_->layout()->heightForWidth(inner.width())
                                                               : content_->sizeHint().height();
    const int height = qMin(room, natural);
    scroll_->setVerticalScrollBarPolicy(natural > room ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setGeometry(inner.left(), anchor.top() - 6 - height, inner.width(), height);
}

bool AccountMenuPanel::event(QEvent* event)
{
    // Escape in the menu is the menu's, before any window shortcut (the side-peak panel's close).
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which
        // keyPressEvent() turns into dismissRequested().
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void AccountMenuPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Accepted, so the press does not travel on to the parent. Escape with a modifier takes
        // the normal path instead.
        event->accept();
        Q_EMIT dismissRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool AccountMenuPanel::focusNextPrevChild(bool next)
{
    return FocusOrder::step(this, next);
}

void AccountMenuPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(shape, MailboxStyle::textBackground());
    painter.setPen(QPen(MailboxStyle::separator(), 1));
    // The half-point inset centres the 1-wide line within the edge, so its outer half is not cut
    // off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
}

}  // namespace veltrona
