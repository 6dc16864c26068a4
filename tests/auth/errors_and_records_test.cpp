/*
 * Pins what users read and what gets stored: the French error texts, the JSON forms of credentials
 * and account, and the rules for accepting a client file, a profile or a photo address. Most
 * checks compare whole strings, so a changed word or a different key order fails. Records are
 * written with toJson() and read back with fromJson(), while malformed input must end in an empty
 * optional or a particular error. The tests share no state and can run in any order.
 */
#include "auth/GoogleAuth.h"
#include "auth/GoogleCredentials.h"
#include "auth/GoogleUserProfile.h"
#include "auth/KeychainFailure.h"
#include "auth/SignInError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unordered_set>

using namespace veltrona;

TEST(SignInError, TextsEqualityAndHash)
{
    const std::pair<SignInError::Case, const char*> table[] = {
        {SignInError::Case::desktopCredentials,
         "Sélectionne le fichier JSON d’un client OAuth Google de type Application de bureau."},
        {SignInError::Case::browser, "Impossible d’ouvrir la page de connexion dans ton navigateur."},
        {SignInError::Case::timeout, "La connexion a expiré. Relance-la depuis Veltrona."},
        {SignInError::Case::refused, "Google n’a pas autorisé la lecture des mails."},
        {SignInError::Case::token, "Google n’a pas accepté la connexion. Vérifie le client OAuth et réessaie."},
        {SignInError::Case::expired, "L’autorisation a expiré. Reconnecte ton compte Gmail."},
    };
    std::unordered_set<SignInError> distinct;
    for (const auto& [value, text] : table) {
        EXPECT_EQ(SignInError(value).description(), QString::fromUtf8(text));
        // Checks for the typographic apostrophe U+2019 apart from the comparison above. The
        // time-out text is let off because it has no apostrophe at all.
        EXPECT_TRUE(SignInError(value).description().contains(QChar(0x2019)) || value == SignInError::Case::timeout
                    || value == SignInError::Case::token);
        EXPECT_EQ(SignInError(value), SignInError(value));
        EXPECT_EQ(qHash(SignInError(value)), qHash(SignInError(value)));
        // Each case goes in twice, so 12 insertions must leave 6 elements: more would mean that
        // equal errors are not recognised as such, fewer that two cases compare equal.
        distinct.insert(SignInError(value));
        distinct.insert(SignInError(value));
    }
    EXPECT_EQ(distinct.size(), 6u);
    EXPECT_FALSE(SignInError::token() == SignInError::expired());
}

TEST(KeychainFailure, Texts)
{
    // The action's text lands right after "a refusé" and the code is printed with its sign. An
    // action therefore has to be a noun phrase with its own article, such as "la suppression de la
    // connexion".
    EXPECT_EQ(KeychainFailure::access(KeychainFailure::deleteAction(), -25300).description(),
              QString::fromUtf8("Le trousseau du système a refusé la suppression de la connexion (code -25300)."));
    EXPECT_EQ(KeychainFailure::access(KeychainFailure::notificationsRemoveAction(), 7).description(),
              QString::fromUtf8("Le trousseau du système a refusé le retrait de l’accès de Veltrona Notifications (code 7)."));
    EXPECT_EQ(KeychainFailure::unreadable().description(),
              QString::fromUtf8("Les données de connexion dans le trousseau sont illisibles. Reconnecte Gmail."));
    const std::pair<QString, const char*> actions[] = {
        {KeychainFailure::saveAction(), "l’enregistrement de la connexion"},
        {KeychainFailure::loadAction(), "la lecture de la connexion"},
        {KeychainFailure::deleteAction(), "la suppression de la connexion"},
        {KeychainFailure::notificationsSaveAction(), "l’autorisation de Veltrona Notifications"},
        {KeychainFailure::notificationsLoadAction(), "la lecture de la connexion en arrière-plan"},
        {KeychainFailure::notificationsRemoveAction(), "le retrait de l’accès de Veltrona Notifications"},
    };
    for (const auto& [action, text] : actions)
        EXPECT_EQ(action, QString::fromUtf8(text));
}

TEST(GoogleCredentials, ReadsDesktopClientFiles)
{
    QTemporaryDir folder;
    struct Case {
        const char* name;
        std::optional<QByteArray> contents;  // no file at all when absent
        // Absent when read() must throw desktopCredentials instead of returning something.
        std::optional<GoogleCredentials> expected;
    };
    const QString id = QStringLiteral("123-abc.apps.googleusercontent.com");
    // The client must sit under "installed" in a top-level object, and its ID must be a string
    // that ends with Google's suffix; containing the suffix is not enough. A missing or null
    // secret counts as none, but a secret of another type rejects the file. Unknown keys are
    // ignored.
    const Case cases[] = {
        {"with secret",
         R"({"installed":{"client_id":"123-abc.apps.googleusercontent.com","project_id":"p","client_secret":"GOCSPX-s","redirect_uris":["http://localhost"]},"other":1})",
         GoogleCredentials{id, QStringLiteral("GOCSPX-s")}},
        {"without secret", R"({"installed":{"client_id":"123-abc.apps.googleusercontent.com"}})", GoogleCredentials{id, std::nullopt}},
        {"null secret", R"({"installed":{"client_id":"123-abc.apps.googleusercontent.com","client_secret":null}})",
         GoogleCredentials{id, std::nullopt}},
        {"web client", R"({"web":{"client_id":"123-abc.apps.googleusercontent.com","client_secret":"s"}})", std::nullopt},
        {"foreign id", R"({"installed":{"client_id":"123-abc.example.com"}})", std::nullopt},
        {"suffix in the middle", R"({"installed":{"client_id":"x.apps.googleusercontent.com.evil"}})", std::nullopt},
        {"number id", R"({"installed":{"client_id":123}})", std::nullopt},
        {"number secret", R"({"installed":{"client_id":"123-abc.apps.googleusercontent.com","client_secret":5}})", std::nullopt},
        {"empty", QByteArray(), std::nullopt},
        {"not JSON", "client_id=123", std::nullopt},
        {"array", R"([{"installed":{"client_id":"123-abc.apps.googleusercontent.com"}}])", std::nullopt},
        {"missing file", std::nullopt, std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        // The index advances for every case, so the one without a file looks for client11.json,
        // which no earlier case has written.
        const QString path = folder.filePath(QStringLiteral("client%1.json").arg(index++));
        if (c.contents) {
            QFile file(path);
            // Going on after a failed write would let the cases that expect a rejection pass
            // merely because there is no file.
            if (!file.open(QIODevice::WriteOnly)) {
                ADD_FAILURE() << c.name << ": cannot write " << path.toStdString();
                continue;
            }
            // The QFile ends with this block, which flushes and closes it before read() opens the
            // same path.
            file.write(*c.contents);
        }
        if (c.expected) {
            EXPECT_EQ(GoogleCredentials::read(path), *c.expected) << c.name;
        } else {
            // The error's value is compared too, which EXPECT_THROW would not do. ADD_FAILURE lets
            // the remaining cases run.
            try {
                GoogleCredentials::read(path);
                ADD_FAILURE() << c.name << " was accepted";
            } catch (const SignInError& error) {
                EXPECT_EQ(error, SignInError::desktopCredentials()) << c.name;
            }
        }
    }
}

TEST(GoogleCredentials, CodingAndPackagedFile)
{
    const GoogleCredentials withSecret{QStringLiteral("a.apps.googleusercontent.com"), QStringLiteral("s")};
    const GoogleCredentials without{QStringLiteral("a.apps.googleusercontent.com"), std::nullopt};
    EXPECT_EQ(json::serialize(withSecret.toJson()), R"({"client_id":"a.apps.googleusercontent.com","client_secret":"s"})");
    // An absent secret leaves no key behind, rather than a null.
    EXPECT_EQ(json::serialize(without.toJson()), R"({"client_id":"a.apps.googleusercontent.com"})");
    EXPECT_EQ(GoogleCredentials::fromJson(withSecret.toJson()), withSecret);
    EXPECT_EQ(GoogleCredentials::fromJson(without.toJson()), without);

    QTemporaryDir first, second;
    EXPECT_FALSE(GoogleCredentials::packagedURL({first.path(), second.path()}));
    // The test's own data folders hold no packaged client either.
    EXPECT_FALSE(GoogleCredentials::packagedURL());
    QDir(second.path()).mkpath("veltrona");
    // Only the second folder gets the file, so the search has to go on past a folder without one.
    // The file stays empty and is still found: its contents are not judged at this point.
    QFile file(second.filePath("veltrona/GoogleOAuthClient.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(GoogleCredentials::packagedURL({first.path(), second.path()}), file.fileName());
}

TEST(GoogleAccount, Coding)
{
    GoogleAuth::Account bare{{QStringLiteral("c.apps.googleusercontent.com"), std::nullopt}, QStringLiteral("1//r")};
    EXPECT_EQ(json::serialize(bare.toJson()),
              R"({"credentials":{"client_id":"c.apps.googleusercontent.com"},"refreshToken":"1//r"})");
    EXPECT_EQ(GoogleAuth::Account::fromJson(bare.toJson()), bare);

    GoogleAuth::Account full = bare;
    full.credentials.clientSecret = QStringLiteral("s");
    full.sendGranted = true;
    // False is written out, whereas the flags left unset in `bare` produce no key, so the two stay
    // apart through a round trip.
    full.modifyGranted = false;
    full.profileGranted = true;
    full.cacheKey = QStringLiteral("k");
    full.email = QStringLiteral("A@b.c");
    EXPECT_EQ(json::serialize(full.toJson()),
              R"({"credentials":{"client_id":"c.apps.googleusercontent.com","client_secret":"s"},"refreshToken":"1//r",)"
              R"("sendGranted":true,"modifyGranted":false,"profileGranted":true,"cacheKey":"k","email":"A@b.c"})");
    EXPECT_EQ(GoogleAuth::Account::fromJson(full.toJson()), full);
    // The first text lacks the refresh token and the second has a string where a flag belongs;
    // both must fail rather than yield an account with defaults.
    EXPECT_THROW(GoogleAuth::Account::fromJson(json::parse(R"({"credentials":{"client_id":"c"}})")), DecodingError);
    EXPECT_THROW(GoogleAuth::Account::fromJson(json::parse(R"({"credentials":{"client_id":"c"},"refreshToken":"r","sendGranted":"yes"})")),
                 DecodingError);
}

TEST(GoogleUserProfile, DecodingAndPhoto)
{
    const auto nameOnly = GoogleUserProfile::decode(R"({"name":"Alice","sub":"1"})");
    ASSERT_TRUE(nameOnly);
    EXPECT_EQ(nameOnly->name, QStringLiteral("Alice"));
    EXPECT_FALSE(nameOnly->picture);
    EXPECT_FALSE(nameOnly->photoURL());
    // Unlike Account::fromJson(), decode() answers malformed input with an empty optional. The
    // unknown "sub" above does no harm.
    EXPECT_FALSE(GoogleUserProfile::decode("[]"));
    EXPECT_FALSE(GoogleUserProfile::decode(R"({"name":1})"));

    const std::pair<const char*, bool> pictures[] = {
        {"https://lh3.googleusercontent.com/a/photo=s96-c", true},
        {"http://lh3.googleusercontent.com/a", false},
        {"HTTPS://lh3.googleusercontent.com/a", false},
        {"https:///a", false},
        {"https:a", false},
        {"ftp://example.com/a", false},
        {"not a url", false},
    };
    for (const auto& [picture, has] : pictures) {
        GoogleUserProfile profile{std::nullopt, QString::fromLatin1(picture)};
        EXPECT_EQ(profile.photoURL().has_value(), has) << picture;
    }
}

// The challenge is the unpadded base64url form of the SHA-256 hash of the verifier's characters as
// they stand, not of the bytes they might decode to.
TEST(GoogleAuth, ChallengeAndScopes)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(GoogleAuth::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The order counts here as well as the set, since the joined text is compared whole.
    EXPECT_EQ(GoogleAuth::requestedScopes().join(' '),
              "https://www.googleapis.com/auth/gmail.readonly https://www.googleapis.com/auth/gmail.send "
              "https://www.googleapis.com/auth/gmail.modify openid https://www.googleapis.com/auth/userinfo.profile");
}
