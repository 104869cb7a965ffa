// A font as the views keep it: the desktop's family, a face and a size in points.
#pragma once

#include <string>

#include "support/SupportDefs.h"

enum : uint32 {
    B_FONT_FAMILY_AND_STYLE = 0x1,
    B_FONT_SIZE = 0x2,
    B_FONT_FACE = 0x40,
    B_FONT_ALL = 0x1FF,
};

// Where TruncateString takes the characters out.
enum : uint32 {
    B_TRUNCATE_END = 0,
    B_TRUNCATE_MIDDLE = 2,
};

enum : uint16 {
    B_REGULAR_FACE = 0x40,
    B_BOLD_FACE = 0x20,
};

// A line of the font: how far its glyphs reach above and below the baseline, and the room
// between lines.
struct font_height {
    float ascent;
    float descent;
    float leading;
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

    // The font's own measures at its size, from any thread.
    void GetHeight(font_height* height) const;
    float StringWidth(const char* text) const;
    // Takes characters out of a UTF-8 text, at its end or in its middle, and puts "…" in their
    // place, as few as let it fit width.
    void TruncateString(std::string* text, uint32 mode, float width) const;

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
