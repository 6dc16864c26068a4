#pragma once

#include "look/VeltronaAppearance.h"

#include <QWidget>

namespace veltrona {

class PreferencePreviewPicker;

// The appearance choice of the settings: light, dark or automatic, each with its preview. A pick
// is stored and applied at once.
class VeltronaAppearancePicker : public QWidget {
    Q_OBJECT

public:
    explicit VeltronaAppearancePicker(QWidget* parent = nullptr);

    void setAccent(const QColor& accent);
    PreferencePreviewPicker* picker() const { return picker_; }

    // The caption of a choice: "Clair", "Sombre", "Automatique".
    static QString label(VeltronaAppearance appearance);

Q_SIGNALS:
    void appearancePicked(VeltronaAppearance appearance);

private:
    PreferencePreviewPicker* picker_ = nullptr;
};

}  // namespace veltrona
