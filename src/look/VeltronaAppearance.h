#pragma once

#include <QObject>
#include <QWidget>
#include <QPalette>
#include <QString>
#include <QStringView>

#include <QElapsedTimer>

#include <chrono>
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
// window is shown. The desktop's settings are asked for here, without waiting for the answer.
void applyStoredAppearance();
// Applies `appearance` to the whole application (Fusion with our own palette).
void applyAppearance(VeltronaAppearance appearance);

// The two palettes of the window.
QPalette lightPalette();
QPalette darkPalette();

// Whether the window is drawn dark, and when that changes. For `system` it follows the
// freedesktop settings portal's colour scheme (asked at start and watched); until it answers the
// window looks as the portal's last answer said (kept in the settings), else light, and without a
// portal it is light. The animation setting comes from the same portal.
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
    // Asks the portal again, without waiting (the bus may have to start it first), and starts
    // watching it. Its answers apply when they come.
    void refreshFromPortal();
    // Whether the window's look is settled: a light or dark choice is forced, or for both the
    // colour scheme and the animation setting the portal has answered (a failed read counts as an
    // answer) or its answer at an earlier start is kept in the settings. A live answer that
    // differs from a kept one is followed by the live switch.
    bool appearanceKnown() const;
    // Whether the portal has answered both since it was last asked.
    bool portalAnswersIn() const;
    // Time since the portal was last asked.
    std::chrono::milliseconds sinceAsked() const;

    void setAppearance(VeltronaAppearance appearance);

Q_SIGNALS:
    void darkChanged(bool dark);
    void reduceMotionChanged(bool reduceMotion);
    // One of the portal's answers (or its failure) has come in.
    void portalAnswered();

private:
    AppearanceState();
    void update();
    void setSystemReduceMotion(bool reduce);
    // The portal's answer (or announced change), applied and kept for the next start.
    void takeSchemeAnswer(bool dark);
    void takeAnimationsAnswer(bool reduce);
    void watchPortal(int generation);
    void portalSettingChanged(const QString& group, const QString& key, const QVariant& value);

    SettingsPortal* portal_ = nullptr;
    VeltronaAppearance appearance_ = VeltronaAppearance::system;
    bool dark_ = false;
    bool systemDark_ = false;
    bool systemReduceMotion_ = false;
    bool applied_ = false;
    // Answers to an earlier ask (before the service moved) are dropped.
    int generation_ = 0;
    int watchedGeneration_ = 0;
    bool schemeAnswered_ = false;
    bool animationsAnswered_ = false;
    // Answers kept from an earlier start stand in until the live ones come.
    bool schemeRemembered_ = false;
    bool animationsRemembered_ = false;
    QElapsedTimer asked_;
};

// A call that runs `action` the first time it is made, while `owner` lives; later calls do
// nothing. For waits that end with whichever of several events comes first.
std::function<void()> firstCallOnly(QObject* owner, std::function<void()> action);

// Shows `window` once its look is known (AppearanceState::appearanceKnown), so that it does not
// switch between light and dark right after it appears: at once when it is known, else when the
// portal answers, and at the latest `bound` after the portal was asked. The event loop runs
// meanwhile. A later answer is still followed by the live switch. `show` does the showing.
void showWhenAppearanceKnown(QWidget* window, std::chrono::milliseconds bound, std::function<void()> show);

// How every view that picks its own colours follows the appearance: `recolour` runs now and again
// after each switch between light and dark (the application palette is already the new one by
// then), and the widget is repainted. The connection ends with the widget. Views that read their
// colours at paint time pass no function and are just repainted.
void followAppearance(QWidget* widget, std::function<void()> recolour = {});

// Makes a layer inert while a card or a sheet stands over it (disabled for input and assistive
// technologies), or live again. It keeps its look: behind the card nothing fades, so that nothing
// fades unevenly. Controls disabled for their own reasons inside it still look disabled.
void setInert(QWidget* layer, bool inert);
// Whether `widget` is drawn as disabled: disabled, and not only because an inert layer holds it.
bool looksDisabled(const QWidget* widget);

// Whether animations should be left out: the tests' override when set, else the desktop's
// animation setting where the portal gives it, else off.
bool reduceMotion();
void setReduceMotionOverride(std::optional<bool> reduce);

}  // namespace veltrona
