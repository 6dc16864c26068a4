#pragma once

// A received letter's HTML body in a web view that runs none of the letter's scripts, stores
// nothing, never navigates away from the letter and reports the page's height so the view is
// exactly as tall as the letter (the reading pane does all the scrolling).

#include "letters/LetterWebModule.h"
#include "model/MailHTML.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QWebEngineProfile;

namespace veltrona {

class LetterSkeleton;

// The window's open-URL action: the process's desktop opener (the user's browser).
UrlOpener desktopUrlOpener();

// Nothing to do any more before the application object exists: the web module registers the
// letter scheme itself just before it starts the engine. Kept for callers written before that.
void registerLetterSchemes();

namespace letterweb {
// The one web profile of every letter view: off the record, no page scripts, no plug-ins, no
// storage. Loads the web module and starts the engine; none when the module cannot load.
QWebEngineProfile* profile();
// Whether the engine has been started in this process (never loads the module).
bool started();
// Loads the module and starts the engine with its renderer, ahead of the first letter.
void warmUp();
// How long the mailbox is on screen before the engine starts on its own.
inline constexpr int warmUpDelayMs = 2000;
}  // namespace letterweb

// The tallest page a letter is given room for, in pixels (some thousand screens): a taller page is
// cut there, so a sender cannot make the pane's layout or the engine's scrolling overflow.
inline constexpr double maxLetterHeight = 2'000'000;

// The receiver of the height script's messages ("mailHeight"), published to the script's own
// world over a web channel.
class MailHeightHandler : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // One message from the height script: numbers only, finite only; below 1 counts as 1, above
    // maxLetterHeight as maxLetterHeight.
    Q_INVOKABLE void postMessage(const QJsonValue& body);

    std::optional<double> height() const { return height_; }

    // The script's word that the focus went to an element from `top` to `bottom` pixels of the
    // document (a link reached with Tab); finite numbers only.
    Q_INVOKABLE void focusMoved(double top, double bottom);
    // The script's word that the focus went to the link leading to `destination` (its attribute
    // as written), with this text.
    Q_INVOKABLE void linkFocused(const QString& destination, const QString& text);

Q_SIGNALS:
    // Emitted only when the height changes.
    void heightChanged(double height);
    void focusShown(double top, double bottom);
    void linkFocusReached(const QString& destination, const QString& text);

private:
    std::optional<double> height_;
};

// The web view and its placeholder: the placeholder stands in until the page reports its height,
// then the letter is exactly that tall. The web view itself is a window onto the page no taller
// than one and a half times the visible part of the pane (graphics and memory grow with a view's size, not with
// the letter's): it sits over the visible part of the letter and the page is scrolled inside it
// to match, so the pane keeps its one scroll bar and scrolls through whole letters. The web view is made only when the letter comes near the
// visible part of the pane (a long conversation does not start a page per letter at once), and a
// page far from it is let go (the letter keeps its height) and made again when it comes back.
class HTMLLetterView : public QWidget {
    Q_OBJECT

public:
    explicit HTMLLetterView(MailHTML mail, UrlOpener opener = desktopUrlOpener(), QWidget* parent = nullptr);
    ~HTMLLetterView() override;

    const QUuid& mailID() const { return mailID_; }
    // The page's reported height; none until the first report.
    std::optional<double> pageHeight() const { return height_; }
    // The web view; none until the letter first came near the visible part of the pane (or when
    // the web module could not load).
    MailBodyWebView* webView() const { return webWidget_ ? web_->mailBodyWebView() : nullptr; }
    QWidget* webWidget() const { return webWidget_; }
    LetterSkeleton* skeleton() const { return skeleton_; }
    // The ring around the letter, shown while its page has the focus.
    QWidget* focusRing() const { return ring_; }
    // Whether the letter currently has its page (near the visible part of the pane).
    bool hasPage() const { return webWidget_; }

    // Space around the page where it sits on its own light sheet (the dark appearance).
    int sheetMargin() const;
    // Where the web view sits, in page pixels: the page's offset inside it, and its height.
    int pageTop() const { return shownTop_; }
    int windowHeight() const;

    // How far beyond the visible part of the pane, in pane heights, a letter makes its page, and
    // how far a page is kept.
    static constexpr int loadReach = 1;
    static constexpr int keepReach = 3;

Q_SIGNALS:
    void heightChanged(double height);

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchScrollArea();
    void schedulePresence();
    void updatePresence();
    void startLoading();
    void releasePage();
    void applyHeight(double height);
    void placeWindow();
    void askPageTo(int top);
    void pageScrolled(int top);
    // The part of the pane on screen, in page pixels from the letter's top (not cut to the letter).
    std::pair<int, int> visibleSpan() const;
    void movePane(int by);
    void keepVisiblePartCovered();
    void reveal(double top, double bottom);
    void applyAppearance();
    void layoutChildren();
    int placeholderHeight() const;

    QUuid mailID_;
    MailHTML mail_;
    UrlOpener opener_;
    MailHeightHandler* heights_ = nullptr;  // the current page's
    LetterWebView* web_ = nullptr;
    QPointer<QWidget> webWidget_;  // goes with this view, or earlier when the module's view goes
    LetterSkeleton* skeleton_;
    // Over the page while the letter is disabled (a card over the window): the letter's text fades
    // towards its sheet as the window's own disabled text does.
    QWidget* veil_;
    // Around the letter while its page has the focus.
    QWidget* ring_;
    std::optional<double> height_;
    QPointer<QAbstractScrollArea> area_;
    // The area's viewport, kept apart: while the area is being destroyed its viewport still sends
    // events, and the area may no longer be asked for it.
    QPointer<QWidget> viewport_;
    int shownTop_ = 0;      // the page's offset as last drawn
    int requestedTop_ = 0;  // the offset last asked for
    // Offsets asked for and not yet reported, oldest first: any other offset the page reports, it
    // scrolled to by itself.
    std::vector<int> pendingTops_;
    // The times the letter may still come back after the engine replaced it, for this view's life
    // (the reader's own input gives it new ones).
    std::shared_ptr<int> restoresLeft_ = std::make_shared<int>(letterweb::restoreTries);
    bool presenceQueued_ = false;
    bool moduleMissing_ = false;
};

}  // namespace veltrona
