#pragma once
// The program's error classes. Every error knows the class name that the error report prints
// in front of its message ("Exception: ...", "EIBInterBaseError: ...").

#include <exception>
#include <string>

namespace platform {

// The plain error class: every failure of the program's own, with its (UTF-8) message.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    virtual const char* className() const noexcept { return "Exception"; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A value that cannot be converted to the kind asked for ("'12a' is not a valid integer value").
class EConvertError : public Exception {
public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EConvertError"; }
};

// A file that cannot be created or replaced.
class EFCreateError : public Exception {
public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EFCreateError"; }
};

// Any other failure of the file system (a write that fails, a folder that cannot be read).
class EInOutError : public Exception {
public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EInOutError"; }
};

}  // namespace platform
