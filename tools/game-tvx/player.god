// The default character: what a player or a bot that names no type of its
// own ("player", the players' setting and a bot's type until one is given)
// plays as. It is the soldier.
@Player "player" {
    inherit("Soldier")
}
