// Loading a simulation: finding files on the engine's search path, the line
// preprocessor (@include, @use, @path), parsing every file once, the checks of
// the Controller declaration, and parsing the one statement typed at the
// interrupt prompt.
//
// Every file name given to the parser is kept in the engine's parse tracks,
// exactly as it was written in the directive, until the engine is freed; the
// expression nodes of that file point at this text for their file name, and a
// name met again is not parsed a second time. Parse and preprocessor results
// are 0 for success; the loading entry points answer 1 for success and -1 for
// failure, with the error already printed and recorded in the engine.
#pragma once

#include <sys/stat.h>

struct oxEngine;
struct slList;

// A new text with the path of an existing file named `name`: the name itself
// when it exists, else the first "<directory>/<name>" of the search path.
// Null when there is none. Fills statusOut when it is given.
char *oxFindFile(oxEngine *engine, const char *name, struct stat *statusOut);
// A new text "<outputPath>/<name>".
char *oxOutputPath(oxEngine *engine, const char *name);

// Records a copy of name at the front of the parse tracks and answers it.
const char *oxNewZaParseTrack(oxEngine *engine, const char *name);
// 1 when the exact name is among the tracks, else 0.
int oxFindZaParseTrack(const slList *tracks, const char *name);
void oxFreeZaParseTrack(oxEngine *engine);

// 0 success (or already parsed), 1 parse failed, 2 preprocessing failed,
// -1 file not found or unreadable.
int oxParseFile(oxEngine *engine, const char *name);
// 0 success (or already parsed), 1 parse failed, 2 preprocessing failed.
int oxParseBuffer(oxEngine *engine, const char *text, const char *name);
// 0, or -1 after a failed inclusion (and for a null text).
int oxPreprocess(oxEngine *engine, const char *text);

int oxLoadFiles(oxEngine *engine, const char *text, const char *fileName);
int oxLoadSimulation(oxEngine *engine, const char *text, const char *fileName);
int oxLoadSavedSimulation(oxEngine *engine, const char *text, const char *fileName, const char *archiveName);

// 0 with the statement node in the engine's singleStatement, 1 when the line
// did not parse (no statement is kept).
int oxParseSingleStatement(oxEngine *engine, const char *line);
// The evaluator's status of the statement run on the controller, or 1 when
// there is no statement.
int oxRunSingleStatement(oxEngine *engine);
