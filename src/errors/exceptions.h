#pragma once

#include <exception>
#include <string>

namespace vendrill {

// Base of every error the program raises: it carries the whole user-visible
// text, which the error presentation may rewrite before showing it.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }

  private:
    std::string message_;
};

// The program's own errors with fixed English texts.
class EMyException : public Exception {
  public:
    using Exception::Exception;
};

// A database location that cannot be split into server, path and protocol.
class EOperationError : public EMyException {
  public:
    using EMyException::EMyException;
};

// The silent error: the application drops it without showing anything.
class EAbort : public Exception {
  public:
    EAbort() : Exception("Operation aborted") {}
};

// A text that does not read as an integer, and similar conversion failures.
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

}  // namespace vendrill
