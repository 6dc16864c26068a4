#pragma once

#include "model/RecipientContact.h"
#include "store/RecipientSuggestions.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPixmap>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace veltrona {

class Mailbox;
class RecipientField;

// The height of a frameless one-line field: one line of its text, nothing around it.
int plainLineEditHeight(const QLineEdit& field);
// Starts a frameless field's text at its leading edge, where labels and message editors start
// theirs: a line edit keeps two points of its own before its text.
void alignPlainLineEditText(QLineEdit& field);

// The keys a recipient field reacts to.
enum class RecipientKey { tab, enter, escape, upArrow, downArrow };

// The key of a key press, when it is one of the five; none for anything else, and for any press
// with Shift, Control, Alt or Meta held (the keypad flag does not count).
std::optional<RecipientKey> recipientKey(const QKeyEvent& event);

// The line edit of a recipient field. Key presses reach the field's rules before the line edit
// sees them; while an input method composes (pre-edit text shown) every key goes to it untouched.
class RecipientEditor final : public QLineEdit {
    Q_OBJECT

public:
    explicit RecipientEditor(QWidget* parent = nullptr);

    // Receives the filtered keys with the current text and selection; true consumes the key.
    std::function<bool(RecipientKey, const QString&, TextRange)> handleKey;
    // Receives every text and caret report while editing; none when editing ended.
    std::function<void(const QString&, std::optional<TextRange>)> edited;

    bool composing() const { return composing_; }
    // The caret or selection in UTF-16 units.
    TextRange selectionRange() const;
    // Writes the host's text while editing, the caret with it, without reporting back.
    void writeText(const QString& text, std::optional<TextRange> selection);
    // As tall as a line of its text: a frameless field adds no panel around it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::optional<RecipientKey> filtered(QKeyEvent* event) const;
    void report();

    bool updating_ = false;
    bool composing_ = false;
    bool editingBegan_ = false;
};

// One suggestion: the name over the address, highlighted by the keyboard or the pointer.
class RecipientSuggestionRow final : public QAbstractButton {
    Q_OBJECT

public:
    RecipientSuggestionRow(RecipientContact contact, RecipientField& field, QWidget* parent);
    const RecipientContact& contact() const { return contact_; }
    void setContact(RecipientContact contact);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    RecipientContact contact_;
    RecipientField& field_;
};

// The list of suggestions under the field. It never takes the focus, so the field keeps it.
class RecipientSuggestionList final : public QFrame {
    Q_OBJECT

public:
    static constexpr int shadowMargin = 8;
    static constexpr int shadowOffset = 3;

    // A floating list covers what lies below and casts a shadow; the other one sits in the layout.
    RecipientSuggestionList(bool floating, QWidget* parent);
    QList<RecipientSuggestionRow*> rows() const;
    // The visible card, inside the shadow's margin.
    QRectF card() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The card with its shadow, drawn once per size and appearance: a key that changes the rows
    // then costs one copy of pixels instead of ten large blended fills.
    struct CardLook {
        QSize size;
        qreal ratio = 1;
        bool dark = false;
        QRgb outline = 0;
        friend bool operator==(const CardLook&, const CardLook&) = default;
    };
    QPixmap drawCard(const CardLook& look) const;

    bool floating_;
    CardLook cardLook_;
    QPixmap cardPixmap_;
};

// The one-line address entry with suggestions from the account's address book: the composer's
// "À" row and the reply header's Cc and Bcc rows. The host owns the text: it hears each edit
// through `textEdited` and writes its value back with `setText`.
class RecipientField final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        bool isCompact = true;
        bool autofocus = true;
        QString label;
        std::optional<QString> placeholder;
        QStringList excludedAddresses;
    };

    RecipientField(Mailbox& mailbox, Options options, QWidget* parent = nullptr);
    ~RecipientField() override;

    // The host's text; the caret moves only when the text differs.
    void setText(const QString& text, std::optional<TextRange> selection = std::nullopt);
    QString text() const { return text_; }
    void setExcludedAddresses(const QStringList& addresses);
    void setAutofocus(bool autofocus) { options_.autofocus = autofocus; }
    // Moves the focus to the host's next field (Tab, or Return on a valid address list).
    std::function<void()> advanceFocus;

    RecipientEditor* editor() const { return editor_; }
    RecipientSuggestionList* suggestionList() const { return list_; }
    bool suggestionsShown() const;
    // The suggestions as the rules see them now.
    QList<RecipientContact> suggestions() const;
    const std::optional<QString>& highlighted() const { return highlighted_; }
    const std::optional<QString>& hovered() const { return hovered_; }
    bool dismissed() const { return dismissed_; }
    std::optional<TextRange> selection() const { return selection_; }

    // The rules, for the editor's reports and key presses.
    void edit(const QString& text, std::optional<TextRange> selection);
    bool handleKey(RecipientKey key, const QString& text, TextRange selection);
    void insert(const RecipientContact& contact);
    void setHovered(std::optional<QString> address);

Q_SIGNALS:
    void textEdited(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<RecipientInput> input(const QString& text, std::optional<TextRange> selection) const;
    QList<RecipientContact> suggestionsFor(const std::optional<RecipientInput>& input) const;
    bool storeReady() const;
    void refresh();
    void placeList();
    void prepare();
    void focusOnAppearance();

    QPointer<Mailbox> mailbox_;
    Options options_;
    RecipientEditor* editor_ = nullptr;
    RecipientSuggestionList* list_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QString text_;
    std::optional<TextRange> selection_;
    std::optional<QString> highlighted_;
    std::optional<QString> hovered_;
    bool dismissed_ = false;
    bool focusedOnAppearance_ = false;
    std::optional<bool> preparedFor_;
    QList<RecipientContact> shown_;
    QPointer<QWidget> watchedWindow_;
    QPointer<RecipientSuggestionList> floating_;
};

}  // namespace veltrona
