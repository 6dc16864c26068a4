#pragma once

// The seam between the letter views and the web engine. The engine is large and slow to start, so
// it lives in a module of its own (veltrona-letterweb) that the window loads when the first HTML
// letter is shown: a start that shows no letter never maps it. Only this header is shared; it
// holds no code that needs the engine.

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QtPlugin>

#include <functional>
#include <memory>

class QWebEngineProfile;
class QWidget;

namespace veltrona {

class MailBodyWebView;

// Opens an address outside the program (the desktop's browser, its default application).
using UrlOpener = std::function<bool(const QUrl&)>;

namespace letterweb {
// The scheme of letter pages.
inline constexpr char scheme[] = "veltrona-letter";
// The file of the module, in the program's module folder.
inline constexpr char moduleFileName[] = "libveltrona-letterweb.so";

// How many times a letter is brought back after the engine put a page of its own in its place,
// until the reader next clicks or types in it.
inline constexpr int restoreTries = 3;

// The height script, exactly as the page measuring design has it: seven lines joined by single
// line feeds, no final one.
inline QString heightScript()
{
    return QStringList{
        QStringLiteral("const content = document.body;"),
        QStringLiteral("if (content) {"),
        QStringLiteral("  const updateHeight = () => window.webkit.messageHandlers.mailHeight"),
        QStringLiteral("    .postMessage(Math.ceil(content.getBoundingClientRect().bottom + "
                       "(parseFloat(getComputedStyle(content).marginBottom) || 0)));"),
        QStringLiteral("  new ResizeObserver(updateHeight).observe(content);"),
        QStringLiteral("  updateHeight();"),
        QStringLiteral("}"),
    }
        .join(u'\n');
}
}  // namespace letterweb

// One letter's web view as the module makes it: a widget that loads its page once and hands the
// height script's messages to the receiver it was given.
class LetterWebView {
public:
    virtual ~LetterWebView() = default;

    virtual QWidget* widget() = 0;
    virtual MailBodyWebView* mailBodyWebView() = 0;
    // Loads `document` once for `id`; a later call with the same id does nothing.
    virtual void loadDocument(const QUuid& id, const QByteArray& document) = 0;
    // What shows where the page paints nothing.
    virtual void setPageBackground(const QColor& color) = 0;
    // Scrolls the page inside the view to `top` (page pixels from its top), keeping its sideways
    // offset; the page's own scripts stay off.
    virtual void scrollPageTo(int top) = 0;
    // Called with the page's new offset each time the letter has scrolled inside the view. While
    // something else stands in the letter's place nothing is reported; when the letter comes
    // back it is scrolled to the offset last asked for.
    virtual void setScrollReceiver(std::function<void(int top)> receiver) = 0;
    // The times the letter may still be brought back after the engine put a page of its own in
    // its place: shared by every page made for one letter view, so that no reload and no page
    // made again restores them; only the reader's own click or key in the letter does.
    virtual void setRestoreBudget(std::shared_ptr<int> triesLeft) = 0;
    // Whether the page has asked the network for anything (a remote image): made again, it would
    // ask again, and tell the sender so.
    virtual bool askedNetwork() const = 0;
};

// The module's root object.
class LetterWebModule {
public:
    virtual ~LetterWebModule() = default;

    // Whether the engine has been started in this process.
    virtual bool started() const = 0;
    // The window's own face, which letters get for the generic sans-serif family (the face the
    // letter page names for the platform's).
    virtual void setInterfaceFamily(const QString& family) = 0;
    // The one web profile of every letter view; starts the engine.
    virtual QWebEngineProfile* profile() = 0;
    // A letter's web view, a child of `parent`: `heightReceiver` is published to the height
    // script as its "mailHeight" handler (its postMessage(QJsonValue) is called), link
    // activations that pass the link rule go to `opener`. Starts the engine.
    virtual LetterWebView* createView(QWidget* parent, QObject* heightReceiver, UrlOpener opener) = 0;
};

// The module, loaded on first call (on the GUI thread); none when it cannot be loaded, after one
// warning on standard error. Loading takes a few hundred milliseconds: a view that is about to
// show letters (the reading pane fetching a conversation) may call it early so that the load
// overlaps the wait for the letters. It does not start the engine.
LetterWebModule* letterWebModule();
// Whether the module is loaded, without loading it.
bool letterWebModuleLoaded();

}  // namespace veltrona

#define VeltronaLetterWebModule_iid "app.veltrona.Veltrona.LetterWebModule/1"
Q_DECLARE_INTERFACE(veltrona::LetterWebModule, VeltronaLetterWebModule_iid)
