// The XML archive reader: two passes of expat over one text.
//
// Pass one creates an instance (no init method runs, variables zero) for
// every instance element and gives each level the index its class element
// names. Pass two walks the document again with a stack of open elements:
// values are built at their end tags and handed to the enclosing element
// (a class element stores them into the level's variables, lists append
// them, hashes pair keys with values, arrays fill their slots in order), and
// every object element resolves its index among the created instances. An
// instance is added to the engine, and its "dearchive" method called, when
// its element ends. The first error freezes the reader: every later handler
// returns at once.
//
// Instances are held by handle throughout: dearchive methods run scripts in
// the middle of the read and may free anything. Instances created but never
// added to the engine are freed when the read fails.
#include <expat.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lang/archive/xml.h"
#include "lang/data.h"
#include "lang/evalHash.h"
#include "lang/evalList.h"
#include "lang/evaluation.h"
#include "lang/expression.h"
#include "lang/object.h"
#include "lang/runtime.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

// The order of the numbers matters: isStructural treats the run from XS_ENGINE (1) to XS_OBSERVERS
// (9) as one range. A new state whose text is content must stay outside that run, and a new
// container must join it or be named in isStructural.
enum {
    XS_UNKNOWN = -1,
    XS_NONE = 0,
    XS_ENGINE = 1,
    XS_INSTANCE_ARCHIVE = 2,
    XS_INSTANCE = 3,
    XS_DATA_INSTANCE = 4,
    XS_DATA_INSTANCE_ARCHIVE = 5,
    XS_CLASS = 6,
    XS_VARIABLES = 7,
    XS_DEPENDENCIES = 8,
    XS_OBSERVERS = 9,
    XS_INDEX = 10,
    XS_ARRAY = 11,
    XS_INT = 12,
    XS_FLOAT = 13,
    XS_LIST = 14,
    XS_HASH = 15,
    XS_STRING = 16,
    XS_VECTOR = 17,
    XS_POINTER = 18,
    XS_OBJECT = 19,
    XS_MATRIX = 20,
    XS_DATA = 21,
    XS_KEY = 22,
    XS_VALUE = 23,
    // The notification and method lines of an observers block: known, and
    // like the rest of that block never restored.
    XS_OBSERVER_DETAIL = 24,
};

// MODE_READ_INTO is the odd one out: it creates no instances, reads a single instance element and
// picks levels by their position. The other two create instances in pass one and find levels by
// archive index; MODE_SIMULATION additionally sets the engine's controller.
enum { MODE_DEARCHIVE = 0, MODE_READ_INTO = 1, MODE_SIMULATION = 2 };

struct StateName {
    const char *tag;
    int state;
};

// Tags must be written in lower case here, because zaXMLStateForElement lowers the document's tag
// before it looks it up. Several tags may share a state, as notification and method do.
constexpr StateName kStates[] = {
    {"engine", XS_ENGINE},
    {"instance_archive", XS_INSTANCE_ARCHIVE},
    {"instance", XS_INSTANCE},
    {"data_instance", XS_DATA_INSTANCE},
    {"data_instance_archive", XS_DATA_INSTANCE_ARCHIVE},
    {"class", XS_CLASS},
    {"variables", XS_VARIABLES},
    {"dependencies", XS_DEPENDENCIES},
    {"observers", XS_OBSERVERS},
    {"index", XS_INDEX},
    {"array", XS_ARRAY},
    {"int", XS_INT},
    {"float", XS_FLOAT},
    {"list", XS_LIST},
    {"hash", XS_HASH},
    {"string", XS_STRING},
    {"vector", XS_VECTOR},
    {"pointer", XS_POINTER},
    {"object", XS_OBJECT},
    {"matrix", XS_MATRIX},
    {"data", XS_DATA},
    {"key", XS_KEY},
    {"value", XS_VALUE},
    {"notification", XS_OBSERVER_DETAIL},
    {"method", XS_OBSERVER_DETAIL},
};

// Answers the state of a tag, or XS_UNKNOWN after a warning. An unknown tag is no error: the
// reader still pushes an element for it, so that its end tag finds its own entry on the stack.
int zaXMLStateForElement(const char *tag) {
    // Tags compare without regard to case: looked up lower-cased.
    static const std::unordered_map<std::string_view, int> states = [] {
        // Built once, at the first call. The keys are views of the string literals in kStates,
        // which live as long as the program, so no text is copied.
        std::unordered_map<std::string_view, int> table;
        for (const StateName &entry : kStates) table.emplace(entry.tag, entry.state);
        return table;
    }();
    char lower[32];
    size_t length = 0;
    for (; tag[length] && length < sizeof lower; length++)
        lower[length] = static_cast<char>(std::tolower(static_cast<unsigned char>(tag[length])));
    // A tag longer than the 32 characters of the buffer leaves the loop with text still to come.
    // It is then unknown without a lookup, rather than matched by its first 32 characters.
    if (!tag[length]) {
        auto found = states.find(std::string_view(lower, length));
        if (found != states.end()) return found->second;
    }
    slMessage(MSG_ALWAYS, "warning: unknown tag \"%s\" in XML parse\n", tag);
    return XS_UNKNOWN;
}

bool isInstanceState(int state) {
    return state == XS_INSTANCE || state == XS_DATA_INSTANCE;
}

// States whose character data is layout, not content.
bool isStructural(int state) {
    // Without this test the line breaks between the items of a list would count as its text, and
    // at the end tag buildValue would release the list already filled and put a null value in its
    // place.
    return (state >= XS_ENGINE && state <= XS_OBSERVERS) || state == XS_ARRAY || state == XS_LIST ||
           state == XS_HASH || state == XS_KEY || state == XS_VALUE;
}

// One open element of pass two. The struct has no destructor that gives up its values: hasValue
// and hasKey say whether value and key are held here, and whoever hands one on clears the flag. An
// element that leaves the stack must go through releaseElement.
struct zaXMLElement {
    int state = XS_NONE;
    bool hasValue = false;
    zaEval value{};
    // Used by hash elements only: the key that has been closed and waits for its value element.
    bool hasKey = false;
    zaEval key{};
    bool hasName = false;
    std::string name;
    // Set at the start tag of an array whose variable was found. While it is null, storeIntoArray
    // ignores the items. arrayIndex is the slot the next item takes.
    zaVar *arrayVariable = nullptr;
    int arrayIndex = 0;
    bool hasText = false;
    std::string text;
    zaInstanceRef instance = nullptr;  // instance elements: the instance read
    int ordinal = -1;                  // and its place among the created ones
    zaInstanceRef level = nullptr;     // class elements: the level filled
    // Hash elements: the entries in document order, stored when the hash
    // ends (in reverse, so every bucket chain comes back in its old order).
    std::vector<std::pair<zaEval, zaEval>> entries;
};

// Gives up whatever the element still holds. The flags and entries are cleared as well, so a
// second call on the same element releases nothing twice.
void releaseElement(zaXMLElement &element) {
    if (element.hasValue) zaUnretainEval(&element.value);
    if (element.hasKey) zaUnretainEval(&element.key);
    for (auto &entry : element.entries) {
        zaUnretainEval(&entry.first);
        zaUnretainEval(&entry.second);
    }
    element.hasValue = element.hasKey = false;
    element.entries.clear();
}

// Everything the expat handlers share, passed to them as user data. One state serves both passes:
// runPass resets the counters of a pass, while the created instances, their indices and errorCount
// carry over from the first pass to the second.
struct zaXMLParserState {
    int mode = MODE_DEARCHIVE;
    // Anything but 0 makes the element handlers return at once, in pass two as well if pass one
    // counted the error. Expat itself may go on to the end of the text and report success, so
    // callers must look at this count as well as at the result of runPass.
    int errorCount = 0;
    zaRuntime *engine = nullptr;
    // Pass one and read-into mode walk this up from the most derived level, one step for each
    // class element. In the other modes pass two sets it from the index of the class element.
    zaInstanceRef currentLevel = nullptr;
    zaInstanceRef currentInstance = nullptr;
    std::vector<zaXMLElement> elementStack;
    // Stays -1 until an engine element is met in simulation mode; an engine element without the
    // attribute makes it 0.
    int controllerIndex = -1;
    int archiveIndex = -1;
    // Created instances in document order (read-into mode: the target), and
    // whether each was added to the engine.
    std::vector<zaInstanceRef> dearchivedInstances;
    // Runs parallel to dearchivedInstances: both grow together, and an ordinal is good for either.
    // freeUnadded relies on it to tell which instances the engine already has.
    std::vector<bool> added;
    // Archive index -> level, made between the passes from the levels of the
    // created instances (the most recently created first wins an index).
    std::unordered_map<int, zaInstanceRef> levels;
    zaInstanceRef target = nullptr;
    // Instance elements seen so far in the current pass.
    int instanceElements = 0;
    // Read-into mode: the instance element read (the last one of the
    // document: a data archive writes an instance's dependencies first) and
    // the nesting depth of an element being skipped.
    int targetElement = -1;
    int skipDepth = 0;
    // Set only while runPass is at work; stop and zaRecordXMLError need it, so neither may be
    // called outside a pass.
    XML_Parser parser = nullptr;
    // Set when a handler stopped the parser; printed instead of expat's text.
    const char *refusal = nullptr;
    // The parser's error line of the last failed pass.
    std::string parseError;
};

// Reads a decimal number and clamps it to the range of int, so 99999999999 becomes 2147483647
// instead of wrapping to some other index. Text that does not start with a number gives 0.
int intAttribute(const char *text) {
    errno = 0;
    long n = std::strtol(text, nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

// Expat passes attributes as one array of alternating names and values that ends with a null,
// hence the step of 2. Names compare without regard to case, and the first match wins. The text
// belongs to expat and must be copied if it is to outlive the handler.
const char *attribute(const XML_Char **attributes, const char *name) {
    for (int i = 0; attributes[i]; i += 2)
        if (!strcasecmp(attributes[i], name)) return attributes[i + 1];
    return nullptr;
}

// The caller chooses what a missing index counts as: pass one records -1 for a level, pass two
// looks for 0.
int indexAttribute(const XML_Char **attributes, int absent) {
    const char *text = attribute(attributes, "index");
    return text ? intAttribute(text) : absent;
}

// The level with an archive index among the created instances, or null.
zaInstance *zaXMLFindDearchivedInstance(const zaXMLParserState &state, int index) {
    auto found = state.levels.find(index);
    return found == state.levels.end() ? nullptr : found->second.get();
}

// Must run after pass one has numbered the levels and before pass two resolves the first
// reference. It goes backwards and emplace keeps an entry that is already there, so if the first
// and the third instance both claim index 5, the third gets it. In read-into mode the table holds
// the target's levels alone, and references to other instances resolve to null.
void indexLevels(zaXMLParserState &state) {
    state.levels.clear();
    for (size_t i = state.dearchivedInstances.size(); i-- > 0;)
        for (zaInstance *level = state.dearchivedInstances[i]; level; level = level->superInstance)
            state.levels.emplace(level->archiveIndex, level);
}

// Aborts the parse for good: XML_FALSE means it cannot be resumed, and XML_Parse then reports an
// error. The count is raised as well because expat may still call a handler or two after
// XML_StopParser, and these must do nothing.
void stop(zaXMLParserState &state, const char *refusal) {
    state.refusal = refusal;
    state.errorCount++;
    XML_StopParser(state.parser, XML_FALSE);
}

// Any entity declaration is refused: archives need none, and declared
// entities are the road to amplification and external fetches.
void XMLCALL refuseEntityDeclaration(void *data, const XML_Char *, int, const XML_Char *, int,
                                     const XML_Char *, const XML_Char *, const XML_Char *, const XML_Char *) {
    stop(*static_cast<zaXMLParserState *>(data),
         "the document type declares entities, which archives may not");
}

// A reference to an entity the parser did not read (one of an external DTD):
// refused rather than silently dropped from the text.
void XMLCALL refuseSkippedEntity(void *data, const XML_Char *, int) {
    stop(*static_cast<zaXMLParserState *>(data), "the document refers to an undefined entity");
}

// External entities (the DTD named by the DOCTYPE line among them) are never
// opened: the reference is accepted and nothing is read.
int XMLCALL zaExternalEntityParserCreate(XML_Parser, const XML_Char *, const XML_Char *, const XML_Char *,
                                         const XML_Char *) {
    return XML_STATUS_OK;
}

// ---- pass one ----

void XMLCALL zaXMLPreparseStartElementHandler(void *data, const XML_Char *tag, const XML_Char **attributes) {
    // An instance element creates the instance and puts currentLevel on its most derived level;
    // each class element then numbers that level and moves one up. Class elements with indices 4,
    // 5 and 6 thus number a three-level instance from the most derived level upwards. A fourth
    // would find no level and be ignored. Variables are left to pass two.
    auto &state = *static_cast<zaXMLParserState *>(data);
    if (state.errorCount) return;
    int elementState = zaXMLStateForElement(tag);
    if (isInstanceState(elementState)) {
        state.instanceElements++;
        zaInstance *instance;
        if (state.mode == MODE_READ_INTO) {
            // Each instance element renumbers the same target, so the numbers of the last one
            // remain, and that is the element pass two reads.
            instance = state.target;
        } else {
            const char *className = attribute(attributes, "class");
            zaObject *object = className ? zaFindObject(state.engine->objects, className) : nullptr;
            if (!object) {
                slMessage(MSG_ALWAYS, "archive contains an instance of unknown class \"%s\"\n",
                          className ? className : "");
                slMessage(MSG_ALWAYS, "mismatch between simulation file and XML archive\n");
                state.errorCount++;
                return;
            }
            instance = zaMakeNewInstance(object, nullptr);
            if (!instance) {
                state.errorCount++;
                return;
            }
            // The position in this list is the ordinal of the instance element. Pass two counts
            // instance elements in the same order to find its instance again, so each one must add
            // exactly one entry to both lists or stop the read.
            state.dearchivedInstances.emplace_back(instance);
            state.added.push_back(false);
        }
        state.currentInstance = state.currentLevel = instance;
        if (instance) instance->archiveIndex = indexAttribute(attributes, -1);
    } else if (elementState == XS_CLASS) {
        // Null once the class elements have outrun the levels of the instance, or when a class
        // element comes before any instance element.
        if (zaInstance *level = state.currentLevel) {
            level->archiveIndex = indexAttribute(attributes, -1);
            state.currentLevel = level->superInstance;
        }
    }
}

// ---- pass two ----

bool skipping(const zaXMLParserState &state) {
    return state.skipDepth > 0;
}

void XMLCALL zaXMLObjectStartElementHandler(void *data, const XML_Char *tag, const XML_Char **attributes) {
    auto &state = *static_cast<zaXMLParserState *>(data);
    if (state.errorCount) return;
    // Start tags raise the depth and end tags lower it, so skipping ends exactly at the end tag of
    // the element that began it. For a skipped instance with one class holding one int the depth
    // runs 1, 2, 3, 2, 1, 0. Nothing inside is looked up or pushed.
    if (skipping(state)) {
        state.skipDepth++;
        return;
    }
    int elementState = zaXMLStateForElement(tag);
    if (isInstanceState(elementState) && state.mode == MODE_READ_INTO) {
        // The counter moves on for a skipped element too. With targetElement 2, elements 0 and 1
        // are skipped and the third is read.
        if (state.instanceElements++ != state.targetElement) {
            state.skipDepth = 1;
            return;
        }
    }
    // Pushed before the tag is examined, whatever its state, because the end handler pops one
    // entry for each end tag outside a skipped part. The reference below holds until the next
    // push.
    state.elementStack.emplace_back();
    zaXMLElement &element = state.elementStack.back();
    element.state = elementState;
    if (const char *name = attribute(attributes, "name")) {
        element.hasName = true;
        element.name = name;
    }
    switch (elementState) {
        case XS_ENGINE:
            if (state.mode == MODE_SIMULATION) {
                const char *index = attribute(attributes, "controllerIndex");
                state.controllerIndex = index ? intAttribute(index) : 0;
            }
            break;
        case XS_INSTANCE_ARCHIVE: {
            const char *index = attribute(attributes, "archiveIndex");
            state.archiveIndex = index ? intAttribute(index) : 0;
            break;
        }
        case XS_INSTANCE:
        case XS_DATA_INSTANCE:
            if (state.mode != MODE_READ_INTO) {
                // The instance the first pass made for this same element.
                size_t ordinal = static_cast<size_t>(state.instanceElements++);
                // The handle may have become null: the dearchive method of an earlier instance can
                // have freed this one. Its element is then still walked, but with no level to
                // fill, so its contents are dropped.
                zaInstance *instance = ordinal < state.dearchivedInstances.size()
                                           ? state.dearchivedInstances[ordinal].get()
                                           : nullptr;
                state.currentInstance = state.currentLevel = instance;
                element.ordinal = static_cast<int>(ordinal);
            } else {
                state.currentInstance = state.currentLevel = state.target;
            }
            element.instance = state.currentInstance;
            break;
        case XS_CLASS:
            if (state.mode != MODE_READ_INTO) {
                zaInstance *instance = state.currentInstance;
                // Found by index rather than by position, so the class elements may stand in any
                // order here. The result may be null; the variables of that class element are then
                // ignored.
                state.currentLevel =
                    instance ? zaFindInstanceIndex(instance, indexAttribute(attributes, 0)) : nullptr;
            }
            element.level = state.currentLevel;
            break;
        // The variable is looked up at the start tag because the items are stored one by one as
        // they close. An unknown name is an error here, whereas storeIntoVariable passes over an
        // unknown plain variable in silence.
        case XS_ARRAY: {
            zaInstance *level = state.currentLevel;
            if (!level) break;
            zaSymbol *symbol = zaObjectLookup(level->object, element.name.c_str(), SYM_VARIABLE);
            auto *var = symbol ? static_cast<zaVar *>(symbol->data) : nullptr;
            if (!var) {
                slMessage(MSG_ALWAYS, "archive contains unknown variable \"%s\" for class \"%s\"\n",
                          element.name.c_str(), level->object->name);
                slMessage(MSG_ALWAYS, "mismatch between simulation file and XML archive\n");
                state.errorCount++;
            } else if (var->varType->type != AT_ARRAY) {
                slMessage(MSG_ALWAYS,
                          "archive holds an array for variable \"%s\" of class \"%s\", which is not one\n",
                          element.name.c_str(), level->object->name);
                slMessage(MSG_ALWAYS, "mismatch between simulation file and XML archive\n");
                state.errorCount++;
            } else {
                element.arrayVariable = var;
                element.arrayIndex = 0;
                // storeIntoArray reads the level from the array element, its direct parent on the
                // stack, not from the class element further out.
                element.level = level;
            }
            break;
        }
        case XS_LIST:
            // The list exists from the start tag on, so that items can be added as they close and
            // a list without items still yields a value. The same holds for the hash below.
            element.hasValue = true;
            element.value.type = AT_LIST;
            element.value.borrowed = 0;
            element.value.values.listValue = zaNewEvalList();
            break;
        case XS_HASH:
            element.hasValue = true;
            element.value.type = AT_HASH;
            element.value.borrowed = 0;
            element.value.values.hashValue = zaNewEvalHash();
            break;
        case XS_POINTER:
            element.hasValue = true;
            element.value.type = AT_POINTER;
            element.value.borrowed = 0;
            // A pointer is never restored: it comes back as handle 0, whatever text the element
            // holds. It is still a value, so it keeps its place in a list or an array.
            element.value.values.handleValue = 0;
            break;
        case XS_OBJECT:
            element.hasValue = true;
            element.value.type = AT_INSTANCE;
            element.value.borrowed = 0;
            // An index that no created level has gives a null reference, not an error. The
            // instance found may not have had its own variables read yet, if its element comes
            // later in the document.
            element.value.values.instanceValue =
                zaXMLFindDearchivedInstance(state, indexAttribute(attributes, 0));
            break;
        default:
            break;
    }
}

void XMLCALL zaXMLObjectCharacterDataHandler(void *data, const XML_Char *text, int length) {
    auto &state = *static_cast<zaXMLParserState *>(data);
    if (state.errorCount || skipping(state) || state.elementStack.empty()) return;
    zaXMLElement &element = state.elementStack.back();
    if (isStructural(element.state)) return;
    // Expat may deliver one run of text in several calls, split at a line break or an entity
    // reference for instance, so the pieces are joined and nothing is interpreted before the end
    // tag.
    element.hasText = true;
    element.text.append(text, static_cast<size_t>(length));
}

// Builds the value of an element from its text.
void buildValue(zaXMLElement &element) {
    // Called at the end tag, for elements that had text. Each case leaves a value held by the
    // element, except data that cannot be decoded, which leaves none.
    const char *text = element.text.c_str();
    zaEval &value = element.value;
    // A pointer or object element already got a value at its start tag; it is given up before the
    // text replaces it.
    if (element.hasValue) zaUnretainEval(&value);
    element.hasValue = true;
    value.borrowed = 0;
    switch (element.state) {
        case XS_INT: {
            long n = std::strtol(text, nullptr, 10);
            value.type = AT_INT;
            // Clamped like the index attributes: 5000000000 is stored as 2147483647, and text
            // without a number as 0.
            value.values.intValue = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
            return;
        }
        case XS_FLOAT:
            value.type = AT_DOUBLE;
            value.values.doubleValue = std::strtod(text, nullptr);
            return;
        case XS_STRING:
            value.type = AT_STRING;
            value.values.stringValue = slStrdup(text);
            return;
        case XS_VECTOR: {
            slVector v{0, 0, 0};
            // Scanning stops at the first mismatch and the remaining components keep their 0: the
            // text (1, 2 gives x 1, y 2, z 0. The matrix below behaves the same way, its nine
            // numbers filling m[0] to m[8] in order.
            std::sscanf(text, "(%lf, %lf, %lf)", &v.x, &v.y, &v.z);
            value = zaVectorEval(v);
            return;
        }
        case XS_POINTER:
            value.type = AT_POINTER;
            value.values.handleValue = 0;
            return;
        case XS_MATRIX: {
            slMatrix m{};
            std::sscanf(text, "[ (%lf, %lf, %lf), (%lf, %lf, %lf), (%lf, %lf, %lf) ]", &m.m[0], &m.m[1],
                        &m.m[2], &m.m[3], &m.m[4], &m.m[5], &m.m[6], &m.m[7], &m.m[8]);
            value = zaMatrixEval(m);
            return;
        }
        case XS_DATA: {
            zaData *blob = zaHexDecodeData(text);
            if (!blob) {
                // Without a value nothing is stored: a variable keeps what it had, and a list or
                // an array gets no item for this element.
                element.hasValue = false;
                return;
            }
            value.type = AT_DATA;
            value.values.dataValue = blob;
            return;
        }
        default:
            // Reached by elements that have text but no value syntax of their own, those with an
            // unknown tag among them. They become null values, and the read goes on.
            slMessage(MSG_ALWAYS, "warning: unknown tag (%d) while parsing XML\n", element.state);
            zaEvalSetNull(&value);
            return;
    }
}

// Calls the "dearchive" method of a restored instance; true when it answered
// the int 1.
bool runDearchiveMethod(zaInstance *instance) {
    // The result is released whatever the status, and only the int 1 counts as success: a double
    // 1.0 or a call that did not return status 1 fails the read.
    zaEval result;
    int status = zaCallMethodByName(instance, "dearchive", &result);
    bool ok = status == 1 && result.type == AT_INT && result.values.intValue == 1;
    zaUnretainEval(&result);
    return ok;
}

// Hands a finished instance over to the engine and then lets its script react. The order is fixed:
// the instance is in the engine, marked as added and, if it is the one, made the controller before
// its method runs, so the method already sees it in place. Instances further down the document
// exist at that moment but have not had their variables filled.
void finishInstance(zaXMLParserState &state, zaXMLElement &element) {
    zaInstance *instance = element.instance;
    if (!instance || instance->status != IS_ACTIVE) return;
    state.engine->hooks.addInstance(state.engine, instance);
    // Marked before the method is called: if that fails, freeUnadded must leave this instance
    // alone, because the engine has it now.
    if (element.ordinal >= 0) state.added[static_cast<size_t>(element.ordinal)] = true;
    if (state.mode == MODE_SIMULATION && instance->archiveIndex == state.controllerIndex)
        state.engine->controller = instance;
    if (!runDearchiveMethod(instance)) {
        // Looked up again: the method may have freed it.
        zaInstance *still = element.instance;
        slMessage(MSG_ALWAYS, "dearchive of instance %p (%s) failed\n", static_cast<void *>(instance),
                  still ? still->object->name : "freed");
        state.errorCount++;
    }
}

// Stores a closed element into the variable of the same name at the level of the enclosing class
// element. Elements without a name or a value are passed over, and so are names the class does not
// know, so an archive may carry variables that have since been removed.
void storeIntoVariable(zaXMLElement &element, zaXMLElement &parent) {
    zaInstance *level = parent.level;
    if (!level || level->status != IS_ACTIVE || !element.hasValue || !element.hasName) return;
    // self and super are made with the instance; an archive never moves them.
    if (element.name == "self" || element.name == "super") return;
    zaSymbol *symbol = zaObjectLookup(level->object, element.name.c_str(), SYM_VARIABLE);
    auto *var = symbol ? static_cast<zaVar *>(symbol->data) : nullptr;
    // A single value aimed at an array variable is ignored; arrays are filled through
    // storeIntoArray alone.
    if (!var || var->varType->type == AT_ARRAY) return;
    zaSetVariable(level->variableStorage + var->offset, var->varType->type, &element.value, level);
}

// Puts a closed item into the next slot of the enclosing array. An item without a value uses up no
// slot, and slots the archive has no items for keep their contents.
void storeIntoArray(zaXMLElement &element, zaXMLElement &parent) {
    zaVar *var = parent.arrayVariable;
    zaInstance *level = parent.level;
    if (!var || !level || level->status != IS_ACTIVE || !element.hasValue) return;
    if (parent.arrayIndex >= var->varType->arrayCount) {
        // Counts one step past the end so that the warning appears once. With 3 slots the fourth
        // item finds index 3, warns and leaves 4; the fifth finds 4 and is dropped quietly.
        if (parent.arrayIndex++ == var->varType->arrayCount)
            slMessage(
                MSG_ALWAYS,
                "warning: archive holds more elements than array \"%s\" of class \"%s\" has; the rest are "
                "ignored\n",
                var->name, level->object->name);
        return;
    }
    unsigned char type = var->varType->arrayType;
    // Slots lie side by side from the variable's offset. For an offset of 16 and items of 8 bytes
    // the third item, index 2, goes to 16 + 8 * 2 = 32.
    int offset = var->offset + zaSizeofAtomic(type) * parent.arrayIndex++;
    zaSetVariable(level->variableStorage + offset, type, &element.value, level);
}

void XMLCALL zaXMLObjectEndElementHandler(void *data, const XML_Char *) {
    auto &state = *static_cast<zaXMLParserState *>(data);
    if (state.errorCount) return;
    if (skipping(state)) {
        state.skipDepth--;
        return;
    }
    if (state.elementStack.empty()) return;
    // Moved off the stack first, so that the back of the stack is the parent. Nothing is pushed in
    // this handler, so the parent pointer stays valid to its end.
    zaXMLElement element = std::move(state.elementStack.back());
    state.elementStack.pop_back();
    zaXMLElement *parent = state.elementStack.empty() ? nullptr : &state.elementStack.back();

    if (element.hasText && !element.text.empty()) {
        buildValue(element);
    } else if (element.state == XS_STRING || element.state == XS_DATA) {
        // An empty text is an empty string or blob: inside a list or a hash
        // it must keep its place.
        element.hasValue = true;
        if (element.state == XS_STRING) {
            element.value.type = AT_STRING;
            element.value.borrowed = 0;
            element.value.values.stringValue = slStrdup("");
        } else {
            element.value.type = AT_DATA;
            element.value.borrowed = 0;
            element.value.values.dataValue = zaNewData(nullptr, 0);
        }
    }
    if (element.state == XS_HASH && element.hasValue) {
        zaEvalHash *hash = element.value.values.hashValue;
        // Only the value is released after the store; the key is left to the hash. Clearing the
        // entries afterwards keeps releaseElement from releasing either of them again.
        for (size_t i = element.entries.size(); i-- > 0;) {
            zaEvalHashStore(hash, &element.entries[i].first, &element.entries[i].second);
            zaUnretainEval(&element.entries[i].second);
        }
        element.entries.clear();
    }

    // These two have nothing to hand on: the items of an array went straight into the variable,
    // and engine only carries attributes. What follows is decided mainly by the state of the
    // parent; a value whose parent has no branch, such as an object in an observers block, is
    // simply released at the end.
    if (element.state != XS_ENGINE && element.state != XS_ARRAY) {
        int parentState = parent ? parent->state : XS_NONE;
        if (isInstanceState(element.state)) {
            // In read-into mode the target is left as it is: it is not added to the engine again
            // and its dearchive method is not called.
            if (parent && state.mode != MODE_READ_INTO) finishInstance(state, element);
        } else if (parentState == XS_CLASS) {
            storeIntoVariable(element, *parent);
        } else if (parentState == XS_KEY || parentState == XS_VALUE) {
            // Values climb one element at a time: an int inside a key goes to the key element, and
            // when that closes, on to the hash. Clearing hasValue passes the ownership along;
            // otherwise releaseElement would release a value the parent still holds. A second
            // value in the same key or value element replaces the first.
            if (element.hasValue) {
                if (parent->hasValue) zaUnretainEval(&parent->value);
                parent->value = element.value;
                parent->hasValue = true;
                element.hasValue = false;
            }
        } else if (parentState == XS_HASH) {
            // The key waits in the hash element until a value element closes. A value with no key
            // waiting is dropped, and a key that never got a value gives way to the next one.
            if (element.state == XS_KEY && element.hasValue) {
                if (parent->hasKey) zaUnretainEval(&parent->key);
                parent->key = element.value;
                parent->hasKey = true;
                element.hasValue = false;
            } else if (element.state == XS_VALUE && element.hasValue && parent->hasKey) {
                parent->entries.emplace_back(parent->key, element.value);
                parent->hasKey = false;
                element.hasValue = false;
            }
        } else if (parentState == XS_LIST) {
            if (element.hasValue && parent->hasValue)
                zaEvalListInsertTaking(parent->value.values.listValue, &element.value, false);
        } else if (parentState == XS_ARRAY) {
            storeIntoArray(element, *parent);
        } else if (parentState == XS_DEPENDENCIES) {
            // Dependencies belong to the instance as a whole, hence currentInstance and not the
            // current level.
            if (element.hasValue && element.value.type == AT_INSTANCE)
                zaAddDependency(state.currentInstance, element.value.values.instanceValue);
        } else if (element.state == XS_CLASS && state.mode == MODE_READ_INTO) {
            // In this mode the next class element takes the next level up, whatever index it
            // names, so the order of the class elements decides which level is filled.
            if (zaInstance *level = state.currentLevel) state.currentLevel = level->superInstance;
        }
    }
    // Gives up what was not handed on. Storing into a variable or an array leaves hasValue set, so
    // the element's own hold on such a value ends here.
    releaseElement(element);
}

// Keeps the error line of a failed parse in the state; zaPrintXMLError
// prints it.
void zaRecordXMLError(zaXMLParserState &state) {
    // Position and error code live in the parser, so the line is composed before runPass frees it
    // and printed later by the caller.
    XML_Parser parser = state.parser;
    char line[512];
    std::snprintf(line, sizeof line, "Error at line %d (character %d) of saved simulation file: %s\n",
                  static_cast<int>(XML_GetCurrentLineNumber(parser)),
                  static_cast<int>(XML_GetCurrentColumnNumber(parser)),
                  state.refusal ? state.refusal : XML_ErrorString(XML_GetErrorCode(parser)));
    state.parseError = line;
}

void zaPrintXMLError(const zaXMLParserState &state) {
    slMessage(MSG_ALWAYS, "%s", state.parseError.c_str());
}

// One pass over the text; false on a parse failure, whose error line is kept
// for zaPrintXMLError.
bool runPass(zaXMLParserState &state, const char *text, size_t length, bool second) {
    // Creates a parser of its own for each pass, since a finished expat parser cannot simply be
    // given another text. True means that the text was well formed, not that all went well: errors
    // counted by the handlers without stopping the parser show only in errorCount.
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        slMessage(MSG_ALWAYS, "error: cannot create an XML parser\n");
        return false;
    }
    state.parser = parser;
    state.refusal = nullptr;
    // Both passes count instance elements from 0; this is what makes an ordinal mean the same
    // element in each. A caller that needs the count of the first pass must take it before the
    // second starts.
    state.instanceElements = 0;
    state.skipDepth = 0;
    XML_SetUserData(parser, &state);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(parser, zaExternalEntityParserCreate);
    XML_SetEntityDeclHandler(parser, refuseEntityDeclaration);
    XML_SetSkippedEntityHandler(parser, refuseSkippedEntity);
#if defined(XML_DTD) || XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
    // expat's own defaults, stated: a document may expand at most 100-fold
    // once it has produced 8 MiB.
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 100.0f);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 8u << 20);
#endif
    if (second) {
        // Pass two needs end tags and text as well. Pass one gets by with start tags, because
        // classes and indices are all in attributes.
        indexLevels(state);
        XML_SetElementHandler(parser, zaXMLObjectStartElementHandler, zaXMLObjectEndElementHandler);
        XML_SetCharacterDataHandler(parser, zaXMLObjectCharacterDataHandler);
    } else {
        XML_SetStartElementHandler(parser, zaXMLPreparseStartElementHandler);
    }
    // The whole document goes in as one final piece. The cast to int loses nothing as long as
    // callers have checked the length with tooLong, since the limit of 2^30 bytes lies below
    // INT_MAX.
    bool parsed = XML_Parse(parser, text, static_cast<int>(length), 1) != XML_STATUS_ERROR;
    if (!parsed) zaRecordXMLError(state);
    // Elements are still open here if the parse failed or an error froze the handlers, which then
    // pop nothing more. What they hold would leak without this loop.
    for (zaXMLElement &element : state.elementStack) releaseElement(element);
    state.elementStack.clear();
    XML_ParserFree(parser);
    state.parser = nullptr;
    return parsed;
}

// Frees the instances a failed read created but never gave to the engine.
void freeUnadded(zaXMLParserState &state) {
    // For reads that failed. Instances whose elements ended before the error are in the engine
    // already and stay there; only the others go.
    for (size_t i = 0; i < state.dearchivedInstances.size(); i++) {
        zaInstance *instance = state.dearchivedInstances[i];
        // A null handle means that a script has freed the instance in the meantime.
        if (!instance || state.added[i]) continue;
        for (zaInstance *level = instance; level; level = level->superInstance) level->status = IS_RELEASED;
        zaFreeInstanceHierarchy(instance, 0);
    }
}

// Every reader of a text must call this before runPass, which hands expat the length as an int. A
// text of exactly the limit is accepted.
bool tooLong(size_t length) {
    if (length <= kXMLArchiveMaxBytes) return false;
    slMessage(MSG_ALWAYS, "archive refused: it is larger than %zu bytes\n", kXMLArchiveMaxBytes);
    return true;
}

// Reads a file whole, within the size limit; null after a message.
char *readArchiveFile(const char *path) {
    // The text returned belongs to the caller, who frees it with slFree; the same goes for
    // readArchiveStream.
    bool tooLarge = false;
    char *text = slUtilReadFileLimited(path, kXMLArchiveMaxBytes, &tooLarge);
    if (tooLarge)
        slMessage(MSG_ALWAYS, "archive \"%s\" refused: it is larger than %zu bytes\n", path,
                  kXMLArchiveMaxBytes);
    return text;
}

char *readArchiveStream(FILE *stream) {
    bool tooLarge = false;
    char *text = slUtilReadStreamLimited(stream, kXMLArchiveMaxBytes, &tooLarge);
    if (tooLarge)
        slMessage(MSG_ALWAYS, "archive refused: it is larger than %zu bytes\n", kXMLArchiveMaxBytes);
    return text;
}

}  // namespace

// The simulation entry point that the file and stream variants end in. An error in pass one that
// did not stop the parser, such as an unknown class, still lets pass two run, but with its
// handlers frozen.
int zaXMLInitSimulationFromString(zaRuntime *engine, const char *text) {
    if (!text) {
        slMessage(MSG_ALWAYS, "Error loading archived simulation file: could not open buffer\n");
        return -1;
    }
    size_t length = std::strlen(text);
    if (tooLong(length)) return -1;
    zaXMLParserState state;
    state.mode = MODE_SIMULATION;
    state.engine = engine;
    bool ok = runPass(state, text, length, false) && runPass(state, text, length, true);
    if (!ok) {
        slMessage(MSG_ALWAYS, "Error loading archived simulation\n");
        zaPrintXMLError(state);
    }
    // The text parsed but a handler counted an error. There is no parser line to print in this
    // case; the handler has already given its own message.
    if (ok && state.errorCount) {
        slMessage(MSG_ALWAYS, "Error loading archived simulation\n");
        ok = false;
    }
    // finishInstance sets the controller when the archived index matches the most derived level of
    // an instance. The index printed is -1 if the document had no engine element.
    if (ok && !engine->controller) {
        slMessage(
            MSG_ALWAYS,
            "Error loading archived simulation: no instance of the archive is its controller (index %d)\n",
            state.controllerIndex);
        ok = false;
    }
    if (!ok) freeUnadded(state);
    return ok ? 0 : -1;
}

int zaXMLInitSimulationFromFile(zaRuntime *engine, const char *path) {
    char *text = readArchiveFile(path);
    if (!text) {
        // Not every failure sets errno; with 0 the message would give the text for no error, so a
        // missing file is assumed.
        slMessage(MSG_ALWAYS, "Error loading archived simulation file: could not open \"%s\" (%s)\n",
                  path ? path : "", std::strerror(errno ? errno : ENOENT));
        return -1;
    }
    int result = zaXMLInitSimulationFromString(engine, text);
    slFree(text);
    return result;
}

int zaXMLInitSimulationFromStream(zaRuntime *engine, FILE *stream) {
    char *text = readArchiveStream(stream);
    if (!text) {
        slMessage(MSG_ALWAYS, "Error loading archived simulation stream\n");
        return -1;
    }
    int result = zaXMLInitSimulationFromString(engine, text);
    slFree(text);
    return result;
}

// Creates the archived instances in the engine and answers the level that the archive names, which
// need not be the most derived one of its instance.
zaInstance *zaXMLDearchiveObjectFromString(zaRuntime *engine, const char *text) {
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    if (tooLong(length)) return nullptr;
    zaXMLParserState state;
    state.mode = MODE_DEARCHIVE;
    state.engine = engine;
    bool parsed = runPass(state, text, length, false) && runPass(state, text, length, true);
    if (!parsed) zaPrintXMLError(state);
    bool ok = parsed && !state.errorCount;
    // The table built for pass two still serves here. It holds handles, so an instance that a
    // dearchive method freed during the read comes back as null, not as a stale pointer.
    zaInstance *result = ok ? zaXMLFindDearchivedInstance(state, state.archiveIndex) : nullptr;
    if (!ok) freeUnadded(state);
    return result;
}

zaInstance *zaXMLDearchiveObjectFromFile(zaRuntime *engine, const char *path) {
    char *text = readArchiveFile(path);
    if (!text) {
        slMessage(MSG_ALWAYS, "error opening file \"%s\" for dearchive of instance\n", path ? path : "");
        return nullptr;
    }
    zaInstance *result = zaXMLDearchiveObjectFromString(engine, text);
    slFree(text);
    return result;
}

zaInstance *zaXMLDearchiveObjectFromStream(zaRuntime *engine, FILE *stream) {
    char *text = readArchiveStream(stream);
    if (!text) {
        slMessage(MSG_ALWAYS, "error opening stream for dearchive of instance\n");
        return nullptr;
    }
    zaInstance *result = zaXMLDearchiveObjectFromString(engine, text);
    slFree(text);
    return result;
}

// Fills an existing instance. There is no going back: if pass two fails midway, the variables
// stored up to then keep their new values.
int zaXMLReadObjectFromString(zaInstance *instance, const char *text) {
    if (!text || !instance) return -1;
    size_t length = std::strlen(text);
    if (tooLong(length)) return -1;
    zaXMLParserState state;
    state.mode = MODE_READ_INTO;
    state.engine = instance->object->engine;
    state.target = instance;
    state.currentLevel = instance;
    // The target takes the place of the created instances, so that indexLevels enters its levels
    // and references to the instance itself resolve. It counts as added because the engine had it
    // before the read.
    state.dearchivedInstances.emplace_back(instance);
    state.added.push_back(true);
    if (!runPass(state, text, length, false)) {
        slMessage(MSG_ALWAYS, "Error loading simulation from buffer:\n");
        zaPrintXMLError(state);
        return -1;
    }
    if (state.errorCount) return -1;
    // Taken now because runPass sets the counter back to 0. After three instance elements in pass
    // one this is 2, the last; with none it is -1, which no element matches.
    state.targetElement = state.instanceElements - 1;
    // Pass one has walked currentLevel up the chain. Back at the most derived level, class
    // elements that stand outside an instance element fill the right levels too.
    state.currentLevel = instance;
    if (!runPass(state, text, length, true)) {
        zaPrintXMLError(state);
        return -1;
    }
    return state.errorCount ? -1 : 0;
}

int zaXMLReadObjectFromFile(zaInstance *instance, const char *path) {
    char *text = readArchiveFile(path);
    if (!text) {
        slMessage(MSG_ALWAYS, "error opening file \"%s\" for dearchive of instance\n", path ? path : "");
        return -1;
    }
    int result = zaXMLReadObjectFromString(instance, text);
    slFree(text);
    // Comes on top of the messages of the read itself and adds the path, which the text reader
    // does not know.
    if (result != 0) slMessage(MSG_ALWAYS, "error reading file \"%s\" for dearchive of instance\n", path);
    return result;
}

int zaXMLReadObjectFromStream(zaInstance *instance, FILE *stream) {
    char *text = readArchiveStream(stream);
    if (!text) {
        slMessage(MSG_ALWAYS, "error opening stream for dearchive of instance\n");
        return -1;
    }
    int result = zaXMLReadObjectFromString(instance, text);
    slFree(text);
    if (result != 0) slMessage(MSG_ALWAYS, "error reading stream  for dearchive of instance\n");
    return result;
}
