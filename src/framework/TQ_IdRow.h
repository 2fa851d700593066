// One row of a class's attribute table: an id and how Get answers it and Set
// runs it. A usual class lists its own ids once, in one table, and
// TQ_DEFINE_CLASS (TQ_ClassStatics.h) builds its Get/Set chain from it:
// class script first, then the first row that answers the id in that
// direction, then the base class.
//
//   using O = SW_Foo;
//   using R = TQ_IdRow<O>;
//   const R kRows[] = {
//       R::Int<&O::_count>("Count"),               // "%d"; strtol; no int is refused
//       R::Double<&O::_dt>("DeltaT"),              // "%.15g"; strtod
//       R::Float<&O::_size>("Size"),               // "%g"; strtod to float
//       R::Text<&O::_name>("Name"),                // the text as it is
//       R::Floats<&O::_color>("Color"),            // float[2..4]: "%g" each; " %f %f ..." read
//       R::Doubles<&O::_origin>("Origin"),         // double[2..3]: "%.15g" each; " %lf ..."
//       R::Double<&O::_min, &O::Min>("Min"),       // plain Get, Set through a member function
//       R::Get<&O::Unit>("Unit"),                  // Get only: const member or static function
//       R::Get("Opts", [](const O&) { return TQ_String("a%TQ_SEP%b"); }),
//       R::Vis("MinVis", [](const O& o) { return o._auto ? "r" : "w"; }),
//       R::ReadOnly(R::Int<&O::_numPoints>("NumPoints")),
//       R::Command<&O::Run>("Run"),                // Set only: f(value) or f()
//       R::Command("Reset", [](O& o, const TQ_String&) { o._count = 0; }),
//   };
//
// A plain row names a member (or a static variable of the class, shared by
// all its objects). Rows are compile-time data: no allocation, no
// registration; a lookup is a scan of the table, fast beside the macro line
// that asked for it.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <type_traits>

#include "TQ_String.h"

// Why text cannot be the value of a number row, null when it can: up to
// `most` numbers (at least one) separated by blanks, each an int in range
// when `whole` (written with or without a fraction of zeros). "abc", ""
// and "600,250" are no numbers, not 0 or 600.
inline const char* TQ_NumbersRefusal(const char* text, int most, bool whole) {
  const char* p = text;
  int count = 0;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    if (!*p) break;
    if (++count > most) return most == 1 ? "is no number" : "holds too many numbers";
    char* end = nullptr;
    if (whole) {
      errno = 0;
      const long long n = std::strtoll(p, &end, 10);
      if (end == p) return "is no whole number";
      if (errno == ERANGE || n < INT_MIN || n > INT_MAX)
        return "lies outside the int range [-2147483648, 2147483647]";
      // "20.0" (a script's %f) is the whole number 20; "20.5" is none.
      if (*end == '.') {
        end++;
        while (*end == '0') end++;
      }
    } else {
      std::strtod(p, &end);
      if (end == p) return "is no number";
    }
    p = end;
    if (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
      return whole ? "is no whole number" : "is no number";
  }
  return count == 0 ? "is no number" : nullptr;
}

template <class T>
struct TQ_IdRow {
  using Getter = TQ_String (*)(const T&);
  using Setter = void (*)(T&, const TQ_String&);
  using VisGetter = const char* (*)(const T&);

  const char* id;
  Getter get;     // null: Get passes the id on (unless vis answers)
  Setter set;     // null: Set passes the id on
  VisGetter vis;  // a "...Vis" answer: "w", "r" or "-"
  // Why a value cannot be set, null when it can (number rows refuse text
  // that is no number; Set then changes nothing).
  const char* (*refusal)(const TQ_String&) = nullptr;

  // ---- plain members, one row for Get and Set; Fn, when given, runs Set ----
  template <auto M, auto Fn = nullptr>
  static constexpr TQ_IdRow Int(const char* id) {
    return plain<Kind::Int, M, Fn>(id);
  }
  template <auto M, auto Fn = nullptr>
  static constexpr TQ_IdRow Double(const char* id) {
    return plain<Kind::Double, M, Fn>(id);
  }
  template <auto M, auto Fn = nullptr>
  static constexpr TQ_IdRow Float(const char* id) {
    return plain<Kind::Float, M, Fn>(id);
  }
  template <auto M, auto Fn = nullptr>
  static constexpr TQ_IdRow Text(const char* id) {
    return plain<Kind::Text, M, Fn>(id);
  }
  template <auto M, auto Fn = nullptr>  // float[2..4]
  static constexpr TQ_IdRow Floats(const char* id) {
    return plain<Kind::Floats, M, Fn>(id);
  }
  template <auto M, auto Fn = nullptr>  // double[2..3]
  static constexpr TQ_IdRow Doubles(const char* id) {
    return plain<Kind::Doubles, M, Fn>(id);
  }

  // ---- answers, commands, visibility ----
  // Get only, from a const member function or a static function returning text.
  template <auto Fn>
  static constexpr TQ_IdRow Get(const char* id) {
    return {id, &answer<Fn>, nullptr, nullptr};
  }
  static constexpr TQ_IdRow Get(const char* id, Getter get) { return {id, get, nullptr, nullptr}; }
  // Set only, from a member or static function taking the value, or taking
  // nothing (the value is then not used).
  template <auto Fn>
  static constexpr TQ_IdRow Command(const char* id) {
    return {id, nullptr, &run<Fn>, nullptr};
  }
  static constexpr TQ_IdRow Command(const char* id, Setter set) {
    return {id, nullptr, set, nullptr};
  }
  // Both directions by hand, for what is no plain member.
  static constexpr TQ_IdRow GetSet(const char* id, Getter get, Setter set) {
    return {id, get, set, nullptr};
  }
  static constexpr TQ_IdRow Vis(const char* id, VisGetter vis) {
    return {id, nullptr, nullptr, vis};
  }
  // A plain row that Get answers and Set passes on: R::ReadOnly(R::Int<&O::_n>("N")).
  static constexpr TQ_IdRow ReadOnly(TQ_IdRow row) {
    row.set = nullptr;
    return row;
  }

 private:
  enum class Kind { None, Int, Double, Float, Text, Floats, Doubles };

  // The variable a plain row names: o.*M for a member, *M for a static.
  template <auto M>
  static auto& ref(T& o) {
    if constexpr (std::is_member_object_pointer_v<decltype(M)>)
      return o.*M;
    else
      return *M;
  }
  template <auto M>
  static const auto& ref(const T& o) {
    if constexpr (std::is_member_object_pointer_v<decltype(M)>)
      return o.*M;
    else
      return *M;
  }
  template <auto M>
  using Value = std::remove_cvref_t<decltype(ref<M>(std::declval<T&>()))>;

  // The kind of row a member type takes; None for a type no row reads.
  template <class V>
  static constexpr Kind kindOf() {
    if constexpr (std::is_same_v<V, int>) return Kind::Int;
    if constexpr (std::is_same_v<V, double>) return Kind::Double;
    if constexpr (std::is_same_v<V, float>) return Kind::Float;
    if constexpr (std::is_same_v<V, TQ_String>) return Kind::Text;
    if constexpr (std::is_array_v<V>) {
      using E = std::remove_extent_t<V>;
      constexpr auto n = std::extent_v<V>;
      if constexpr (std::is_same_v<E, float> && n >= 2 && n <= 4) return Kind::Floats;
      if constexpr (std::is_same_v<E, double> && n >= 2 && n <= 3) return Kind::Doubles;
    }
    return Kind::None;
  }
  template <Kind K, auto M, auto Fn>
  static constexpr TQ_IdRow plain(const char* id) {
    static_assert(kindOf<Value<M>>() == K, "the row's kind does not fit the member's type");
    return {id, &getPlain<M>, setter<Fn>(&setPlain<M>), nullptr, numbersRefusal<K, Value<M>>()};
  }
  template <Kind K, class V>
  static constexpr auto numbersRefusal() -> const char* (*)(const TQ_String&) {
    if constexpr (K == Kind::Int)
      return [](const TQ_String& v) { return TQ_NumbersRefusal(v.c_str(), 1, true); };
    else if constexpr (K == Kind::Double || K == Kind::Float)
      return [](const TQ_String& v) { return TQ_NumbersRefusal(v.c_str(), 1, false); };
    else if constexpr (K == Kind::Floats || K == Kind::Doubles)
      return [](const TQ_String& v) {
        return TQ_NumbersRefusal(v.c_str(), static_cast<int>(std::extent_v<V>), false);
      };
    else
      return nullptr;
  }

  template <auto M>
  static TQ_String getPlain(const T& o) {
    if constexpr (std::is_array_v<Value<M>>)
      return TQ_String(ref<M>(o), static_cast<int>(std::extent_v<Value<M>>));
    else
      return TQ_String(ref<M>(o));  // int "%d", double "%.15g", float "%g", text as it is
  }
  template <auto M>
  static void setPlain(T& o, const TQ_String& v) {
    using V = Value<M>;
    if constexpr (std::is_array_v<V>) {
      constexpr auto n = std::extent_v<V>;
      auto* p = ref<M>(o);
      if constexpr (n == 2)
        v.f2(p);
      else if constexpr (n == 3)
        v.f3(p);
      else
        v.f4(p);
    } else if constexpr (std::is_same_v<V, int>) {
      ref<M>(o) = v.ToInt();
    } else if constexpr (std::is_same_v<V, TQ_String>) {
      ref<M>(o) = v;
    } else {
      ref<M>(o) = static_cast<V>(v.ToDouble());
    }
  }

  template <auto Fn>
  static TQ_String answer(const T& o) {
    if constexpr (std::is_member_function_pointer_v<decltype(Fn)>)
      return std::invoke(Fn, o);
    else
      return Fn();
  }
  template <auto Fn>
  static void run(T& o, const TQ_String& v) {
    if constexpr (std::is_member_function_pointer_v<decltype(Fn)>) {
      if constexpr (std::is_invocable_v<decltype(Fn), T&, const TQ_String&>)
        std::invoke(Fn, o, v);
      else
        std::invoke(Fn, o);
    } else {
      Fn(v);
    }
  }
  template <auto Fn>
  static constexpr Setter setter(Setter plain) {
    if constexpr (std::is_same_v<decltype(Fn), std::nullptr_t>)
      return plain;
    else
      return &run<Fn>;
  }
};

// A class's table as its Get/Set chain sees it; {} for a class without ids.
template <class T>
using TQ_IdRows = std::span<const TQ_IdRow<T>>;

// The first row for id that answers Get (get or vis) or runs Set, or null.
// Ids compare byte for byte.
template <class T>
const TQ_IdRow<T>* TQ_FindGetRow(TQ_IdRows<T> rows, const TQ_String& id) {
  for (const TQ_IdRow<T>& row : rows)
    if ((row.get || row.vis) && std::strcmp(row.id, id.c_str()) == 0) return &row;
  return nullptr;
}
template <class T>
const TQ_IdRow<T>* TQ_FindSetRow(TQ_IdRows<T> rows, const TQ_String& id) {
  for (const TQ_IdRow<T>& row : rows)
    if (row.set && std::strcmp(row.id, id.c_str()) == 0) return &row;
  return nullptr;
}
