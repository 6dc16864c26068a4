#pragma once

// The large conversation of the reading benchmarks: 40 messages of about 50 KB each in Gmail's
// answer (about 2 MB in all), each an HTML body with two inline images (one carried in the
// answer, one named and downloaded by attachment id) and a plain alternative.

#include "support/GmailMailbox.h"

#include <QString>

namespace veltrona::bench {

inline constexpr char largeThreadID[] = "big";

inline void addLargeThread(veltrona::test::GmailMailbox& box)
{
    using veltrona::test::Mail;
    QByteArray image(33000, '\0');
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 7919) & 0xff);
    image.replace(0, 8, QByteArray::fromHex("89504e470d0a1a0a"));
    QString paragraph;
    for (int i = 0; i < 30; ++i)
        paragraph += QString("<p style=\"color:#333\">Paragraphe %1 avec <b>du texte</b> et <a href=\"https://exemple.fr/%1\">un lien</a>.</p>").arg(i);
    for (int m = 0; m < 40; ++m) {
        box.add(Mail(QString("m%1").arg(m, 2, 10, QChar('0'))).thread(largeThreadID).from("Élodie <elodie@exemple.fr>").to("moi@exemple.fr")
                    .subject("Dossier").text("Version texte du message.\n" + QString(2000, 'x'))
                    .html("<html><body>" + paragraph + "<img src=\"cid:a" + QString::number(m) + "\"><img src=\"cid:b" + QString::number(m)
                          + "\"></body></html>")
                    .inlineImage("a" + QByteArray::number(m), "image/png", image)
                    .inlineImage("b" + QByteArray::number(m), "image/png", image, "photo.png"));
    }
}

}  // namespace veltrona::bench
