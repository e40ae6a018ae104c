// The game's pages, one of each kind, with the items they look up.
@mainmenu "mainmenu" { setPos(0, 0, 640, 480) @Button "Back" { setPos(10, 10, 100, 20) } }
@submenu "options" { setPos(0, 0, 320, 240) command = "playsound open" }
@submenu "other" { setPos(0, 0, 320, 240) }
@testgroup "console" { setPos(0, 0, 640, 200) }
@testgroup "continue" { }
@testgroup "fps" { }
@playmenu "playmenu" {
    @ListBox "Levels" {
        setFirstItemPos(0, 0, 100, 20)
        @Button "Mission1" { }
        @Button "Mission2" { }
        @Button "Lv" { }
        @StaticText "note" { }
    }
}
@testgroup "menulevel_2" { @Button "play" { setPos(10, 10, 50, 20) } }
@loadmenu "loadmenu" { @ListBox "SaveGames" { @Button "slot1" { } @Button "slot2" { } } }
@videosettingsmenu "video" {
    @ListBox "LBResolutions" { setPos(0, 0, 200, 60) scroll_step = 20 setFirstItemPos(0, 0, 200, 20) command = "res" }
    @ListBox "LBColorDepth" { command = "colordepth" }
    @ListBox "LBTextureDetail" { }
}
@creditsmenu "credits" { @ScrollPane "Credits" { setPos(0, 0, 100, 100) scroll_vert = 300 } }
@intro "intro" {
    setPos(0, 0, 640, 480)
    @StaticGraphic "one" { }
    @StaticGraphic "two" { }
    @StaticGraphic "three" { }
    @StaticGraphic "four" { }
}
@loadscreen "loading" { @StaticGraphic "loadlevel" { setPos(10, 10, 100, 8) } }
@UseMenu "use" { hide_command = "playsound close" }
