/*
 * Shows the strip above the mailbox list: title, refresh button, connection button, badge and
 * notices. The constructor builds every widget once, and setState() then pushes a whole
 * ListHeaderState into them, so nothing is added or removed later. Clicks go the other way,
 * through the stored refresh action or the connect and cancel signals, and follow whatever the
 * last setState() left. The spinners run off their own show and hide events, so toggling
 * visibility is enough to start or stop them.
 */
#include "app/ListHeader.h"

#include "app/MailboxStyle.h"
#include "app/VeltronaIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltrona {

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent)
{
    setFixedSize(size, size);
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MailboxStyle::secondaryLabel(), 1.6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise, so the negated start angle turns
    // the three-quarter ring clockwise. The 1.5 inset leaves room for half of the 1.6 pen, which
    // would otherwise be cut at the widget's edge.
    painter.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -angle_ * 16, 270 * 16);
}

void Spinner::timerEvent(QTimerEvent*)
{
    // Twelve steps of 30 degrees at 80 ms each make a full turn in about 0.96 s.
    angle_ = (angle_ + 30) % 360;
    update();
}

void Spinner::showEvent(QShowEvent*)
{
    // Zero means no timer is running; the check keeps a repeated show event from starting a second
    // timer whose id would overwrite the first.
    if (!timer_)
        timer_ = startTimer(80);
}

void Spinner::hideEvent(QHideEvent*)
{
    if (timer_)
        killTimer(timer_);
    // The reset lets the next showEvent() start a timer again.
    timer_ = 0;
}

namespace {

VeltronaIconLabel* noticeRow(VeltronaIcon icon, QWidget* parent)
{
    auto* row = new VeltronaIconLabel(icon, QString(), 14, parent);
    row->textLabel()->setFont(MailboxStyle::caption());
    row->textLabel()->setWordWrap(true);
    // The user may copy a message to look it up.
    row->textLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->setForegroundRole(QPalette::PlaceholderText);
    row->setTint(MailboxStyle::secondaryLabel());
    // Rows start hidden and appear once setNotice() gets a text.
    row->hide();
    return row;
}

void setNotice(VeltronaIconLabel* row, const std::optional<QString>& text)
{
    // Without a value the row only hides and keeps its old text, so readers must check visibility
    // before using the text, as noticeTexts() does.
    row->setVisible(text.has_value());
    if (text)
        row->setText(*text);
}

}  // namespace

// refreshSpinner_ takes refresh_ as its parent in the initializer list. Members initialize in
// declaration order, so refresh_ must stay declared before it.
ListHeader::ListHeader(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), refresh_(new QToolButton(this)), refreshSpinner_(new Spinner(12, refresh_)),
      modification_(new Spinner(14, this)), connection_(new QPushButton(this)), badge_(new QLabel(this)),
      draftNotice_(noticeRow(VeltronaIcon::warning, this)), authorizing_(new QWidget(this)),
      notice_(noticeRow(VeltronaIcon::warning, this)), sessionNotice_(noticeRow(VeltronaIcon::key, this))
{
    auto* column = new QVBoxLayout(this);
    // The left margin of 140 matches the offset where MailboxRow::paint() starts the correspondent
    // column: 116 + 9 + 6 + 9.
    column->setContentsMargins(140, 0, 0, 16);
    column->setSpacing(7);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    title_->setFont(MailboxStyle::sectionTitle());
    title_->setMinimumHeight(36);
    title_->setAccessibleDescription(QStringLiteral("header"));
    titleRow->addWidget(title_);

    refresh_->setAutoRaise(true);
    refresh_->setFixedSize(26, 24);
    refresh_->setIconSize(QSize(14, 14));
    refresh_->setToolTip(QStringLiteral("Actualiser la boîte (Ctrl+R)"));
    // The spinner lies on the button outside any layout, so it is centred by hand at (7, 6). These
    // numbers must follow the button's 26 by 24 size and the spinner's 12.
    refreshSpinner_->move((26 - 12) / 2, (24 - 12) / 2);
    refreshSpinner_->hide();
    titleRow->addWidget(refresh_);
    connect(refresh_, &QToolButton::clicked, this, [this] {
        if (refreshAction_)
            refreshAction_();
    });

    modification_->setAccessibleName(QStringLiteral("Mise à jour de la boîte"));
    titleRow->addWidget(modification_);
    titleRow->addStretch(1);
    titleRow->addWidget(connection_);
    connect(connection_, &QPushButton::clicked, this, [this] {
        // One button serves both purposes; cancels_ is read at click time, so the signal matches
        // the label set by the last setState().
        if (cancels_)
            Q_EMIT cancelRequested();
        else
            Q_EMIT connectRequested();
    });
    column->addLayout(titleRow);

    badge_->setFont(MailboxStyle::caption());
    column->addWidget(badge_);

    column->addWidget(draftNotice_);
    auto* authorizingRow = new QHBoxLayout(authorizing_);
    authorizingRow->setContentsMargins(0, 0, 0, 0);
    authorizingRow->setSpacing(6);
    authorizingRow->addWidget(new Spinner(12, authorizing_));
    auto* authorizingText = new QLabel(QStringLiteral("Autorisation dans le navigateur…"), authorizing_);
    authorizingText->setFont(MailboxStyle::caption());
    authorizingRow->addWidget(authorizingText);
    authorizingRow->addStretch(1);
    authorizing_->hide();
    column->addWidget(authorizing_);
    column->addWidget(notice_);
    column->addWidget(sessionNotice_);
}

void ListHeader::setState(const ListHeaderState& state)
{
    title_->setText(state.title);
    refresh_->setVisible(state.showsRefresh);
    refreshAction_ = state.refresh;
    // An empty refresh function disables the button, while showsRefresh alone decides whether it
    // is visible.
    refresh_->setEnabled(bool(state.refresh));
    refresh_->setAccessibleName(state.loading ? QStringLiteral("Actualisation en cours") : QStringLiteral("Actualiser la boîte"));
    // While loading, the icon is cleared because the spinner is drawn in the same spot.
    refresh_->setIcon(state.loading ? QIcon() : veltronaQIcon(VeltronaIcon::refresh, MailboxStyle::primaryLabel()));
    refreshSpinner_->setVisible(state.loading);
    modification_->setVisible(state.modifying);

    connection_->setVisible(!state.connected);
    cancels_ = state.canCancelAuthorization;
    connection_->setText(cancels_ ? QStringLiteral("Annuler l’autorisation") : QStringLiteral("Connecter son compte Gmail"));
    // Cancelling stays possible even when canUseConnectionAction is false.
    connection_->setEnabled(cancels_ || state.canUseConnectionAction);

    badge_->setVisible(state.badge.has_value());
    badge_->setText(state.badge.value_or(QString()));
    badge_->setStyleSheet(QStringLiteral("color: %1").arg(MailboxStyle::css(MailboxStyle::accentTeal())));

    setNotice(draftNotice_, state.draftFailure ? std::optional(QStringLiteral("Brouillons · ") + *state.draftFailure) : std::nullopt);
    authorizing_->setVisible(state.authorizing);
    setNotice(notice_, state.notice);
    setNotice(sessionNotice_, state.sessionNotice);
}

QStringList ListHeader::noticeTexts() const
{
    QStringList texts;
    // isHidden() tells whether the row itself was hidden, whereas isVisible() would also be false
    // whenever a parent is not on screen. The texts come out in the order the rows are stacked.
    if (!draftNotice_->isHidden())
        texts << draftNotice_->text();
    if (!authorizing_->isHidden())
        texts << QStringLiteral("Autorisation dans le navigateur…");
    if (!notice_->isHidden())
        texts << notice_->text();
    if (!sessionNotice_->isHidden())
        texts << sessionNotice_->text();
    return texts;
}

}  // namespace veltrona
