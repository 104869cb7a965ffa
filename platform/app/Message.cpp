/*
 * Stores a message's values as raw bytes, in a list of named fields that hold one type and one or
 * more items. The typed Add methods reduce to AddData, which copies the bytes in, and the Find
 * methods go through Item, which alone decides which error a failed lookup gives. Strings and
 * paths are stored with their terminating zero, which lets them be read back in place as C
 * strings.
 */
#include "app/Message.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Four-character codes print as text when every byte is printable, as hexadecimal otherwise.
std::string codeText(uint32 code) {
    // The highest byte comes first: 0x41424344 prints as 'ABCD', while 0x00000001 has unprintable
    // bytes and prints as 0x00000001.
    char text[7] = {'\'', char(code >> 24), char(code >> 16), char(code >> 8), char(code), '\'', 0};
    for (int i = 1; i <= 4; i++) {
        // The cast matters where char is signed: isprint is undefined for negative values other
        // than EOF.
        if (!std::isprint(static_cast<unsigned char>(text[i]))) {
            char hex[11];
            std::snprintf(hex, sizeof hex, "0x%08x", code);
            return hex;
        }
    }
    return text;
}

}  // namespace

status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t size) {
    // B_ANY_TYPE is the wildcard of lookups, so no field may be stored under it. An empty item is
    // allowed, even with null data.
    if (name == nullptr || type == B_ANY_TYPE || size < 0 || (data == nullptr && size > 0)) return B_BAD_VALUE;
    const auto* bytes = static_cast<const uint8*>(data);
    for (auto& [fieldName, field] : fields_) {
        if (fieldName == name) {
            // A name keeps the type of its first item; a value of another type is refused and the
            // message stays as it was. A value of the same type is appended, so the second one
            // added under a name is found at index 1.
            if (field.type != type) return B_BAD_TYPE;
            field.items.emplace_back(bytes, bytes + size);
            return B_OK;
        }
    }
    fields_.push_back({name, Field{type, {std::vector<uint8>(bytes, bytes + size)}}});
    return B_OK;
}

status_t BMessage::AddInt32(const char* name, int32 value) { return AddData(name, B_INT32_TYPE, &value, sizeof value); }

status_t BMessage::AddBool(const char* name, bool value) { return AddData(name, B_BOOL_TYPE, &value, sizeof value); }

status_t BMessage::AddString(const char* name, const char* value) {
    if (value == nullptr) return B_BAD_VALUE;
    // The terminator counts as data: "abc" is stored as 4 bytes, and an empty string still as 1.
    return AddData(name, B_STRING_TYPE, value, std::strlen(value) + 1);
}

status_t BMessage::AddRef(const char* name, const entry_ref* ref) {
    if (ref == nullptr) return B_BAD_VALUE;
    return AddData(name, B_REF_TYPE, ref->path.c_str(), ref->path.size() + 1);
}

// Sets status on every path and returns an item only with B_OK. The checks run in a fixed order,
// so a wrong type is reported before a bad index: asking for a bool at index 9 of an int32 field
// gives B_BAD_TYPE. The pointer leads into the message's own storage.
const std::vector<uint8>* BMessage::Item(const char* name, type_code type, int32 index, status_t* status) const {
    if (name == nullptr) {
        *status = B_BAD_VALUE;
        return nullptr;
    }
    for (const auto& [fieldName, field] : fields_) {
        if (fieldName != name) continue;
        if (type != B_ANY_TYPE && field.type != type) {
            *status = B_BAD_TYPE;
            return nullptr;
        }
        if (index < 0 || size_t(index) >= field.items.size()) {
            *status = B_BAD_INDEX;
            return nullptr;
        }
        *status = B_OK;
        return &field.items[index];
    }
    *status = B_NAME_NOT_FOUND;
    return nullptr;
}

status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data, ssize_t* size) const {
    status_t status;
    const std::vector<uint8>* item = Item(name, type, index, &status);
    if (item == nullptr) return status;
    // Both outputs are optional, so a caller may ask only for the size or only whether the item
    // exists. On failure neither is written.
    if (data != nullptr) *data = item->data();
    if (size != nullptr) *size = ssize_t(item->size());
    return B_OK;
}

status_t BMessage::FindData(const char* name, type_code type, const void** data, ssize_t* size) const {
    return FindData(name, type, 0, data, size);
}

template <typename T>
status_t BMessage::FindValue(const char* name, type_code type, int32 index, T* value) const {
    status_t status;
    const std::vector<uint8>* item = Item(name, type, index, &status);
    // The stored bytes are copied rather than read through a cast pointer, which would need an
    // object of that type there. On failure value keeps what it held, so a default set by the
    // caller survives.
    if (item != nullptr && value != nullptr) std::memcpy(value, item->data(), sizeof *value);
    return status;
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const {
    return FindValue(name, B_INT32_TYPE, index, value);
}

status_t BMessage::FindInt32(const char* name, int32* value) const { return FindInt32(name, 0, value); }

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const {
    return FindValue(name, B_BOOL_TYPE, index, value);
}

status_t BMessage::FindBool(const char* name, bool* value) const { return FindBool(name, 0, value); }

status_t BMessage::FindString(const char* name, int32 index, const char** value) const {
    status_t status;
    const std::vector<uint8>* item = Item(name, B_STRING_TYPE, index, &status);
    // No copy is made: the string belongs to the message and follows the same lifetime as a
    // pointer from FindData.
    if (item != nullptr && value != nullptr) *value = reinterpret_cast<const char*>(item->data());
    return status;
}

status_t BMessage::FindString(const char* name, const char** value) const { return FindString(name, 0, value); }

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const {
    status_t status;
    const std::vector<uint8>* item = Item(name, B_REF_TYPE, index, &status);
    // Here the path is copied, so the ref stays usable after the message is gone.
    if (item != nullptr && ref != nullptr) ref->path = reinterpret_cast<const char*>(item->data());
    return status;
}

status_t BMessage::FindRef(const char* name, entry_ref* ref) const { return FindRef(name, 0, ref); }

void BMessage::PrintToStream() const {
    std::printf("BMessage(%s) {\n", codeText(what).c_str());
    for (const auto& [name, field] : fields_) {
        for (size_t i = 0; i < field.items.size(); i++) {
            const std::vector<uint8>& item = field.items[i];
            std::printf("        %s[%zu] = ", name.c_str(), i);
            switch (field.type) {
                case B_INT32_TYPE: {
                    int32 value;
                    std::memcpy(&value, item.data(), sizeof value);
                    // Shown in both notations: 10 prints as int32(10 or 0xa), and -1 as int32(-1
                    // or 0xffffffff).
                    std::printf("int32(%d or 0x%x)\n", value, unsigned(value));
                    break;
                }

                case B_BOOL_TYPE: std::printf("bool(%s)\n", item[0] ? "true" : "false"); break;

                case B_STRING_TYPE:
                    // The size includes the terminator, so "abc" is reported with 4 bytes.
                    std::printf("string(\"%s\", %zu bytes)\n", reinterpret_cast<const char*>(item.data()), item.size());
                    break;

                case B_REF_TYPE:
                    std::printf("entry_ref(path=\"%s\")\n", reinterpret_cast<const char*>(item.data()));
                    break;

                default:
                    // Types without a case of their own are dumped in hexadecimal: the bytes 10
                    // and 255 print as 2 bytes: 0a ff.
                    std::printf("%s, %zu bytes:", codeText(field.type).c_str(), item.size());
                    for (uint8 byte : item) std::printf(" %02x", byte);
                    std::printf("\n");
                    break;
            }
        }
    }
    std::printf("}\n");
}
