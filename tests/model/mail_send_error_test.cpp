#include "model/MailSendError.h"

#include <gtest/gtest.h>

using namespace veltrona;

TEST(MailSendError, FrenchTexts)
{
    struct Case {
        MailSendError error;
        const char* text;
    } cases[] = {
        {MailSendError::rejected(404), "Gmail a refusé l’envoi (HTTP 404)."},
        {MailSendError::unreadableAttachment(" Rapport %1 final.pdf"), "Impossible de lire le fichier «  Rapport %1 final.pdf »."},
        {MailSendError::recipients(), "Saisis une adresse valide par destinataire, séparée par une virgule."},
        {MailSendError::unsendableAddress("иван@пример.рф"),
         "Impossible d’envoyer à « \u2068иван@пример.рф\u2069 » : les accents et les lettres non latines avant le « @ » "
         "ne sont pas pris en charge."},
        {MailSendError::sender(), "Impossible de déterminer une adresse d’expéditeur Gmail valide."},
        {MailSendError::emptyReply(), "Écris une réponse avant de l’envoyer."},
        {MailSendError::emptyFeedback(), "Écris un message avant de l’envoyer."},
        {MailSendError::missingOriginal(), "Impossible de récupérer le message d’origine pour le joindre au transfert."},
        {MailSendError::permission(), "Gmail demande une autorisation d’envoi. Clique sur Autoriser l’envoi."},
        {MailSendError::tooLarge(), "Le message à envoyer dépasse la taille acceptée par Gmail."},
        {MailSendError::uncertain(), "Gmail n’a pas confirmé l’envoi. Vérifie les messages envoyés avant de réessayer."},
        {MailSendError::attachmentsTooLarge(), "La taille totale des pièces jointes dépasse 25 Mo."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.text));
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

TEST(MailSendError, Equality)
{
    EXPECT_EQ(MailSendError::rejected(500), MailSendError::rejected(500));
    EXPECT_FALSE(MailSendError::rejected(500) == MailSendError::rejected(502));
    EXPECT_FALSE(MailSendError::recipients() == MailSendError::sender());
}
