// The routines behind the root namespace's built-in functions, shared by the
// files that implement them by topic and the table that binds them. Each
// takes the address of every argument, as every host routine does, and
// never writes past the arrays it is given: a count beyond an array's room
// is a run-time error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct Symbol;

// The constants live in writable storage: a script may pass them to any
// routine that stores through its arguments, and that must not crash.
extern double orx_sci_pi;
extern double orx_sci_Euler;
extern double orx_sci_sqrt2;
extern double* orx_sci_dqsort_base;
extern Symbol* orx_sci_oqsort_compare_func;

// System
int orx_sci_getpid();
void orx_sci_exit(int* status);
int orx_sci_system(char* command);
void orx_sci_sleep(double* x);
// Waits until stream has something to read (or its end), waking on Ctrl-C:
// false when the script was interrupted (reported), true otherwise.
bool orx_sci_WaitForInput(FILE* stream);
// fopen through the hook; a FIFO, with the hook at its default, without
// blocking the program: a reader opens at once (its reads wait with
// orx_sci_WaitForInput), a writer waits for a reader, waking on Ctrl-C
// (reported; null).
FILE* orx_sci_OpenWaiting(const char* path, const char* mode);
// Whether a write to stream may wait on its reader (a pipe, socket or terminal).
bool orx_sci_WriteMayWait(FILE* stream);
// Writes the n bytes of text through put (a hook): into a pipe, socket or
// terminal in pieces, each after a wait that Ctrl-C wakes, and written out at
// once; elsewhere in one call. A reader that has gone makes it fail, not
// end the program. put's result, EOF on failure or interruption (reported).
int orx_sci_WriteWaiting(FILE* stream, const char* text, size_t n,
                         int (*put)(const char* piece, FILE* stream));
// fclose through the hook; what a pipe's reader does not take before
// Ctrl-C is dropped (the interruption is reported after the close).
int orx_sci_CloseWaiting(FILE* stream);
double orx_sci_clock();
double orx_sci_time();
int orx_sci_strftime(char* s, int* slen, char* format);
int orx_sci_remove_x(char* pathname);

// Mathematics
double orx_sci_sqrt(double* x);
double orx_sci_exp(double* x);
double orx_sci_log(double* x);
double orx_sci_log10(double* x);
double orx_sci_sin(double* x);
double orx_sci_cos(double* x);
double orx_sci_tan(double* x);
double orx_sci_asin(double* x);
double orx_sci_acos(double* x);
double orx_sci_atan(double* x);
double orx_sci_sinh(double* x);
double orx_sci_cosh(double* x);
double orx_sci_tanh(double* x);
double orx_sci_fabs(double* x);
double orx_sci_ceil(double* x);
double orx_sci_floor(double* x);
double orx_sci_round(double* x);
double orx_sci_fmod(double* x, double* y);
double orx_sci_pow(double* x, double* y);
double orx_sci_atan2(double* y, double* x);
int orx_sci_abs(int* j);
int orx_sci_sign(double* x);
double orx_sci_min(double* x, double* y);
double orx_sci_max(double* x, double* y);
double orx_sci_fix(double* x);
int orx_sci_rand();
void orx_sci_srand(int* seed);
double orx_sci_drand();

// Texts
int orx_sci_atoi(char* s);
double orx_sci_atof(char* s);
void orx_sci_strcpy(char* dest, char* src);
void orx_sci_strncpy(char* dest, char* src, int* n);
void orx_sci_strcat(char* dest, char* src);
void orx_sci_strncat(char* dest, char* src, int* n);
int orx_sci_strcmp(char* s1, char* s2);
int orx_sci_strncmp(char* s1, char* s2, int* n);
int orx_sci_strlen(char* s);
int orx_sci_istrchr(char* s, int* c);
int orx_sci_istrrchr(char* s, int* c);
int orx_sci_istrstr(char* haystack, char* needle);

// Files
FILE* orx_sci_fopen_x(char* path, char* mode);
int orx_sci_fclose_x(FILE** stream);
int orx_sci_ferror_x(FILE** stream);
int orx_sci_feof_x(FILE** stream);
int orx_sci_fgetc_x(FILE** stream);
int orx_sci_fgets_x(char* s, int* size, FILE** stream);
int orx_sci_fputc_x(int* c, FILE** stream);
int orx_sci_fputs_x(char* s, FILE** stream);

// Sorting and searching
int orx_sci_int_compare(const void* a, const void* b);
int orx_sci_double_compare(const void* a, const void* b);
int orx_sci_dqsort_compare(const void* a, const void* b);
int orx_sci_oqsort_compare(const void* a, const void* b);
void orx_sci_int_sort(int* arraySize, int* array);
void orx_sci_double_sort(int* arraySize, double* array);
int orx_sci_int_search(int* arraySize, int* key, int* array);
int orx_sci_double_search(int* arraySize, double* key, double* array);
void orx_sci_dqsort(int* n, double* array, int* order);
void orx_sci_oqsort(int* n, int* order, Symbol** compare);

// Linear systems
int orx_sci_solveLES(int* size, double* matrix, double* rhs, double* x);
double orx_sci_solve_pcg(int* nc, int* ne, int* le, double* tol, int* min_iter, int* max_iter,
                         double* ap, double* af, double* b, double* x);

// Shared checks of the built-ins.
// True when argument i of the running call has room for need elements (or
// its room is unknown); otherwise reports the overflow as a run-time error.
bool orx_sci_BuiltinRoom(const char* func, int i, int64_t need);
// True when count is not negative; otherwise a run-time error.
bool orx_sci_BuiltinCount(const char* func, int64_t count);
// The text at p of argument i, cut at its array's end when unterminated there.
const char* orx_sci_BuiltinText(int i, const char* p, std::string& copy);
