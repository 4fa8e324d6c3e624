// Data blobs and their hexadecimal text form.
#include "lang/data.h"

#include <cstdio>
#include <cstring>

#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"

// The caller owns the one initial reference. A negative length becomes 0, and null bytes leave the
// block for the caller to fill, as zaHexDecodeData does.
zaData *zaNewData(const void *bytes, int length) {
    auto *data = static_cast<zaData *>(slMalloc(sizeof(zaData)));
    if (length < 0) length = 0;
    data->bytes = slMalloc(static_cast<size_t>(length));
    if (bytes && length) std::memcpy(data->bytes, bytes, static_cast<size_t>(length));
    data->length = length;
    data->retainCount = 1;
    data->handle = slHandleNew(SK_DATA, data);
    return data;
}

void zaRetainData(zaData *data) {
    if (data) data->retainCount++;
}

void zaUnretainData(zaData *data) {
    if (!data) return;
    data->retainCount--;
    if (data->retainCount <= 0) zaFreeData(data);
}

// Frees whatever the count says, so shared blobs go through zaUnretainData. The handle is given up
// first, while the record it names still exists.
void zaFreeData(zaData *data) {
    if (!data) return;
    slHandleFree(data->handle);
    slFree(data->bytes);
    slFree(data);
}

char *zaHexEncodeData(const zaData *data) {
    if (!data || data->length <= 0) return static_cast<char *>(slMalloc(1));
    auto *text = static_cast<char *>(slMalloc(static_cast<size_t>(data->length) * 2 + 1));
    const auto *bytes = static_cast<const unsigned char *>(data->bytes);
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < data->length; i++) {
        // High nibble first: byte 0xa7 gives 'a' (10), then '7'.
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

zaData *zaHexDecodeData(const char *text) {
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    // Two digits make one byte, so an odd length is refused before anything is allocated.
    if (length % 2) {
        slMessage(MSG_ALWAYS, "warning: error decoding hex data string (length = %d)\n",
                  static_cast<int>(length));
        return nullptr;
    }
    zaData *data = zaNewData(nullptr, static_cast<int>(length / 2));
    auto *bytes = static_cast<unsigned char *>(data->bytes);
    for (size_t i = 0; i < length / 2; i++) {
        char pair[3] = {text[2 * i], text[2 * i + 1], 0};
        // Stays 0 when the pair does not start with a hex number: "zz" stores 0, while "1z" stores
        // 1 because scanning stops at the bad digit.
        unsigned value = 0;
        std::sscanf(pair, "%2x", &value);
        bytes[i] = static_cast<unsigned char>(value);
    }
    return data;
}
