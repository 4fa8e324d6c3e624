// The zamo scanner, written by hand. Each call of yylex looks at the next
// character and picks, among the rules that can start there, the one with the
// longest match; a tie goes to the rule listed first (keywords before
// identifiers). The "follow condition" keywords (type names, method markers,
// return, foreach, ...) match only when one more character follows that cannot
// continue an identifier (a letter, digit, "_" or "-"); that character counts
// towards the match length but is not part of the token, so such a keyword at
// the very end of the input is an identifier.
//
// The scanner keeps one flag of state besides its position: whether it stands
// at the beginning of a line (the start of the text or just after a line end).
// Only there are lines beginning with "%" or "+ section" skipped whole.
// Newlines inside a string constant or an empty list "{ }" belong to the token
// and are not counted in lineno.
#include "lang/zamolex.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "lang/expression.h"
#include "lang/namespace.h"
#include "lang/runtime.h"
#include "lang/zaEval.h"
#include "lang/zamoparse.h"
#include "lang/zamoparse.tab.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

int lineno = 1;
const char *yyfile = "<untitled>";
int gErrorLine = 0;
const char *yytext = "";
zaRuntime *parseEngine = nullptr;

namespace {

const char *gInput = "";
size_t gLength = 0;
size_t gPosition = 0;
bool gAtLineStart = true;
// The name right after "define" is the one being defined, never replaced by
// an earlier constant of that name.
bool gAfterDefine = false;
std::string gTokenText;

// Keywords and the token values that go with them. Those with `follows` set
// need the follow condition; the others match whenever the identifier that
// starts here is exactly the keyword.
struct Keyword {
    std::string_view spelling;
    int token;
    int value;
    bool follows;
};

constexpr Keyword kKeywords[] = {
    {"Controller", CONTROLLER, 0, true},
    {"aka", AKA, 0, true},
    {"version", VERSION, 0, true},
    {"define", DEFINE, 0, true},
    {"int", TYPE, AT_INT, true},
    {"double", TYPE, AT_DOUBLE, true},
    {"float", TYPE, AT_DOUBLE, true},
    {"string", TYPE, AT_STRING, true},
    {"object", TYPE, AT_INSTANCE, true},
    {"pointer", TYPE, AT_POINTER, true},
    {"vector", TYPE, AT_VECTOR, true},
    {"matrix", TYPE, AT_MATRIX, true},
    {"list", TYPE, AT_LIST, true},
    {"data", TYPE, AT_DATA, true},
    {"hash", TYPE, AT_HASH, true},
    {"ints", PLURAL_TYPE, AT_INT, true},
    {"doubles", PLURAL_TYPE, AT_DOUBLE, true},
    {"floats", PLURAL_TYPE, AT_DOUBLE, true},
    {"strings", PLURAL_TYPE, AT_STRING, true},
    {"objects", PLURAL_TYPE, AT_INSTANCE, true},
    {"pointers", PLURAL_TYPE, AT_POINTER, true},
    {"vectors", PLURAL_TYPE, AT_VECTOR, true},
    {"matrices", PLURAL_TYPE, AT_MATRIX, true},
    {"lists", PLURAL_TYPE, AT_LIST, true},
    {"hashes", PLURAL_TYPE, AT_HASH, true},
    {"return", RETURN, 0, true},
    {"foreach", FOREACH, 0, true},
    {"push", PUSH, 0, true},
    {"pop", POP, 0, true},
    {"sort", SORT, 0, true},
    {"super", SUPER, 0, true},
    {"copylist", COPYLIST, 0, true},
    {"prepend", PREPEND, 0, true},
    {"unprepend", UNPREPEND, 0, true},
    {"synchronized", SYNCHRONIZED, 0, true},
    {"while", WHILE, 0, false},
    {"for", FOR, 0, false},
    {"if", IF, 0, false},
    {"else", ELSE, 0, false},
    {"in", IN, 0, false},
    {"new", NEW, 0, false},
    {"free", FREE, 0, false},
    {"die", DIE, 0, false},
    {"print", PRINT, 0, false},
    {"printf", PRINTF, 0, false},
    {"random", RANDOM, 0, false},
    {"all", ALL, 0, false},
    {"use", USE, 0, false},
    {"include", INCLUDE, 0, false},
    {"plugin", PLUGIN, 0, false},
    {"nib_file", NIB_FILE, 0, false},
    {"path", PATH, 0, false},
};

// Operators of one character that become another token when a given
// character follows: "*" and "*=", "<" and "<=", "&" and "&&", ...
struct Pair {
    char first;
    char second;
    int pairToken;
    int singleToken;
};

constexpr Pair kPairs[] = {
    {'*', '=', TIMESEQ, '*'}, {'/', '=', DIVEQ, '/'}, {'^', '=', POWEQ, '^'},
    {'%', '=', MODEQ, '%'},   {'!', '=', NE, '!'},    {'>', '=', GE, GT},
    {'<', '=', LE, LT},       {'&', '&', AND, '&'},   {'|', '|', OR, '|'},
};

const Pair *pairFor(char c) {
    for (const Pair &pair : kPairs) {
        if (pair.first == c) return &pair;
    }
    return nullptr;
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isWordCharacter(char c) {
    return isLetter(c) || isDigit(c);
}
// A character that may continue an identifier, which the follow condition
// forbids after a keyword.
bool continuesWord(char c) {
    return isWordCharacter(c) || c == '-';
}
bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

char at(size_t position) {
    return position < gLength ? gInput[position] : '\0';
}
bool inside(size_t position) {
    return position < gLength;
}

bool startsWith(size_t position, std::string_view text) {
    return gLength - position >= text.size() && std::memcmp(gInput + position, text.data(), text.size()) == 0;
}

// True when a keyword of `length` characters at `position` meets the follow
// condition: one more character exists and cannot continue an identifier.
bool followed(size_t position, size_t length) {
    return inside(position + length) && !continuesWord(gInput[position + length]);
}

size_t lineEndFrom(size_t position) {
    while (inside(position) && !isLineEnd(gInput[position])) position++;
    return position;
}

// Makes the characters from start to end the current token and moves past them.
int token(size_t start, size_t end, int code) {
    gTokenText.assign(gInput + start, end - start);
    yytext = gTokenText.c_str();
    gPosition = end;
    return code;
}

char *tokenCopy() {
    return slStrdup(gTokenText.c_str());
}

// Lines skipped whole when they begin (after blanks) with "%" or with "+", at
// most one space and "section". Answers the end of the skipped line, or 0.
size_t skippedLineEnd(size_t position) {
    size_t p = position;
    while (at(p) == ' ' || at(p) == '\t') p++;
    if (!inside(p)) return 0;
    if (gInput[p] == '%') return lineEndFrom(p);
    if (gInput[p] == '+') {
        size_t q = p + 1;
        if (at(q) == ' ') q++;
        if (startsWith(q, "section")) return lineEndFrom(q);
    }
    return 0;
}

// The length of a number at position ("-"? digits, or "-"? digits? "." digits),
// 0 when none starts there; isFloat tells which.
size_t numberLength(size_t position, bool &isFloat) {
    size_t p = position;
    if (at(p) == '-') p++;
    size_t digits = p;
    while (isDigit(at(p))) p++;
    bool haveDigits = p > digits;
    if (at(p) == '.' && isDigit(at(p + 1))) {
        p++;
        while (isDigit(at(p))) p++;
        isFloat = true;
        return p - position;
    }
    isFloat = false;
    return haveDigits ? p - position : 0;
}

int scanNumber(size_t start, size_t length, bool isFloat) {
    int code = token(start, start + length, isFloat ? FLOAT_VALUE : INT_VALUE);
    if (isFloat) {
        yylval.number = std::strtod(yytext, nullptr);
    } else {
        // Out-of-range literals saturate instead of wrapping unpredictably.
        long long value = std::strtoll(yytext, nullptr, 10);
        if (value > 2147483647LL) value = 2147483647LL;
        if (value < -2147483648LL) value = -2147483648LL;
        yylval.integer = static_cast<int>(value);
    }
    return code;
}

// A method marker ("+", "-" or "=", spaces, "to") or "+ variables" at start.
// Answers the token or 0, and the end of the token in end.
int scanMarker(size_t start, size_t &end) {
    size_t p = start + 1;
    while (at(p) == ' ') p++;
    if (startsWith(p, "to") && followed(p, 2)) {
        end = p + 2;
        switch (gInput[start]) {
            case '+':
                return PLUS_TO;
            case '-':
                return MINUS_TO;
            default:
                return EQUAL_TO;
        }
    }
    if (gInput[start] == '+' && startsWith(p, "variables") && followed(p, 9)) {
        end = p + 9;
        return VARIABLES;
    }
    return 0;
}

// A string constant from the opening quote at start: answers the position
// after the closing quote, or 0 when the string is not closed.
size_t stringEnd(size_t start) {
    size_t p = start + 1;
    while (inside(p)) {
        char c = gInput[p];
        if (c == '"') return p + 1;
        if (c == '\\') {
            if (!inside(p + 1)) return 0;
            p += 2;
        } else {
            p++;
        }
    }
    return 0;
}

// An identifier, a keyword, or a @define constant standing for the identifier.
int scanWord(size_t start) {
    size_t end = start + 1;
    while (inside(end) && continuesWord(gInput[end])) end++;
    while (gInput[end - 1] == '-') end--;  // identifiers do not end in "-"
    std::string_view word(gInput + start, end - start);

    for (const Keyword &keyword : kKeywords) {
        if (keyword.spelling != word) continue;
        if (keyword.follows && !followed(start, word.size())) break;
        yylval.integer = keyword.value;
        return token(start, end, keyword.token);
    }

    int code = token(start, end, WORD_VALUE);
    zaSymbol *symbol = parseEngine && parseEngine->defines && !gAfterDefine
                           ? zaNsLookup(parseEngine->defines, yytext)
                           : nullptr;
    zaEval *constant = symbol ? static_cast<zaEval *>(symbol->data) : nullptr;
    if (constant) {
        switch (constant->type) {
            case AT_STRING:
                yylval.text = slStrdup(constant->values.stringValue ? constant->values.stringValue : "");
                return STRING_VALUE;
            case AT_DOUBLE:
                yylval.number = constant->values.doubleValue;
                return FLOAT_VALUE;
            case AT_INT:
                yylval.integer = constant->values.intValue;
                return INT_VALUE;
            case AT_VECTOR:
            case AT_MATRIX:
                yylval.constant = constant;
                return DEFINED_VALUE;
            default:
                break;
        }
    }
    yylval.text = tokenCopy();
    return code;
}

}  // namespace

void zaSetParseString(const char *text, int length) {
    gInput = text ? text : "";
    gLength = text && length > 0 ? static_cast<size_t>(length) : 0;
    gPosition = 0;
    gAtLineStart = true;
    gAfterDefine = false;
    gTokenText.clear();
    yytext = gTokenText.c_str();
}

void zaDiscardParseInput() {
    gPosition = gLength;
}

int yywrap() {
    return 1;
}

void yyerror(const char *message) {
    if (parseEngine) {
        zaParseError(parseEngine, ERR_PARSE, "%s in file \"%s\" at line %d near \"%s\"", message, yyfile,
                     lineno, yytext);
    } else {
        slMessage(MSG_ALWAYS, "%s in file \"%s\" at line %d near \"%s\"\n", message, yyfile, lineno, yytext);
    }
    gErrorLine = lineno;
    zaDiscardParseInput();
}

namespace {

int nextToken();

}  // namespace

int yylex() {
    int code = nextToken();
    gAfterDefine = code == DEFINE;
    return code;
}

namespace {

int nextToken() {
    for (;;) {
        size_t start = gPosition;
        if (!inside(start)) {
            token(start, start, 0);
            return 0;
        }

        if (gAtLineStart) {
            gAtLineStart = false;
            if (size_t end = skippedLineEnd(start)) {
                gPosition = end;
                continue;
            }
        }

        char c = gInput[start];
        char next = at(start + 1);
        size_t end = 0;
        bool isFloat = false;

        if (isLetter(c)) return scanWord(start);
        if (isDigit(c)) {
            size_t length = numberLength(start, isFloat);
            return scanNumber(start, length, isFloat);
        }

        if (const Pair *pair = pairFor(c)) {
            if (next == pair->second) return token(start, start + 2, pair->pairToken);
            return token(start, start + 1, pair->singleToken);
        }

        switch (c) {
            case ' ':
            case '\t':
                while (at(gPosition) == ' ' || at(gPosition) == '\t') gPosition++;
                continue;
            case '\r':
            case '\n':
                gPosition = start + (c == '\r' && next == '\n' ? 2 : 1);
                lineno++;
                gAtLineStart = true;
                continue;
            case '#':
                gPosition = lineEndFrom(start);
                continue;
            case '"': {
                end = stringEnd(start);
                if (!end) {
                    token(start, lineEndFrom(start), 0);
                    yyerror("unterminated string constant");
                    continue;
                }
                token(start, end, STRING_VALUE);
                yylval.text = tokenCopy();
                return STRING_VALUE;
            }
            case '{': {
                size_t p = start + 1;
                while (at(p) == ' ' || at(p) == '\t' || at(p) == '\n') p++;
                if (at(p) == '}' && inside(p)) return token(start, p + 1, EMPTY_LIST);
                return token(start, start + 1, '{');
            }
            case '+':
            case '-':
            case '=':
                if (int marker = scanMarker(start, end)) return token(start, end, marker);
                if (c == '+' && next == '=') return token(start, start + 2, PLUSEQ);
                if (c == '+' && next == '+') return token(start, start + 2, PLUSPLUS);
                if (c == '-' && next == '=') return token(start, start + 2, MINUSEQ);
                if (c == '-' && next == '-') return token(start, start + 2, MINUSMINUS);
                if (c == '=' && next == '=') return token(start, start + 2, EQ);
                if (c == '-') {
                    if (size_t length = numberLength(start, isFloat))
                        return scanNumber(start, length, isFloat);
                }
                return token(start, start + 1, c);
            case '.':
                if (isDigit(next)) {
                    size_t length = numberLength(start, isFloat);
                    return scanNumber(start, length, isFloat);
                }
                return token(start, start + 1, DOT);
            case ':':
                if (next == ':') {
                    switch (at(start + 2)) {
                        case 'x':
                        case 'X':
                            return token(start, start + 3, VECTOR_X);
                        case 'y':
                        case 'Y':
                            return token(start, start + 3, VECTOR_Y);
                        case 'z':
                        case 'Z':
                            return token(start, start + 3, VECTOR_Z);
                        default:
                            break;
                    }
                }
                return token(start, start + 1, c);
            case '\'':
                if (inside(start + 2) && next != '\n' && gInput[start + 2] == '\'') {
                    token(start, start + 3, INT_VALUE);
                    yylval.integer = static_cast<signed char>(next);
                    return INT_VALUE;
                }
                return token(start, start + 1, c);
            default:
                // Any other byte stands for itself. A NUL byte inside the text
                // would read as the end of the input, so it becomes a token no
                // rule accepts.
                if (c == '\0') return token(start, start + 1, YYUNDEF);
                return token(start, start + 1, static_cast<unsigned char>(c));
        }
    }
}

}  // namespace
