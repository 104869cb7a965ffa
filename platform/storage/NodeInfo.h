#pragma once

#include "storage/Node.h"

// The file type of a node, kept in the freedesktop "user.mime_type" attribute.
class BNodeInfo {
public:
    BNodeInfo() = default;
    explicit BNodeInfo(BNode* node) { SetTo(node); }

    status_t SetTo(BNode* node);
    status_t InitCheck() const { return node_ != nullptr ? B_OK : B_NO_INIT; }
    status_t GetType(char* type) const;  // B_MIME_TYPE_LENGTH bytes
    status_t SetType(const char* type);

private:
    BNode* node_ = nullptr;
};
