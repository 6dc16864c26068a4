#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace veltrona::test {

// An X display of the test's own (Xvfb), so the real program under test is the only client on it:
// no other test's window takes its keyboard focus. The test reaches it as a user would: it sees
// the screen and the windows' titles, and types and clicks through the XTEST extension.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool isOpen() const;
    QString name() const;  // ":<number>", for the program's DISPLAY

    // Titles of the mapped top-level windows.
    QStringList windowTitles() const;
    bool waitForWindow(const QString& titlePart, int timeoutMs) const;
    // The screen, or the part of it given.
    QImage grab(const QRect& area = {}) const;

    // Maps a window of one colour (0xRRGGBB) over the whole screen, above every window there now.
    void cover(unsigned long rgb) const;

    // Ends the X server at once, as a crash of it would: its clients lose their connection.
    void kill();

    // Moves the keyboard focus to a window of the test's own, as another program taking it would;
    // the call returned gives it back to the window that had it.
    std::function<void()> takeFocusAway() const;

    // Presses and releases one key, with Control when asked.
    void key(unsigned long keysym, bool control = false) const;
    // Types plain text (letters, digits, ".", "-", "_" and "/").
    void type(const QString& text) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Presses and releases one key through XTEST on the display this program runs on (its own, in
// the window tests), as the keyboard would: the server delivers it to the window with its focus.
// False when the display or the key is missing.
bool pressServerKey(unsigned long keysym);

// The share of pixels that differ between two images of the same size (1 when the sizes differ).
double differingShare(const QImage& a, const QImage& b);

}  // namespace veltrona::test
