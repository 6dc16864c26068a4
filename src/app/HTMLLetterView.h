#pragma once

// A received letter's HTML body in a web view that runs none of the letter's scripts, stores
// nothing, never navigates away from the letter and reports the page's height so the view is
// exactly as tall as the letter (the reading pane does all the scrolling).

#include "model/MailHTML.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QWebEngineProfile;

namespace veltrona {

class LetterSkeleton;

// Opens an address outside the program (the desktop's browser, its default application).
using UrlOpener = std::function<bool(const QUrl&)>;
// QDesktopServices::openUrl.
UrlOpener desktopUrlOpener();

// Registers the URL scheme letter pages are served from. Call once before the application object
// exists (the engine reads its schemes when it starts).
void registerLetterSchemes();

namespace letterweb {
// The scheme of letter pages.
inline constexpr char scheme[] = "veltrona-letter";
// The one web profile of every letter view: off the record, no page scripts, no plug-ins, no
// storage; made by the first letter view, so the engine starts with the first letter shown.
QWebEngineProfile* profile();
// Whether the engine has been started in this process.
bool started();
// The height script, exactly as the page measuring design has it.
QString heightScript();
}  // namespace letterweb

// The receiver of the height script's messages ("mailHeight"), published to the script's own
// world over a web channel.
class MailHeightHandler : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // One message from the height script: numbers only, finite only; below 1 counts as 1.
    Q_INVOKABLE void postMessage(const QJsonValue& body);

    std::optional<double> height() const { return height_; }

Q_SIGNALS:
    // Emitted only when the height changes.
    void heightChanged(double height);

private:
    std::optional<double> height_;
};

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
    MailHeightHandler* heightHandler() const { return heightHandler_; }

Q_SIGNALS:
    // Every navigation but the letter's own load ends here, refused.
    void navigationRefused(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    void openLink(const QUrl& url);

    UrlOpener opener_;
    MailHeightHandler* heightHandler_;
    std::optional<QUuid> loadedID_;
    std::optional<QUrl> expectedLoad_;
    QString documentKey_;
};

// The web view of a letter: wheel events over it scroll the enclosing scroll area instead.
class MailBodyWebView : public QWebEngineView {
    Q_OBJECT

public:
    explicit MailBodyWebView(QWidget* parent = nullptr);
    ~MailBodyWebView() override;

    MailWebPage* mailPage() const { return page_; }

    // The scroll area that receives the wheel events: the nearest enclosing one.
    QAbstractScrollArea* scrollContainer() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchChildren();

    MailWebPage* page_;
};

// The web view and its placeholder: the placeholder stands in until the page reports its height,
// then the view is exactly that tall.
class HTMLLetterView : public QWidget {
    Q_OBJECT

public:
    explicit HTMLLetterView(MailHTML mail, UrlOpener opener = desktopUrlOpener(), QWidget* parent = nullptr);
    ~HTMLLetterView() override;

    const QUuid& mailID() const { return mailID_; }
    // The page's reported height; none until the first report.
    std::optional<double> pageHeight() const { return height_; }
    MailBodyWebView* webView() const { return web_; }
    LetterSkeleton* skeleton() const { return skeleton_; }

    // Space around the page where it sits on its own light sheet (the dark appearance).
    int sheetMargin() const;

Q_SIGNALS:
    void heightChanged(double height);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startLoading();
    void applyHeight(double height);
    void applyAppearance();
    void layoutChildren();
    int placeholderHeight() const;

    QUuid mailID_;
    std::optional<MailHTML> pending_;  // until the view is first shown
    UrlOpener opener_;
    MailBodyWebView* web_ = nullptr;
    LetterSkeleton* skeleton_;
    std::optional<double> height_;
    QPointer<QWidget> watchedViewport_;
};

}  // namespace veltrona
