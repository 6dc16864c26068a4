#pragma once

#include "model/MailHTML.h"

#include <QList>
#include <QString>

namespace veltrona {

// What a screen reader reads of an HTML letter: its text in reading order, blocks on lines of
// their own, white space folded as a browser folds it, images by their alternative text, and the
// letter's links with where they lead. Built from the sanitised letter only, so it holds nothing
// the letter view does not show.
struct MailReadableText {
    struct Link {
        int start = 0;  // the link's text in `text`, from start up to end
        int end = 0;
        QString destination;
        friend bool operator==(const Link&, const Link&) = default;
    };

    QString text;
    QList<Link> links;

    // Pure and thread-safe, and as slow as parsing the letter: meant for the thread pool.
    static MailReadableText of(const MailHTML& mail);

    friend bool operator==(const MailReadableText&, const MailReadableText&) = default;
};

}  // namespace veltrona
