/*
 * Checks how a base address is turned into the four Google service addresses. A table feeds
 * fromBaseUrl unset, empty, accepted and rejected values, then compares both the resulting
 * endpoints and the warning. A second test pins the four separate hosts that google() returns,
 * which the first test checks only through isGoogle().
 */
#include "app/GoogleEndpoints.h"

#include <gtest/gtest.h>

using namespace veltrona;

TEST(GoogleEndpoints, OnlyALoopbackBaseReplacesGoogle)
{
    // Some rows are near misses: 127.0.0.1.example.com merely starts with the loopback address, so
    // a prefix match would wrongly accept it, and localhost is refused because only the literal
    // addresses count.
    struct Case {
        std::optional<QByteArray> value;
        std::optional<QString> base;  // none: Google's hosts
        bool warns;
    } cases[] = {
        {std::nullopt, std::nullopt, false},
        {QByteArray(), std::nullopt, false},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", false},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", false},
        {"https://127.0.0.1", "https://127.0.0.1", false},
        {"http://[::1]:9000", "http://[::1]:9000", false},
        {"http://localhost:8080", std::nullopt, true},
        {"http://127.0.0.2:8080", std::nullopt, true},
        {"http://10.0.0.1:8080", std::nullopt, true},
        {"https://gmail.googleapis.com", std::nullopt, true},
        {"http://127.0.0.1.example.com", std::nullopt, true},
        {"http://user@127.0.0.1:8080", std::nullopt, true},
        {"http://127.0.0.1:8080/prefix", std::nullopt, true},
        {"http://127.0.0.1:8080/?x=1", std::nullopt, true},
        {"ftp://127.0.0.1", std::nullopt, true},
        {"127.0.0.1:8080", std::nullopt, true},
        {"not a url", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value->toStdString() : "unset");
        // Declared inside the loop so that a message from one case cannot satisfy the next.
        QString warning;
        const GoogleEndpoints endpoints = GoogleEndpoints::fromBaseUrl(c.value, &warning);
        EXPECT_EQ(!warning.isEmpty(), c.warns);
        if (c.warns) {
            EXPECT_TRUE(warning.contains("VELTRONA_GOOGLE_BASE_URL"));
        }
        if (!c.base) {
            EXPECT_TRUE(endpoints.isGoogle());
            continue;
        }
        // QUrl equality tells an empty path from "/", so the row ending in 8080/ passes only if
        // the slash was dropped.
        const QUrl base(*c.base);
        EXPECT_EQ(endpoints.api, base);
        EXPECT_EQ(endpoints.authorization, base);
        EXPECT_EQ(endpoints.token, base);
        EXPECT_EQ(endpoints.userInfo, base);
    }
}

TEST(GoogleEndpoints, GoogleHostsByDefault)
{
    const GoogleEndpoints google = GoogleEndpoints::google();
    EXPECT_EQ(google.api, QUrl("https://gmail.googleapis.com"));
    EXPECT_EQ(google.authorization, QUrl("https://accounts.google.com"));
    EXPECT_EQ(google.token, QUrl("https://oauth2.googleapis.com"));
    EXPECT_EQ(google.userInfo, QUrl("https://openidconnect.googleapis.com"));
}
