/*
 * Paints the sidebar toggle and keeps its wording in line with the state it was last told. A click
 * does not flip that state here: the owner reacts to the click and reports the result through
 * setSidebarShown, which rewrites the texts. Hovering only affects the painting.
 */
#include "sidebar/SidebarToggleButton.h"

#include "look/ClickAnimation.h"
#include "look/MailboxStyle.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaIcon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace veltrona {

SidebarToggleButton::SidebarToggleButton(QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(34, 28);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    updateTexts();
    followAppearance(this);
}

QString SidebarToggleButton::title() const
{
    return shown_ ? QStringLiteral("Masquer la barre latérale") : QStringLiteral("Afficher la barre latérale");
}

void SidebarToggleButton::setSidebarShown(bool shown)
{
    if (shown_ == shown)
        return;
    // The new state must be stored first, since updateTexts() builds the wording from title(),
    // which reads it.
    shown_ = shown;
    updateTexts();
}

// The shortcut goes into the description and the tooltip, leaving the accessible name as the bare
// action.
void SidebarToggleButton::updateTexts()
{
    setText(title());
    setAccessibleName(title());
    setAccessibleDescription(QStringLiteral("Raccourci Ctrl+B"));
    setToolTip(title() + QStringLiteral(" (Ctrl+B)"));
}

void SidebarToggleButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    QAbstractButton::enterEvent(event);
    update();
}

void SidebarToggleButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    QAbstractButton::leaveEvent(event);
    update();
}

void SidebarToggleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered_) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, MailboxStyle::quaternaryFill());
    }
    const QPixmap icon = templateImage(VeltronaIcon::sidebar, QSize(18, 18), MailboxStyle::secondaryLabel(),
                                       devicePixelRatioF());
    const QSizeF logical = icon.deviceIndependentSize();
    // Centres the icon by its logical size: one of 18 by 18 lands at (8, 5) in the 34 by 28
    // button.
    painter.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), icon);
    if (showsFocusRing(this))
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 6);
}

SidebarToggleBlock::SidebarToggleBlock(QWidget* parent) : QWidget(parent), button_(new SidebarToggleButton(this))
{
    setFixedHeight(48);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(0);
    // The 28-high button is centred in the 48-high strip, with 10 above and below.
    row->addWidget(button_, 0, Qt::AlignVCenter);
}

}  // namespace veltrona
