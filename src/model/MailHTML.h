#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <variant>

namespace veltrona {

// An image held as one data URL ("data:" type ";base64," base64 text).
struct MailImage {
    QString dataURL;
};

// A received HTML body reduced to an allowed subset, as a flat list of pieces, that renders
// itself as a complete page under a fixed content-security policy.
struct MailHTML {
    struct ImageAttributes {
        QString alt;
        QString presentation;
    };
    struct InlineSource {
        QString contentID;  // lower case, no angle brackets
    };
    struct RemoteSource {
        QString url;  // absolute https address
    };
    struct DataSource {
        MailImage image;
    };
    using ImageSource = std::variant<InlineSource, RemoteSource, DataSource>;

    struct Markup {
        QString html;
    };
    struct Image {
        ImageSource source;
        ImageAttributes attributes;
    };
    using Piece = std::variant<Markup, Image>;

    QUuid id;
    QList<Piece> pieces;
    QHash<QString, MailImage> inlineImages;  // keyed by lower-case content id
    QString htmlAttributes;
    QString bodyAttributes;
    QString headStyles;
};

}  // namespace veltrona
