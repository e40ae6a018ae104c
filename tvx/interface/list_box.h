#pragma once
// A scroll pane filled at run time with game buttons, whose selection
// follows a console query or the last button clicked.
#include <string>
#include <vector>

#include "tvx/interface/game_widgets.h"

class tvx_ListBox : public tvx_ScrollPane {
public:
    using tvx_ScrollPane::tvx_ScrollPane;
    void draw() override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override;

    // Value and command may be null.
    tvx_Button* addItem(const char* text, const char* value, const char* command);
    void updateRange();
    void selectFirst();
    void selectByValue(const char* text);

    const std::vector<tvx_Button*>& items() const { return items_; }
    tvx_Button* current() const { return current_.get(); }

private:
    std::vector<tvx_Button*> items_;
    float firstItemX_ = 0, firstItemY_ = 0;
    float itemWidth_ = 100, itemHeight_ = 100;
    std::string buttonMaterial_, downMaterial_, highlightMaterial_, highlightDownMaterial_;
    CommandList commands_;
    bool holdSelect_ = false;
    WeakRef<tvx_Button> current_;
};
