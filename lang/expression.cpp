// Expression nodes: constructors with their parse-time checks, freeing, and
// the size and alignment of variable types.
//
// Freeing walks only what a node owns. ET_DUPLICATE, ET_CONSTANT and ET_FUNC's
// function are references, so a subtree shared through ET_DUPLICATE nodes is
// freed exactly once, by the node that owns it.
#include "lang/expression.h"

#include "lang/ccall.h"
#include "lang/operators.h"
#include "lang/runtime.h"
#include "lang/stringexp.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

// Builds the nodes of the expression tree and releases them again. Constructors usually fill a
// payload record and hand it to zaNewExp, which wraps it in a node tagged with its kind; zaFreeExp
// later relies on that tag alone to know what hangs below the node. Variable names are resolved
// while the tree is built, so a node holds an offset and a frame-or-instance flag instead of a
// name. Operands must exist before their parent, because operators and method calls inspect them
// to mark the int shortcuts the evaluator takes. Constructors that reject their input report it
// through zaParseError and return null.
template <typename T>
static T *newPayload() {
    return static_cast<T *>(slMalloc(sizeof(T)));
}

// The file pointer is stored as given and zaFreeExp does not release it, so the string must
// outlive the node. The payload need not be a record: for some kinds it is a child node, a list or
// an array directly, and the kind passed here must match what zaFreeExp expects to find.
zaExp *zaNewExp(void *payload, unsigned char kind, const char *file, int line) {
    auto *node = static_cast<zaExp *>(slMalloc(sizeof(zaExp)));
    node->values.pointerValue = payload;
    node->type = kind;
    node->file = file;
    node->line = line;
    return node;
}

zaExp *zaNewIntExp(int value, const char *file, int line) {
    zaExp *node = zaNewExp(nullptr, ET_INT, file, line);
    // The number sits in the node itself and there is no payload record. It is written after
    // zaNewExp, which stores the null payload pointer first.
    node->values.intValue = value;
    return node;
}

zaExp *zaNewDoubleExp(double value, const char *file, int line) {
    zaExp *node = zaNewExp(nullptr, ET_DOUBLE, file, line);
    node->values.doubleValue = value;
    return node;
}

// Numbers are copied out when the node is built, so a later change of storedValue does not reach
// them. Any other value is only referenced, and the record must then stay alive as long as the
// node. A null storedValue also ends up as a constant node.
zaExp *zaNewZaEvalExp(zaEval *storedValue, const char *file, int line) {
    // A defined number is the number itself: it owns nothing, so it reads the
    // same from a number node, which operators and loops read in place.
    if (storedValue && storedValue->type == AT_INT)
        return zaNewIntExp(storedValue->values.intValue, file, line);
    if (storedValue && storedValue->type == AT_DOUBLE)
        return zaNewDoubleExp(storedValue->values.doubleValue, file, line);
    return zaNewExp(storedValue, ET_CONSTANT, file, line);
}

// Resolves a variable name for a reference: locals of the method first, then
// the variables of the class and its ancestors. Reports unknown names.
static zaVar *resolveVariable(zaMethod *method, zaObject *object, const char *name, unsigned char *local) {
    // A local hides a class variable of the same name, since the class is searched only when the
    // method has no such local. With no method at all the search starts at the class.
    zaVar *var = method ? zaFindLocal(name, method) : nullptr;
    if (var) {
        *local = 1;
    } else {
        zaSymbol *symbol = object ? zaObjectLookup(object, name, SYM_VARIABLE) : nullptr;
        if (!symbol) {
            zaParseError(object ? object->engine : nullptr, ERR_UNKNOWN_SYMBOL,
                         "Unable to locate variable \"%s\" for object \"%s\"", name,
                         object ? object->name : "");
            return nullptr;
        }
        var = static_cast<zaVar *>(symbol->data);
        *local = 0;
    }
    // Reads and assignments both come through here, so a variable that is only ever assigned
    // counts as used too.
    var->used = 1;
    return var;
}

zaExp *zaNewLoadExp(zaMethod *method, zaObject *object, const char *name, const char *file, int line) {
    unsigned char local = 0;
    zaVar *var = resolveVariable(method, object, name, &local);
    // The lookup comes before the allocation, so an unknown name leaves nothing to release.
    if (!var) return nullptr;
    auto *load = newPayload<zaLoadExp>();
    // Offset and type are copied out of the variable, so a change to it after this point would not
    // reach the node. The type decides whether isIntLeaf accepts the node and whether
    // zaEvalOperand reads the variable in place.
    load->offset = var->offset;
    load->local = local;
    load->type = var->varType->type;
    return zaNewExp(load, ET_LOAD, file, line);
}

// The unnamed int parameter is ignored. When the name is unknown, value is neither stored nor
// freed, so it remains with the caller.
zaExp *zaNewAssignExp(zaMethod *method, zaObject *object, const char *name, int, zaExp *value,
                      const char *file, int line) {
    unsigned char local = 0;
    zaVar *var = resolveVariable(method, object, name, &local);
    if (!var) return nullptr;
    auto *assign = newPayload<zaAssignExp>();
    assign->offset = var->offset;
    assign->local = local;
    assign->type = var->varType->type;
    assign->expression = value;
    return zaNewExp(assign, ET_ASSIGN, file, line);
}

// Adds an array check to resolveVariable. An unknown name has already been reported there and
// passes through as null without a second message; a variable of another type is reported here,
// after it has been marked used.
static zaVar *resolveArray(zaMethod *method, zaObject *object, const char *name, unsigned char *local) {
    zaVar *var = resolveVariable(method, object, name, local);
    if (var && var->varType->type != AT_ARRAY) {
        zaParseError(object ? object->engine : nullptr, ERR_PARSE_TYPE, "Variable \"%s\" is not an array",
                     name);
        return nullptr;
    }
    return var;
}

zaExp *zaNewArrayIndexExp(zaMethod *method, zaObject *object, const char *name, zaExp *index,
                          const char *file, int line) {
    unsigned char local = 0;
    zaVar *var = resolveArray(method, object, name, &local);
    if (!var) return nullptr;
    auto *array = newPayload<zaArrayIndexExp>();
    array->offset = var->offset;
    // maxIndex receives the number of elements, not the position of the last one: an array
    // declared with 5 elements stores 5.
    array->maxIndex = var->varType->arrayCount;
    array->local = local;
    array->type = var->varType->arrayType;
    // The element size is worked out once here, so the node carries it: 8 for an array of doubles,
    // 24 for vectors, 4 for ints.
    array->typeSize = zaSizeofAtomic(var->varType->arrayType);
    array->index = index;
    return zaNewExp(array, ET_ARRAY_INDEX, file, line);
}

zaExp *zaNewArrayIndexAssignExp(zaMethod *method, zaObject *object, const char *name, zaExp *index,
                                zaExp *value, const char *file, int line) {
    unsigned char local = 0;
    zaVar *var = resolveArray(method, object, name, &local);
    if (!var) return nullptr;
    auto *array = newPayload<zaArrayIndexAssignExp>();
    array->offset = var->offset;
    array->maxIndex = var->varType->arrayCount;
    array->local = local;
    array->type = var->varType->arrayType;
    array->typeSize = zaSizeofAtomic(var->varType->arrayType);
    array->index = index;
    array->assignment = value;
    return zaNewExp(array, ET_ARRAY_INDEX_ASSIGN, file, line);
}

// Accepts just the two kinds zaReadIntLeaf can read without running code: an int constant and a
// variable declared int. A duplicate node that points at an int is not looked through, and a
// missing operand is no leaf.
static bool isIntLeaf(const zaExp *node) {
    if (!node) return false;
    if (node->type == ET_INT) return true;
    return node->type == ET_LOAD && static_cast<const zaLoadExp *>(node->values.pointerValue)->type == AT_INT;
}

// Where an int leaf is read (for an operand isIntLeaf accepts).
static zaIntLeafRef intLeafRef(const zaExp *node) {
    // The value member has two meanings, told apart by the place: the number 7 becomes 7 with
    // kLeafConstant, while a local int at offset 16 becomes 16 with kLeafInFrame.
    if (node->type == ET_INT) return {node->values.intValue, kLeafConstant};
    const auto *load = static_cast<const zaLoadExp *>(node->values.pointerValue);
    return {load->offset, load->local ? kLeafInFrame : kLeafInInstance};
}

// Looks one level deep only. With int variables, a + 1 qualifies, but a + 1 + b does not, because
// its left operand is an operator and not a leaf.
static bool isIntLeavesOperator(const zaExp *node) {
    return node && node->type == ET_BINARY &&
           static_cast<const zaBinaryExp *>(node->values.pointerValue)->intLeaves == kBothIntLeaves;
}

zaExp *zaNewBinaryExp(int op, zaExp *left, zaExp *right, const char *file, int line) {
    auto *binary = newPayload<zaBinaryExp>();
    binary->op = op;
    // One bit per side. For n - 1 with an int n both bits are set, which lets zaIntLeavesValue
    // compute the result without operand records; for n * (self f x) only the left bit is set.
    binary->intLeaves = (isIntLeaf(left) ? kLeftIntLeaf : 0) | (isIntLeaf(right) ? kRightIntLeaf : 0);
    const bool leftCall = left && left->type == ET_METHOD, rightCall = right && right->type == ET_METHOD;
    // The logical operators get no call mark. zaEvalLeafBesideCall runs the call before it applies
    // the operator, whatever the leaf holds, whereas an unmarked node is sent by zaRunReturn to
    // zaEvalBinaryExp.
    if (op != OP_AND && op != OP_OR) {
        // A call is never an int leaf, so one leaf bit together with a call on the other side
        // describes the whole node. For n * (self f x) the left bit stands alone and the right
        // operand is a call, which gives kLeafBesideCall.
        if ((binary->intLeaves == kLeftIntLeaf && rightCall) ||
            (binary->intLeaves == kRightIntLeaf && leftCall))
            binary->callOperands = kLeafBesideCall;
        else if (leftCall && rightCall)
            binary->callOperands = kCallBesideCall;
    }
    binary->left = left;
    binary->right = right;
    // The leaf is copied into the operator so evaluation need not visit the child. The child stays
    // attached for the general path and for freeing; code that replaces left or right later must
    // refresh these copies and the marks, or the fast path would go on using the old operand.
    if (binary->intLeaves & kLeftIntLeaf) binary->leftLeaf = intLeafRef(left);
    if (binary->intLeaves & kRightIntLeaf) binary->rightLeaf = intLeafRef(right);
    return zaNewExp(binary, ET_BINARY, file, line);
}

// No int marks are made here, and isIntLeaf does not accept a unary node, so an operator with a
// negated int as operand takes no int leaf shortcut on that side.
zaExp *zaNewUnaryExp(int op, zaExp *operand, const char *file, int line) {
    auto *unary = newPayload<zaUnaryExp>();
    unary->op = op;
    unary->exp = operand;
    return zaNewExp(unary, ET_UNARY, file, line);
}

zaExp *zaNewVectorExp(zaExp *x, zaExp *y, zaExp *z, const char *file, int line) {
    auto *vector = newPayload<zaVectorExp>();
    vector->x = x;
    vector->y = y;
    vector->z = z;
    return zaNewExp(vector, ET_VECTOR, file, line);
}

zaExp *zaNewMatrixExp(zaExp *const expressions[9], const char *file, int line) {
    auto *matrix = newPayload<zaMatrixExp>();
    // Only the nine pointers are copied. The caller's array may be temporary, but the nodes it
    // points at now belong to the matrix and are freed with it.
    for (int i = 0; i < 9; i++) matrix->expressions[i] = expressions[i];
    return zaNewExp(matrix, ET_MATRIX, file, line);
}

zaExp *zaNewVectorElementExp(zaExp *vector, int element, const char *file, int line) {
    auto *payload = newPayload<zaVectorElementExp>();
    payload->exp = vector;
    payload->element = element;
    return zaNewExp(payload, ET_VECTOR_ELEMENT, file, line);
}

zaExp *zaNewVectorElementAssignExp(zaExp *vector, zaExp *value, int element, const char *file, int line) {
    auto *payload = newPayload<zaVectorElementAssignExp>();
    payload->exp = vector;
    payload->assignment = value;
    payload->element = element;
    return zaNewExp(payload, ET_VECTOR_ELEMENT_ASSIGN, file, line);
}

zaExp *zaNewListIndexExp(zaExp *list, zaExp *index, const char *file, int line) {
    auto *payload = newPayload<zaListIndexExp>();
    payload->listExp = list;
    payload->index = index;
    return zaNewExp(payload, ET_LIST_INDEX, file, line);
}

zaExp *zaNewListIndexAssignExp(zaExp *list, zaExp *index, zaExp *value, const char *file, int line) {
    auto *payload = newPayload<zaListIndexAssignExp>();
    payload->listExp = list;
    payload->index = index;
    payload->assignment = value;
    return zaNewExp(payload, ET_LIST_INDEX_ASSIGN, file, line);
}

zaExp *zaNewPushExp(zaExp *list, zaExp *value, int front, const char *file, int line) {
    auto *payload = newPayload<zaPushExp>();
    payload->exp = value;
    payload->listExp = list;
    payload->front = front;
    return zaNewExp(payload, ET_PUSH, file, line);
}

zaExp *zaNewPopExp(zaExp *list, int front, const char *file, int line) {
    auto *payload = newPayload<zaPopExp>();
    payload->listExp = list;
    payload->front = front;
    return zaNewExp(payload, ET_POP, file, line);
}

zaExp *zaNewSortExp(zaExp *list, const char *methodName, const char *file, int line) {
    auto *payload = newPayload<zaSortExp>();
    payload->listExp = list;
    // The node keeps a copy of its own because zaFreeExp releases this string; the caller keeps
    // the one it passed.
    payload->methodName = slStrdup(methodName ? methodName : "");
    return zaNewExp(payload, ET_SORT, file, line);
}

zaExp *zaNewWhileExp(zaExp *condition, zaExp *body, const char *file, int line) {
    auto *payload = newPayload<zaWhileExp>();
    payload->condition = condition;
    payload->statement = body;
    return zaNewExp(payload, ET_WHILE, file, line);
}

zaExp *zaNewIfExp(zaExp *condition, zaExp *thenCode, zaExp *elseCode, const char *file, int line) {
    auto *payload = newPayload<zaIfExp>();
    payload->test = condition;
    payload->trueCode = thenCode;
    // A null elseCode is valid: zaRunIf then gives a null result when the test fails, and
    // zaFreeExp skips the missing branch.
    payload->falseCode = elseCode;
    return zaNewExp(payload, ET_IF, file, line);
}

zaExp *zaNewForExp(zaExp *init, zaExp *condition, zaExp *step, zaExp *body, const char *file, int line) {
    auto *payload = newPayload<zaForExp>();
    payload->first = init;
    payload->condition = condition;
    payload->iteration = step;
    payload->statement = body;
    return zaNewExp(payload, ET_FOR, file, line);
}

zaExp *zaNewForeachExp(zaExp *variable, zaExp *list, zaExp *body, const char *file, int line) {
    auto *payload = newPayload<zaForeachExp>();
    payload->assignment = variable;
    payload->listExp = list;
    payload->statement = body;
    return zaNewExp(payload, ET_FOREACH, file, line);
}

// The class is kept by name and not looked up here, unlike variables, so an unknown class is not
// reported when the node is built.
zaExp *zaNewInstanceExp(const char *className, zaExp *count, const char *file, int line) {
    auto *payload = newPayload<zaInstanceExp>();
    payload->name = slStrdup(className ? className : "");
    payload->count = count;
    return zaNewExp(payload, ET_INSTANCE, file, line);
}

zaExp *zaNewAllExp(const char *className, const char *file, int line) {
    auto *payload = newPayload<zaAllExp>();
    payload->name = slStrdup(className ? className : "");
    return zaNewExp(payload, ET_ALL, file, line);
}

zaExp *zaNewPrintExp(slArray *expressions, int newline, const char *file, int line) {
    auto *payload = newPayload<zaPrintExp>();
    // The node takes over the array as well as the expressions in it; zaFreeExp releases both.
    payload->expressions = expressions;
    payload->newline = newline;
    return zaNewExp(payload, ET_PRINT, file, line);
}

// The payload is the shared node itself, with no record around it. The node that owns the subtree
// has to live at least as long as this duplicate is evaluated.
zaExp *zaNewDuplicateExp(zaExp *node, const char *file, int line) {
    return zaNewExp(node, ET_DUPLICATE, file, line);
}

zaExp *zaNewCCallExp(zaRuntime *engine, zaSymbol *functionSymbol, slList *arguments, const char *file,
                     int line) {
    // The symbol is taken to be a non-null function symbol; neither is checked. The function
    // record is shared with the symbol.
    auto *function = static_cast<zaCCall *>(functionSymbol->data);
    slArray *array = arguments ? slListToArray(arguments) : nullptr;
    int count = array ? array->count : 0;
    // The count has to match exactly. A function declared with 2 arguments and called with 3 is
    // reported as expected 2, got 3. The argument expressions are freed on this path, so the
    // caller must not free them again after a null return.
    if (count != function->argCount) {
        zaParseError(engine, ERR_FUNCTION_PROTOTYPE,
                     "invalid number of arguments to internal method \"%s\": expected %d, got %d",
                     function->name, function->argCount, count);
        zaFreeExpArray(array);
        return nullptr;
    }
    // A call without arguments is stored with a null array, whether the list was missing or turned
    // out empty, so later code has one form to handle.
    if (array && array->count == 0) {
        slFreeArray(array);
        array = nullptr;
    }
    auto *call = newPayload<zaCCallExp>();
    call->function = function;
    call->arguments = array;
    return zaNewExp(call, ET_FUNC, file, line);
}

zaMethodExp *zaNewMethodCall(zaObject *object, zaExp *target, const char *methodName, slArray *arguments) {
    // The string_view makes this a comparison of text; comparing the raw pointers would compare
    // addresses. The check precedes the allocation, and on refusal target and arguments are left
    // unfreed.
    if (methodName && std::string_view(methodName) == "init") {
        zaParseError(object ? object->engine : nullptr, ERR_SYNTAX, "Method '%s' may not be called manually",
                     methodName);
        return nullptr;
    }
    auto *call = newPayload<zaMethodExp>();
    call->objectExp = target;
    call->methodName = slStrdup(methodName ? methodName : "");
    call->arguments = arguments;
    // Starts as true and is withdrawn by the first argument that does not fit, so a call without
    // arguments keeps the mark.
    call->intArguments = 1;
    if (arguments) {
        if (arguments->count > kMaxIntArguments) call->intArguments = 0;
        // The loop runs to the end even after the mark is lost, because the position of every
        // keyword has to be reset.
        for (int i = 0; i < arguments->count; i++) {
            auto *argument = static_cast<zaKeyword *>(arguments->data[i]);
            argument->position = -1;
            // Accepted arguments are the ones zaIntOperandValue can compute: for an int n, both n
            // and n - 1 pass, while a double, a nested call or a missing expression clears the
            // mark for the whole call.
            if (!isIntLeaf(argument->expression) && !isIntLeavesOperator(argument->expression))
                call->intArguments = 0;
        }
    }
    return call;
}

zaKeyword *zaNewKeyword(const char *keyword, zaExp *expression) {
    auto *entry = newPayload<zaKeyword>();
    entry->keyword = slStrdup(keyword ? keyword : "");
    entry->expression = expression;
    entry->position = -1;
    return entry;
}

// ---- freeing ----

void zaFreeKeyword(zaKeyword *keyword) {
    if (!keyword) return;
    zaFreeExp(keyword->expression);
    slFree(keyword->keyword);
    slFree(keyword);
}

// For arrays whose entries are zaKeyword records. Arrays of plain nodes go to zaFreeExpArray; the
// entries are untyped pointers, so mixing the two up would not be caught by the compiler.
void zaFreeKeywordArray(slArray *array) {
    if (!array) return;
    for (int i = 0; i < array->count; i++) zaFreeKeyword(static_cast<zaKeyword *>(array->data[i]));
    slFreeArray(array);
}

void zaFreeExpArray(slArray *array) {
    if (!array) return;
    for (int i = 0; i < array->count; i++) zaFreeExp(static_cast<zaExp *>(array->data[i]));
    slFreeArray(array);
}

void zaFreeExpList(slList *list) {
    // The nodes are released first, while the cells that point at them still exist.
    for (slList *cell = list; cell; cell = cell->next) zaFreeExp(static_cast<zaExp *>(cell->data));
    slListFree(list);
}

// Frees the child nodes a payload of type T holds in the given members.
template <typename T, typename... Children>
static void freeChildren(void *payload, Children T::*...children) {
    // The children go in the order the members are listed, and null ones are skipped by zaFreeExp.
    // The payload record itself stays allocated, because zaFreeExp releases it after its switch.
    auto *p = static_cast<T *>(payload);
    (zaFreeExp(p->*children), ...);
}

// Recurses through the subtree, then frees the payload and last the node. Each case follows one
// convention: payload still set after the switch is a plain record to be freed there, and payload
// set to null means it was released already or belongs to someone else. Null is accepted, which
// lets optional children be passed without a test.
void zaFreeExp(zaExp *node) {
    if (!node) return;
    void *payload = node->values.pointerValue;
    switch (node->type) {
        // These kinds own nothing beyond the node: a number is held in place, and a constant or
        // duplicate points at something another owner frees.
        case ET_INT:
        case ET_CONSTANT:
        case ET_DOUBLE:
        case ET_SUPER:
        case ET_SELF:
        case ET_DUPLICATE:
            payload = nullptr;
            break;
        // The record holds only numbers and flags, so freeing it after the switch is enough.
        case ET_LOAD:
            break;
        case ET_VECTOR:
            freeChildren(payload, &zaVectorExp::x, &zaVectorExp::y, &zaVectorExp::z);
            break;
        case ET_VECTOR_ELEMENT:
            freeChildren(payload, &zaVectorElementExp::exp);
            break;
        case ET_VECTOR_ELEMENT_ASSIGN:
            freeChildren(payload, &zaVectorElementAssignExp::exp, &zaVectorElementAssignExp::assignment);
            break;
        case ET_MATRIX:
            for (zaExp *e : static_cast<zaMatrixExp *>(payload)->expressions) zaFreeExp(e);
            break;
        case ET_STRING:
            zaFreeStringExp(static_cast<zaStringExp *>(payload));
            // zaFreeStringExp has taken the record along with its contents, so it must not be
            // freed a second time below.
            payload = nullptr;
            break;
        case ET_BINARY:
            freeChildren(payload, &zaBinaryExp::left, &zaBinaryExp::right);
            break;
        case ET_UNARY:
            freeChildren(payload, &zaUnaryExp::exp);
            break;
        case ET_PUSH:
            freeChildren(payload, &zaPushExp::exp, &zaPushExp::listExp);
            break;
        case ET_POP:
            freeChildren(payload, &zaPopExp::listExp);
            break;
        case ET_SORT:
            freeChildren(payload, &zaSortExp::listExp);
            // The name is read from the record, so it has to be released before the record goes
            // after the switch.
            slFree(static_cast<zaSortExp *>(payload)->methodName);
            break;
        case ET_LIST:
            // The payload is the list itself, without a record, and zaFreeExpList disposes of its
            // cells too.
            zaFreeExpList(static_cast<slList *>(payload));
            payload = nullptr;
            break;
        case ET_LIST_INDEX:
            freeChildren(payload, &zaListIndexExp::listExp, &zaListIndexExp::index);
            break;
        case ET_LIST_INDEX_ASSIGN:
            freeChildren(payload, &zaListIndexAssignExp::listExp, &zaListIndexAssignExp::index,
                         &zaListIndexAssignExp::assignment);
            break;
        // For these kinds the payload is the operand node itself, just as zaRunReturn reads it.
        // The recursive call has freed it, and without the reset it would be freed twice. A return
        // without a value has a null payload, which passes through harmlessly.
        case ET_COPYLIST:
        case ET_RETURN:
        case ET_RANDOM:
        case ET_LENGTH:
        case ET_FREE:
        case ET_DIE:
            zaFreeExp(static_cast<zaExp *>(payload));
            payload = nullptr;
            break;
        case ET_ARRAY_INDEX:
            freeChildren(payload, &zaArrayIndexExp::index);
            break;
        case ET_ARRAY_INDEX_ASSIGN:
            freeChildren(payload, &zaArrayIndexAssignExp::index, &zaArrayIndexAssignExp::assignment);
            break;
        case ET_WHILE:
            freeChildren(payload, &zaWhileExp::condition, &zaWhileExp::statement);
            break;
        case ET_IF:
            freeChildren(payload, &zaIfExp::test, &zaIfExp::trueCode, &zaIfExp::falseCode);
            break;
        case ET_FOREACH:
            freeChildren(payload, &zaForeachExp::assignment, &zaForeachExp::listExp,
                         &zaForeachExp::statement);
            break;
        case ET_FOR:
            freeChildren(payload, &zaForExp::first, &zaForExp::condition, &zaForExp::iteration,
                         &zaForExp::statement);
            break;
        case ET_CODE_ARRAY:
            zaFreeExpArray(static_cast<slArray *>(payload));
            payload = nullptr;
            break;
        case ET_INSTANCE:
            freeChildren(payload, &zaInstanceExp::count);
            slFree(static_cast<zaInstanceExp *>(payload)->name);
            break;
        case ET_PRINT:
            zaFreeExpArray(static_cast<zaPrintExp *>(payload)->expressions);
            break;
        case ET_ALL:
            slFree(static_cast<zaAllExp *>(payload)->name);
            break;
        case ET_ASSIGN:
            freeChildren(payload, &zaAssignExp::expression);
            break;
        // A method call owns three different things: the target expression, its copy of the method
        // name, and the keyword array with the keywords in it. The record follows after the
        // switch.
        case ET_METHOD: {
            auto *p = static_cast<zaMethodExp *>(payload);
            zaFreeExp(p->objectExp);
            slFree(p->methodName);
            zaFreeKeywordArray(p->arguments);
            break;
        }
        case ET_FUNC:
            zaFreeCCallExp(static_cast<zaCCallExp *>(payload));
            payload = nullptr;
            break;
        // Nothing is known about the payload of an unlisted kind, so it is reported and left
        // allocated, and only the node is freed. A new expression kind therefore needs its own
        // case here.
        default:
            slMessage(MSG_ALWAYS, "expression type %d not freed\n", node->type);
            payload = nullptr;
            break;
    }
    if (payload) slFree(payload);
    slFree(node);
}

// ---- sizes ----

int zaSizeofAtomic(int type) {
    switch (type) {
        case AT_DOUBLE:
            return 8;
        case AT_VECTOR:
            // Three doubles of 8 bytes each; the matrix below is nine of them, 72 bytes.
            return 24;
        case AT_MATRIX:
            return 72;
        case AT_INT:
        case AT_STRING:
        case AT_INSTANCE:
        case AT_POINTER:
        case AT_LIST:
        case AT_DATA:
        case AT_HASH:
            // References to objects such as strings and lists take the same 4 bytes in variable
            // storage as an int.
            return 4;
        // The size of an array depends on its element type and count, which a bare type code does
        // not carry. Callers that may meet an array go through zaSizeof.
        case AT_ARRAY:
            slMessage(MSG_ALWAYS, "INTERNAL ERROR: zaSizeof: no atomic size for AT_ARRAY\n");
            return 0;
        default:
            slMessage(MSG_ALWAYS, "INTERNAL ERROR: zaSizeof: unknown type %d\n", type);
            return 0;
    }
}

int zaAlignAtomic(int type) {
    switch (type) {
        case AT_DOUBLE:
        case AT_VECTOR:
        case AT_MATRIX:
            // Vectors and matrices are made of doubles, so they align like a single double and not
            // to their full size.
            return 8;
        case AT_INT:
        case AT_STRING:
        case AT_INSTANCE:
        case AT_POINTER:
        case AT_LIST:
        case AT_DATA:
        case AT_HASH:
            return 4;
        // An array also lands here, since its alignment is that of its elements; zaAlign looks up
        // the element type before calling. The 0 returned signals an error and is no usable
        // alignment.
        default:
            slMessage(MSG_ALWAYS, "INTERNAL ERROR: zaAlign: unknown type %d\n", type);
            return 0;
    }
}

int zaSizeof(const zaVarType *varType) {
    // Elements are counted without padding between them: 5 vectors take 24 * 5 = 120 bytes, and 3
    // ints take 12.
    if (varType->type == AT_ARRAY) return zaSizeofAtomic(varType->arrayType) * varType->arrayCount;
    return zaSizeofAtomic(varType->type);
}

int zaAlign(const zaVarType *varType) {
    // The count plays no part: an array of 10 ints aligns to 4, an array of 2 doubles to 8.
    if (varType->type == AT_ARRAY) return zaAlignAtomic(varType->arrayType);
    return zaAlignAtomic(varType->type);
}
