#pragma once
// A small expected-like result: a value or an error, for operations that can
// fail at run time (files, devices). Callers decide how to report the error.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace pc {

struct Error {
  std::string message;  // one line, for the user
  int sys_errno = 0;    // errno of the failed system call, 0 when none
};

template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const {
    assert(ok());
    return std::get<0>(v_);
  }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const Error& error() const {
    assert(!ok());
    return std::get<1>(v_);
  }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Status(Unit{}); }

}  // namespace pc
