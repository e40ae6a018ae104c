@Group "far" { setPos(-2147483520, 2147483520, 2147483520, -2147483520) center() setColor(1000, -5, 300, 128) show()
  @ScrollPane "pane" { scroll_step = -2147483520 scroll_vert = 2147483520 scroll_horz = -2147483520 setPos(0, 0, 100, 100) show()
    @StaticText "row" { setPos(2147483520, -2147483520, 40, 40) show() }
  }
  @Slider "bar" { max_value = 0.000001 setPos(0, 0, 320, 480) show() }
}
