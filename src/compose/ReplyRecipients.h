#pragma once

#include "model/MailRecords.h"
#include "store/Drafts.h"

#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;
class QLabel;

namespace veltrona {

class Mailbox;
class RecipientField;
class ReplyContact;
class RowActionButton;

// The header of a reply where a new message has its "À" row: the chip naming whom the reply goes
// to (or the editable To field while it does not parse or holds the focus), the options menu
// (reply to all, forward, Cc, Bcc) and the Cc and Bcc rows. It owns no data: every change goes
// to the host's draft fields through the binding, and the host calls `refresh()` after each.
class ReplyRecipients final : public QWidget {
    Q_OBJECT

public:
    enum class Field { to, cc, bcc };

    struct Binding {
        std::function<DraftFields()> draft;
        std::function<void(DraftFields)> setDraft;
    };

    ReplyRecipients(Letter letter, Mailbox& mailbox, Binding binding, std::function<void()> focusMessage,
                    std::function<void()> forward, QWidget* parent = nullptr);

    void setLetter(const Letter& letter);
    // Follows the draft fields and the store after a change.
    void refresh();

    // --- rules ---
    QString name(const QStringList& addresses) const;
    std::optional<QUrl> logoURL(const std::optional<QString>& address) const;
    std::optional<MailEnvelope::ReplyAll> replyAllLists() const;
    void includeAllRecipients();
    void revealCopyField(Field field);
    void hideCopyField(Field field);
    void advanceFocus(Field from);

    // --- parts, for the hosts and tests ---
    std::optional<Field> focus() const { return focus_; }
    ReplyContact* chip() const { return chip_; }
    QLineEdit* toField() const { return toField_; }
    RecipientField* copyField(Field field) const;
    QAbstractButton* hideButton(Field field) const;
    QToolButton* optionsButton() const { return options_; }
    // The menu's items as they stand now (built afresh, as when the menu opens).
    QList<QAction*> optionActions();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct CopyRow {
        QWidget* row = nullptr;
        RecipientField* field = nullptr;
        RowActionButton* hide = nullptr;
    };

    DraftFields draft() const { return binding_.draft(); }
    void write(const DraftFields& fields);
    void buildMenu();
    void syncCopyRow(Field field, const std::optional<QString>& text, const std::optional<QString>& other);
    CopyRow& row(Field field) { return field == Field::cc ? cc_ : bcc_; }
    void setFocusField(std::optional<Field> field);

    Letter letter_;
    QPointer<Mailbox> mailbox_;
    Binding binding_;
    std::function<void()> focusMessage_;
    std::function<void()> forward_;
    std::optional<Field> focus_;
    QString logoKey_;

    QVBoxLayout* layout_ = nullptr;
    QHBoxLayout* toRow_ = nullptr;
    ReplyContact* chip_ = nullptr;
    QString chipKey_;
    QLineEdit* toField_ = nullptr;
    QToolButton* options_ = nullptr;
    CopyRow cc_;
    CopyRow bcc_;
};

}  // namespace veltrona
