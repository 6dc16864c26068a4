#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QProxyStyle>
#include "look/VeltronaSettings.h"
#include <QSignalSpy>
#include <QStyle>
#include <QThread>
#include <QUuid>

#include <cstring>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

const QString defaultPortal = QStringLiteral("org.freedesktop.portal.Desktop");

// The desktop's portal played by a child process under a bus name of its own, so that tests
// running side by side on the session bus never see each other's portal.
class FakePortal {
public:
    // `answer`: "now", a delay in milliseconds, or "never".
    FakePortal(const char* colourScheme, const char* animations, const char* answer = "now")
        : name_(QStringLiteral("app.veltrona.test.portal.p") + QUuid::createUuid().toString(QUuid::Id128))
    {
        process_.setProgram(QStringLiteral(fake_appearance_portal_PATH));
        process_.setArguments({name_, QString::fromLatin1(colourScheme), QString::fromLatin1(animations),
                               QString::fromLatin1(answer)});
        process_.start();
        ready_ = process_.waitForStarted(5000) && process_.waitForReadyRead(5000)
                 && process_.readAllStandardOutput().startsWith("ready");
    }

    ~FakePortal()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
        usePortal(defaultPortal);
    }

    // Points the window at `service` and waits until both of its answers are in (the portal is
    // asked without waiting).
    static void usePortal(const QString& service)
    {
        const VeltronaAppearance before = AppearanceState::instance().appearance();
        AppearanceState::instance().setAppearance(VeltronaAppearance::system);
        AppearanceState::instance().setPortalService(service);
        QElapsedTimer timer;
        timer.start();
        while (!AppearanceState::instance().portalAnswersIn() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The watch of the portal's changes starts right after its answer.
        QCoreApplication::processEvents();
        EXPECT_TRUE(AppearanceState::instance().portalAnswersIn()) << service.toStdString();
        AppearanceState::instance().setAppearance(before);
    }

    bool ready() const { return ready_; }
    QString name() const { return name_; }
    void change(const char* line)
    {
        process_.write(line);
        process_.write("\n");
    }

private:
    QString name_;
    QProcess process_;
    bool ready_ = false;
};

class Appearance : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeltronaSettings().remove(QLatin1String(veltronaAppearanceKey));
        FakePortal::usePortal(defaultPortal);
    }
    void TearDown() override
    {
        VeltronaSettings().remove(QLatin1String(veltronaAppearanceKey));
        applyAppearance(VeltronaAppearance::light);
    }

    static bool fusionUnderneath()
    {
        const QStyle* style = QApplication::style();
        if (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
            style = proxy->baseStyle();
        return style && style->name().toLower() == QLatin1String("fusion");
    }

    static bool paletteIsDark() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }
};

}  // namespace

TEST(VeltronaAppearanceValue, RawValuesAreExactAndCaseSensitive)
{
    struct Case {
        const char* raw;
        std::optional<VeltronaAppearance> value;
    } cases[] = {
        {"light", VeltronaAppearance::light}, {"dark", VeltronaAppearance::dark},
        {"system", VeltronaAppearance::system}, {"Dark", std::nullopt},
        {"", std::nullopt},                      {"dark ", std::nullopt},
        {"automatic", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(veltronaAppearanceFromRaw(QString::fromLatin1(c.raw)), c.value) << c.raw;
        if (c.value) {
            EXPECT_EQ(rawValue(*c.value), QString::fromLatin1(c.raw));
        }
    }
}

TEST_F(Appearance, StoredValueDecidesTheFirstWindowAndUnknownValuesFollowTheSystem)
{
    struct Case {
        std::optional<QString> stored;
        bool systemDark;
        bool dark;
    } cases[] = {
        {QStringLiteral("light"), true, false},
        {QStringLiteral("dark"), false, true},
        {QStringLiteral("system"), false, false},
        {QStringLiteral("system"), true, true},
        {QStringLiteral("Dark"), false, false},
        {QStringLiteral("Dark"), true, true},
        {QStringLiteral("sombre"), true, true},
        {std::nullopt, false, false},
        {std::nullopt, true, true},
    };
    FakePortal darkPortal("1", "none");
    ASSERT_TRUE(darkPortal.ready());
    for (const Case& c : cases) {
        const std::string name = c.stored.value_or(QStringLiteral("(nothing)")).toStdString()
                                 + (c.systemDark ? " on a dark desktop" : " on a light desktop");
        FakePortal::usePortal(c.systemDark ? darkPortal.name() : defaultPortal);
        if (c.stored)
            VeltronaSettings().setValue(QLatin1String(veltronaAppearanceKey), *c.stored);
        else
            VeltronaSettings().remove(QLatin1String(veltronaAppearanceKey));
        applyStoredAppearance();
        EXPECT_EQ(AppearanceState::instance().dark(), c.dark) << name;
        EXPECT_EQ(paletteIsDark(), c.dark) << name;
        EXPECT_EQ(fusionUnderneath(), true) << name;
        // The stored text is left as it was, even when it is not a known value.
        EXPECT_EQ(VeltronaSettings().value(QLatin1String(veltronaAppearanceKey)).toString(), c.stored.value_or(QString()))
            << name;
    }
}

TEST_F(Appearance, EachChoiceIsAppliedAtOnceAndStoredUnderItsKey)
{
    struct Case {
        VeltronaAppearance choice;
        const char* stored;
        bool dark;
    } cases[] = {
        {VeltronaAppearance::dark, "dark", true},
        {VeltronaAppearance::light, "light", false},
        {VeltronaAppearance::system, "system", false},  // no portal on the test bus: light
        {VeltronaAppearance::dark, "dark", true},
    };
    QSignalSpy changes(&AppearanceState::instance(), &AppearanceState::darkChanged);
    for (const Case& c : cases) {
        storeAppearance(c.choice);
        EXPECT_EQ(VeltronaSettings().value(QLatin1String(veltronaAppearanceKey)).toString(), QLatin1String(c.stored));
        EXPECT_EQ(AppearanceState::instance().dark(), c.dark) << c.stored;
        EXPECT_EQ(paletteIsDark(), c.dark) << c.stored;
        EXPECT_EQ(VeltronaColors::accentTeal(), VeltronaColors::accentTeal(c.dark)) << c.stored;
    }
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(Appearance, AutomaticFollowsThePortalAsItChanges)
{
    FakePortal portal("2", "true");
    ASSERT_TRUE(portal.ready());
    FakePortal::usePortal(portal.name());
    storeAppearance(VeltronaAppearance::system);
    ASSERT_FALSE(AppearanceState::instance().dark());

    QSignalSpy changes(&AppearanceState::instance(), &AppearanceState::darkChanged);
    portal.change("org.freedesktop.appearance color-scheme 1");
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_TRUE(AppearanceState::instance().dark());
    EXPECT_TRUE(paletteIsDark());

    // A forced choice ignores the desktop until "system" is picked again.
    storeAppearance(VeltronaAppearance::light);
    EXPECT_FALSE(AppearanceState::instance().dark());
    storeAppearance(VeltronaAppearance::system);
    EXPECT_TRUE(AppearanceState::instance().dark());
}

TEST_F(Appearance, ReduceMotionFollowsTheDesktopUnlessOverridden)
{
    EXPECT_FALSE(reduceMotion());  // no portal: motion on
    {
        FakePortal portal("0", "false");
        ASSERT_TRUE(portal.ready());
        FakePortal::usePortal(portal.name());
        EXPECT_TRUE(reduceMotion());
        setReduceMotionOverride(false);
        EXPECT_FALSE(reduceMotion());
        setReduceMotionOverride(std::nullopt);

        QSignalSpy changes(&AppearanceState::instance(), &AppearanceState::reduceMotionChanged);
        portal.change("org.gnome.desktop.interface enable-animations true");
        ASSERT_TRUE(changes.wait(5000));
        EXPECT_FALSE(reduceMotion());
    }
    setReduceMotionOverride(true);
    EXPECT_TRUE(reduceMotion());
    setReduceMotionOverride(std::nullopt);
    EXPECT_FALSE(reduceMotion());
}

TEST(VeltronaPalettes, TextStaysReadableOnEitherAppearance)
{
    for (const bool dark : {false, true}) {
        const QPalette palette = dark ? darkPalette() : lightPalette();
        const int window = palette.color(QPalette::Window).lightness();
        const int text = palette.color(QPalette::WindowText).lightness();
        EXPECT_GT(std::abs(window - text), 150) << dark;
        EXPECT_EQ(palette.color(QPalette::Highlight), VeltronaColors::accentTeal(dark)) << dark;
        EXPECT_EQ(dark, window < 128);
    }
    EXPECT_EQ(VeltronaColors::accentTeal(false), QColor::fromRgbF(0.12f, 0.41f, 0.35f));
    EXPECT_EQ(VeltronaColors::accentTeal(true), QColor::fromRgbF(0.49f, 0.79f, 0.72f));
}

TEST_F(Appearance, TheChoiceLandsInTheApplicationsOwnSettingsFile)
{
    storeAppearance(VeltronaAppearance::dark);
    VeltronaSettings settings;
    settings.sync();
    EXPECT_EQ(settings.status(), QSettings::NoError);
    EXPECT_TRUE(settings.fileName().endsWith(QStringLiteral("/app.veltrona.Veltrona.conf")))
        << settings.fileName().toStdString();
    // Read back through a separate reader of the file, as the next start would.
    QSettings file(settings.fileName(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QLatin1String(veltronaAppearanceKey)).toString(), QStringLiteral("dark"));
}

namespace {

// A window that notes the look of its first frame.
class FirstFrame : public QWidget {
public:
    FirstFrame()
    {
        setAutoFillBackground(true);
        resize(200, 120);
    }

    std::optional<bool> darkAtFirstPaint;
    std::optional<bool> reduceMotionAtFirstPaint;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!darkAtFirstPaint) {
            darkAtFirstPaint = palette().color(QPalette::Window).lightness() < 128;
            reduceMotionAtFirstPaint = reduceMotion();
        }
        QWidget::paintEvent(event);
    }
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The portal's answers as an earlier start kept them in the settings file.
constexpr char rememberedDarkKey[] = "desktopPrefersDark";
constexpr char rememberedReduceKey[] = "desktopReducesMotion";

void rememberAnswer(const char* key, std::optional<bool> value)
{
    if (value)
        VeltronaSettings().setValue(QLatin1String(key), *value);
    else
        VeltronaSettings().remove(QLatin1String(key));
}

std::optional<bool> rememberedAnswer(const char* key)
{
    VeltronaSettings settings;
    settings.sync();
    // Read back through a separate reader of the file, as the next start would.
    const QVariant value = QSettings(settings.fileName(), QSettings::IniFormat).value(QLatin1String(key));
    if (!value.isValid())
        return std::nullopt;
    return value.toBool();
}

}  // namespace

TEST_F(Appearance, TheFirstFrameWaitsForThePortalOnlyWithinItsBound)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        const char* stored;  // nullptr: nothing stored, the desktop decides
        // The portal's answers at the previous start (dark, reduce motion); none: never answered.
        std::optional<bool> rememberedDark;
        std::optional<bool> rememberedReduce;
        const char* answer;  // how the dark, reduce-motion portal answers
        std::chrono::milliseconds bound;
        bool shownAtOnce;    // no wait at all
        bool firstDark;
        bool firstReduce;
        bool darkAfterAnswer;  // once the late answer has come (or a change was announced)
    } cases[] = {
        {"portal answers at once", nullptr, {}, {}, "now", 20s, false, true, true, true},
        {"portal answers within the bound", nullptr, {}, {}, "300", 20s, false, true, true, true},
        {"portal answers after the bound", "system", {}, {}, "1500", 100ms, false, false, false, true},
        {"portal never answers", nullptr, {}, {}, "never", 100ms, false, false, false, false},
        {"forced dark needs no answer", "dark", {}, {}, "never", 20s, true, true, false, true},
        {"forced light needs no answer", "light", {}, {}, "never", 20s, true, false, false, false},
        // A portal the bus is still starting: the last answers paint the first frame at once.
        {"remembered answers, the same live", nullptr, true, true, "1500", 20s, true, true, true, true},
        {"remembered answers, a different live one switches", nullptr, false, false, "300", 20s, true, false, false,
         true},
        {"remembered answers, portal never answers", nullptr, true, false, "never", 20s, true, true, false, true},
        {"only the colour scheme remembered waits", nullptr, false, {}, "300", 20s, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            VeltronaSettings().setValue(QLatin1String(veltronaAppearanceKey), QString::fromLatin1(c.stored));
        else
            VeltronaSettings().remove(QLatin1String(veltronaAppearanceKey));
        FakePortal portal("1", "false", c.answer);
        ASSERT_TRUE(portal.ready());
        applyStoredAppearance();
        rememberAnswer(rememberedDarkKey, c.rememberedDark);
        rememberAnswer(rememberedReduceKey, c.rememberedReduce);
        AppearanceState::instance().setPortalService(portal.name());

        FirstFrame window;
        bool shown = false;
        QElapsedTimer sinceShowAsked;
        sinceShowAsked.start();
        showWhenAppearanceKnown(&window, c.bound, [&] {
            shown = true;
            window.show();
        });
        EXPECT_EQ(shown, c.shownAtOnce);
        ASSERT_TRUE(waitFor([&] { return window.darkAtFirstPaint.has_value(); }, 10000));
        // A window that waited for an answer shows when the answer comes, not at the bound.
        EXPECT_LT(sinceShowAsked.elapsed(), std::max<qint64>(c.bound.count(), 5000));
        EXPECT_EQ(*window.darkAtFirstPaint, c.firstDark);
        EXPECT_EQ(*window.reduceMotionAtFirstPaint, c.firstReduce);

        // A late answer is followed; without one the window keeps its look.
        if (c.darkAfterAnswer) {
            EXPECT_TRUE(waitFor([] { return AppearanceState::instance().dark(); }, 10000));
            EXPECT_TRUE(waitFor([&] { return window.grab().toImage().pixelColor(5, 5).lightness() < 128; }, 5000));
            if (std::strcmp(c.answer, "never") != 0) {
                // The live answers are kept for the next start.
                EXPECT_TRUE(waitFor([] { return AppearanceState::instance().portalAnswersIn(); }, 10000));
                EXPECT_TRUE(reduceMotion());
                EXPECT_EQ(rememberedAnswer(rememberedDarkKey), true);
                EXPECT_EQ(rememberedAnswer(rememberedReduceKey), true);
            }
        } else {
            QThread::msleep(300);
            QCoreApplication::processEvents();
            EXPECT_FALSE(AppearanceState::instance().dark());
        }
    }
}

TEST_F(Appearance, AnswersOfAPortalNoLongerAskedAreDropped)
{
    // The first portal answers late, dark; by then the window listens to a light one.
    FakePortal late("1", "false", "500");
    FakePortal light("2", "true");
    ASSERT_TRUE(late.ready());
    ASSERT_TRUE(light.ready());
    applyAppearance(VeltronaAppearance::system);
    AppearanceState::instance().setPortalService(late.name());
    AppearanceState::instance().setPortalService(light.name());
    ASSERT_TRUE(waitFor([] { return AppearanceState::instance().portalAnswersIn(); }, 5000));
    QThread::msleep(800);
    QCoreApplication::processEvents();
    EXPECT_FALSE(AppearanceState::instance().dark());
    EXPECT_FALSE(reduceMotion());
}

// A menu bar asks the style for its overflow chevron as soon as it is built: the chevron is
// drawn by the program, in the appearance's text colour, and building the bar reads no image
// file (which would load every image-format plug-in while the window is being set up).
TEST_F(Appearance, TheMenuBarOverflowChevronIsDrawnWithoutImagePlugins)
{
    auto imagePluginsLoaded = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
    };
    for (const VeltronaAppearance appearance : {VeltronaAppearance::light, VeltronaAppearance::dark}) {
        AppearanceState::instance().setAppearance(appearance);
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("Fichier"));
        for (const QStyle::StandardPixmap which :
             {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
            const QImage image = QApplication::style()->standardIcon(which).pixmap(16, 16).toImage();
            const QColor text = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
            int inked = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (pixel.alpha() > 200 && qAbs(pixel.lightness() - text.lightness()) < 40)
                        ++inked;
                }
            EXPECT_GT(inked, 4) << rawValue(appearance).toStdString() << ' ' << which;
        }
    }
    EXPECT_FALSE(imagePluginsLoaded());
}
