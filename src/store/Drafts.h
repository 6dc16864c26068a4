#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

namespace veltrona {

// One account's saved drafts, kept under <root>/<account>/. A store whose account is empty belongs
// to an account whose key is not known yet: it keeps drafts in memory only.
class DraftStore final : public QObject {
    Q_OBJECT

public:
    DraftStore(QString account, QString root);

    const QString& account() const { return account_; }
    const QString& root() const { return root_; }

    // The folder the application keeps drafts under (the application-support folder).
    static QString defaultRoot();

    // Writes every pending draft at once.
    void flushAll();
    // Drops the draft of that composition and deletes its file.
    void remove(const QUuid& composition);

Q_SIGNALS:
    void changed();

private:
    QString account_;
    QString root_;
};

}  // namespace veltrona
