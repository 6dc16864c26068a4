/*
 * Builds the sidebar column and paints its round new-message button. Clicks on the rows leave as
 * signals and do not change the selection here: the owner answers by calling setSelection, which
 * is what moves the highlight. The rows and the drafts row share one container, so they can be
 * enabled or disabled together. The new-message button keeps a hover flag, set by the enter and
 * leave events, and combines it with Qt's enabled and pressed states at each paint.
 */
#include "sidebar/Sidebar.h"

#include "look/ClickAnimation.h"
#include "look/MailboxStyle.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "sidebar/AccountMenu.h"
#include "sidebar/SearchField.h"
#include "sidebar/SidebarToggleButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace veltrona {

NewMessageButton::NewMessageButton(QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(28, 28);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Nouvel email"));
    setToolTip(QStringLiteral("Nouvel email (Ctrl+N)"));
    followAppearance(this);
}

bool NewMessageButton::scaled() const
{
    // Pressing the space bar also sets isDown(), but without the pointer over the button it does
    // not shrink.
    return isEnabled() && isDown() && hovered_ && !reduceMotion();
}

// Limits clicks to the circle, since the widget itself is square. The centre is (14, 14): a press
// at (1, 14) gives 169, within 196, and counts; one at (1, 1) gives 338 and misses.
bool NewMessageButton::hitButton(const QPoint& pos) const
{
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = QPointF(pos) - centre;
    return d.x() * d.x() + d.y() * d.y() <= 14.0 * 14.0;
}

void NewMessageButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    QAbstractButton::enterEvent(event);
    update();
}

void NewMessageButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    QAbstractButton::leaveEvent(event);
    update();
}

void NewMessageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(looksDisabled(this) ? 0.45 : 1.0);
    const QPointF centre = QRectF(rect()).center();
    if (scaled()) {
        // Moves the origin to the centre before scaling and back afterwards, so the button shrinks
        // evenly: its left edge goes from 0 to 0.42 and its right edge from 28 to 27.58.
        // Everything painted below shrinks with it, the focus ring included.
        painter.translate(centre);
        painter.scale(0.97, 0.97);
        painter.translate(-centre);
    }
    // The 1-wide outline is centred on its path. Running the path from 0.5 to 27.5 keeps the
    // stroke within 0 to 28, so the widget's edge does not clip it.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (highlighted()) {
        QColor fill = MailboxStyle::accentTeal();
        fill.setAlphaF(0.13f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(circle);
    }
    painter.setPen(QPen(MailboxStyle::separator(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    const QPixmap icon = templateImage(VeltronaIcon::newMessage, QSize(16, 16), MailboxStyle::secondaryLabel(),
                                       devicePixelRatioF());
    // Centring needs the size in logical units: a pixmap 32 pixels wide with a ratio of 2 counts
    // as 16 and starts at 14 - 8 = 6.
    const QSizeF logical = icon.deviceIndependentSize();
    painter.drawPixmap(QPointF(centre.x() - logical.width() / 2, centre.y() - logical.height() / 2), icon);
    if (showsFocusRing(this)) {
        // The circle is 27 wide, so the ring is 25 wide with a radius of 12.5, just inside the
        // outline.
        const QRectF ring = QRectF(circle).adjusted(1, 1, -1, -1);
        paintFocusRing(painter, ring, ring.width() / 2);
    }
}

Sidebar::Sidebar(QWidget* parent)
    : QWidget(parent), search_(new SearchField(this)), list_(new QWidget(this)), accountSlot_(new QWidget(this))
{
    setAccessibleName(QStringLiteral("Barre latérale"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Top row: the toggle, then the new-message button at the trailing edge.
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 12, 0);
    top->setSpacing(0);
    auto* toggleBlock = new SidebarToggleBlock(this);
    // The block owns the button; this pointer only gives the accessor a direct way to it.
    toggle_ = toggleBlock->button();
    top->addWidget(toggleBlock);
    top->addStretch(1);
    newMessage_ = new NewMessageButton(this);
    top->addWidget(newMessage_, 0, Qt::AlignVCenter);
    column->addLayout(top);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(0, 12, 0, 14);
    body->setSpacing(20);
    auto* navigation = new QVBoxLayout;
    navigation->setContentsMargins(12, 0, 12, 0);
    navigation->setSpacing(10);
    navigation->addWidget(search_);
    auto* rows = new QVBoxLayout(list_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    // One entry for each slot of rows_, in display order. The enum value is the index into rows_,
    // so the values must be distinct and lie between 0 and 3. A new destination needs an entry
    // here, a larger array and a place in setSelection's list.
    struct Destination {
        MailboxDestination destination;
        VeltronaIcon icon;
        const char* title;
    } destinations[] = {
        {MailboxDestination::inbox, VeltronaIcon::tray, "Boîte de réception"},
        {MailboxDestination::unread, VeltronaIcon::envelope, "Non lus"},
        {MailboxDestination::sent, VeltronaIcon::sent, "Envoyés"},
        {MailboxDestination::archived, VeltronaIcon::archive, "Archivés"},
    };
    for (const Destination& d : destinations) {
        // The titles are narrow literals holding accented letters, hence the explicit UTF-8
        // conversion.
        auto* row = new SidebarRow(d.icon, QString::fromUtf8(d.title), list_);
        rows_[int(d.destination)] = row;
        rows->addWidget(row);
        // The destination is captured by value: the table is local to the constructor and gone by
        // the time a row is clicked.
        connect(row, &SidebarRow::clicked, this, [this, destination = d.destination] { Q_EMIT destinationClicked(destination); });
    }
    // Kept outside rows_ because it stands for no destination; it has its own signal. While hidden
    // it takes no space in the layout.
    drafts_ = new SidebarRow(VeltronaIcon::newMessage, QStringLiteral("Draft"), list_);
    drafts_->hide();
    rows->addWidget(drafts_);
    connect(drafts_, &SidebarRow::clicked, this, &Sidebar::draftsClicked);
    navigation->addWidget(list_);
    body->addLayout(navigation);
    body->addStretch(1);

    auto* slot = new QHBoxLayout(accountSlot_);
    slot->setContentsMargins(12, 0, 12, 0);
    slot->setSpacing(0);
    account_ = new AccountButton(accountSlot_);
    slot->addWidget(account_);
    body->addWidget(accountSlot_);
    column->addLayout(body, 1);
}

void Sidebar::setSelection(MailboxDestination destination, bool showingDrafts, bool showsSearchResults)
{
    // Search results win over drafts, and drafts over the destination. For example, (sent, true,
    // false) selects the drafts row, while (inbox, true, true) selects none and clears all five.
    SidebarRow* chosen = showsSearchResults ? nullptr : showingDrafts ? drafts_ : rows_[int(destination)];
    // The row left first, the row chosen last: a screen reader says the last change it hears.
    for (SidebarRow* row : {rows_[0], rows_[1], rows_[2], rows_[3], drafts_})
        if (row != chosen)
            row->setSelected(false);
    if (chosen)
        chosen->setSelected(true);
}

void Sidebar::setDraftsExist(bool exist)
{
    // Changes the visibility only; the selection stays as setSelection last left it.
    drafts_->setVisible(exist);
}

void Sidebar::setComposerOpen(bool open)
{
    // Disabling the container disables all the rows inside it. The search field, the top buttons
    // and the account button lie outside and stay usable.
    list_->setEnabled(!open);
}

}  // namespace veltrona
