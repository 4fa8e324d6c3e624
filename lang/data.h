// Data blobs: immutable, reference-counted blocks of bytes, shown as
// lower-case hexadecimal text. Each blob keeps a reference-slot handle for
// its whole life, which is what data variables store.
#pragma once

#include <cstdint>

struct zaData {
    void *bytes;
    int length;
    int retainCount;
    uint32_t handle;
};

zaData *zaNewData(const void *bytes, int length);
void zaRetainData(zaData *data);
void zaUnretainData(zaData *data);
void zaFreeData(zaData *data);
char *zaHexEncodeData(const zaData *data);
zaData *zaHexDecodeData(const char *text);
