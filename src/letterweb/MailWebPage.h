#pragma once

// The web engine side of the letter views, built into the module that the window loads when the
// first HTML letter is shown (see letters/LetterWebModule.h): a page that runs none of the letter's
// scripts, stores nothing and never navigates away from the letter, and its view.

#include "letters/LetterWebModule.h"

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

class QAbstractScrollArea;
class QKeyEvent;
class QWheelEvent;
class QWebEngineProfile;

namespace veltrona {

// The page of one letter: exactly one load (its own document), every other navigation refused,
// link activations passed through the link rule to the opener.
class MailWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit MailWebPage(QObject* parent = nullptr);
    ~MailWebPage() override;

    // Loads `document` once for `id`; a later call with the same id does nothing.
    void loadDocument(const QUuid& id, const QByteArray& document);
    std::optional<QUuid> loadedID() const { return loadedID_; }

    void setOpener(UrlOpener opener) { opener_ = std::move(opener); }
    void setRestoreBudget(std::shared_ptr<int> triesLeft) { restoresLeft_ = std::move(triesLeft); }
    int restoresLeft() const { return *restoresLeft_; }
    // The reader clicked or typed in the letter: what follows is theirs, with its own tries.
    void readerActed() { *restoresLeft_ = letterweb::restoreTries; }
    // Whether the letter is the page (not an engine's page in its place, nor on its way back).
    bool showsLetter() const;
    // Where the letter is scrolled when it comes back: where it was last asked to be, or last was.
    void setReturnTop(int top) { returnTop_ = top; }
    // Publishes `receiver` to the height script as its "mailHeight" handler.
    void setHeightReceiver(QObject* receiver);
    // Whether the page has asked the network for anything (the remote images its policy admits).
    bool askedNetwork() const { return askedNetwork_; }

Q_SIGNALS:
    // Every navigation but the letter's own load ends here, refused.
    void navigationRefused(const QUrl& url);
    // The engine put a page of its own in the letter's place.
    void letterReplaced();
    // The letter is the page again, loaded afresh and scrolled to `top` (where it was asked to be,
    // within its height).
    void letterRestored(int top);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    void openLink(const QUrl& url);
    // Serves the letter again and loads it: the page is the letter or nothing.
    void loadLetter();
    void keepLetter(const QUrl& url);
    void returnToPlace(int wait = 0);

    UrlOpener opener_;
    std::optional<QUuid> loadedID_;
    std::optional<QUrl> expectedLoad_;
    QString documentKey_;
    // The letter's page and its address while it is on screen.
    QByteArray document_;
    std::optional<QUrl> letterURL_;
    // A letter whose page keeps being replaced (one that refreshes itself to a refused address)
    // is brought back a few times, not for ever.
    std::shared_ptr<int> restoresLeft_ = std::make_shared<int>(letterweb::restoreTries);
    bool restoring_ = false;
    bool replaced_ = false;
    bool ownLoadStarting_ = false;
    bool askedNetwork_ = false;
    int returnTop_ = 0;

    friend class PageRequestWatch;
};

// The web view of a letter: the enclosing scroll area does the letter's scrolling. Wheel events
// and the scrolling keys over it go to the area instead; a sideways wheel scrolls the page across
// (a letter wider than the pane).
class MailBodyWebView : public QWebEngineView, public LetterWebView {
    Q_OBJECT

public:
    explicit MailBodyWebView(QWidget* parent = nullptr);
    ~MailBodyWebView() override;

    MailWebPage* mailPage() const { return page_; }

    // The scroll area that receives the wheel events: the nearest enclosing one.
    QAbstractScrollArea* scrollContainer() const;

    QWidget* widget() override { return this; }
    MailBodyWebView* mailBodyWebView() override { return this; }
    void loadDocument(const QUuid& id, const QByteArray& document) override { page_->loadDocument(id, document); }
    void setPageBackground(const QColor& color) override { page_->setBackgroundColor(color); }
    void scrollPageTo(int top) override;
    void setScrollReceiver(std::function<void(int top)> receiver) override;
    void setRestoreBudget(std::shared_ptr<int> triesLeft) override { page_->setRestoreBudget(std::move(triesLeft)); }
    bool askedNetwork() const override { return page_->askedNetwork(); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool forwardKey(QKeyEvent* key);
    bool scrollAcross(QWheelEvent* wheel);

    MailWebPage* page_;
    std::function<void(int top)> scrollReceiver_;
};

}  // namespace veltrona
