// The XML archive writer. One zaXMLWriter lives for one document: the text
// being built, the instances already written (each is written once per
// document) and the archive index of every instance the document may name.
// An instance that is neither numbered nor written is referenced as -1, so a
// stale index left on an instance from an earlier archive never names
// another instance of this one.
//
// Nothing here recurses on the data: dependencies are walked with an explicit
// stack, and lists and hashes of any depth are written through a stack of
// open containers. A list or hash that contains itself cannot be written as a
// tree; its repeated occurrence is written empty, with a warning.
#include "lang/archive/xml.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

struct zaXMLWriter {
    std::string out;
    std::unordered_set<zaInstance *> writtenInstances;
    // Base instance -> the archive index of its most derived level.
    std::unordered_map<zaInstance *, int> numbered;
    int nextIndex = 0;
};

// Deeper than this, lines are indented no further: indentation that grew
// with the depth would make a nest n deep take n * n / 2 bytes of spaces.
constexpr int kMaxIndent = 64;

void indent(std::string &out, int depth) {
    out.append(static_cast<size_t>(depth < kMaxIndent ? depth : kMaxIndent), ' ');
}

// Appends text with the special characters as references. Carriage returns
// become a character reference (a literal one would read back as a line
// feed); in attributes tabs and line feeds do too, since attribute values
// are normalised. Bytes XML 1.0 cannot carry at all (other control
// characters, malformed UTF-8) become U+FFFD; *replaced counts them.
void appendEncoded(std::string &out, std::string_view text, bool attribute, int *replaced) {
    static const char kReplacement[] = "\xef\xbf\xbd";
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&apos;";
                    break;
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '\r':
                    out += "&#13;";
                    break;
                case '\n':
                case '\t':
                    if (attribute)
                        out += c == '\n' ? "&#10;" : "&#9;";
                    else
                        out += static_cast<char>(c);
                    break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        out += c == 0x7f ? "\x7f" : kReplacement;
                        if (c != 0x7f) ++*replaced;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            i++;
            continue;
        }
        // A multi-byte UTF-8 sequence: checked whole (no overlong forms, no
        // surrogates, nothing past U+10FFFF, not U+FFFE/U+FFFF).
        int length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        bool valid = length > 0 && c < 0xf5 && i + static_cast<size_t>(length) <= text.size();
        unsigned codePoint = c & (0x7f >> length);
        for (int k = 1; valid && k < length; k++) {
            auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            valid = (next & 0xc0) == 0x80;
            codePoint = codePoint << 6 | (next & 0x3f);
        }
        if (valid) {
            unsigned minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            valid = codePoint >= minimum && codePoint <= 0x10ffff &&
                    (codePoint < 0xd800 || codePoint > 0xdfff) && codePoint != 0xfffe && codePoint != 0xffff;
        }
        if (valid) {
            out.append(text.substr(i, static_cast<size_t>(length)));
            i += static_cast<size_t>(length);
        } else {
            out += kReplacement;
            ++*replaced;
            i++;
        }
    }
}

void appendAttribute(std::string &out, const char *text) {
    int replaced = 0;
    appendEncoded(out, text ? text : "", true, &replaced);
}

void appendInt(std::string &out, long long value) {
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

// The archive index of a level: its own number when its instance is
// numbered in this document, else -1 (null, released or outside the document).
int referenceIndex(const zaXMLWriter &writer, zaInstance *level) {
    if (!level || level->status != IS_ACTIVE) return -1;
    return writer.numbered.count(zaBaseInstance(level)) ? level->archiveIndex : -1;
}

void number(zaXMLWriter &writer, zaInstance *instance) {
    if (writer.numbered.count(instance)) return;
    writer.numbered.emplace(instance, writer.nextIndex);
    writer.nextIndex = zaEnumerateInstance(instance, writer.nextIndex);
}

void numberTable(zaXMLWriter &writer, zaRuntime *engine) {
    writer.nextIndex = 0;
    for (int i = 0; zaInstance *instance = engine->hooks.instanceAt(engine, i); i++) number(writer, instance);
}

void openValue(std::string &out, const char *tag, const char *name, int depth) {
    indent(out, depth);
    out += '<';
    out += tag;
    out += " name=\"";
    appendAttribute(out, name);
    out += '"';
}

void closeTag(std::string &out, const char *tag) {
    out += "</";
    out += tag;
    out += ">\n";
}

void appendVector(std::string &out, const slVector &v) {
    out += '(';
    zaXMLAppendDouble(out, v.x);
    out += ", ";
    zaXMLAppendDouble(out, v.y);
    out += ", ";
    zaXMLAppendDouble(out, v.z);
    out += ')';
}

// The value writer: a stack of pending pieces instead of recursion. A list
// or a hash is open from its opening line until its closing line; the
// containers open at any time are the path from the outermost value, which is
// what the cycle check looks at.
class ValueWriter {
public:
    ValueWriter(std::string &out, const zaXMLWriter &writer) : out_(out), writer_(writer) {}

    void write(const char *name, const zaEval *value, int depth) {
        tasks_.push_back({Task::kValue, name, value, depth, nullptr, 0});
        while (!tasks_.empty()) {
            Task task = tasks_.back();
            tasks_.pop_back();
            switch (task.kind) {
                case Task::kValue:
                    element(task.name, task.value, task.depth);
                    break;
                case Task::kLine:
                    indent(out_, task.depth);
                    out_ += task.name;
                    out_ += '\n';
                    break;
                case Task::kListRest:
                    listRest(task);
                    break;
                case Task::kHashRest:
                    hashRest(task);
                    break;
            }
        }
    }

private:
    struct Task {
        enum Kind { kValue, kLine, kListRest, kHashRest } kind;
        const char *name;  // element name, or the line of kLine
        const zaEval *value;
        int depth;
        zaEvalListEntry *listEntry;
        size_t hashNext;  // the place in the key order of the innermost open hash
    };

    void line(const char *text, int depth) {
        tasks_.push_back({Task::kLine, text, nullptr, depth, nullptr, 0});
    }

    void listRest(const Task &task) {
        if (!task.listEntry) {
            indent(out_, task.depth);
            closeTag(out_, "list");
            leave();
            return;
        }
        Task rest = task;
        rest.listEntry = task.listEntry->next;
        tasks_.push_back(rest);
        tasks_.push_back({Task::kValue, "", &task.listEntry->value, task.depth + 1, nullptr, 0});
    }

    void hashRest(const Task &task) {
        const std::vector<const zaEvalHashEntry *> &order = hashOrders_.back();
        if (task.hashNext == order.size()) {
            hashOrders_.pop_back();
            indent(out_, task.depth);
            closeTag(out_, "hash");
            leave();
            return;
        }
        const zaEvalHashEntry *entry = order[task.hashNext];
        Task rest = task;
        rest.hashNext = task.hashNext + 1;
        tasks_.push_back(rest);
        int d = task.depth;
        line("</value>", d + 1);
        tasks_.push_back({Task::kValue, "", &entry->value, d + 2, nullptr, 0});
        line("<value>", d + 1);
        line("</key>", d + 1);
        tasks_.push_back({Task::kValue, "", &entry->key, d + 2, nullptr, 0});
        line("<key>", d + 1);
    }

    bool onPath(const void *container) const { return openSet_.count(container) != 0; }

    void enter(const void *container) {
        path_.push_back(container);
        if (container) openSet_.insert(container);
    }

    void leave() {
        openSet_.erase(path_.back());
        path_.pop_back();
    }

    void element(const char *name, const zaEval *value, int depth);

    std::string &out_;
    const zaXMLWriter &writer_;
    std::vector<Task> tasks_;
    // The key order of each hash open on the path, innermost last.
    std::vector<std::vector<const zaEvalHashEntry *>> hashOrders_;
    std::vector<const void *> path_;
    std::unordered_set<const void *> openSet_;
};

void ValueWriter::element(const char *name, const zaEval *value, int depth) {
    switch (value->type) {
        case AT_INT:
            openValue(out_, "int", name, depth);
            out_ += '>';
            appendInt(out_, value->values.intValue);
            closeTag(out_, "int");
            return;
        case AT_DOUBLE:
            openValue(out_, "float", name, depth);
            out_ += '>';
            zaXMLAppendDouble(out_, value->values.doubleValue);
            closeTag(out_, "float");
            return;
        case AT_STRING: {
            openValue(out_, "string", name, depth);
            out_ += '>';
            int replaced = 0;
            const char *text = value->values.stringValue;
            appendEncoded(out_, text ? text : "", false, &replaced);
            if (replaced)
                slMessage(MSG_ALWAYS,
                          "warning: %d byte(s) of string \"%s\" cannot be carried by XML and are archived as "
                          "U+FFFD\n",
                          replaced, name);
            closeTag(out_, "string");
            return;
        }
        case AT_INSTANCE:
            openValue(out_, "object", name, depth);
            out_ += " index=\"";
            appendInt(out_, referenceIndex(writer_, value->values.instanceValue.get()));
            out_ += "\"/>\n";
            return;
        case AT_POINTER:
            openValue(out_, "pointer", name, depth);
            out_ += "/>\n";
            return;
        case AT_VECTOR:
            openValue(out_, "vector", name, depth);
            out_ += '>';
            appendVector(out_, value->values.vectorValue);
            closeTag(out_, "vector");
            return;
        case AT_MATRIX: {
            openValue(out_, "matrix", name, depth);
            out_ += ">[ ";
            const slMatrix &m = *value->values.matrixValue;
            for (int row = 0; row < 3; row++) {
                if (row) out_ += ", ";
                appendVector(out_, slVector{m(row, 0), m(row, 1), m(row, 2)});
            }
            out_ += " ]";
            closeTag(out_, "matrix");
            return;
        }
        case AT_DATA: {
            openValue(out_, "data", name, depth);
            out_ += '>';
            char *hex = zaHexEncodeData(value->values.dataValue);
            out_ += hex;
            slFree(hex);
            closeTag(out_, "data");
            return;
        }
        case AT_LIST: {
            zaEvalList *list = value->values.listValue;
            openValue(out_, "list", name, depth);
            out_ += ">\n";
            if (list && onPath(list)) {
                slMessage(MSG_ALWAYS,
                          "warning: list \"%s\" contains itself; its inner occurrence is archived empty\n",
                          name);
                list = nullptr;
            }
            enter(list);
            tasks_.push_back({Task::kListRest, name, nullptr, depth, list ? list->start : nullptr, 0});
            return;
        }
        case AT_HASH: {
            zaEvalHash *hash = value->values.hashValue;
            openValue(out_, "hash", name, depth);
            out_ += ">\n";
            if (hash && onPath(hash)) {
                slMessage(MSG_ALWAYS,
                          "warning: hash \"%s\" contains itself; its inner occurrence is archived empty\n",
                          name);
                hash = nullptr;
            }
            enter(hash);
            if (!hash) {
                indent(out_, depth);
                closeTag(out_, "hash");
                leave();
                return;
            }
            hashOrders_.push_back(zaEvalHashEntriesInKeyOrder(hash));
            tasks_.push_back({Task::kHashRest, name, nullptr, depth, nullptr, 0});
            return;
        }
        default:
            slMessage(MSG_ALWAYS, "warning: unknown atomic type (%d) while writing XML object\n",
                      value->type);
            return;
    }
}

// One instance variable, read from the instance's storage.
void writeVariable(std::string &out, const zaXMLWriter &writer, const zaVar *variable, zaInstance *instance,
                   int depth) {
    unsigned char *address = instance->variableStorage + variable->offset;
    const zaVarType *varType = variable->varType;
    ValueWriter values(out, writer);
    if (varType->type != AT_ARRAY) {
        zaEval value;
        if (zaLoadVariable(address, varType->type, &value, instance) != 1) return;
        values.write(variable->name, &value, depth);
        zaUnretainEval(&value);
        return;
    }
    openValue(out, "array", variable->name, depth);
    out += ">\n";
    int size = zaSizeofAtomic(varType->arrayType);
    for (int i = 0; i < varType->arrayCount; i++) {
        zaEval value;
        if (zaLoadVariable(address + i * size, varType->arrayType, &value, instance) != 1) continue;
        values.write("", &value, depth + 1);
        zaUnretainEval(&value);
    }
    indent(out, depth);
    closeTag(out, "array");
}

// The element of one instance, its dependencies already written.
void writeElement(zaXMLWriter &writer, zaInstance *instance, int depth, int isData) {
    std::string &out = writer.out;
    const char *tag = isData ? "data_instance" : "instance";
    indent(out, depth);
    out += '<';
    out += tag;
    out += " class=\"";
    appendAttribute(out, instance->object->name);
    out += '"';
    const zaInstanceRare &rare = zaRare(instance);
    if (rare.name) {
        out += " name=\"";
        appendAttribute(out, rare.name);
        out += '"';
    }
    out += " index=\"";
    appendInt(out, referenceIndex(writer, instance));
    out += "\">\n";

    if (!isData && rare.observers) {
        indent(out, depth + 1);
        out += "<observers>\n";
        for (slList *cell = rare.observers; cell; cell = cell->next) {
            auto *observer = static_cast<zaObserver *>(cell->data);
            indent(out, depth + 2);
            out += "<object index=\"";
            appendInt(out, referenceIndex(writer, observer->instance));
            out += "\"/>\n";
            indent(out, depth + 2);
            out += "<notification name=\"";
            appendAttribute(out, observer->notification);
            out += "\"/>\n";
            indent(out, depth + 2);
            out += "<method name=\"";
            appendAttribute(out, observer->method ? observer->method->name : "");
            out += "\"/>\n";
        }
        indent(out, depth + 1);
        out += "</observers>\n";
    }
    if (!isData && rare.dependencies) {
        indent(out, depth + 1);
        out += "<dependencies>\n";
        for (slList *cell = rare.dependencies; cell; cell = cell->next) {
            indent(out, depth + 2);
            out += "<object index=\"";
            appendInt(out, referenceIndex(writer, static_cast<zaInstance *>(cell->data)));
            out += "\"/>\n";
        }
        indent(out, depth + 1);
        out += "</dependencies>\n";
    }

    indent(out, depth + 1);
    out += "<variables>\n";
    for (zaInstance *level = instance; level; level = level->superInstance) {
        zaObject *object = level->object;
        indent(out, depth + 2);
        out += "<class name=\"";
        appendAttribute(out, object->name);
        char version[64];
        std::snprintf(version, sizeof version, "%f", static_cast<double>(object->version));
        out += "\" version=\"";
        out += version;
        out += "\" index=\"";
        appendInt(out, referenceIndex(writer, level));
        out += "\">\n";
        for (slList *cell = object->variables; cell; cell = cell->next)
            writeVariable(out, writer, static_cast<zaVar *>(cell->data), level, depth + 3);
        indent(out, depth + 2);
        out += "</class>\n";
    }
    indent(out, depth + 1);
    out += "</variables>\n";
    indent(out, depth);
    closeTag(out, tag);
}

// Calls the instance's "archive" method; true when it answered the int 1.
bool runArchiveMethod(zaInstance *instance) {
    zaEval result;
    int status = zaCallMethodByName(instance, "archive", &result);
    bool ok = status == 1 && result.type == AT_INT && result.values.intValue == 1;
    if (!ok)
        slMessage(MSG_ALWAYS, "archive of instance %p (%s) failed [%d]\n", static_cast<void *>(instance),
                  instance->object->name, result.type == AT_INT ? result.values.intValue : 0);
    zaUnretainEval(&result);
    return ok;
}

// Writes an instance element, preceded by those of its dependencies not yet
// written (depth first, in list order). The archive methods run while the
// walk goes on, so instances are held by handle and dependency lists are
// read into the walk before any of them runs.
int zaXMLWriteObject(zaXMLWriter &writer, zaInstance *instance, int depth, int isData) {
    struct Pending {
        zaInstanceRef instance;
        std::vector<zaInstanceRef> dependencies;
        size_t next;
    };
    std::vector<Pending> stack;
    int result = 0;
    auto enter = [&](zaInstance *candidate) {
        candidate = zaBaseInstance(candidate);
        if (!candidate || writer.writtenInstances.count(candidate)) return;
        if (candidate->status != IS_ACTIVE) {
            slMessage(MSG_ALWAYS,
                      "warning: requested archive of freed instance %p of class %s, skipping...\n",
                      static_cast<void *>(candidate), candidate->object->name);
            result = -1;
            return;
        }
        writer.writtenInstances.insert(candidate);
        number(writer, candidate);
        Pending pending{candidate, {}, 0};
        for (slList *cell = zaRare(candidate).dependencies; cell; cell = cell->next)
            pending.dependencies.emplace_back(static_cast<zaInstance *>(cell->data));
        stack.push_back(std::move(pending));
    };
    enter(instance);
    while (!stack.empty()) {
        Pending &top = stack.back();
        if (top.next < top.dependencies.size()) {
            zaInstance *dependency = top.dependencies[top.next++];
            if (dependency) enter(dependency);
            continue;
        }
        zaInstance *current = top.instance;
        stack.pop_back();
        if (!current || current->status != IS_ACTIVE) continue;
        if (!isData && !runArchiveMethod(current)) {
            result = -1;
            continue;
        }
        // The archive method may have released it.
        if (current->status == IS_ACTIVE) writeElement(writer, current, depth, isData);
    }
    return result;
}

std::string objectText(zaInstance *instance, int isData) {
    zaXMLWriter writer;
    instance = zaBaseInstance(instance);
    zaRuntime *engine = instance ? instance->object->engine : nullptr;
    if (engine) numberTable(writer, engine);
    if (instance) number(writer, instance);
    std::string &out = writer.out;
    out += "<?xml version=\"1.0\"?>\n";
    if (isData) {
        out += "<!DOCTYPE zamoObject SYSTEM \"zamoObject.dtd\">\n<data_instance_archive>\n";
    } else {
        out += "<!DOCTYPE zamoObject SYSTEM \"zamoObject.dtd\">\n<instance_archive archiveIndex=\"";
        appendInt(out, referenceIndex(writer, instance));
        out += "\">\n";
    }
    if (instance) zaXMLWriteObject(writer, instance, 1, isData);
    out += isData ? "</data_instance_archive>\n" : "</instance_archive>\n";
    return std::move(writer.out);
}

// Writes a whole text to an open stream; true when every byte went out.
bool writeAll(FILE *stream, const std::string &text) {
    return text.empty() || slUtilFwrite(text.data(), 1, static_cast<int>(text.size()), stream) ==
                               static_cast<int>(text.size());
}

}  // namespace

int zaXMLAssignIndices(zaRuntime *engine) {
    int next = 0;
    for (int i = 0; zaInstance *instance = engine->hooks.instanceAt(engine, i); i++)
        next = zaEnumerateInstance(instance, next);
    return next;
}

char *zaXMLEncodeString(const char *text) {
    std::string out;
    int replaced = 0;
    appendEncoded(out, text ? text : "", false, &replaced);
    return slStrdup(out.c_str());
}

void zaXMLAppendDouble(std::string &out, double value) {
    // The shortest round-trip digits decide the precision; %g-style output
    // with that precision gives the same digits in the familiar layout. As
    // with %.16g, numbers below 1e16 keep their integer digits in full
    // (100000, not 1e+05): below 2^54 such an integer is exact, so the extra
    // digits are zeros.
    char buffer[64];
    auto shortest = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    int digits = 0, exponent = 0;
    for (char *c = buffer; c < shortest.ptr; c++) {
        if (*c == 'e') {
            std::from_chars(c + 1 + (c[1] == '+'), shortest.ptr, exponent);
            break;
        }
        if (*c >= '0' && *c <= '9') digits++;
    }
    if (digits < 1) digits = 1;
    int precision = exponent >= 0 && exponent < 16 && exponent + 1 > digits ? exponent + 1 : digits;
    auto general =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    out.append(buffer, general.ptr);
}

std::string zaXMLObjectText(zaInstance *instance, int isData) {
    return objectText(instance, isData);
}

std::string zaXMLSimulationText(zaRuntime *engine) {
    zaXMLWriter writer;
    numberTable(writer, engine);
    std::string &out = writer.out;
    out +=
        "<?xml version=\"1.0\"?>\n<!DOCTYPE zamoEngine SYSTEM \"zamoEngine.dtd\">\n<engine "
        "controllerIndex=\"";
    appendInt(out, referenceIndex(writer, engine->controller));
    out += "\">\n";
    // The archive methods may change the table: walk a snapshot by handle.
    std::vector<zaInstanceRef> table;
    for (int i = 0; zaInstance *instance = engine->hooks.instanceAt(engine, i); i++)
        table.emplace_back(instance);
    for (zaInstance *instance : table)
        if (instance) zaXMLWriteObject(writer, instance, 1, 0);
    out += "</engine>\n";
    return std::move(writer.out);
}

int zaXMLWriteObjectToFile(zaInstance *instance, const char *path, int isData) {
    char *temporary;
    FILE *file = slOpenReplacement(path, &temporary);
    if (!file) {
        slMessage(MSG_ALWAYS, "error opening file \"%s\" for archive of instance %p\n", path ? path : "",
                  static_cast<void *>(instance));
        return -1;
    }
    std::string text = objectText(instance, isData);
    if (!writeAll(file, text)) {
        slAbandonReplacement(file, temporary);
        slMessage(MSG_ALWAYS, "error writing file \"%s\" for archive of instance %p\n", path,
                  static_cast<void *>(instance));
        return -1;
    }
    if (slCommitReplacement(file, temporary, path) != 0) {
        slMessage(MSG_ALWAYS, "error writing file \"%s\" for archive of instance %p\n", path,
                  static_cast<void *>(instance));
        return -1;
    }
    return 0;
}

int zaXMLWriteObjectToStream(zaInstance *instance, FILE *stream, int isData) {
    bool written = writeAll(stream, objectText(instance, isData));
    bool closed = std::fclose(stream) == 0;
    return written && closed ? 0 : -1;
}

int zaXMLWriteSimulationToFile(const char *path, zaRuntime *engine) {
    char *temporary;
    FILE *file = slOpenReplacement(path, &temporary);
    if (!file) {
        slMessage(MSG_ALWAYS, "error opening file \"%s\" for archive of simulation\n", path ? path : "");
        return -1;
    }
    std::string text = zaXMLSimulationText(engine);
    if (!writeAll(file, text)) {
        slAbandonReplacement(file, temporary);
        slMessage(MSG_ALWAYS, "error writing file \"%s\" for archive of simulation\n", path);
        return -1;
    }
    if (slCommitReplacement(file, temporary, path) != 0) {
        slMessage(MSG_ALWAYS, "error writing file \"%s\" for archive of simulation\n", path);
        return -1;
    }
    return 0;
}

int zaXMLWriteSimulationToStream(FILE *stream, zaRuntime *engine) {
    return writeAll(stream, zaXMLSimulationText(engine)) ? 0 : -1;
}
