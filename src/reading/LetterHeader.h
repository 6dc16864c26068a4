#pragma once

// One letter in the reading pane: the header row (sender, or for mail the user sent its
// recipients, the logo when it is already fetched, the date, the reply and forward menu), the
// body, and one button per attachment.

#include "letters/HTMLLetterView.h"
#include "model/MailComposition.h"
#include "model/MailRecords.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <optional>

class QMenu;

namespace veltrona {

class DomainLogoService;
class LetterBody;
class Mailbox;
class Spinner;

// Keeps a widget's text in the secondary label colour of the current appearance.
void keepSecondaryText(QWidget* widget);

// A one-line text cut with "…" at its end when narrower than its text: the program's own words,
// then outside text (a name) set apart from them, so that its direction cannot reorder them.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The label's text is `words` followed by `outside`.
    void setOutsideText(const QString& words, const QString& outside);
    // What is drawn in `width`: the words, then the outside text isolated and cut to the rest.
    QString shownText(int width) const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString words_;
    QString outside_;
};

// The header row of a letter.
class LetterHeader : public QWidget {
    Q_OBJECT

public:
    LetterHeader(Letter letter, Mailbox& mailbox, QString logoKey, DomainLogoService* logos, QWidget* parent = nullptr);

    void setLetter(const Letter& letter);
    // Reads the store again: recipient mode, the menu, the logo, the date against now.
    void refresh();
    // The logo key saved in the settings changed.
    void setLogoKey(const QString& key);
    const QString& logoKey() const { return logoKey_; }

    // Mail the user sent, shown by its recipients: in the sent folder and in search results.
    static bool recipientMode(const Letter& letter, const Mailbox& mailbox);
    // "16 décembre à 14:05", with the year after the month when the date lies in an earlier year
    // than `now` (years counted in `zone`).
    static QString dateText(const QDateTime& date, const QDateTime& now, const QTimeZone& zone);
    // The letter as assistive technology names it: who it is from (or to) and when, as shown.
    QString documentName() const;

    QLabel* nameLabel() const { return name_; }
    QLabel* logoLabel() const { return logo_; }
    QLabel* dateLabel() const { return date_; }
    // The reply and forward menu as it would open now; none while not connected (the demo).
    QMenu* makeContextMenu(QWidget* parent);

Q_SIGNALS:
    void composeRequested(MailAction action);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshLogo();

    Letter letter_;
    QPointer<Mailbox> mailbox_;
    QString logoKey_;
    // The logo asked for while the header is shown: asked once per showing, so a logo the
    // service let go comes back when the header is shown again.
    std::optional<QUrl> askedLogo_;
    QPointer<DomainLogoService> logos_;
    QLabel* logo_;
    ElidedLabel* name_;
    QLabel* date_;
};

// The button of one attachment: paperclip and file name, cut in its middle when too long.
class AttachmentButton : public QPushButton {
    Q_OBJECT

public:
    AttachmentButton(const QString& filename, QWidget* parent = nullptr);

    // The name as shown: without direction overrides.
    const QString& filename() const { return filename_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static QString toolTipFor(const QString& filename);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitText();
    int chrome() const;

    QString filename_;
};

// One letter: header row, body and attachment rows.
class LetterBlock : public QWidget {
    Q_OBJECT

public:
    struct Context {
        QString logoKey;
        DomainLogoService* logos = nullptr;
        UrlOpener opener;
        // The pane's own: opening an attachment, starting a reply or a forward.
        // `chip`: the attachment's button, which has the focus back once the preview is over.
        std::function<void(const QString& messageID, const MailAttachment&, QWidget* chip)> openAttachment;
        std::function<void(MailAction, const Letter&)> compose;
    };

    LetterBlock(const Letter& letter, Mailbox& mailbox, Context context, QWidget* parent = nullptr);

    const Letter& letter() const { return letter_; }
    void setLetter(const Letter& letter);
    void refresh();
    void setLogoKey(const QString& key);
    // `requested`: the position of this letter's attachment being downloaded; `busy`: any
    // download or preview of the pane.
    void setAttachmentState(std::optional<int> requested, bool busy);

    LetterHeader* header() const { return header_; }
    LetterBody* body() const { return body_; }
    QList<AttachmentButton*> attachmentButtons() const { return buttons_; }
    // The spinner beside the attachment at `index`, while it downloads.
    Spinner* spinner(int index) const;

private:
    void buildAttachments();

    Letter letter_;
    QPointer<Mailbox> mailbox_;
    Context context_;
    LetterHeader* header_;
    LetterBody* body_;
    QWidget* attachments_;
    QList<AttachmentButton*> buttons_;
    QList<Spinner*> spinners_;
    std::optional<int> requested_;
    bool busy_ = false;
};

}  // namespace veltrona
