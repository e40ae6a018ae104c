#pragma once
// The game's widget kinds: groups that run command lines when shown and
// hidden, and buttons, check boxes, sliders, scroll controls and
// key-binding texts that run them when used and show console variables.
#include <string>
#include <vector>

#include "tvx/interface/button.h"
#include "tvx/interface/game_host.h"
#include "tvx/interface/interface_group.h"
#include "tvx/interface/scroll_pane.h"
#include "tvx/interface/scrollers.h"
#include "tvx/interface/slider.h"
#include "tvx/interface/static_widgets.h"

using CommandList = std::vector<std::string>;

// Runs each non-empty line in order, from the given entry on.
void runCommands(tvx_GameHost* game, const CommandList& commands, size_t from = 0);
// The number a console query gives for a variable (0 when unknown).
float queryNumber(tvx_GameHost* game, const std::string& variable);
// A string value of a description key; false for any other kind.
bool takeString(const v_GODValue* value, int32_t kind, std::string& out);

// The game's kinds of a type name (ignoring case), then the framework's;
// `pane` leaves "ScrollPane" to the framework.
qx_InterfaceItem* makeGameChild(tvx_GameHost* game, const char* typeName, const char* itemName, bool pane);

class tvx_InterfaceGroup : public qx_InterfaceGroup {
public:
    tvx_InterfaceGroup(tvx_GameHost* game, const char* name) : qx_InterfaceGroup(game, name), game_(game) {}
    void setVisible(bool visible, bool recursive) override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    v_GODFileObject* createChild(const char* typeName, const char* label) override;

    const CommandList& commands() const { return commands_; }
    const CommandList& hideCommands() const { return hideCommands_; }

protected:
    tvx_GameHost* game_;
    CommandList commands_;
    CommandList hideCommands_;
};

class tvx_ScrollPane : public qx_ScrollPane {
public:
    tvx_ScrollPane(tvx_GameHost* game, const char* name) : qx_ScrollPane(game, name), game_(game) {}
    v_GODFileObject* createChild(const char* typeName, const char* label) override;

protected:
    tvx_GameHost* game_;
};

class tvx_Button : public qx_Button {
public:
    tvx_Button(tvx_GameHost* game, const char* name) : qx_Button(game, name), game_(game) {}
    void onLeftUp(int32_t x, int32_t y) override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    void setValue(const char* value) { value_ = value ? value : ""; }
    void addCommand(const char* command) { commands_.emplace_back(command ? command : ""); }
    void setHoldSelect(bool on) { holdSelect_ = on; }
    void setAlignment(int32_t x, int32_t y) {
        alignX_ = x;
        alignY_ = y;
    }
    const std::string& value() const { return value_; }
    const CommandList& commands() const { return commands_; }
    bool holdSelect() const { return holdSelect_; }

protected:
    tvx_GameHost* game_;
    std::string value_;
    CommandList commands_;
    bool holdSelect_ = false;
};

class tvx_CheckBox : public tvx_Button {
public:
    using tvx_Button::tvx_Button;
    void draw() override;
    void onLeftUp(int32_t x, int32_t y) override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    const std::string& variable() const { return variable_; }

private:
    std::string variable_;
};

// Shows the key bound to its first command; a click waits for the next
// key or button, which is bound to it.
class tvx_KeyBindText : public qx_StaticText {
public:
    tvx_KeyBindText(tvx_GameHost* game, const char* name) : qx_StaticText(game, name), game_(game) {}
    void draw() override;
    void onLeftUp(int32_t x, int32_t y) override;
    void onRightUp(int32_t x, int32_t y) override;
    void onMiddleUp(int32_t x, int32_t y) override;
    void onKey(uint32_t character, int32_t code) override;
    qx_InterfaceItem* getFocusTarget() override { return this; }
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    void bind(int32_t code);
    bool waiting() const { return waiting_; }
    // The text as drawn now.
    void updateText();

private:
    tvx_GameHost* game_;
    CommandList commands_;
    bool waiting_ = false;
};

class tvx_Slider : public qx_Slider {
public:
    tvx_Slider(tvx_GameHost* game, const char* name) : qx_Slider(game, name), game_(game) {}
    void draw() override;
    void onLeftDown(int32_t x, int32_t y) override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

private:
    tvx_GameHost* game_;
    CommandList commands_;
};

// A scroll control that runs its command lines once it is released.
template <class Control>
class tvx_ReleaseCommands : public Control {
public:
    tvx_ReleaseCommands(tvx_GameHost* game, const char* name) : Control(game, name), game_(game) {}
    void onLeftUp(int32_t x, int32_t y) override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

private:
    tvx_GameHost* game_;
    CommandList commands_;
};

using tvx_VerticalScroller = tvx_ReleaseCommands<qx_VerticalScroller>;
using tvx_HorizontalScroller = tvx_ReleaseCommands<qx_HorizontalScroller>;
using tvx_ScrollButton = tvx_ReleaseCommands<qx_ScrollButton>;
