#pragma once

#include "look/VeltronaAppearance.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veltrona::test {

// A view built in a window of its own, to be compared across a switch of appearance.
struct AppearanceSubject {
    const char* name;
    QSize size;
    std::function<QWidget*(QWidget* host)> make;
    // What happens once the window is shown (hover, typing), if anything; it returns when done.
    std::function<void(QWidget* view)> shown = {};
};

// One view in a window of its own, as the program shows it.
class AppearanceHost {
public:
    explicit AppearanceHost(const AppearanceSubject& subject)
    {
        window_.setAttribute(Qt::WA_ShowWithoutActivating);
        window_.resize(subject.size);
        window_.move(300, 300);
        view_ = subject.make(&window_);
        view_->setGeometry(QRect(QPoint(0, 0), subject.size));
        window_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
        if (subject.shown)
            subject.shown(view_);
    }

    QImage picture()
    {
        QApplication::processEvents();
        // The window, not only the view: overlays a view lays on its window belong to the picture.
        return window_.grab().toImage();
    }

    QWidget* view() const { return view_; }

private:
    QWidget window_;
    QWidget* view_ = nullptr;
};

// A picture pair that differs is left under screenshots/ for a look.
inline void saveIfDifferent(const QImage& live, const QImage& fresh, const QString& name)
{
    if (live == fresh)
        return;
    const QString folder = QDir::currentPath() + "/screenshots";
    QDir().mkpath(folder);
    live.save(folder + "/live-" + name + ".png");
    fresh.save(folder + "/fresh-" + name + ".png");
}

inline QString appearanceFileName(const char* name, const char* appearance)
{
    return QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char(',')) + "-"
           + QLatin1String(appearance);
}

// Builds every subject in light, switches the whole program to dark and back to light while they
// stay shown, and expects each, after each switch, to match pixel for pixel a fresh one built in
// that appearance. `afterSwitch`, when given, sees each live view after each switch (to keep a
// picture of it, say).
inline void expectLiveSwitchLooksFresh(
    const std::vector<AppearanceSubject>& subjects,
    const std::function<void(const AppearanceSubject&, QWidget*, const char* appearance)>& afterSwitch = {})
{
    applyAppearance(VeltronaAppearance::light);
    // No view starts hovered.
    QCursor::setPos(0, 0);
    std::vector<std::unique_ptr<AppearanceHost>> live;
    for (const AppearanceSubject& subject : subjects)
        live.push_back(std::make_unique<AppearanceHost>(subject));

    struct Step {
        VeltronaAppearance appearance;
        const char* name;
    } steps[] = {{VeltronaAppearance::dark, "dark"}, {VeltronaAppearance::light, "light"}};
    for (const Step& step : steps) {
        applyAppearance(step.appearance);
        for (std::size_t i = 0; i < subjects.size(); ++i) {
            const AppearanceSubject& subject = subjects[i];
            SCOPED_TRACE(std::string(subject.name) + " after the switch to " + step.name);
            AppearanceHost fresh(subject);
            const QImage now = live[i]->picture();
            const QImage expected = fresh.picture();
            saveIfDifferent(now, expected, appearanceFileName(subject.name, step.name));
            EXPECT_TRUE(now == expected);
            if (afterSwitch)
                afterSwitch(subject, live[i]->view(), step.name);
        }
    }
    applyAppearance(VeltronaAppearance::light);
}

}  // namespace veltrona::test
