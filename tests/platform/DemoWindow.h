// A window with one of every control and a view whose Draw draws a raised frame and a text,
// and the checks that its picture shows them.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include "app/Message.h"
#include "interface/Box.h"
#include "interface/CheckBox.h"
#include "interface/MenuField.h"
#include "interface/MenuItem.h"
#include "interface/PopUpMenu.h"
#include "interface/StatusBar.h"
#include "interface/StringView.h"
#include "interface/Window.h"

namespace demo {

constexpr BRect kFrame(30, 50, 490, 148);
constexpr rgb_color kViewColor{40, 60, 90, 255};
constexpr rgb_color kLight{250, 240, 0, 255};
constexpr rgb_color kDark{0, 200, 120, 255};
constexpr rgb_color kTextColor{255, 255, 255, 255};
constexpr rgb_color kLabelColor{255, 40, 40, 255};
constexpr BRect kLabelFrame(8, 3, 200, 16);  // inside the box at (3, 3)
constexpr BPoint kTextOrigin(265, 89);

class DemoView : public BView {
public:
    explicit DemoView(BRect frame) : BView(frame, "DemoView", B_FOLLOW_ALL, B_WILL_DRAW) {
        SetViewColor(kViewColor);
        auto* box = new BBox(BRect(3, 3, 457, 43), "Box", B_FOLLOW_ALL, B_WILL_DRAW, B_FANCY_BORDER);
        auto* label = new BStringView(kLabelFrame, "Label", "File : demo.txt");
        label->SetHighColor(kLabelColor);
        label->SetViewColor(kViewColor);
        auto* status = new BStatusBar(BRect(4, 3, 447, 30), "Progress");
        status->SetTo(50);
        box->AddChild(status);
        box->AddChild(label);
        AddChild(box);

        auto* modes = new BPopUpMenu("Modes");
        modes->AddItem(new BMenuItem("To UTF-8", new BMessage('moda')));
        modes->AddItem(new BMenuItem("To HTML", new BMessage('modb')));
        auto* tabs = new BMenu("Tabs");
        tabs->AddItem(new BMenuItem("No", new BMessage('tabx')));
        tabs->AddItem(new BMenuItem("8", new BMessage('tabx' + 8)));
        tabs->SetRadioMode(true);
        tabs->FindItem('tabx')->SetMarked(true);
        modes->AddItem(tabs);
        modes->FindItem('modb')->SetMarked(true);
        auto* field = new BMenuField(BRect(68, 49, 251, 71), "Field", "", modes);
        field->SetDivider(2);
        AddChild(field);

        auto* check = new BCheckBox(BRect(11, 51, 66, 71), "Check", "-NEW", new BMessage('rab1'));
        check->SetValue(1);
        AddChild(check);
    }

    void Draw(BRect) override {
        const BRect b = Bounds();
        SetPenSize(1);
        BeginLineArray(4);
        AddLine(BPoint(b.left, b.bottom), BPoint(b.right, b.bottom), kDark);
        AddLine(BPoint(b.right, b.bottom), BPoint(b.right, b.top), kDark);
        AddLine(BPoint(b.right, b.top), BPoint(b.left, b.top), kLight);
        AddLine(BPoint(b.left, b.top), BPoint(b.left, b.bottom - 1), kLight);
        EndLineArray();
        SetFont(be_bold_font);
        SetFontSize(17);
        SetHighColor(kTextColor);
        DrawString("Drag some Text..", kTextOrigin);
    }
};

inline BWindow* MakeWindow() {
    auto* window = new BWindow(kFrame, "Demo", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
    window->AddChild(new DemoView(window->Bounds()));
    return window;
}

inline QRgb Rgb(rgb_color color) { return qRgb(color.red, color.green, color.blue); }

inline int CountNear(const QImage& image, QRect area, rgb_color color) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y++) {
        for (int x = area.left(); x <= area.right(); x++) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red) < 60 && std::abs(pixel.green() - color.green) < 60 &&
                std::abs(pixel.blue() - color.blue) < 60)
                count++;
        }
    }
    return count;
}

inline int CountUnlike(const QImage& image, QRect area, rgb_color color) {
    return area.width() * area.height() - CountNear(image, area, color);
}

// The picture of the window's content area, one pixel per point.
inline void CheckPicture(const QImage& image) {
    ASSERT_EQ(image.width(), 461);
    ASSERT_EQ(image.height(), 99);
    // The view colour fills the view where nothing else is drawn.
    EXPECT_EQ(image.pixel(300, 60), Rgb(kViewColor));
    EXPECT_EQ(image.pixel(2, 96), Rgb(kViewColor));
    // The frame lands on the edge pixels: dark bottom and right, light top and left.
    for (int x : {0, 1, 230, 459, 460}) EXPECT_EQ(image.pixel(x, 98), Rgb(kDark)) << "bottom edge, x " << x;
    for (int y : {1, 50, 98}) EXPECT_EQ(image.pixel(460, y), Rgb(kDark)) << "right edge, y " << y;
    for (int x : {0, 100, 460}) EXPECT_EQ(image.pixel(x, 0), Rgb(kLight)) << "top edge, x " << x;
    for (int y : {0, 50, 97}) EXPECT_EQ(image.pixel(0, y), Rgb(kLight)) << "left edge, y " << y;
    EXPECT_EQ(image.pixel(1, 1), Rgb(kViewColor));
    // The drawn text starts at its pen position and stays above its baseline.
    EXPECT_GT(CountNear(image, QRect(265, 72, 190, 18), kTextColor), 40);
    EXPECT_EQ(CountNear(image, QRect(240, 72, 20, 18), kTextColor), 0);
    // The string view's text, in its high colour, and the check box's label.
    EXPECT_GT(CountNear(image, QRect(11, 6, 150, 13), kLabelColor), 20);
    EXPECT_GT(CountUnlike(image, QRect(32, 53, 34, 17), kViewColor), 20);
    // The menu field's button shows the marked item's label.
    EXPECT_GT(CountUnlike(image, QRect(75, 52, 100, 16), kViewColor), 100);
}

}  // namespace demo
