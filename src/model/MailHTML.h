#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace veltrona {

// An image held as one data URL ("data:" type ";base64," base64 text).
struct MailImage {
    QString dataURL;

    // The image types that may be shown inline, in this order.
    static inline const QStringList formats = {
        QStringLiteral("image/png"),  QStringLiteral("image/jpeg"), QStringLiteral("image/gif"),
        QStringLiteral("image/webp"), QStringLiteral("image/avif"), QStringLiteral("image/bmp"),
        QStringLiteral("image/tiff"),
    };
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
        QByteArray html;  // UTF-8, as the page carries it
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

    // Parses and sanitises an HTML body. Gives nothing for a text the parser cannot take, a
    // document without a body, or a body that keeps nothing. Pure and thread-safe: meant for the
    // thread pool.
    static std::optional<MailHTML> make(const QString& html);

    // The content ids of all inline image pieces.
    QSet<QString> inlineIDs() const;

    // The complete page for the letter view, under a fixed content-security policy, in UTF-8 as
    // the view loads it.
    QByteArray documentUTF8() const;
    // The same page as text.
    QString document() const;

    // Classifies an image's trimmed "src": a "cid:" part, an embedded data URL of an allowed
    // image type, or an absolute https address. Anything else is no image.
    static std::optional<ImageSource> imageSource(const QString& source);

    // Elements removed together with everything inside them.
    static const QSet<QString>& discarded();
    // Elements kept with their start and end tags.
    static const QSet<QString>& containers();
    // Attributes kept on any kept element.
    static const QSet<QString>& presentationNames();
};

}  // namespace veltrona
