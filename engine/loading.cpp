// Loading a simulation into the engine. The simulation text is preprocessed
// line by line: every @include and @use line parses the named file at once
// (depth first, each file once, recursively through its own directives), and
// every @path line adds a directory to the search path. Then the text itself
// is parsed; the parser sees the directive lines again and only checks them.
//
// The scanner's file name (yyfile) always points at a text that lives as long
// as the engine: a parse track or a fixed name. The preprocessor restores
// yyfile and lineno after each nested parse, so messages about the including
// file name its own line.
#include "engine/loading.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "lang/archive/xml.h"
#include "lang/evaluation.h"
#include "lang/expression.h"
#include "lang/object.h"
#include "lang/zamolex.h"
#include "lang/zamoparse.h"
#include "util/error.h"
#include "util/list.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

constexpr size_t kUseWordLimit = 1023;

const char kUntitled[] = "<untitled>";
const char kUserInput[] = "<user input>";
const char kUserInputMethodName[] = "internal-user-input-method";
const char kUserInputMethodFile[] = "<user-input>";

bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// The position just after the line end at p ("\r\n", "\r" or "\n").
const char *afterLineEnd(const char *p) {
    return p + (p[0] == '\r' && p[1] == '\n' ? 2 : 1);
}

const char *lineEnd(const char *p) {
    while (*p && !isLineEnd(*p)) p++;
    return p;
}

// The text between the first and the last double quote of the line, empty
// when the line has fewer than two.
std::string quotedName(const char *line, const char *end) {
    const char *first = static_cast<const char *>(std::memchr(line, '"', static_cast<size_t>(end - line)));
    const char *last = nullptr;
    for (const char *p = end; p > line; p--) {
        if (p[-1] == '"') {
            last = p - 1;
            break;
        }
    }
    if (!first || last == first) return {};
    return std::string(first + 1, last);
}

// "@use Name." names the file "Name.tz": the next word on the line, with one
// final period dropped. Words longer than the limit are cut.
std::string useFileName(const char *p, const char *end) {
    while (p < end && (*p == ' ' || *p == '\t')) p++;
    const char *word = p;
    while (p < end && *p != ' ' && *p != '\t' && static_cast<size_t>(p - word) < kUseWordLimit) p++;
    std::string name(word, p);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name + ".tz";
}

bool startsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The class named by the Controller declaration, or null.
zaObject *controllerClass(oxEngine *engine) {
    return engine->controllerName ? zaFindObject(engine->objects, engine->controllerName) : nullptr;
}

}  // namespace

char *oxFindFile(oxEngine *engine, const char *name, struct stat *statusOut) {
    if (!name || !*name) return nullptr;
    struct stat status;
    if (stat(name, &status) == 0) {
        if (statusOut) *statusOut = status;
        return slStrdup(name);
    }
    // Built whole, never cut to a buffer: a cut path could name another file.
    for (slList *entry = engine ? engine->searchPath : nullptr; entry; entry = entry->next) {
        std::string path = std::string(static_cast<const char *>(entry->data)) + "/" + name;
        if (stat(path.c_str(), &status) == 0) {
            if (statusOut) *statusOut = status;
            return slStrdup(path.c_str());
        }
    }
    return nullptr;
}

char *oxOutputPath(oxEngine *engine, const char *name) {
    std::string path = std::string(engine->outputPath ? engine->outputPath : "") + "/" + (name ? name : "");
    return slStrdup(path.c_str());
}

const char *oxNewZaParseTrack(oxEngine *engine, const char *name) {
    char *track = slStrdup(name);
    engine->parseTracks = slListPrepend(engine->parseTracks, track);
    return track;
}

int oxFindZaParseTrack(const slList *tracks, const char *name) {
    for (; tracks; tracks = tracks->next) {
        if (std::strcmp(static_cast<const char *>(tracks->data), name) == 0) return 1;
    }
    return 0;
}

void oxFreeZaParseTrack(oxEngine *engine) {
    for (slList *track = engine->parseTracks; track; track = track->next) slFree(track->data);
    slListFree(engine->parseTracks);
    engine->parseTracks = nullptr;
}

int oxPreprocess(oxEngine *engine, const char *text) {
    if (!text) return -1;
    const char *p = text;
    while (*p) {
        while (isLineEnd(*p)) {
            p = afterLineEnd(p);
            lineno++;
        }
        if (!*p) break;

        const char *savedFile = yyfile;
        int savedLine = lineno;
        const char *end = lineEnd(p);
        std::string name;
        bool parse = false;
        if (startsWith(p, "@include")) {
            name = quotedName(p, end);
            parse = true;
        } else if (startsWith(p, "@path")) {
            oxAddSearchPath(engine, quotedName(p, end).c_str());
        } else if (startsWith(p, "@use")) {
            name = useFileName(p + 4, end);
            parse = true;
        }
        if (parse) {
            int result = oxParseFile(engine, name.c_str());
            yyfile = savedFile;
            lineno = savedLine;
            if (result != 0) {
                zaParseError(engine, ERR_FILE_NOT_FOUND, "Error including file \"%s\"", name.c_str());
                return -1;
            }
        }
        p = end;
    }
    return 0;
}

int oxParseBuffer(oxEngine *engine, const char *text, const char *name) {
    if (name && oxFindZaParseTrack(engine->parseTracks, name)) {
        slMessage(MSG_LOADING, "skipping \"%s\", already included\n", name);
        return 0;
    }
    const char *file = name ? oxNewZaParseTrack(engine, name) : kUntitled;
    yyfile = file;
    lineno = 1;
    if (oxPreprocess(engine, text) != 0) return 2;

    yyfile = file;
    lineno = 1;
    zaSetParseString(text, static_cast<int>(std::strlen(text)));
    zaSetParseEngine(engine);
    // A file starts outside any class: the statement form of typed input has
    // no context in it.
    zaSetParseObjectAndMethod(nullptr, nullptr);
    int result = yyparse();
    if (result != 0 && engine->errorType == 0) {
        // Refused without a message (a typed statement in a file).
        zaParseError(engine, ERR_PARSE, "Parse error");
    }
    return result != 0 ? 1 : 0;
}

int oxParseFile(oxEngine *engine, const char *name) {
    // The name as given first, then the search path. The file is read by the
    // helper every file read whole goes through, which refuses what is not
    // a regular text file of sensible size before reading it.
    std::string path = name;
    struct stat status;
    if (stat(name, &status) != 0) {
        char *found = oxFindFile(engine, name, nullptr);
        if (!found) {
            slMessage(MSG_ALWAYS, "Cannot locate \"%s\"\n", name);
            return -1;
        }
        path = found;
        slFree(found);
    }
    char *text = slUtilReadFile(path.c_str());
    if (!text) {
        slMessage(MSG_ALWAYS, "Cannot open \"%s\"\n", path.c_str());
        return -1;
    }
    int result = oxParseBuffer(engine, text, name);
    slFree(text);
    return result;
}

int oxLoadFiles(oxEngine *engine, const char *text, const char *fileName) {
    // The simulation's own directory goes on the search path, so the files it
    // includes are found next to it.
    const char *separator = nullptr;
    for (const char *p = *fileName ? fileName + 1 : fileName; *p; p++) {
        if (*p == '/' || *p == '\\') separator = p;
    }
    if (!separator) {
        oxAddSearchPath(engine, engine->launchDirectory);
    } else {
        std::string directory(fileName, separator);
        if (directory[0] == '/') {
            oxAddSearchPath(engine, directory.c_str());
        } else {
            oxAddSearchPath(engine, (std::string(engine->launchDirectory) + "/" + directory).c_str());
        }
    }

    if (oxParseBuffer(engine, text, fileName) != 0) return -1;

    // Later messages point at the simulation file.
    yyfile = kUntitled;
    for (slList *track = engine->parseTracks; track; track = track->next) {
        if (std::strcmp(static_cast<const char *>(track->data), fileName) == 0)
            yyfile = static_cast<char *>(track->data);
    }
    lineno = 1;

    if (!engine->controllerName) {
        zaParseError(engine, ERR_NO_CONTROLLER, "No \"Controller\" object has been defined");
        return -1;
    }
    if (engine->nibFile && engine->nibLoadCallback) engine->nibLoadCallback(engine->nibFile);

    zaObject *controller = controllerClass(engine);
    if (!controller) {
        zaParseError(engine, ERR_UNKNOWN_CONTROLLER, "Unknown \"Controller\" object");
        return -1;
    }

    zaMethod *method = zaNewMethod(kUserInputMethodName, slListToArray(nullptr), kUserInputMethodFile, 0);
    if (zaStoreInstanceMethod(controller, kUserInputMethodName, method) != 0) {
        // The name is taken by a variable of the class: typed statements then
        // have no context and are refused.
        zaFreeMethod(method);
        method = nullptr;
    }
    engine->userInputMethod = method;
    return 1;
}

int oxLoadSimulation(oxEngine *engine, const char *text, const char *fileName) {
    if (oxLoadFiles(engine, text, fileName) != 1) return -1;
    zaObject *controller = controllerClass(engine);
    if (!controller) {
        zaParseError(engine, ERR_UNKNOWN_CONTROLLER, "Unknown \"Controller\" object");
        return -1;
    }
    // Makes the controller instance and runs its init methods.
    return oxInit(engine, controller) == 1 ? 1 : -1;
}

int oxLoadSavedSimulation(oxEngine *engine, const char *text, const char *fileName, const char *archiveName) {
    char *archive = oxFindFile(engine, archiveName, nullptr);
    if (!archive) {
        slMessage(MSG_ALWAYS, "Cannot locate archived XML simulation file \"%s\"\n", archiveName);
        return -1;
    }
    int result = oxLoadFiles(engine, text, fileName);
    // Restores the controller and the other instances; no init method runs.
    if (result == 1 && zaXMLInitSimulationFromFile(engine, archive) != 0) result = -1;
    slFree(archive);
    return result;
}

int oxParseSingleStatement(oxEngine *engine, const char *line) {
    // The statement needs its final period: put one after the last character
    // that is not a blank, unless that is already a period.
    std::string statement = line ? line : "";
    size_t last = statement.find_last_not_of(" \t\n");
    if (last != std::string::npos && last != 0 && statement[last] != '.') {
        if (last + 1 < statement.size()) {
            statement[last + 1] = '.';
        } else {
            statement += '.';
        }
    }
    statement = "> " + statement;

    zaFreeExp(engine->singleStatement);
    engine->singleStatement = nullptr;
    yyfile = kUserInput;
    lineno = 1;
    zaSetParseString(statement.c_str(), static_cast<int>(statement.size()));
    zaObject *controller = engine->controller ? engine->controller->object : nullptr;
    zaSetParseObjectAndMethod(controller, engine->userInputMethod);
    zaSetParseEngine(engine);
    engine->errorType = 0;
    if (yyparse() != 0 || engine->errorType != 0) {
        zaFreeExp(engine->singleStatement);
        engine->singleStatement = nullptr;
        return 1;
    }
    return 0;
}

int oxRunSingleStatement(oxEngine *engine) {
    zaExp *statement = engine->singleStatement;
    if (!statement) return 1;
    engine->singleStatement = nullptr;
    int status =
        engine->controller ? zaRunStatement(statement, engine->controller, engine->userInputMethod) : 1;
    zaFreeExp(statement);
    return status;
}
