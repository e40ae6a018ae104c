// A menu with one of each framework widget, and an unnamed picture.
@Group "menu" {
    setPos(0, 0, 640, 480)
    setColor(255, 128, 0)
    show()
    @Button "play" {
        setPos(100, 100, 200, 40)
        title = "Play"
        setColor(255, 255, 255, 128)
        show()
    }
    @Slider "volume" {
        setPos(100, 200, 200, 20)
        max_value = 100
        min_value = 10
        show()
    }
    @ScrollPane "list" {
        setPos(100, 300, 200, 100)
        scroll_step = 20
        scroll_vert = 95
        show()
        @StaticText "row0" { setPos(0, 0, 200, 20) text = "zero" text_align_x = 0 show() }
        @StaticText "row4" { setPos(0, 80, 200, 20) text = "four" show() }
    }
    @VerticalScroller "bar" { setPos(300, 300, 20, 100) scroll_pane = "list" show() }
    @ScrollButton "down" { setPos(300, 400, 20, 20) scroll_pane = "list" reverse = 1 show() }
    @HorizontalScroller "across" { setPos(0, 460, 640, 20) scroll_pane = "nothing" show() }
    @Mystery "skipped" { setPos(1, 2, 3, 4) }
    setPos(0, 0, 640)
}
@StaticGraphic { setPos(0, 0, 10, 10) show() }
