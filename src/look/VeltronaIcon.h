#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QThread;

namespace veltrona {

// The interface's icons. The raw value is the base name of the icon's SVG file.
enum class VeltronaIcon {
    sidebar,
    search,
    clearSearch,
    newMessage,
    tray,
    archive,
    envelope,
    openEnvelope,
    sent,
    previous,
    up,
    down,
    accountMenu,
    signOut,
    reply,
    forward,
    send,
    avatar,
    rectangle,
    columns,
    bell,
    gear,
    check,
    layout,
    sun,
    photo,
    warning,
    key,
    paperclip,
    keyboard,
    refresh,
    close,
};

inline constexpr std::size_t veltronaIconCount = 32;

// Every icon in declaration order.
const std::array<VeltronaIcon, veltronaIconCount>& allVeltronaIcons();

QString rawValue(VeltronaIcon icon);
// Exactly the base names (case-sensitive); no value for any other text.
std::optional<VeltronaIcon> veltronaIconFromRaw(QStringView raw);

// The icon's alpha drawn in `tint`, fitted into `logicalSize` (aspect kept) for a screen of
// device pixel ratio `dpr`. The SVGs are parsed once for the life of the process.
QPixmap templateImage(VeltronaIcon icon, QSize logicalSize, const QColor& tint, qreal dpr);
// The icon as a QIcon drawn in `tint` at whatever size the caller asks.
QIcon veltronaQIcon(VeltronaIcon icon, const QColor& tint);
// Parses these icons ahead of their first drawing, on the calling thread (one of the pool's), for
// `drawingThread` (the window's) to draw: a screen about to be built then finds them ready. An
// icon drawn meanwhile waits for its own parse only.
void parseIcons(const QList<VeltronaIcon>& icons, QThread* drawingThread);

// Pictures the design takes from the desktop's own symbol set. Desktops differ in what they have
// (some nothing, some full-colour art), so they are drawn here like the icons above and tinted
// the same way. The raw value is the base name of the SVG file.
enum class VeltronaSymbol { trash };

QString rawValue(VeltronaSymbol symbol);
QPixmap templateImage(VeltronaSymbol symbol, QSize logicalSize, const QColor& tint, qreal dpr);
QIcon veltronaQIcon(VeltronaSymbol symbol, const QColor& tint);

// A text with a small icon before it; the icon is decoration, the text carries the meaning. The
// icon takes the text's colour (the label's foreground role) unless a tint is set.
class VeltronaIconLabel : public QWidget {
    Q_OBJECT

public:
    VeltronaIconLabel(VeltronaIcon icon, const QString& text, int iconSize, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    // Shows `text` as a notice, or hides the label without one. Showing announces a notice to
    // assistive technology by itself; another notice in its place is announced here.
    void showNotice(const std::optional<QString>& text);
    void setIcon(VeltronaIcon icon);
    VeltronaIcon icon() const { return icon_; }
    int iconSize() const { return iconSize_; }
    void setTint(std::optional<QColor> tint);
    // The text part, for its font, wrapping, width or selection.
    QLabel* textLabel() const { return text_; }
    // The icon part: decoration, drawn at the screen's pixel ratio when painted.
    QWidget* iconWidget() const { return image_; }
    QColor iconColour() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    VeltronaIcon icon_;
    int iconSize_;
    std::optional<QColor> tint_;
    QWidget* image_ = nullptr;
    QLabel* text_ = nullptr;
};

}  // namespace veltrona
