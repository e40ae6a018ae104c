@console "console" { font = "font" material = "back" show_lines = 3 setPos(0, 0, 640, 240) show() }
@viewport "viewport" { setPos(0, 0, 640, 480) show() }
@crosshair "cross" { material = "cross" setPos(300, 220, 40, 40) show() }
@playerhud "player" { @StaticText "health" { } @StaticGraphic "health_level" { setPos(0, 0, 94, 8) }
  @StaticGraphic "health_warning" { } show() }
@weaponhud "weapon" { @StaticGraphic "3" { } @StaticText "rounds" { } @StaticText "maxrounds" { }
  @StaticText "magazines" { } show() }
@pickuphud "pickups" { @StaticGraphic "1" { setPos(0, 40, 32, 32) } @StaticGraphic "2" { setPos(0, 80, 32, 32) } show() }
@Scoreboard "scores" { @StaticText "a" { } @StaticText "b" { } show() }
