#pragma once

#include "app/CompactComposerOverlay.h"
#include "app/MailboxScreenHost.h"
#include "compose/ComposeView.h"
#include "look/MailDisplay.h"
#include "look/VeltronaMotion.h"
#include "model/MailComposition.h"
#include "model/MailRecords.h"
#include "platform/Cancellation.h"
#include "reading/ReadingPageHost.h"
#include "settings/AccountSettingsHost.h"
#include "settings/AccountSettingsSheet.h"
#include "sidebar/AccountMenu.h"
#include "store/Mailbox.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace veltrona {


class MailboxScreen;
class OpeningProgress;

// The content of the application's only window. It owns the process's one mailbox store for its
// whole life, chooses between the opening progress, the welcome screen and the mailbox screen,
// reacts to the store's changes, and publishes the actions the menu bar offers.
class InboxView final : public QWidget,
                        public MailboxScreenHost,
                        public ReadingPageHost,
                        public AccountSettingsHost {
    Q_OBJECT

public:
    enum class RootScreen { mailbox, progress, welcome };

    // The open composer: what is written, and the layout in force when it opened.
    struct ComposerDraft {
        MailComposition composition;
        MailDisplay displayMode = MailDisplay::compact;
        std::function<void(const SentMail&)> onSent;
    };

    // What the window offers the menu bar; an empty action or binding is absent.
    struct FocusedValues {
        std::function<void()> showDemoAction;
        std::function<void()> openSettingsAction;
        std::function<void()> newMessageAction;
        std::function<void()> refreshMailboxAction;
        // The sidebar binding: its value, and the write of a new one.
        std::optional<bool> sidebarVisible;
        std::function<void(bool)> setSidebarVisible;
    };

    static constexpr char sidebarVisibleKey[] = "sidebarVisible";
    static constexpr char mailDisplayKey[] = "mailDisplay";
    static constexpr char logoKeyKey[] = "glyphoraPublishableKey";

    // Without a store, a new one aimed at Google's hosts (or the end-to-end base URL).
    explicit InboxView(std::unique_ptr<Mailbox> mailbox = nullptr, QWidget* parent = nullptr);
    ~InboxView() override;

    Mailbox& mailbox() const override { return *mailbox_; }
    RootScreen rootScreen() const;
    // Whether the screen the launch leads to can be drawn: the welcome screen, or the mailbox with
    // its snapshots' rows (or as the opening left it when there were none). Neither the opening
    // progress nor the folders of the moment between the account's answer and its rows (the
    // demo's rows, then an empty list) count.
    bool launchScreenReady() const;
    QWidget* currentScreen() const;

    // --- stored settings ---
    bool sidebarVisible() const override { return sidebarVisible_; }
    void setSidebarVisible(bool visible);
    MailDisplay displayMode() const override { return displayMode_; }
    void setDisplayMode(MailDisplay mode) override;
    QString logoKey() const override { return logoKey_; }
    // Stores the logo service key ("" switches logos off); every view that shows logos follows.
    void setLogoKey(const QString& key) override;

    // --- view state ---
    bool showingDemo() const { return showingDemo_; }
    bool showingDrafts() const override { return showingDrafts_; }
    MailboxDestination destination() const override { return destination_; }
    bool accountMenuOpen() const override { return accountMenuOpen_; }
    void setAccountMenuOpen(bool open) override;
    // The account button's action: drops the search focus and opens or closes the menu; opening
    // reads the background helper's status again.
    void toggleAccountMenu() override;
    // The account button's text: the account's name, else "Gmail" when connected, else "Mode démo".
    QString accountButtonName() const override;
    AccountMenuRows accountMenuRows() const override;
    bool accountSettingsPresented() const { return accountSettingsPresented_; }
    void setAccountSettingsPresented(bool presented);
    const std::optional<ComposerDraft>& composerDraft() const { return composerDraft_; }
    const QStringList& path() const override { return path_; }
    // The width the user gave the side-peak reading panel while this window lives; not saved.
    std::optional<qreal> sidePeakReadingWidth() const override { return sidePeakReadingWidth_; }
    void setSidePeakReadingWidth(std::optional<qreal> width) override;
    // The sidebar toggle's action: animated after a mouse click only.
    void toggleSidebar() override;
    // The motion of the sidebar change being made now, if it is animated.
    const std::optional<VeltronaMotionCurve>& sidebarMotion() const override { return sidebarMotion_; }
    // The search field's focus; asking for it while the sidebar is hidden does nothing.
    bool searchFocused() const;
    void setSearchFocused(bool focused);
    // Give the search field the focus as soon as it is on screen (the "/" key showed the sidebar).
    bool focusSearchWhenShown() const override { return focusSearchWhenShown_; }
    void setFocusSearchWhenShown(bool focus) override;
    // The sidebar field's text; every change is handed to the store's search.
    const QString& searchText() const override { return searchText_; }
    void setSearchText(const QString& text) override;

    // --- derived ---
    bool draftsVisible() const;
    bool canSearch() const override;
    std::optional<ComposerDraft> compactDraft() const;
    std::optional<ComposerDraft> sidePeakDraft() const;
    FocusedValues focusedValues() const;

    // --- sign-in ---
    bool canCancelAuthorization() const override;
    bool canUseConnectionAction() const override;
    QString connectionLabel() const;
    void connectionAction() override;
    void connectGmail(const QString& clientFile);
    void selectCredentials();
    void authorizeGmail() override;
    // The welcome screen's and the header's cancel: stops the running sign-in, if any.
    void cancelConnection() override;

    // --- actions ---
    void showDemo();
    void openSettings() override;
    void startNewMessage() override;
    // Opens the window's composer for the composition, unless one is open or the settings sheet
    // is shown; `onSent` runs once that composition was sent.
    void presentComposer(const MailComposition& composition, std::function<void(const SentMail&)> onSent = {});
    void showDrafts() override;
    void closeComposer();
    void selectDestination(MailboxDestination destination) override;
    // A row of the list was clicked: a fresh start for neighbour navigation, then the conversation.
    void openConversationFromList(const QString& id) override;
    // A click on the side-peak panel's dimmed backdrop: asks a side-peak composer to close, or
    // else closes the conversation.
    void dismissSidePeak() override;
    // The compact composer card over the window while one is open.
    CompactComposerOverlay* compactComposerOverlay() const { return compactOverlay_; }
    MailboxScreen* shownMailboxScreen() const { return mailboxScreen_; }

    // --- composer hosting ---
    // The window's composer for the draft in the given presentation, wired to the window.
    ComposeView* composer(const ComposerDraft& draft, ComposeView::Presentation presentation, QWidget* parent);
    // Asks the open composer to close (it refuses while sending).
    void requestComposeDismissal();
    // How the composer comes and goes in a layout mode: none under Reduce Motion or when not
    // opened or closed by a mouse click.
    static std::optional<VeltronaMotionCurve> composerMotion(MailDisplay mode, bool opening, bool byMouse);

    // --- conversations ---
    using Neighbors = ConversationNeighbors;
    void openConversation(const QString& id);
    void closeConversation();
    std::optional<Conversation> openedConversation() const override;
    Neighbors conversationNeighbors(const QString& id) const override;
    // The arrow keys; true when the key press is consumed.
    bool navigateConversation(MailboxNavigationDirection direction);
    // The "/" key; true when the key press is consumed.
    bool searchShortcut();
    // The reading page for the conversation, built anew for each conversation.
    QWidget* readingPage(const Conversation& conversation, bool inSidePeak, QWidget* parent) override;
    // The Delete key: archives the open conversation; true when the key press is consumed.
    bool archiveShortcut();
    // How the last change of `path` moves the side-peak panel: its slide after a mouse click,
    // none after a key press, a menu command or with reduced motion.
    const std::optional<VeltronaMotionCurve>& pathMotion() const { return pathMotion_; }

    // --- what its screens and sheets see of it ---
    QWidget* hostWidget() override { return this; }
    QMetaObject::Connection followState(QObject* receiver, std::function<void()> changed) override;
    bool composerOpen() const override { return composerDraft_.has_value(); }
    bool sidePeakComposerOpen() const override { return sidePeakDraft().has_value(); }
    bool canStartNewMessage() const override { return static_cast<bool>(focusedValues().newMessageAction); }
    std::function<void()> refreshMailboxAction() const override { return focusedValues().refreshMailboxAction; }
    void openDraft(const MailComposition& composition) override;

    // Reloads the selected folder, if the store still exists.
    static void refreshStore(QPointer<Mailbox> store);

    // Ending the program: every draft is written first, and when one cannot be, an alert says so
    // and lets the user stay, the draft's text still in the window. `quit` runs once the program
    // may end (at once when nothing is left to write).
    void requestQuit(std::function<void()> quit);

    // The open credentials panel, sign-out confirmation and unwritten-drafts alert, while they are
    // shown.
    QFileDialog* credentialsPanel() const { return credentialsPanel_; }
    QMessageBox* disconnectionAlert() const { return disconnectionAlert_; }
    QMessageBox* unwrittenDraftsAlert() const { return unwrittenDraftsAlert_; }
    AccountSettingsSheet* settingsSheet() const { return settingsSheet_; }

protected:
    // Tab and Shift+Tab in reading order over the whole window.
    bool focusNextPrevChild(bool next) override;
    // Tells the store when the launch's rows are on screen.
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // Anything the menu bar reads may have changed.
    void focusedValuesChanged();
    void rootScreenChanged();
    // Any of the window's view state (path, composer, layout, menus) may have changed.
    void stateChanged();
    // The open composer is asked to close.
    void composeDismissalRequested();

private:
    struct Observed {
        bool connected = false;
        const DraftStore* drafts = nullptr;
        std::optional<QString> searchText;
        QStringList ids;
        bool draftsEmpty = true;
    };

    void update();
    // Notes the control that has the focus as a composer or the settings sheet comes over the
    // screen, and gives it the focus back once they are gone.
    void rememberFocus();
    void returnFocus();
    // The focus went with a widget that is gone: the screen's own place for it.
    void recoverFocus();
    void reactToStore();
    void followDrafts();
    void showRootScreen();
    QWidget* welcomeScreen();
    MailboxScreen* mailboxScreen();
    void layoutComposer();
    // The keyboard shortcut monitor of the mailbox screen.
    // A call of `method` on this window that does nothing once the window is gone.
    std::function<void()> whileAlive(void (InboxView::*method)());
    void installShortcuts();
    void confirmDisconnection();
    void confirmQuitWithUnwrittenDrafts(qsizetype count, std::function<void()> quit);
    void flushDrafts();
    void startConnection(std::optional<QString> clientFile);
    Observed observe() const;
    static QCoro::Task<void> runStart(QPointer<Mailbox> store);
    static QCoro::Task<void> runConnection(QPointer<Mailbox> store, std::optional<QString> clientFile,
                                           Cancellation cancellation);

    std::unique_ptr<Mailbox> mailbox_;
    bool sidebarVisible_ = true;
    MailDisplay displayMode_ = MailDisplay::compact;
    QString logoKey_;
    bool showingDrafts_ = false;
    bool showingDemo_ = false;
    MailboxDestination destination_ = MailboxDestination::inbox;
    QStringList path_;
    // The conversation opened last was reached by walking (arrow keys, the pane's arrows): its
    // page loads once the reader stays on it.
    bool walking_ = false;
    QSet<QString> openedFromUnread_;
    std::optional<VeltronaMotionCurve> pathMotion_;
    std::optional<Cancellation> connection_;
    bool accountMenuOpen_ = false;
    bool accountSettingsPresented_ = false;
    std::optional<ComposerDraft> composerDraft_;
    QString searchText_;
    std::optional<qreal> sidePeakReadingWidth_;
    std::optional<VeltronaMotionCurve> sidebarMotion_;
    bool focusSearchWhenShown_ = false;
    Observed observed_;

    QStackedLayout* stack_ = nullptr;
    OpeningProgress* progress_ = nullptr;
    QWidget* welcome_ = nullptr;
    MailboxScreen* mailboxScreen_ = nullptr;
    QPointer<ComposeView> composer_;
    QPointer<CompactComposerOverlay> compactOverlay_;
    QPointer<QFileDialog> credentialsPanel_;
    QPointer<QMessageBox> disconnectionAlert_;
    QPointer<QMessageBox> unwrittenDraftsAlert_;
    // The draft store a quit waits for while its files are written.
    QPointer<DraftStore> quitWaitsFor_;
    QPointer<AccountSettingsSheet> settingsSheet_;
    std::optional<RootScreen> shown_;
    QPointer<QWidget> returnFocus_;
    bool focusToReturn_ = false;
};

}  // namespace veltrona
