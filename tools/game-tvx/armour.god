// The game's armour: where each sits on a wearer, which of its joints it
// covers, and how much of a hit's damage gets through.

@Armour "Vest" {
    filename = "models\\armour\\vest.mf"
    location = "body"
    hit_points = 100
    add_protected_joint = "Bip01 Spine"
    add_protected_joint = "Bip01 Pelvis"
    add_track_joint = "Root,Bip01 Spine"
    default_player_damage_adj = 0.5
    hide_in_first_person = 1
}

@Armour "Helmet" {
    filename = "models\\armour\\helmet.mf"
    location = "head"
    hit_points = 60
    add_protected_joint = "Bip01 Head"
    add_track_joint = "Root,Bip01 Head"
    default_player_damage_adj = 0.6
    hide_in_first_person = 1
}
