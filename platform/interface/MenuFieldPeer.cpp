/*
 * Builds Qt menus from menu snapshots, for a pop-up and for the button of a menu field. In a
 * field, a triggered action sends its item's id to the view as a kControlEvent; a pop-up reads the
 * id straight from the action that exec returns. The snapshots are only read here, and marks
 * change on the window's side.
 */
#include "interface/MenuFieldPeer.h"

#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

#include "app/Message.h"
#include "interface/PeerWidget.h"

namespace glyfto::kit {
namespace {

void buildMenu(QMenu* menu, const MenuModel& model, Peer* peer) {
    menu->setFont(ToQt(model.font));
    // Each menu in radio mode gets a group of its own, so a mark in a submenu leaves its parent's
    // marks alone. The group is the menu's child and goes with it.
    QActionGroup* radio = model.radio ? new QActionGroup(menu) : nullptr;
    for (const MenuModel::Item& item : model.items) {
        if (item.submenu) {
            QMenu* submenu = menu->addMenu(MenuText(item.label));
            // The same peer is passed down, so choices at any depth reach the one view.
            buildMenu(submenu, *item.submenu, peer);
            continue;
        }
        QAction* action = menu->addAction(MenuText(item.label));
        // An item that can never be marked shows no empty box for a mark.
        action->setCheckable(model.radio || item.marked);
        action->setChecked(item.marked);
        if (radio != nullptr) radio->addAction(action);
        const int32 id = int32(item.id);
        action->setData(item.id);
        // ShowMenu passes no peer, since it takes the choice from exec.
        if (peer == nullptr) continue;
        // With the menu as context object, the connection ends when the menu is deleted.
        QObject::connect(action, &QAction::triggered, menu, [peer, id] {
            BMessage chosen(kControlEvent);
            chosen.AddInt32("item", id);
            peer->Target().SendMessage(&chosen);
        });
    }
}

}  // namespace

uint32 ShowMenu(const MenuModel& model, BPoint screenWhere) {
    QMenu menu;
    buildMenu(&menu, model, nullptr);
    QAction* chosen = menu.exec(QPoint(qRound(screenWhere.x), qRound(screenWhere.y)));
    // Closing the menu without a choice gives 0, which no item has as its id while the counter has
    // not wrapped.
    return chosen != nullptr ? chosen->data().toUInt() : 0;
}

QWidget* MenuFieldPeer::Create() {
    auto* field = new PeerWidget<QWidget>(this);
    label_ = new QLabel(field);
    button_ = new QPushButton(field);
    return field;
}

void MenuFieldPeer::ApplyTaken() {
    const MenuFieldState& s = Taken();
    QWidget* field = widget_;
    auto* label = static_cast<QLabel*>(label_.data());
    auto* button = static_cast<QPushButton*>(button_.data());
    // Keeps both widths from going negative: a divider of 300 in a field 200 wide becomes 200 and
    // leaves the button no width.
    const int divider = std::clamp(qRound(s.divider), 0, field->width());
    label->setGeometry(0, 0, divider, field->height());
    label->setText(QString::fromStdString(s.label));
    button->setGeometry(divider, 0, field->width() - divider, field->height());
    button->setText(MenuText(s.menuLabel));
    if (Changed(&MenuFieldState::menu)) {
        // The menu is a child of the field and setMenu does not take it over, so without this each
        // replaced menu would stay until the field goes.
        delete button->menu();
        auto* menu = new QMenu(field);
        if (s.menu) buildMenu(menu, *s.menu, this);
        button->setMenu(menu);
    }
}

QColor MenuFieldPeer::TextColor(const PeerState& state) const { return LabelColorOn(state.viewColor); }

}  // namespace glyfto::kit
