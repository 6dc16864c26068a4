#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace veltrona {

// Plain text with the web addresses found in it marked as links. `text` is exactly the input;
// each link covers `length` UTF-16 units from `start` and carries the address it opens.
struct LinkedText {
    struct Link {
        qsizetype start = 0;
        qsizetype length = 0;
        QUrl url;
    };
    QString text;
    QList<Link> links;  // in text order, never overlapping
};

// The rules that decide which addresses in a message may become clickable.
class MailWebLink {
public:
    MailWebLink() = delete;

    // The one gate for every address the program opens or shows as a link: only http and https
    // addresses with a host pass, read as browsers read them (WebURL), and the address given is
    // the one that reading gives. Surrounding white space is ignored; "//host" means https.
    static std::optional<QUrl> destination(const QString& text);

    // `text` with each detected web address turned into a link to its destination.
    static LinkedText linkedText(const QString& text);
};

}  // namespace veltrona
