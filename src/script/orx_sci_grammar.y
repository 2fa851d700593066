%{
// The grammar of the script language. Each production's action is one
// builder call: declarations become symbols in the active namespace,
// expressions and statements become type-checked node trees, and global
// initialisations and releases are collected as the namespace's code. There
// is no error recovery: the first error abandons the parse.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orx_sci_internal.h"

// The parser stack holds at most 500 entries; deeper nesting is an error.
#define YYINITDEPTH 500
#define YYMAXDEPTH 500

static const char* parserMessage(const char* msgid) {
  return strcmp(msgid, "memory exhausted") == 0 ? "parser stack overflow" : msgid;
}
#define YY_(Msgid) parserMessage(Msgid)

int curQual = 0;
int curDataType = 0;
int curReturnType = 0;
static int prevDataType = 0;  // restored after a cast's type
static int nArrDim = 0;
static int arrDims[MAX_ARR_DIM];
static Node* dynArrDim = nullptr;
static Node* initNode = nullptr;
static Node* exitNode = nullptr;

// The topmost argument list, taken off the stack.
template <class T>
static std::vector<T*> takeList() {
  int n = arg_list_size();
  void** p = arg_list();
  std::vector<T*> items;
  items.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) items.push_back(static_cast<T*>(p[i]));
  arg_lists_pop();
  return items;
}

static Node* listNode(int opr) {
  std::vector<Node*> items = takeList<Node>();
  return OprNewList(opr, static_cast<int>(items.size()), items.data());
}

static void appendInit(Node* s) {
  if (curQual == SC_STATIC) s = OprNew(STATIC, 1, s);
  initNode = initNode ? OprNew(';', 2, initNode, s) : s;
}

static void checkDimLimit() {
  if (nArrDim == MAX_ARR_DIM) orx_sci_parse_error("array dimension must be <= %d!", MAX_ARR_DIM);
}

static Symbol* declareArray(const char* name) {
  // Only a plain or static array created here owns run-time storage: an
  // extern one is bound by the host, a formal one points at the caller's, and
  // an accepted repeated declaration keeps the code of its first one (its own
  // dimension expression is released by DeclareArr).
  const bool fresh = !SymtabFind(gActiveNamespace->symtab, name);
  Symbol* s = DeclareArr(curQual, curDataType, name, nArrDim, arrDims, dynArrDim);
  if (dynArrDim && fresh && (s->storage == SC_PLAIN || s->storage == SC_STATIC)) {
    Node* a = AllocNew(s);
    initNode = initNode ? OprNew(';', 2, initNode, a) : a;
    Node* f = FreeNew(s);
    exitNode = exitNode ? OprNew(';', 2, f, exitNode) : f;
  }
  dynArrDim = nullptr;  // DeclareArr took it over
  nArrDim = 0;
  return s;
}

static void moveCodeToNamespace() {
  Namespace* ns = gActiveNamespace;
  if (initNode) {
    ns->initCode = ns->initCode ? OprNew(';', 2, ns->initCode, initNode) : initNode;
    initNode = nullptr;
  }
  if (exitNode) {
    ns->exitCode = ns->exitCode ? OprNew(';', 2, exitNode, ns->exitCode) : exitNode;
    exitNode = nullptr;
  }
}

static Node* bodyWithCode(Node* statements) {
  Node* body = statements;
  if (initNode) {
    body = OprNew(';', 2, initNode, body);
    initNode = nullptr;
  }
  if (exitNode) {
    body = OprNew(';', 2, body, exitNode);
    exitNode = nullptr;
  }
  return body;
}

static Node* constNode(int type, int64_t bits) {
  NodeValue v;
  v.bits = bits;
  return ConNew(type, v);
}
%}

%code requires {
struct Node;
struct Symbol;
}

%union {
  char c;
  int i;
  double d;
  char* text;
  Node* node;
  Symbol* sym;
}

/* Token codes 257.. are shared with the operator codes of node trees. */
%token EXTERN 257 STATIC 258 NULL_T 259 EOF_T 260 PTR_T 261 RESIZE 262 EXEC 263
%token FUNCADDR 264 FUNCCALL 265 IQSORT 266 BREAK 267 CONTINUE 268 RETURN 269
%token <text> TEXT_LIT 270
%token <c> CHAR 271
%token <i> INTEGER 272
%token <d> FLOATING 273
%token <text> SYMBOL 274
%token FOR 275 WHILE 276 IF 277 PRINT 278 PRINTF 279 FPRINTF 280 SPRINTF 281
%token SCANF 282 FSCANF 283 SSCANF 284 IFX 285 ELSE 286 ADD 287 SUB 288 MULT 289
%token DIV 290 OR 291 AND 292 GE 293 LE 294 EQ 295 NE 296 POW 297 "**"
%token UPLUS 298 UMINUS 299 INC_PRE 300 DEC_PRE 301 INC 302 DEC 303
%token <i> DATA_TYPE 304
%token CAST 305 NONZERO 306

%type <i> type cast
%type <node> expr element lvalue text statement statements function_body
%type <sym> function_header declarator formal_declarator

/* From loosest to tightest binding. */
%nonassoc IFX
%nonassoc ELSE
%left PRINT
%left ','
%right '=' ADD SUB MULT DIV
%nonassoc '?' ':'
%left OR
%left AND
%left '<' '>' GE LE EQ NE
%left '+' '-'
%left '*' '/' '%' '.' '^'
%left POW
%right UPLUS UMINUS '!' CAST INC DEC '|'

/* Expected conflicts, all resolved by shifting: the empty statement list
   before a first statement (34 tokens in two states; a single statement is
   not joined to an empty list), and an integer literal as a whole dimension
   (a constant dimension, not an expression). */
%expect 69

%%

/* program -> items */
program
  : items
  ;

/* items -> items item | empty */
items
  : items item
  | %empty
  ;

/* item -> declaration | prototype | function_definition */
item
  : declaration          { moveCodeToNamespace(); }
  | prototype
  | function_definition
  ;

/* function_definition -> function_header "{" function_body "}" */
function_definition
  : function_header '{' function_body '}'  { DefineFunc($1, $3); CloseLocNamespace(); }
  ;

/* function_body -> local_declarations statements */
function_body
  : local_declarations statements  { $$ = bodyWithCode($2); }
  ;

/* local_declarations -> local_declarations declaration | empty */
local_declarations
  : local_declarations declaration
  | %empty
  ;

/* prototype -> function_header ";" */
prototype
  : function_header ';'  { CloseLocNamespace(); }
  ;

/* function_header -> type SYMBOL "(" ")" | type SYMBOL "(" formals ")" */
function_header
  : type SYMBOL '(' ')'  {
      curReturnType = $1;
      OpenLocNamespace();
      $$ = DeclareFunc($1, $2, 0, nullptr);
    }
  | type SYMBOL '(' { OpenLocNamespace(); curQual = SC_FORMAL; } formals ')'  {
      curReturnType = $1;
      std::vector<Symbol*> formals = takeList<Symbol>();
      $$ = DeclareFunc($1, $2, static_cast<int>(formals.size()), formals.data());
      curQual = SC_PLAIN;
    }
  ;

/* formals -> type formal_declarator | formals "," type formal_declarator */
formals
  : type formal_declarator              { arg_list_push(nullptr); arg_list_push($2); }
  | formals ',' type formal_declarator  { arg_list_push($4); }
  ;

/* formal_declarator -> SYMBOL | SYMBOL dims */
formal_declarator
  : SYMBOL       { $$ = DeclareVar(curQual, curDataType, $1); }
  | SYMBOL dims  { $$ = declareArray($1); }
  ;

/* declaration -> [EXTERN | STATIC] type declarators ";" */
declaration
  : type declarators ';'
  | EXTERN { curQual = SC_EXTERN; } type declarators { curQual = SC_PLAIN; } ';'
  | STATIC { curQual = SC_STATIC; } type declarators { curQual = SC_PLAIN; } ';'
  ;

/* declarators -> declarator | declarators "," declarator */
declarators
  : declarator
  | declarators ',' declarator
  ;

/* declarator -> SYMBOL | SYMBOL "=" expr | SYMBOL dims ["=" "{" exprs "}" | "=" expr] */
declarator
  : SYMBOL  { $$ = DeclareVar(curQual, curDataType, $1); }
  | SYMBOL '=' expr  {
      $$ = DeclareVar(curQual, curDataType, $1);
      appendInit(OprNew('=', 2, VarNew($1), $3));
    }
  | SYMBOL dims  { $$ = declareArray($1); }
  | SYMBOL dims '=' '{' exprs '}'  {
      $$ = declareArray($1);
      std::vector<Node*> items = takeList<Node>();
      appendInit(OprNewListAss(VarNew($1), static_cast<int>(items.size()), items.data()));
    }
  | SYMBOL dims '=' expr  {
      $$ = declareArray($1);
      appendInit(OprNew('=', 2, VarNew($1), $4));
    }
  ;

/* dims -> dim | dims dim */
dims
  : dim
  | dims dim
  ;

/* dim -> "[" INTEGER "]" | "[" "]" | "[" expr "]" */
dim
  : '[' INTEGER ']'  { checkDimLimit(); arrDims[nArrDim++] = $2; }
  | '[' ']'  {
      checkDimLimit();
      if (nArrDim != 0) yyerror("only first array dimension may be ommitted!");
      arrDims[nArrDim++] = -1;
    }
  | '[' expr ']'  {
      checkDimLimit();
      if (nArrDim != 0) yyerror("only first array dimension may be dynamic!");
      arrDims[nArrDim++] = 1;
      dynArrDim = $2;
    }
  ;

/* statements -> statement | statements statement | empty */
statements
  : statement
  | statements statement  { $$ = OprNew(';', 2, $1, $2); }
  | %empty                { $$ = &dummyNode; }
  ;

/* statement -> expr ";" | while | for | if [else] | "{" statements "}" | jumps | ";" */
statement
  : expr ';'                                          { $$ = $1; }
  | WHILE '(' expr ')' statement                      { $$ = OprNew(WHILE, 2, $3, $5); }
  | FOR '(' ';' ';' ')' statement                     { $$ = OprNew(WHILE, 2, constNode(T_INT, 1), $6); }
  | FOR '(' expr ';' expr ';' expr ')' statement      { $$ = OprNew(FOR, 4, $3, $5, $7, $9); }
  | IF '(' expr ')' statement %prec IFX               { $$ = OprNew(IF, 2, $3, $5); }
  | IF '(' expr ')' statement ELSE statement          { $$ = OprNew(IF, 3, $3, $5, $7); }
  | '{' statements '}'                                { $$ = $2; }
  | BREAK ';'                                         { $$ = OprNew(BREAK, 0); }
  | CONTINUE ';'                                      { $$ = OprNew(CONTINUE, 0); }
  | RETURN ';'                                        { $$ = OprNew(RETURN, 0); }
  | RETURN expr ';'                                   { $$ = OprNew(RETURN, 1, $2); }
  | ';'                                               { $$ = &dummyNode; }
  ;

/* exprs -> expr | exprs "," expr */
exprs
  : expr %prec PRINT            { arg_list_push(nullptr); arg_list_push($1); }
  | exprs ',' expr %prec PRINT  { arg_list_push($3); }
  ;

/* expr -> literals, names, calls, operators, built-in statements */
expr
  : CHAR                      { $$ = constNode(T_CHAR, 0); $$->value.c = $1; }
  | INTEGER                   { $$ = constNode(T_INT, 0); $$->value.i = $1; }
  | FLOATING                  { $$ = constNode(T_DOUBLE, 0); $$->value.d = $1; }
  | SYMBOL                    { $$ = VarNew($1); }
  | element
  | SYMBOL '(' ')'            { $$ = FuncCallNew($1, 0, nullptr); }
  | SYMBOL '(' exprs ')'      {
      std::vector<Node*> args = takeList<Node>();
      $$ = FuncCallNew($1, static_cast<int>(args.size()), args.data());
    }
  | '+' expr %prec UPLUS      { $$ = OprNew(UPLUS, 1, $2); }
  | '-' expr %prec UMINUS     { $$ = OprNew(UMINUS, 1, $2); }
  | '!' expr                  { $$ = OprNew('!', 1, $2); }
  | expr '+' expr             { $$ = OprNew('+', 2, $1, $3); }
  | expr '-' expr             { $$ = OprNew('-', 2, $1, $3); }
  | expr '*' expr             { $$ = OprNew('*', 2, $1, $3); }
  | expr '/' expr             { $$ = OprNew('/', 2, $1, $3); }
  | expr '%' expr             { $$ = OprNew('%', 2, $1, $3); }
  | expr '.' expr             { $$ = OprNew('.', 2, $1, $3); }
  | expr '^' expr             { $$ = OprNew('^', 2, $1, $3); }
  | expr POW expr             { $$ = OprNew(POW, 2, $1, $3); }
  | expr '<' expr             { $$ = OprNew('<', 2, $1, $3); }
  | expr '>' expr             { $$ = OprNew('>', 2, $1, $3); }
  | expr GE expr              { $$ = OprNew(GE, 2, $1, $3); }
  | expr LE expr              { $$ = OprNew(LE, 2, $1, $3); }
  | expr NE expr              { $$ = OprNew(NE, 2, $1, $3); }
  | expr EQ expr              { $$ = OprNew(EQ, 2, $1, $3); }
  | expr AND expr             { $$ = OprNew(AND, 2, $1, $3); }
  | expr OR expr              { $$ = OprNew(OR, 2, $1, $3); }
  | '(' expr ')'              { $$ = $2; }
  | lvalue ADD expr           { $$ = OprNew(ADD, 2, $1, $3); }
  | lvalue SUB expr           { $$ = OprNew(SUB, 2, $1, $3); }
  | lvalue MULT expr          { $$ = OprNew(MULT, 2, $1, $3); }
  | lvalue DIV expr           { $$ = OprNew(DIV, 2, $1, $3); }
  | lvalue INC                { $$ = OprNew(INC, 1, $1); }
  | lvalue DEC                { $$ = OprNew(DEC, 1, $1); }
  | INC lvalue                { $$ = OprNew(INC_PRE, 1, $2); }
  | DEC lvalue                { $$ = OprNew(DEC_PRE, 1, $2); }
  | lvalue '=' expr           { $$ = OprNew('=', 2, $1, $3); }
  | lvalue '=' '{' exprs '}'  {
      std::vector<Node*> items = takeList<Node>();
      $$ = OprNewListAss($1, static_cast<int>(items.size()), items.data());
    }
  | '|' expr '|'              { $$ = OprNew('|', 1, $2); }
  | cast expr %prec CAST      { $$ = CastNew($1, $2); }
  | text
  | PRINT exprs               { $$ = listNode(PRINT); }
  | PRINTF '(' exprs ')'      { $$ = listNode(PRINTF); }
  | FPRINTF '(' exprs ')'     { $$ = listNode(FPRINTF); }
  | SPRINTF '(' exprs ')'     { $$ = listNode(SPRINTF); }
  | SCANF '(' exprs ')'       { $$ = listNode(SCANF); }
  | FSCANF '(' exprs ')'      { $$ = listNode(FSCANF); }
  | SSCANF '(' exprs ')'      { $$ = listNode(SSCANF); }
  | NULL_T                    { $$ = constNode(T_POINTER, 0); }
  | EOF_T                     { $$ = constNode(T_INT, 0); $$->value.i = -1; }
  | RESIZE '(' expr ',' expr ')'  { $$ = OprNew(RESIZE, 2, $3, $5); }
  | EXEC '(' expr ')'         { $$ = OprNew(EXEC, 2, $3, InternalPointerNodeNew(gActiveNamespace)); }
  | expr '?' expr ':' expr    { $$ = OprNew('?', 3, $1, $3, $5); }
  | IQSORT '(' expr ',' expr ',' expr ')'  {
      $$ = OprNew(IQSORT, 4, $3, $5, $7, InternalPointerNodeNew(gActiveNamespace));
    }
  | FUNCADDR '(' expr ')'     { $$ = OprNew(FUNCADDR, 2, InternalPointerNodeNew(gActiveNamespace), $3); }
  | FUNCCALL '(' exprs ')'    { $$ = listNode(FUNCCALL); }
  | element '(' exprs ')'     {
      std::vector<Node*> args = takeList<Node>();
      args.insert(args.begin(), $1);
      $$ = OprNewList(FUNCCALL, static_cast<int>(args.size()), args.data());
    }
  ;

/* element -> SYMBOL "[" expr "]" | element "[" expr "]" */
element
  : SYMBOL '[' expr ']'   { $$ = SubarrNew(VarNew($1), $3); }
  | element '[' expr ']'  { $$ = SubarrNew($1, $3); }
  ;

/* lvalue -> SYMBOL | element */
lvalue
  : SYMBOL   { $$ = VarNew($1); }
  | element
  ;

/* type -> DATA_TYPE | PTR_T "*" */
type
  : DATA_TYPE    { $$ = $1; prevDataType = curDataType; curDataType = $1; }
  | PTR_T '*'    { $$ = T_POINTER; prevDataType = curDataType; curDataType = T_POINTER; }
  ;

/* cast -> "(" type ")"; a cast leaves the declared type of later declarators alone */
cast
  : '(' type ')'  { $$ = $2; curDataType = prevDataType; }
  ;

/* text -> TEXT_LIT */
text
  : TEXT_LIT  { $$ = TextNew($1); }
  ;

%%

// ---- Argument-list stack: one array reused for every list ----------------------

static void** arg_lists = nullptr;
static int arg_lists_size = 0;
static int arg_lists_dim = 0;

void arg_list_push(void* entry) {
  if (arg_lists_size == arg_lists_dim) {
    int cap = arg_lists_dim + 64;
    auto** grown = static_cast<void**>(realloc(arg_lists, sizeof(void*) * static_cast<size_t>(cap)));
    if (!grown) yyerror("out of memory");
    arg_lists = grown;
    arg_lists_dim = cap;
  }
  arg_lists[arg_lists_size++] = entry;
}

int arg_list_size() {
  int n = 0;
  for (int i = arg_lists_size - 1; i >= 0 && arg_lists[i]; i--) n++;
  return n;
}

void** arg_list() { return arg_lists + (arg_lists_size - arg_list_size()); }

int arg_lists_pop() {
  if (arg_lists_size == 0) return 0;
  arg_lists_size -= arg_list_size();
  if (arg_lists_size > 0) arg_lists_size--;  // the list's start marker
  return arg_lists_size;
}

void arg_lists_clear() {
  free(arg_lists);
  arg_lists = nullptr;
  arg_lists_size = 0;
  arg_lists_dim = 0;
}

void orx_sci_reset_parser_after_syntax_error() {
  // A parse abandoned inside an extern, static or formal list must not leave
  // that storage class to the plain declarations of the next parse.
  curQual = SC_PLAIN;
  nArrDim = 0;
  dynArrDim = nullptr;
  while (arg_lists_pop() > 0) {
  }
  initNode = nullptr;
  exitNode = nullptr;
}
