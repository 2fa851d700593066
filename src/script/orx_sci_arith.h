// The language's integer arithmetic, shared by the scalar and the vector
// executors: char and int wrap around modulo 2^n as the language defines,
// computed in unsigned arithmetic so that C++ never sees a signed overflow.
#pragma once

#include <type_traits>

template <class T>
T wrapAdd(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
  } else {
    return a + b;
  }
}
template <class T>
T wrapSub(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
  } else {
    return a - b;
  }
}
template <class T>
T wrapMul(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) * static_cast<U>(b)));
  } else {
    return a * b;
  }
}
template <class T>
T wrapDiv(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    // Char divides as ints; the smallest int by -1 wraps instead of trapping.
    int x = a, y = b;
    if (y == -1) return wrapSub<T>(0, a);
    return static_cast<T>(x / y);
  } else {
    return a / b;
  }
}
// Integers negate modulo 2^n (the smallest value stays); floats flip the
// sign bit, so 0.0 gives -0.0.
template <class T>
T wrapNeg(T a) {
  if constexpr (std::is_integral_v<T>) return wrapSub<T>(0, a);
  else return -a;
}
