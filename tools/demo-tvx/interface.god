// The demo's pages. "menu" shows first: a panel with three bars, the
// last one standing for the level the client is about to join.
@Group "menu" {
    setPos(0, 0, 640, 480)
    @StaticGraphic "panel" { material = "demo_menu" setPos(120, 80, 400, 320) setColor(40, 60, 120) show() }
    @StaticGraphic "title" { material = "demo_menu" setPos(160, 120, 320, 40) setColor(230, 200, 60) show() }
    @StaticGraphic "play" { material = "demo_menu" setPos(200, 220, 240, 40) setColor(255, 255, 255) show() }
    @StaticGraphic "level" { material = "demo_menu" setPos(200, 300, 240, 40) setColor(60, 200, 90) show() }
    show()
}
// The game screen over the 3-D view: the view's own item, the console's
// strip of newest lines at the top and the health and armour display at
// the bottom left.
@viewport "viewport" { setPos(0, 0, 640, 480) }
@console "console" { font = "demo" material = "demo_menu" show_lines = 4 setPos(0, 0, 640, 240) }
@playerhud "playerhud" {
    setPos(20, 400, 200, 60)
    @StaticGraphic "health_level" { material = "demo_menu" setPos(0, 0, 10, 20) setColor(220, 40, 40) show() }
    @StaticText "health" { font = "demo" setPos(110, 2, 60, 16) show() }
    @StaticGraphic "armor_level" { material = "demo_menu" setPos(0, 30, 10, 20) setColor(230, 200, 40) show() }
    @StaticText "armor" { font = "demo" setPos(110, 32, 60, 16) show() }
}
