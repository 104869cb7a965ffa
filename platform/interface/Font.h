// A font as the views keep it: the desktop's family, a face and a size in points.
#pragma once

#include "support/SupportDefs.h"

enum : uint32 {
    B_FONT_FAMILY_AND_STYLE = 0x1,
    B_FONT_SIZE = 0x2,
    B_FONT_FACE = 0x40,
    B_FONT_ALL = 0x1FF,
};

enum : uint16 {
    B_REGULAR_FACE = 0x40,
    B_BOLD_FACE = 0x20,
};

class BFont {
public:
    BFont() = default;
    BFont(uint16 face, float size) : face_(face), size_(size) {}
    explicit BFont(const BFont* font) : BFont(*font) {}
    bool operator==(const BFont&) const = default;

    void SetSize(float size) { size_ = size; }
    float Size() const { return size_; }
    void SetFace(uint16 face) { face_ = face; }
    uint16 Face() const { return face_; }

    // Takes from font what mask names (B_FONT_ALL: everything).
    void TakeFrom(const BFont& font, uint32 mask) {
        if (mask & (B_FONT_FAMILY_AND_STYLE | B_FONT_FACE)) face_ = font.face_;
        if (mask & B_FONT_SIZE) size_ = font.size_;
    }

private:
    uint16 face_ = B_REGULAR_FACE;
    float size_ = 12;
};

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
