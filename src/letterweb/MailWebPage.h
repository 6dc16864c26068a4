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

#include <optional>

class QAbstractScrollArea;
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
    // Publishes `receiver` to the height script as its "mailHeight" handler.
    void setHeightReceiver(QObject* receiver);

Q_SIGNALS:
    // Every navigation but the letter's own load ends here, refused.
    void navigationRefused(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    void openLink(const QUrl& url);
    // Serves the letter again and loads it: the page is the letter or nothing.
    void loadLetter();
    void keepLetter(const QUrl& url);

    UrlOpener opener_;
    std::optional<QUuid> loadedID_;
    std::optional<QUrl> expectedLoad_;
    QString documentKey_;
    // The letter's page and its address while it is on screen.
    QByteArray document_;
    std::optional<QUrl> letterURL_;
    int restoresSinceShown_ = 0;
    bool restoring_ = false;
};

// The web view of a letter: wheel events over it scroll the enclosing scroll area instead.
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

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MailWebPage* page_;
};

}  // namespace veltrona
