// The game's bitmap fonts: glyph sheets the content tool rasterises from
// DejaVu typefaces (console.font.txt, menu.font.txt).
@Font "console" { material = "font_console" character_width = 8 character_height = 16 first_character = 32 number_characters = 96 }
@Font "menu" { material = "font_menu" character_width = 16 character_height = 32 first_character = 32 number_characters = 96 }
