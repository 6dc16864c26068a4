#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"

#include <QApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QProxyStyle>
#include "look/VeltronaSettings.h"
#include <QSignalSpy>
#include <QStyle>
#include <QUuid>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

const QString defaultPortal = QStringLiteral("org.freedesktop.portal.Desktop");

// The desktop's portal played by a child process under a bus name of its own, so that tests
// running side by side on the session bus never see each other's portal.
class FakePortal {
public:
    FakePortal(const char* colourScheme, const char* animations)
        : name_(QStringLiteral("app.veltrona.test.portal.p") + QUuid::createUuid().toString(QUuid::Id128))
    {
        process_.setProgram(QStringLiteral(fake_appearance_portal_PATH));
        process_.setArguments({name_, QString::fromLatin1(colourScheme), QString::fromLatin1(animations)});
        process_.start();
        ready_ = process_.waitForStarted(5000) && process_.waitForReadyRead(5000)
                 && process_.readAllStandardOutput().startsWith("ready");
    }

    ~FakePortal()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
        AppearanceState::instance().setPortalService(defaultPortal);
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
        AppearanceState::instance().setPortalService(defaultPortal);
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
        AppearanceState::instance().setPortalService(c.systemDark ? darkPortal.name() : defaultPortal);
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
    AppearanceState::instance().setPortalService(portal.name());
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
        AppearanceState::instance().setPortalService(portal.name());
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
