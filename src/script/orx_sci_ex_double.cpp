// Double expressions, the bulk of a formula: a friction law is little else
// and is called for every particle in every step. Evaluating them node by
// node costs an indirect call and a trip through the node's value slot per
// operator, more than the arithmetic. So when a function is defined, each
// double expression of + - * / and negation is compiled into a short postfix
// code with its variables and constants folded into the operators, which
// runs in one loop with the value on top kept in a register. Any other node
// inside (a call, an element, a cast) stays a node and runs its executor.
// Operands are evaluated left to right and the arithmetic is the executors'
// own, so results are the same bit for bit.
//
// A function body's statements get the same treatment: a double assignment
// to a plain variable, an if on a double comparison and a double return are
// compiled into one code for the whole body, so a formula of a few lines
// runs in one loop instead of a call per statement and per condition. Any
// other statement runs through its executor from inside that code, and a
// jump it leaves pending (a return inside a loop) ends the code as the
// statement sequence would.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orx_sci_executors.h"
#include "orx_sci_internal.h"
#include "orx_sci_nonlocal.h"

namespace {

enum Op : int {
  OP_END,
  OP_PUSH_VAR, OP_PUSH_CONST, OP_PUSH_NODE,
  OP_ADD, OP_ADD_VAR, OP_ADD_CONST,
  OP_SUB, OP_SUB_VAR, OP_SUB_CONST,
  OP_MUL, OP_MUL_VAR, OP_MUL_CONST,
  OP_DIV, OP_DIV_VAR, OP_DIV_CONST,
  OP_NEG,
  // Statements: a store pops the value, a conditional jump pops both
  // operands, a statement node runs through its executor.
  OP_STORE, OP_RETURN, OP_JUMP, OP_JUMP_IF_ZERO,
  OP_JF_LT, OP_JF_GT, OP_JF_LE, OP_JF_GE, OP_JF_EQ, OP_JF_NE,
  OP_STMT
};

// Values waiting for their right operand; deeper expressions are not
// compiled and run node by node.
enum { MAX_STACK = 32 };

struct Instr {
  Op op;
  union {
    const Symbol* sym;
    double c;
    Node* node;
    long target;
  };
  // A conditional jump on an int condition reads it from this node.
  Node* cond;
};

bool isVar(const Node* n) { return n->ex == exVar; }
bool isConst(const Node* n) { return n->ex == exCond; }

// The operator's place in the op table (ADD, SUB, MUL, DIV), -1 for none.
int binaryIndex(const Node* n) {
  if (n->ex == exPLUS_double) return 0;
  if (n->ex == exMINUS_double) return 1;
  if (n->ex == exTIMES_double) return 2;
  if (n->ex == exOVER_double) return 3;
  return -1;
}

bool isCompilable(const Node* n) { return binaryIndex(n) >= 0 || n->ex == exUMINUS_double; }

struct Builder {
  std::vector<Instr> code;
  int depth = 0;
  bool ok = true;

  void add(Op op, const Node* leaf) {
    Instr in{};
    in.op = op;
    if (leaf && isVar(leaf)) in.sym = leaf->value.sym;
    else if (leaf) in.c = leaf->value.d;
    code.push_back(in);
  }
  void push(Op op, Node* n) {
    if (++depth > MAX_STACK) ok = false;
    Instr in{};
    in.op = op;
    if (op == OP_PUSH_VAR) in.sym = n->value.sym;
    else if (op == OP_PUSH_CONST) in.c = n->value.d;
    else in.node = n;
    code.push_back(in);
  }
  void emit(Node* n) {
    if (!ok) return;
    if (isVar(n)) return push(OP_PUSH_VAR, n);
    if (isConst(n)) return push(OP_PUSH_CONST, n);
    if (n->ex == exUMINUS_double) {
      emit(n->args[0]);
      return add(OP_NEG, nullptr);
    }
    const int k = binaryIndex(n);
    if (k < 0) return push(OP_PUSH_NODE, n);
    static const Op ops[4][3] = {{OP_ADD, OP_ADD_VAR, OP_ADD_CONST},
                                 {OP_SUB, OP_SUB_VAR, OP_SUB_CONST},
                                 {OP_MUL, OP_MUL_VAR, OP_MUL_CONST},
                                 {OP_DIV, OP_DIV_VAR, OP_DIV_CONST}};
    emit(n->args[0]);
    Node* r = n->args[1];
    if (isVar(r)) return add(ops[k][1], r);
    if (isConst(r)) return add(ops[k][2], r);
    emit(r);
    add(ops[k][0], nullptr);
    --depth;
  }
};

DoubleCode* finish(Builder& b) {
  if (!b.ok) return nullptr;
  b.add(OP_END, nullptr);
  const size_t bytes = b.code.size() * sizeof(Instr);
  void* code = malloc(bytes);
  if (!code) return nullptr;  // runs node by node
  memcpy(code, b.code.data(), bytes);
  return static_cast<DoubleCode*>(code);
}

void compileRoot(Node* root) {
  Builder b;
  b.emit(root);
  if (DoubleCode* code = finish(b)) {
    free(root->code);
    root->code = code;
  }
}

// The conditional jump for a double comparison, OP_END for any other
// condition.
Op comparisonJump(const Node* c) {
  if (c->ex == exLT_double) return OP_JF_LT;
  if (c->ex == exGT_double) return OP_JF_GT;
  if (c->ex == exLE_double) return OP_JF_LE;
  if (c->ex == exGE_double) return OP_JF_GE;
  if (c->ex == exEQ_double) return OP_JF_EQ;
  if (c->ex == exNE_double) return OP_JF_NE;
  return OP_END;
}

struct BodyBuilder : Builder {
  int compiled = 0;  // statements that run without their executor

  long here() const { return static_cast<long>(code.size()); }
  long jump(Op op, Node* cond) {
    Instr in{};
    in.op = op;
    in.cond = cond;
    code.push_back(in);
    return here() - 1;
  }
  void land(long at) { code[static_cast<size_t>(at)].target = here(); }
  void value(Node* e) {
    emit(e);
    --depth;  // the statement's op takes it off again
  }

  void statement(Node* n) {
    if (!ok || !n || n == &dummyNode) return;
    if (n->ex == exCOLON_) {
      statement(n->args[0]);
      statement(n->args[1]);
    } else if (n->ex == exASS_double && isVar(n->args[0])) {
      value(n->args[1]);
      add(OP_STORE, n->args[0]);
      ++compiled;
    } else if (n->ex == exRETURN_ && n->nArgs == 1 && n->args[0]->dataType == T_DOUBLE) {
      value(n->args[0]);
      add(OP_RETURN, nullptr);
      ++compiled;
    } else if (n->ex == exIF_) {
      Node* c = n->args[0];
      const Op cmp = comparisonJump(c);
      long skip;
      if (cmp != OP_END) {
        emit(c->args[0]);
        emit(c->args[1]);
        depth -= 2;
        skip = jump(cmp, nullptr);
        ++compiled;
      } else {
        skip = jump(OP_JUMP_IF_ZERO, c);
      }
      statement(n->args[1]);
      if (n->nArgs > 2) {
        const long over = jump(OP_JUMP, nullptr);
        land(skip);
        statement(n->args[2]);
        land(over);
      } else {
        land(skip);
      }
    } else {
      Instr in{};
      in.op = OP_STMT;
      in.node = n;
      code.push_back(in);
    }
  }
};

void compileBody(Node* body) {
  if (!body || body == &dummyNode) return;
  BodyBuilder b;
  b.statement(body);
  if (b.compiled == 0) return;  // nothing to gain
  if (DoubleCode* code = finish(b)) {
    free(body->bodyCode);
    body->bodyCode = code;
  }
}

// Every node below tree; an expression is compiled at its root only.
void compileTree(Node* n, bool insideExpression) {
  if (!n || n == &dummyNode) return;
  const bool expression = isCompilable(n);
  if (expression && !insideExpression) compileRoot(n);
  switch (n->type) {
    case NT_OPERATOR:
    case NT_CALL:
      for (int i = 0; i < n->nArgs; i++) compileTree(n->args[i], expression);
      break;
    case NT_SUBARR:
      compileTree(n->base, false);
      compileTree(n->index, false);
      break;
    default: break;
  }
}

double varValue(const Instr* in) { return *static_cast<const double*>(in->sym->addr); }

bool isHostCall(const Node* n) { return n->ex == exFUNCTION_CALL_ && n->sym->storage == SC_EXTERN; }

// An operand that is neither a leaf nor compiled: a host routine such as
// sqrt without the script-call executor between, anything else through its
// executor.
double nodeValue(Node* n) {
  if (isHostCall(n)) return orx_sci_HostCallDouble(n);
  return *static_cast<const double*>(n->ex(n));
}

// Node by node, for expressions without code.
double evalInner(Node* a) {
  // Leaves, the most common operands, are read here without a call.
  auto operand = [](Node* x) {
    if (isVar(x)) return *static_cast<const double*>(x->value.sym->addr);
    if (isConst(x)) return x->value.d;
    return evalInner(x);
  };
  const ExFunc ex = a->ex;
  double r;
  if (ex == exTIMES_double) {
    const double x = operand(a->args[0]);
    r = x * operand(a->args[1]);
  } else if (ex == exPLUS_double) {
    const double x = operand(a->args[0]);
    r = x + operand(a->args[1]);
  } else if (ex == exOVER_double) {
    const double x = operand(a->args[0]);
    r = x / operand(a->args[1]);
  } else if (ex == exMINUS_double) {
    const double x = operand(a->args[0]);
    r = x - operand(a->args[1]);
  } else {
    return *static_cast<const double*>(ex(a));
  }
  a->value.d = r;
  return r;
}

}  // namespace

void orx_sci_CompileDoubleExpressions(Node* tree) { compileTree(tree, false); }

void orx_sci_CompileFunctionBody(Node* body) { compileBody(body); }

double orx_sci_RunDoubleCode(const DoubleCode* code) {
  double stack[MAX_STACK];
  int sp = 0;
  double top = 0.0;
  const Instr* const base = reinterpret_cast<const Instr*>(code);
  const Instr* in = base;
  // Each op jumps straight to the next one's label (GCC and Clang): one
  // indirect jump per op and no bounds check.
  static const void* const labels[] = {
      &&end, &&pushVar, &&pushConst, &&pushNode, &&add, &&addVar, &&addConst, &&sub,
      &&subVar, &&subConst, &&mul, &&mulVar, &&mulConst, &&div, &&divVar, &&divConst,
      &&neg, &&store, &&ret, &&jump, &&jumpIfZero, &&jfLT, &&jfGT, &&jfLE, &&jfGE, &&jfEQ,
      &&jfNE, &&stmt};
  static_assert(sizeof labels / sizeof labels[0] == OP_STMT + 1);
#define ORX_SCI_NEXT goto* labels[(++in)->op]
  goto* labels[in->op];
pushVar:
  stack[sp++] = top;
  top = varValue(in);
  ORX_SCI_NEXT;
pushConst:
  stack[sp++] = top;
  top = in->c;
  ORX_SCI_NEXT;
pushNode: {
  const double v = nodeValue(in->node);
  stack[sp++] = top;
  top = v;
  ORX_SCI_NEXT;
}
add:
  top = stack[--sp] + top;
  ORX_SCI_NEXT;
addVar:
  top = top + varValue(in);
  ORX_SCI_NEXT;
addConst:
  top = top + in->c;
  ORX_SCI_NEXT;
sub:
  top = stack[--sp] - top;
  ORX_SCI_NEXT;
subVar:
  top = top - varValue(in);
  ORX_SCI_NEXT;
subConst:
  top = top - in->c;
  ORX_SCI_NEXT;
mul:
  top = stack[--sp] * top;
  ORX_SCI_NEXT;
mulVar:
  top = top * varValue(in);
  ORX_SCI_NEXT;
mulConst:
  top = top * in->c;
  ORX_SCI_NEXT;
div:
  top = stack[--sp] / top;
  ORX_SCI_NEXT;
divVar:
  top = top / varValue(in);
  ORX_SCI_NEXT;
divConst:
  top = top / in->c;
  ORX_SCI_NEXT;
neg:
  top = -top;
  ORX_SCI_NEXT;
store:
  *static_cast<double*>(in->sym->addr) = top;
  top = stack[--sp];
  ORX_SCI_NEXT;
ret:
  // What the return executor leaves; the call core takes the jump off.
  memcpy(returnValue, &top, sizeof top);
  return top;
#define ORX_SCI_JUMP_UNLESS(test)      \
  {                                    \
    const double a = stack[--sp];      \
    const bool holds = (test);         \
    top = stack[--sp];                 \
    if (holds) ORX_SCI_NEXT;           \
    in = base + in->target;            \
    goto* labels[in->op];              \
  }
jfLT:
  ORX_SCI_JUMP_UNLESS(a < top)
jfGT:
  ORX_SCI_JUMP_UNLESS(a > top)
jfLE:
  ORX_SCI_JUMP_UNLESS(a <= top)
jfGE:
  ORX_SCI_JUMP_UNLESS(a >= top)
jfEQ:
  ORX_SCI_JUMP_UNLESS(a == top)
jfNE:
  ORX_SCI_JUMP_UNLESS(a != top)
#undef ORX_SCI_JUMP_UNLESS
jumpIfZero:
  if (*static_cast<const int*>(in->cond->ex(in->cond))) ORX_SCI_NEXT;
  in = base + in->target;
  goto* labels[in->op];
jump:
  in = base + in->target;
  goto* labels[in->op];
stmt:
  in->node->ex(in->node);
  if (orx_sci_pendingJump) return top;
  ORX_SCI_NEXT;
end:
  return top;
#undef ORX_SCI_NEXT
}

double orx_sci_EvalDouble(Node* a) {
  if (isVar(a)) return *static_cast<const double*>(a->value.sym->addr);
  if (isConst(a)) return a->value.d;
  if (a->code) return orx_sci_RunDoubleCode(a->code);
  if (isHostCall(a)) return orx_sci_HostCallDouble(a);
  return evalInner(a);
}
