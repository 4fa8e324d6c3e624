// The expression tree. A method body is an array of zaExp statement nodes;
// statements are nodes like any other. Each node carries its kind, the source
// file and line, and an 8-byte payload: a number, or a record owned by the
// node (unless the kind says otherwise: ET_CONSTANT refers to a stored
// constant, ET_FUNC to a registered function, ET_DUPLICATE to another node of
// the same tree; none of these are freed through the node).
//
// Constructors run the parse-time checks (variable resolution, array checks,
// refused manual `init` calls, internal-function argument counts), report
// failures as parse errors to the class's engine and answer null.
#pragma once

#include "lang/errorCodes.h"
#include "lang/object.h"
#include "lang/zaEval.h"
#include "util/list.h"

struct zaCCall;
struct zaStringExp;
struct zaRuntime;

enum : unsigned char {
    ET_INT = 1,
    ET_CONSTANT = 2,
    ET_DOUBLE = 3,
    ET_VECTOR = 4,
    ET_VECTOR_ELEMENT = 5,
    ET_VECTOR_ELEMENT_ASSIGN = 6,
    ET_MATRIX = 7,
    ET_STRING = 8,
    ET_BINARY = 10,
    ET_UNARY = 11,
    ET_PUSH = 12,
    ET_POP = 13,
    ET_SORT = 14,
    ET_LIST = 15,
    ET_LIST_INDEX = 16,
    ET_LIST_INDEX_ASSIGN = 17,
    ET_COPYLIST = 18,
    ET_ARRAY_INDEX = 21,
    ET_ARRAY_INDEX_ASSIGN = 22,
    ET_WHILE = 23,
    ET_IF = 24,
    ET_FOREACH = 25,
    ET_FOR = 26,
    ET_RETURN = 27,
    ET_CODE_ARRAY = 28,
    ET_SUPER = 29,
    ET_SELF = 30,
    ET_RANDOM = 31,
    ET_LENGTH = 32,
    ET_INSTANCE = 34,
    ET_FREE = 35,
    ET_PRINT = 36,
    ET_DIE = 38,
    ET_ALL = 39,
    ET_ASSIGN = 40,
    ET_LOAD = 41,
    ET_METHOD = 42,
    ET_FUNC = 43,
    ET_DUPLICATE = 44,
};

struct zaExp {
    union {
        int intValue;
        double doubleValue;
        void *pointerValue;
    } values;
    unsigned char type;
    int line;
    const char *file;
};

struct zaVectorExp {
    zaExp *x, *y, *z;
};
struct zaVectorElementExp {
    zaExp *exp;
    int element;
};
struct zaVectorElementAssignExp {
    zaExp *exp;
    zaExp *assignment;
    int element;
};
struct zaMatrixExp {
    zaExp *expressions[9];
};
enum : unsigned char { kLeftIntLeaf = 1, kRightIntLeaf = 2, kBothIntLeaves = 3 };
enum : unsigned char { kLeafBesideCall = 1, kCallBesideCall = 2 };
// Where an int leaf of an operator node is read: its value itself (a
// constant), or the offset of an int variable in the call frame or in the
// running level's storage.
enum : unsigned char { kLeafConstant = 0, kLeafInFrame = 1, kLeafInInstance = 2 };
struct zaIntLeafRef {
    int value;
    unsigned char place;
};
struct zaBinaryExp {
    int op;
    // Which operands are int constants or int variables (kLeftIntLeaf,
    // kRightIntLeaf; set when the node is made): the operator reads those in
    // place instead of evaluating them into records.
    unsigned char intLeaves;
    // For operators other than OP_AND and OP_OR: kLeafBesideCall when one
    // operand is an int leaf and the other a method call (`1 + (self f x)`),
    // kCallBesideCall when both are calls; 0 otherwise. Set when the node is
    // made.
    unsigned char callOperands;
    zaExp *left;
    zaExp *right;
    // The int leaves themselves, copied from the operand nodes so that they
    // are read without reaching those.
    zaIntLeafRef leftLeaf, rightLeaf;
};
struct zaUnaryExp {
    int op;
    zaExp *exp;
};
struct zaPushExp {
    zaExp *exp;
    zaExp *listExp;
    int front;
};
struct zaPopExp {
    zaExp *listExp;
    int front;
};
struct zaSortExp {
    zaExp *listExp;
    char *methodName;
};
struct zaListIndexExp {
    zaExp *listExp;
    zaExp *index;
};
struct zaListIndexAssignExp {
    zaExp *listExp;
    zaExp *index;
    zaExp *assignment;
};
struct zaArrayIndexExp {
    int offset;
    int maxIndex;  // element count
    unsigned char local;
    unsigned char type;  // element type
    int typeSize;
    zaExp *index;
};
struct zaArrayIndexAssignExp {
    int offset;
    int maxIndex;
    unsigned char local;
    unsigned char type;
    int typeSize;
    zaExp *index;
    zaExp *assignment;
};
struct zaWhileExp {
    zaExp *condition;
    zaExp *statement;
};
struct zaIfExp {
    zaExp *test;
    zaExp *trueCode;
    zaExp *falseCode;
};
struct zaForeachExp {
    zaExp *assignment;
    zaExp *listExp;
    zaExp *statement;
};
struct zaForExp {
    zaExp *first;
    zaExp *condition;
    zaExp *iteration;
    zaExp *statement;
};
struct zaInstanceExp {
    char *name;
    zaExp *count;
    zaObject *cachedClass;  // resolved class, looked up on first evaluation
};
struct zaPrintExp {
    slArray *expressions;
    int newline;
};
struct zaAllExp {
    char *name;
    zaObject *cachedClass;
};
struct zaAssignExp {
    int offset;
    unsigned char local;
    unsigned char type;
    zaExp *expression;
};
struct zaLoadExp {
    int offset;
    unsigned char local;
    unsigned char type;
};

struct zaKeyword {
    char *keyword;
    zaExp *expression;
    int position;
};

// The most arguments a call computes as ints (intArguments below).
constexpr int kMaxIntArguments = 8;

struct zaMethodExp {
    zaExp *objectExp;
    char *methodName;
    zaMethod *cachedMethod;
    slArray *arguments;  // of zaKeyword, may be null for none
    zaObject *cachedClass;
    // A second cache for methods found in an ancestor of the target's class:
    // the target class and how many levels up the method's level lies.
    zaObject *cachedTargetClass;
    int cachedLevelDepth;
    // Whether every argument is an int leaf or an operator on two int leaves
    // (set when the node is made): such arguments can be computed as ints,
    // with no value records and no side effects.
    unsigned char intArguments;
};

struct zaCCallExp {
    zaCCall *function;
    slArray *arguments;  // of zaExp, null for none
};

// ---- constructors ----
zaExp *zaNewExp(void *payload, unsigned char kind, const char *file, int line);
zaExp *zaNewIntExp(int value, const char *file, int line);
zaExp *zaNewDoubleExp(double value, const char *file, int line);
zaExp *zaNewZaEvalExp(zaEval *storedValue, const char *file, int line);
zaExp *zaNewLoadExp(zaMethod *method, zaObject *object, const char *name, const char *file, int line);
zaExp *zaNewAssignExp(zaMethod *method, zaObject *object, const char *name, int ignored, zaExp *value,
                      const char *file, int line);
zaExp *zaNewArrayIndexExp(zaMethod *method, zaObject *object, const char *name, zaExp *index,
                          const char *file, int line);
zaExp *zaNewArrayIndexAssignExp(zaMethod *method, zaObject *object, const char *name, zaExp *index,
                                zaExp *value, const char *file, int line);
zaExp *zaNewBinaryExp(int op, zaExp *left, zaExp *right, const char *file, int line);
zaExp *zaNewUnaryExp(int op, zaExp *operand, const char *file, int line);
zaExp *zaNewVectorExp(zaExp *x, zaExp *y, zaExp *z, const char *file, int line);
zaExp *zaNewMatrixExp(zaExp *const expressions[9], const char *file, int line);
zaExp *zaNewVectorElementExp(zaExp *vector, int element, const char *file, int line);
zaExp *zaNewVectorElementAssignExp(zaExp *vector, zaExp *value, int element, const char *file, int line);
zaExp *zaNewListIndexExp(zaExp *list, zaExp *index, const char *file, int line);
zaExp *zaNewListIndexAssignExp(zaExp *list, zaExp *index, zaExp *value, const char *file, int line);
zaExp *zaNewPushExp(zaExp *list, zaExp *value, int front, const char *file, int line);
zaExp *zaNewPopExp(zaExp *list, int front, const char *file, int line);
zaExp *zaNewSortExp(zaExp *list, const char *methodName, const char *file, int line);
zaExp *zaNewWhileExp(zaExp *condition, zaExp *body, const char *file, int line);
zaExp *zaNewIfExp(zaExp *condition, zaExp *thenCode, zaExp *elseCode, const char *file, int line);
zaExp *zaNewForExp(zaExp *init, zaExp *condition, zaExp *step, zaExp *body, const char *file, int line);
zaExp *zaNewForeachExp(zaExp *variable, zaExp *list, zaExp *body, const char *file, int line);
zaExp *zaNewInstanceExp(const char *className, zaExp *count, const char *file, int line);
zaExp *zaNewAllExp(const char *className, const char *file, int line);
zaExp *zaNewPrintExp(slArray *expressions, int newline, const char *file, int line);
zaExp *zaNewDuplicateExp(zaExp *node, const char *file, int line);
zaExp *zaNewCCallExp(zaRuntime *engine, zaSymbol *functionSymbol, slList *arguments, const char *file,
                     int line);
zaMethodExp *zaNewMethodCall(zaObject *object, zaExp *target, const char *methodName, slArray *arguments);
zaKeyword *zaNewKeyword(const char *keyword, zaExp *expression);

// ---- freeing ----
void zaFreeExp(zaExp *node);
void zaFreeExpList(slList *list);
void zaFreeExpArray(slArray *array);
void zaFreeKeywordArray(slArray *array);
void zaFreeKeyword(zaKeyword *keyword);

// ---- sizes ----
int zaSizeofAtomic(int type);
int zaAlignAtomic(int type);
int zaSizeof(const zaVarType *varType);
int zaAlign(const zaVarType *varType);
