@ScrollPane "p" { setPos(0,0,640,480) scroll_step = 0 scroll_vert = 100 show()
 @VerticalScroller "s" { setPos(0,0,10,10) scroll_pane = "p" show() }
 @Group { @Group { @Button "b" { setPos(0, 0, 640, 480) } } } }
@VerticalScroller "v" { setPos(0,0,20,480) scroll_pane = "p" }
