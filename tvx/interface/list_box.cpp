#include "tvx/interface/list_box.h"

#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/v_console.h"

namespace {

bool is(const char* name, const char* key) { return textCompareNoCase(name, key) == 0; }

}  // namespace

tvx_Button* tvx_ListBox::addItem(const char* text, const char* value, const char* command) {
    auto* button = new tvx_Button(game_, nullptr);
    button->setText(text);
    if (value) button->setValue(value);
    if (command) button->addCommand(command);
    button->setVisible(true, true);
    const float y = float(items_.size()) * float(step()) + firstItemY_;
    button->setParent(this, kTop);
    button->setPosition(firstItemX_, y);
    button->setSize(itemWidth_, itemHeight_);
    button->setMaterials(buttonMaterial_.c_str(), downMaterial_.c_str(), highlightMaterial_.c_str(),
                         highlightDownMaterial_.c_str());
    button->setHoldSelect(holdSelect_);
    items_.push_back(button);
    return button;
}

void tvx_ListBox::updateRange() {
    const int32_t whole = toInterfaceUnits(float(items_.size()) * float(step()) + firstItemY_);
    setRanges(horizontalRange(), whole - height_);
}

void tvx_ListBox::selectFirst() {
    bool first = true;
    for (qx_InterfaceItem* child : children_) {
        auto* button = dynamic_cast<tvx_Button*>(child);
        if (button && first) {
            button->setSelected(true);
            current_.set(button);
        } else if (button) {
            button->setSelected(false);
        }
        first = false;
    }
}

void tvx_ListBox::selectByValue(const char* text) {
    const std::string wanted = text ? text : "";
    if (!holdSelect_) {
        for (qx_InterfaceItem* child : children_)
            if (auto* button = dynamic_cast<tvx_Button*>(child)) button->setSelected(button->value() == wanted);
        return;
    }
    tvx_Button* current = current_.get();
    tvx_Button* candidate = nullptr;
    for (qx_InterfaceItem* child : children_) {
        auto* button = dynamic_cast<tvx_Button*>(child);
        if (button && button != current && button->selected()) candidate = button;
    }
    if (current && current->selected()) current->setSelected(false);
    if (candidate) current_.set(candidate);
    if (tvx_Button* now = current_.get()) now->setSelected(true);
}

void tvx_ListBox::draw() {
    if (!commands_.empty() && !commands_[0].empty()) {
        char text[v_Console::kTextLength + 1] = {};
        v_Console* console = game_ ? game_->console() : nullptr;
        if (console && !console->query(commands_[0].c_str(), text, nullptr)) text[0] = 0;
        selectByValue(text);
    } else if (holdSelect_) {
        selectByValue(nullptr);
    }
    tvx_ScrollPane::draw();
}

void tvx_ListBox::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (name && value) {
        std::string* material = is(name, "button_material")          ? &buttonMaterial_
                                : is(name, "down_material")           ? &downMaterial_
                                : is(name, "highlight_material")      ? &highlightMaterial_
                                : is(name, "highlight_down_material") ? &highlightDownMaterial_
                                                                      : nullptr;
        if (material) {
            takeString(value, kind, *material);
            return;
        }
        if (is(name, "command")) {
            std::string text;
            if (takeString(value, kind, text)) commands_.push_back(text);
            return;
        }
        if (is(name, "hold_select")) {
            if (kind == kGodNumber) holdSelect_ = value->number != 0;
            return;
        }
    }
    tvx_ScrollPane::setProperty(name, value, kind);
}

void tvx_ListBox::call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) {
    if (name && is(name, "setFirstItemPos") && count == 4 && values && kinds) {
        float* fields[4] = {&firstItemX_, &firstItemY_, &itemWidth_, &itemHeight_};
        for (int i = 0; i < 4; ++i)
            if (kinds[i] == kGodNumber) *fields[i] = values[i].number;
        return;
    }
    tvx_ScrollPane::call(name, count, values, kinds);
}
