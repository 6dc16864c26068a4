#pragma once

#include <QWidget>

namespace veltrona {

// The screen shown while the stored account is being restored: an indeterminate progress
// indicator titled "Ouverture de Veltrona…", centred in the whole window.
class OpeningProgress final : public QWidget {
    Q_OBJECT

public:
    static constexpr char title[] = "Ouverture de Veltrona…";
    explicit OpeningProgress(QWidget* parent = nullptr);
};

}  // namespace veltrona
