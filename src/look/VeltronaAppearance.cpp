#include "look/VeltronaAppearance.h"

#include "look/VeltronaColors.h"
#include "look/VeltronaSettings.h"
#include "platform/SettingsPortal.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>
#include <QStyleFactory>
#include <QTimer>

#include <memory>


namespace veltrona {

namespace {

constexpr char appearanceGroup[] = "org.freedesktop.appearance";
constexpr char colorSchemeKey[] = "color-scheme";
constexpr char interfaceGroup[] = "org.gnome.desktop.interface";
constexpr char animationsKey[] = "enable-animations";
// The portal's last answers, kept in the application's settings: a portal the bus still has to
// start takes a few hundred milliseconds, and the next start paints its first frame with these.
constexpr char rememberedDarkKey[] = "desktopPrefersDark";
constexpr char rememberedReduceMotionKey[] = "desktopReducesMotion";

std::optional<bool> remembered(const char* key)
{
    const QString stored = VeltronaSettings().value(QLatin1String(key)).toString();
    if (stored == QLatin1String("true"))
        return true;
    if (stored == QLatin1String("false"))
        return false;
    return std::nullopt;
}

void remember(const char* key, bool value)
{
    if (remembered(key) != value)
        VeltronaSettings().setValue(QLatin1String(key), value);
}

std::optional<bool>& reduceMotionOverride()
{
    static std::optional<bool> value;
    return value;
}

bool effectiveReduceMotion(bool systemReduce)
{
    return reduceMotionOverride().value_or(systemReduce);
}

// freedesktop colour scheme: 0 no preference, 1 prefer dark, 2 prefer light.
bool colourSchemeIsDark(const QVariant& value)
{
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok && scheme == 1;
}

// "enable-animations" false; anything else leaves motion on.
bool animationsOff(const std::optional<QVariant>& value)
{
    return value && value->typeId() == QMetaType::Bool && !value->toBool();
}

void setColour(QPalette& palette, QPalette::ColorRole role, const QColor& active, const QColor& disabled)
{
    palette.setColor(QPalette::Active, role, active);
    palette.setColor(QPalette::Inactive, role, active);
    palette.setColor(QPalette::Disabled, role, disabled);
}

// Palette colours are opaque: Fusion blends some roles itself and draws oddly with alpha.
QColor flatten(const QColor& colour, const QColor& background)
{
    const float a = colour.alphaF();
    return QColor::fromRgbF(colour.redF() * a + background.redF() * (1 - a),
                            colour.greenF() * a + background.greenF() * (1 - a),
                            colour.blueF() * a + background.blueF() * (1 - a));
}

QPalette makePalette(bool dark)
{
    namespace C = VeltronaColors;
    const QColor window = C::windowBackground(dark);
    const QColor base = C::textBackground(dark);
    const QColor text = flatten(C::primaryLabel(dark), base);
    const QColor windowText = flatten(C::primaryLabel(dark), window);
    const QColor secondary = flatten(C::secondaryLabel(dark), window);
    const QColor tertiary = flatten(C::tertiaryLabel(dark), base);
    const QColor accent = C::accentTeal(dark);
    const QColor button = dark ? QColor(72, 72, 74) : QColor(255, 255, 255);

    QPalette palette;
    setColour(palette, QPalette::Window, window, window);
    setColour(palette, QPalette::WindowText, windowText, secondary);
    setColour(palette, QPalette::Base, base, window);
    setColour(palette, QPalette::AlternateBase, dark ? QColor(40, 40, 42) : QColor(244, 245, 245),
              dark ? QColor(40, 40, 42) : QColor(244, 245, 245));
    setColour(palette, QPalette::Text, text, tertiary);
    setColour(palette, QPalette::PlaceholderText, tertiary, tertiary);
    setColour(palette, QPalette::Button, button, window);
    setColour(palette, QPalette::ButtonText, windowText, secondary);
    setColour(palette, QPalette::BrightText, dark ? QColor(255, 255, 255) : QColor(0, 0, 0),
              secondary);
    setColour(palette, QPalette::Highlight, accent, secondary);
    setColour(palette, QPalette::HighlightedText, dark ? QColor(0, 0, 0) : QColor(255, 255, 255),
              window);
    setColour(palette, QPalette::Link, accent, secondary);
    setColour(palette, QPalette::LinkVisited, accent, secondary);
    setColour(palette, QPalette::ToolTipBase, dark ? QColor(60, 60, 62) : QColor(255, 255, 255),
              window);
    setColour(palette, QPalette::ToolTipText, windowText, secondary);
    // Fusion draws frames and bevels from these.
    setColour(palette, QPalette::Light, dark ? QColor(90, 90, 92) : QColor(255, 255, 255),
              dark ? QColor(90, 90, 92) : QColor(255, 255, 255));
    setColour(palette, QPalette::Midlight, dark ? QColor(70, 70, 72) : QColor(228, 228, 228),
              dark ? QColor(70, 70, 72) : QColor(228, 228, 228));
    setColour(palette, QPalette::Mid, dark ? QColor(40, 40, 42) : QColor(190, 190, 190),
              dark ? QColor(40, 40, 42) : QColor(190, 190, 190));
    setColour(palette, QPalette::Dark, dark ? QColor(24, 24, 25) : QColor(160, 160, 160),
              dark ? QColor(24, 24, 25) : QColor(160, 160, 160));
    setColour(palette, QPalette::Shadow, QColor(0, 0, 0), QColor(0, 0, 0));
    return palette;
}

// The overflow chevron of menu and tool bars, drawn when shown. Fusion's own comes from an image
// file, and reading it loads every image-format plug-in while the window is being built.
class OverflowIconEngine final : public QIconEngine {
public:
    explicit OverflowIconEngine(Qt::Orientation orientation) : orientation_(orientation) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette palette = QApplication::palette();
        QColor colour = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                      QPalette::ButtonText);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colour, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        const QRectF box = QRectF(rect).adjusted(rect.width() * 0.25, rect.height() * 0.3, -rect.width() * 0.25,
                                                 -rect.height() * 0.3);
        for (const qreal shift : {0.0, 0.45}) {
            QPolygonF chevron;
            if (orientation_ == Qt::Horizontal) {
                const qreal x = box.left() + shift * box.width();
                chevron << QPointF(x, box.top()) << QPointF(x + box.width() * 0.45, box.center().y())
                        << QPointF(x, box.bottom());
            } else {
                const qreal y = box.top() + shift * box.height();
                chevron << QPointF(box.left(), y) << QPointF(box.center().x(), y + box.height() * 0.45)
                        << QPointF(box.right(), y);
            }
            painter->drawPolyline(chevron);
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap image(size);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return image;
    }

    QIconEngine* clone() const override { return new OverflowIconEngine(orientation_); }

private:
    Qt::Orientation orientation_;
};

// Fusion draws the frames of fields and lists a little darker than the window, which vanishes on
// the dark palette; there they get a faint light outline instead.
class VeltronaStyle final : public QProxyStyle {
public:
    VeltronaStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (icon == SP_ToolBarHorizontalExtensionButton)
            return QIcon(new OverflowIconEngine(Qt::Horizontal));
        if (icon == SP_ToolBarVerticalExtensionButton)
            return QIcon(new OverflowIconEngine(Qt::Vertical));
        return QProxyStyle::standardIcon(icon, option, widget);
    }

    // A picture in a view that an inert layer holds (the search field's icon behind the settings
    // sheet) keeps its look, as the rest of the layer does.
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const override
    {
        if (mode == QIcon::Disabled && option)
            if (const auto* widget = qobject_cast<const QWidget*>(option->styleObject); widget && !looksDisabled(widget))
                return pixmap;
        return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        const bool frame = element == PE_FrameLineEdit || element == PE_Frame;
        const bool focused = option->state & State_HasFocus;
        if (!frame || !AppearanceState::instance().dark() || (element == PE_FrameLineEdit && focused)) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(QColor(255, 255, 255, 40), 1));
        const qreal radius = element == PE_FrameLineEdit ? 2.0 : 0.0;
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter->restore();
    }

    // The menu bar with the keyboard in it: after Alt, or while walking it with the arrow keys, the
    // item the keys are on is drawn highlighted, as an open menu's title is. (Fusion highlights a
    // title only while its menu is open, which leaves the keyboard's place unseen.)
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_MenuBarItem && widget && widget->hasFocus() && (option->state & State_Selected)) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                QStyleOptionMenuItem keyed = *item;
                keyed.state |= State_Sunken;
                QProxyStyle::drawControl(element, &keyed, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Alt alone takes the keyboard to the menu bar.
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

QString rawValue(VeltronaAppearance appearance)
{
    switch (appearance) {
    case VeltronaAppearance::light:
        return QStringLiteral("light");
    case VeltronaAppearance::dark:
        return QStringLiteral("dark");
    case VeltronaAppearance::system:
        break;
    }
    return QStringLiteral("system");
}

std::optional<VeltronaAppearance> veltronaAppearanceFromRaw(QStringView raw)
{
    for (VeltronaAppearance appearance :
         {VeltronaAppearance::light, VeltronaAppearance::dark, VeltronaAppearance::system}) {
        if (raw == rawValue(appearance))
            return appearance;
    }
    return std::nullopt;
}

VeltronaAppearance storedAppearance()
{
    const VeltronaSettings settings;
    const QString stored = settings.value(QLatin1String(veltronaAppearanceKey)).toString();
    if (stored == QLatin1String("light"))
        return VeltronaAppearance::light;
    if (stored == QLatin1String("dark"))
        return VeltronaAppearance::dark;
    return VeltronaAppearance::system;
}

void storeAppearance(VeltronaAppearance appearance)
{
    VeltronaSettings settings;
    settings.setValue(QLatin1String(veltronaAppearanceKey), rawValue(appearance));
    applyAppearance(appearance);
}

void applyStoredAppearance()
{
    applyAppearance(storedAppearance());
}

void applyAppearance(VeltronaAppearance appearance)
{
    AppearanceState::instance().setAppearance(appearance);
}

QPalette lightPalette()
{
    return makePalette(false);
}

QPalette darkPalette()
{
    return makePalette(true);
}

AppearanceState& AppearanceState::instance()
{
    static AppearanceState* state = new AppearanceState();
    return *state;
}

AppearanceState::AppearanceState() : portal_(new SettingsPortal(QString::fromLatin1(SettingsPortal::defaultService), this))
{
    connect(portal_, &SettingsPortal::settingChanged, this, &AppearanceState::portalSettingChanged);
    refreshFromPortal();
}

void AppearanceState::setPortalService(const QString& service)
{
    portal_->setService(service);
    refreshFromPortal();
}

void AppearanceState::refreshFromPortal()
{
    const int generation = ++generation_;
    asked_.start();
    if (!portal_->busConnected()) {
        schemeRemembered_ = animationsRemembered_ = false;
        systemDark_ = false;
        setSystemReduceMotion(false);
        update();
        schemeAnswered_ = animationsAnswered_ = true;
        Q_EMIT portalAnswered();
        return;
    }
    // Until the portal answers, the window looks as it did when it last answered.
    const std::optional<bool> dark = remembered(rememberedDarkKey);
    const std::optional<bool> reduce = remembered(rememberedReduceMotionKey);
    schemeRemembered_ = dark.has_value();
    animationsRemembered_ = reduce.has_value();
    systemDark_ = dark.value_or(false);
    setSystemReduceMotion(reduce.value_or(false));
    update();
    schemeAnswered_ = animationsAnswered_ = false;
    // Both questions leave at once; the window is built while the portal answers. A read that
    // times out says nothing of the desktop: the look stays as it is.
    portal_->read(QString::fromLatin1(appearanceGroup), QString::fromLatin1(colorSchemeKey), this,
                  [this, generation](const SettingsPortal::Answer& scheme) {
                      // A change announced in between is newer than this answer.
                      if (generation != generation_ || schemeAnswered_)
                          return;
                      schemeAnswered_ = true;
                      watchPortal(generation);
                      if (!scheme.timedOut)
                          takeSchemeAnswer(scheme.value && colourSchemeIsDark(*scheme.value));
                      Q_EMIT portalAnswered();
                  });
    portal_->read(QString::fromLatin1(interfaceGroup), QString::fromLatin1(animationsKey), this,
                  [this, generation](const SettingsPortal::Answer& animations) {
                      if (generation != generation_ || animationsAnswered_)
                          return;
                      animationsAnswered_ = true;
                      watchPortal(generation);
                      if (!animations.timedOut)
                          takeAnimationsAnswer(animationsOff(animations.value));
                      Q_EMIT portalAnswered();
                  });
}

void AppearanceState::takeSchemeAnswer(bool dark)
{
    remember(rememberedDarkKey, dark);
    systemDark_ = dark;
    update();
}

void AppearanceState::takeAnimationsAnswer(bool reduce)
{
    remember(rememberedReduceMotionKey, reduce);
    setSystemReduceMotion(reduce);
}

void AppearanceState::watchPortal(int generation)
{
    // The watch starts once the portal has answered: a signal hook set up while its name's owner
    // is still being asked for misses the portal's signals. Queued, so that the bus is not
    // called from inside the handling of a reply.
    if (watchedGeneration_ == generation)
        return;
    watchedGeneration_ = generation;
    QMetaObject::invokeMethod(this, [this, generation] {
        if (generation == generation_)
            portal_->watch();
    }, Qt::QueuedConnection);
}

bool AppearanceState::appearanceKnown() const
{
    return appearance_ != VeltronaAppearance::system
           || ((schemeAnswered_ || schemeRemembered_) && (animationsAnswered_ || animationsRemembered_));
}

bool AppearanceState::portalAnswersIn() const
{
    return schemeAnswered_ && animationsAnswered_;
}

std::chrono::milliseconds AppearanceState::sinceAsked() const
{
    return std::chrono::milliseconds(asked_.isValid() ? asked_.elapsed() : 0);
}

void AppearanceState::setSystemReduceMotion(bool reduce)
{
    const bool oldReduce = effectiveReduceMotion(systemReduceMotion_);
    systemReduceMotion_ = reduce;
    const bool now = effectiveReduceMotion(systemReduceMotion_);
    if (now != oldReduce)
        Q_EMIT reduceMotionChanged(now);
}

void AppearanceState::portalSettingChanged(const QString& group, const QString& key, const QVariant& setting)
{
    if (group == QLatin1String(appearanceGroup) && key == QLatin1String(colorSchemeKey)) {
        const bool first = !schemeAnswered_;
        schemeAnswered_ = true;
        takeSchemeAnswer(colourSchemeIsDark(setting));
        if (first)
            Q_EMIT portalAnswered();
    } else if (group == QLatin1String(interfaceGroup) && key == QLatin1String(animationsKey)) {
        const bool first = !animationsAnswered_;
        animationsAnswered_ = true;
        takeAnimationsAnswer(animationsOff(setting));
        if (first)
            Q_EMIT portalAnswered();
    }
}

void AppearanceState::setAppearance(VeltronaAppearance appearance)
{
    appearance_ = appearance;
    applied_ = true;
    update();
}

void AppearanceState::update()
{
    const bool dark = appearance_ == VeltronaAppearance::dark
                      || (appearance_ == VeltronaAppearance::system && systemDark_);
    const bool changed = dark != dark_;
    dark_ = dark;
    if (applied_) {
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            if (!dynamic_cast<VeltronaStyle*>(app->style()))
                QApplication::setStyle(new VeltronaStyle());
            QApplication::setPalette(dark ? darkPalette() : lightPalette());
            // Qt tells only windows that are on screen; a window built but not yet shown (the
            // first one, while the portal answers) would keep the palette it was built with.
            QEvent paletteChange(QEvent::ApplicationPaletteChange);
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (!window->windowHandle())
                    QCoreApplication::sendEvent(window, &paletteChange);
            }
        }
    }
    if (changed)
        Q_EMIT darkChanged(dark_);
}

void followAppearance(QWidget* widget, std::function<void()> recolour)
{
    if (recolour)
        recolour();
    QObject::connect(&AppearanceState::instance(), &AppearanceState::darkChanged, widget,
                     [widget, recolour = std::move(recolour)] {
                         if (recolour)
                             recolour();
                         widget->update();
                     });
}

namespace {

constexpr char inertLookProperty[] = "veltronaInertLook";
constexpr char inertLookFollowedProperty[] = "veltronaInertLookFollowed";

// The application's palette with the disabled colours of the active ones.
QPalette inertPalette()
{
    QPalette palette = QApplication::palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto which = QPalette::ColorRole(role);
        if (which == QPalette::NoRole)
            continue;
        palette.setBrush(QPalette::Disabled, which, palette.brush(QPalette::Active, which));
    }
    return palette;
}

}  // namespace

void setInert(QWidget* layer, bool inert)
{
    // The mark first when going inert, last when live again: views that look at it as they are
    // disabled or enabled see it.
    if (!inert)
        layer->setEnabled(true);
    if (layer->property(inertLookProperty).toBool() == inert) {
        layer->setEnabled(!inert);
        return;
    }
    layer->setProperty(inertLookProperty, inert);
    if (inert)
        layer->setEnabled(false);
    // Children with colours of their own keep them; the rest inherit these.
    layer->setPalette(inert ? inertPalette() : QPalette());
    if (!layer->property(inertLookFollowedProperty).toBool()) {
        layer->setProperty(inertLookFollowedProperty, true);
        QObject::connect(&AppearanceState::instance(), &AppearanceState::darkChanged, layer, [layer] {
            if (layer->property(inertLookProperty).toBool())
                layer->setPalette(inertPalette());
        });
    }
    layer->update();
}

bool looksDisabled(const QWidget* widget)
{
    if (widget->isEnabled())
        return false;
    // Disabled by itself or by an ancestor that is not an inert layer.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->testAttribute(Qt::WA_ForceDisabled) && !w->property(inertLookProperty).toBool())
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

std::function<void()> firstCallOnly(QObject* owner, std::function<void()> action)
{
    // Shared by every copy of the call (one for each event waited for).
    auto done = std::make_shared<bool>(false);
    return [owner = QPointer<QObject>(owner), done, action = std::move(action)] {
        if (*done || !owner)
            return;
        *done = true;
        action();
    };
}

void showWhenAppearanceKnown(QWidget* window, std::chrono::milliseconds bound, std::function<void()> show)
{
    AppearanceState& state = AppearanceState::instance();
    if (state.appearanceKnown() || state.sinceAsked() >= bound) {
        show();
        return;
    }
    // Whichever comes first shows the window; the other finds it done. Nothing runs once the
    // window is gone.
    auto* gate = new QObject(window);
    const std::function<void()> once = firstCallOnly(gate, [gate, show = std::move(show)] {
        show();
        gate->deleteLater();
    });
    QObject::connect(&state, &AppearanceState::portalAnswered, gate, [once, &state] {
        if (state.appearanceKnown())
            once();
    });
    QTimer::singleShot(bound - state.sinceAsked(), gate, once);
}

bool reduceMotion()
{
    if (reduceMotionOverride())
        return *reduceMotionOverride();
    return AppearanceState::instance().systemReduceMotion();
}

void setReduceMotionOverride(std::optional<bool> reduce)
{
    const bool old = reduceMotion();
    reduceMotionOverride() = reduce;
    if (reduceMotion() != old)
        Q_EMIT AppearanceState::instance().reduceMotionChanged(reduceMotion());
}

}  // namespace veltrona
