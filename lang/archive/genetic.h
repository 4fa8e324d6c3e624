// Binary object files and the one-point crossover (the data functions that
// offer them to scripts are in lang/functions/zamoFuncsData.h).
//
// Both the binary file and the crossover work on the raw storage of one class
// level: the variables its own class declares, bytes inheritedDataSize to
// dataSize, never inherited ones. A binary object file is, in 32-bit
// little-endian integers: the data length, the class-name length, the format
// version 1 and the identification number 0x49301044, then the class name
// (not terminated) and the level's storage bytes as they lie in memory.
//
// Numbers (ints, doubles, vectors, matrices and arrays of them) survive a
// save and load. Variables that hold references (strings, objects, pointers,
// lists, data, hashes) are 4-byte handles that mean nothing in another run:
// loading and crossover leave those slots as the target already held them,
// so a file can never make a variable name a record it does not own.
//
// A file is checked whole before anything is changed: a wrong identification
// number, another format version, a data length other than the target
// class's own storage size, a class-name length out of range, a truncated
// file or one with bytes past its end, and another class name each fail with
// their message and leave the target as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct zaInstance;

constexpr uint32_t OBJECT_FILE_MAGIC = 0x49301044;
constexpr uint32_t kObjectFileVersion = 1;
constexpr size_t kObjectFileHeaderSize = 16;
// Longest class name a binary object file may carry.
constexpr uint32_t kObjectFileMaxNameLength = 4096;

// The binary object file of a level.
std::vector<unsigned char> zaPackObject(zaInstance *level);
// Writes it (whole or not at all); the byte count, or -1.
int zaWriteObject(zaInstance *level, const char *path);
// Reads a file found through the search path into the level; 0 or -1.
int zaReadObject(zaInstance *level, const char *path);
// Checks a file's bytes and loads them into the level; 0 or -1.
int zaUnpackObject(zaInstance *level, const unsigned char *buffer, size_t size);
// Breeds `child` from the two parents at a random point; 0 or -1.
int zaObjectSimpleCrossover(zaInstance *parent1, zaInstance *parent2, zaInstance *child);
