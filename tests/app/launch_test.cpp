/*
 * Checks that one identifier, matched character for character, yields the helper role, and that
 * the near misses tried here, such as another letter case or a trailing space, fall back to the
 * window role.
 */
#include "app/VeltronaLaunch.h"

#include <gtest/gtest.h>

using namespace veltrona;
using Role = VeltronaLaunch::Role;

TEST(VeltronaLaunch, OnlyTheExactHelperIdentifierMakesTheHelper)
{
    struct Case {
        // std::nullopt stands for no identifier at all, which is tested apart from a null string.
        std::optional<QString> identifier;
        Role role;
    } cases[] = {
        {QStringLiteral("app.veltrona.Veltrona.notifications"), Role::helper},
        {QStringLiteral("app.veltrona.Veltrona"), Role::window},
        {QStringLiteral("app.veltrona.veltrona.notifications"), Role::window},
        {QStringLiteral("APP.VELTRONA.VELTRONA.NOTIFICATIONS"), Role::window},
        {QStringLiteral("app.veltrona.Veltrona.notifications "), Role::window},
        {QString(), Role::window},
        {std::nullopt, Role::window},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VeltronaLaunch::role(c.identifier), c.role) << (c.identifier ? c.identifier->toStdString() : "none");
}
