#pragma once

#include <QDialog>

namespace veltrona {

// The settings sheet as it stands until the real one arrives: a sheet over the window that the
// user closes.
class AccountSettingsSheet final : public QDialog {
    Q_OBJECT

public:
    explicit AccountSettingsSheet(QWidget* parent = nullptr);
};

}  // namespace veltrona
