// The general exception class and the platform's own errors.
// Every codec exception derives directly from Exception and carries only its message.
#pragma once

#include <exception>
#include <string>

namespace pngcodec {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // Context that is not part of the message, for a caller that shows more than it:
    // the file the failure concerns, and the operating system's reason
    // ("Permission denied") when a system call failed.
    const std::string& File() const noexcept { return file_; }
    void SetFile(std::string file) { file_ = std::move(file); }
    const std::string& Reason() const noexcept { return reason_; }
    void SetReason(std::string reason) { reason_ = std::move(reason); }

private:
    std::string message_;
    std::string file_;
    std::string reason_;
};

// The error with the reason an errno value stands for.
std::string SystemReason(int error);
template <class E>
E WithSystemReason(E error, int errnoValue) {
    if (errnoValue != 0) error.SetReason(SystemReason(errnoValue));
    return error;
}

// Stream errors: "Cannot open file %s", "Cannot create file %s", "Stream write error".
class EStreamError : public Exception { using Exception::Exception; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };

// "Cannot assign a %s to a %s".
class EConvertError : public Exception { using Exception::Exception; };
// A cast of an object to a class it is not.
class EInvalidCast : public Exception { using Exception::Exception; };
// "List index out of bounds (%d)".
class EListError : public Exception { using Exception::Exception; };
// Graphics errors such as "Unsupported clipboard format".
class EInvalidGraphic : public Exception { using Exception::Exception; };
// Graphics resources that cannot be had.
class EOutOfResources : public Exception { using Exception::Exception; };

namespace platform_text {
inline constexpr const char* StreamWriteError = "Stream write error";
inline constexpr const char* InvalidCast = "Invalid class typecast";
inline constexpr const char* UnsupportedClipboardFormat = "Unsupported clipboard format";
// Reasons a file gives for not reading as one.
inline constexpr const char* IsAFolder = "is a folder";
inline constexpr const char* EmptyFile = "empty file";
std::string CannotOpenFile(const std::string& name);
std::string CannotCreateFile(const std::string& name);
std::string ListIndexOutOfBounds(long long index);
std::string CannotAssign(const std::string& source, const std::string& destination);
}  // namespace platform_text

}  // namespace pngcodec
