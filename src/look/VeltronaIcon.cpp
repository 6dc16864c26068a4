/*
 * Turns packaged SVG artwork into tinted pixmaps, QIcons and a widget that sets an icon before a
 * text. Icons and symbols take one path: templateImage passes the enum value as an index to
 * cachedTemplate, which looks in QPixmapCache and only on a miss has the artwork parsed and
 * rendered. TemplateIconEngine and IconImage go through templateImage too, so they share its
 * cached pixmaps. parseIcons can fill the icons' parse slots in advance from another thread, while
 * rendering and the pixmap cache belong to the drawing thread.
 */
#include "look/VeltronaIcon.h"

#include "look/BreakingLabel.h"

#include "look/VeltronaAccessibility.h"
#include "look/VeltronaResources.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QThread>

#include <algorithm>
#include <memory>
#include <mutex>

namespace veltrona {

namespace {

struct IconName {
    VeltronaIcon icon;
    const char* raw;
};

// Rows must stand in the enum's order: rawValue, iconRenderer and parseIcons use the enum value as
// the row number and do not look at `icon`. A row out of place would draw another icon's art, and
// rawValue would disagree with veltronaIconFromRaw, which goes by the row's own fields.
constexpr IconName iconNames[veltronaIconCount] = {
    {VeltronaIcon::sidebar, "sidebar-simple"},
    {VeltronaIcon::search, "magnifying-glass"},
    {VeltronaIcon::clearSearch, "x-circle-fill"},
    {VeltronaIcon::newMessage, "note-pencil"},
    {VeltronaIcon::tray, "tray"},
    {VeltronaIcon::archive, "archive"},
    {VeltronaIcon::envelope, "envelope-simple"},
    {VeltronaIcon::openEnvelope, "envelope-simple-open"},
    {VeltronaIcon::sent, "paper-plane-tilt"},
    {VeltronaIcon::previous, "caret-left"},
    {VeltronaIcon::up, "caret-up"},
    {VeltronaIcon::down, "caret-down"},
    {VeltronaIcon::accountMenu, "caret-up-down"},
    {VeltronaIcon::signOut, "sign-out"},
    {VeltronaIcon::reply, "arrow-bend-up-left"},
    {VeltronaIcon::forward, "arrow-bend-up-right"},
    {VeltronaIcon::send, "paper-plane-right"},
    {VeltronaIcon::avatar, "user-circle-fill"},
    {VeltronaIcon::rectangle, "rectangle"},
    {VeltronaIcon::columns, "columns"},
    {VeltronaIcon::bell, "bell"},
    {VeltronaIcon::gear, "gear"},
    {VeltronaIcon::check, "check"},
    {VeltronaIcon::layout, "layout"},
    {VeltronaIcon::sun, "sun"},
    {VeltronaIcon::photo, "photo"},
    {VeltronaIcon::warning, "warning-circle"},
    {VeltronaIcon::key, "key"},
    {VeltronaIcon::paperclip, "paperclip"},
    {VeltronaIcon::keyboard, "keyboard"},
    {VeltronaIcon::refresh, "arrow-clockwise"},
    {VeltronaIcon::close, "x"},
};

// One parsed SVG per name, read the first time that name is drawn or ahead of it on the pool (the
// first screen draws a few of them); whoever comes second waits for that parse. A missing or
// broken file is a packaging fault, so the program stops rather than drawing blanks. Drawn on the
// window's thread only.
struct ParsedArt {
    std::once_flag once;
    std::unique_ptr<QSvgRenderer> renderer;
};

// `drawingThread` matters only to the call that does the parsing; later calls get the renderer on
// whatever thread that call left it.
QSvgRenderer& parsedIcon(ParsedArt& slot, const char* name, QThread* drawingThread = nullptr)
{
    std::call_once(slot.once, [&] {
        const QString path = VeltronaResources::iconPath(QString::fromLatin1(name));
        auto renderer = std::make_unique<QSvgRenderer>(path);
        if (!renderer->isValid())
            qFatal("missing or unreadable icon: %s", qPrintable(path));
        // A QObject can be pushed to another thread only from the one it lives in, so the parsing
        // thread hands it over itself, before the slot shows it to others.
        if (drawingThread && drawingThread != QThread::currentThread())
            renderer->moveToThread(drawingThread);
        slot.renderer = std::move(renderer);
    });
    return *slot.renderer;
}

constexpr const char* symbolNames[] = {"trash"};
constexpr std::size_t symbolCount = std::size(symbolNames);

// Keeps the proportions and centres the result: art of 32x16 in 40x40 pixels is scaled to 40x20
// and placed at (0, 10). An empty size returns a null image before a painter is opened on it.
QImage renderTemplate(QSvgRenderer& renderer, QSize pixelSize, const QColor& tint)
{
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (pixelSize.isEmpty())
        return image;
    QSizeF fitted = renderer.defaultSize();
    if (fitted.isEmpty())
        fitted = QSizeF(16, 16);
    fitted.scale(QSizeF(pixelSize), Qt::KeepAspectRatio);
    const QRectF target((pixelSize.width() - fitted.width()) / 2.0,
                        (pixelSize.height() - fitted.height()) / 2.0, fitted.width(), fitted.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
    // Only the alpha of the artwork counts: paint the tint through it.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    return image;
}

// `Art` selects the templateImage overload, so one engine serves icons and symbols. It stores no
// pixmaps, only what is needed to ask for them.
template <typename Art>
class TemplateIconEngine final : public QIconEngine {
public:
    TemplateIconEngine(Art icon, QColor tint) : icon_(icon), tint_(tint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The device sets the pixel count: a 16x16 rect at ratio 2 gets a 32x32 pixmap, drawn into
        // the same 16x16 rect.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, templateImage(icon_, rect.size(), colourFor(mode), dpr));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        return templateImage(icon_, size, colourFor(mode), 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        return templateImage(icon_, size, colourFor(mode), scale);
    }

    QIconEngine* clone() const override { return new TemplateIconEngine<Art>(icon_, tint_); }

private:
    QColor colourFor(QIcon::Mode mode) const
    {
        if (mode != QIcon::Disabled)
            return tint_;
        // Scales the tint's own alpha instead of replacing it: 0.5 becomes 0.225. The new alpha
        // also gives the disabled look its own cache entry.
        QColor faded = tint_;
        faded.setAlphaF(tint_.alphaF() * 0.45f);
        return faded;
    }

    Art icon_;
    QColor tint_;
};

QPixmap cachedTemplate(const QString& kind, int index, QSvgRenderer& (*renderer)(int), QSize logicalSize,
                       const QColor& tint, qreal dpr)
{
    // Written as a negation so that NaN is caught along with zero and negative ratios.
    if (!(dpr > 0))
        dpr = 1.0;
    const QSize pixelSize = (QSizeF(logicalSize) * dpr).toSize();
    // The key holds device pixels and not the ratio, so 16x16 at 2 and 32x32 at 1 share one entry.
    // `kind` keeps symbol 0 apart from icon 0. The tint is padded to eight hex digits with alpha
    // first: opaque black is ff000000.
    const QString key = QStringLiteral("veltrona-%1:%2:%3x%4:%5")
                            .arg(kind)
                            .arg(index)
                            .arg(pixelSize.width())
                            .arg(pixelSize.height())
                            .arg(tint.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(renderTemplate(renderer(index), pixelSize, tint));
        QPixmapCache::insert(key, pixmap);
    }
    // Set on every call, hit or miss, because a cached pixmap may have been stored for a different
    // ratio. The change detaches this copy and leaves the cached one alone.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

// Drawing and parseIcons must both reach this one array: its flags are what make one wait for the
// other.
std::array<ParsedArt, veltronaIconCount>& parsedIcons()
{
    static std::array<ParsedArt, veltronaIconCount> parsed;
    return parsed;
}

QSvgRenderer& iconRenderer(int index)
{
    const auto i = static_cast<std::size_t>(index);
    return parsedIcon(parsedIcons()[i], iconNames[i].raw);
}

QSvgRenderer& symbolRenderer(int index)
{
    // Symbols have their own slots, which parseIcons does not fill, so they are parsed when first
    // drawn.
    static std::array<ParsedArt, symbolCount> parsed;
    const auto i = static_cast<std::size_t>(index);
    return parsedIcon(parsed[i], symbolNames[i]);
}

// The icon of a label, drawn centred at paint time so that it follows the screen it is on.
class IconImage final : public QWidget {
public:
    IconImage(VeltronaIconLabel* owner) : QWidget(owner), owner_(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Size, icon and colour are read from the owner at each paint, so a change there needs
        // only a repaint, not a stored pixmap here.
        const int side = owner_->iconSize();
        const QPixmap pixmap = templateImage(owner_->icon(), QSize(side, side), owner_->iconColour(), devicePixelRatioF());
        QPainter painter(this);
        painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), pixmap);
    }

private:
    VeltronaIconLabel* owner_;
};

}  // namespace

const std::array<VeltronaIcon, veltronaIconCount>& allVeltronaIcons()
{
    static const auto all = [] {
        std::array<VeltronaIcon, veltronaIconCount> icons{};
        for (std::size_t i = 0; i < veltronaIconCount; ++i)
            icons[i] = iconNames[i].icon;
        return icons;
    }();
    return all;
}

QString rawValue(VeltronaIcon icon)
{
    return QString::fromLatin1(iconNames[static_cast<std::size_t>(icon)].raw);
}

std::optional<VeltronaIcon> veltronaIconFromRaw(QStringView raw)
{
    for (const IconName& entry : iconNames) {
        if (raw == QLatin1String(entry.raw))
            return entry.icon;
    }
    return std::nullopt;
}

// Returns once each listed icon is parsed, whether by this call or by one already under way.
// Repeated icons are harmless.
void parseIcons(const QList<VeltronaIcon>& icons, QThread* drawingThread)
{
    for (VeltronaIcon icon : icons) {
        const auto i = static_cast<std::size_t>(icon);
        parsedIcon(parsedIcons()[i], iconNames[i].raw, drawingThread);
    }
}

QPixmap templateImage(VeltronaIcon icon, QSize logicalSize, const QColor& tint, qreal dpr)
{
    return cachedTemplate(QStringLiteral("icon"), static_cast<int>(icon), iconRenderer, logicalSize, tint, dpr);
}

QString rawValue(VeltronaSymbol symbol)
{
    return QString::fromLatin1(symbolNames[static_cast<std::size_t>(symbol)]);
}

QPixmap templateImage(VeltronaSymbol symbol, QSize logicalSize, const QColor& tint, qreal dpr)
{
    return cachedTemplate(QStringLiteral("symbol"), static_cast<int>(symbol), symbolRenderer, logicalSize, tint, dpr);
}

QIcon veltronaQIcon(VeltronaSymbol symbol, const QColor& tint)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new TemplateIconEngine<VeltronaSymbol>(symbol, tint));
}

QIcon veltronaQIcon(VeltronaIcon icon, const QColor& tint)
{
    return QIcon(new TemplateIconEngine<VeltronaIcon>(icon, tint));
}

VeltronaIconLabel::VeltronaIconLabel(VeltronaIcon icon, const QString& text, int iconSize, QWidget* parent)
    : QWidget(parent), icon_(icon), iconSize_(iconSize)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Both children must exist before refreshIcon runs, since it measures the text's font to size
    // the image.
    image_ = new IconImage(this);
    VeltronaAccessibility::markDecorative(image_);
    text_ = new BreakingLabel(text, this);
    // Held at the top so that the icon stays beside the first line when the text wraps.
    layout->addWidget(image_, 0, Qt::AlignTop);
    layout->addWidget(text_, 1);
    refreshIcon();
}

void VeltronaIconLabel::setText(const QString& text)
{
    text_->setText(text);
}

QString VeltronaIconLabel::text() const
{
    return text_->text();
}

void VeltronaIconLabel::showNotice(const std::optional<QString>& text)
{
    // Compared before setText, which would make both texts equal. Going from one shown text to a
    // different one counts as replaced; showing the same text again, or showing a hidden label,
    // does not.
    const bool replaced = text && !isHidden() && this->text() != *text;
    if (text)
        setText(*text);
    setVisible(text.has_value());
    if (replaced)
        VeltronaAccessibility::announce(this);
}

void VeltronaIconLabel::setIcon(VeltronaIcon icon)
{
    icon_ = icon;
    refreshIcon();
}

// An empty `tint` goes back to following the text's colour.
void VeltronaIconLabel::setTint(std::optional<QColor> tint)
{
    tint_ = tint;
    refreshIcon();
}

void VeltronaIconLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new font can change the line height, and a new palette the colour taken from the text;
    // refreshIcon handles both.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::FontChange)
        refreshIcon();
}

QColor VeltronaIconLabel::iconColour() const
{
    return tint_.value_or(text_->palette().color(text_->foregroundRole()));
}

void VeltronaIconLabel::refreshIcon()
{
    // The icon stands centred on the first line of the text.
    const int lineHeight = QFontMetrics(text_->font()).height();
    // With a 16 pixel icon and a line height of 20 the image is 16x20 and the icon sits 2 pixels
    // down. A lower line leaves it 16x16, so the icon is never cut.
    image_->setFixedSize(iconSize_, std::max(iconSize_, lineHeight));
    // A new icon or tint often leaves the size as it was, and then resizing alone would not
    // repaint.
    image_->update();
}

}  // namespace veltrona
