// The table of executors: every routine that evaluates a node, one per
// operation and data type, listed once here. Selection (orx_sci_select.cpp)
// and the listings find them by name; bodies live in the executor sources.
#pragma once

struct Node;

#define ORX_SCI_T4(X, s) X(s##char) X(s##int) X(s##float) X(s##double)
#define ORX_SCI_T5(X, s) ORX_SCI_T4(X, s) X(s##pointer)

#define ORX_SCI_EXECUTORS(X)                                                        \
  /* empty statement -> nothing */                                                \
  X(exDUMMY_)                                                                     \
  /* literal -> its value slot */                                                 \
  X(exConc) X(exConi) X(exConf) X(exCond) X(exConp)                               \
  /* name -> the symbol's storage; function name -> its handle */                 \
  X(exVar) X(exArr) X(exFUNCP_)                                                   \
  /* extern name -> the storage the host bound, else a run-time error */          \
  X(exVar_extern) X(exArr_extern)                                                 \
  /* a[i] -> element address, plain and bounds-checked */                         \
  ORX_SCI_T5(X, exSubarr) ORX_SCI_T5(X, exSubarr_checked)                         \
  /* (target) source -> converted value */                                        \
  ORX_SCI_T4(X, exCastchar) ORX_SCI_T4(X, exCastint)                              \
  ORX_SCI_T4(X, exCastfloat) ORX_SCI_T4(X, exCastdouble)                          \
  /* condition of another type -> x != 0; arrays -> storage exists */             \
  ORX_SCI_T5(X, exNonZero_) X(exNonZero_arr) X(exNonZero_subarr)                  \
  /* !a */                                                                        \
  X(exNOT)                                                                        \
  /* +a -a ++a --a a++ a-- (pointer forms are stubs) */                           \
  ORX_SCI_T5(X, exUPLUS_) ORX_SCI_T5(X, exUMINUS_)                                \
  ORX_SCI_T5(X, exINC_PRE_) ORX_SCI_T5(X, exDEC_PRE_)                             \
  ORX_SCI_T5(X, exINC_) ORX_SCI_T5(X, exDEC_)                                     \
  /* a < b, a > b, a <= b, a >= b, a == b, a != b -> int */                       \
  ORX_SCI_T5(X, exLT_) ORX_SCI_T5(X, exGT_) ORX_SCI_T5(X, exLE_)                  \
  ORX_SCI_T5(X, exGE_) ORX_SCI_T5(X, exEQ_) ORX_SCI_T5(X, exNE_)                  \
  /* a + b, a - b, a * b, a / b (pointer forms are stubs) */                      \
  ORX_SCI_T5(X, exPLUS_) ORX_SCI_T5(X, exMINUS_)                                  \
  ORX_SCI_T5(X, exTIMES_) ORX_SCI_T5(X, exOVER_)                                  \
  /* a / b with a zero-divisor check */                                           \
  ORX_SCI_T5(X, exOVER_FPE_)                                                      \
  /* a % b, a && b, a || b on ints */                                             \
  X(exIMOD_int) X(exIMOD_FPE_int) X(exAND_int) X(exOR_int)                        \
  /* t = x */                                                                     \
  ORX_SCI_T5(X, exASS_)                                                           \
  /* t += x, t -= x, t *= x, t /= x, checked t /= x */                            \
  ORX_SCI_T5(X, exADD_) ORX_SCI_T5(X, exSUB_) ORX_SCI_T5(X, exMULT_)              \
  ORX_SCI_T5(X, exDIV_) ORX_SCI_T5(X, exDIV_FPE_)                                 \
  /* c ? x : y */                                                                 \
  ORX_SCI_T5(X, exCOND_EXPR_OPR_)                                                 \
  /* a ** b */                                                                    \
  X(exPOWER_double)                                                               \
  /* element-wise vector arithmetic -> the node's buffer */                       \
  ORX_SCI_T4(X, exVEC_PLUS_) ORX_SCI_T4(X, exVEC_MINUS_)                          \
  ORX_SCI_T4(X, exVEC_TIMES_) ORX_SCI_T4(X, exVEC_OVER_)                          \
  ORX_SCI_T4(X, exVEC_OVER_FPE_)                                                  \
  /* vector assignments in place */                                               \
  ORX_SCI_T4(X, exVEC_ASS_) ORX_SCI_T4(X, exVEC_ADD_) ORX_SCI_T4(X, exVEC_SUB_)   \
  ORX_SCI_T4(X, exVEC_MULT_) ORX_SCI_T4(X, exVEC_DIV_)                            \
  ORX_SCI_T4(X, exVEC_DIV_FPE_)                                                   \
  /* |a|, a . b -> double; a ^ b -> buffer; t = {x, y, ...} */                    \
  ORX_SCI_T4(X, exVEC_MAG_) ORX_SCI_T4(X, exVEC_DOT_PROD_)                        \
  ORX_SCI_T4(X, exVEC_CROSS_PROD_) ORX_SCI_T4(X, exVEC_LIST_ASS_)                 \
  /* vector forms that do not exist: stubs, never selected */                     \
  ORX_SCI_T4(X, exVEC_LT_) ORX_SCI_T4(X, exVEC_GT_) ORX_SCI_T4(X, exVEC_GE_)      \
  ORX_SCI_T4(X, exVEC_LE_) ORX_SCI_T4(X, exVEC_NE_) ORX_SCI_T4(X, exVEC_EQ_)      \
  ORX_SCI_T4(X, exVEC_UPLUS_) ORX_SCI_T4(X, exVEC_UMINUS_)                        \
  ORX_SCI_T4(X, exVEC_INC_PRE_) ORX_SCI_T4(X, exVEC_DEC_PRE_)                     \
  ORX_SCI_T4(X, exVEC_INC_) ORX_SCI_T4(X, exVEC_DEC_)                             \
  /* statements: s; t  static  if  while  for  break  continue  return */         \
  X(exCOLON_) X(exSTATIC_) X(exIF_) X(exWHILE_) X(exFOR_)                         \
  X(exBREAK_) X(exCONTINUE_) X(exRETURN_)                                         \
  /* print, the printf/scanf family, resize, exec, handles, iqsort */             \
  X(exPRINT_) X(exPRINTF_) X(exRESIZE_) X(exEXEC_) X(exFUNCADDR_)                 \
  X(exFUNCCALL_) X(exIQSORT_)                                                     \
  /* f(...) of a script or host function; of a function handle */                 \
  X(exFUNCTION_CALL_) X(exFUNCTIONPTR_CALL_)                                      \
  /* dynamic array storage */                                                     \
  X(exALLOC_) X(exFREE_)                                                          \
  /* host-call dispatchers by return type */                                      \
  X(exFun_void) X(exFun_char) X(exFun_int) X(exFun_float) X(exFun_double)         \
  X(exFun_pointer)

#define ORX_SCI_DECLARE_EXECUTOR(name) void* name(Node* n);
ORX_SCI_EXECUTORS(ORX_SCI_DECLARE_EXECUTOR)
#undef ORX_SCI_DECLARE_EXECUTOR
