#include "look/VeltronaAppearance.h"

#include "look/VeltronaColors.h"
#include "look/VeltronaSettings.h"
#include "platform/SettingsPortal.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>
#include <QStyleFactory>

namespace veltrona {

namespace {

constexpr char appearanceGroup[] = "org.freedesktop.appearance";
constexpr char colorSchemeKey[] = "color-scheme";
constexpr char interfaceGroup[] = "org.gnome.desktop.interface";
constexpr char animationsKey[] = "enable-animations";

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

// Fusion draws the frames of fields and lists a little darker than the window, which vanishes on
// the dark palette; there they get a faint light outline instead.
class VeltronaStyle final : public QProxyStyle {
public:
    VeltronaStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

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
    const bool oldReduce = effectiveReduceMotion(systemReduceMotion_);
    systemDark_ = false;
    systemReduceMotion_ = false;
    if (portal_->busConnected()) {
        if (const auto scheme = portal_->read(QString::fromLatin1(appearanceGroup), QString::fromLatin1(colorSchemeKey)))
            systemDark_ = colourSchemeIsDark(*scheme);
        if (const auto animations = portal_->read(QString::fromLatin1(interfaceGroup), QString::fromLatin1(animationsKey)))
            systemReduceMotion_ = animations->typeId() == QMetaType::Bool && !animations->toBool();
        portal_->watch();
    }
    update();
    const bool reduce = effectiveReduceMotion(systemReduceMotion_);
    if (reduce != oldReduce)
        Q_EMIT reduceMotionChanged(reduce);
}

void AppearanceState::portalSettingChanged(const QString& group, const QString& key, const QVariant& setting)
{
    if (group == QLatin1String(appearanceGroup) && key == QLatin1String(colorSchemeKey)) {
        systemDark_ = colourSchemeIsDark(setting);
        update();
    } else if (group == QLatin1String(interfaceGroup) && key == QLatin1String(animationsKey)) {
        const bool oldReduce = effectiveReduceMotion(systemReduceMotion_);
        systemReduceMotion_ = setting.typeId() == QMetaType::Bool && !setting.toBool();
        const bool reduce = effectiveReduceMotion(systemReduceMotion_);
        if (reduce != oldReduce)
            Q_EMIT reduceMotionChanged(reduce);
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
