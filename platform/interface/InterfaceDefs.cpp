/*
 * Holds the plain and bold fonts, answers colour requests from the remembered desktop palette and
 * passes beeps to the GUI thread.
 */
#include "interface/InterfaceDefs.h"

#include <QApplication>

#include <algorithm>

#include "interface/Font.h"
#include "interface/Gui.h"

namespace {
const BFont gPlainFont(B_REGULAR_FACE, 12);
const BFont gBoldFont(B_BOLD_FACE, 12);
}  // namespace

const BFont* be_plain_font = &gPlainFont;
const BFont* be_bold_font = &gBoldFont;

rgb_color ui_color(color_which which) { return glyfto::kit::DesktopColor(which); }

rgb_color tint_color(rgb_color color, float tint) {
    tint = std::clamp(tint, 0.0f, 2.0f);
    // Truncated, as the platform does: 100 at 1.295 gives 70, not 71.
    auto shade = [tint](uint8 component) {
        // Both branches meet at tint 1, which keeps the component. At 0.5, 100 gives 255 - 155 *
        // 0.5 = 177.5, stored as 177.
        const float value = tint < 1 ? 255 - (255 - component) * tint : component * (2 - tint);
        return uint8(std::clamp(value, 0.0f, 255.0f));
    };
    return rgb_color{shade(color.red), shade(color.green), shade(color.blue), color.alpha};
}

status_t beep() {
    // B_OK below means only that the beep was queued.
    if (!glyfto::kit::HaveApplication()) return B_ERROR;
    glyfto::kit::RunInGui([] { QApplication::beep(); });
    return B_OK;
}
