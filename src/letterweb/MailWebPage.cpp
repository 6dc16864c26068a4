#include "letterweb/MailWebPage.h"

#include "model/MailWebLink.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBuffer>
#include <QChildEvent>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QThreadPool>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWheelEvent>

#include <malloc.h>

#include <cstdlib>

namespace veltrona {

namespace {

// Gives the height script, in its own world, the message handler it posts to: the web channel's
// object, with messages held until the channel is connected. The letter's own world sees none of it.
const char heightShim[] = R"JS(
(() => {
  // Only the letter reports: a page the engine puts in its place (a refused link's) has no
  // height of the letter's.
  if (location.protocol !== '%1:') {
    window.webkit = { messageHandlers: { mailHeight: { postMessage: () => {} } } };
    return;
  }
  const waiting = [];
  let handler = null;
  // The view shows a window onto a page that may be scrolled inside it: a number (the body's
  // bottom edge in the viewport) is made a height in the document by adding the page's offset.
  window.webkit = { messageHandlers: { mailHeight: { postMessage: (message) => {
    const body = typeof message === 'number' ? message + Math.ceil(window.scrollY) : message;
    if (handler) handler.postMessage(body); else waiting.push(body);
  } } } };
  // Where the focus went (a link reached with Tab), in the document: the pane shows it. The
  // engine focuses the element again whenever the view gets the focus back (the window active
  // again, a click back into the letter): only a move to another element is the reader's.
  let lastFocused = null;
  document.addEventListener('focusin', (event) => {
    const target = event.target;
    if (!handler || !target || !target.getBoundingClientRect || target === document.body) return;
    if (target === lastFocused) return;
    lastFocused = target;
    const box = target.getBoundingClientRect();
    handler.focusMoved(box.top + window.scrollY, box.bottom + window.scrollY);
  }, true);
  // The link the focus went to, for assistive technology: the view names it to the desktop.
  document.addEventListener('focusin', (event) => {
    const target = event.target;
    if (!handler || !target || !target.closest) return;
    const link = target.closest('a[href]');
    if (link) handler.linkFocused(link.getAttribute('href'), link.textContent);
  }, true);
  new QWebChannel(qt.webChannelTransport, (channel) => {
    handler = channel.objects.mailHeight;
    for (const body of waiting.splice(0)) handler.postMessage(body);
  });
})();
)JS";

QString schemeName()
{
    return QString::fromLatin1(letterweb::scheme);
}

// Serves each letter's page from memory, once, to the top-level load that asked for it.
class LetterSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    QString add(QByteArray page)
    {
        const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        pages_.insert(key, std::move(page));
        return key;
    }
    void remove(const QString& key) { pages_.remove(key); }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QString key = job->requestUrl().path();
        const auto found = pages_.find(key);
        // A letter may not load another letter's page, nor its own a second time.
        if (job->requestMethod() != "GET" || found == pages_.end() || !job->initiator().isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(std::move(*found));
        pages_.erase(found);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
    }

private:
    QHash<QString, QByteArray> pages_;
};

// Nothing leaves a letter but its own page and the images the page's policy admits (https and
// embedded data): whatever the page holds, no other request reaches the network.
class LetterRequestFilter final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme().toLower();
        const auto type = info.resourceType();
        const bool allowed = (scheme == schemeName() && type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
                             || scheme == QLatin1String("data")
                             || (scheme == QLatin1String("https") && type == QWebEngineUrlRequestInfo::ResourceTypeImage
                                 && info.requestMethod() == "GET");
        if (!allowed)
            info.block(true);
    }
};

}  // namespace

// Sees each request of one page after the profile's filter: one that may reach the network marks
// the page. (Runs on the GUI thread, as page interceptors do.)
class PageRequestWatch final : public QWebEngineUrlRequestInterceptor {
public:
    explicit PageRequestWatch(MailWebPage* page) : QWebEngineUrlRequestInterceptor(page), page_(page) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (info.requestUrl().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
            page_->askedNetwork_ = true;
    }

private:
    MailWebPage* page_;
};

namespace {

struct LetterEngine {
    QWebEngineProfile* profile = nullptr;
    LetterSchemeHandler* handler = nullptr;
};

// Holds the profile and one blank letter page, in a view that is never shown, for the life of the
// application: with a page of the letter scheme always open, its renderer process stays, and a
// letter opened after the previous ones went does not wait for a new process. The view and the
// page's text also make the engine do ahead what the first letter would otherwise wait for: the
// view's drawing surface, and the renderer's fonts. Pages go before their profile.
// The renderer keeps much of what the letters took after they went; so once no letter has been
// shown for a moment, the blank page is let go with its renderer, and a fresh one started. Once
// that one has loaded, the heap pages the letters' objects left free are given back to the system.
class EngineKeeper final : public QObject {
public:
    explicit EngineKeeper(QWebEngineProfile* profile) : QObject(qApp), profile_(profile)
    {
        idle_.setSingleShot(true);
        idle_.setInterval(1000);
        connect(&idle_, &QTimer::timeout, this, [this] {
            releasePage();
            // Started again once the old renderer has had time to end, so it is not reused.
            QTimer::singleShot(1000, this, [this] {
                if (!page_)
                    keepRenderer(true);
            });
        });
    }
    ~EngineKeeper() override
    {
        instance() = nullptr;
        releasePage();
        delete profile_;
    }

    static EngineKeeper*& instance()
    {
        static EngineKeeper* keeper = nullptr;
        return keeper;
    }

    void keepRenderer(bool giveBackMemory);
    void viewMade()
    {
        ++views_;
        idle_.stop();
    }
    void viewGone()
    {
        if (--views_ == 0)
            idle_.start();
    }

private:
    void releasePage()
    {
        delete page_;
        page_ = nullptr;
    }

    QWebEngineProfile* profile_;
    // Made once and never deleted: deleting a web view whose drawing widget was never shown
    // crashes inside Qt Quick. Its pages come and go.
    QWebEngineView* view_ = nullptr;
    MailWebPage* page_ = nullptr;
    QTimer idle_;
    int views_ = 0;
};

LetterEngine& existingEngine()
{
    static LetterEngine instance;
    return instance;
}

QString& sansSerifFamily()
{
    static QString family;
    return family;
}

void applySansSerifFamily(QWebEngineProfile* profile)
{
    if (!sansSerifFamily().isEmpty())
        profile->settings()->setFontFamily(QWebEngineSettings::SansSerifFont, sansSerifFamily());
}

// The engine reads its schemes once, when it starts: the letter scheme is registered just before.
void registerLetterScheme()
{
    QWebEngineUrlScheme scheme(QByteArray(letterweb::scheme));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // A unique, opaque origin for every page: a letter reaches nothing, not even another letter.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::NoAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// Every letter page is of the one letter scheme: with one renderer per site they share one
// process, instead of a renderer process (tens of megabytes) per letter of a long conversation.
// The engine reads its switches from the environment when it starts, which is now.
void addEngineFlag(const QByteArray& flag)
{
    const QByteArray variable = "QTWEBENGINE_CHROMIUM_FLAGS";
    const QByteArray flags = qgetenv(variable.constData());
    if (flags.split(' ').contains(flag))
        return;
    qputenv(variable.constData(), flags.isEmpty() ? flag : flags + ' ' + flag);
}

void shareOneRenderer()
{
    addEngineFlag("--process-per-site");
}

// Letters are drawn in software and handed to the view as images: the view is then an ordinary
// widget of the window. A view drawn through OpenGL makes the window switch to OpenGL composition
// when the first one appears, which rebuilds the window's surface (a black window for a moment),
// limits a view to the largest framebuffer the driver allows, and fails without OpenGL at all.
void drawInSoftware()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    addEngineFlag("--disable-gpu");
    addEngineFlag("--disable-gpu-compositing");
}

LetterEngine& engine()
{
    LetterEngine& instance = existingEngine();
    if (instance.profile)
        return instance;
    registerLetterScheme();
    shareOneRenderer();
    drawInSoftware();
    // No storage name: off the record, everything in memory and gone with the process.
    auto* profile = new QWebEngineProfile;
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    QWebEngineSettings* settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    applySansSerifFamily(profile);
    // mailto: and other schemes are never handed to the desktop by the engine itself.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    profile->setUrlRequestInterceptor(new LetterRequestFilter(profile));
    instance.handler = new LetterSchemeHandler(profile);
    profile->installUrlSchemeHandler(QByteArray(letterweb::scheme), instance.handler);

    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    channelScript.open(QIODevice::ReadOnly);
    QWebEngineScript shim;
    shim.setName(QStringLiteral("mailHeightShim"));
    shim.setSourceCode(QString::fromUtf8(channelScript.readAll()) + QString::fromLatin1(heightShim).arg(schemeName()));
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::ApplicationWorld);
    shim.setRunsOnSubFrames(false);
    profile->scripts()->insert(shim);

    QWebEngineScript measure;
    measure.setName(QStringLiteral("mailHeight"));
    measure.setSourceCode(letterweb::heightScript());
    measure.setInjectionPoint(QWebEngineScript::DocumentReady);
    measure.setWorldId(QWebEngineScript::ApplicationWorld);
    measure.setRunsOnSubFrames(false);
    profile->scripts()->insert(measure);

    instance.profile = profile;
    EngineKeeper::instance() = new EngineKeeper(profile);
    // The engine releases its profiles in a routine of its own at exit, and the keeper's page must
    // go before: registered after the engine's, this routine runs first.
    qAddPostRoutine([] { delete EngineKeeper::instance(); });
    EngineKeeper::instance()->keepRenderer(false);
    return instance;
}

void EngineKeeper::keepRenderer(bool giveBackMemory)
{
    static QWebEngineView* const view = new QWebEngineView;
    view_ = view;
    auto* page = new MailWebPage;
    view_->setPage(page);
    page_ = page;
    if (giveBackMemory)
        connect(page, &QWebEnginePage::loadFinished, this, [] {
            // Takes a few hundred milliseconds with a large heap: never on the GUI thread.
            QThreadPool::globalInstance()->start([] { malloc_trim(0); });
        }, Qt::SingleShotConnection);
    // The faces most letters ask for, plain, bold and italic, and a table.
    page->loadDocument(QUuid::createUuid(),
                       QByteArrayLiteral("<!doctype html><title></title><body style=\"font-family:sans-serif\">a <b>b</b> "
                                         "<i>c</i><p style=\"font-family:serif\">d <b>e</b></p><pre>f</pre>"
                                         "<table><tr><td>g</td></tr></table></body>"));
}

}  // namespace

QWebEngineProfile* letterProfile()
{
    return engine().profile;
}

bool letterEngineStarted()
{
    return existingEngine().profile != nullptr;
}

void setLetterSansSerifFamily(const QString& family)
{
    sansSerifFamily() = family;
    if (QWebEngineProfile* profile = existingEngine().profile)
        applySansSerifFamily(profile);
}

MailWebPage::MailWebPage(QObject* parent) : QWebEnginePage(letterProfile(), parent)
{
    setUrlRequestInterceptor(new PageRequestWatch(this));
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // Links with a target ask for a window; the window never opens, the link rule decides.
        if (request.isUserInitiated())
            openLink(request.requestedUrl());
        Q_EMIT navigationRefused(request.requestedUrl());
    });
    // The engine commits some navigations without asking acceptNavigationRequest: a link whose
    // address it cannot parse becomes "about:blank#blocked". Whatever replaced the letter, the
    // letter comes back.
    connect(this, &QWebEnginePage::urlChanged, this, &MailWebPage::keepLetter);
    // A load this page did not start is something taking the letter's place: from its start on,
    // offsets are not the letter's (the engine may tell of them before it tells of the address).
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
        if (ownLoadStarting_) {
            ownLoadStarting_ = false;
        } else if (!replaced_) {
            replaced_ = true;
            Q_EMIT letterReplaced();
        }
    });
    connect(this, &QWebEnginePage::loadFinished, this, [this] {
        if (replaced_)
            returnToPlace();
    });
}

MailWebPage::~MailWebPage()
{
    if (!documentKey_.isEmpty())
        engine().handler->remove(documentKey_);
}

void MailWebPage::setHeightReceiver(QObject* receiver)
{
    auto* channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("mailHeight"), receiver);
    setWebChannel(channel, QWebEngineScript::ApplicationWorld);
}

void MailWebPage::loadDocument(const QUuid& id, const QByteArray& document)
{
    if (loadedID_ == id)
        return;
    loadedID_ = id;
    document_ = document;
    loadLetter();
}

void MailWebPage::loadLetter()
{
    if (!documentKey_.isEmpty())
        engine().handler->remove(documentKey_);
    documentKey_ = engine().handler->add(document_);
    QUrl url;
    url.setScheme(schemeName());
    url.setPath(documentKey_);
    expectedLoad_ = url;
    letterURL_ = url;
    ownLoadStarting_ = true;
    load(url);
}

void MailWebPage::keepLetter(const QUrl& url)
{
    if (!letterURL_ || url.isEmpty() || url.adjusted(QUrl::RemoveFragment) == *letterURL_)
        return;
    if (!replaced_) {
        replaced_ = true;
        Q_EMIT letterReplaced();
    }
    Q_EMIT navigationRefused(url);
    // A letter that does not load at all (an error page in its place), or that keeps sending
    // itself away, is not asked for again and again: a few tries, which no reload gives back.
    if (restoring_ || *restoresLeft_ <= 0)
        return;
    restoring_ = true;
    --*restoresLeft_;
    // Not from within the engine's own notification.
    // The page's own address may still read as the letter's at that moment: the change it
    // reported is what counts.
    QMetaObject::invokeMethod(this, [this] {
        restoring_ = false;
        if (letterURL_) {
            triggerAction(QWebEnginePage::Stop);
            loadLetter();
        }
    }, Qt::QueuedConnection);
}

bool MailWebPage::showsLetter() const
{
    return !replaced_ && letterURL_ && url().adjusted(QUrl::RemoveFragment) == *letterURL_;
}

void MailWebPage::returnToPlace(int wait)
{
    // Once the letter has loaded again, whole (the engine may tell of a load's end when the letter
    // is already there but not yet laid out), at the place it was, within its height. A letter
    // still loading is looked at again a little later, for some seconds at most.
    const QString script = QStringLiteral("(() => { if (location.protocol !== '%1:') return -1;"
                                          " if (document.readyState !== 'complete' && %3) return -2;"
                                          " window.scrollTo({left: 0, top: %2, behavior: 'instant'});"
                                          " return Math.round(window.scrollY); })()")
                               .arg(schemeName())
                               .arg(returnTop_)
                               .arg(wait < 200 ? QStringLiteral("true") : QStringLiteral("false"));
    runJavaScript(script, QWebEngineScript::ApplicationWorld, [page = QPointer<MailWebPage>(this), wait](const QVariant& answer) {
        // No answer comes as the page goes (from inside its destructor, where the guard still
        // holds a page that is no longer one): nothing is left to tell, and the page is not read.
        if (!answer.isValid())
            return;
        bool number = false;
        const int top = answer.toInt(&number);
        if (!page || !page->replaced_ || !number)
            return;
        if (top == -2) {
            QTimer::singleShot(50, page, [page, wait] {
                if (page && page->replaced_)
                    page->returnToPlace(wait + 1);
            });
            return;
        }
        if (top < 0)
            return;
        page->replaced_ = false;
        Q_EMIT page->letterRestored(top);
    });
}

bool MailWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (isMainFrame && expectedLoad_ && url == *expectedLoad_) {
        expectedLoad_.reset();
        return true;
    }
    if (type == NavigationTypeLinkClicked)
        openLink(url);
    Q_EMIT navigationRefused(url);
    return false;
}

QWebEnginePage* MailWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

void MailWebPage::openLink(const QUrl& url)
{
    if (!opener_ || !url.isValid())
        return;
    if (const auto destination = MailWebLink::destination(url.toString(QUrl::FullyEncoded)))
        opener_(*destination);
}

namespace {

// What a notch of the wheel moves, as the pane's own scrolling does: the desktop's lines of 20 pixels.
int scrollStepPerNotch()
{
    return QApplication::wheelScrollLines() * 20;
}

}  // namespace

MailBodyWebView::MailBodyWebView(QWidget* parent) : QWebEngineView(parent), page_(new MailWebPage(this))
{
    if (EngineKeeper* keeper = EngineKeeper::instance())
        keeper->viewMade();
    setPage(page_);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
}

void MailBodyWebView::scrollPageTo(int top)
{
    page_->setReturnTop(top);
    // At once, whatever smooth scrolling the letter's style asks for, and across where it was.
    page_->runJavaScript(QStringLiteral("window.scrollTo({left: window.scrollX, top: %1, behavior: 'instant'})").arg(top),
                         QWebEngineScript::ApplicationWorld);
}

void MailBodyWebView::setScrollReceiver(std::function<void(int top)> receiver)
{
    disconnect(page_, &QWebEnginePage::scrollPositionChanged, this, nullptr);
    disconnect(page_, &MailWebPage::letterRestored, this, nullptr);
    scrollReceiver_ = std::move(receiver);
    if (!scrollReceiver_)
        return;
    // Offsets of a page in the letter's place, and of the letter loading afresh at its top, are
    // not the letter's: it comes back where it was asked to be.
    // The engine may tell of the new page's offset before it tells of its address: an offset is
    // passed on once the events before it are seen.
    connect(page_, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF& position) {
        const int top = qRound(position.y());
        QMetaObject::invokeMethod(this, [this, top] {
            if (!page_->showsLetter() || qRound(page_->scrollPosition().y()) != top)
                return;
            page_->setReturnTop(top);
            scrollReceiver_(top);
        }, Qt::QueuedConnection);
    });
    connect(page_, &MailWebPage::letterRestored, this, [this](int top) { scrollReceiver_(top); });
}

// The page is the view's child and goes with it, long before the shared profile.
MailBodyWebView::~MailBodyWebView()
{
    if (EngineKeeper* keeper = EngineKeeper::instance())
        keeper->viewGone();
}

QAbstractScrollArea* MailBodyWebView::scrollContainer() const
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor))
            return area;
    return nullptr;
}

bool MailBodyWebView::event(QEvent* event)
{
    // The engine draws into a child widget that it may replace; each one is watched for wheels.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
    if (event->type() == QEvent::Wheel && eventFilter(this, event))
        return true;
    return QWebEngineView::event(event);
}

bool MailBodyWebView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != this && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
        page_->readerActed();
    if (event->type() == QEvent::KeyPress && watched != this && forwardKey(static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() != QEvent::Wheel)
        return QWebEngineView::eventFilter(watched, event);
    QAbstractScrollArea* area = scrollContainer();
    auto* source = qobject_cast<QWidget*>(watched);
    if (!area || !source || !source->isVisible())
        return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (scrollAcross(wheel))
        return true;
    QWidget* viewport = area->viewport();
    const QPointF position = viewport->mapFromGlobal(wheel->globalPosition());
    QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                          wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
    QCoreApplication::sendEvent(viewport, &forwarded);
    return true;
}

bool MailBodyWebView::forwardKey(QKeyEvent* key)
{
    // The keys that move through a text scroll the pane, as they do anywhere else in it: the
    // page inside the view is only a window onto the letter. Left and Right stay with the page
    // (a letter wider than the pane), Tab too (its links).
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Space:
        break;
    default:
        return false;
    }
    if (key->modifiers() & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    QKeyEvent forwarded(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                        key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
    if (QWidget* outside = parentWidget())
        QCoreApplication::sendEvent(outside, &forwarded);
    return true;
}

bool MailBodyWebView::scrollAcross(QWheelEvent* wheel)
{
    // A sideways wheel, or the wheel with Shift as in browsers, moves a wide letter across.
    const QPoint angle = wheel->angleDelta();
    const QPoint pixels = wheel->pixelDelta();
    int across = 0;
    if (wheel->modifiers() & Qt::ShiftModifier)
        across = pixels.isNull() ? angle.y() * scrollStepPerNotch() / 120 : pixels.y();
    else if (std::abs(angle.x()) > std::abs(angle.y()))
        across = pixels.isNull() ? angle.x() * scrollStepPerNotch() / 120 : pixels.x();
    else
        return false;
    if (across != 0)
        page_->runJavaScript(QStringLiteral("window.scrollBy({left: %1, behavior: 'instant'})").arg(-across),
                             QWebEngineScript::ApplicationWorld);
    return true;
}

}  // namespace veltrona
