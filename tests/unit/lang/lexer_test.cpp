// The scanner, token by token: longest match, the follow condition of
// keywords, skipped input, line counting and @define substitution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "lang/namespace.h"
#include "lang/zaEval.h"
#include "lang/zamolex.h"
#include "lang/zamoparse.tab.h"
#include "tests/unit/message_capture.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

// Turns a token code into the short label the expected strings use. A code under 128 with no case
// is the character itself, printed in quotes. Anything else prints as its number, so byte 0xc3
// comes out as "code195" and an unforeseen token still shows up in a failure.
std::string tokenName(int code) {
    switch (code) {
        case CONTROLLER:
            return "CONTROLLER";
        case WORD_VALUE:
            return "WORD";
        case STRING_VALUE:
            return "STRING";
        case INT_VALUE:
            return "INT";
        case FLOAT_VALUE:
            return "FLOAT";
        case DEFINED_VALUE:
            return "DEFINED";
        case DOT:
            return "DOT";
        case TYPE:
            return "TYPE";
        case PLURAL_TYPE:
            return "PLURAL";
        case VECTOR_X:
            return "VX";
        case VECTOR_Y:
            return "VY";
        case VECTOR_Z:
            return "VZ";
        case EMPTY_LIST:
            return "EMPTY_LIST";
        case INCLUDE:
            return "INCLUDE";
        case PLUS_TO:
            return "PLUS_TO";
        case MINUS_TO:
            return "MINUS_TO";
        case EQUAL_TO:
            return "EQUAL_TO";
        case VARIABLES:
            return "VARIABLES";
        case PLUSEQ:
            return "+=";
        case MINUSEQ:
            return "-=";
        case DIVEQ:
            return "/=";
        case TIMESEQ:
            return "*=";
        case POWEQ:
            return "^=";
        case MODEQ:
            return "%=";
        case PLUSPLUS:
            return "++";
        case MINUSMINUS:
            return "--";
        case EQ:
            return "==";
        case NE:
            return "!=";
        case GE:
            return ">=";
        case LE:
            return "<=";
        case LT:
            return "<";
        case GT:
            return ">";
        case AND:
            return "&&";
        case OR:
            return "||";
        case WHILE:
            return "WHILE";
        case PRINTF:
            return "PRINTF";
        case PRINT:
            return "PRINT";
        case SYNCHRONIZED:
            return "SYNCHRONIZED";
        case RETURN:
            return "RETURN";
        case NIB_FILE:
            return "NIB_FILE";
        case YYUNDEF:
            return "UNDEF";
        default:
            if (code > 0 && code < 128) return std::string("'") + static_cast<char>(code) + "'";
            return "code" + std::to_string(code);
    }
}

// Every token of the text with its value and line, as one readable string.
std::string scan(const std::string &text, oxEngine *engine = nullptr) {
    // parseEngine and lineno are globals of the scanner, so they are set before each scan;
    // otherwise the line count of one test would run on into the next.
    parseEngine = engine;
    lineno = 1;
    // The length is passed separately because the text may hold a NUL byte that must not cut it
    // short.
    zaSetParseString(text.data(), static_cast<int>(text.size()));
    std::string out;
    // Only code 0 ends the loop. A NUL byte in the input therefore has to arrive as some other
    // token, or the text after it would be lost.
    for (int code; (code = yylex()) != 0;) {
        if (!out.empty()) out += ' ';
        out += tokenName(code);
        switch (code) {
            // The text of these two tokens is handed over to the reader, so it is copied into the
            // output first and then freed.
            case WORD_VALUE:
            case STRING_VALUE:
                out += "(" + std::string(yylval.text) + ")";
                slFree(yylval.text);
                break;
            // For the type words the integer is the type's number, which is the same for singular
            // and plural: "int(" gives TYPE(2) and "ints:" gives PLURAL(2).
            case INT_VALUE:
            case TYPE:
            case PLURAL_TYPE:
                out += "(" + std::to_string(yylval.integer) + ")";
                break;
            case FLOAT_VALUE: {
                // %g drops trailing zeros, so 2.5 prints as "2.5", where std::to_string would give
                // "2.500000".
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "(%g)", yylval.number);
                out += buffer;
                break;
            }
            default:
                break;
        }
        if (lineno != 1) out += "@" + std::to_string(lineno);
    }
    // Callers free their engine soon after the scan, so the global must not go on pointing at it.
    parseEngine = nullptr;
    return out;
}

// One row of the table: the input and the exact string scan() should make of it.
struct Case {
    const char *text;
    const char *tokens;
};

class LexerTokens : public ::testing::TestWithParam<Case> {};

TEST_P(LexerTokens, Scan) {
    // Adds the raw input to the failure text, since the generated test names only carry an index.
    EXPECT_EQ(scan(GetParam().text), GetParam().tokens) << "input: " << GetParam().text;
}

// Some rows turn on small differences. "1.5.5" splits in two because a second dot cannot continue
// 1.5, while "1." leaves the dot as a token since no digit follows. Byte 0xe9 in quotes reads as a
// signed character, 233 - 256 = -23. An oversized integer is held at 2147483647. "int" at the very
// end of the input stays a word, yet "while" there is a keyword. A minus joins the number only
// when the digit follows directly, so "a -5" and "a - 5" differ.
INSTANTIATE_TEST_SUITE_P(
    Table, LexerTokens,
    ::testing::Values(
        Case{"Controller Foo.", "CONTROLLER WORD(Foo) DOT"}, Case{"Controllers", "WORD(Controllers)"},
        Case{"x::y1", "WORD(x) VY INT(1)"}, Case{"v::X v::z", "WORD(v) VX WORD(v) VZ"},
        Case{"-.5", "FLOAT(-0.5)"}, Case{"1.5.5", "FLOAT(1.5) FLOAT(0.5)"}, Case{"1.", "INT(1) DOT"},
        Case{"'a'", "INT(97)"}, Case{"'''", "INT(39)"}, Case{"'\xe9'", "INT(-23)"}, Case{"{ }", "EMPTY_LIST"},
        Case{"{\n}", "EMPTY_LIST"}, Case{"{\r\n}", "'{' '}'@2"}, Case{"% note", ""},
        Case{"x % y", "WORD(x) '%' WORD(y)"}, Case{"@include", "'@' INCLUDE"},
        Case{"@nib_file", "'@' NIB_FILE"},
        // The follow condition.
        Case{"int(", "TYPE(2) '('"}, Case{"ints:", "PLURAL(2) ':'"}, Case{"integer", "WORD(integer)"},
        Case{"int-x", "WORD(int-x)"}, Case{"int- ", "WORD(int) '-'"}, Case{"int", "WORD(int)"},
        Case{"float matrices hashes ", "TYPE(3) PLURAL(8) PLURAL(12)"}, Case{"return.", "RETURN DOT"},
        Case{"while", "WHILE"}, Case{"while-x", "WORD(while-x)"}, Case{"printf print", "PRINTF PRINT"},
        Case{"synchronized ", "SYNCHRONIZED"},
        // Identifiers, signs and subtraction.
        Case{"a-b", "WORD(a-b)"}, Case{"a -5", "WORD(a) INT(-5)"}, Case{"a - 5", "WORD(a) '-' INT(5)"},
        Case{"a-", "WORD(a) '-'"}, Case{"x--", "WORD(x) --"}, Case{"_a1", "WORD(_a1)"},
        Case{"12345678901234", "INT(2147483647)"},
        // Method markers and sections.
        Case{"+ to foo", "PLUS_TO WORD(foo)"}, Case{"-   to x", "MINUS_TO WORD(x)"},
        Case{"= to x", "EQUAL_TO WORD(x)"}, Case{"+to(", "PLUS_TO '('"}, Case{"+ tox", "'+' WORD(tox)"},
        Case{"+\tto x", "'+' WORD(to) WORD(x)"}, Case{"+ variables:", "VARIABLES ':'"},
        Case{"+ section Foo\nx", "WORD(x)@2"}, Case{"+section\nx", "WORD(x)@2"},
        Case{"+  section\n", "'+' WORD(section)"}, Case{"x + section", "WORD(x) '+' WORD(section)"},
        Case{"  \t% comment\nx", "WORD(x)@2"}, Case{"x # comment\ny", "WORD(x) WORD(y)@2"},
        // Strings keep their quotes and backslashes; their newlines are not counted.
        Case{"\"a\\\"b\" x", "STRING(\"a\\\"b\") WORD(x)"},
        Case{"\"ab\ncd\" x", "STRING(\"ab\ncd\") WORD(x)"},
        // Operators.
        Case{"+= -= /= *= ^= %= ++ --", "+= -= /= *= ^= %= ++ --"},
        Case{"== != >= <= < > && ||", "== != >= <= < > && ||"},
        Case{"= ! & | ; ,", "'=' '!' '&' '|' ';' ','"},
        // Line ends: "\r\n", "\r" and "\n" each end one line.
        Case{"a\r\nb\rc\nd", "WORD(a) WORD(b)@2 WORD(c)@3 WORD(d)@4"},
        Case{"x\r% skipped\ry", "WORD(x) WORD(y)@3"},
        // Bytes no rule names stand for themselves; a NUL byte cannot end the input.
        Case{"\xc3", "code195"}));

TEST(Lexer, NulByteIsAnUndefinedToken) {
    // The explicit size of 3 is needed, because a std::string built from the bare literal would
    // stop at the NUL and hold only "a".
    EXPECT_EQ(scan(std::string("a\0b", 3)), "WORD(a) UNDEF WORD(b)");
}

// The engine pieces the scanner reads: the defines table and the error record.
struct ScannerEngine {
    // Only the defines table is filled in by the constructor. The destructor also passes errorFile
    // to slFree, even when no error was reported, so the rest of the record has to start out
    // zeroed.
    oxEngine *engine = static_cast<oxEngine *>(slMalloc(sizeof(oxEngine)));
    ScannerEngine() { engine->defines = zaNewNamespace(64); }
    ~ScannerEngine() {
        // Releases the stored constants along with the table, so define() and the tests need not
        // keep track of them.
        zaFreeNamespaceWithFunction(engine->defines, zaFreeDefine);
        slFree(engine->errorFile);
        slFree(engine);
    }
    void define(const char *name, zaEval value) {
        // The table stores the pointer it is given, and the test reuses one zaEval for several
        // names, so every define needs a heap copy of its own.
        auto *stored = static_cast<zaEval *>(slMalloc(sizeof(zaEval)));
        *stored = value;
        zaNsStore(engine->defines, name, SYM_CONSTANT, stored);
    }
};

TEST(Lexer, DefinedNamesBecomeTheirConstants) {
    ScannerEngine s;
    zaEval value{};
    value.type = AT_INT;
    value.values.intValue = 10;
    s.define("SIZE", value);
    value.type = AT_DOUBLE;
    value.values.doubleValue = 2.5;
    s.define("RATE", value);
    value.type = AT_STRING;
    // The constant includes its quotes, as a scanned string literal does, and is a heap copy
    // because it is released with the table.
    value.values.stringValue = slStrdup("\"hi\"");
    s.define("GREETING", value);
    value.type = AT_VECTOR;
    value.values.vectorValue = {1, 2, 3};
    s.define("UP", value);

    // SIZES stays a plain word: the longest name is matched first and only the whole of it is
    // looked up, so the defined SIZE inside it does not count.
    EXPECT_EQ(scan("SIZE RATE GREETING SIZES", s.engine), "INT(10) FLOAT(2.5) STRING(\"hi\") WORD(SIZES)");
    // A vector has no literal token to turn into, so it arrives as DEFINED_VALUE with a pointer to
    // the constant. The token is read by hand here because scan() prints no value for that code.
    parseEngine = s.engine;
    zaSetParseString("UP", 2);
    ASSERT_EQ(yylex(), DEFINED_VALUE);
    EXPECT_EQ(yylval.constant->values.vectorValue.y, 2);
    parseEngine = nullptr;
}

TEST(Lexer, UnterminatedStringReportsAndEndsTheInput) {
    ScannerEngine s;
    std::string messages;
    yyfile = "t.tz";
    {
        // The inner block ends the capture before the collected text is compared.
        orvextest::MessageCapture capture(messages);
        // The word before the string still comes out. The open string then ends the token stream,
        // so "more" on the next line is never scanned.
        EXPECT_EQ(scan("x\n\"abc def\nmore", s.engine), "WORD(x)");
    }
    // The error carries the line where the string begins, and the quoted excerpt stops at the end
    // of that line. The doubled quote is the message's own followed by the one that opened the
    // string.
    EXPECT_EQ(messages,
              "Parse Error: unterminated string constant in file \"t.tz\" at line 2 near \"\"abc def\""
              " at line 2 of file \"t.tz\"\n");
    EXPECT_EQ(s.engine->errorType, 1);
    EXPECT_EQ(gErrorLine, 2);
}

}  // namespace
