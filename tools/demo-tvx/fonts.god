// The console's and the displays' font: 96 characters from the blank on,
// 8 x 8 each, drawn over the scene; its glyph sheet is rasterised from
// DejaVu Sans Mono (font.txt).
@Font "demo" { material = "demo_font" character_width = 8 character_height = 8 first_character = 32 number_characters = 96 }
