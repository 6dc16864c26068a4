/*
 * Draws the navigation rows and arranges them under the search field. The sidebar decides nothing
 * itself: a click leaves as a signal, and the highlight moves only when setSelection is called.
 * The destination rows and the drafts row share one container, so they can be disabled together
 * while the search field stays usable. Each row paints itself from its selected and hovered flags,
 * and asks for a repaint when either changes.
 */
#include "app/Sidebar.h"

#include "app/MailboxStyle.h"
#include "app/SearchField.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace veltrona {

SidebarRow::SidebarRow(VeltronaIcon icon, const QString& title, QWidget* parent) : QAbstractButton(parent), icon_(icon)
{
    setText(title);
    setAccessibleName(title);
    setToolTip(QString());
    setFont(MailboxStyle::navigation());
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarRow::setSelected(bool selected)
{
    // An unchanged selection stops here, so refreshing repeatedly costs no repaint.
    if (selected_ == selected)
        return;
    selected_ = selected;
    // Assistive technology hears the selection through the checked state.
    setCheckable(true);
    setChecked(selected);
    setCheckable(false);
    update();
}

QSize SidebarRow::sizeHint() const
{
    // 188 is the 212-point column less the sidebar's 12-point margin on either side.
    return QSize(188, 36);
}

void SidebarRow::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void SidebarRow::leaveEvent(QEvent*)
{
    hovered_ = false;
    update();
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = MailboxStyle::accentTeal();
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 7, 7);
    // Selection wins over hover, which then only deepens the accent from 0.13 to 0.19. An
    // unselected row shows hover only while enabled, so rows blocked by an open composer do not
    // seem clickable.
    if (selected_) {
        QColor fill = accent;
        fill.setAlphaF(hovered_ ? 0.19f : 0.13f);
        painter.fillPath(background, fill);
    } else if (hovered_ && isEnabled()) {
        painter.fillPath(background, MailboxStyle::quaternaryFill());
    }
    const QColor iconColor = selected_ ? accent : MailboxStyle::secondaryLabel();
    // In a row 36 high the 18-point icon starts at y = 9.
    painter.drawPixmap(8, (height() - 18) / 2, templateImage(icon_, QSize(18, 18), iconColor, devicePixelRatioF()));
    painter.setPen(selected_ ? accent : MailboxStyle::primaryLabel());
    painter.setFont(font());
    // The text starts at 34, after the margin, the icon and a gap; at a width of 188 it has 146
    // points before it wraps.
    const QRect textRect = rect().adjusted(8 + 18 + 8, 0, -8, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
}

Sidebar::Sidebar(QWidget* parent) : QWidget(parent), search_(new SearchField(this)), list_(new QWidget(this))
{
    setAccessibleName(QStringLiteral("Barre latérale"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 14);
    layout->setSpacing(10);
    layout->addWidget(search_);
    auto* rows = new QVBoxLayout(list_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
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
        auto* row = new SidebarRow(d.icon, QString::fromUtf8(d.title), list_);
        // The enum value is the index, as in row() and setSelection, so these four destinations
        // must keep the values 0 to 3.
        rows_[int(d.destination)] = row;
        rows->addWidget(row);
        // The destination is captured by value because the table it comes from is local to the
        // constructor.
        connect(row, &SidebarRow::clicked, this, [this, destination = d.destination] { Q_EMIT destinationClicked(destination); });
    }
    drafts_ = new SidebarRow(VeltronaIcon::newMessage, QStringLiteral("Draft"), list_);
    drafts_->hide();
    rows->addWidget(drafts_);
    connect(drafts_, &SidebarRow::clicked, this, &Sidebar::draftsClicked);
    layout->addWidget(list_);
    layout->addStretch(1);
}

// Selects at most one row. Search results clear them all, and drafts take precedence over the
// destination, which may still be the inbox underneath.
void Sidebar::setSelection(MailboxDestination destination, bool showingDrafts, bool showsSearchResults)
{
    for (int i = 0; i < 4; ++i)
        rows_[i]->setSelected(!showingDrafts && !showsSearchResults && int(destination) == i);
    drafts_->setSelected(showingDrafts && !showsSearchResults);
}

void Sidebar::setDraftsExist(bool exist)
{
    drafts_->setVisible(exist);
}

void Sidebar::setComposerOpen(bool open)
{
    // Disabling the container also disables the drafts row, its child, without changing which row
    // is selected.
    list_->setEnabled(!open);
}

}  // namespace veltrona
