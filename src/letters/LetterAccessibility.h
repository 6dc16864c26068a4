#pragma once

// What assistive technology reads of an HTML letter. The web engine's own accessible tree does not
// reach the desktop's accessibility bus here, so the letter view answers for the page itself: a
// document with the letter's readable text and its links as children, each named by its text and
// described by where it leads. The text comes from the sanitised letter, worked out on the thread
// pool once assistive technology is listening.

#include "letters/LetterWebModule.h"
#include "model/MailHTML.h"
#include "model/MailReadableText.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

namespace veltrona {

class ReadableLetter final : public QObject {
    Q_OBJECT

public:
    // Gives `view` (a letter view, which owns this) its accessible document; a link activated by
    // assistive technology goes to `opener`, as a click on it would.
    ReadableLetter(MailHTML mail, UrlOpener opener, QWidget* view);
    ~ReadableLetter() override;

    // The readable text, once worked out; asking starts the work when it has not started.
    const std::optional<MailReadableText>& readable();
    // The accessible ids of the links' interfaces, in the order of the text.
    const QList<unsigned>& linkIDs() const { return linkIDs_; }

    // The letter view's readable letter, if it has one.
    static ReadableLetter* of(const QObject* view);

    // The page's focus went to the link leading to `destination` (its attribute as written) with
    // this text: that link is focused for assistive technology, which hears it.
    void focusLink(const QString& destination, const QString& text);
    // The link the page's focus is on, while the letter has the focus.
    std::optional<unsigned> focusedLinkID() const;
    // Whether the letter's page has the focus and no link in it does: the document is focused.
    bool documentFocused() const;
    // The view's web view, made (or made again) for the page: the surface the engine draws into
    // takes the keyboard focus, and what the reader hears then is the letter or its link, never
    // the surface.
    void watchPage(QWidget* webWidget);
    // Opens a link's destination as a click on it would.
    void open(const QString& destination) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start();
    void accept(MailReadableText readable);
    // The page's surface took the focus for `reason`: says where it landed, once.
    void focusArrived(Qt::FocusReason reason);
    void announceFocus(unsigned id);

    // The letter view, this object's parent.
    QWidget* view() const;

    MailHTML mail_;
    UrlOpener opener_;
    std::optional<unsigned> focusedLink_;
    // The link announced as the focus arrived, before the page tells that it went there: the
    // page's word for it is not announced a second time.
    std::optional<unsigned> foretoldLink_;
    // The surface that has the focus, while it does.
    QPointer<QWidget> focusedSurface_;
    bool started_ = false;
    std::optional<MailReadableText> readable_;
    QList<unsigned> linkIDs_;
};

}  // namespace veltrona
