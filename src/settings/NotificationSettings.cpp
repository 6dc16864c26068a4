/*
 * Shows whether new-mail notifications are on and lets the user ask for a change. A click on the
 * switch only emits a request; NotificationSettings checks it and has the store toggle the helper,
 * and the switch moves when Mailbox::changed leads to refresh. New readings are requested when the
 * widget is shown and when the application becomes active, and they reach the widgets by the same
 * route.
 */
#include "settings/NotificationSettings.h"

#include "look/ClickAnimation.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "platform/Autostart.h"
#include "platform/Concurrent.h"
#include "store/Mailbox.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace veltrona {

namespace {

// A registration that still awaits approval counts as on, so the switch offers to turn it off
// while the approval button is shown beneath.
bool isOn(int status)
{
    return status == int(AutostartEntry::Status::enabled) || status == int(AutostartEntry::Status::requiresApproval);
}

// Takes the pointer by value, so the coroutine's frame holds its own guarded copy after the caller
// has returned.
QCoro::Task<void> toggleHelper(QPointer<Mailbox> store)
{
    if (store)
        co_await store->toggleBackgroundMail();
}

QCoro::Task<void> readStatusOf(QPointer<Mailbox> store)
{
    if (store)
        co_await store->updateBackgroundMailStatus();
}

}  // namespace

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(38, 22);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Checkable, so that assistive technology hears a toggle and whether it is on; a click only
    // asks (nextCheckState does nothing), the state follows what setOn says.
    setCheckable(true);
    // With on_ false a click emits requested(true), and a second click before setOn has answered
    // asks for true again, not false.
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT requested(!on_); });
}

// setChecked can emit toggled but not clicked, so a value set from outside does not come back as a
// request.
void SettingsSwitch::setOn(bool on)
{
    if (on_ == on)
        return;
    on_ = on;
    setChecked(on);
    update();
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    const bool dark = AppearanceState::instance().dark();
    painter.setBrush(on_ ? VeltronaColors::accentTeal() : (dark ? QColor(88, 88, 92) : QColor(204, 204, 208)));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // At 38 by 22 the track is 36 by 20 starting at (1, 1) and the knob is 16 wide: x is 1 + 2 = 3
    // when off and 37 - 2 - 16 = 19 when on.
    const qreal knob = track.height() - 4;
    const qreal x = on_ ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0);
}

QString NotificationSettings::switchTitle()
{
    return QStringLiteral("Recevoir des notifications pour les nouveaux emails");
}

QString NotificationSettings::connectHint()
{
    return QStringLiteral("Connecte un compte Gmail pour activer les notifications.");
}

NotificationSettings::NotificationSettings(Mailbox& mailbox, QWidget* parent) : QWidget(parent), mailbox_(&mailbox)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    row_ = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row_);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    auto* title = new QLabel(switchTitle(), row_);
    title->setWordWrap(true);
    // The switch carries the same text for assistive technology.
    VeltronaAccessibility::markDecorative(title);
    rowLayout->addWidget(title, 1, Qt::AlignVCenter);
    switch_ = new SettingsSwitch(row_);
    switch_->setAccessibleName(switchTitle());
    rowLayout->addWidget(switch_, 0, Qt::AlignVCenter);
    layout->addWidget(row_);

    approval_ = new QPushButton(QStringLiteral("Autoriser l’exécution en arrière-plan…"), this);
    approval_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(approval_, 0, Qt::AlignLeft);

    text_ = new QLabel(this);
    text_->setWordWrap(true);
    layout->addWidget(text_);
    layout->addStretch(1);

    connect(switch_, &SettingsSwitch::requested, this, &NotificationSettings::request);
    // Here the desktop's own switch for programs started at login is their autostart folder.
    connect(approval_, &QPushButton::clicked, this, [] { AutostartEntry::openFolder(); });
    connect(&mailbox, &Mailbox::changed, this, &NotificationSettings::refresh);
    // An approval given outside the program shows as soon as the user comes back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A hidden section needs no reading here, since showEvent asks for one when it appears.
        if (state == Qt::ApplicationActive && isVisible())
            readStatus();
    });
    refresh();
}

bool NotificationSettings::notificationsActive() const
{
    return mailbox_ && isOn(mailbox_->backgroundMailStatus());
}

// An active helper is enough without a connected account, so notifications can still be switched
// off after a disconnect, but not on. While the store is connecting or restoring, neither is
// possible.
bool NotificationSettings::canConfigureNotifications() const
{
    return mailbox_ && (mailbox_->connected() || notificationsActive()) && !mailbox_->connecting()
        && !mailbox_->restoring();
}

// The store is only asked to toggle, so a request for the value already in force must stop here:
// asking for on while the helper is on would switch it off. Nothing moves the switch at this
// point; that is left to refresh.
void NotificationSettings::request(bool on)
{
    if (!mailbox_ || on == notificationsActive() || !canConfigureNotifications())
        return;
    detach(toggleHelper(mailbox_));
}

// Spontaneous show events come from the window system, as when a minimised window returns, and are
// left to the activation handler.
void NotificationSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The helper may have been switched on or off behind the program's back since the last
    // reading (the autostart folder is the user's): read it again before trusting the switch.
    if (!event->spontaneous())
        readStatus();
}

void NotificationSettings::readStatus()
{
    detach(readStatusOf(mailbox_));
}

void NotificationSettings::refresh()
{
    if (!mailbox_)
        return;
    const Mailbox& store = *mailbox_;
    switch_->setOn(notificationsActive());
    row_->setEnabled(canConfigureNotifications());
    approval_->setVisible(store.backgroundMailStatus() == int(AutostartEntry::Status::requiresApproval));
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, VeltronaColors::secondaryLabel());
    text_->setPalette(palette);
    // The store's notice takes precedence over the hint. The hint waits until neither restoring
    // nor connecting is under way, so it does not flash up before an account appears.
    if (const std::optional<QString> notice = store.backgroundMailNotice()) {
        text_->setFont(VeltronaFont::face("SFProText-Medium", 12, TextStyle::callout));
        text_->setText(*notice);
        text_->show();
    } else if (!store.connected() && !notificationsActive() && !store.restoring() && !store.connecting()) {
        text_->setFont(VeltronaFont::face("SFProText-Regular", 12, TextStyle::callout));
        text_->setText(connectHint());
        text_->show();
    } else {
        text_->clear();
        text_->hide();
    }
}

}  // namespace veltrona
