#pragma once

#include "look/MailDisplay.h"
#include "look/VeltronaMotion.h"
#include "look/WindowHost.h"
#include "model/MailComposition.h"
#include "model/MailRecords.h"
#include "sidebar/AccountMenu.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace veltrona {

class Mailbox;

// What the mailbox screen reads of the window and asks of it.
class MailboxScreenHost : public WindowHost {
public:
    // --- what the screen shows ---
    virtual Mailbox& mailbox() const = 0;
    virtual MailDisplay displayMode() const = 0;
    virtual const QStringList& path() const = 0;
    virtual std::optional<Conversation> openedConversation() const = 0;
    // The reading page for the conversation, built anew for each conversation.
    virtual QWidget* readingPage(const Conversation& conversation, bool inSidePeak, QWidget* parent) = 0;
    virtual MailboxDestination destination() const = 0;
    virtual bool showingDrafts() const = 0;
    virtual bool composerOpen() const = 0;
    virtual bool sidePeakComposerOpen() const = 0;
    virtual bool canStartNewMessage() const = 0;
    // None while the folder cannot be reloaded.
    virtual std::function<void()> refreshMailboxAction() const = 0;
    virtual bool canSearch() const = 0;
    virtual const QString& searchText() const = 0;
    virtual QString accountButtonName() const = 0;
    virtual bool accountMenuOpen() const = 0;
    virtual AccountMenuRows accountMenuRows() const = 0;
    virtual QString logoKey() const = 0;
    virtual bool canCancelAuthorization() const = 0;
    virtual bool canUseConnectionAction() const = 0;
    virtual bool sidebarVisible() const = 0;
    virtual const std::optional<VeltronaMotionCurve>& sidebarMotion() const = 0;
    virtual bool focusSearchWhenShown() const = 0;
    virtual void setFocusSearchWhenShown(bool focus) = 0;
    virtual std::optional<qreal> sidePeakReadingWidth() const = 0;

    // --- what the screen's controls ask for ---
    virtual void toggleSidebar() = 0;
    virtual void startNewMessage() = 0;
    virtual void selectDestination(MailboxDestination destination) = 0;
    virtual void showDrafts() = 0;
    virtual void setSearchText(const QString& text) = 0;
    virtual void toggleAccountMenu() = 0;
    virtual void setAccountMenuOpen(bool open) = 0;
    virtual void openConversationFromList(const QString& id) = 0;
    // A draft of the drafts list was opened: the window's composer takes it.
    virtual void openDraft(const MailComposition& composition) = 0;
    virtual void connectionAction() = 0;
    virtual void cancelConnection() = 0;
    virtual void authorizeGmail() = 0;
    virtual void openSettings() = 0;
    virtual void dismissSidePeak() = 0;
    virtual void setSidePeakReadingWidth(std::optional<qreal> width) = 0;
};

}  // namespace veltrona
