#pragma once

#include <QObject>
#include <QWidget>
#include <QPalette>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace veltrona {

class SettingsPortal;

// The appearance the user picked: forced light, forced dark, or the desktop's own setting.
enum class VeltronaAppearance { light, dark, system };

inline constexpr char veltronaAppearanceKey[] = "veltronaAppearance";

QString rawValue(VeltronaAppearance appearance);
// Exactly "light", "dark" or "system" (case-sensitive); no value for anything else.
std::optional<VeltronaAppearance> veltronaAppearanceFromRaw(QStringView raw);
// The stored choice: "light" and "dark" force that appearance; anything else, or nothing stored,
// follows the desktop. The stored text is never rewritten here.
VeltronaAppearance storedAppearance();
// Stores the choice under its key and applies it at once.
void storeAppearance(VeltronaAppearance appearance);

// Applies the stored appearance; called once, after the QApplication exists and before the first
// window is shown (the desktop's setting is read from the session bus here).
void applyStoredAppearance();
// Applies `appearance` to the whole application (Fusion with our own palette).
void applyAppearance(VeltronaAppearance appearance);

// The two palettes of the window.
QPalette lightPalette();
QPalette darkPalette();

// Whether the window is drawn dark, and when that changes. For `system` it follows the
// freedesktop settings portal's colour scheme (read at start and watched); without a portal the
// window is light.
class AppearanceState : public QObject {
    Q_OBJECT

public:
    static AppearanceState& instance();

    bool dark() const { return dark_; }
    VeltronaAppearance appearance() const { return appearance_; }
    // What the desktop asks for, as last read from the portal.
    bool systemPrefersDark() const { return systemDark_; }
    bool systemReduceMotion() const { return systemReduceMotion_; }

    // Where the portal is looked for; tests point this at their own stand-in service.
    void setPortalService(const QString& service);
    // Reads the portal again (blocking, with a short bound) and starts watching it.
    void refreshFromPortal();

    void setAppearance(VeltronaAppearance appearance);

Q_SIGNALS:
    void darkChanged(bool dark);
    void reduceMotionChanged(bool reduceMotion);

private:
    AppearanceState();
    void update();
    void portalSettingChanged(const QString& group, const QString& key, const QVariant& value);

    SettingsPortal* portal_ = nullptr;
    VeltronaAppearance appearance_ = VeltronaAppearance::system;
    bool dark_ = false;
    bool systemDark_ = false;
    bool systemReduceMotion_ = false;
    bool applied_ = false;
};

// How every view that picks its own colours follows the appearance: `recolour` runs now and again
// after each switch between light and dark (the application palette is already the new one by
// then), and the widget is repainted. The connection ends with the widget. Views that read their
// colours at paint time pass no function and are just repainted.
void followAppearance(QWidget* widget, std::function<void()> recolour = {});

// Whether animations should be left out: the tests' override when set, else the desktop's
// animation setting where the portal gives it, else off.
bool reduceMotion();
void setReduceMotionOverride(std::optional<bool> reduce);

}  // namespace veltrona
