// The zamo parser's entry points and state. yyparse reads the scanner's
// current input and builds the program straight into the parse engine: classes,
// variables, methods and the expression trees of method bodies, @define
// constants, plugins, the Controller name and the interface file. A typed
// statement (text beginning with "> ") yields one statement node in the
// engine's singleStatement instead. Parsing is not reentrant.
//
// The grammar stops at the first syntax error. Semantic errors (unknown
// variables, redefinitions, ...) are reported and the construct yields
// nothing; the parse then fails at the next checkpoint: the end of the class
// header or method definition, a header error, the end of a typed statement or
// the end of the file.
#pragma once

struct zaRuntime;
struct zaObject;
struct zaMethod;
struct zaExp;

// The class whose body is being parsed, and the method whose body is being
// parsed (null between a class header and its first method).
extern zaObject *thisObject;
extern zaMethod *thisMethod;

// Expression trees deeper than this are refused while parsing, so that the
// recursive walks over them (evaluation, freeing) stay within the stack.
constexpr int kMaxExpressionDepth = 1000;

// 0 when the input was accepted and no error was recorded at the checkpoints,
// 1 when parsing stopped because of an error, 2 when the parser's stack
// overflowed.
int yyparse();
// Sets the engine being loaded and clears its recorded error.
void zaSetParseEngine(zaRuntime *engine);
void zaSetParseObjectAndMethod(zaObject *object, zaMethod *method);
// The value of an ET_INT or ET_DOUBLE node as a double; 0 for any other node.
double zaDoubleFromIntOrDoubleExp(const zaExp *node);
void zaStartParse();
void zaEndParse();
