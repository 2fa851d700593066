// The root namespace's library: the three constants and the 64 built-in
// functions, declared by parsing the declaration text into the root namespace
// and bound to their routines, so that scripts call them like any host
// routine and may take them as function handles.
#include "orx_sci_builtins.h"

#include <csignal>
#include <cstring>

#include "orx_sci_internal.h"

// Scripts are bound to these very variables, so a store through one changes the constant for the
// whole process; nothing here sets it back.
double orx_sci_pi = 3.14159265358979323846;
double orx_sci_Euler = 2.7182818284590452354;
double orx_sci_sqrt2 = 1.41421356237309504880;

namespace {

// One row of the binding table: the name as the declaration text spells it, and the address of
// either a variable or a function.
struct Builtin {
  const char* name;
  const void* address;
};

// A function pointer doesn't convert to a void pointer implicitly, hence the cast. It drops the
// signature, so the compiler can't notice a routine whose parameters differ from its declared
// prototype.
template <class F>
const void* routine(F* f) {
  return reinterpret_cast<const void*>(f);
}

// In binding order.
const Builtin builtins[] = {
    {"pi", &orx_sci_pi},
    {"e", &orx_sci_Euler},
    {"sqrt2", &orx_sci_sqrt2},
    {"getpid", routine(orx_sci_getpid)},
    {"exit", routine(orx_sci_exit)},
    {"system", routine(orx_sci_system)},
    {"sleep", routine(orx_sci_sleep)},
    {"sclock", routine(orx_sci_clock)},
    {"time", routine(orx_sci_time)},
    {"strftime", routine(orx_sci_strftime)},
    {"sqrt", routine(orx_sci_sqrt)},
    {"exp", routine(orx_sci_exp)},
    {"log", routine(orx_sci_log)},
    {"log10", routine(orx_sci_log10)},
    {"sin", routine(orx_sci_sin)},
    {"cos", routine(orx_sci_cos)},
    {"tan", routine(orx_sci_tan)},
    {"asin", routine(orx_sci_asin)},
    {"acos", routine(orx_sci_acos)},
    {"atan", routine(orx_sci_atan)},
    {"sinh", routine(orx_sci_sinh)},
    {"cosh", routine(orx_sci_cosh)},
    {"tanh", routine(orx_sci_tanh)},
    {"fabs", routine(orx_sci_fabs)},
    {"ceil", routine(orx_sci_ceil)},
    {"floor", routine(orx_sci_floor)},
    {"round", routine(orx_sci_round)},
    {"fmod", routine(orx_sci_fmod)},
    {"pow", routine(orx_sci_pow)},
    {"atan2", routine(orx_sci_atan2)},
    {"abs", routine(orx_sci_abs)},
    {"sign", routine(orx_sci_sign)},
    {"min", routine(orx_sci_min)},
    {"max", routine(orx_sci_max)},
    {"fix", routine(orx_sci_fix)},
    {"rand", routine(orx_sci_rand)},
    {"srand", routine(orx_sci_srand)},
    {"drand", routine(orx_sci_drand)},
    {"atoi", routine(orx_sci_atoi)},
    {"atof", routine(orx_sci_atof)},
    {"strcpy", routine(orx_sci_strcpy)},
    {"strncpy", routine(orx_sci_strncpy)},
    {"strcat", routine(orx_sci_strcat)},
    {"strncat", routine(orx_sci_strncat)},
    {"strcmp", routine(orx_sci_strcmp)},
    {"strncmp", routine(orx_sci_strncmp)},
    {"strlen", routine(orx_sci_strlen)},
    {"istrchr", routine(orx_sci_istrchr)},
    {"istrrchr", routine(orx_sci_istrrchr)},
    {"istrstr", routine(orx_sci_istrstr)},
    {"fopen", routine(orx_sci_fopen_x)},
    {"fclose", routine(orx_sci_fclose_x)},
    {"feof", routine(orx_sci_feof_x)},
    {"ferror", routine(orx_sci_ferror_x)},
    {"fgetc", routine(orx_sci_fgetc_x)},
    {"fgets", routine(orx_sci_fgets_x)},
    {"fputc", routine(orx_sci_fputc_x)},
    {"fputs", routine(orx_sci_fputs_x)},
    {"remove", routine(orx_sci_remove_x)},
    {"int_sort", routine(orx_sci_int_sort)},
    {"double_sort", routine(orx_sci_double_sort)},
    {"dqsort", routine(orx_sci_dqsort)},
    {"oqsort", routine(orx_sci_oqsort)},
    {"int_search", routine(orx_sci_int_search)},
    {"double_search", routine(orx_sci_double_search)},
    {"solveLES", routine(orx_sci_solveLES)},
    {"solve_pcg", routine(orx_sci_solve_pcg)},
};
// 3 constants and 64 functions make 67 rows; adding or removing a built-in means changing this
// number along with the declaration text.
static_assert(sizeof builtins / sizeof builtins[0] == 67);

}  // namespace

// Parsing declares into the active namespace, so the root must be active when this is called.
void orx_sci_CreatePredefinedSymbols() {
  // The declarations must come first, because binding finds each symbol by its name.
  orx_sci_ParseString(orx_sci_intrinsics());
  for (const Builtin& b : builtins) orx_sci_Bind(b.name, const_cast<void*>(b.address));
}

// ---- Shared checks -------------------------------------------------------------

bool orx_sci_BuiltinRoom(const char* func, int i, int64_t need) {
  // An unknown room (-1) lets the call pass, and an exact fit is accepted. With i = 0, need = 6
  // and a room of 4, the message names argument 1, as scripts count from one.
  const int64_t cap = orx_sci_ArgCapacity(i);
  if (cap < 0 || need <= cap) return true;
  orx_sci_msg("\norx_sci_execute:ERROR: %s: %lld elements do not fit into argument %d of %lld!\n",
              func, static_cast<long long>(need), i + 1, static_cast<long long>(cap));
  orx_sci_RaiseRunTimeError(SIGSEGV);
  // Should the raise return, false tells the calling routine to stop before it touches the array.
  return false;
}

// Needed besides the room check, which a negative count would pass: -1 is not above a room of 4.
// Zero is valid.
bool orx_sci_BuiltinCount(const char* func, int64_t count) {
  if (count >= 0) return true;
  orx_sci_msg("\norx_sci_execute:ERROR: %s: negative count %lld!\n", func,
              static_cast<long long>(count));
  orx_sci_RaiseRunTimeError(SIGSEGV);
  return false;
}

// The result may point into copy, so the caller must keep that string alive and unchanged while
// using the text. A null p, as passed for an array without storage, reads as an empty text.
const char* orx_sci_BuiltinText(int i, const char* p, std::string& copy) {
  if (!p) return "";
  int unterminated = 0;
  const int64_t len = orx_sci_ArgTextLength(i, p, &unterminated);
  // A terminated text is returned in place without copying, so later writes to the array show
  // through the result.
  if (!unterminated) return p;
  // Four characters filling an array of 4 with no end give len 4; the copy holds those four and
  // c_str adds the missing terminator.
  copy.assign(p, static_cast<size_t>(len));
  return copy.c_str();
}
