@Slider "s" { setPos(0, 0, 0, 0) max_value = 0 show() }
@Button { title = "x" setColor(1,2,3,4,5) }
