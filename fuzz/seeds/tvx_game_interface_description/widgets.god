// An options page with one of each game widget.
@testgroup "options" {
    setPos(0, 0, 640, 480)
    command = "music 1"
    command = ""
    command = "sfx 1"
    command = 7
    hide_command = "save"
    @Button "ok" { setPos(10, 10, 100, 20) command = "a" command = "" command = "b" value = "v" hold_select = 3 show() }
    @CheckBox "fullscreen" { setPos(10, 40, 20, 20) value = "fs" show() }
    @KeyBindText "jumpkey" { setPos(10, 70, 100, 20) command = "jump" command = "playsound menu_type" show() }
    @KeyBindText "nokey" { setPos(10, 100, 100, 20) show() }
    @Slider "gamma" { setPos(10, 130, 200, 20) command = "gamma" command = "applygamma" max_value = 100 show() }
    @ListBox "modes" {
        setPos(300, 10, 200, 40)
        scroll_step = 20
        command = "colordepth"
        setFirstItemPos(0, 10, 200, 20)
        show()
    }
    @ListBox "picks" { setPos(300, 100, 200, 100) hold_select = 1 setFirstItemPos(0, 0, 200, "x") show() }
    @ScrollPane "pane" { setPos(300, 300, 100, 100) @ScrollPane "inner" { } @ListBox "nested" { } show() }
    @ScrollButton "up" { setPos(400, 300, 20, 20) scroll_pane = "pane" command = "playsound click" show() }
    @VerticalScroller "bar" { setPos(420, 300, 20, 100) scroll_pane = "pane" command = "playsound drag" show() }
    @StaticText "label" { show() }
}
