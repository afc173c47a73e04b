#pragma once
// A small expected-like result: a value or an error, for operations that can
// fail at run time (files, devices). Callers decide how to report the error.
//
// The error number is taken where the call failed (Error::from_errno right
// after it), never read later, since anything in between may change errno.
#include <cassert>
#include <cerrno>
#include <string>
#include <utility>
#include <variant>

namespace pc {

struct Error {
  std::string message;  // one line, for the user
  int sys_errno = 0;    // errno of the failed system call, 0 when none
  int code = 0;         // the number of the program's error page for it, 0 when none

  // `message` with the errno of the call that has just failed.
  static Error from_errno(std::string message) { return Error{std::move(message), errno}; }
};

template <typename T>
class [[nodiscard]] Result {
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
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const {
    assert(!ok());
    return std::get<1>(v_);
  }
  // The value, or `fallback` when there is an error.
  T value_or(T fallback) const { return ok() ? std::get<0>(v_) : fallback; }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Status(Unit{}); }

}  // namespace pc

// Inside a function that returns a Result or Status: evaluates `expr` (a
// Result) and returns its error from the enclosing function when it failed.
// RG_TRY_ASSIGN(var, expr) also binds the value to `var` (a reference).
#define RG_TRY(expr)                                         \
  do {                                                       \
    auto&& rg_try_result_ = (expr);                          \
    if (!rg_try_result_.ok()) return rg_try_result_.error(); \
  } while (0)

#define RG_TRY_CONCAT_(a, b) a##b
#define RG_TRY_NAME_(line) RG_TRY_CONCAT_(rg_try_value_, line)
#define RG_TRY_ASSIGN(var, expr)                                           \
  auto&& RG_TRY_NAME_(__LINE__) = (expr);                                  \
  if (!RG_TRY_NAME_(__LINE__).ok()) return RG_TRY_NAME_(__LINE__).error(); \
  auto& var = RG_TRY_NAME_(__LINE__).value()
