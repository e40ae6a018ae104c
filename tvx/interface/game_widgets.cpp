/*
 * Ties widgets to the game's console in both directions. While a description is read, setProperty
 * collects command lines and variable names, and createChild picks the widget class for each type
 * name. Later, input handlers and visibility changes send the stored lines through runCommands,
 * while draw methods ask the console for the current value, so a variable changed elsewhere shows
 * at the next frame. In sliders and key-binding texts the first command entry is not run as a line
 * but names the variable or the command to bind, and only the later entries are run.
 */
#include "tvx/interface/game_widgets.h"

#include <cstdio>

#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/key_names.h"
#include "tvx/interface/list_box.h"
#include "tvx/interface/v_console.h"
#include "vorn2/runtime.h"

namespace {

// Neither pointer may be null; callers check the name first.
bool is(const char* name, const char* key) { return textCompareNoCase(name, key) == 0; }

// "command" entries of the kinds that only keep a command list.
bool takeCommand(const char* name, const v_GODValue* value, int32_t kind, CommandList& commands) {
    if (!name || !value || !is(name, "command")) return false;
    std::string text;
    // A value that is not a string adds nothing, yet the key still counts as taken and does not
    // reach the base class.
    if (takeString(value, kind, text)) commands.push_back(text);
    return true;
}

}  // namespace

void runCommands(tvx_GameHost* game, const CommandList& commands, size_t from) {
    if (!game) return;
    // Copied: a command may change the widget that runs it.
    const CommandList lines = commands;
    // A start past the end runs nothing, so a list holding only its special first entry needs no
    // check by the caller.
    for (size_t i = from; i < lines.size(); ++i)
        if (!lines[i].empty()) game->executeCommand(lines[i].c_str());
}

float queryNumber(tvx_GameHost* game, const std::string& variable) {
    v_Console* console = game ? game->console() : nullptr;
    if (!console) return 0;
    // The query writes a text as well as the number; only the number is used here, but the buffer
    // must have room for the longest text and its end mark.
    char text[v_Console::kTextLength + 1] = {};
    float number = 0;
    // An unknown variable reads as 0, so a check box on it appears unchecked.
    if (!console->query(variable.c_str(), text, &number)) return 0;
    return number;
}

bool takeString(const v_GODValue* value, int32_t kind, std::string& out) {
    // On false the output keeps its old content; a string value with a null text gives an empty
    // string and true.
    if (!value || kind != kGodString) return false;
    out = value->text ? value->text : "";
    return true;
}

qx_InterfaceItem* makeGameChild(tvx_GameHost* game, const char* typeName, const char* itemName, bool pane) {
    // The game object is asked first and can so replace any kind listed below.
    qx_InterfaceItem* item = game ? game->createInterfaceItem(typeName, itemName) : nullptr;
    if (item) return item;
    // Must come before the comparisons, which cannot take a null name.
    if (!typeName) return makeFrameworkWidget(game, typeName, itemName);
    if (is(typeName, "Button")) return new tvx_Button(game, itemName);
    if (is(typeName, "CheckBox")) return new tvx_CheckBox(game, itemName);
    if (is(typeName, "KeyBindText")) return new tvx_KeyBindText(game, itemName);
    if (is(typeName, "Slider")) return new tvx_Slider(game, itemName);
    if (is(typeName, "ListBox")) return new tvx_ListBox(game, itemName);
    // Inside a tvx_ScrollPane this is passed over, so a nested pane becomes the framework's
    // qx_ScrollPane.
    if (!pane && is(typeName, "ScrollPane")) return new tvx_ScrollPane(game, itemName);
    if (is(typeName, "VerticalScroller")) return new tvx_VerticalScroller(game, itemName);
    if (is(typeName, "HorizontalScroller")) return new tvx_HorizontalScroller(game, itemName);
    if (is(typeName, "ScrollButton")) return new tvx_ScrollButton(game, itemName);
    // "StaticText", "StaticGraphic" and "Group" have no entry above and are made here unless the
    // game object supplied them.
    return makeFrameworkWidget(game, typeName, itemName);
}

// Groups.

void tvx_InterfaceGroup::setVisible(bool visible, bool recursive) {
    // Taken before the change, so commands run only when the state really turns: showing a group
    // that is already shown runs nothing. The commands run before the group's own visibility is
    // switched.
    const bool shown = isShown();
    if (visible && !shown)
        runCommands(game_, commands_);
    else if (!visible && shown)
        runCommands(game_, hideCommands_);
    qx_InterfaceGroup::setVisible(visible, recursive);
}

void tvx_InterfaceGroup::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (name && value) {
        CommandList* list = is(name, "command") ? &commands_ : is(name, "hide_command") ? &hideCommands_ : nullptr;
        if (list) {
            std::string text;
            if (takeString(value, kind, text)) list->push_back(text);
            // Both command keys end here whatever the value's kind; other keys go on to the
            // framework's group.
            return;
        }
    }
    qx_InterfaceGroup::setProperty(name, value, kind);
}

v_GODFileObject* tvx_InterfaceGroup::createChild(const char* typeName, const char* label) {
    return makeGameChild(game_, typeName, label, false);
}

v_GODFileObject* tvx_ScrollPane::createChild(const char* typeName, const char* label) {
    return makeGameChild(game_, typeName, label, true);
}

// Buttons.

void tvx_Button::onLeftUp(int32_t x, int32_t y) {
    qx_Button::onLeftUp(x, y);
    // Draws the released button before its commands run. The call is virtual, so a check box reads
    // its variable again here.
    draw();
    runCommands(game_, commands_);
    // Set last, so that neither the release above nor a command leaves a holding button
    // unselected. The button must therefore still exist after its commands have run.
    if (holdSelect_) selected_ = true;
}

void tvx_Button::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (name && value) {
        if (is(name, "command")) {
            std::string text;
            if (takeString(value, kind, text)) commands_.push_back(text);
            return;
        }
        if (is(name, "value")) {
            takeString(value, kind, value_);
            return;
        }
        if (is(name, "hold_select")) {
            // Any number other than 0 turns holding on; a value of another kind changes nothing.
            if (kind == kGodNumber) holdSelect_ = value->number != 0;
            return;
        }
    }
    qx_Button::setProperty(name, value, kind);
}

void tvx_CheckBox::draw() {
    // The console variable decides the look at each draw, with any value but 0 shown as pressed.
    // Without a variable the box keeps the plain button's state.
    if (!variable_.empty()) state_ = queryNumber(game_, variable_) != 0 ? kPressed : kNormal;
    qx_Button::draw();
}

void tvx_CheckBox::onLeftUp(int32_t x, int32_t y) {
    if (!variable_.empty()) {
        const float now = queryNumber(game_, variable_);
        // Toggles between 0 and 1: 0 becomes 1, and any other value, such as 2.5, becomes 0. This
        // comes before the button's release, whose redraw and commands then meet the new value.
        if (v_Console* console = game_ ? game_->console() : nullptr)
            console->executeValue(variable_.c_str(), now == 0 ? 1.0f : 0.0f);
    }
    tvx_Button::onLeftUp(x, y);
}

void tvx_CheckBox::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    // For a check box "value" names the console variable, so it does not reach the value_ that
    // tvx_Button keeps.
    if (name && value && is(name, "value")) {
        takeString(value, kind, variable_);
        return;
    }
    tvx_Button::setProperty(name, value, kind);
}

// Key-binding texts.

void tvx_KeyBindText::updateText() {
    if (waiting_) {
        setText("New key..");
    } else if (!commands_.empty() && !commands_[0].empty()) {
        // Asked again at each draw, so a binding changed elsewhere shows without any notice to
        // this widget.
        const char* key = game_ ? game_->getKeyForCommand(commands_[0].c_str()) : nullptr;
        setText(key ? key : "unknown");
    } else {
        setText("unbindable");
    }
}

void tvx_KeyBindText::draw() {
    updateText();
    qx_StaticText::draw();
}

void tvx_KeyBindText::onLeftUp(int32_t, int32_t) {
    // The first click only starts the wait; a second one while waiting binds the left button
    // itself.
    if (waiting_) {
        bind(kKeyMouseLeft);
        return;
    }
    // Keys go to the item with the focus, so without this onKey would not get the next key.
    takeFocus();
    waiting_ = true;
}

void tvx_KeyBindText::onRightUp(int32_t, int32_t) { bind(kKeyMouseRight); }

void tvx_KeyBindText::onMiddleUp(int32_t, int32_t) { bind(kKeyMouseMiddle); }

void tvx_KeyBindText::onKey(uint32_t, int32_t code) { bind(code); }

void tvx_KeyBindText::bind(int32_t code) {
    // Right and middle clicks and keys arrive here at any time; unless a click has started the
    // wait they do nothing.
    if (!waiting_) return;
    if (commands_.empty() || commands_[0].empty()) {
        slog("Error: command parameter empty for KeyBindText interface control.");
        return;
    }
    // A code without a name cannot be written as a bind line: it binds
    // nothing and the text waits for another key.
    const char* key = keyCodeToName(code);
    if (!key) {
        slog("^3No key name for key code %d; nothing bound", int(code));
        return;
    }
    // For a key named K and a first command "+forward" the line is "bind K +forward".
    const std::string line = std::string("bind ") + key + " " + commands_[0];
    if (game_) game_->executeCommand(line.c_str());
    // Entry 0 has just been bound and must not run now; the later entries are follow-up lines.
    runCommands(game_, commands_, 1);
    waiting_ = false;
}

void tvx_KeyBindText::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (takeCommand(name, value, kind, commands_)) return;
    qx_StaticText::setProperty(name, value, kind);
}

// Sliders and scroll controls.

void tvx_Slider::draw() {
    // The first entry names the variable the slider shows; an empty one leaves the slider's own
    // value.
    if (!commands_.empty() && !commands_[0].empty()) value_ = queryNumber(game_, commands_[0]);
    qx_Slider::draw();
}

void tvx_Slider::onLeftDown(int32_t x, int32_t y) {
    // The framework's slider handles the press first, and the value_ it leaves is what goes to the
    // console.
    qx_Slider::onLeftDown(x, y);
    if (commands_.empty()) return;
    if (!commands_[0].empty())
        if (v_Console* console = game_ ? game_->console() : nullptr) console->executeValue(commands_[0].c_str(), value_);
    runCommands(game_, commands_, 1);
}

void tvx_Slider::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (takeCommand(name, value, kind, commands_)) return;
    qx_Slider::setProperty(name, value, kind);
}

template <class Control>
void tvx_ReleaseCommands<Control>::onLeftUp(int32_t x, int32_t y) {
    // The control finishes its own release before the commands run, so they meet its final state.
    Control::onLeftUp(x, y);
    runCommands(game_, commands_);
}

template <class Control>
void tvx_ReleaseCommands<Control>::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (takeCommand(name, value, kind, commands_)) return;
    Control::setProperty(name, value, kind);
}

// The member bodies above are seen only in this source file, so each control used elsewhere must
// be instantiated here; a new alias without such a line would fail to link.
template class tvx_ReleaseCommands<qx_VerticalScroller>;
template class tvx_ReleaseCommands<qx_HorizontalScroller>;
template class tvx_ReleaseCommands<qx_ScrollButton>;
