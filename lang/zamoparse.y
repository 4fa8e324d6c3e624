/* The zamo grammar. Actions build the program directly into the parse
 * engine; there is no separate syntax tree for declarations. Each action is
 * headed by the rule it implements.
 *
 * Ownership: WORD_VALUE and STRING_VALUE texts are heap copies that the
 * actions free once used (constructors copy what they keep). Lists are built
 * by prepending and reversed before they become arrays, so arrays are in
 * source order unless an action says otherwise. Values that bison throws away
 * during error recovery or when the parse is abandoned are freed by the
 * %destructor declarations below; an action that abandons the parse
 * (YYABORT, YYERROR) frees its own right-hand side first.
 *
 * Every expression node is passed through track(), which records its depth;
 * a tree deeper than kMaxExpressionDepth ends the parse with a message, so the
 * recursive walks over trees (evaluation, freeing) stay within the stack. */

%code requires {
struct zaExp;
struct zaEval;
struct zaVarType;
struct zaKeywordEntry;
struct zaKeyword;
struct slList;
struct oxVersionRequirement;
}

%code top {
#include <algorithm>
#include <initializer_list>
#include <cstring>
#include <string>
#include <unordered_map>

#include "lang/expression.h"
#include "lang/namespace.h"
#include "lang/object.h"
#include "lang/operators.h"
#include "lang/runtime.h"
#include "lang/stringexp.h"
#include "lang/zaEval.h"
#include "lang/zamolex.h"
#include "lang/zamoparse.h"
#include "util/list.h"
#include "util/memory.h"
#include "util/error.h"
#include "util/text.h"

// The parser's stack starts with room for 200 states and grows up to 10000;
// beyond that the parse fails with "parser stack overflow" (result 2).
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
static const char *zaParserMessage(const char *message) {
    return std::strcmp(message, "memory exhausted") == 0 ? "parser stack overflow" : message;
}
#define YY_(Msgid) zaParserMessage(Msgid)
}

%code {
zaObject *thisObject = nullptr;
zaMethod *thisMethod = nullptr;

namespace {

// Depth of every node the actions made that is not yet part of a bigger one.
std::unordered_map<const zaExp *, int> gDepth;
// Set when the parse was ended by the parser itself (too deep a tree); the
// syntax error that follows at the end of the input is then not reported.
bool gParseStopped = false;

bool errorRecorded() { return parseEngine && parseEngine->errorType != 0; }

int maxOf(std::initializer_list<int> depths) { return std::max(depths); }

int takeDepth(const zaExp *node) {
    if (!node) return 0;
    auto found = gDepth.find(node);
    if (found == gDepth.end()) return 1;
    int depth = found->second;
    gDepth.erase(found);
    return depth;
}

int arrayDepth(const slArray *array) {
    int depth = 0;
    if (array) {
        for (int i = 0; i < array->count; i++) depth = std::max(depth, takeDepth(static_cast<zaExp *>(array->data[i])));
    }
    return depth;
}

// The greatest depth among the node's direct children (taking them out of the
// table: they are now owned by the node).
int childDepth(const zaExp *node) {
    void *payload = node->values.pointerValue;
    switch (node->type) {
        case ET_VECTOR: {
            auto *p = static_cast<zaVectorExp *>(payload);
            return maxOf({takeDepth(p->x), takeDepth(p->y), takeDepth(p->z)});
        }
        case ET_MATRIX: {
            int depth = 0;
            for (zaExp *e : static_cast<zaMatrixExp *>(payload)->expressions) depth = std::max(depth, takeDepth(e));
            return depth;
        }
        case ET_VECTOR_ELEMENT: return takeDepth(static_cast<zaVectorElementExp *>(payload)->exp);
        case ET_VECTOR_ELEMENT_ASSIGN: {
            auto *p = static_cast<zaVectorElementAssignExp *>(payload);
            return std::max(takeDepth(p->exp), takeDepth(p->assignment));
        }
        case ET_BINARY: {
            auto *p = static_cast<zaBinaryExp *>(payload);
            return std::max(takeDepth(p->left), takeDepth(p->right));
        }
        case ET_UNARY: return takeDepth(static_cast<zaUnaryExp *>(payload)->exp);
        case ET_PUSH: {
            auto *p = static_cast<zaPushExp *>(payload);
            return std::max(takeDepth(p->exp), takeDepth(p->listExp));
        }
        case ET_POP: return takeDepth(static_cast<zaPopExp *>(payload)->listExp);
        case ET_SORT: return takeDepth(static_cast<zaSortExp *>(payload)->listExp);
        case ET_LIST: {
            int depth = 0;
            for (slList *l = static_cast<slList *>(payload); l; l = l->next) {
                depth = std::max(depth, takeDepth(static_cast<zaExp *>(l->data)));
            }
            return depth;
        }
        case ET_LIST_INDEX: {
            auto *p = static_cast<zaListIndexExp *>(payload);
            return std::max(takeDepth(p->listExp), takeDepth(p->index));
        }
        case ET_LIST_INDEX_ASSIGN: {
            auto *p = static_cast<zaListIndexAssignExp *>(payload);
            return maxOf({takeDepth(p->listExp), takeDepth(p->index), takeDepth(p->assignment)});
        }
        case ET_ARRAY_INDEX: return takeDepth(static_cast<zaArrayIndexExp *>(payload)->index);
        case ET_ARRAY_INDEX_ASSIGN: {
            auto *p = static_cast<zaArrayIndexAssignExp *>(payload);
            return std::max(takeDepth(p->index), takeDepth(p->assignment));
        }
        case ET_WHILE: {
            auto *p = static_cast<zaWhileExp *>(payload);
            return std::max(takeDepth(p->condition), takeDepth(p->statement));
        }
        case ET_IF: {
            auto *p = static_cast<zaIfExp *>(payload);
            return maxOf({takeDepth(p->test), takeDepth(p->trueCode), takeDepth(p->falseCode)});
        }
        case ET_FOREACH: {
            auto *p = static_cast<zaForeachExp *>(payload);
            return maxOf({takeDepth(p->assignment), takeDepth(p->listExp), takeDepth(p->statement)});
        }
        case ET_FOR: {
            auto *p = static_cast<zaForExp *>(payload);
            return maxOf({takeDepth(p->first), takeDepth(p->condition), takeDepth(p->iteration),
                             takeDepth(p->statement)});
        }
        case ET_CODE_ARRAY: return arrayDepth(static_cast<slArray *>(payload));
        case ET_PRINT: return arrayDepth(static_cast<zaPrintExp *>(payload)->expressions);
        case ET_FUNC: return arrayDepth(static_cast<zaCCallExp *>(payload)->arguments);
        case ET_INSTANCE: return takeDepth(static_cast<zaInstanceExp *>(payload)->count);
        case ET_ASSIGN: return takeDepth(static_cast<zaAssignExp *>(payload)->expression);
        case ET_METHOD: {
            auto *p = static_cast<zaMethodExp *>(payload);
            int depth = takeDepth(p->objectExp);
            if (p->arguments) {
                for (int i = 0; i < p->arguments->count; i++) {
                    depth = std::max(depth, takeDepth(static_cast<zaKeyword *>(p->arguments->data[i])->expression));
                }
            }
            return depth;
        }
        case ET_RETURN:
        case ET_DIE:
        case ET_FREE:
        case ET_COPYLIST:
        case ET_RANDOM:
        case ET_LENGTH:
            return takeDepth(static_cast<zaExp *>(payload));
        default:
            // Leaves, strings (their substitutions are single reads) and
            // duplicates (their node belongs to another part of the tree).
            return 0;
    }
}

// Records the depth of a node the actions just made; a node too deep is freed,
// reported, and ends the parse.
zaExp *track(zaExp *node) {
    if (!node) return nullptr;
    int depth = childDepth(node) + 1;
    if (depth > kMaxExpressionDepth) {
        zaParseError(parseEngine, ERR_PARSE, "Expression nested more than %d levels deep", kMaxExpressionDepth);
        zaFreeExp(node);
        zaDiscardParseInput();
        gParseStopped = true;
        return nullptr;
    }
    gDepth[node] = depth;
    return node;
}

// Keyword arguments hold expressions in zaKeyword records; their depths are
// taken when the call node is tracked.
zaExp *newExp(void *payload, unsigned char kind) { return track(zaNewExp(payload, kind, yyfile, lineno)); }

slArray *listToArray(slList *list) {
    slArray *array = slListToArray(list);
    slListFree(list);
    return array;
}

void freeVarType(zaVarType *type) {
    if (!type) return;
    slFree(type->objectName);
    slFree(type);
}

zaVarType *copyVarType(const zaVarType *type) {
    return zaNewZaVarType(type->type, type->arrayType, type->arrayCount, type->objectName);
}

void freeKeywordEntryList(slList *list) {
    for (slList *l = list; l; l = l->next) zaFreeKeywordEntry(static_cast<zaKeywordEntry *>(l->data));
    slListFree(list);
}

void freeKeywordList(slList *list) {
    for (slList *l = list; l; l = l->next) zaFreeKeyword(static_cast<zaKeyword *>(l->data));
    slListFree(list);
}

// Adds a declared variable: to the class while no method is open, otherwise
// as a local of the method. A refused variable is freed.
void addVariable(const char *name, zaVarType *type) {
    if (!type) return;
    int size = thisMethod ? thisMethod->frameSize : thisObject ? thisObject->dataSize : 0;
    if (!zaStorageFits(size, type)) {
        if (thisMethod)
            zaParseError(parseEngine, ERR_SYNTAX, "Variable \"%s\" makes the frame of method \"%s\" larger than %d bytes", name,
                         thisMethod->name, kMaxStorageSize);
        else
            zaParseError(parseEngine, ERR_SYNTAX, "Variable \"%s\" makes the variables of class \"%s\" larger than %d bytes",
                         name, thisObject ? thisObject->name : "", kMaxStorageSize);
        return;
    }
    zaVar *var = zaNewZaVar(name, copyVarType(type));
    if (!thisMethod) {
        if (!thisObject || !zaNewInstanceVar(var, thisObject)) {
            zaParseError(parseEngine, ERR_REDEFINITION, "Redefinition of symbol \"%s\" in class \"%s\"", name,
                         thisObject ? thisObject->name : "");
            zaFreeZaVar(var);
        }
    } else if (!zaMethodAddVar(var, thisMethod)) {
        zaParseError(parseEngine, ERR_REDEFINITION, "Redefinition of symbol \"%s\" in method \"%s\"", name, thisMethod->name);
        zaFreeZaVar(var);
    }
}

// Tracks a node from a constructor that refuses to build it for an unknown
// variable. A refused node never took its operands, so they are freed here;
// a node built but too deep is freed whole, operands included, by track.
zaExp *trackBuilt(zaExp *node, std::initializer_list<zaExp *> operands) {
    if (node) return track(node);
    for (zaExp *operand : operands) {
        takeDepth(operand);
        zaFreeExp(operand);
    }
    return nullptr;
}

// ET_ASSIGN of the node to a variable; an unknown variable frees the node.
zaExp *assignment(char *name, zaExp *value) {
    zaExp *node = trackBuilt(zaNewAssignExp(thisMethod, thisObject, name, 0, value, yyfile, lineno), {value});
    slFree(name);
    return node;
}

zaExp *binary(int op, zaExp *left, zaExp *right) {
    return track(zaNewBinaryExp(op, left, right, yyfile, lineno));
}

// A constant of @define stored under name; a name already defined keeps its
// first value.
void define(char *name, zaEval *value) {
    if (!zaNsStore(parseEngine->defines, name, SYM_CONSTANT, value)) zaFreeDefine(value);
    slFree(name);
}

zaEval *newDefine(unsigned char type) {
    auto *value = static_cast<zaEval *>(slMalloc(sizeof(zaEval)));
    value->type = type;
    return value;
}

// The value of a number node for a @define, freeing the node.
double takeNumber(zaExp *node) {
    double value = zaDoubleFromIntOrDoubleExp(node);
    takeDepth(node);
    zaFreeExp(node);
    return value;
}

// The count of an array type, refused when negative or absurdly large.
bool validArrayCount(int count) {
    if (count >= 0 && count <= (1 << 24)) return true;
    zaParseError(parseEngine, ERR_SYNTAX, "Invalid array size %d", count);
    return false;
}

}  // namespace

int yylex();
}

%define parse.error custom

%union {
    double number;
    int integer;
    char *text;
    zaEval *constant;
    zaExp *exp;
    slList *expList;
    slList *keywordList;
    slList *entryList;
    zaKeywordEntry *entry;
    zaVarType *varType;
    oxVersionRequirement *requirement;
    char *methodName;
}

%token <number> FLOAT_VALUE
%token <integer> INT_VALUE TYPE PLURAL_TYPE
%token <text> STRING_VALUE WORD_VALUE
%token <constant> DEFINED_VALUE
%token PLUS_TO MINUS_TO EQUAL_TO VARIABLES CONTROLLER AKA VERSION DEFINE
%token RETURN FOREACH PUSH POP SORT SUPER COPYLIST PREPEND UNPREPEND SYNCHRONIZED
%token WHILE FOR IF ELSE IN NEW FREE DIE PRINT PRINTF RANDOM ALL
%token USE INCLUDE PLUGIN NIB_FILE PATH
%token EMPTY_LIST
%token PLUSEQ MINUSEQ DIVEQ TIMESEQ POWEQ MODEQ PLUSPLUS MINUSMINUS
%token EQ NE GE LE LT GT AND OR
%token VECTOR_X VECTOR_Y VECTOR_Z DOT
/* The self token: no input produces it. */
%token SELF

%left OR
%left AND
%left EQ NE GE GT LE LT
%left '+' '-'
%left '*' '/' '%' '^'

%type <exp> statement block controlStatement simpleStatement methodCall expression orExpression andExpression
%type <exp> comparison sum product unary postfix literal matrixLiteral vectorLiteral stringLiteral number
%type <expList> optionalStatements statementList expressionList
%type <keywordList> keywordArguments
%type <entryList> optionalKeywords keywordList
%type <entry> keywordDefinition
%type <varType> typeSpec variableDeclaration variableDeclarations
%type <requirement> versionRequirement
%type <number> classVersion
%type <text> aliasClause
%type <methodName> methodHeader
%type <integer> assignOperator element

%destructor { slFree($$); } <text>
%destructor { takeDepth($$); zaFreeExp($$); } <exp>
%destructor { zaFreeExpList($$); } <expList>
%destructor { freeKeywordList($$); } <keywordList>
%destructor { freeKeywordEntryList($$); } <entryList>
%destructor { zaFreeKeywordEntry($$); } <entry>
%destructor { freeVarType($$); } <varType>
%destructor { slFree($$); } <requirement>
/* A method header thrown away means its method was never stored in its class. */
%destructor {
    slFree($$);
    zaFreeMethod(thisMethod);
    thisMethod = nullptr;
} <methodName>

/* The dangling else binds to the nearest if. */
%expect 1

%%

/* ---- Top level ---- */

start
    : file
        { /* 1. start -> file */
          if (errorRecorded()) YYABORT; }
    | GT userInputContext statement
        { /* 3. start -> GT userInputContext statement: a typed statement */
          takeDepth($3);
          if (errorRecorded()) {
              zaFreeExp($3);
              YYABORT;
          }
          parseEngine->singleStatement = $3; }
    ;

userInputContext
    : %empty
        { /* 2. a statement needs a class and method to resolve its names in */
          if (!thisObject || !thisMethod) YYERROR; }
    ;

file
    : classList          /* 4 */
    | header             /* 5 */
    | header classList   /* 6 */
    ;

/* ---- Header: directives and the Controller declaration ---- */

/* The Controller declaration may stand anywhere in the header, its first line
   included. */
header
    : directive                                    /* 7 */
    | controllerDeclaration
    | header error
        { /* 8. header -> header error */
          if (errorRecorded()) YYABORT; }
    | header directive                             /* 9 */
    | header controllerDeclaration
    ;

controllerDeclaration
    : CONTROLLER WORD_VALUE ';'
        { /* 10 */
          if (oxSetEngineController(parseEngine, $2) != 0)
              zaParseError(parseEngine, ERR_PARSE_INTERNAL, "Error defining \"Controller\" object");
          slFree($2); }
    | CONTROLLER WORD_VALUE DOT
        { /* 11 */
          if (oxSetEngineController(parseEngine, $2) != 0)
              zaParseError(parseEngine, ERR_PARSE_INTERNAL, "Error defining \"Controller\" object");
          slFree($2); }
    ;

versionRequirement
    : %empty                                   { $$ = nullptr; /* 12 */ }
    | '[' VERSION EQ FLOAT_VALUE ']'           { $$ = oxMakeVersionRequirement(static_cast<float>($4), VR_EQ); }
    | '[' VERSION GT FLOAT_VALUE ']'           { $$ = oxMakeVersionRequirement(static_cast<float>($4), VR_GT); }
    | '[' VERSION GE FLOAT_VALUE ']'           { $$ = oxMakeVersionRequirement(static_cast<float>($4), VR_GE); }
    | '[' VERSION LT FLOAT_VALUE ']'           { $$ = oxMakeVersionRequirement(static_cast<float>($4), VR_LT); }
    | '[' VERSION LE FLOAT_VALUE ']'           { $$ = oxMakeVersionRequirement(static_cast<float>($4), VR_LE); }
    | '[' VERSION NE FLOAT_VALUE ']'           { $$ = oxMakeVersionRequirement(static_cast<float>($4), VR_NE); }
    ;

directive
    : '@' INCLUDE STRING_VALUE                 { slFree($3); /* 19: the loader included the file */ }
    | '@' INCLUDE STRING_VALUE DOT             { slFree($3); /* 20 */ }
    | '@' PATH STRING_VALUE                    { slFree($3); /* 21: the loader added the directory */ }
    | '@' PATH STRING_VALUE DOT                { slFree($3); /* 22 */ }
    | '@' USE WORD_VALUE versionRequirement DOT
        { /* 23. the file was loaded by the loader; check the class's version */
          zaObject *used = $4 ? zaFindObject(parseEngine->objects, $3) : nullptr;
          bool compatible = !used || oxCheckVersionRequirement(used->version, $4);
          if (!compatible) zaParseError(parseEngine, ERR_INCOMPATIBLE_VERSION, "Incompatible file version for class \"%s\"", $3);
          slFree($3);
          slFree($4);
          if (!compatible) YYABORT; }
    | '@' PLUGIN STRING_VALUE '(' WORD_VALUE ')' DOT
        { /* 24 */
          char *fileName = slDequote($3);
          parseEngine->hooks.addPlugin(parseEngine, fileName ? fileName : "", $5);
          slFree(fileName);
          slFree($3);
          slFree($5); }
    | '@' NIB_FILE STRING_VALUE DOT
        { /* 25 */
          char *bare = slDequote($3);
          std::string nibName = std::string(bare ? bare : "") + ".nib";
          slFree(bare);
          slFree($3);
          if (parseEngine->nibFile) {
              zaParseError(parseEngine, ERR_REDEFINITION, "Redifinition of \"nib\" file");
          } else {
              parseEngine->nibFile = parseEngine->hooks.findFile(parseEngine, nibName.c_str(), nullptr);
              if (!parseEngine->nibFile) slMessage(MSG_ALWAYS, "warning: unable to locate nib file \"%s\"\n", nibName.c_str());
          } }
    | '@' DEFINE WORD_VALUE STRING_VALUE DOT
        { /* 26: the text keeps its quotes */
          zaEval *value = newDefine(AT_STRING);
          value->values.stringValue = $4;
          define($3, value); }
    | '@' DEFINE WORD_VALUE FLOAT_VALUE DOT
        { /* 27 */
          zaEval *value = newDefine(AT_DOUBLE);
          value->values.doubleValue = $4;
          define($3, value); }
    | '@' DEFINE WORD_VALUE INT_VALUE DOT
        { /* 28 */
          zaEval *value = newDefine(AT_INT);
          value->values.intValue = $4;
          define($3, value); }
    | '@' DEFINE WORD_VALUE '(' number ',' number ',' number ')' DOT
        { /* 29 */
          zaEval *value = newDefine(AT_VECTOR);
          value->values.vectorValue.x = takeNumber($5);
          value->values.vectorValue.y = takeNumber($7);
          value->values.vectorValue.z = takeNumber($9);
          define($3, value); }
    | '@' DEFINE WORD_VALUE '[' '(' number ',' number ',' number ')' ','
                                '(' number ',' number ',' number ')' ','
                                '(' number ',' number ',' number ')' ']' DOT
        { /* 30: row by row */
          zaEval *value = newDefine(AT_MATRIX);
          zaExp *numbers[9] = {$6, $8, $10, $14, $16, $18, $22, $24, $26};
          slMatrix m;
          for (int i = 0; i < 9; i++) m.m[i] = takeNumber(numbers[i]);
          value->values.matrixValue = zaNewMatrixBox(m);
          define($3, value); }
    ;

/* ---- Classes ---- */

classList
    : classDefinition              /* 31 */
    | classList classDefinition    /* 32 */
    ;

classDefinition
    : classHeader '{' methodList '}'                       /* 33 */
    | classHeader '{' variablesSection '}'
        { zaUnusedInstanceVarWarning(thisObject); /* 34 */ }
    | classHeader '{' variablesSection methodList '}'
        { zaUnusedInstanceVarWarning(thisObject); /* 35 */ }
    | classHeader EMPTY_LIST                               /* 36 */
    | classHeader '{' '}'                                  /* 37: a comment between the braces */
    ;

methodList
    : methodDefinition             /* 38 */
    | methodList methodDefinition  /* 39 */
    ;

classVersion
    : '[' VERSION FLOAT_VALUE ']'  { $$ = $3; /* 40 */ }
    | %empty                       { $$ = 0; /* 41 */ }
    ;

aliasClause
    : '(' AKA WORD_VALUE ')'       { $$ = $3; /* 42 */ }
    | %empty                       { $$ = nullptr; /* 43 */ }
    ;

classHeader
    : WORD_VALUE ':' WORD_VALUE aliasClause classVersion
        { /* 44. classHeader -> parent ":" name aliasClause classVersion */
          float version = static_cast<float>($5);
          if (version == 0) version = 1.0f;
          zaObject *parent = nullptr;
          if (zaFindObject(parseEngine->objects, $3)) {
              zaParseError(parseEngine, ERR_REDEFINITION, "Class \"%s\" already defined", $3);
          } else if ($4 && zaFindObject(parseEngine->objects, $4)) {
              zaParseError(parseEngine, ERR_REDEFINITION, "Class \"%s\" (defined here as alias for \"%s\") already defined", $4, $3);
          } else if (std::strcmp($1, "NULL") != 0 && !(parent = zaFindObject(parseEngine->objects, $1))) {
              zaParseError(parseEngine, ERR_PARSE_UNKNOWN_OBJECT, "Cannot locate parent class \"%s\" for definition of class \"%s\"", $1,
                           $3);
          } else {
              thisObject = zaNewObject(parseEngine, $3, $4, parent, version);
              thisMethod = nullptr;
              if (!thisObject) zaParseError(parseEngine, ERR_REDEFINITION, "Class \"%s\" already defined", $3);
          }
          slFree($1);
          slFree($3);
          slFree($4);
          if (errorRecorded()) YYABORT; }
    ;

/* ---- Instance and local variables ---- */

variablesSection
    : VARIABLES ':' variableDeclarations   { freeVarType($3); /* 51 */ }
    | VARIABLES ':'                        /* 52: an empty section */
    ;

variableDeclarations
    : variableDeclaration                          { $$ = $1; /* 53 */ }
    | variableDeclarations variableDeclaration     { freeVarType($1); $$ = $2; /* 54 */ }
    ;

/* A declaration's value is its type, so a preceding "name," can copy it. */
variableDeclaration
    : WORD_VALUE '(' typeSpec ')' DOT
        { /* 55 */
          addVariable($1, $3);
          slFree($1);
          $$ = $3; }
    | WORD_VALUE ',' variableDeclaration
        { /* 56: the same type as the declaration that follows */
          addVariable($1, $3);
          slFree($1);
          $$ = $3; }
    ;

typeSpec
    : TYPE
        { $$ = zaNewZaVarType(static_cast<unsigned char>($1), 1, 0, nullptr); /* 174 */ }
    | WORD_VALUE TYPE
        { /* 175. an object of the named class */
          if ($2 != AT_INSTANCE) {
              zaParseError(parseEngine, ERR_SYNTAX, "Expected \"object\" after class name");
              $$ = nullptr;
          } else {
              $$ = zaNewZaVarType(AT_INSTANCE, 1, 0, $1);
          }
          slFree($1); }
    | INT_VALUE PLURAL_TYPE
        { /* 176. an array */
          $$ = validArrayCount($1) ? zaNewZaVarType(AT_ARRAY, static_cast<unsigned char>($2), $1, nullptr) : nullptr; }
    | INT_VALUE WORD_VALUE PLURAL_TYPE
        { /* 177. an array of objects of the named class */
          if ($3 != AT_INSTANCE) {
              zaParseError(parseEngine, ERR_SYNTAX, "Expected \"objects\" after class name");
              $$ = nullptr;
          } else {
              $$ = validArrayCount($1) ? zaNewZaVarType(AT_ARRAY, AT_INSTANCE, $1, $2) : nullptr;
          }
          slFree($2); }
    ;

/* ---- Methods ---- */

methodDefinition
    : methodHeader optionalStatements
        { /* 45 */
          thisMethod->code = listToArray(slListReverse($2));
          gDepth.clear();
          zaMethodAlignStack(thisMethod);
          if (zaStoreInstanceMethod(thisObject, $1, thisMethod) != 0) {
              zaParseError(parseEngine, ERR_REDEFINITION, "Symbol \"%s\" already defined for class \"%s\"", $1, thisObject->name);
              zaFreeMethod(thisMethod);
              thisMethod = nullptr;
          }
          slFree($1);
          if (errorRecorded()) YYABORT; }
    | methodHeader variableDeclarations optionalStatements
        { /* 46 */
          freeVarType($2);
          thisMethod->code = listToArray(slListReverse($3));
          gDepth.clear();
          zaMethodAlignStack(thisMethod);
          if (zaStoreInstanceMethod(thisObject, $1, thisMethod) != 0) {
              zaParseError(parseEngine, ERR_REDEFINITION, "Symbol \"%s\" already defined for class \"%s\"", $1, thisObject->name);
              zaFreeMethod(thisMethod);
              thisMethod = nullptr;
          }
          slFree($1);
          if (errorRecorded()) YYABORT; }
    ;

methodMarker
    : MINUS_TO   /* 47 */
    | PLUS_TO    /* 48 */
    | EQUAL_TO   /* 49 */
    ;

methodHeader
    : methodMarker WORD_VALUE optionalKeywords ':'
        { /* 50 */
          thisMethod = zaNewMethod($2, listToArray(slListReverse($3)), yyfile, lineno);
          if (thisMethod->frameSize >= kMaxStorageSize)
              zaParseError(parseEngine, ERR_SYNTAX, "Keywords make the frame of method \"%s\" larger than %d bytes", $2,
                           kMaxStorageSize);
          zaVar *caller = zaNewZaVar("caller", zaNewZaVarType(AT_INSTANCE, 1, 0, nullptr));
          if (!zaMethodAddVar(caller, thisMethod)) {
              zaParseError(parseEngine, ERR_REDEFINITION, "Symbol \"caller\" redefined in method \"%s\"", $2);
              zaFreeZaVar(caller);
          }
          $$ = $2; }
    ;

optionalKeywords
    : keywordList    { $$ = $1; /* 57 */ }
    | %empty         { $$ = nullptr; /* 58 */ }
    ;

keywordList
    : keywordDefinition                    { $$ = $1 ? slListPrepend(nullptr, $1) : nullptr; /* 59 */ }
    | '[' keywordDefinition ']'            { $$ = $2 ? slListPrepend(nullptr, $2) : nullptr; /* 60 */ }
    | keywordList keywordDefinition        { $$ = $2 ? slListPrepend($1, $2) : $1; /* 61 */ }
    ;

keywordDefinition
    : WORD_VALUE WORD_VALUE '(' typeSpec ')'
        { /* 62. keyword, variable name, type */
          $$ = $4 ? zaNewKeywordEntry($1, zaNewZaVar($2, $4)) : nullptr;
          slFree($1);
          slFree($2); }
    | WORD_VALUE WORD_VALUE '(' typeSpec ',' expression ')'
        { /* 63. keywords with default values are not supported */
          zaParseError(parseEngine, ERR_SYNTAX, "Default value for keyword \"%s\" is not supported", $1);
          freeVarType($4);
          takeDepth($6);
          zaFreeExp($6);
          slFree($1);
          slFree($2);
          $$ = nullptr; }
    ;

/* ---- Statements ---- */

optionalStatements
    : statementList  { $$ = $1; /* 64 */ }
    | %empty         { $$ = nullptr; /* 65 */ }
    ;

block
    : '{' statementList '}'
        { /* 66 */
          $$ = newExp(listToArray(slListReverse($2)), ET_CODE_ARRAY); }
    ;

/* Statements that yield nothing (errors, empty blocks) are left out. */
statementList
    : statement                  { $$ = $1 ? slListPrepend(nullptr, $1) : nullptr; /* 67 */ }
    | statementList statement    { $$ = $2 ? slListPrepend($1, $2) : $1; /* 68 */ }
    ;

statement
    : block                      { $$ = $1; /* 69 */ }
    | controlStatement           { $$ = $1; /* 70 */ }
    | simpleStatement DOT        { $$ = $1; /* 71 */ }
    | simpleStatement error
        { /* 72 */
          takeDepth($1);
          zaFreeExp($1);
          if (!errorRecorded()) zaParseError(parseEngine, ERR_PARSE, "Possible missing period on previous line");
          $$ = nullptr;
          YYABORT; }
    | error
        { /* 73 */
          bool already = errorRecorded();
          if (!already) zaParseError(parseEngine, ERR_PARSE, "Parse error");
          $$ = nullptr;
          if (already) YYABORT; }
    | '{' '}'                    { $$ = nullptr; /* 74 */ }
    ;

controlStatement
    : FOREACH expression IN expression ':' statement
        { $$ = track(zaNewForeachExp($2, $4, $6, yyfile, lineno)); /* 75 */ }
    | WHILE expression ':' statement
        { $$ = track(zaNewWhileExp($2, $4, yyfile, lineno)); /* 76 */ }
    | IF expression ':' statement
        { $$ = track(zaNewIfExp($2, $4, nullptr, yyfile, lineno)); /* 77 */ }
    | IF expression ':' statement elseClause statement
        { $$ = track(zaNewIfExp($2, $4, $6, yyfile, lineno)); /* 78 */ }
    | IF expression ':' EMPTY_LIST elseClause statement
        { $$ = track(zaNewIfExp($2, nullptr, $6, yyfile, lineno)); /* 79 */ }
    | FOR expression ',' expression ',' expression ':' statement
        { $$ = track(zaNewForExp($2, $4, $6, $8, yyfile, lineno)); /* 80 */ }
    ;

elseClause
    : ELSE       /* 81 */
    | ELSE ':'   /* 82 */
    ;

simpleStatement
    : methodCall                 { $$ = $1; /* 83 */ }
    | PRINT expressionList
        { $$ = track(zaNewPrintExp(listToArray(slListReverse($2)), 1, yyfile, lineno)); /* 84 */ }
    | PRINTF expressionList
        { $$ = track(zaNewPrintExp(listToArray(slListReverse($2)), 0, yyfile, lineno)); /* 85 */ }
    | DIE
        { /* 86 */
          zaParseError(parseEngine, ERR_SYNTAX, "'die' requires an error message string");
          $$ = nullptr; }
    | DIE expression             { $$ = newExp($2, ET_DIE); /* 87 */ }
    | expression                 { $$ = $1; /* 88 */ }
    | RETURN expression          { $$ = newExp($2, ET_RETURN); /* 89 */ }
    | RETURN                     { $$ = newExp(nullptr, ET_RETURN); /* 90 */ }
    | FREE expression            { $$ = newExp($2, ET_FREE); /* 91 */ }
    | WORD_VALUE '=' methodCall  { $$ = assignment($1, $3); /* 92 */ }
    ;

expressionList
    : expression                         { $$ = slListPrepend(nullptr, $1); /* 93 */ }
    | expressionList ',' expression      { $$ = slListPrepend($1, $3); /* 94 */ }
    ;

/* ---- Method calls ---- */

methodCall
    : postfix WORD_VALUE keywordArguments
        { /* 95. the arguments stay in reverse order of appearance */
          slArray *arguments = listToArray($3);
          zaMethodExp *call = zaNewMethodCall(thisObject, $1, $2, arguments);
          if (call) {
              $$ = newExp(call, ET_METHOD);
          } else {
              takeDepth($1);
              zaFreeExp($1);
              zaFreeKeywordArray(arguments);
              $$ = nullptr;
          }
          slFree($2); }
    | postfix WORD_VALUE
        { /* 96 */
          slArray *arguments = slListToArray(nullptr);
          zaMethodExp *call = zaNewMethodCall(thisObject, $1, $2, arguments);
          if (call) {
              $$ = newExp(call, ET_METHOD);
          } else {
              takeDepth($1);
              zaFreeExp($1);
              zaFreeKeywordArray(arguments);
              $$ = nullptr;
          }
          slFree($2); }
    ;

keywordArguments
    : WORD_VALUE expression
        { $$ = slListPrepend(nullptr, zaNewKeyword($1, $2)); slFree($1); /* 97 */ }
    | keywordArguments WORD_VALUE expression
        { $$ = slListPrepend($1, zaNewKeyword($2, $3)); slFree($2); /* 98 */ }
    ;

/* ---- Expressions and assignments ---- */

expression
    : orExpression                       { $$ = $1; /* 99 */ }
    | WORD_VALUE assignOperator expression
        { /* 100. x op= e is x = x op e */
          zaExp *load = track(zaNewLoadExp(thisMethod, thisObject, $1, yyfile, lineno));
          $$ = assignment($1, binary($2, load, $3)); }
    | WORD_VALUE '=' expression          { $$ = assignment($1, $3); /* 101 */ }
    | WORD_VALUE PLUSPLUS
        { /* 102 */
          zaExp *load = track(zaNewLoadExp(thisMethod, thisObject, $1, yyfile, lineno));
          $$ = assignment($1, binary(OP_ADD, load, track(zaNewIntExp(1, yyfile, lineno)))); }
    | WORD_VALUE MINUSMINUS
        { /* 103 */
          zaExp *load = track(zaNewLoadExp(thisMethod, thisObject, $1, yyfile, lineno));
          $$ = assignment($1, binary(OP_SUB, load, track(zaNewIntExp(1, yyfile, lineno)))); }
    | postfix element '=' expression
        { $$ = track(zaNewVectorElementAssignExp($1, $4, $2, yyfile, lineno)); /* 104 */ }
    | postfix element assignOperator expression
        { /* 105. v::x op= e is v::x = v::x op e, for a vector variable only */
          if (!$1 || $1->type != ET_LOAD) {
              zaParseError(parseEngine, ERR_SYNTAX, "Invalid vector element assignment");
              takeDepth($1);
              zaFreeExp($1);
              takeDepth($4);
              zaFreeExp($4);
              YYERROR;
          }
          zaExp *element = track(zaNewVectorElementExp(track(zaNewDuplicateExp($1, yyfile, lineno)), $2, yyfile,
                                                       lineno));
          $$ = track(zaNewVectorElementAssignExp($1, binary($3, element, $4), $2, yyfile, lineno)); }
    | postfix '{' expression '}' '=' expression
        { $$ = track(zaNewListIndexAssignExp($1, $3, $6, yyfile, lineno)); /* 106 */ }
    | postfix '{' expression '}' assignOperator expression
        { /* 107. the list and index expressions are evaluated twice */
          zaExp *list = track(zaNewDuplicateExp($1, yyfile, lineno));
          zaExp *index = track(zaNewDuplicateExp($3, yyfile, lineno));
          zaExp *old = track(zaNewListIndexExp($1, $3, yyfile, lineno));
          $$ = track(zaNewListIndexAssignExp(list, index, binary($5, old, $6), yyfile, lineno)); }
    | WORD_VALUE '[' expression ']' '=' expression
        { /* 108 */
          $$ = trackBuilt(zaNewArrayIndexAssignExp(thisMethod, thisObject, $1, $3, $6, yyfile, lineno), {$3, $6});
          slFree($1); }
    | WORD_VALUE '[' expression ']' assignOperator expression
        { /* 109 */
          zaExp *old = trackBuilt(zaNewArrayIndexExp(thisMethod, thisObject, $1, $3, yyfile, lineno), {$3});
          if (!old) {
              takeDepth($6);
              zaFreeExp($6);
              $$ = nullptr;
          } else {
              zaExp *index = track(zaNewDuplicateExp($3, yyfile, lineno));
              zaExp *value = binary($5, old, $6);
              $$ = trackBuilt(zaNewArrayIndexAssignExp(thisMethod, thisObject, $1, index, value, yyfile, lineno),
                              {index, value});
          }
          slFree($1); }
    ;

assignOperator
    : PLUSEQ     { $$ = OP_ADD; /* 110 */ }
    | MINUSEQ    { $$ = OP_SUB; /* 111 */ }
    | DIVEQ      { $$ = OP_DIV; /* 112 */ }
    | TIMESEQ    { $$ = OP_MUL; /* 113 */ }
    | MODEQ      { $$ = OP_MOD; /* 114 */ }
    | POWEQ      { $$ = OP_POW; /* 115 */ }
    ;

/* ---- Operators ---- */

orExpression
    : orExpression OR orExpression       { $$ = binary(OP_OR, $1, $3); /* 116 */ }
    | andExpression                      { $$ = $1; /* 117 */ }
    ;

andExpression
    : andExpression AND andExpression    { $$ = binary(OP_AND, $1, $3); /* 118 */ }
    | comparison                         { $$ = $1; /* 119 */ }
    ;

comparison
    : comparison EQ comparison           { $$ = binary(OP_EQ, $1, $3); /* 120 */ }
    | comparison NE comparison           { $$ = binary(OP_NE, $1, $3); /* 121 */ }
    | comparison GE comparison           { $$ = binary(OP_GE, $1, $3); /* 122 */ }
    | comparison GT comparison           { $$ = binary(OP_GT, $1, $3); /* 123 */ }
    | comparison LE comparison           { $$ = binary(OP_LE, $1, $3); /* 124 */ }
    | comparison LT comparison           { $$ = binary(OP_LT, $1, $3); /* 125 */ }
    | sum                                { $$ = $1; /* 126 */ }
    ;

sum
    : sum '+' sum                        { $$ = binary(OP_ADD, $1, $3); /* 127 */ }
    | sum '-' sum                        { $$ = binary(OP_SUB, $1, $3); /* 128 */ }
    | product                            { $$ = $1; /* 129 */ }
    ;

product
    : product '*' product                { $$ = binary(OP_MUL, $1, $3); /* 130 */ }
    | product '/' product                { $$ = binary(OP_DIV, $1, $3); /* 131 */ }
    | product '%' product                { $$ = binary(OP_MOD, $1, $3); /* 132 */ }
    | product '^' product                { $$ = binary(OP_POW, $1, $3); /* 133 */ }
    | unary                              { $$ = $1; /* 134 */ }
    ;

unary
    : '!' unary                          { $$ = track(zaNewUnaryExp(UOP_NOT, $2, yyfile, lineno)); /* 135 */ }
    | '-' unary                          { $$ = track(zaNewUnaryExp(UOP_NEG, $2, yyfile, lineno)); /* 136 */ }
    | postfix                            { $$ = $1; /* 137 */ }
    | POP postfix                        { $$ = track(zaNewPopExp($2, 0, yyfile, lineno)); /* 138 */ }
    | UNPREPEND postfix                  { $$ = track(zaNewPopExp($2, 1, yyfile, lineno)); /* 139 */ }
    | PUSH expression WORD_VALUE postfix
        { /* 140 */
          if (std::strcmp($3, "onto") != 0) {
              zaParseError(parseEngine, ERR_SYNTAX, "Expecting \"onto <expression>\" after \"push\" operator");
              takeDepth($2);
              zaFreeExp($2);
              takeDepth($4);
              zaFreeExp($4);
              $$ = nullptr;
          } else {
              $$ = track(zaNewPushExp($4, $2, 0, yyfile, lineno));
          }
          slFree($3); }
    | PREPEND expression WORD_VALUE postfix
        { /* 141 */
          if (std::strcmp($3, "onto") != 0) {
              zaParseError(parseEngine, ERR_SYNTAX, "Expecting \"onto <expression>\" after \"append\" operator");
              takeDepth($2);
              zaFreeExp($2);
              takeDepth($4);
              zaFreeExp($4);
              $$ = nullptr;
          } else {
              $$ = track(zaNewPushExp($4, $2, 1, yyfile, lineno));
          }
          slFree($3); }
    | SORT postfix WORD_VALUE WORD_VALUE
        { /* 142 */
          if (std::strcmp($3, "with") != 0) {
              zaParseError(parseEngine, ERR_SYNTAX, "Expecting \"with <method_name>\" after \"sort\" operator");
              takeDepth($2);
              zaFreeExp($2);
              $$ = nullptr;
          } else {
              $$ = track(zaNewSortExp($2, $4, yyfile, lineno));
          }
          slFree($3);
          slFree($4); }
    | COPYLIST postfix                   { $$ = newExp($2, ET_COPYLIST); /* 143 */ }
    ;

/* ---- Postfix and primary forms ---- */

postfix
    : literal                            { $$ = $1; /* 144 */ }
    | postfix element                    { $$ = track(zaNewVectorElementExp($1, $2, yyfile, lineno)); /* 145 */ }
    | '|' expression '|'                 { $$ = newExp($2, ET_LENGTH); /* 146 */ }
    | DEFINED_VALUE                      { $$ = track(zaNewZaEvalExp($1, yyfile, lineno)); /* 147 */ }
    | postfix '{' expression '}'         { $$ = track(zaNewListIndexExp($1, $3, yyfile, lineno)); /* 148 */ }
    | WORD_VALUE '[' expression ']'
        { /* 149 */
          $$ = trackBuilt(zaNewArrayIndexExp(thisMethod, thisObject, $1, $3, yyfile, lineno), {$3});
          slFree($1); }
    | WORD_VALUE
        { $$ = track(zaNewLoadExp(thisMethod, thisObject, $1, yyfile, lineno)); slFree($1); /* 150 */ }
    | SUPER                              { $$ = newExp(nullptr, ET_SUPER); /* 151 */ }
    | SELF                               { $$ = newExp(nullptr, ET_SELF); /* 152 */ }
    | NEW WORD_VALUE
        { /* 153 */
          $$ = track(zaNewInstanceExp($2, track(zaNewIntExp(1, yyfile, lineno)), yyfile, lineno));
          slFree($2); }
    | postfix NEW WORD_VALUE
        { $$ = track(zaNewInstanceExp($3, $1, yyfile, lineno)); slFree($3); /* 154 */ }
    | '(' expression ')'                 { $$ = $2; /* 155 */ }
    | '(' methodCall ')'                 { $$ = $2; /* 156 */ }
    | RANDOM '[' expression ']'          { $$ = newExp($3, ET_RANDOM); /* 157 */ }
    | '{' expressionList '}'             { $$ = newExp(slListReverse($2), ET_LIST); /* 158 */ }
    | EMPTY_LIST                         { $$ = newExp(nullptr, ET_LIST); /* 159 */ }
    | WORD_VALUE '(' expressionList ')'
        { /* 160. an internal function */
          zaSymbol *symbol = zaNsLookup(parseEngine->internalFunctions, $1);
          slList *arguments = slListReverse($3);
          if (!symbol || symbol->kind != SYM_INTERNAL_FUNCTION) {
              zaParseError(parseEngine, ERR_UNKNOWN_FUNCTION, "Internal function \"%s\" not found", $1);
              for (slList *l = arguments; l; l = l->next) takeDepth(static_cast<zaExp *>(l->data));
              zaFreeExpList(arguments);
              $$ = nullptr;
          } else {
              // A refused call has freed its argument expressions already.
              zaExp *call = zaNewCCallExp(parseEngine, symbol, arguments, yyfile, lineno);
              if (!call) {
                  for (slList *l = arguments; l; l = l->next) takeDepth(static_cast<zaExp *>(l->data));
              }
              slListFree(arguments);
              $$ = track(call);
          }
          slFree($1); }
    | WORD_VALUE '(' ')'
        { /* 161 */
          zaSymbol *symbol = zaNsLookup(parseEngine->internalFunctions, $1);
          $$ = nullptr;
          if (!symbol || symbol->kind != SYM_INTERNAL_FUNCTION) {
              zaParseError(parseEngine, ERR_UNKNOWN_FUNCTION, "Internal function \"%s\" not found", $1);
          } else {
              $$ = track(zaNewCCallExp(parseEngine, symbol, nullptr, yyfile, lineno));
          }
          slFree($1); }
    | ALL WORD_VALUE                     { $$ = track(zaNewAllExp($2, yyfile, lineno)); slFree($2); /* 162 */ }
    | WORD_VALUE '.' WORD_VALUE '(' expressionList ')'
        { /* 163. unreachable: a period is always DOT */
          slFree($1);
          slFree($3);
          zaFreeExpList($5);
          $$ = nullptr; }
    ;

literal
    : matrixLiteral          { $$ = $1; /* 164 */ }
    | vectorLiteral          { $$ = $1; /* 165 */ }
    | stringLiteral          { $$ = $1; /* 166 */ }
    | number                 { $$ = $1; /* 167 */ }
    ;

matrixLiteral
    : '[' '(' expression ',' expression ',' expression ')' ','
          '(' expression ',' expression ',' expression ')' ','
          '(' expression ',' expression ',' expression ')' ']'
        { /* 168 */
          zaExp *const cells[9] = {$3, $5, $7, $11, $13, $15, $19, $21, $23};
          $$ = track(zaNewMatrixExp(cells, yyfile, lineno)); }
    ;

vectorLiteral
    : '(' expression ',' expression ',' expression ')'
        { $$ = track(zaNewVectorExp($2, $4, $6, yyfile, lineno)); /* 169 */ }
    ;

element
    : VECTOR_X   { $$ = 0; /* 170 */ }
    | VECTOR_Y   { $$ = 1; /* 171 */ }
    | VECTOR_Z   { $$ = 2; /* 172 */ }
    ;

stringLiteral
    : STRING_VALUE
        { /* 173 */
          char *text = slDequote($1);
          slFree($1);
          $$ = track(zaNewStringExp(text ? text : slStrdup(""), thisMethod, thisObject, yyfile, lineno));
          slFree(text); }
    ;

number
    : INT_VALUE      { $$ = track(zaNewIntExp($1, yyfile, lineno)); /* 178 */ }
    | FLOAT_VALUE    { $$ = track(zaNewDoubleExp($1, yyfile, lineno)); /* 179 */ }
    ;

%%

// Syntax errors are reported through the scanner's error function with the
// one message the language has for them.
static int yyreport_syntax_error(const yypcontext_t *) {
    if (!gParseStopped) yyerror("parse error");
    return 0;
}

void zaSetParseEngine(zaRuntime *engine) {
    parseEngine = engine;
    if (engine) engine->errorType = 0;
    gDepth.clear();
    gParseStopped = false;
}

void zaSetParseObjectAndMethod(zaObject *object, zaMethod *method) {
    thisObject = object;
    thisMethod = method;
}

double zaDoubleFromIntOrDoubleExp(const zaExp *node) {
    if (!node) return 0;
    if (node->type == ET_INT) return node->values.intValue;
    if (node->type == ET_DOUBLE) return node->values.doubleValue;
    return 0;
}

void zaStartParse() {}
void zaEndParse() {}
