#pragma once

// Shared helpers of the fuzz targets: how raw bytes become the texts the program receives.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace veltrona::fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Text as it arrives from the network or the keyboard: UTF-8, invalid sequences replaced.
inline QString text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Any sequence of UTF-16 code units, lone surrogates included, as a QString can hold them.
inline QString codeUnits(const uint8_t* data, size_t size)
{
    return QString(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
}

// A broken promise of the code under test: stop here so that the fuzzer keeps the input.
inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace veltrona::fuzz
