/*
 * Builds the controls above the list once and then changes them only through setState(), which
 * takes a whole ListHeaderState. The click handlers read refreshAction_ and cancels_ at the moment
 * of the click, so setState() can change what a button does without reconnecting it. A refresh
 * leaves through the stored callback, a sign-in or its cancellation through a signal. recolour()
 * picks the refresh icon from loading_, so setState() stores that field before calling it.
 */
#include "list/ListHeader.h"

#include "look/MailboxStyle.h"
#include "look/RowActionButton.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace veltrona {

// Members are initialised in declaration order, and refreshSpinner_ takes refresh_ as its parent,
// so refresh_ has to stay declared before it.
ListHeader::ListHeader(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), refresh_(new RowActionButton(this)), refreshSpinner_(new Spinner(12, refresh_)),
      modification_(new Spinner(14, this)), connection_(new QPushButton(this)), badge_(new QLabel(this)),
      notices_(new MailboxNotices(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(140, 0, 0, 16);
    column->setSpacing(7);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    title_->setFont(MailboxStyle::sectionTitle());
    title_->setMinimumHeight(36);
    VeltronaAccessibility::markHeading(title_);
    titleRow->addWidget(title_);

    refresh_->setIconSize(QSize(14, 14));
    refresh_->setToolTip(QStringLiteral("Actualiser la boîte (Ctrl+R)"));
    // The spinner sits in no layout, so it is centred by hand in a 26 by 24 button: its corner
    // goes to (7, 6).
    refreshSpinner_->move((26 - 12) / 2, (24 - 12) / 2);
    refreshSpinner_->hide();
    titleRow->addWidget(refresh_);
    // The spinner lies over the button, and without this it would take the clicks meant for it.
    refreshSpinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    VeltronaAccessibility::markDecorative(refreshSpinner_);
    connect(refresh_, &QAbstractButton::clicked, this, [this] {
        if (refreshAction_)
            refreshAction_();
    });

    modification_->setAccessibleName(QStringLiteral("Mise à jour de la boîte"));
    titleRow->addWidget(modification_);
    titleRow->addStretch(1);
    // At least 8 points before the sign-in button: the row's spacing.
    titleRow->addWidget(connection_);
    connect(connection_, &QPushButton::clicked, this, [this] {
        if (cancels_)
            Q_EMIT cancelRequested();
        else
            Q_EMIT connectRequested();
    });
    column->addLayout(titleRow);

    badge_->setFont(MailboxStyle::caption());
    column->addWidget(badge_);

    column->addWidget(notices_);
    followAppearance(this, [this] { recolour(); });
}

void ListHeader::setState(const ListHeaderState& state)
{
    title_->setText(state.title);
    refresh_->setVisible(state.showsRefresh);
    refreshAction_ = state.refresh;
    // An empty callback disables the button; the handler's own test covers a click before any
    // state is set.
    refresh_->setEnabled(bool(state.refresh));
    refresh_->setAccessibleName(state.loading ? QStringLiteral("Actualisation en cours") : QStringLiteral("Actualiser la boîte"));
    loading_ = state.loading;
    refreshSpinner_->setVisible(state.loading);
    modification_->setVisible(state.modifying);

    connection_->setVisible(!state.connected);
    cancels_ = state.canCancelAuthorization;
    connection_->setText(cancels_ ? QStringLiteral("Annuler l’autorisation") : QStringLiteral("Connecter son compte Gmail"));
    // Cancelling stays possible even when canUseConnectionAction is false.
    connection_->setEnabled(cancels_ || state.canUseConnectionAction);

    badge_->setVisible(state.badge.has_value());
    badge_->setText(state.badge.value_or(QString()));
    recolour();

    notices_->setState(state.notices);
}

QAbstractButton* ListHeader::refreshButton() const
{
    return refresh_;
}

void ListHeader::recolour()
{
    // The icon is emptied while loading because the spinner turns in the same place.
    refresh_->setIcon(loading_ ? QIcon() : veltronaQIcon(VeltronaIcon::refresh, MailboxStyle::primaryLabel()));
    QPalette badge = badge_->palette();
    // Inside the list's viewport labels draw with the Text role.
    badge.setColor(QPalette::WindowText, MailboxStyle::accentTeal());
    badge.setColor(QPalette::Text, MailboxStyle::accentTeal());
    badge_->setPalette(badge);
}

}  // namespace veltrona
