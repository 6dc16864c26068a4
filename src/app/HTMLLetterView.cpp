/*
 * Shows a letter's HTML in a locked-down web view that grows to the height of its content. On the
 * first show the widget creates the view and its page, and the page leaves the document with the
 * scheme handler under a random key, then loads that key as a URL. Scripts injected by the shared
 * profile measure the body and post its height over a web channel to MailHeightHandler, whose
 * signal makes the widget hide its placeholder and resize. The profile and handler are built once,
 * on first use, and registerLetterSchemes must have run before the engine starts.
 */
#include "app/HTMLLetterView.h"

#include "app/LetterBodyViews.h"
#include "app/VeltronaAppearance.h"
#include "model/MailWebLink.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBuffer>
#include <QChildEvent>
#include <QDesktopServices>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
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

#include <cmath>

namespace veltrona {

namespace {

// Joined by single line feeds, no final one.
const char* const heightScriptLines[] = {
    "const content = document.body;",
    "if (content) {",
    "  const updateHeight = () => window.webkit.messageHandlers.mailHeight",
    "    .postMessage(Math.ceil(content.getBoundingClientRect().bottom + (parseFloat(getComputedStyle(content).marginBottom) || 0)));",
    "  new ResizeObserver(updateHeight).observe(content);",
    "  updateHeight();",
    "}",
};

// Gives the height script, in its own world, the message handler it posts to: the web channel's
// object, with messages held until the channel is connected. The letter's own world sees none of it.
const char heightShim[] = R"JS(
(() => {
  const waiting = [];
  let handler = null;
  window.webkit = { messageHandlers: { mailHeight: { postMessage: (body) => {
    if (handler) handler.postMessage(body); else waiting.push(body);
  } } } };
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

    // The page waits in the table until its request takes it or remove drops it. The key goes into
    // the URL as its whole path.
    QString add(QByteArray page)
    {
        const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        pages_.insert(key, std::move(page));
        return key;
    }
    void remove(const QString& key) { pages_.remove(key); }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        // The scheme uses the path syntax, so all that follows the colon is the key, with no host
        // and no leading slash.
        const QString key = job->requestUrl().path();
        const auto found = pages_.find(key);
        // A letter may not load another letter's page, nor its own a second time.
        if (job->requestMethod() != "GET" || found == pages_.end() || !job->initiator().isEmpty()) {
            // An initiator is set when web content asked for the load; it is empty for a load the
            // program started itself.
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // The reply is read after this function returns, so the buffer belongs to the job and goes
        // with it.
        auto* buffer = new QBuffer(job);
        // The bytes are moved out before the entry is erased, since erasing invalidates the
        // iterator. A second request for the key then finds nothing.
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
        // An https picture fetched with GET passes; the same address asked for as a style sheet,
        // or a picture over plain http, is blocked. Embedded data passes whatever its resource
        // type.
        const bool allowed = (scheme == schemeName() && type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
                             || scheme == QLatin1String("data")
                             || (scheme == QLatin1String("https") && type == QWebEngineUrlRequestInfo::ResourceTypeImage
                                 && info.requestMethod() == "GET");
        if (!allowed)
            info.block(true);
    }
};

// Borrowed pointers: the profile belongs to the application object and the handler to the profile.
struct LetterEngine {
    QWebEngineProfile* profile = nullptr;
    LetterSchemeHandler* handler = nullptr;
};

// Gives access to the engine's state without building it, which lets started() ask without causing
// a start.
LetterEngine& existingEngine()
{
    static LetterEngine instance;
    return instance;
}

// Builds the profile on the first call and returns the same one afterwards. The profile pointer is
// the mark of a finished engine.
LetterEngine& engine()
{
    LetterEngine& instance = existingEngine();
    if (instance.profile)
        return instance;
    // No storage name: off the record, everything in memory and gone with the process.
    auto* profile = new QWebEngineProfile(qApp);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    QWebEngineSettings* settings = profile->settings();
    // This switch governs the page's main world only. The two height scripts below run in the
    // application world and keep working with it off.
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
    // mailto: and other schemes are never handed to the desktop by the engine itself.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // The profile does not take ownership of an interceptor or a scheme handler; giving both the
    // profile as parent ties their lifetime to it.
    profile->setUrlRequestInterceptor(new LetterRequestFilter(profile));
    instance.handler = new LetterSchemeHandler(profile);
    profile->installUrlSchemeHandler(QByteArray(letterweb::scheme), instance.handler);

    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    channelScript.open(QIODevice::ReadOnly);
    QWebEngineScript shim;
    shim.setName(QStringLiteral("mailHeightShim"));
    // The shim calls the QWebChannel constructor, so the library's source must come before it.
    // Joining them in one script fixes that order.
    shim.setSourceCode(QString::fromUtf8(channelScript.readAll()) + QString::fromLatin1(heightShim));
    // Runs before the document's content is parsed, so the message handler already exists when the
    // measuring script posts its first height.
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::ApplicationWorld);
    shim.setRunsOnSubFrames(false);
    profile->scripts()->insert(shim);

    QWebEngineScript measure;
    measure.setName(QStringLiteral("mailHeight"));
    measure.setSourceCode(letterweb::heightScript());
    // By this point the document is parsed and document.body can be observed. Earlier, the script
    // would find no body and do nothing.
    measure.setInjectionPoint(QWebEngineScript::DocumentReady);
    measure.setWorldId(QWebEngineScript::ApplicationWorld);
    measure.setRunsOnSubFrames(false);
    profile->scripts()->insert(measure);

    // Set last, once the filter, the handler and both scripts are installed.
    instance.profile = profile;
    return instance;
}

}  // namespace

UrlOpener desktopUrlOpener()
{
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

// Repeated calls return early, so the scheme is registered with the engine once per process.
void registerLetterSchemes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QWebEngineUrlScheme scheme(QByteArray(letterweb::scheme));
    // Addresses have the form scheme, colon, key, without host or port; requestStarted relies on
    // this when it reads the path as the key.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // A unique, opaque origin for every page: a letter reaches nothing, not even another letter.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::NoAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

namespace letterweb {

// Asking for the profile starts the engine if it is not running yet; use started() to find out
// without that effect.
QWebEngineProfile* profile()
{
    return engine().profile;
}

bool started()
{
    return existingEngine().profile != nullptr;
}

QString heightScript()
{
    QStringList lines;
    for (const char* line : heightScriptLines)
        lines << QString::fromLatin1(line);
    return lines.join(u'\n');
}

}  // namespace letterweb

// Filters what the script sends before anything is resized. A report of 0 is stored as 1, and a
// second 0 also becomes 1 and emits nothing.
void MailHeightHandler::postMessage(const QJsonValue& body)
{
    if (!body.isDouble())
        return;
    const double number = body.toDouble();
    // This has to precede the lower bound: std::max(NaN, 1.0) returns NaN, which would otherwise
    // become the stored height.
    if (!std::isfinite(number))
        return;
    const double height = std::max(number, 1.0);
    if (height_ && *height_ == height)
        return;
    // Stored before the signal, so a slot that calls height() reads the new value.
    height_ = height;
    Q_EMIT heightChanged(height);
}

MailWebPage::MailWebPage(QObject* parent)
    : QWebEnginePage(letterweb::profile(), parent), heightHandler_(new MailHeightHandler(this))
{
    auto* channel = new QWebChannel(this);
    // The name must match channel.objects.mailHeight in the shim, or the held messages are never
    // delivered.
    channel->registerObject(QStringLiteral("mailHeight"), heightHandler_);
    // The channel's transport is exposed in this world alone, so it must be the world both height
    // scripts run in.
    setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // Links with a target ask for a window; the window never opens, the link rule decides.
        if (request.isUserInitiated())
            openLink(request.requestedUrl());
        Q_EMIT navigationRefused(request.requestedUrl());
    });
}

// Frees the bytes of a page destroyed before its request arrived. Once the page has been served
// the key is gone and the removal does nothing.
MailWebPage::~MailWebPage()
{
    if (!documentKey_.isEmpty())
        engine().handler->remove(documentKey_);
}

// A new id replaces the current letter: the previous document is dropped if it was not fetched
// yet, and a fresh key is used.
void MailWebPage::loadDocument(const QUuid& id, const QByteArray& document)
{
    if (loadedID_ == id)
        return;
    loadedID_ = id;
    if (!documentKey_.isEmpty())
        engine().handler->remove(documentKey_);
    documentKey_ = engine().handler->add(document);
    QUrl url;
    url.setScheme(schemeName());
    url.setPath(documentKey_);
    // Must be set before load(), because acceptNavigationRequest lets through nothing but this
    // address.
    expectedLoad_ = url;
    load(url);
}

// The expected address is a pass for one use. Once it is cleared, even a reload of the same
// address is refused, as are navigations in subframes. A clicked link is refused too, after being
// offered to the opener.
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

// No page is supplied for a new window; the newWindowRequested handler in the constructor deals
// with the link itself.
QWebEnginePage* MailWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

// Without an opener, with an invalid address, or when the link rule yields no destination, nothing
// opens. The opener's result is not used.
void MailWebPage::openLink(const QUrl& url)
{
    if (!opener_ || !url.isValid())
        return;
    if (const auto destination = MailWebLink::destination(url.toString(QUrl::FullyEncoded)))
        opener_(*destination);
}

MailBodyWebView::MailBodyWebView(QWidget* parent) : QWebEngineView(parent), page_(new MailWebPage(this))
{
    setPage(page_);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
}

// The page is the view's child and goes with it, long before the shared profile.
MailBodyWebView::~MailBodyWebView() = default;

// Searched again for each wheel event, so moving the view under another parent needs no
// bookkeeping. Null when no ancestor scrolls.
QAbstractScrollArea* MailBodyWebView::scrollContainer() const
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor))
            return area;
    return nullptr;
}

// A child can get the filter twice, on being added and on being polished; Qt then moves the
// existing filter instead of adding another, so a wheel event is still forwarded once.
bool MailBodyWebView::event(QEvent* event)
{
    // The engine draws into a child widget that it may replace; each one is watched for wheels.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
    // Wheels sent to the view itself take the same route as those of its children. With no scroll
    // area the filter returns false and the base class handles the event.
    if (event->type() == QEvent::Wheel && eventFilter(this, event))
        return true;
    return QWebEngineView::event(event);
}

bool MailBodyWebView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel)
        return QWebEngineView::eventFilter(watched, event);
    QAbstractScrollArea* area = scrollContainer();
    auto* source = qobject_cast<QWidget*>(watched);
    if (!area || !source || !source->isVisible())
        return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    QWidget* viewport = area->viewport();
    // The viewport needs the position in its own coordinates: with its corner at global (100,
    // 200), a pointer at (130, 260) becomes (30, 60).
    const QPointF position = viewport->mapFromGlobal(wheel->globalPosition());
    // Deltas, phase and device are copied unchanged, so touchpad scrolling keeps its precision and
    // its begin and end.
    QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                          wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
    QCoreApplication::sendEvent(viewport, &forwarded);
    // Consumed even if the viewport ignored the copy, so the engine does not handle the same wheel
    // as well.
    return true;
}

// Members are initialised in declaration order, so the id is read from the mail before the mail is
// moved into pending_.
HTMLLetterView::HTMLLetterView(MailHTML mail, UrlOpener opener, QWidget* parent)
    : QWidget(parent), mailID_(mail.id), pending_(std::move(mail)), opener_(std::move(opener)),
      skeleton_(new LetterSkeleton(false, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(placeholderHeight());
    connect(&AppearanceState::instance(), &AppearanceState::darkChanged, this, [this] { applyAppearance(); });
}

HTMLLetterView::~HTMLLetterView() = default;

int HTMLLetterView::sheetMargin() const
{
    return AppearanceState::instance().dark() ? 12 : 0;
}

void HTMLLetterView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Loading waits for the first show, so a letter that is never shown creates no web view.
    // startLoading empties pending_, and later shows skip this.
    if (pending_)
        startLoading();
    // Until the page has a height the placeholder fills the visible part of the pane.
    if (!height_) {
        QAbstractScrollArea* area = nullptr;
        for (QWidget* ancestor = parentWidget(); ancestor && !area; ancestor = ancestor->parentWidget())
            area = qobject_cast<QAbstractScrollArea*>(ancestor);
        // If the letter now sits in another scroll area, the filter moves to that area's viewport.
        if (area && area->viewport() != watchedViewport_) {
            if (watchedViewport_)
                watchedViewport_->removeEventFilter(this);
            watchedViewport_ = area->viewport();
            watchedViewport_->installEventFilter(this);
        }
        setFixedHeight(placeholderHeight());
    }
}

// Requires pending_ to hold the mail; it is emptied here, which makes this run once per view.
void HTMLLetterView::startLoading()
{
    MailHTML mail = std::move(*pending_);
    pending_.reset();
    web_ = new MailBodyWebView(this);
    web_->mailPage()->setOpener(opener_);
    // Connected before the load begins, so the first height report cannot be missed.
    connect(web_->mailPage()->heightHandler(), &MailHeightHandler::heightChanged, this, &HTMLLetterView::applyHeight);
    applyAppearance();
    layoutChildren();
    // A child created after its parent became visible stays hidden until it is shown explicitly.
    web_->show();
    // The web view is the newer sibling and would be stacked above the placeholder.
    skeleton_->raise();
    web_->mailPage()->loadDocument(mail.id, mail.documentUTF8());
}

// The larger of the two heights wins: a natural 300 in a viewport of 700 gives 700, in one of 200
// it gives 300. Before a viewport is known, the natural height is used.
int HTMLLetterView::placeholderHeight() const
{
    const int natural = skeleton_->sizeHint().height();
    return watchedViewport_ ? std::max(natural, watchedViewport_->height()) : natural;
}

// The first report ends the placeholder phase and stops watching the viewport; later ones only
// resize.
void HTMLLetterView::applyHeight(double height)
{
    const bool first = !height_;
    height_ = height;
    if (first) {
        skeleton_->hide();
        if (watchedViewport_)
            watchedViewport_->removeEventFilter(this);
        watchedViewport_.clear();
    }
    // The page's background depends on height_ being set, so it is chosen again once the first
    // height is in.
    if (first)
        applyAppearance();
    // Rounded up so the last line is not cut: 640.2 gives 641, or 665 in the dark appearance with
    // its two margins of 12.
    setFixedHeight(static_cast<int>(std::ceil(height)) + 2 * sheetMargin());
    layoutChildren();
    Q_EMIT heightChanged(height);
}

void HTMLLetterView::applyAppearance()
{
    // A letter that sets no background leaves the engine's default black text; in the dark
    // appearance it sits on a light sheet of its own instead of on the dark pane.
    if (web_)
        web_->page()->setBackgroundColor(height_ && AppearanceState::instance().dark() ? QColor(Qt::white) : QColor(Qt::transparent));
    // Switching appearance changes the margin but not the page's height, so a page of 640 goes
    // from 640 to 664 and back.
    if (height_)
        setFixedHeight(static_cast<int>(std::ceil(*height_)) + 2 * sheetMargin());
    layoutChildren();
    update();
}

// Places both children from the current size and appearance; it is called after each change to
// either.
void HTMLLetterView::layoutChildren()
{
    skeleton_->setGeometry(0, 0, width(), height());
    if (!web_)
        return;
    const int margin = sheetMargin();
    // Before the first report the page lays out at full width behind the placeholder.
    const int pageHeight = height_ ? static_cast<int>(std::ceil(*height_)) : 1;
    // At a width of 800 in the dark appearance the page gets 776, starting at (12, 12). The lower
    // bound keeps a very narrow widget from producing a negative width.
    web_->setGeometry(margin, margin, std::max(1, width() - 2 * margin), pageHeight);
}

// A new width can rewrap the text. The script's observer then reports another height, which comes
// back through applyHeight.
void HTMLLetterView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

// Draws the white rounded sheet around the page. There is nothing to draw in the light appearance,
// where the margin is 0, or while the placeholder is up.
void HTMLLetterView::paintEvent(QPaintEvent*)
{
    if (!height_ || sheetMargin() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    sheet.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(sheet, Qt::white);
}

// Keeps the placeholder as tall as the resized viewport until a height is known. The event is
// passed on, so the viewport still handles its own resize.
bool HTMLLetterView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedViewport_ && event->type() == QEvent::Resize && !height_)
        setFixedHeight(placeholderHeight());
    return QWidget::eventFilter(watched, event);
}

}  // namespace veltrona
