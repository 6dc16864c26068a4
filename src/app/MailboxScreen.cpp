#include "app/MailboxScreen.h"

#include "app/InboxView.h"
#include "app/VeltronaColors.h"
#include "app/VeltronaFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrona {

namespace {

const MailboxDestination destinationOrder[] = {MailboxDestination::inbox, MailboxDestination::unread,
                                               MailboxDestination::sent, MailboxDestination::archived};

QString destinationTitle(MailboxDestination destination)
{
    switch (destination) {
    case MailboxDestination::inbox:
        return QStringLiteral("Boîte de réception");
    case MailboxDestination::unread:
        return QStringLiteral("Non lus");
    case MailboxDestination::sent:
        return QStringLiteral("Envoyés");
    case MailboxDestination::archived:
        return QStringLiteral("Archivés");
    }
    return {};
}

QString rowText(const Conversation& row)
{
    const QString date = row.date ? QLocale().toString(row.date->toLocalTime().date(), QLocale::ShortFormat) : QString();
    QString first = row.correspondent;
    if (!date.isEmpty())
        first += QStringLiteral("  ·  ") + date;
    QString second = row.subject;
    if (!row.snippet.isEmpty())
        second += QStringLiteral(" — ") + row.snippet;
    return first + QLatin1Char('\n') + second;
}

}  // namespace

MailboxScreen::MailboxScreen(InboxView* window, QWidget* parent) : QWidget(parent), window_(window)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    sidebar_ = new QWidget(this);
    sidebar_->setFixedWidth(212);
    sidebar_->setAccessibleName(QStringLiteral("Barre latérale"));
    auto* side = new QVBoxLayout(sidebar_);
    side->setContentsMargins(8, 12, 8, 12);
    destinations_ = new QListWidget(sidebar_);
    destinations_->setFrameShape(QFrame::NoFrame);
    for (MailboxDestination destination : destinationOrder)
        destinations_->addItem(destinationTitle(destination));
    side->addWidget(destinations_);
    accountButton_ = new QPushButton(sidebar_);
    side->addWidget(accountButton_);
    layout->addWidget(sidebar_);

    separator_ = new QWidget(this);
    separator_->setFixedWidth(1);
    separator_->setAutoFillBackground(true);
    layout->addWidget(separator_);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 0);
    column->setSpacing(7);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    title_ = new QLabel(content);
    title_->setFont(VeltronaFont::sectionTitle());
    titleRow->addWidget(title_);
    titleRow->addStretch();
    headerButton_ = new QPushButton(content);
    titleRow->addWidget(headerButton_);
    column->addLayout(titleRow);
    badge_ = new QLabel(content);
    column->addWidget(badge_);
    notice_ = new QLabel(content);
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(notice_);
    sessionNotice_ = new QLabel(content);
    sessionNotice_->setWordWrap(true);
    sessionNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(sessionNotice_);
    list_ = new QListWidget(content);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setAlternatingRowColors(true);
    list_->setUniformItemSizes(true);
    list_->setSpacing(2);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setTextElideMode(Qt::ElideRight);
    column->addWidget(list_, 1);
    layout->addWidget(content, 1);

    connect(destinations_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (window_ && row >= 0 && row < int(std::size(destinationOrder)))
            window_->selectDestination(destinationOrder[row]);
    });
    connect(headerButton_, &QPushButton::clicked, this, [this] {
        if (!window_)
            return;
        if (window_->canCancelAuthorization())
            window_->cancelConnection();
        else
            window_->connectionAction();
    });
    connect(accountButton_, &QPushButton::clicked, this, [this] {
        if (window_)
            window_->connectionAction();
    });
    refresh();
}

void MailboxScreen::refresh()
{
    if (!window_)
        return;
    const Mailbox& store = window_->mailbox();
    sidebar_->setVisible(window_->sidebarVisible());
    separator_->setVisible(window_->sidebarVisible());
    QPalette line = separator_->palette();
    line.setColor(QPalette::Window, VeltronaColors::separator());
    separator_->setPalette(line);
    QPalette accent = badge_->palette();
    accent.setColor(QPalette::WindowText, VeltronaColors::accentTeal());
    badge_->setPalette(accent);
    const int row = int(std::find(std::begin(destinationOrder), std::end(destinationOrder), window_->destination())
                        - std::begin(destinationOrder));
    if (destinations_->currentRow() != row) {
        const QSignalBlocker blocker(destinations_);
        destinations_->setCurrentRow(row);
    }
    accountButton_->setText(window_->connectionLabel());
    accountButton_->setEnabled(window_->canUseConnectionAction());

    title_->setText(store.showsSearchResults() ? QStringLiteral("Résultats de recherche")
                                               : destinationTitle(window_->destination()));
    headerButton_->setVisible(!store.connected());
    headerButton_->setText(window_->canCancelAuthorization() ? QStringLiteral("Annuler l’autorisation")
                                                             : QStringLiteral("Connecter son compte Gmail"));
    headerButton_->setEnabled(window_->canCancelAuthorization() || window_->canUseConnectionAction());
    const bool badge = !(store.connected() && (store.canSend() || store.canModify()));
    badge_->setVisible(badge);
    badge_->setText(store.connected() ? QStringLiteral("Lecture seule") : QStringLiteral("Mode démo"));
    const std::optional<QString> notice = store.notice();
    notice_->setVisible(notice.has_value());
    notice_->setText(notice.value_or(QString()));
    sessionNotice_->setVisible(store.sessionNotice().has_value());
    sessionNotice_->setText(store.sessionNotice().value_or(QString()));
    refreshRows();
}

void MailboxScreen::refreshRows()
{
    const bool unreadOnly = window_->destination() == MailboxDestination::unread && !window_->mailbox().showsSearchResults();
    QStringList rows;
    for (const Conversation& row : window_->mailbox().conversations())
        if (!unreadOnly || row.unread)
            rows.append((row.unread ? QStringLiteral("● ") : QString()) + rowText(row));
    if (rows == shownRows_)
        return;
    shownRows_ = rows;
    list_->clear();
    list_->addItems(rows);
}

}  // namespace veltrona
