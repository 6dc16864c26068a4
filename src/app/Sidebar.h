#pragma once

#include "app/MailDisplay.h"
#include "app/VeltronaIcon.h"

#include <QAbstractButton>
#include <QWidget>

namespace veltrona {

class SearchField;

// A selectable row of the sidebar (and of the account menu): icon and title, a rounded
// background in the accent while selected, the quaternary fill while hovered.
class SidebarRow final : public QAbstractButton {
    Q_OBJECT

public:
    SidebarRow(VeltronaIcon icon, const QString& title, QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHovered() const { return hovered_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    VeltronaIcon icon_;
    bool selected_ = false;
    bool hovered_ = false;
};

// The sidebar's navigation: the search field, one row per destination and the drafts row while
// drafts exist. It shows the window's selection and tells clicks; the window decides what they do.
class Sidebar final : public QWidget {
    Q_OBJECT

public:
    explicit Sidebar(QWidget* parent = nullptr);

    SearchField* searchField() const { return search_; }
    SidebarRow* row(MailboxDestination destination) const { return rows_[int(destination)]; }
    SidebarRow* draftsRow() const { return drafts_; }

    // What is selected: a destination while neither drafts nor a search are shown.
    void setSelection(MailboxDestination destination, bool showingDrafts, bool showsSearchResults);
    void setDraftsExist(bool exist);
    // With a composer open the rows take no clicks.
    void setComposerOpen(bool open);

Q_SIGNALS:
    void destinationClicked(MailboxDestination destination);
    void draftsClicked();

private:
    SearchField* search_;
    SidebarRow* rows_[4];
    SidebarRow* drafts_;
    QWidget* list_;
};

}  // namespace veltrona
