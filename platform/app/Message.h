// A message: a code and typed fields found by name and index.
#pragma once

#include <string>
#include <vector>

#include "app/AppDefs.h"
#include "storage/StorageDefs.h"
#include "support/TypeConstants.h"

class BMessage {
public:
    BMessage() = default;
    explicit BMessage(uint32 code) : what(code) {}

    status_t AddData(const char* name, type_code type, const void* data, ssize_t size);
    status_t AddInt32(const char* name, int32 value);
    status_t AddBool(const char* name, bool value);
    status_t AddString(const char* name, const char* value);
    status_t AddRef(const char* name, const entry_ref* ref);

    // A pointer handed out by FindData stays valid until the message is changed or destroyed.
    status_t FindData(const char* name, type_code type, int32 index, const void** data, ssize_t* size) const;
    status_t FindData(const char* name, type_code type, const void** data, ssize_t* size) const;
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindInt32(const char* name, int32* value) const;
    status_t FindBool(const char* name, int32 index, bool* value) const;
    status_t FindBool(const char* name, bool* value) const;
    status_t FindString(const char* name, int32 index, const char** value) const;
    status_t FindString(const char* name, const char** value) const;
    status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
    status_t FindRef(const char* name, entry_ref* ref) const;

    void PrintToStream() const;

    uint32 what = 0;

private:
    // A value of fixed size, copied out of the item at index of the named field.
    template <typename T>
    status_t FindValue(const char* name, type_code type, int32 index, T* value) const;

    struct Field {
        type_code type;
        std::vector<std::vector<uint8>> items;
    };

    const std::vector<uint8>* Item(const char* name, type_code type, int32 index, status_t* status) const;

    // Fields keep the order in which they were added, as the message print shows them.
    std::vector<std::pair<std::string, Field>> fields_;
};
