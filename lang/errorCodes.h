// The error codes of parse, load and evaluation errors, and their names.
// Codes 1 to 12 are reported while a simulation is read (zaParseError), 13 to
// 27 while it runs (zaEvalError); an engine records the code of its first
// error (errorType, 0 while there is none). Three names appear twice, once
// for each phase.
#pragma once

// in-step-with: gErrorNames
enum zaErrorCode : int {
    ERR_NONE = 0,
    ERR_PARSE = 1,
    ERR_SYNTAX = 2,
    ERR_PARSE_INTERNAL = 3,
    ERR_UNKNOWN_SYMBOL = 4,
    ERR_UNKNOWN_FUNCTION = 5,
    ERR_PARSE_UNKNOWN_OBJECT = 6,
    ERR_REDEFINITION = 7,
    ERR_PARSE_TYPE = 8,
    ERR_FUNCTION_PROTOTYPE = 9,
    ERR_NO_CONTROLLER = 10,
    ERR_INCOMPATIBLE_VERSION = 11,
    ERR_UNKNOWN_CONTROLLER = 12,
    ERR_SIMULATION_TRIGGERED = 13,
    ERR_INTERNAL = 14,
    ERR_TYPE = 15,
    ERR_ARRAY = 16,
    ERR_CONVERSION = 17,
    ERR_FREED_INSTANCE = 18,
    ERR_NULL_INSTANCE = 19,
    ERR_MATH = 20,
    ERR_SIMULATION = 21,
    ERR_BOUNDS = 22,
    ERR_UNKNOWN_OBJECT = 23,
    ERR_UNKNOWN_METHOD = 24,
    ERR_UNKNOWN_KEYWORD = 25,
    ERR_MISSING_KEYWORD = 26,
    ERR_FILE_NOT_FOUND = 27,
    ERR_CODE_COUNT,
};

// Names of the error codes, indexed by code, ending with a null entry.
// in-step-with: zaErrorCode
extern const char *const gErrorNames[ERR_CODE_COUNT + 1];
