// The scanner of zamo source text. It turns the text handed over by
// zaSetParseString into the tokens of the grammar: longest match, keywords
// before identifiers, one beginning-of-line state for the line-skipping rules,
// and @define constants substituted for identifiers through the parse engine's
// defines table. It counts lines ("\r\n", "\r" and "\n" each end one) in
// lineno. There is one scanner per process; parsing is not reentrant.
#pragma once

struct zaRuntime;

// Current line of the text being scanned, set to 1 by the loader before each
// parse, and the file name used in messages (not copied: it points at a parse
// track or at a fixed name that lives as long as the engine).
extern int lineno;
extern const char *yyfile;
// Line of the last parse error reported through yyerror.
extern int gErrorLine;
// Characters of the current token (empty at the end of the input).
extern const char *yytext;
// Engine whose defines are consulted and to which errors are reported.
extern zaRuntime *parseEngine;

// Sets the input and starts scanning it from the beginning. The text must
// stay alive while it is scanned.
void zaSetParseString(const char *text, int length);
int yylex();
// Reports a parse error with code 1 and discards the rest of the input, so the
// parser next sees the end of the text.
void yyerror(const char *message);
int yywrap();
// Drops the rest of the input without a message.
void zaDiscardParseInput();
