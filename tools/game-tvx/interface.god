// The game's interface: the 3-D view, the console, the frame-rate counter,
// the menus and their pages, the load screens and the displays over the
// game. Start-up attaches them to the desktop; the main menu and the
// console show first. Buttons run console lines.
@viewport "viewport" { setPos(0, 0, 640, 480) }
@console "console" { font = "console" material = "console_back" show_lines = 4 setColor(255, 255, 255) setPos(0, 0, 640, 240) }
@StaticText "fps" { font = "console" setPos(592, 464, 48, 16) }
@crosshair "crosshair" { material = "panel" setPos(312, 232, 16, 16) }
@mainmenu "mainmenu" {
    setPos(0, 0, 640, 480)
    @StaticGraphic "backdrop" { material = "menu_backdrop" setPos(0, 0, 640, 480) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "VARNHOLT" setPos(256, 96, 128, 32) setColor(230, 200, 60) show() }
    @Button "Play" { font = "menu" text = "Play" setPos(256, 176, 128, 32) command = "show menuplay" show() }
    @Button "Load" { font = "menu" text = "Load" setPos(256, 208, 128, 32) command = "show menuload" show() }
    @Button "Options" { font = "menu" text = "Video" setPos(256, 240, 128, 32) command = "show menuoptionsvideo" show() }
    @Button "Keys" { font = "menu" text = "Keys" setPos(256, 272, 128, 32) command = "show menuoptionskeys" show() }
    @Button "Mouse" { font = "menu" text = "Mouse" setPos(256, 304, 128, 32) command = "show menuoptionsmouse" show() }
    @Button "Audio" { font = "menu" text = "Audio" setPos(256, 336, 128, 32) command = "show menuoptionsaudio" show() }
    @Button "Credits" { font = "menu" text = "Credits" setPos(256, 368, 128, 32) command = "show menucredits" show() }
    @Button "Exit" { font = "menu" text = "Exit" setPos(256, 400, 128, 32) command = "show menuexit" show() }
}
@videosettingsmenu "menuoptionsvideo" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Video" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @ListBox "LBResolutions" { font = "console" setPos(16, 56, 180, 200) scroll_step = 16 setFirstItemPos(0, 0, 180, 16) command = "res" show() }
    @ListBox "LBColorDepth" { font = "console" setPos(208, 56, 176, 48) command = "colordepth" show() }
    @ListBox "LBTextureDetail" { font = "console" setPos(208, 120, 176, 48) show() }
}
@playmenu "menuplay" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Play" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    // One button a level, named as the unlock file names it: "Mission1"
    // opens the page "menulevel_1".
    @ListBox "Levels" {
        font = "console" setPos(16, 56, 368, 240) setFirstItemPos(0, 0, 368, 16)
        @Button "Mission1" { font = "console" text = "1  The Yard" setPos(0, 0, 368, 16) command = "show menulevel_1" show() }
        show()
    }
}
@submenu "menulevel_1" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "The Yard" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @Button "play" { font = "menu" text = "Start" setPos(136, 272, 128, 32) command = "play level1" show() }
}
@submenu "menulevel_2" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Level 2" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @Button "play" { font = "menu" text = "Start" setPos(136, 272, 128, 32) command = "play level2" show() }
}
@submenu "menulevel_3" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Level 3" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @Button "play" { font = "menu" text = "Start" setPos(136, 272, 128, 32) command = "play level3" show() }
}
@submenu "menulevel_4" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Level 4" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @Button "play" { font = "menu" text = "Start" setPos(136, 272, 128, 32) command = "play level4" show() }
}
@submenu "menulevel_5" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Level 5" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @Button "play" { font = "menu" text = "Start" setPos(136, 272, 128, 32) command = "play level5" show() }
}
@submenu "menulevel_6" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Level 6" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @Button "play" { font = "menu" text = "Start" setPos(136, 272, 128, 32) command = "play level6" show() }
}
@submenu "menulevel_7" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Level 7" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @Button "play" { font = "menu" text = "Start" setPos(136, 272, 128, 32) command = "play level7" show() }
}
@submenu "menulevel_8" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Level 8" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @Button "play" { font = "menu" text = "Start" setPos(136, 272, 128, 32) command = "play level8" show() }
}
@submenu "menulevel_9" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Level 9" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @Button "play" { font = "menu" text = "Start" setPos(136, 272, 128, 32) command = "play level9" show() }
}
@submenu "menulevel_10" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Level 10" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @Button "play" { font = "menu" text = "Start" setPos(136, 272, 128, 32) command = "play level10" show() }
}
@loadmenu "menuload" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Load" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @ListBox "SaveGames" { font = "console" setPos(16, 56, 368, 240) setFirstItemPos(0, 0, 368, 16) show() }
}
@submenu "menuoptionskeys" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Keys" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
}
@submenu "menuoptionsmouse" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Mouse" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @CheckBox "invert" { font = "console" text = "Invert mouse" setPos(16, 56, 200, 16) command = "invertmouse" show() }
}
@submenu "menuoptionsaudio" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Audio" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @CheckBox "music" { font = "console" text = "Music" setPos(16, 56, 200, 16) command = "music" show() }
}
@creditsmenu "menucredits" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Credits" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @ScrollPane "Credits" { setPos(16, 56, 368, 240) scroll_vert = 300 show() }
}
@submenu "menuexit" {
    setPos(120, 80, 400, 320)
    @StaticGraphic "backdrop" { material = "menu_panel" setPos(0, 0, 400, 320) setColor(255, 255, 255) show() }
    @StaticText "title" { font = "menu" text = "Exit" setPos(16, 16, 368, 24) setColor(230, 200, 60) show() }
    @Button "yes" { font = "menu" text = "Quit" setPos(136, 272, 128, 32) command = "quit" show() }
}
@loadscreen "loadscreen1" {
    setPos(0, 0, 640, 480)
    @StaticGraphic "backdrop" { material = "panel" setPos(0, 0, 640, 480) setColor(10, 10, 16) show() }
    @StaticGraphic "loadlevel" { material = "panel" setPos(120, 440, 400, 8) setColor(230, 200, 60) show() }
}
@loadscreen "loadscreen2" {
    setPos(0, 0, 640, 480)
    @StaticGraphic "backdrop" { material = "panel" setPos(0, 0, 640, 480) setColor(10, 10, 16) show() }
    @StaticGraphic "loadlevel" { material = "panel" setPos(120, 440, 400, 8) setColor(230, 200, 60) show() }
}
@loadscreen "loadscreen3" {
    setPos(0, 0, 640, 480)
    @StaticGraphic "backdrop" { material = "panel" setPos(0, 0, 640, 480) setColor(10, 10, 16) show() }
    @StaticGraphic "loadlevel" { material = "panel" setPos(120, 440, 400, 8) setColor(230, 200, 60) show() }
}
@loadscreen "loadscreen4" {
    setPos(0, 0, 640, 480)
    @StaticGraphic "backdrop" { material = "panel" setPos(0, 0, 640, 480) setColor(10, 10, 16) show() }
    @StaticGraphic "loadlevel" { material = "panel" setPos(120, 440, 400, 8) setColor(230, 200, 60) show() }
}
@loadscreen "loadscreen5" {
    setPos(0, 0, 640, 480)
    @StaticGraphic "backdrop" { material = "panel" setPos(0, 0, 640, 480) setColor(10, 10, 16) show() }
    @StaticGraphic "loadlevel" { material = "panel" setPos(120, 440, 400, 8) setColor(230, 200, 60) show() }
}
@loadscreen "loadscreen6" {
    setPos(0, 0, 640, 480)
    @StaticGraphic "backdrop" { material = "panel" setPos(0, 0, 640, 480) setColor(10, 10, 16) show() }
    @StaticGraphic "loadlevel" { material = "panel" setPos(120, 440, 400, 8) setColor(230, 200, 60) show() }
}
@loadscreen "loadscreen7" {
    setPos(0, 0, 640, 480)
    @StaticGraphic "backdrop" { material = "panel" setPos(0, 0, 640, 480) setColor(10, 10, 16) show() }
    @StaticGraphic "loadlevel" { material = "panel" setPos(120, 440, 400, 8) setColor(230, 200, 60) show() }
}
@loadscreen "loadscreen8" {
    setPos(0, 0, 640, 480)
    @StaticGraphic "backdrop" { material = "panel" setPos(0, 0, 640, 480) setColor(10, 10, 16) show() }
    @StaticGraphic "loadlevel" { material = "panel" setPos(120, 440, 400, 8) setColor(230, 200, 60) show() }
}
@loadscreen "loadscreen9" {
    setPos(0, 0, 640, 480)
    @StaticGraphic "backdrop" { material = "panel" setPos(0, 0, 640, 480) setColor(10, 10, 16) show() }
    @StaticGraphic "loadlevel" { material = "panel" setPos(120, 440, 400, 8) setColor(230, 200, 60) show() }
}
@loadscreen "loadscreen10" {
    setPos(0, 0, 640, 480)
    @StaticGraphic "backdrop" { material = "panel" setPos(0, 0, 640, 480) setColor(10, 10, 16) show() }
    @StaticGraphic "loadlevel" { material = "panel" setPos(120, 440, 400, 8) setColor(230, 200, 60) show() }
}
@submenu "continue" { setPos(120, 200, 400, 80) @StaticText "note" { font = "menu" text = "Press fire" setPos(16, 28, 368, 24) show() } }
@submenu "finale" { setPos(120, 200, 400, 80) @StaticText "note" { font = "menu" text = "The end" setPos(16, 28, 368, 24) show() } }
@UseMenu "usemenu" { setPos(220, 300, 200, 100) }
@playerhud "playerhud" {
    setPos(20, 400, 200, 60)
    @StaticGraphic "health_level" { material = "panel" setPos(0, 0, 10, 20) setColor(220, 40, 40) show() }
    @StaticText "health" { font = "console" setPos(110, 2, 60, 16) show() }
    @StaticGraphic "armor_level" { material = "panel" setPos(0, 30, 10, 20) setColor(230, 200, 40) show() }
    @StaticText "armor" { font = "console" setPos(110, 32, 60, 16) show() }
}
@weaponhud "weaponhud" {
    setPos(500, 400, 120, 60)
    @StaticGraphic "1" { material = "panel" setPos(0, 0, 40, 16) setColor(160, 160, 170) }
    @StaticGraphic "2" { material = "panel" setPos(0, 0, 56, 16) setColor(120, 140, 90) }
    @StaticText "rounds" { font = "console" setPos(0, 24, 56, 16) show() }
    @StaticText "maxrounds" { font = "console" text = "-" setPos(64, 24, 56, 16) show() }
    @StaticText "magazines" { font = "console" setPos(64, 42, 56, 16) show() }
}
@pickuphud "pickuphud" {
    setPos(220, 360, 200, 40)
    @StaticGraphic "1" { setPos(0, 0, 32, 32) setColor(230, 200, 60) }
    @StaticGraphic "2" { setPos(34, 0, 32, 32) setColor(230, 200, 60) }
    @StaticGraphic "3" { setPos(68, 0, 32, 32) setColor(230, 200, 60) }
    @StaticGraphic "4" { setPos(102, 0, 32, 32) setColor(230, 200, 60) }
    @StaticGraphic "5" { setPos(136, 0, 32, 32) setColor(230, 200, 60) }
    @StaticGraphic "6" { setPos(170, 0, 32, 32) setColor(230, 200, 60) }
}
// The score board while its key is held: a line a player, best first.
@Scoreboard "scoreboard" {
    setPos(160, 96, 320, 128)
    @StaticText "1" { font = "console" setPos(0, 0, 320, 16) }
    @StaticText "2" { font = "console" setPos(0, 16, 320, 16) }
    @StaticText "3" { font = "console" setPos(0, 32, 320, 16) }
    @StaticText "4" { font = "console" setPos(0, 48, 320, 16) }
    @StaticText "5" { font = "console" setPos(0, 64, 320, 16) }
    @StaticText "6" { font = "console" setPos(0, 80, 320, 16) }
    @StaticText "7" { font = "console" setPos(0, 96, 320, 16) }
    @StaticText "8" { font = "console" setPos(0, 112, 320, 16) }
}
@intro "intro" {
    setPos(0, 0, 640, 480)
    @StaticText "one" { font = "menu" text = "VORN2" setPos(272, 228, 96, 24) }
    @StaticText "two" { font = "menu" text = "presents" setPos(256, 228, 128, 24) }
    @StaticText "three" { font = "menu" text = "VARNHOLT" setPos(256, 228, 128, 24) }
}
