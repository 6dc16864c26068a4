#pragma once

#include <QString>

#include <exception>
#include <string>

namespace veltrona {

// Every failure that may reach the user derives from this: `description()` is the French text
// the window shows. `what()` is for logs and test output only.
class Error : public std::exception {
public:
    virtual QString description() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string whatText_;
};

// A task was cancelled. Never shown to the user.
class CancellationError final : public Error {
public:
    QString description() const override;
};

// Transport-level failures, with the codes callers need to tell apart.
class UrlError final : public Error {
public:
    enum class Code {
        Unknown,
        BadUrl,
        TimedOut,
        CannotFindHost,
        CannotConnectToHost,
        NetworkConnectionLost,
        NotConnectedToInternet,
        SecureConnectionFailed,
        BadServerResponse,
        CannotParseResponse,
        Cancelled,
    };
    explicit UrlError(Code code) : code_(code) {}
    Code code() const { return code_; }
    QString description() const override;

private:
    Code code_;
};

// A POSIX failure of the system itself (a clock, a process), not of a file.
class PosixError final : public Error {
public:
    explicit PosixError(int code) : code_(code) {}
    int code() const { return code_; }
    QString description() const override;

private:
    int code_;
};

// A file could not be read, written, created, deleted or locked. `code()` is the system's errno
// when one is known (EFBIG for a stored file over its size limit), else 0.
class FileError final : public Error {
public:
    enum class Kind { Read, Write, CreateFolder, Delete, Lock };
    FileError(Kind kind, QString path, QString reason = {})
        : kind_(kind), path_(std::move(path)), reason_(std::move(reason)) {}
    FileError(Kind kind, QString path, int code);
    Kind kind() const { return kind_; }
    const QString& path() const { return path_; }
    int code() const { return code_; }
    QString description() const override;

private:
    Kind kind_;
    QString path_;
    QString reason_;
    int code_ = 0;
};

// Stored or received data did not have the expected form.
class DecodingError final : public Error {
public:
    explicit DecodingError(QString detail = {}) : detail_(std::move(detail)) {}
    const QString& detail() const { return detail_; }
    QString description() const override;

private:
    QString detail_;
};

// The text of any exception, for callers that show or log failures.
QString describe(const std::exception& error);
QString describe(std::exception_ptr error);

bool isCancellation(std::exception_ptr error);

}  // namespace veltrona
