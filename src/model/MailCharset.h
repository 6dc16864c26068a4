#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace veltrona {

// Reads the bytes of a message body as text, whatever character set they are in and whatever
// their headers say of it. Labels are read as the web reads them (so "iso-8859-1" and "us-ascii"
// mean windows-1252, "gb2312" means GBK, "ks_c_5601-1987" means windows-949), other labels as the
// system's converters know them. A byte the character set cannot read becomes U+FFFD: a text never
// fails. Pure and thread-safe.
class MailCharset {
public:
    MailCharset() = delete;

    // The text of `bytes` labelled `label` (empty when the part names none):
    // - 7-bit bytes in a stateful 7-bit character set (ISO-2022-*, UTF-7, HZ), and any bytes in
    //   UTF-16 or UTF-32: that character set;
    // - otherwise valid UTF-8: UTF-8, whatever the label says (mail often carries the wrong one);
    // - otherwise the labelled character set, or windows-1252 when the label is missing or unknown.
    static QString decode(QByteArrayView bytes, QStringView label);

    // The name of the character set a label stands for, as `decode` reads it ("windows-1252" for a
    // missing or unknown label).
    static QString encodingName(QStringView label);

    // Whether `label` names a character set `decode` can read (a table label or one the system's
    // converters know); false for an empty or unknown label, which `decode` reads as windows-1252.
    static bool knows(QStringView label);

    // The value of the "charset" parameter of a Content-Type value, unquoted; empty when none.
    static QString contentTypeCharset(QStringView contentType);

    // The character set an HTML document names in a meta element of its first 1024 bytes (as
    // browsers look for one when nothing else says); empty when none.
    static QString htmlMetaCharset(QByteArrayView html);

    // The character windows-1252 gives byte 0x80 + `offset`, for offsets 0 to 31 (the bytes where
    // it differs from ISO-8859-1).
    static char16_t windows1252High(int offset);
};

}  // namespace veltrona
