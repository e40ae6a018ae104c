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
