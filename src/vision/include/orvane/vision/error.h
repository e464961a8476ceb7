#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace orvane::vision {

// Kinds of failure, after the status codes MediaPipe's task API answers with.
enum class ErrorCode {
  kInvalidArgument,     // bad input: empty image, timestamp not increasing, bad option value
  kFailedPrecondition,  // call that does not fit the running mode, or a closed landmarker
  kUnimplemented,       // an option this engine does not support
  kModel,               // model bundle unreadable or without the expected members
  kInternal,            // a failure while running a frame
};

// Every failure of the landmarkers; the message names the landmarker, file or frame concerned.
class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ErrorCode code() const { return code_; }

 private:
  ErrorCode code_;
};

// A result or the error that replaced it; what a LIVE_STREAM callback receives.
template <typename T>
class StatusOr {
 public:
  StatusOr(T value) : value_(std::move(value)) {}
  StatusOr(Error error) : value_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(value_); }
  // Throws the error when there is no value.
  const T& value() const {
    if (!ok()) throw std::get<Error>(value_);
    return std::get<T>(value_);
  }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<Error>(value_); }

  // The value to overwrite in place, keeping the storage of the one before; an error held is
  // replaced by a default value first.
  T& value_to_fill() {
    if (!ok()) value_.template emplace<T>();
    return std::get<T>(value_);
  }

 private:
  std::variant<T, Error> value_;
};

}  // namespace orvane::vision
