// The window's side of signing in and out: the account menu's connection action, the panel that
// picks the OAuth client file, the authorisation and its cancelling, the sign-out alert.
#include "app/InboxView.h"

#include "auth/GoogleCredentials.h"
#include "look/VeltronaSettings.h"
#include "look/WindowActivation.h"
#include "platform/Concurrent.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace veltrona {

bool InboxView::canCancelAuthorization() const
{
    return mailbox_->authorizing();
}

bool InboxView::canUseConnectionAction() const
{
    return canCancelAuthorization()
        || (!mailbox_->restoring() && !mailbox_->isLoading() && !mailbox_->connecting() && !mailbox_->modifying());
}

QString InboxView::connectionLabel() const
{
    if (canCancelAuthorization())
        return QStringLiteral("Annuler l’autorisation");
    if (mailbox_->connected())
        return QStringLiteral("Déconnexion");
    if (GoogleCredentials::packagedURL())
        return QStringLiteral("Se connecter avec Google");
    return QStringLiteral("Connexion");
}

void InboxView::connectionAction()
{
    if (canCancelAuthorization()) {
        cancelConnection();
        return;
    }
    if (mailbox_->connected()) {
        setAccountMenuOpen(false);
        confirmDisconnection();
        return;
    }
    if (const std::optional<QString> packaged = GoogleCredentials::packagedURL())
        connectGmail(*packaged);
    else
        selectCredentials();
}

void InboxView::connectGmail(const QString& clientFile)
{
    setAccountMenuOpen(false);
    setSearchFocused(false);
    startConnection(clientFile);
}

void InboxView::authorizeGmail()
{
    startConnection(std::nullopt);
}

void InboxView::cancelConnection()
{
    if (connection_)
        connection_->cancel();
}

void InboxView::startConnection(std::optional<QString> clientFile)
{
    Cancellation cancellation;
    connection_ = cancellation;
    detach(runConnection(QPointer<Mailbox>(mailbox_.get()), std::move(clientFile), cancellation));
}

QCoro::Task<void> InboxView::runConnection(QPointer<Mailbox> store, std::optional<QString> clientFile,
                                           Cancellation cancellation)
{
    if (store)
        co_await store->connect(std::move(clientFile), std::move(cancellation));
}

void InboxView::selectCredentials()
{
    if (credentialsPanel_)
        return;
    auto* panel = new QFileDialog(this, QStringLiteral("Choisir les identifiants OAuth Google"));
    // Qt's own dialog: the system one cannot rename its accept button.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setNameFilter(QStringLiteral("JSON (*.json)"));
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Connecter"));
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The panel leaves its state (the folder last seen) in Qt's settings as it goes.
    connect(panel, &QObject::destroyed, [] { VeltronaSettings::keepQtSettings(); });
    // One panel, one sign-in: the panel may report its choice again as it closes.
    connect(
        panel, &QFileDialog::fileSelected, this,
        [this](const QString& file) {
            if (!file.isEmpty())
                connectGmail(file);
        },
        Qt::SingleShotConnection);
    connect(panel, &QDialog::finished, this, [this] {
        credentialsPanel_ = nullptr;
        // The desktop may leave no window active once the panel is gone: this one asks to be,
        // so that keys reach it again.
        QTimer::singleShot(0, this, [this] {
            if (QApplication::activeModalWidget() || !window()->isVisible())
                return;
            window()->raise();
            window()->activateWindow();
        });
    });
    // The keys come back to the control that opened the panel, when it is still there (the
    // connection, once started, shows a control of its own).
    if (QWidget* opener = QApplication::focusWidget(); opener && opener->window() == window())
        WindowActivation::returnFocusAfter(panel, opener);
    credentialsPanel_ = panel;
    // Hung from the top of the window, as a sheet, rather than centred over it: centred, the panel
    // covers the whole welcome screen and the window looks blank around it.
    const QRect window = this->window()->frameGeometry();
    const QPoint contentTop = mapToGlobal(QPoint(0, 0));
    panel->move(window.x() + (window.width() - panel->width()) / 2, contentTop.y());
    panel->open();
}

void InboxView::confirmDisconnection()
{
    if (disconnectionAlert_)
        return;
    auto* alert = new QMessageBox(this);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QString());
    alert->setText(QStringLiteral("Se déconnecter du compte Gmail ?"));
    alert->setInformativeText(QStringLiteral("Veltrona reviendra à l’écran de connexion. Tes brouillons resteront sur "
                                             "cet ordinateur."));
    QPushButton* cancel = alert->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    QPushButton* signOut = alert->addButton(QStringLiteral("Se déconnecter"), QMessageBox::DestructiveRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QDialog::finished, this, [this] { disconnectionAlert_ = nullptr; });
    connect(alert, &QMessageBox::buttonClicked, this, [this, signOut](QAbstractButton* button) {
        if (button != signOut)
            return;
        detach([](QPointer<Mailbox> store) -> QCoro::Task<void> {
            if (store)
                co_await store->disconnect();
        }(QPointer<Mailbox>(mailbox_.get())));
    });
    disconnectionAlert_ = alert;
    // Back to the control that asked (the account button once its menu has closed).
    if (QWidget* opener = window()->focusWidget())
        WindowActivation::returnFocusAfter(alert, opener);
    alert->open();
}

}  // namespace veltrona
