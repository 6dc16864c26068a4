#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

namespace veltrona::test {

// Runs `body` and returns the error of type E it throws; any other outcome fails the test.
template <typename E, typename F>
E expectError(F&& body)
{
    try {
        body();
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::logic_error("nothing thrown");
}

}  // namespace veltrona::test
