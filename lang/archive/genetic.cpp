/*
 * Packs the storage of one class level into a byte image, loads such an image back, and breeds a
 * child level from two parents. Saving sends the bytes of zaPackObject through a replacement file;
 * loading finds the file, reads a bounded number of bytes and leaves the validation to
 * zaUnpackObject, which changes the level only after its last check. Crossover uses no file: it
 * picks one byte offset in the storage and copies from a different parent on either side of it.
 * Loading and crossover both write through zaCopyPlainStorage, from inheritedDataSize up to
 * dataSize.
 */
#include "lang/archive/genetic.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lang/evaluation.h"
#include "lang/expression.h"
#include "lang/object.h"
#include "lang/runtime.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

void putWord(std::vector<unsigned char> &out, uint32_t value) {
    // Shifting fixes the order at least significant byte first on any host: 0x49301044 goes out as
    // 44 10 30 49.
    for (int i = 0; i < 4; i++) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Needs four readable bytes. Each is widened before its shift, since a top byte of 0x80 or more
// would otherwise be shifted into the sign bit of an int.
uint32_t getWord(const unsigned char *bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// dataSize counts the inherited bytes too: 40 with 16 inherited leaves 24.
int ownSize(const zaObject *object) {
    return object->dataSize - object->inheritedDataSize;
}

// A stored class name for a message: printable bytes kept, others as '?'.
std::string printableName(const unsigned char *bytes, size_t length) {
    std::string name;
    for (size_t i = 0; i < length; i++)
        name += bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '?';
    return name;
}

// Reads at most `limit` bytes of a file; true with the bytes, false when it
// cannot be read. *longer tells whether the file has more.
bool readAtMost(const char *path, size_t limit, std::vector<unsigned char> &bytes, bool *longer) {
    FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    // One byte more than the limit is requested, to tell a file that just fits from a longer one.
    // With a limit of 100, a 100-byte file gives got 100 and *longer false; a larger one gives got
    // 101, and 100 bytes are kept.
    bytes.resize(limit + 1);
    size_t got = std::fread(bytes.data(), 1, limit + 1, file);
    // Must be asked before fclose, after which the stream may not be used.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return false;
    *longer = got > limit;
    bytes.resize(got > limit ? limit : got);
    return true;
}

}  // namespace

std::vector<unsigned char> zaPackObject(zaInstance *level) {
    zaObject *object = level->object;
    std::vector<unsigned char> out;
    size_t nameLength = std::strlen(object->name);
    int size = ownSize(object);
    out.reserve(kObjectFileHeaderSize + nameLength + static_cast<size_t>(size));
    // zaUnpackObject reads these words back at offsets 0, 4, 8 and 12, so the order here and there
    // must stay the same.
    putWord(out, static_cast<uint32_t>(size));
    putWord(out, static_cast<uint32_t>(nameLength));
    putWord(out, kObjectFileVersion);
    putWord(out, OBJECT_FILE_MAGIC);
    out.insert(out.end(), object->name, object->name + nameLength);
    // variableStorage is indexed from the start of the inherited part, so the level's own bytes
    // begin past it. Reference slots are written raw as well; loading is what skips them.
    const unsigned char *storage = level->variableStorage + object->inheritedDataSize;
    out.insert(out.end(), storage, storage + size);
    return out;
}

int zaWriteObject(zaInstance *level, const char *path) {
    char *temporary;
    FILE *file = slOpenReplacement(path, &temporary);
    if (!file) {
        slMessage(MSG_ALWAYS, "error opening file \"%s\" for writing\n", path);
        return -1;
    }
    slMessage(MSG_ALWAYS, "saving instance of %s to \"%s\"\n", level->object->name, path);
    std::vector<unsigned char> bytes = zaPackObject(level);
    int count = static_cast<int>(bytes.size());
    // A short write must end in slAbandonReplacement, so that the incomplete text is never
    // committed to the path.
    if (slUtilFwrite(bytes.data(), 1, count, file) != count) {
        slAbandonReplacement(file, temporary);
        slMessage(MSG_ALWAYS, "error writing file \"%s\"\n", path);
        return -1;
    }
    if (slCommitReplacement(file, temporary, path) != 0) {
        slMessage(MSG_ALWAYS, "error writing file \"%s\"\n", path);
        return -1;
    }
    return count;
}

int zaUnpackObject(zaInstance *level, const unsigned char *buffer, size_t size) {
    zaObject *object = level->object;
    // Comes first because the getWord calls below read all 16 header bytes.
    if (size < kObjectFileHeaderSize) {
        slMessage(MSG_ALWAYS, "load failed: corrupt class input file -- file is shorter than its header\n");
        return -1;
    }
    uint32_t dataLength = getWord(buffer);
    uint32_t nameLength = getWord(buffer + 4);
    uint32_t version = getWord(buffer + 8);
    if (getWord(buffer + 12) != OBJECT_FILE_MAGIC) {
        slMessage(MSG_ALWAYS, "load failed: corrupt class input file -- invalid identification number\n");
        return -1;
    }
    if (version != kObjectFileVersion) {
        slMessage(MSG_ALWAYS, "load failed: class data file saved with incompatible format\n");
        return -1;
    }
    if (dataLength != static_cast<uint32_t>(ownSize(object))) {
        slMessage(MSG_ALWAYS, "load failed: data size mismatch between saved object and target object\n");
        return -1;
    }
    if (nameLength > kObjectFileMaxNameLength) {
        slMessage(MSG_ALWAYS, "load failed: corrupt class input file -- class name length %u out of range\n",
                  nameLength);
        return -1;
    }
    // Both lengths are bounded by now, so the sum cannot wrap. A 4-byte name and 20 data bytes
    // expect 40: 39 is reported as truncated, 41 as having bytes past the end.
    size_t expected = kObjectFileHeaderSize + nameLength + dataLength;
    if (size < expected) {
        slMessage(MSG_ALWAYS,
                  "load failed: corrupt class input file -- file is truncated (%zu of %zu bytes)\n", size,
                  expected);
        return -1;
    }
    if (size > expected) {
        slMessage(MSG_ALWAYS, "load failed: corrupt class input file -- bytes past the end of the object\n");
        return -1;
    }
    const unsigned char *name = buffer + kObjectFileHeaderSize;
    // The lengths are compared first, so memcmp stays within both names; the stored one has no
    // terminator.
    if (nameLength != std::strlen(object->name) || std::memcmp(name, object->name, nameLength) != 0) {
        slMessage(MSG_ALWAYS, "load failed: cannot load data from class \"%s\" into class \"%s\"\n",
                  printableName(name, nameLength).c_str(), object->name);
        return -1;
    }
    // The stored storage lies at the same offsets as the level's own area.
    std::vector<unsigned char> image(static_cast<size_t>(object->dataSize));
    // The inherited part of the image stays zero and is never copied, as the range below starts
    // after it.
    std::memcpy(image.data() + object->inheritedDataSize, name + nameLength, dataLength);
    zaCopyPlainStorage(object, level->variableStorage, image.data(), object->inheritedDataSize,
                       object->dataSize);
    return 0;
}

int zaReadObject(zaInstance *level, const char *path) {
    zaRuntime *engine = level->object->engine;
    char *found = engine->hooks.findFile(engine, path, nullptr);
    std::vector<unsigned char> bytes;
    bool longer = false;
    // The largest size a valid file for this class can have: with 20 own bytes, 16 + 4096 + 20 =
    // 4132.
    size_t limit =
        kObjectFileHeaderSize + kObjectFileMaxNameLength + static_cast<size_t>(ownSize(level->object));
    bool read = found && readAtMost(found, limit, bytes, &longer);
    slFree(found);
    if (!read) {
        slMessage(MSG_ALWAYS, "error opening file \"%s\" for reading\n", path);
        return -1;
    }
    if (longer) {
        // Longer than any valid file for this class could be: checked as a
        // file with bytes past its end once its header has been looked at.
        bytes.push_back(0);
    }
    return zaUnpackObject(level, bytes.data(), bytes.size());
}

int zaObjectSimpleCrossover(zaInstance *parent1, zaInstance *parent2, zaInstance *child) {
    parent1 = zaBaseInstance(parent1);
    parent2 = zaBaseInstance(parent2);
    child = zaBaseInstance(child);
    if (!parent1 || !parent2 || !child || parent1->object != parent2->object ||
        parent1->object != child->object) {
        slMessage(MSG_ALWAYS, "Crossover instances must be of same class\n");
        return -1;
    }
    zaObject *object = child->object;
    zaInstance *first = parent1, *second = parent2;
    // Decides which parent supplies the storage before the split; without it parent1 always would.
    if (random() & 1) std::swap(first, second);

    slList *genesStart = object->variables ? object->variables->next : nullptr;
    long genes = 0;
    for (slList *cell = genesStart; cell; cell = cell->next) {
        auto *var = static_cast<zaVar *>(cell->data);
        // An array counts one gene per element, so the split can fall inside it.
        genes += var->varType->type == AT_ARRAY ? var->varType->arrayCount : 1;
    }
    // Ranges from 0 to genes inclusive; the added 1 also avoids a division by zero when there are
    // no genes.
    long c = random() % (genes + 1);

    int start = object->inheritedDataSize, end = object->dataSize;
    int split;
    if (c == 0) {
        split = end;
    } else if (c == genes) {
        split = start;
    } else {
        split = end;
        for (slList *cell = genesStart; cell; cell = cell->next) {
            auto *var = static_cast<zaVar *>(cell->data);
            if (var->varType->type != AT_ARRAY) {
                // c counts down over the genes passed. With an int, a double and an int, c = 2
                // drops to 1 at the first, and the split lands on the double's offset: first
                // supplies the leading int, second the rest.
                if (c == 1) {
                    split = var->offset;
                    break;
                }
                c--;
            } else if (var->varType->arrayCount < c) {
                c -= var->varType->arrayCount;
            } else {
                // With an int before an array of 4, c = 4 arrives here as 3, so three elements
                // come from first and the last from second.
                split = var->offset + static_cast<int>(c) * zaSizeofAtomic(var->varType->arrayType);
                break;
            }
        }
    }
    // The copies leave every reference slot (the first variable, "super" or
    // "self", among them) as the child holds it.
    zaCopyPlainStorage(object, child->variableStorage, first->variableStorage, start, split);
    zaCopyPlainStorage(object, child->variableStorage, second->variableStorage, split, end);
    return 0;
}
